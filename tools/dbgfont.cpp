// Writes the debug font's compiled-in blob: dbgfont <glyph text> <output .cpp>. The glyph text is
// packed into the 128 x 128 luminance-alpha grid (tools/dbgfont_pack.h), deflated with zlib at
// the best compression, and written as the byte array kDbgFontBlob of render/dbgtext.h.
#include <stdio.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dbgfont_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dbgfont <glyph text> <output .cpp>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> grid(dbgfont::kBytes);
  const int glyphs = dbgfont::Pack(text.str().c_str(), grid.data());
  if (glyphs < 0) return 1;
  uLongf size = compressBound(grid.size());
  std::vector<uint8_t> blob(size);
  if (compress2(blob.data(), &size, grid.data(), grid.size(), Z_BEST_COMPRESSION) != Z_OK) {
    fprintf(stderr, "deflate failed\n");
    return 1;
  }
  FILE* out = fopen(argv[2], "w");
  if (!out) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  fprintf(
      out,
      "// The debug font, deflated: written by tools/dbgfont from tools/dbgfont.txt (%d glyphs).\n"
      "// Do not edit; change the glyph text and run the tool (target \"dbgfont_blob\").\n"
      "// clang-format off\n"
      "#include \"render/dbgtext.h\"\n\nconst uint8_t kDbgFontBlob[] = {",
      glyphs);
  for (uLongf i = 0; i < size; i++) {
    fprintf(out, "%s%s%u", i ? "," : "", i % 16 == 0 ? "\n    " : " ", blob[i]);
  }
  fprintf(out, "};\nconst size_t kDbgFontBlobSize = sizeof kDbgFontBlob;\n");
  fclose(out);
  return 0;
}

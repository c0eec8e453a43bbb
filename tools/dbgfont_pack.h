// The debug font's glyph text (tools/dbgfont.txt) packed into the 128 x 128 luminance-alpha grid
// that the renderer's font texture holds: code c in cell c - 32 (12 cells a row, 10 x 12 texels
// each), its 5 columns at cell columns 3 to 7 and its 11 rows at cell rows 0 to 10; a lit texel
// is (255, 255), every other (0, 0). Shared by the tool that writes the compiled-in blob and the
// test that checks the blob against the text.
// Depends on: no other module.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace dbgfont {

constexpr int kSide = 128, kColumns = 12, kCellW = 10, kCellH = 12, kGlyphW = 5, kGlyphH = 11;
constexpr int kBytes = kSide * kSide * 2;

// Lines starting with "# " are comments. Packs the text into grid (kBytes): the number of glyphs,
// or -1 (with a message on stderr) for a malformed text: a code outside 33..126, a row not of 5
// '#'/'.' characters, a glyph of other than 11 rows.
inline int Pack(const char* text, uint8_t* grid) {
  memset(grid, 0, kBytes);
  int glyphs = 0, code = -1, row = 0, line = 0;
  const char* p = text;
  while (*p) {
    const char* end = strchr(p, '\n');
    const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    line++;
    if (len > 6 && strncmp(p, "glyph ", 6) == 0) {
      if (code >= 0 && row != kGlyphH) {
        fprintf(stderr, "line %d: glyph %d has %d rows\n", line, code, row);
        return -1;
      }
      code = atoi(p + 6);
      if (code < 33 || code > 126) {
        fprintf(stderr, "line %d: code %d outside 33..126\n", line, code);
        return -1;
      }
      row = 0;
      glyphs++;
    } else if (len > 0 && !(len >= 2 && p[0] == '#' && p[1] == ' ') && code >= 0) {
      if (len != kGlyphW || strspn(p, "#.") < kGlyphW || row >= kGlyphH) {
        fprintf(stderr, "line %d: bad glyph row\n", line);
        return -1;
      }
      const int cell = code - 32;
      const int x0 = (cell % kColumns) * kCellW + 3, y = (cell / kColumns) * kCellH + row;
      for (int i = 0; i < kGlyphW; i++) {
        if (p[i] == '#') {
          grid[2 * (y * kSide + x0 + i)] = 255;
          grid[2 * (y * kSide + x0 + i) + 1] = 255;
        }
      }
      row++;
    }
    if (!end) break;
    p = end + 1;
  }
  if (code >= 0 && row != kGlyphH) {
    fprintf(stderr, "glyph %d has %d rows\n", code, row);
    return -1;
  }
  return glyphs;
}

}  // namespace dbgfont

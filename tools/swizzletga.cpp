// Writes an identity pixel-swizzle lookup (tools/swizzle.h) of a screen's size, for the category
// "SWIZZLER" of a cabinet whose view uses the final pixel swizzle:
//   swizzletga <width> <height> <out.tga>
#include <stdio.h>
#include <stdlib.h>

#include "tools/swizzle.h"

int main(int argc, char** argv) {
  const int w = argc == 4 ? atoi(argv[1]) : 0, h = argc == 4 ? atoi(argv[2]) : 0;
  if (w < 1 || h < 1 || w > 16384 || h > 16384) {
    fprintf(stderr, "usage: swizzletga <width 1-16384> <height 1-16384> <out.tga>\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = swizzle::IdentityTga(w, h);
  FILE* f = fopen(argv[3], "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fprintf(stderr, "swizzletga: cannot write %s\n", argv[3]);
    if (f) fclose(f);
    return 1;
  }
  return fclose(f) == 0 ? 0 : 1;
}

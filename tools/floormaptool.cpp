// Builds a floor map (an uncompressed 24-bit TGA, 32 pixels wide, two rows per floor) from its
// text source: one character per pixel, the rows of each floor from the top of the building
// (floor 100) down to floor 0; lines starting with ';' are comments. A floor's first row holds
// its slab, gap and grey cells; its second row its items. The game's band swaps can move a floor's
// rows apart (a band of three rows moved by an odd number of rows gives one floor two item rows),
// so the second row also carries the first row's cell wherever it holds no item: every row
// describes a floor. A row holds the 16 columns inside the building's walls; the other 16 lie
// beyond its right wall, where the scenes' wall covers them, and are slab in both rows, so that a
// slab run along the right wall runs on to the map's end and its piece is drawn from the run's
// first column, and a gap along the wall ends at the wall (its coin inside); the cells stay slab,
// as the grid holds them from its start.
//
// Usage: floormaptool <source.txt> <out.tga>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Legend {
  char c;
  uint8_t r, g, b;
};

const Legend kLegend[] = {
    {'#', 0, 0, 0},     {'.', 255, 255, 255}, {'g', 128, 128, 128}, {'G', 255, 0, 0},
    {'h', 128, 0, 0},   {'D', 255, 128, 0},   {'d', 160, 96, 0},    {'C', 255, 255, 0},
    {'c', 128, 128, 0}, {'M', 255, 0, 255},   {'m', 136, 0, 136},   {'-', 0, 0, 255},
};

const Legend* Find(char c) {
  for (const Legend& l : kLegend)
    if (l.c == c) return &l;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floormaptool <source.txt> <out.tga>\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "r");
  if (!in) {
    fprintf(stderr, "floormaptool: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> rows;
  char line[256];
  int number = 0;
  while (fgets(line, sizeof line, in)) {
    number++;
    size_t n = strcspn(line, "\r\n");
    line[n] = 0;
    if (n == 0 || line[0] == ';') continue;
    if (n != 16) {
      fprintf(stderr, "%s:%d: a row holds 16 columns, not %zu\n", argv[1], number, n);
      fclose(in);
      return 1;
    }
    for (size_t i = 0; i < n; i++) {
      if (!Find(line[i])) {
        fprintf(stderr, "%s:%d: unknown character '%c'\n", argv[1], number, line[i]);
        fclose(in);
        return 1;
      }
    }
    rows.push_back(line);
  }
  fclose(in);
  if (rows.empty() || rows.size() % 2 != 0 || rows.size() > 2048) {
    fprintf(stderr, "%s: an even number of rows (two per floor) is needed, not %zu\n", argv[1],
            rows.size());
    return 1;
  }
  const int width = 32, height = static_cast<int>(rows.size()), floors = height / 2;
  std::vector<uint8_t> out(18 + static_cast<size_t>(width) * height * 3, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = static_cast<uint8_t>(width);
  out[14] = static_cast<uint8_t>(height & 0xff);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = 24;
  // The text runs from the top floor down; the file holds floor 0's rows first.
  for (int q = 0; q < floors; q++) {
    for (int k = 0; k < 2; k++) {
      const std::string& cells = rows[static_cast<size_t>((floors - 1 - q) * 2)];
      const std::string& src = rows[static_cast<size_t>((floors - 1 - q) * 2 + k)];
      uint8_t* p = &out[18 + static_cast<size_t>(2 * q + k) * width * 3];
      for (int i = 0; i < width; i++) {
        char c = '#';
        if (i < 16)
          c = src[static_cast<size_t>(i)] == '-' ? cells[static_cast<size_t>(i)]
                                                 : src[static_cast<size_t>(i)];
        const Legend* l = Find(c);
        p[3 * i] = l->b;
        p[3 * i + 1] = l->g;
        p[3 * i + 2] = l->r;
      }
    }
  }
  FILE* f = fopen(argv[2], "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
    fprintf(stderr, "floormaptool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

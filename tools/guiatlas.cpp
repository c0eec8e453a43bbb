// guiatlas: draws the GUI atlas of the data set and writes its image set, so the two always
// agree.
//   guiatlas <atlas.ppm> <imageset.xml>           writes both
//   guiatlas --check <atlas.ppm> <imageset.xml>   exit 1 when either differs from what it draws
// The atlas (128 x 144, ASCII PPM for the pack tool) holds a bordered panel, a thin frame, a
// button in four state colours, a scroll track and slider, a title line and four icons. The
// operator pages' buttons and page icons are further names of the button and of three icons;
// the buttons that carry no label (a value up or down, a page up or down, leaving the menus) show
// an arrow: their own centre piece, under the button's edges and corners.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kWidth = 128;
const int kHeight = 144;

struct Rgb {
  int r, g, b;
};

struct Atlas {
  struct Entry {
    std::string name;
    int x, y, w, h;
  };
  std::vector<Rgb> px = std::vector<Rgb>(kWidth * kHeight, Rgb{0, 0, 0});
  std::vector<Entry> images;
  void Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; j++) {
      for (int i = x; i < x + w; i++) px[j * kWidth + i] = c;
    }
  }
  void Image(const std::string& name, int x, int y, int w, int h) {
    images.push_back(Entry{name, x, y, w, h});
  }
  // Every piece of the image base (all its states) once more under the name alias.
  void Alias(const std::string& base, const std::string& alias) {
    const std::string prefix = base + ".";
    const size_t n = images.size();
    for (size_t i = 0; i < n; i++) {
      const Entry e = images[i];
      if (e.name.compare(0, prefix.size(), prefix) == 0) {
        Image(alias + e.name.substr(base.size()), e.x, e.y, e.w, e.h);
      }
    }
  }
  // A square of size s at (x, y) with a border of b pixels, cut into nine pieces.
  void NineSlice(const std::string& base, const char* state, int x, int y, int s, int b, Rgb border,
                 Rgb centre) {
    Fill(x, y, s, s, border);
    Fill(x + b, y + b, s - 2 * b, s - 2 * b, centre);
    const int m = s - 2 * b;
    const std::string p = base + "." + state + ".";
    Image(p + "tl", x, y, b, b);
    Image(p + "t", x + b, y, m, b);
    Image(p + "tr", x + b + m, y, b, b);
    Image(p + "l", x, y + b, b, m);
    Image(p + "c", x + b, y + b, m, m);
    Image(p + "r", x + b + m, y + b, b, m);
    Image(p + "bl", x, y + b + m, b, b);
    Image(p + "b", x + b, y + b + m, m, b);
    Image(p + "br", x + b + m, y + b + m, b, b);
  }
  // A 16 x 16 icon: background and a shape of pixels set by the predicate.
  template <class F>
  void Icon(const std::string& name, int x, int y, Rgb bg, Rgb fg, F inside) {
    for (int j = 0; j < 16; j++) {
      for (int i = 0; i < 16; i++) px[(y + j) * kWidth + x + i] = inside(i, j) ? fg : bg;
    }
    Image(name + ".normal.c", x, y, 16, 16);
  }
  // The image base under the name alias, but with its own centre piece in each state: a tile of
  // w x h at (x + w * state, y), the state's fill with the shape of pixels set by the predicate.
  // The centre is stretched over the button (about six times across, twice down), so a shape a
  // few texels wide reads as a broad arrow.
  template <class F>
  void Marked(const std::string& base, const std::string& alias, const char* const* states,
              const Rgb* fills, int count, int x, int y, int w, int h, Rgb fg, F inside) {
    for (int s = 0; s < count; s++) {
      const int tx = x + w * s;
      for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) px[(y + j) * kWidth + tx + i] = inside(i, j) ? fg : fills[s];
      }
      const std::string prefix = base + "." + states[s] + ".";
      const size_t n = images.size();
      for (size_t k = 0; k < n; k++) {
        const Entry e = images[k];
        if (e.name.compare(0, prefix.size(), prefix) != 0 || e.name == prefix + "c") continue;
        Image(alias + e.name.substr(base.size()), e.x, e.y, e.w, e.h);
      }
      Image(alias + "." + states[s] + ".c", tx, y, w, h);
    }
  }
};

// An arrow on a 32 x 16 tile pointing up (or down), seven rows tall; with bar, a bar beyond its
// tip ("to the next page").
bool Arrow(int i, int j, bool up, bool bar) {
  const int row = up ? j : 15 - j;
  if (bar && row == 3) return i >= 12 && i <= 19;
  const int from = bar ? 5 : 4, step = row - from;
  if (step < 0 || step > 6) return false;
  const double half = step * 0.5 + 0.75;
  return (i + 0.5 - 16) * (i + 0.5 - 16) <= half * half;
}

// An arrow on a 32 x 16 tile pointing left ("leave"), seven rows tall and six texels long.
bool Leave(int i, int j) {
  const double along = i - 13 + 0.5, across = j + 0.5 - 8;
  return along >= 0 && along <= 6 && (across < 0 ? -across : across) <= along * 0.55 + 0.25;
}

void Draw(Atlas* a) {
  const Rgb gold{200, 170, 60}, navy{30, 50, 110}, dark{16, 16, 24};
  a->NineSlice("panel", "normal", 0, 0, 24, 4, gold, navy);
  a->NineSlice("frame", "normal", 24, 0, 24, 2, Rgb{120, 120, 140}, Rgb{50, 50, 70});
  a->NineSlice("frame", "hover", 48, 0, 24, 2, Rgb{230, 200, 90}, Rgb{70, 70, 100});
  const char* states[] = {"normal", "hover", "pressed", "disabled"};
  const Rgb fills[] = {{40, 110, 200}, {80, 160, 240}, {20, 60, 140}, {100, 100, 100}};
  for (int s = 0; s < 4; s++) {
    a->NineSlice("button", states[s], 24 * s, 32, 24, 3, Rgb{230, 230, 240}, fills[s]);
  }
  a->Fill(72, 0, 8, 24, Rgb{60, 60, 80});
  a->Image("track.normal.c", 72, 0, 8, 24);
  a->Fill(80, 0, 8, 8, Rgb{220, 220, 230});
  a->Image("slider.normal.c", 80, 0, 8, 8);
  a->Fill(80, 8, 16, 2, gold);
  a->Image("line.normal.c", 80, 8, 16, 2);
  a->Icon("icon_info", 96, 0, dark, Rgb{80, 160, 240},
          [](int i, int j) { return (i - 7.5) * (i - 7.5) + (j - 7.5) * (j - 7.5) < 49; });
  a->Icon("icon_warn", 112, 0, dark, Rgb{240, 200, 40},
          [](int i, int j) { return j >= 2 && j <= 14 && abs(2 * i - 15) <= j - 1; });
  a->Icon("icon_back", 96, 16, dark, Rgb{230, 230, 240}, [](int i, int j) {
    return (i >= 3 && i <= 12 && j >= 7 && j <= 8) || (i >= 3 && abs(j - 7) + 3 >= i && i < 9);
  });
  a->Icon("icon_select", 112, 16, dark, Rgb{90, 200, 90}, [](int i, int j) {
    return (i + j >= 13 && i + j <= 15 && i < 7) || (j - i >= -3 && j - i <= -1 && i >= 6);
  });
  for (const char* button :
       {"scup_dbtn", "scdwn_dbtn", "tst_dbtn", "svc_dbtn", "vup_dbtn", "vdwn_dbtn"}) {
    a->Alias("button", button);
  }
  const Rgb mark{230, 230, 240};
  const struct {
    const char* name;
    bool up, bar;
  } kArrows[] = {{"ival_dbtn", true, false},
                 {"dval_dbtn", false, false},
                 {"pup_dbtn", true, true},
                 {"pdwn_dbtn", false, true}};
  for (int k = 0; k < 4; k++) {
    const bool up = kArrows[k].up, bar = kArrows[k].bar;
    a->Marked("button", kArrows[k].name, states, fills, 4, 0, 64 + 16 * k, 32, 16, mark,
              [up, bar](int i, int j) { return Arrow(i, j, up, bar); });
  }
  a->Marked("button", "exit_dbtn", states, fills, 4, 0, 128, 32, 16, mark, Leave);
  a->Alias("icon_select", "DiagIconAdjustments");
  a->Alias("icon_info", "DiagIconAudits");
  a->Alias("icon_back", "DiagIconExit");
}

std::string Ppm(const Atlas& a) {
  std::ostringstream out;
  out << "P3\n" << kWidth << " " << kHeight << "\n255\n";
  for (int j = 0; j < kHeight; j++) {
    for (int i = 0; i < kWidth; i++) {
      const Rgb& c = a.px[j * kWidth + i];
      out << c.r << " " << c.g << " " << c.b << (i + 1 < kWidth ? " " : "\n");
    }
  }
  return out.str();
}

std::string ImageSet(const Atlas& a) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- Written by tools/guiatlas from the atlas it draws: edit the tool, not this file. "
         "-->\n"
      << "<body>\n  <Imageset Imagefile=\"guiatlas.tga\" NativeHorzRes=\"" << kWidth
      << "\" NativeVertRes=\"" << kHeight << "\">\n";
  for (const Atlas::Entry& e : a.images) {
    out << "    <Image Name=\"" << e.name << "\" XPos=\"" << e.x << "\" YPos=\"" << e.y
        << "\" Width=\"" << e.w << "\" Height=\"" << e.h << "\"/>\n";
  }
  out << "  </Imageset>\n</body>\n";
  return out.str();
}

std::string Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    fprintf(stderr, "usage: guiatlas [--check] <atlas.ppm> <imageset.xml>\n");
    return 2;
  }
  const char* ppm = argv[check ? 2 : 1];
  const char* xml = argv[check ? 3 : 2];
  Atlas atlas;
  Draw(&atlas);
  if (check) {
    bool same = Read(ppm) == Ppm(atlas) && Read(xml) == ImageSet(atlas);
    if (!same) fprintf(stderr, "guiatlas: %s or %s differs from the tool's drawing\n", ppm, xml);
    return same ? 0 : 1;
  }
  return Write(ppm, Ppm(atlas)) && Write(xml, ImageSet(atlas)) ? 0 : 1;
}

#include "tests/support/screen_texts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "render/camera.h"
#include "render/video.h"
#include "ui/translation.h"

namespace screentexts {

namespace {

// A text box may touch its frame's edge or a neighbour to within this (rounding of the glyph
// quads' corners to pixels).
constexpr float kSlack = 0.5f;
// A pixel counts as changed by the text when a channel moved this much; a drawn text changes at
// least kInkShare of its box (glyph strokes cover a fifth or more of a line's box), and at least
// kInkLeast pixels.
constexpr int kInkStep = 40;
constexpr float kInkShare = 0.02f;
constexpr int kInkLeast = 4;

struct Walk {
  Screen* screen;
  int w, h;
  bool skipOffScreen;
  std::vector<std::string> names;
};

bool Faded(const ObjDispRes* d) { return d->draw.blend != 0 && d->colour[3] <= 0.01f; }

// A point of the object's own space on the screen, through the object's world matrix as drawn and
// its camera slot.
bool Project(int slot, const Mat34& world, float x, float y, float z, int w, int h, float* sx,
             float* sy) {
  const float* r = world.rot.m;
  const Vec3 p = {r[0] * x + r[3] * y + r[6] * z + world.pos.x,
                  r[1] * x + r[4] * y + r[7] * z + world.pos.y,
                  r[2] * x + r[5] * y + r[8] * z + world.pos.z};
  Vec3 s;
  if (CamWorldToScreen(slot, &p, &s) != 0) return false;
  *sx = s.x * w;
  *sy = (1.0f - s.y) * h;
  return true;
}

void Grow(Box* box, bool* any, float x, float y) {
  if (!*any) {
    *box = Box{x, y, x, y};
    *any = true;
    return;
  }
  box->x0 = std::min(box->x0, x);
  box->y0 = std::min(box->y0, y);
  box->x1 = std::max(box->x1, x);
  box->y1 = std::max(box->y1, y);
}

// The screen box of a code-written mesh's quads that have an area (a clipped glyph keeps its
// vertices but loses its area): false when none has; *quads tells whether it has any quad.
bool MeshBox(const DispMesh& m, int slot, const Mat34& world, int w, int h, Box* out, bool* quads) {
  *quads = m.vertices && m.vertexCount >= 4;
  if (!m.vertices || m.stride < 12) return false;
  const size_t step = m.stride / sizeof(float), at = m.positionOffset / sizeof(float);
  bool any = false;
  for (uint32_t q = 0; q + 3 < m.vertexCount; q += 4) {
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    for (uint32_t v = 0; v < 4; v++) {
      const float* p = m.vertices + (q + v) * step + at;
      for (int k = 0; k < 2; k++) {
        lo[k] = v == 0 ? p[k] : std::min(lo[k], p[k]);
        hi[k] = v == 0 ? p[k] : std::max(hi[k], p[k]);
      }
    }
    if (hi[0] - lo[0] <= 1e-3f || hi[1] - lo[1] <= 1e-3f) continue;
    const float* p = m.vertices + q * step + at;
    for (int c = 0; c < 4; c++) {
      float sx, sy;
      if (!Project(slot, world, c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], p[2], w, h, &sx,
                   &sy)) {
        return false;
      }
      Grow(out, &any, sx, sy);
    }
  }
  return any;
}

std::string Narrow(const wchar_t* text) {
  std::string s;
  for (const wchar_t* p = text; *p && s.size() < 80; p++) {
    s.push_back(*p >= 32 && *p < 127 ? static_cast<char>(*p) : (*p == L'\n' ? ' ' : '?'));
  }
  return s;
}

std::string Joined(const std::vector<std::string>& names, const char* last) {
  std::string s;
  for (const std::string& n : names) s += n + "/";
  return s + last;
}

bool OffScreen(const Box& b, int w, int h) {
  return b.x1 <= 0 || b.y1 <= 0 || b.x0 >= w || b.y0 >= h;
}

void Visit(Walk* walk, Obj* obj);

void VisitChildren(Walk* walk, Obj* obj) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) Visit(walk, c);
}

void Visit(Walk* walk, Obj* obj) {
  if (!obj || obj->lnk.type != OBJ_NODE_OBJECT ||
      (obj->lnk.flags & (OBJ_FLAG_DEAD | OBJ_FLAG_INACTIVE))) {
    return;
  }
  if (obj->lnk.sub == OBJSUB_CZQGUIRES) {
    walk->names.push_back(reinterpret_cast<ObjCzqguiRes*>(obj)->name);
    VisitChildren(walk, obj);
    walk->names.pop_back();
    return;
  }
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    const int slot = ObjFindOwnerCamIndex(obj);
    const ObjDispResEmbedded* e = ObjDispResGetEmbedded(obj);
    // A faded-out part is hidden on purpose (a list's entries out of its window, the one of
    // several alternative texts that does not apply).
    if (slot >= 0 && e && !Faded(d)) {
      Box box;
      if (ResNode* res = ObjDispResGetTextRes(obj)) {
        TextParams params;
        localizationGetText(res->name, &params);
        localizationApplyCallback(&params);
        bool blank = true;
        for (const wchar_t* p = params.text; *p && blank; p++) blank = iswspace(*p) != 0;
        bool quads = false;
        const bool area =
            !blank && MeshBox(e->mesh, slot, d->draw.world, walk->w, walk->h, &box, &quads);
        // A text cut away whole (no glyph keeps an area) is listed with an empty box: its
        // place is its anchor.
        if (!blank && quads && !area) {
          float x = 0, y = 0;
          Project(slot, d->draw.world, 0, 0, 0, walk->w, walk->h, &x, &y);
          box = Box{x, y, x, y};
        }
        if (!blank && quads && !(walk->skipOffScreen && OffScreen(box, walk->w, walk->h))) {
          Text t;
          t.id = obj->oid;
          t.path = Joined(walk->names, d->name);
          t.key = res->name;
          t.text = Narrow(params.text);
          t.box = box;
          Project(slot, d->draw.world, 0, 0, 0, walk->w, walk->h, &t.anchorX, &t.anchorY);
          t.drawn = (obj->state & OBJ_STATE_DRAWN) != 0;
          walk->screen->texts.push_back(t);
        }
      } else if (const CzqguiImageGeometry* g = ObjDispResGetGuiImage(obj)) {
        bool any = false;
        for (int c = 0; c < 4; c++) {
          float sx, sy;
          if (!Project(slot, d->draw.world, c & 1 ? g->hi[0] : g->lo[0],
                       c & 2 ? g->hi[1] : g->lo[1], 0, walk->w, walk->h, &sx, &sy)) {
            any = false;
            break;
          }
          Grow(&box, &any, sx, sy);
        }
        if (any && (obj->state & OBJ_STATE_DRAWN) && box.Area() > 0) {
          walk->screen->images.push_back(Image{obj->oid, Joined(walk->names, d->name), box});
        }
      }
    }
  }
  VisitChildren(walk, obj);
}

// The smallest drawn image that holds the text's anchor and is no smaller than its box.
void FindHolders(Screen* s) {
  for (Text& t : s->texts) {
    const Image* best = nullptr;
    for (const Image& i : s->images) {
      if (!i.box.Contains(t.anchorX, t.anchorY) || i.box.Area() < t.box.Area()) continue;
      if (!best || i.box.Area() < best->box.Area()) best = &i;
    }
    if (best) {
      t.holder = best->path;
      t.holderBox = best->box;
    }
  }
}

std::string Name(const Text& t) { return t.path + " (" + t.key + " \"" + t.text + "\")"; }

std::string Px(float v) {
  char b[32];
  snprintf(b, sizeof b, "%.0f px", v);
  return b;
}

// How far the box runs past the outer one on each side, "" when it does not.
std::string Beyond(const Box& in, const Box& out) {
  std::string s;
  auto side = [&s](float by, const char* where) {
    if (by > kSlack) s += (s.empty() ? "" : ", ") + Px(by) + " " + where;
  };
  side(out.x0 - in.x0, "left");
  side(in.x1 - out.x1, "right");
  side(out.y0 - in.y0, "above");
  side(in.y1 - out.y1, "below");
  return s;
}

// A conversion of a format left in the text ("%d", "%02d", "%ls", "%.2f"): its callback never
// filled it. A per cent sign after a number ("50%") is text.
bool UnfilledFormat(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && strchr("0123456789.-+", text[j])) j++;
    while (j < text.size() && (text[j] == 'l' || text[j] == 'h')) j++;
    if (j < text.size() && strchr("dsifuxXcSe", text[j])) return true;
  }
  return false;
}

bool Overlap(const Box& a, const Box& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kSlack &&
         std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kSlack;
}

bool Inside(const Box& in, const Box& out) {
  return in.x0 >= out.x0 - kSlack && in.x1 <= out.x1 + kSlack && in.y0 >= out.y0 - kSlack &&
         in.y1 <= out.y1 + kSlack;
}

}  // namespace

const Text* Screen::Find(const std::string& key) const {
  for (const Text& t : texts) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

bool ScreenPoint(Obj* obj, float x, float y, float z, float* sx, float* sy) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return false;
  const int slot = ObjFindOwnerCamIndex(obj);
  int w = 0, h = 0;
  VidGetScreenSize(&w, &h);
  return slot >= 0 &&
         Project(slot, reinterpret_cast<ObjDispRes*>(obj)->draw.world, x, y, z, w, h, sx, sy);
}

Screen Read(Obj* root) {
  Screen screen;
  VidGetScreenSize(&screen.width, &screen.height);
  Walk walk{&screen, screen.width, screen.height, root == nullptr, {}};
  if (root) {
    Visit(&walk, root);
  } else {
    IListNode* head = ObjGetMainRoot();
    for (IListNode* n = head ? head->next : nullptr; n && n != head; n = n->next) {
      if (n->type == OBJ_NODE_OBJECT) Visit(&walk, ObjFromNode(n));
    }
  }
  FindHolders(&screen);
  return screen;
}

std::vector<std::string> LayoutProblems(const Screen& s, bool framed) {
  std::vector<std::string> out;
  const Box window{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
  for (size_t i = 0; i < s.texts.size(); i++) {
    const Text& t = s.texts[i];
    if (!t.drawn) out.push_back(Name(t) + ": not drawn in the frame");
    if (UnfilledFormat(t.text))
      out.push_back(Name(t) + ": shows a format its callback never filled");
    if (t.box.Area() <= 0) {
      out.push_back(Name(t) + ": cut away whole (no glyph of it keeps an area)");
      continue;
    }
    const std::string off = Beyond(t.box, window);
    if (!off.empty()) out.push_back(Name(t) + ": runs off the screen (" + off + ")");
    if (t.holder.empty()) {
      if (framed) out.push_back(Name(t) + ": lies on no frame or panel");
    } else {
      const std::string beyond = Beyond(t.box, t.holderBox);
      if (!beyond.empty()) {
        out.push_back(Name(t) + ": runs outside its frame " + t.holder + " (" + beyond + ")");
      }
    }
    for (size_t j = i + 1; j < s.texts.size(); j++) {
      if (Overlap(t.box, s.texts[j].box)) out.push_back(Name(t) + ": overlaps " + Name(s.texts[j]));
    }
    // Pieces drawn on its frame (a rule, an icon, a scroll bar), not the frames beneath it.
    for (const Image& img : s.images) {
      if (img.path == t.holder || Inside(t.box, img.box) ||
          (!t.holder.empty() && Inside(t.holderBox, img.box))) {
        continue;
      }
      if (Overlap(t.box, img.box)) out.push_back(Name(t) + ": lies over " + img.path);
    }
  }
  return out;
}

std::vector<std::string> DrawnProblems(const Screen& s, const cabinet::Pixels& shown,
                                       const cabinet::Pixels& background) {
  std::vector<std::string> out;
  if (shown.width != background.width || shown.height != background.height ||
      shown.rgb.size() != background.rgb.size() || shown.width <= 0) {
    out.push_back("the picture and its background differ in size");
    return out;
  }
  for (const Text& t : s.texts) {
    if (!t.drawn || t.box.Area() <= 0) continue;
    const int x0 = std::max(0, static_cast<int>(floorf(t.box.x0)));
    const int y0 = std::max(0, static_cast<int>(floorf(t.box.y0)));
    const int x1 = std::min(shown.width, static_cast<int>(ceilf(t.box.x1)));
    const int y1 = std::min(shown.height, static_cast<int>(ceilf(t.box.y1)));
    if (x1 <= x0 || y1 <= y0) continue;
    int changed = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        const size_t at = (static_cast<size_t>(y) * shown.width + x) * 3;
        int most = 0;
        for (int c = 0; c < 3; c++)
          most = std::max(most, abs(shown.rgb[at + c] - background.rgb[at + c]));
        if (most >= kInkStep) changed++;
      }
    }
    const int need = std::max(kInkLeast, static_cast<int>(kInkShare * (x1 - x0) * (y1 - y0)));
    if (changed < need) {
      out.push_back(Name(t) + ": its box looks like the background behind it (" +
                    std::to_string(changed) + " of " + std::to_string((x1 - x0) * (y1 - y0)) +
                    " pixels differ): the text is not visible");
    }
  }
  return out;
}

int CheckScreen(cabinet::Run& run, const std::string& page, const Options& options) {
  Screen screen;
  std::vector<uint32_t> ids;
  run.OnMainThread([&] {
    Obj* root = options.root ? options.root() : nullptr;
    screen = Read(root);
  });
  std::vector<std::string> problems = LayoutProblems(screen, options.framed);
  for (const Text& t : screen.texts) {
    if (t.drawn) ids.push_back(t.id);
  }
  if (!ids.empty()) {
    const cabinet::Pixels shown = run.LastPicture();
    // The frame again without the texts: what lies behind each of them.
    auto each = [&ids](void (*fn)(Obj*, int)) {
      for (uint32_t id : ids) {
        Obj* obj = ObjGetById(id);
        if (obj) fn(obj, ObjFindOwnerCamIndex(obj));
      }
    };
    const cabinet::Pixels background =
        run.Redraw([&] { each(ObjMakeHidden); }, [&] { each(ObjMakeDrawable); });
    for (const std::string& p : DrawnProblems(screen, shown, background)) problems.push_back(p);
  }
  for (const std::string& p : problems) run.Fail(page + ": " + p);
  return static_cast<int>(problems.size());
}

}  // namespace screentexts

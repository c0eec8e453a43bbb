#include "tests/support/screen_texts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "render/camera.h"
#include "render/video.h"
#include "ui/font.h"
#include "ui/translation.h"

namespace screentexts {

namespace {

// What the text key gives now, as the text renderer formats it.
std::string TextOf(const char* key) {
  auto params = std::make_unique<TextParams>();
  if (localizationGetText(key, params.get()) < 0) return "";
  localizationApplyCallback(params.get());
  params->text[TEXT_CHARS - 1] = 0;
  return Utf8(params->text);
}

// The glyphs' extent (in the text's own space) through its world matrix and its camera.
Box ScreenBox(ObjDispRes* disp, ResNode* res, int slot) {
  Box box;
  float lo[3], hi[3];
  int width = 0, height = 0;
  if (slot < 0 || FontTextBounds(res, lo, hi) != 0 || VidGetScreenSize(&width, &height) != 0) {
    return box;
  }
  const float* m = disp->draw.model.m;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int corner = 0; corner < 4; corner++) {
    const float x = corner & 1 ? hi[0] : lo[0], y = corner & 2 ? hi[1] : lo[1], z = lo[2];
    const Vec3 world{m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                     m[2] * x + m[6] * y + m[10] * z + m[14]};
    Vec3 screen{};
    if (CamWorldToScreen(slot, &world, &screen) != 0) return box;
    const float px = screen.x * static_cast<float>(width);
    const float py = (1.0f - screen.y) * static_cast<float>(height);
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  box.x0 = static_cast<int>(floorf(minX));
  box.y0 = static_cast<int>(floorf(minY));
  box.x1 = static_cast<int>(ceilf(maxX));
  box.y1 = static_cast<int>(ceilf(maxY));
  return box;
}

// Walks a child list; layout and item are the names of the GUI objects above, inactive whether
// one of the objects above is.
void Walk(IListNode* head, const std::string& layout, const std::string& item, bool inactive,
          std::vector<ScreenText>* out) {
  if (!head) return;
  for (IListNode* node = head->next; node && node != head; node = node->next) {
    if (!ObjIsObject(node)) continue;
    Obj* obj = ObjFromNode(node);
    if (obj->lnk.flags & OBJ_FLAG_DEAD) continue;
    const bool innerInactive = inactive || (obj->lnk.flags & OBJ_FLAG_INACTIVE);
    std::string innerLayout = layout, innerItem = item;
    if (obj->lnk.sub == OBJSUB_CZQGUIRES) {
      const ObjCzqguiRes* gui = reinterpret_cast<const ObjCzqguiRes*>(obj);
      if (gui->isLayout) {
        innerLayout = gui->name;
        innerItem.clear();
      } else {
        innerItem = gui->name;
      }
    } else if (obj->lnk.sub == OBJSUB_DISPRES && !innerItem.empty()) {
      if (ResNode* res = ObjDispResGetTextRes(obj)) {
        ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(obj);
        ScreenText t;
        t.layout = innerLayout;
        t.item = innerItem;
        t.part = disp->name;
        t.key = res->name;
        t.text = TextOf(res->name);
        t.camera = obj->camIndex > 0 ? obj->camIndex - 1 : -1;
        t.active = !innerInactive;
        t.inView = (obj->state & OBJ_STATE_IN_VIEW) != 0;
        t.box = ScreenBox(disp, res, t.camera);
        t.fitWidth = disp->maxTextSize[0];
        t.fitHeight = disp->maxTextSize[1];
        out->push_back(t);
      }
    }
    if (obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN)
      Walk(ObjChildList(obj), innerLayout, innerItem, innerInactive, out);
  }
}

}  // namespace

std::string Utf8(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p; p++) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Box::Describe() const {
  char s[64];
  snprintf(s, sizeof s, "(%d,%d)-(%d,%d)", x0, y0, x1, y1);
  return s;
}

std::string ScreenText::Name() const {
  return (layout.empty() ? "" : layout + "/") + item + " (\"" + text + "\")";
}

std::vector<ScreenText> ListTexts() {
  std::vector<ScreenText> texts;
  Walk(ObjGetMainRoot(), "", "", false, &texts);
  return texts;
}

const ScreenText* Find(const std::vector<ScreenText>& texts, const std::string& layout,
                       const std::string& item) {
  for (const ScreenText& t : texts) {
    if (t.item == item && (layout.empty() || t.layout == layout)) return &t;
  }
  return nullptr;
}

int InkPixels(const Picture& picture, const Box& box, int tolerance) {
  const int x0 = std::max(box.x0, 0), y0 = std::max(box.y0, 0);
  const int x1 = std::min(box.x1, picture.width), y1 = std::min(box.y1, picture.height);
  if (x1 <= x0 || y1 <= y0) return 0;
  auto at = [&](int x, int y) {
    return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  };
  std::map<uint32_t, int> counts;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      const uint8_t* p = at(x, y);
      counts[(p[0] << 16) | (p[1] << 8) | p[2]]++;
    }
  }
  uint32_t background = 0;
  int most = -1;
  for (const auto& [colour, n] : counts) {
    if (n > most) {
      most = n;
      background = colour;
    }
  }
  const int bg[3] = {static_cast<int>(background >> 16), static_cast<int>((background >> 8) & 0xFF),
                     static_cast<int>(background & 0xFF)};
  int ink = 0;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      const uint8_t* p = at(x, y);
      for (int c = 0; c < 3; c++) {
        if (abs(p[c] - bg[c]) > tolerance) {
          ink++;
          break;
        }
      }
    }
  }
  return ink;
}

std::string CheckDrawn(const ScreenText& text, const Picture& picture) {
  if (!text.active) return "its text object is inactive";
  if (text.text.empty()) return "its text key \"" + text.key + "\" gives an empty text";
  if (text.box.Empty()) return "it has no box on the screen (no glyphs or no camera)";
  if (text.box.x0 < 0 || text.box.y0 < 0 || text.box.x1 > picture.width ||
      text.box.y1 > picture.height) {
    return "its box " + text.box.Describe() + " runs off the screen";
  }
  const int area = (text.box.x1 - text.box.x0) * (text.box.y1 - text.box.y0);
  const int ink = InkPixels(picture, text.box);
  if (ink < std::max(8, area / 200)) {
    return "nothing is drawn in its box " + text.box.Describe() + " (" + std::to_string(ink) +
           " of " + std::to_string(area) + " pixels differ from the background)";
  }
  return "";
}

}  // namespace screentexts

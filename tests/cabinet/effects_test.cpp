// The data set's effect scenes played in the whole cabinet, one after the other in one run: water
// reflecting the boxes above it (deferred, forward and the legacy water), a box's projected
// shadow gliding over the ground, three swipes moving across their panels, the blend modes, a
// movie playing on a mesh, and the light-giving materials and particles whose glow and bloom the
// post passes' blur spreads. Each picture ("water-*", "projshad-*", "swipe-*", "blend-modes",
// "movie-*", "glow-*" in the screens folder) is checked for its effect against the same frame
// drawn with the object hidden (or the effect switched off), not only for being drawn.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/proc.h"
#include "core/strcopy.h"
#include "effects/particle.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/shader.h"
#include "tests/support/cabinet.h"

namespace {

using cabinet::Pixels;

std::string Num(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// The display object of a scene's actor (the actor's object, or the first display object under
// it), or null.
Obj* ActorDisp(const char* scene, const char* actor) {
  uint32_t id = 0;
  if (SceneManagerActorFind(scene, actor, &id) != 0) return nullptr;
  Obj* o = ObjGetById(id);
  if (!o || o->lnk.sub == OBJSUB_DISPRES) return o;
  return ObjFindChildBySub(o, OBJSUB_DISPRES);
}

// A display object of a scene's pack, made by instantiating the pack, or null.
Obj* Named(const char* name) { return ObjFindLiveBySubAndName(OBJSUB_DISPRES, name); }

// Draws the frame again with the objects out of view `view`'s lists, then puts them back (as
// the object update does: its bookkeeping of the lists stays right).
Pixels Hidden(cabinet::Run& run, const std::vector<Obj*>& objs, int view) {
  return run.Redraw(
      [&] {
        for (Obj* o : objs)
          if (o) ObjRenderRemove(o, view + 1);
      },
      [&] {
        for (Obj* o : objs)
          if (o) ObjRenderAdd(o, view + 1);
      });
}

// The window place (pixels, top row 0) of a world point seen by view `view`'s main camera.
struct Place {
  float x = -1, y = -1;
};
Place Project(int view, float x, float y, float z, int width, int height) {
  const RenderView* v = RenderViewGet(view);
  Place p;
  if (!v) return p;
  const float* m = v->lists[RL_MAIN_LIST].camera.viewProj.m;
  const float in[4] = {x, y, z, 1.0f};
  float c[4];
  for (int r = 0; r < 4; r++)
    c[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
  if (c[3] <= 0.0f) return p;
  p.x = (c[0] / c[3] * 0.5f + 0.5f) * width;
  p.y = (1.0f - (c[1] / c[3] * 0.5f + 0.5f)) * height;
  return p;
}

const uint8_t* At(const Pixels& p, int x, int y) {
  return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
}
bool Inside(const Pixels& p, int x, int y) {
  return x >= 0 && y >= 0 && x < p.width && y < p.height;
}
int Diff(const Pixels& a, const Pixels& b, int x, int y) {
  const uint8_t *p = At(a, x, y), *q = At(b, x, y);
  return abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]);
}
bool Same(const Pixels& a, const Pixels& b) {
  return a.width == b.width && a.height == b.height && a.width > 0;
}

// A rectangle of the window (x0 <= x < x1, y0 <= y < y1).
struct Box {
  int x0, y0, x1, y1;
};
// The rectangle that a world box (centre, half sizes) covers in the window, clipped to it.
Box ScreenBox(int view, const Pixels& p, const float c[3], const float h[3]) {
  Box b{p.width, p.height, 0, 0};
  for (int k = 0; k < 8; k++) {
    const Place q = Project(view, c[0] + ((k & 1) ? h[0] : -h[0]), c[1] + ((k & 2) ? h[1] : -h[1]),
                            c[2] + ((k & 4) ? h[2] : -h[2]), p.width, p.height);
    if (q.x < 0 && q.y < 0) continue;
    b.x0 = std::min(b.x0, static_cast<int>(q.x));
    b.y0 = std::min(b.y0, static_cast<int>(q.y));
    b.x1 = std::max(b.x1, static_cast<int>(q.x) + 1);
    b.y1 = std::max(b.y1, static_cast<int>(q.y) + 1);
  }
  b.x0 = std::max(b.x0, 0), b.y0 = std::max(b.y0, 0);
  b.x1 = std::min(b.x1, p.width), b.y1 = std::min(b.y1, p.height);
  return b;
}

// The pixels of the box where a and b differ by more than `threshold` (summed over channels).
int Changed(const Pixels& a, const Pixels& b, const Box& box, int threshold) {
  if (!Same(a, b)) return -1;
  int n = 0;
  for (int y = box.y0; y < box.y1; y++)
    for (int x = box.x0; x < box.x1; x++) n += Diff(a, b, x, y) > threshold;
  return n;
}

// The name of the camera resource in slot `slot` (the attract pages get it back after the run).
std::string CameraName(cabinet::Run& run, int slot) {
  char name[OBJ_NAME_SIZE] = "cam2d";
  run.OnMainThread([&] {
    const ObjCamera* cam = reinterpret_cast<const ObjCamera*>(ObjGetCam(slot));
    if (cam && cam->resource) StrCopyN(name, cam->resource->name, sizeof name);
  });
  return name;
}

bool Play(cabinet::Run& run, const char* scene) {
  int played = -1;
  run.OnMainThread([&] { played = SceneManagerPlay(scene); });
  if (played != 0) {
    run.Fail(std::string("the scene \"") + scene + "\" did not start: " + std::to_string(played));
    return false;
  }
  run.Frames(4);  // actors made, programs started, the dispatcher's camera and settings
  return true;
}

// Ends the scene (its objects go, but for its lights, which the end leaves to the next scene),
// unloads it and puts its lights out.
void Unload(cabinet::Run& run, const char* scene, std::vector<const char*> lights = {}) {
  run.OnMainThread([scene] { SceneManagerEnd(scene, 0); });
  run.Frames(2);
  run.OnMainThread([&] {
    SceneManagerUnload(scene);
    for (const char* light : lights)
      while (Obj* o = ObjFindLiveBySubAndName(OBJSUB_LIGHTRES, light)) ObjKill(o);
  });
  run.Frames(2);
}

// ---- Water ---------------------------------------------------------------------------------

// Pixels of the water below a box (between the box's foot and the pool's near edge, within the
// box's width) that change when the box is hidden: its reflection.
int Reflected(const Pixels& shown, const Pixels& hidden, float boxX) {
  const float foot[3] = {boxX, 40.0f, -2025.0f};
  const Place near = Project(0, boxX, 0.0f, -1820.0f, shown.width, shown.height);
  const Place left = Project(0, boxX - 35.0f, foot[1], foot[2], shown.width, shown.height);
  const Place right = Project(0, boxX + 35.0f, foot[1], foot[2], shown.width, shown.height);
  const Box below{static_cast<int>(left.x), static_cast<int>(std::max(left.y, right.y)) + 3,
                  static_cast<int>(right.x), static_cast<int>(near.y)};
  return Changed(shown, hidden, below, 24);
}

void WaterScene(cabinet::Run& run) {
  if (!Play(run, "fx_water")) return;
  Obj* pools[2] = {Named("fx_pool_a"), Named("fx_pool_b")};
  Obj* boxes[2] = {Named("fx_box_a"), Named("fx_box_b")};
  if (!pools[0] || !pools[1] || !boxes[0] || !boxes[1]) {
    run.Fail("the water scene's pools or boxes are missing");
    return;
  }
  const uint32_t V = RenderViewGet(0)->flags;
  const char* expected[2] = {(V & RV_DEFERRED) ? "shaderD112" : "shader112", "shader112"};
  const int lists[2] = {(V & RV_DEFERRED) ? RL_DECAL : RL_MAIN_LIST,
                        (V & RV_DEFERRED) ? RL_FORWARD : RL_MAIN_LIST};
  for (int i = 0; i < 2; i++) {
    const char* drawn = RenderViewProgramName(pools[i], V, lists[i]);
    if (!drawn || strcmp(drawn, expected[i]) != 0)
      run.Fail(std::string("pool ") + "ab"[i] + " draws with " + (drawn ? drawn : "nothing") +
               ", not " + expected[i]);
  }
  run.Frames(10);
  const float boxX[2] = {3845.0f, 4155.0f};
  auto check = [&](const char* picture, const char* what, bool both) {
    if (!run.Picture(picture, what, "fx_water")) return;
    const Pixels shown = run.LastPicture();
    for (int i = 0; i < 2; i++) {
      if (!both && i == 0) continue;
      const Pixels hidden = Hidden(run, {boxes[i]}, 0);
      const int n = Reflected(shown, hidden, boxX[i]);
      if (n < 150)
        run.Fail(std::string(picture) + ": the box above pool " + "ab"[i] + " shows in " +
                 std::to_string(n) + " pixels of the water below it, not its reflection");
    }
  };
  check("water-reflection", "the scene \"fx_water\": both pools reflecting their boxes", true);

  // The legacy water on the forward pool: the switch puts "shader112_legacy" on the programs the
  // lists choose for "shader112" from then on (in a deferred view also on the G-buffer's, which
  // that forward program does not fill: the deferred pool keeps its program).
  run.OnMainThread([&] {
    RenderEnableLegacyShader112();
    ObjRenderRemove(pools[1], 1);
    ObjRenderAdd(pools[1], 1);
  });
  const char* drawn = RenderViewProgramName(pools[1], V, lists[1]);
  if (!drawn || strcmp(drawn, "shader112_legacy") != 0)
    run.Fail(std::string("with the legacy switch the forward pool draws with ") +
             (drawn ? drawn : "nothing"));
  run.OnMainThread([&] { RenderDisableLegacyShader112(); });
  run.Frames(2);
  check("water-legacy", "the scene \"fx_water\": the forward pool's legacy water", false);
  run.OnMainThread([&] {
    ObjRenderRemove(pools[1], 1);
    ObjRenderAdd(pools[1], 1);
  });
  Unload(run, "fx_water", {"fx_water_sun", "fx_water_sky"});
}

// ---- Projected shadow ------------------------------------------------------------------------

struct ShadowSpot {
  int pixels = 0;
  double x = 0;  // their mean column
};
// Ground pixels darker in every channel when the caster is shown than when it is hidden, and
// still grey (the caster itself is blue).
ShadowSpot Shadow(const Pixels& shown, const Pixels& hidden) {
  ShadowSpot s;
  if (!Same(shown, hidden)) return s;
  for (int y = 0; y < shown.height; y++) {
    for (int x = 0; x < shown.width; x++) {
      const uint8_t *a = At(shown, x, y), *b = At(hidden, x, y);
      if (a[0] + 20 < b[0] && a[1] + 20 < b[1] && a[2] + 20 < b[2] && abs(a[2] - a[0]) < 50) {
        s.pixels++;
        s.x += x;
      }
    }
  }
  if (s.pixels) s.x /= s.pixels;
  return s;
}

void ProjShadowScene(cabinet::Run& run) {
  if (!Play(run, "fx_projshad")) return;
  Obj* caster = ActorDisp("fx_projshad", "caster");
  if (!caster) {
    run.Fail("the projected-shadow scene's caster is missing");
    return;
  }
  if (!(reinterpret_cast<ObjDispRes*>(caster)->flags & DISPRES_PROJ_SHADOW))
    run.Fail("the caster's program did not turn its projected shadow on");
  ShadowSpot spots[2];
  const char* names[2] = {"projshad-left", "projshad-right"};
  for (int i = 0; i < 2; i++) {
    run.Frames(i == 0 ? 6 : 40);  // 40 frames: 640 ms of the 1500 ms glide
    if (!run.Picture(names[i], "the scene \"fx_projshad\": the box and its projected shadow",
                     "fx_projshad"))
      return;
    spots[i] = Shadow(run.LastPicture(), Hidden(run, {caster}, 0));
    if (spots[i].pixels < 300)
      run.Fail(std::string(names[i]) + ": " + std::to_string(spots[i].pixels) +
               " ground pixels darkened under the caster");
  }
  if (fabs(spots[1].x - spots[0].x) < 40)
    run.Fail("the projected shadow did not move with its caster: column " + Num(spots[0].x) +
             " -> " + Num(spots[1].x));
  Unload(run, "fx_projshad", {"fx_shadow_sun", "fx_shadow_light", "fx_shadow_sky"});
}

// ---- Swipes --------------------------------------------------------------------------------

// Per column of the box, the mean change between shown and hidden.
std::vector<double> ColumnChange(const Pixels& shown, const Pixels& hidden, const Box& b) {
  std::vector<double> out;
  if (!Same(shown, hidden)) return out;
  for (int x = b.x0; x < b.x1; x++) {
    double sum = 0;
    for (int y = b.y0; y < b.y1; y++) sum += Diff(shown, hidden, x, y);
    out.push_back(sum / std::max(1, b.y1 - b.y0));
  }
  return out;
}

// The wiped panels: the last column (from the left) still mostly shown; the band: the column
// where the panel shows most, -1 when the panel shows evenly (no band).
int Edge(const std::vector<double>& cols) {
  const double top = cols.empty() ? 0 : *std::max_element(cols.begin(), cols.end());
  int edge = -1;
  for (size_t i = 0; i < cols.size(); i++)
    if (cols[i] > top * 0.5) edge = static_cast<int>(i);
  return edge;
}
int Band(const std::vector<double>& cols) {
  if (cols.empty()) return -1;
  std::vector<double> sorted = cols;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const auto peak = std::max_element(cols.begin(), cols.end());
  return *peak > median * 1.8 + 4 ? static_cast<int>(peak - cols.begin()) : -1;
}

void SwipeScene(cabinet::Run& run) {
  if (!Play(run, "fx_swipe")) return;
  const char* actors[3] = {"swipe_plain", "swipe_gradient", "swipe_range"};
  const float centreX[3] = {7790.0f, 8000.0f, 8210.0f};
  Obj* panels[3];
  for (int i = 0; i < 3; i++) {
    panels[i] = ActorDisp("fx_swipe", actors[i]);
    if (!panels[i]) {
      run.Fail(std::string("the swipe panel ") + actors[i] + " is missing");
      return;
    }
  }
  int at[2][3];
  const char* names[2] = {"swipe-early", "swipe-late"};
  for (int t = 0; t < 2; t++) {
    run.Frames(t == 0 ? 46 : 50);  // about a third and two thirds of the 150-frame swipes
    if (!run.Picture(names[t], "the scene \"fx_swipe\": three panels being wiped", "fx_swipe"))
      return;
    const Pixels shown = run.LastPicture();
    for (int i = 0; i < 3; i++) {
      const float c[3] = {centreX[i], 0.0f, -2000.0f}, h[3] = {80.0f, 80.0f, 2.0f};
      const Box b = ScreenBox(0, shown, c, h);
      const std::vector<double> cols = ColumnChange(shown, Hidden(run, {panels[i]}, 0), b);
      at[t][i] = i == 2 ? Band(cols) : Edge(cols);
      if (at[t][i] < 0) run.Fail(std::string(names[t]) + ": " + actors[i] + " shows no swipe");
    }
  }
  for (int i = 0; i < 3; i++) {
    if (at[1][i] - at[0][i] < 30)
      run.Fail(std::string(actors[i]) + ": the swipe's edge did not move right: column " +
               std::to_string(at[0][i]) + " -> " + std::to_string(at[1][i]));
  }
  Unload(run, "fx_swipe");
}

// ---- Blend modes ---------------------------------------------------------------------------

float Lum(const float c[3]) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }
void SetLum(float c[3], float l) {
  const float d = l - Lum(c);
  for (int k = 0; k < 3; k++) c[k] += d;
  const float L = Lum(c);
  const float lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
  for (int k = 0; k < 3; k++) {
    if (lo < 0.0f) c[k] = L + (c[k] - L) * L / (L - lo);
    if (hi > 1.0f) c[k] = L + (c[k] - L) * (1.0f - L) / (hi - L);
  }
}

void BlendScene(cabinet::Run& run) {
  if (!Play(run, "fx_blend")) return;
  run.Frames(2);
  if (!run.Picture("blend-modes", "the scene \"fx_blend\": one colour in eight blend modes",
                   "fx_blend"))
    return;
  const Pixels shown = run.LastPicture();
  // The backdrop's and the quads' colours (the pack's "fx_backdrop" and "fx_warm").
  const float d[3] = {64 / 255.f, 115 / 255.f, 180 / 255.f},
              s[3] = {230 / 255.f, 180 / 255.f, 128 / 255.f};
  const struct {
    const char* name;
    float x;
  } kQuads[] = {{"normal", -420}, {"burn", -300},  {"lburn", -180}, {"dodge", -60},
                {"screen", 60},   {"divide", 180}, {"lum", 300},    {"color", 420}};
  for (int i = 0; i < 8; i++) {
    float e[3];
    for (int k = 0; k < 3; k++) {
      switch (i) {
        case 0: e[k] = s[k]; break;
        case 1: e[k] = 1.0f - std::min((1.0f - d[k]) / s[k], 1.0f); break;
        case 2: e[k] = std::max(d[k] + s[k] - 1.0f, 0.0f); break;
        case 3: e[k] = std::min(d[k] / std::max(1.0f - s[k], 0.0001f), 1.0f); break;
        case 4: e[k] = 1.0f - (1.0f - d[k]) * (1.0f - s[k]); break;
        case 5: e[k] = std::min(d[k] / s[k], 1.0f); break;
        default: break;
      }
    }
    if (i == 6) {
      memcpy(e, d, sizeof e);
      SetLum(e, Lum(s));
    } else if (i == 7) {
      memcpy(e, s, sizeof e);
      SetLum(e, Lum(d));
    }
    const Place p = Project(1, kQuads[i].x, 200.0f, -40.0f, shown.width, shown.height);
    if (!Inside(shown, static_cast<int>(p.x), static_cast<int>(p.y))) {
      run.Fail(std::string("blend-modes: the quad \"") + kQuads[i].name + "\" is off the screen");
      continue;
    }
    const uint8_t* got = At(shown, static_cast<int>(p.x), static_cast<int>(p.y));
    for (int k = 0; k < 3; k++) {
      const int want = static_cast<int>(e[k] * 255.0f + 0.5f);
      if (abs(got[k] - want) > 10) {
        run.Fail(std::string("blend-modes: the quad \"") + kQuads[i].name + "\" shows (" +
                 std::to_string(got[0]) + ", " + std::to_string(got[1]) + ", " +
                 std::to_string(got[2]) + "), channel " + std::to_string(k) + " not near " +
                 std::to_string(want));
        break;
      }
    }
  }
  Unload(run, "fx_blend");
}

// ---- A movie on a mesh ---------------------------------------------------------------------

void MovieScene(cabinet::Run& run) {
  if (!Play(run, "fx_movie")) return;
  Obj* screen = ActorDisp("fx_movie", "screen");
  if (!screen || !ObjFindChildBySub(screen, OBJSUB_GLCGZVIDTEX)) {
    run.Fail("the movie screen has no video texture");
    return;
  }
  Pixels frames[2];
  const char* names[2] = {"movie-first", "movie-later"};
  Box box{0, 0, 0, 0};
  for (int t = 0; t < 2; t++) {
    run.Frames(t == 0 ? 10 : 30);
    if (!run.Picture(names[t], "the scene \"fx_movie\": the movie on its screen", "fx_movie"))
      return;
    frames[t] = run.LastPicture();
    const float c[3] = {0.0f, 60.0f, -40.0f}, h[3] = {230.0f, 110.0f, 1.0f};
    box = ScreenBox(1, frames[t], c, h);  // inside the screen's edges
    const int drawn = Changed(frames[t], Hidden(run, {screen}, 1), box, 24);
    if (drawn < (box.x1 - box.x0) * (box.y1 - box.y0) / 2)
      run.Fail(std::string(names[t]) + ": the screen is drawn in " + std::to_string(drawn) +
               " of its pixels");
  }
  const int changed = Changed(frames[0], frames[1], box, 24);
  if (changed < 500)
    run.Fail("the movie on the screen did not change between two pictures: " +
             std::to_string(changed) + " pixels");
  Unload(run, "fx_movie");
}

// ---- Light-giving materials ----------------------------------------------------------------

// Pixels of a ring from `inner` to `outer` pixels around the box brighter in a than in b.
int Halo(const Pixels& a, const Pixels& b, const Box& box, int inner, int outer) {
  if (!Same(a, b)) return -1;
  int n = 0;
  for (int y = box.y0 - outer; y < box.y1 + outer; y++) {
    for (int x = box.x0 - outer; x < box.x1 + outer; x++) {
      if (!Inside(a, x, y)) continue;
      if (x > box.x0 - inner && x < box.x1 + inner && y > box.y0 - inner && y < box.y1 + inner)
        continue;
      const uint8_t *p = At(a, x, y), *q = At(b, x, y);
      n += p[0] + p[1] + p[2] > q[0] + q[1] + q[2] + 18;
    }
  }
  return n;
}

// A glowing particle (kind 2) and a plain one (kind 0) of the pack's hot image over the wall,
// above the squares, in the main view's blended list ("glow-particles"): the glowing one's halo
// spreads past its edge, the plain one has none (the same frame drawn without glow and bloom is
// the reference).
void GlowParticles(cabinet::Run& run) {
  RenderView* v = RenderViewGet(0);
  const struct {
    const char* emitter;
    float x;
    bool halo;
  } kParticles[] = {{"fx_glow_spark", 11800.0f, true}, {"fx_plain_spark", 12200.0f, false}};
  std::vector<Obj*> made;
  run.OnMainThread([&] {
    for (const auto& p : kParticles) {
      const Vec3 at = {p.x, 130.0f, -2000.0f};
      Obj* o = nullptr;
      if (ParticleEmitterCreateAt(p.emitter, &at, &o) == 0 && o) made.push_back(o);
    }
  });
  if (made.size() != 2) {
    run.Fail("glow-particles: the emitters fx_glow_spark and fx_plain_spark were not made");
  } else {
    run.Frames(4);
    if (run.Picture("glow-particles",
                    "the scene \"fx_glow\": a glowing and a plain particle over the wall",
                    "fx_glow")) {
      const Pixels shown = run.LastPicture();
      const uint32_t saved = v->flags;
      const Pixels plain =
          run.Redraw([v] { v->flags &= ~static_cast<uint32_t>(RV_GLOW | RV_BLOOM); },
                     [v, saved] { v->flags = saved; });
      for (const auto& p : kParticles) {
        const float c[3] = {p.x, 130.0f, -2000.0f}, h[3] = {20.0f, 20.0f, 1.0f};
        const int n = Halo(shown, plain, ScreenBox(0, shown, c, h), 12, 30);
        if (p.halo ? n < 2000 : n > 0)
          run.Fail(std::string("glow-particles: the light of ") + p.emitter + " spreads to " +
                   std::to_string(n) + " pixels 12 to 30 pixels around it");
      }
    }
  }
  run.OnMainThread([&] {
    for (Obj* o : made) ObjKill(o);
  });
  run.Frames(2);
}

void GlowScene(cabinet::Run& run) {
  if (!Play(run, "fx_glow")) return;
  RenderView* v = RenderViewGet(0);
  if (!(v->flags & (RV_GLOW | RV_BLOOM))) {
    run.Fail("the main view has neither glow nor bloom");
    return;
  }
  run.Frames(4);
  if (!run.Picture("glow-materials", "the scene \"fx_glow\": glowing, blooming, halo, beam",
                   "fx_glow"))
    return;
  const Pixels shown = run.LastPicture();
  const uint32_t saved = v->flags;
  const Pixels plain = run.Redraw([v] { v->flags &= ~static_cast<uint32_t>(RV_GLOW | RV_BLOOM); },
                                  [v, saved] { v->flags = saved; });
  const struct {
    const char* name;
    float x;
    uint32_t flag;
  } kSquares[] = {
      {"glowing", 11700, RV_GLOW}, {"blooming", 11900, RV_BLOOM}, {"halo", 12100, RV_GLOW}};
  for (const auto& q : kSquares) {
    if (!(saved & q.flag)) continue;
    const float c[3] = {q.x, 0.0f, -2000.0f}, h[3] = {30.0f, 30.0f, 2.0f};
    const Box b = ScreenBox(0, shown, c, h);
    // The blur targets are a half and an eighth of the screen: unblurred, their texels reach
    // about a dozen pixels past the square; the blur spreads the light well beyond.
    const int n = Halo(shown, plain, b, 12, 30);
    if (n < 2000)
      run.Fail(std::string("glow-materials: the ") + q.name + " square's light spreads to " +
               std::to_string(n) + " pixels 12 to 30 pixels around it");
  }
  // The beam's dark end is clear: the wall shows through it, with both blur chains on (the beam
  // writes the colour alone: nothing of it reaches their sources, where an output it does not
  // write would hold what no program drew, spread by the chains); its bright end does not.
  Obj* beam = Named("fx_beam");
  const Pixels withBeam = run.Redraw([] {}, [] {});
  const Pixels noBeam = run.Redraw(
      [beam] {
        if (beam) ObjRenderRemove(beam, 1);
      },
      [beam] {
        if (beam) ObjRenderAdd(beam, 1);
      });
  // The bright end, and the dark end: the beam's left quarter from its top to the view's edge.
  const float bright[3] = {12265.0f, -150.0f, -2000.0f}, brightHalf[3] = {8.0f, 40.0f, 1.0f};
  const float dark[3] = {12105.0f, -120.0f, -2000.0f}, darkHalf[3] = {25.0f, 60.0f, 1.0f};
  auto meanChange = [&](const Box& b) {
    double sum = 0;
    for (int y = b.y0; y < b.y1; y++)
      for (int x = b.x0; x < b.x1; x++) sum += Diff(withBeam, noBeam, x, y);
    return sum / std::max(1, (b.x1 - b.x0) * (b.y1 - b.y0));
  };
  // The largest mean change of a patch of 10 x 10 pixels of the box (5 pixels apart).
  auto mostPatchChange = [&](const Box& b) {
    double most = 0;
    for (int y = b.y0; y + 10 <= b.y1; y += 5)
      for (int x = b.x0; x + 10 <= b.x1; x += 5)
        most = std::max(most, meanChange({x, y, x + 10, y + 10}));
    return most;
  };
  const double lit = meanChange(ScreenBox(0, shown, bright, brightHalf));
  const double clear = mostPatchChange(ScreenBox(0, shown, dark, darkHalf));
  if (lit < 150 || clear > 40)
    run.Fail("glow-materials: the beam changes its bright end by " + Num(lit) +
             " on average and a patch of its dark end by " + Num(clear) + " (of 765)");
  GlowParticles(run);
  Unload(run, "fx_glow", {"fx_glow_sky"});
}

TEST(CabinetEffects, EachEffectSceneShowsItsEffect) {
  cabinet::Options options;
  options.prefix = "";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) {
          run.Fail("attract did not start");
          return;
        }
        const std::string cam0 = CameraName(run, 0), cam1 = CameraName(run, 1);
        WaterScene(run);
        ProjShadowScene(run);
        SwipeScene(run);
        MovieScene(run);
        GlowScene(run);
        BlendScene(run);
        run.OnMainThread([&] {
          ObjCamSetFromRes(cam0.c_str(), 0);
          ObjCamSetFromRes(cam1.c_str(), 1);
        });
        run.Frames(2);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

}  // namespace

// The data set's scenes "multitex", "lit" and "fur" played in the whole cabinet, each through its
// own camera in slots 0 (the main view) and 2 (a view without deferred lighting or pre-light):
// the pictures "lit-multitex", "lit-programs" and "lit-fur-deferred" of a run whose main view is
// deferred (as "-df" sets it, and a development build's run by default), and "prelit-fur" of a
// run whose main view is forward, as a cabinet build's is, where the fur goes through the
// pre-light pass. Each run sets its main view itself, so that both pass in either build.
//
// An object is found on a picture as the pixels that change when the objects are drawn without
// their triangles (each patch of them goes to the object whose bounding sphere's centre lies
// nearest on the screen), and an effect by drawing the same frame again without it: the second
// texture of the multi-texture (the first in its place), the maps of the lit programs (the spread
// of brightness they draw on a plain colour), the lights (turned off), the creatures' pose (a
// later moment of their walk), the fur's strands (no layers) and the pre-light image that the
// pre-lit fur reads (a black one in its place).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/proc.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/shader.h"
#include "tests/support/cabinet.h"

namespace {

using cabinet::Pixels;
typedef std::vector<uint8_t> Region;

// ---- Pictures -----------------------------------------------------------------------------------

float Luma(const Pixels& p, size_t i) {
  return 0.299f * p.rgb[3 * i] + 0.587f * p.rgb[3 * i + 1] + 0.114f * p.rgb[3 * i + 2];
}

// The pixels where two pictures of one frame differ (a channel by more than 10).
Region Differs(const Pixels& a, const Pixels& b) {
  Region r(a.rgb.size() / 3, 0);
  if (a.rgb.size() != b.rgb.size()) return r;
  for (size_t i = 0; i < r.size(); i++) {
    for (int c = 0; c < 3; c++) {
      if (abs(int(a.rgb[3 * i + c]) - int(b.rgb[3 * i + c])) > 10) r[i] = 1;
    }
  }
  return r;
}

int Count(const Region& r) {
  int n = 0;
  for (uint8_t v : r) n += v;
  return n;
}

Region Within(const Region& a, const Region& b) {
  Region r(a.size(), 0);
  for (size_t i = 0; i < a.size() && i < b.size(); i++) r[i] = a[i] && b[i];
  return r;
}

float MeanLuma(const Pixels& p, const Region& r) {
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < r.size() && 3 * i < p.rgb.size(); i++) {
    if (r[i]) sum += Luma(p, i), n++;
  }
  return n ? static_cast<float>(sum / n) : 0.0f;
}

// The brightness between the region's darkest and brightest tenth: how much pattern it shows.
float Spread(const Pixels& p, const Region& r) {
  std::vector<float> l;
  for (size_t i = 0; i < r.size() && 3 * i < p.rgb.size(); i++) {
    if (r[i]) l.push_back(Luma(p, i));
  }
  if (l.size() < 10) return 0.0f;
  std::sort(l.begin(), l.end());
  return l[l.size() * 9 / 10] - l[l.size() / 10];
}

// The share of a region's pixels whose brightness steps by more than a sixth of the region's
// mean (at least 4) to the pixel right of them or below them (both in the region): how fine a
// pattern it shows.
float EdgeShare(const Pixels& p, const Region& r) {
  const float step = fmaxf(4.0f, MeanLuma(p, r) / 6.0f);
  int edges = 0, n = 0;
  const size_t w = static_cast<size_t>(p.width);
  for (size_t i = 0; i + w + 1 < r.size(); i++) {
    if (!r[i] || !r[i + 1] || !r[i + w]) continue;
    n++;
    const float l = Luma(p, i);
    edges += fabsf(l - Luma(p, i + 1)) > step || fabsf(l - Luma(p, i + w)) > step;
  }
  return n ? static_cast<float>(edges) / n : 0.0f;
}

// ---- The objects of a scene -------------------------------------------------------------------

ObjDispRes* Disp(uint32_t id) {
  Obj* o = ObjGetById(id);
  return o && o->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(o) : nullptr;
}

// A scene's actor or, for what the scene's pack made, the display object of that name.
uint32_t Find(const char* scene, const char* name) {
  uint32_t id = 0;
  if (SceneManagerActorFind(scene, name, &id) == 0 && id) return id;
  Obj* o = ObjFindLiveBySubAndName(OBJSUB_DISPRES, name);
  return o ? o->oid : 0;
}

// Takes the objects' triangles away (no draw path draws any then), or gives them back. (The
// display flag "hidden" would take them out of the render lists until their next step.)
void Bare(const std::vector<uint32_t>& ids, bool bare) {
  static std::vector<std::pair<uint32_t, uint32_t>> kept;
  if (!bare) {
    for (const auto& k : kept)
      if (ObjDispRes* d = Disp(k.first)) d->draw.indexCount = k.second;
    kept.clear();
    return;
  }
  for (uint32_t id : ids) {
    if (ObjDispRes* d = Disp(id)) {
      kept.emplace_back(id, d->draw.indexCount);
      d->draw.indexCount = 0;
    }
  }
}

// Turns every light of a light group off, or on again.
void GroupLights(int group, bool off) {
  RenderList* list = LightGroupGet(group);
  for (int i = 0; list && i < list->count; i++) {
    Obj* o = list->items[i].object;
    if (!o || o->lnk.sub != OBJSUB_LIGHTRES) continue;
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(o);
    if (off)
      l->flags |= LIGHT_FLAG_OFF;
    else
      l->flags &= ~static_cast<uint32_t>(LIGHT_FLAG_OFF);
  }
}

void NamedLight(const char* name, bool off) {
  Obj* o = ObjFindLiveBySubAndName(OBJSUB_LIGHTRES, name);
  if (!o) return;
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(o);
  if (off)
    l->flags |= LIGHT_FLAG_OFF;
  else
    l->flags &= ~static_cast<uint32_t>(LIGHT_FLAG_OFF);
}

// What one object of a picture is: its name, view and pixels.
struct Shown {
  std::string name;
  int view = 0;
  uint32_t id = 0;
  Region region;
};
typedef std::vector<Shown> Objects;

std::vector<uint32_t> Ids(const Objects& objects) {
  std::vector<uint32_t> ids;
  for (const Shown& s : objects) ids.push_back(s.id);
  return ids;
}

// Where a world point lies on the picture in one view (pixels, top row 0); far off it when the
// point is behind the camera.
void ScreenPoint(int view, const Vec3& c, int width, int height, float* x, float* y) {
  const RenderView* v = RenderViewGet(view);
  *x = *y = -1e9f;
  if (!v) return;
  const float* m = v->lists[RL_MAIN_LIST].camera.viewProj.m;
  float clip[4];
  for (int r = 0; r < 4; r++) clip[r] = m[r] * c.x + m[4 + r] * c.y + m[8 + r] * c.z + m[12 + r];
  if (clip[3] <= 0) return;
  *x = (clip[0] / clip[3] * 0.5f + 0.5f) * width;
  *y = (0.5f - clip[1] / clip[3] * 0.5f) * height;
}

// Where the centre of the object's bounding sphere lies on the picture.
void ScreenCentre(const Shown& s, int width, int height, float* x, float* y) {
  const ObjDispRes* d = Disp(s.id);
  *x = *y = -1e9f;
  if (d) ScreenPoint(s.view, d->draw.boundCentre, width, height, x, y);
}

// Finds the objects (name and view) on the picture shown last; a failure for one that is not
// there or covers too few pixels.
Objects Locate(cabinet::Run& run, const char* scene,
               const std::vector<std::pair<const char*, int>>& names) {
  Objects out;
  for (const auto& n : names) {
    Shown s;
    s.name = n.first;
    s.view = n.second;
    run.OnMainThread([&] { s.id = Find(scene, n.first); });
    if (!s.id) run.Fail(std::string(scene) + ": no object " + n.first);
    out.push_back(s);
  }
  const Pixels shown = run.LastPicture();
  const std::vector<uint32_t> ids = Ids(out);
  const Region all =
      Differs(shown, run.Redraw([ids] { Bare(ids, true); }, [ids] { Bare(ids, false); }));
  const int w = shown.width, h = shown.height;
  std::vector<float> cx(out.size()), cy(out.size());
  run.OnMainThread([&] {
    for (size_t k = 0; k < out.size(); k++) ScreenCentre(out[k], w, h, &cx[k], &cy[k]);
  });
  for (Shown& s : out) s.region.assign(all.size(), 0);
  // Each patch of changed pixels (4-connected) goes to the nearest centre.
  std::vector<int> patch(all.size(), -1), stack;
  for (size_t start = 0; start < all.size(); start++) {
    if (!all[start] || patch[start] >= 0) continue;
    std::vector<int> members;
    stack.assign(1, static_cast<int>(start));
    patch[start] = 1;
    double sx = 0, sy = 0;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      members.push_back(i);
      sx += i % w, sy += i / w;
      const int x = i % w, y = i / w;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : next) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) continue;
        const int j = q[1] * w + q[0];
        if (all[j] && patch[j] < 0) patch[j] = 1, stack.push_back(j);
      }
    }
    sx /= members.size(), sy /= members.size();
    size_t best = 0;
    for (size_t k = 1; k < out.size(); k++) {
      if (hypot(cx[k] - sx, cy[k] - sy) < hypot(cx[best] - sx, cy[best] - sy)) best = k;
    }
    for (int i : members) out[best].region[i] = 1;
  }
  for (const Shown& s : out) {
    if (s.id && Count(s.region) < 150)
      run.Fail(s.name + " is not drawn: " + std::to_string(Count(s.region)) + " pixels");
  }
  return out;
}

// The program that draws the object in a list of its view, as the view's flags choose it.
void ExpectProgram(cabinet::Run& run, const Shown& s, int list, const char* wanted) {
  std::string got;
  run.OnMainThread([&] {
    const Obj* o = ObjGetById(s.id);
    const RenderView* v = RenderViewGet(s.view);
    const char* name = o && v ? RenderViewProgramName(o, v->flags, list) : nullptr;
    got = name ? name : "(none)";
  });
  if (got != wanted)
    run.Fail(s.name + " is drawn with " + got + " in list " + std::to_string(list) + " of view " +
             std::to_string(s.view) + ", not " + wanted);
}

// The frame shown last drawn again with texture slot `slot` of the objects set to `texture`.
Pixels WithTexture(cabinet::Run& run, const Objects& objects, int slot,
                   const std::function<uint32_t(ObjDispRes*)>& texture) {
  std::vector<uint32_t> kept;
  return run.Redraw(
      [&] {
        for (const Shown& s : objects) {
          ObjDispRes* d = Disp(s.id);
          kept.push_back(d ? d->draw.textures[slot] : 0);
          if (d) d->draw.textures[slot] = texture(d);
        }
      },
      [&] {
        for (size_t i = 0; i < objects.size(); i++) {
          if (ObjDispRes* d = Disp(objects[i].id)) d->draw.textures[slot] = kept[i];
        }
      });
}

// The mean brightness of the object's pixels within 4 pixels of where the point `offset` from
// the centre of its bounding sphere lies on the picture; -1 without any.
float LumaNear(cabinet::Run& run, const Pixels& p, const Shown& s, const Vec3& offset) {
  float x = -1e9f, y = -1e9f;
  run.OnMainThread([&] {
    if (const ObjDispRes* d = Disp(s.id)) {
      const Vec3& c = d->draw.boundCentre;
      ScreenPoint(s.view, Vec3{c.x + offset.x, c.y + offset.y, c.z + offset.z}, p.width, p.height,
                  &x, &y);
    }
  });
  Region near(s.region.size(), 0);
  for (int dy = -4; dy <= 4; dy++) {
    for (int dx = -4; dx <= 4; dx++) {
      const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
      if (px >= 0 && py >= 0 && px < p.width && py < p.height) near[py * p.width + px] = 1;
    }
  }
  const Region mine = Within(near, s.region);
  return Count(mine) ? MeanLuma(p, mine) : -1.0f;
}

// Objects whose pixels are darker by at least `share` in the other picture.
void ExpectDarker(cabinet::Run& run, const Pixels& shown, const Pixels& other,
                  const Objects& objects, float share, const std::string& why) {
  for (const Shown& s : objects) {
    const float a = MeanLuma(shown, s.region), b = MeanLuma(other, s.region);
    if (!(b < a * (1.0f - share)))
      run.Fail(s.name + " is not darker " + why + ": " + std::to_string(a) + " -> " +
               std::to_string(b));
  }
}

// Skinned creatures that move from one moment of their walk to a later one.
void ExpectPosed(cabinet::Run& run, const Objects& walkers) {
  const Pixels before = run.LastPicture();
  run.Frames(9);
  const Region moved = Differs(before, run.Redraw(nullptr, nullptr));
  for (const Shown& s : walkers) {
    const int n = Count(Within(moved, s.region));
    if (n < 20) run.Fail(s.name + " does not walk: " + std::to_string(n) + " pixels move");
  }
}

// The objects' pixels that change when one light of their group is off, against a quarter of
// their pixels: whether each takes that light.
void ExpectTakes(cabinet::Run& run, const Pixels& shown, const Objects& objects, const char* light,
                 const std::function<bool(const Shown&)>& takes) {
  const Region changed = Differs(shown, run.Redraw([light] { NamedLight(light, true); },
                                                   [light] { NamedLight(light, false); }));
  for (const Shown& s : objects) {
    const int n = Count(Within(changed, s.region)), all = Count(s.region);
    if ((n > all / 4) != takes(s))
      run.Fail(s.name + (takes(s) ? " does not take " : " takes ") + light + ": " +
               std::to_string(n) + " of " + std::to_string(all) + " pixels change without it");
  }
}

// Plays a scene with its camera in slots 0 and 2 and takes its picture; false (a failure) when
// the scene did not start.
bool Play(cabinet::Run& run, const char* scene, const char* camera, const std::string& picture,
          const std::string& what) {
  int played = -1;
  run.OnMainThread([&] { played = SceneManagerPlay(scene); });
  if (played != 0) {
    run.Fail(std::string("the scene \"") + scene + "\" did not start: " + std::to_string(played));
    return false;
  }
  run.Frames(12);  // the actors made, their programs through their first steps
  run.OnMainThread([camera] {
    ObjCamSetFromRes(camera, 0);
    ObjCamSetFromRes(camera, 2);
  });
  run.Frames(3);
  return run.Picture(picture, what, scene);
}

void Leave(cabinet::Run& run, const char* scene) {
  run.OnMainThread([scene] {
    SceneManagerEnd(scene, 0);
    SceneManagerUnload(scene);
  });
  run.Frames(2);
}

// The RGB texels of a render target's first colour buffer.
std::vector<uint8_t> TargetTexels(int row) {
  RenderTarget* t = RenderTargetGet(row);
  std::vector<uint8_t> texels;
  if (!t || !t->created || !t->textures[0]) return texels;
  texels.resize(static_cast<size_t>(t->width) * t->height * 3);
  glBindTexture(GL_TEXTURE_2D, t->textures[0]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

// The texels of a render target's first colour buffer that change when the frame shown last is
// drawn again without the objects; -1 without the target.
int TargetTexelsChanged(cabinet::Run& run, int row, const std::vector<uint32_t>& ids) {
  std::vector<uint8_t> before, after;
  run.Redraw(nullptr, [&] { before = TargetTexels(row); });
  run.Redraw([&] { Bare(ids, true); },
             [&] {
               after = TargetTexels(row);
               Bare(ids, false);
             });
  if (before.empty()) return -1;
  int changed = 0;
  for (size_t i = 0; i + 2 < before.size() && i + 2 < after.size(); i += 3) {
    changed += abs(int(before[i]) - int(after[i])) > 10 ||
               abs(int(before[i + 1]) - int(after[i + 1])) > 10 ||
               abs(int(before[i + 2]) - int(after[i + 2])) > 10;
  }
  return changed;
}

bool WaitForAttract(cabinet::Run& run) {
  if (run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) return true;
  run.Fail("attract did not start");
  return false;
}

// Every program the start loads is compiled and linked by the time attract plays, so that the
// scenes below draw theirs for the first time without building them.
void EveryProgramBuiltAtStart(cabinet::Run& run) {
  std::string waiting;
  run.OnMainThread([&] {
    for (int i = 0; i < SHADER_BUILTIN_COUNT; i++) {
      const BuiltinProgram* row = ShaderBuiltin(i);
      if (!row->load) continue;
      // The payload as it stands (a look-up must not be what builds it).
      const ShaderProgram* p =
          row->program ? static_cast<const ShaderProgram*>(row->program->data) : nullptr;
      GLint linked = 0;
      if (p && p->glProgram > 0) gGL->GetProgramiv(p->glProgram, GL_LINK_STATUS, &linked);
      if (linked != GL_TRUE) waiting += std::string(waiting.empty() ? "" : ", ") + row->name;
    }
  });
  if (!waiting.empty()) run.Fail("programs not built at the start: " + waiting);
}

void NoProgramFailed(cabinet::Run& run) {
  const std::string log = run.GameLog();
  const size_t at = log.find("Failed to load shader: ");
  if (at != std::string::npos) run.Fail(log.substr(at, log.find('\n', at) - at));
}

// ---- The scenes ---------------------------------------------------------------------------------

void MultiTexture(cabinet::Run& run) {
  if (!Play(run, "multitex", "multitex_cam", "lit-multitex",
            "the scene \"multitex\": two textures on a panel (shader2) and a creature "
            "(shader2_sk), a panel with one texture on the fallback program"))
    return;
  const Pixels shown = run.LastPicture();
  const Objects objects = Locate(run, "multitex", {{"mt_panel", 0}, {"mt_walker", 2}});
  ExpectProgram(run, objects[0], RL_FORWARD, "shader2");
  ExpectProgram(run, objects[1], RL_MAIN_LIST, "shader2_sk");
  // The second texture's checker shows, and goes with the first texture in its slot.
  const Pixels first =
      WithTexture(run, objects, 1, [](ObjDispRes* d) { return d->draw.textures[0]; });
  for (const Shown& s : objects) {
    const float with = EdgeShare(shown, s.region), without = EdgeShare(first, s.region);
    if (!(with > 0.08f && with > 3 * without))
      run.Fail(s.name + " does not show its second texture: pattern " + std::to_string(with) +
               ", with the first texture twice " + std::to_string(without));
  }
  ExpectPosed(run, {objects[1]});
  // One texture only: the program falls back as the game log says.
  std::string program;
  run.OnMainThread([&] {
    ObjDispRes* d = Disp(Find("multitex", "mt_single"));
    program = d && d->program ? d->program->name : "(none)";
  });
  if (program != "shaderS") run.Fail("the one-texture panel draws with " + program);
  if (run.GameLog().find("ERROR: mt_single marked for multi-texturing, but only one texture "
                         "found, failing over to shader1") == std::string::npos)
    run.Fail("the one-texture panel's fallback is not logged");
  Leave(run, "multitex");
}

void LitPrograms(cabinet::Run& run) {
  if (!Play(run, "lit", "lit_cam", "lit-programs",
            "the scene \"lit\": panels of the lit programs with their maps (shader4, shader5, "
            "shader6, shader10, shader33, shader35, shader36), creatures of the skinned forms, "
            "two filled into the deferred main view's G-buffer (shaderD4_sk, shaderD5_sk)"))
    return;
  const Pixels shown = run.LastPicture();
  const Objects panels = Locate(run, "lit",
                                {{"lit_shader4", 0},
                                 {"lit_shader5", 0},
                                 {"lit_shader6", 0},
                                 {"lit_shader10", 0},
                                 {"lit_shader33", 0},
                                 {"lit_shader35", 0},
                                 {"lit_shader36", 0}});
  for (const Shown& s : panels) ExpectProgram(run, s, RL_FORWARD, s.name.c_str() + 4);
  const Objects walkers = Locate(run, "lit",
                                 {{"lit_walker_1", 2},
                                  {"lit_walker_4", 2},
                                  {"lit_walker_5", 2},
                                  {"lit_walker_10", 2},
                                  {"lit_walker_33", 2},
                                  {"lit_walker_35", 2}});
  for (const Shown& s : walkers)
    ExpectProgram(run, s, RL_MAIN_LIST, ("shader" + s.name.substr(11) + "_sk").c_str());
  const Objects filled =
      Locate(run, "lit", {{"lit_walker_4_deferred", 0}, {"lit_walker_5_deferred", 0}});
  ExpectProgram(run, filled[0], RL_MAIN_LIST, "shaderD4_sk");
  ExpectProgram(run, filled[1], RL_MAIN_LIST, "shaderD5_sk");
  for (const Shown& s : filled) ExpectProgram(run, s, RL_REFLECTION, "shader13_sk");

  // The maps spread the plain stone colour into their pattern, beyond the plain panel's.
  const float plain = Spread(shown, panels[4].region);
  for (const Shown& s : panels) {
    const float spread = Spread(shown, s.region);
    if (s.name != "lit_shader33" && !(spread > plain + 25))
      run.Fail(s.name + " shows no pattern of its maps: spread " + std::to_string(spread) +
               ", the plain panel's " + std::to_string(plain));
  }
  // Lit by their lights (groups 2 and, for the deferred main view, 1): darker without them; the
  // creature "shader1_sk" takes no light.
  const Pixels dark = run.Redraw([] { GroupLights(1, true), GroupLights(2, true); },
                                 [] { GroupLights(1, false), GroupLights(2, false); });
  ExpectDarker(run, shown, dark, panels, 0.3f, "without the lights");
  ExpectDarker(run, shown, dark, Objects(walkers.begin() + 1, walkers.end()), 0.3f,
               "without the lights");
  ExpectDarker(run, shown, dark, filled, 0.3f, "without the lights");
  if (Count(Within(Differs(shown, dark), walkers[0].region)) > Count(walkers[0].region) / 20)
    run.Fail("lit_walker_1 (shader1_sk) changes without the lights");
  // The usual pattern takes the lamp and two suns, the three-sun programs the third sun instead.
  auto threeSuns = [](const Shown& s) { return s.name.find("3") != std::string::npos; };
  Objects lit = panels;
  lit.insert(lit.end(), walkers.begin() + 1, walkers.end());
  ExpectTakes(run, shown, lit, "lit_sun3", threeSuns);
  ExpectTakes(run, shown, lit, "lit_lamp", [&](const Shown& s) { return !threeSuns(s); });
  Objects moving = walkers;
  moving.insert(moving.end(), filled.begin(), filled.end());
  ExpectPosed(run, moving);
  Leave(run, "lit");
}

const std::vector<std::pair<const char*, int>> kFurMain = {
    {"fur_box7", 0}, {"fur_box37", 0}, {"fur_walker7", 0}, {"fur_walker37", 0}};
const std::vector<std::pair<const char*, int>> kFurOwn = {
    {"fur_box7b", 2}, {"fur_box37b", 2}, {"fur_walker7b", 2}, {"fur_walker37b", 2}};

// The fur's strands: the pixels that its layers change (drawn again without layers) show the
// gaps between the strands and their shades; layers without strands would cover evenly.
void ExpectStrands(cabinet::Run& run, const Pixels& shown, const Objects& fur) {
  int32_t layers = 0;
  const Pixels bare = run.Redraw(
      [&layers] {
        FurParams* p = FurParamsGet("plush");
        if (p) layers = p->layerCount, p->layerCount = 0;
      },
      [&layers] {
        if (FurParams* p = FurParamsGet("plush")) p->layerCount = layers;
      });
  const Region shells = Differs(shown, bare);
  for (const Shown& s : fur) {
    const Region mine = Within(shells, s.region);
    const float strands = EdgeShare(shown, mine);
    if (Count(mine) < 100 || strands < 0.1f)
      run.Fail(s.name + " shows no strands: its layers change " + std::to_string(Count(mine)) +
               " pixels, pattern " + std::to_string(strands));
  }
}

void FurDeferred(cabinet::Run& run) {
  if (!Play(run, "fur", "fur_cam", "lit-fur-deferred",
            "the scene \"fur\": on the left fur in the deferred main view (shaderD4, "
            "shaderD4_sk, its layers shaderD7_sk), on the right its own programs (shader7, "
            "shader37, shader7_sk, shader37_sk)"))
    return;
  const Pixels shown = run.LastPicture();
  std::vector<std::pair<const char*, int>> names = kFurMain;
  names.insert(names.end(), kFurOwn.begin(), kFurOwn.end());
  const Objects all = Locate(run, "fur", names);
  const Objects main(all.begin(), all.begin() + 4), own(all.begin() + 4, all.end());
  const char* const kOwnPrograms[] = {"shader7", "shader37", "shader7_sk", "shader37_sk"};
  for (size_t i = 0; i < own.size(); i++) ExpectProgram(run, own[i], RL_MAIN_LIST, kOwnPrograms[i]);
  for (size_t i = 0; i < main.size(); i++) {
    ExpectProgram(run, main[i], RL_MAIN_LIST, i < 2 ? "shaderD4" : "shaderD4_sk");
    ExpectProgram(run, main[i], RL_BLEND, "shaderD7_sk");
  }
  ExpectStrands(run, shown, all);
  // The layers over the deferred boxes take the light their base took: the key light comes from
  // above and the left, so the side the camera sees on the right is darker than the lit top.
  for (size_t i = 0; i < 2; i++) {
    const float top = LumaNear(run, shown, main[i], Vec3{0, 16, 0});
    const float side = LumaNear(run, shown, main[i], Vec3{16, 0, 0});
    if (!(top > 0 && side >= 0 && side < 0.7f * top))
      run.Fail(main[i].name +
               "'s side turned away from the light is not darker than its lit top: " +
               std::to_string(side) + " against " + std::to_string(top));
  }
  const Pixels dark = run.Redraw([] { GroupLights(3, true); }, [] { GroupLights(3, false); });
  ExpectDarker(run, shown, dark, own, 0.3f, "without the lights");
  auto threeSuns = [](const Shown& s) { return s.name.find("37") != std::string::npos; };
  ExpectTakes(run, shown, own, "fur_sun3", threeSuns);
  ExpectTakes(run, shown, own, "fur_lamp", [&](const Shown& s) { return !threeSuns(s); });
  ExpectPosed(run, {main[2], main[3], own[2], own[3]});
  Leave(run, "fur");
}

void FurPrelit(cabinet::Run& run) {
  if (!Play(run, "fur", "fur_cam", "prelit-fur",
            "the scene \"fur\" in a forward main view (a cabinet build's): on the left the "
            "pre-lit fur (shader7_prelight_b, shader7_sk_prelight_b) after the pre-light pass "
            "(shader7_prelight_a, shader37_prelight_a and their skinned forms)"))
    return;
  const Pixels shown = run.LastPicture();
  const Objects fur = Locate(run, "fur", kFurMain);
  const char* const kPassA[] = {"shader7_prelight_a", "shader37_prelight_a",
                                "shader7_sk_prelight_a", "shader37_sk_prelight_a"};
  const char* const kPassB[] = {"shader7_prelight_b", "shader7_prelight_b", "shader7_sk_prelight_b",
                                "shader7_sk_prelight_b"};
  for (size_t i = 0; i < fur.size(); i++) {
    ExpectProgram(run, fur[i], RL_PRELIGHT_LIST, kPassA[i]);
    ExpectProgram(run, fur[i], RL_FIRST, kPassB[i]);
    ExpectProgram(run, fur[i], RL_MAIN_LIST, kPassB[i]);
  }
  ExpectStrands(run, shown, fur);
  // The pre-light pass draws the fur's light into the "PreLight" image, which the pre-lit fur
  // reads: darker with a black image in its place, and without the lights.
  const int texels = TargetTexelsChanged(run, RT_PRELIGHT, Ids(fur));
  if (texels < 500)
    run.Fail("the pre-light image does not hold the fur's light: " + std::to_string(texels) +
             " texels");
  const uint32_t black = RenderDefaultTexture(1);
  ExpectDarker(run, shown, WithTexture(run, fur, 2, [black](ObjDispRes*) { return black; }), fur,
               0.5f, "with a black pre-light image");
  const Pixels dark = run.Redraw([] { GroupLights(3, true); }, [] { GroupLights(3, false); });
  ExpectDarker(run, shown, dark, fur, 0.3f, "without the lights");
  Leave(run, "fur");
}

}  // namespace

TEST(CabinetLitScenes, MultiTextureLitProgramsAndFurInADeferredMainView) {
  cabinet::Options options;
  options.prefix = "lit-";
  options.renderEvery = 0;
  options.configure = [] { AppConfig.extraPasses = 1; };  // "-df"
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!WaitForAttract(run)) return;
        EveryProgramBuiltAtStart(run);
        MultiTexture(run);
        LitPrograms(run);
        FurDeferred(run);
        NoProgramFailed(run);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

TEST(CabinetLitScenes, FurIsPreLitInACabinetsForwardMainView) {
  cabinet::Options options;
  options.prefix = "prelit-fur";
  options.renderEvery = 0;
  options.configure = [] { AppConfig.extraPasses = 0; };
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!WaitForAttract(run)) return;
        FurPrelit(run);
        NoProgramFailed(run);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

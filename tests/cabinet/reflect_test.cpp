// The data set's scenes of the reflection, terrain, decal and deferred surface programs played in
// the whole cabinet, one after the other, each seen through its pack's camera in camera slot 0 (the
// main view, drawn deferred: the run sets it as "-df" does, so that a cabinet build's run, forward
// by default, draws it as a development build's does): the balls and walkers of "reflections"
// show the global sphere and cube maps, the patches of "terrain" their layers, "decals" its decals
// on the floor and on a walker, and "deferred_maps" a normal-mapped and a glowing ball and walker.
// For every object the picture is drawn again without it: what changes is where it shows, and
// there its program's effect must show (the maps' colours, the layers' colours, the decal sheet's
// yellow, the normal map's light and shade, the glow's orange). The pictures are "reflect-maps",
// "reflect-maps-skinned", "reflect-terrain", "reflect-decals" and "reflect-deferred" in the
// screens folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "game/gameflow.h"
#include "objects/dispres.h"
#include "render/imm.h"
#include "render/renderlist.h"
#include "render/renderview.h"
#include "render/shader.h"
#include "tests/support/cabinet.h"

namespace {

using cabinet::Pixels;

// Where an object shows: the pixels that change when it is drawn again hidden.
struct Footprint {
  std::vector<uint8_t> in;
  int count = 0;
};

struct Rgb {
  int r, g, b;
};
Rgb At(const Pixels& p, size_t i) { return {p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]}; }
int Saturation(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// The pixels of the footprint that hold, as a share of the footprint (0 for an empty one).
double Share(const Pixels& p, const Footprint& f, const std::function<bool(const Rgb&)>& holds) {
  if (f.count == 0 || p.rgb.size() != f.in.size() * 3) return 0.0;
  int n = 0;
  for (size_t i = 0; i < f.in.size(); i++) n += f.in[i] && holds(At(p, i));
  return static_cast<double>(n) / f.count;
}

class Script {
 public:
  explicit Script(cabinet::Run& run) : run_(run) {}

  // Plays a scene, waits for its dispatcher's trigger (null: none) and looks at it through the
  // camera resource in camera slot 0; false (failed) when it does not come up.
  bool Play(const char* scene, const char* ready, const char* camera) {
    int played = -1;
    run_.OnMainThread([&] { played = SceneManagerPlay(scene); });
    if (played != 0) {
      run_.Fail(std::string("the scene \"") + scene +
                "\" did not start: " + std::to_string(played));
      return false;
    }
    if (ready && !run_.Until([ready] { return TriggerIsFired(0, ready) > 0; }, 120)) {
      run_.Fail(std::string("the scene \"") + scene + "\" did not fire " + ready);
      return false;
    }
    run_.OnMainThread([camera] { ObjCamSetFromRes(camera, 0); });
    run_.Frames(8);
    return true;
  }
  // The scene goes, and the lights of its pack (their names begin with prefix) with it: the
  // world reset at the end of an attract page would take them, and the next scene here, in the
  // same light group, would be lit by them too.
  void Unload(const char* scene, const char* prefix) {
    run_.OnMainThread([scene, prefix] {
      SceneManagerUnload(scene);
      std::vector<Obj*> lights;
      IListNode* folder = ObjGetLightGroup(1);
      for (IListNode* n = folder->next; n != folder && n->type != 0; n = n->next) {
        ObjLightRes* l = reinterpret_cast<ObjLightRes*>(n);
        if (strncmp(l->name, prefix, strlen(prefix)) == 0) lights.push_back(&l->obj);
      }
      for (Obj* l : lights) ObjKill(l);
    });
    run_.Frames(2);
  }

  // The picture (the second frame drawn in a row, so that what a frame keeps from the one
  // before is there), and the same frame drawn again with nothing changed: the base the
  // footprints are taken against and the checks read.
  bool Picture(const std::string& name, const std::string& what, const std::string& where) {
    run_.DrawNext();
    run_.Frames(1);
    if (!run_.Picture(name, what, where)) return false;
    base_ = run_.Redraw(nullptr, nullptr);
    return !base_.rgb.empty();
  }
  const Pixels& Base() const { return base_; }
  double Share(const Footprint& f, const std::function<bool(const Rgb&)>& holds) const {
    return ::Share(base_, f, holds);
  }

  Footprint Of(const std::vector<uint32_t>& ids) {
    auto each = [&ids](void (*fn)(Obj*, int)) {
      for (uint32_t id : ids) {
        if (Obj* obj = ObjGetById(id)) fn(obj, ObjFindOwnerCamIndex(obj));
      }
    };
    const Pixels hidden = run_.Redraw([&] { each(ObjMakeHidden); }, [&] { each(ObjMakeDrawable); });
    Footprint f;
    if (hidden.rgb.size() != base_.rgb.size()) return f;
    f.in.assign(base_.rgb.size() / 3, 0);
    for (size_t i = 0; i < f.in.size(); i++) {
      const Rgb a = At(base_, i), b = At(hidden, i);
      f.in[i] = abs(a.r - b.r) + abs(a.g - b.g) + abs(a.b - b.b) > 30;
      f.count += f.in[i];
    }
    return f;
  }
  Footprint OfNamed(const char* name) {
    Obj* obj = nullptr;
    run_.OnMainThread([&] { obj = ObjFindNamed(name, OBJSUB_DISPRES, nullptr); });
    if (!obj) {
      run_.Fail(std::string("no object ") + name);
      return Footprint();
    }
    return Of({obj->oid});
  }
  Footprint OfActor(const char* scene, const char* actor) {
    uint32_t id = 0;
    SceneManagerActorFind(scene, actor, &id);
    if (!id) {
      run_.Fail(std::string("no actor ") + actor + " in " + scene);
      return Footprint();
    }
    return Of({id});
  }

  // The object is drawn: at least `pixels` of the picture are its.
  bool Drawn(const std::string& what, const Footprint& f, int pixels) {
    if (f.count >= pixels) return true;
    run_.Fail(what + ": drawn on " + std::to_string(f.count) + " pixels, fewer than " +
              std::to_string(pixels));
    return false;
  }
  // The share of the object's pixels that show its effect is at least `least`.
  void AtLeast(const std::string& what, const char* effect, double share, double least) {
    if (share >= least) return;
    run_.Fail(what + ": " + effect + " on " + std::to_string(static_cast<int>(share * 100)) +
              "% of it, less than " + std::to_string(static_cast<int>(least * 100)) + "%");
  }
  // The object is drawn and its effect covers at least `least` of it.
  void Expect(const std::string& what, const Footprint& f, int pixels, const char* effect,
              double least, const std::function<bool(const Rgb&)>& holds) {
    if (Drawn(what, f, pixels)) AtLeast(what, effect, Share(f, holds), least);
  }

 private:
  cabinet::Run& run_;
  Pixels base_;
};

bool Saturated(const Rgb& c) { return Saturation(c) > 90; }
// The sphere map's band runs from magenta to cyan: blue well above red or green.
bool SphereMapColour(const Rgb& c) { return c.b > 150 && c.b > std::min(c.r, c.g) + 90; }
// The cube map's warm faces (orange, yellow) and green one, which the sphere map lacks.
bool CubeOnlyColour(const Rgb& c) {
  return (c.r > 150 && c.b < c.r - 100) || (c.g > 150 && c.g > c.r + 80 && c.g > c.b + 80);
}

// The balls, then the walkers (the skinned forms), each seen through a camera of the pack: in
// each picture every object's footprint shows the map it reflects, the sphere map's band and
// nothing of the cube map's own faces, or the cube map's saturated faces, warm and green ones
// among them.
void Reflections(cabinet::Run& run, Script& s) {
  if (!s.Play("reflections", "REFLECTIONS_READY", "refl_cam")) return;
  const struct {
    const char *camera, *picture, *what;
    bool actors;
    int pixels;
    // The sphere map and the cube map on the forward path, then through the G-buffer.
    const char* objects[4];
  } kShots[] = {
      {"refl_cam",
       "reflect-maps",
       "balls",
       false,
       600,
       {"refl_ball_sphere", "refl_ball_cube", "refl_ball_sphere_gb", "refl_ball_cube_gb"}},
      {"refl_walkers_cam",
       "reflect-maps-skinned",
       "walkers",
       true,
       800,
       {"refl_walker_sphere", "refl_walker_cube", "refl_walker_sphere_gb", "refl_walker_cube_gb"}},
  };
  for (const auto& shot : kShots) {
    const char* camera = shot.camera;
    run.OnMainThread([camera] { ObjCamSetFromRes(camera, 0); });
    const std::string what = std::string(shot.what) +
                             " reflecting the global sphere map and cube map, forward and through "
                             "the G-buffer";
    if (!s.Picture(shot.picture, what, "reflections")) continue;
    for (int i = 0; i < 4; i++) {
      const char* object = shot.objects[i];
      const Footprint f = shot.actors ? s.OfActor("reflections", object) : s.OfNamed(object);
      const std::string name = std::string(shot.picture) + ": " + object;
      if (i % 2) {
        s.Expect(name, f, shot.pixels, "the cube map's colours", 0.25, Saturated);
        s.Expect(name, f, 0, "the cube map's warm and green faces", 0.03, CubeOnlyColour);
      } else {
        s.Expect(name, f, shot.pixels, "the sphere map's magenta to cyan", 0.25, SphereMapColour);
        if (s.Share(f, CubeOnlyColour) > 0.01) run.Fail(name + ": shows the cube map");
      }
    }
  }
  s.Unload("reflections", "refl_");
}

bool Red(const Rgb& c) { return c.r > c.g + 60 && c.r > c.b + 60; }
bool Green(const Rgb& c) { return c.g > c.r + 50 && c.g > c.b + 40; }
bool Blue(const Rgb& c) { return c.b > c.r + 60 && c.b > c.g + 30; }

// The changes of shade along the rows of the footprint's red pixels: the edges of the red
// layer's checker cells (a checker repeated more often has more of them).
int RedCheckerEdges(const Pixels& p, const Footprint& f) {
  int n = 0;
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x + 2 < p.width; x++) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      if (!f.in[i] || !f.in[i + 2]) continue;
      const Rgb a = At(p, i), b = At(p, i + 2);
      n += Red(a) && Red(b) && abs(a.r - b.r) > 40;
    }
  }
  return n;
}

void Terrain(cabinet::Run& run, Script& s) {
  if (!s.Play("terrain", "TERRAIN_READY", "ter_cam")) return;
  if (!s.Picture("reflect-terrain",
                 "terrain patches of the definition \"patchwork\": shader8 forward and through "
                 "the G-buffer, shaderD14 and shaderD17 (the layers repeated by their scales)",
                 "terrain"))
    return;
  // The two-layer programs show the red layer over the green ground; the seven-slot ones the
  // blue ground too.
  const struct {
    const char* object;
    bool ground;
  } kPatches[] = {{"ter_patch8", false},
                  {"ter_patch8_gb", false},
                  {"ter_patch14", true},
                  {"ter_patch17", true}};
  int edges[4] = {};
  for (int i = 0; i < 4; i++) {
    const Footprint f = s.OfNamed(kPatches[i].object);
    const std::string what = std::string("reflect-terrain: ") + kPatches[i].object;
    if (!s.Drawn(what, f, 3000)) continue;
    s.AtLeast(what, "the red layer", s.Share(f, Red), 0.15);
    s.AtLeast(what, "the green layer", s.Share(f, Green), 0.1);
    const double blue = s.Share(f, Blue);
    if (kPatches[i].ground) s.AtLeast(what, "the blue ground", blue, 0.1);
    if (!kPatches[i].ground && blue > 0.02) run.Fail(what + ": shows a third layer");
    edges[i] = RedCheckerEdges(s.Base(), f);
  }
  // The definition's scale repeats shaderD17's red checker three times as often as shaderD14's.
  if (edges[3] < 2 * edges[2])
    run.Fail("reflect-terrain: shaderD17's red checker has " + std::to_string(edges[3]) +
             " cell edges, shaderD14's " + std::to_string(edges[2]) +
             ": not repeated by its scale");
  s.Unload("terrain", "ter_");
}

// The decal sheet's yellow cells.
bool DecalYellow(const Rgb& c) { return c.r > 170 && c.g > 130 && c.b < 90; }

// The game starts with an empty proxy table: the decals' list is loaded here, before the scene's
// models bind their parts to it by name.
void Decals(cabinet::Run& run, Script& s) {
  int loaded = -1;
  run.OnMainThread([&loaded] { loaded = ProxyListLoad(); });
  if (loaded < 0) {
    run.Fail("the decal proxy list did not load: " + std::to_string(loaded));
    return;
  }
  if (!s.Play("decals", "DECALS_READY", "decal_cam")) return;
  if (!s.Picture("reflect-decals",
                 "decals on the floor (shaderD21: \"scorch\" and the ball's \"blob\") and on "
                 "the walker (shaderD21_sk: \"badge\")",
                 "decals"))
    return;
  s.Expect("reflect-decals: decal_floor", s.OfNamed("decal_floor"), 20000,
           "the decal sheet's yellow", 0.03, DecalYellow);
  s.Expect("reflect-decals: decal_walker", s.OfActor("decals", "decal_walker"), 800,
           "the decal sheet's yellow", 0.05, DecalYellow);
  s.Unload("decals", "decal_");
}

// The glow texture's orange over the dark ball (yellow where its blur, added back, brightens
// it further).
bool GlowOrange(const Rgb& c) { return c.r > 200 && c.g > 90 && c.b < 130; }

// Light and shade that change within a few pixels: the normal map's tilted cells.
double BumpShare(const Pixels& p, const Footprint& f) {
  if (f.count == 0) return 0.0;
  int n = 0;
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x + 3 < p.width; x++) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      if (!f.in[i] || !f.in[i + 3]) continue;
      const Rgb a = At(p, i), b = At(p, i + 3);
      n += abs((a.r + a.g + a.b) - (b.r + b.g + b.b)) > 105;
    }
  }
  return static_cast<double>(n) / f.count;
}

void DeferredMaps(cabinet::Run& run, Script& s) {
  if (!s.Play("deferred_maps", "DM_READY", "dm_cam")) return;
  if (!s.Picture("reflect-deferred",
                 "a normal-mapped ball and walker (shaderD10, shaderD10_sk) and a glowing ball "
                 "and walker (shaderD12, shaderD12_sk) in the deferred main view",
                 "deferred_maps"))
    return;
  for (const char* actor : {"dm_ball_glow", "dm_walker_glow"}) {
    s.Expect(std::string("reflect-deferred: ") + actor, s.OfActor("deferred_maps", actor), 800,
             "the glow's orange", 0.4, GlowOrange);
  }
  // A deferred view draws "shader10" as "shaderD10": without "shader10" in the data set the
  // mapped objects fall back to "shader0", and only their being drawn is checked.
  bool mapped = false;
  run.OnMainThread([&mapped] {
    const BuiltinProgram* row = ShaderFindBuiltin("shader10");
    mapped = row && row->program;
  });
  // The ball's cells against its smooth shading; the walker's against its faces' edges.
  const std::pair<const char*, double> kMapped[] = {{"dm_ball_mapped", 0.05},
                                                    {"dm_walker_mapped", 0.25}};
  for (const auto& m : kMapped) {
    const Footprint f = s.OfActor("deferred_maps", m.first);
    const std::string what = std::string("reflect-deferred: ") + m.first;
    if (s.Drawn(what, f, 800) && mapped)
      s.AtLeast(what, "the normal map's light and shade", BumpShare(s.Base(), f), m.second);
  }
  s.Unload("deferred_maps", "dm_");
}

const char* const kPrograms[] = {
    "shader9",   "shader9_sk",   "shader16",  "shader16_sk",  "shaderD9",  "shaderD9_sk",
    "shaderD16", "shaderD16_sk", "shaderD21", "shaderD21_sk", "shaderD12", "shaderD12_sk",
    "shaderD10", "shaderD10_sk", "shader8",   "shaderD8",     "shaderD14", "shaderD17"};

// The items of every list of every view that draw with one of these programs, as
// "<program> (<object>)".
std::vector<std::string> ItemsWithThePrograms() {
  std::vector<std::string> found;
  for (int v = 0; v < RENDER_VIEW_COUNT; v++) {
    const RenderView* view = RenderViewGet(v);
    for (int l = 0; view && l < RENDER_VIEW_LISTS; l++) {
      const RenderList& list = view->lists[l];
      for (int i = 0; i < list.count && list.items; i++) {
        const ResNode* program = list.items[i].program;
        if (!program) continue;
        for (const char* name : kPrograms) {
          if (strcmp(program->name, name) != 0) continue;
          const Obj* obj = list.items[i].object;
          const bool display = obj && obj->lnk.sub == OBJSUB_DISPRES;
          found.push_back(std::string(name) + " (" +
                          (display ? reinterpret_cast<const ObjDispRes*>(obj)->name : "?") + ")");
        }
      }
    }
  }
  return found;
}

// The attract loop's pages draw with none of these programs (so their frames cost what they
// did): the render lists are read every ten frames through one whole cycle of the loop, from the
// first page after the scenes above (its world reset takes their objects).
void AttractUsesNone(cabinet::Run& run) {
  int32_t last = AtGetState()->elapsedMs;
  auto pageChanged = [&last] {
    const int32_t now = AtGetState()->elapsedMs;
    const bool changed = now < last;
    last = now;
    return changed;
  };
  if (!run.Until(pageChanged, 1500)) {
    run.Fail("attract: no next page");
    return;
  }
  const int orderLines = AtOrderCount();
  int pages = 0;
  std::vector<std::string> found;
  for (int frame = 0; pages <= orderLines && frame < 8000; frame += 10) {
    run.Frames(10);
    pages += pageChanged();
    if (found.empty()) found = ItemsWithThePrograms();
  }
  if (pages <= orderLines) run.Fail("attract: the loop did not come round in 8000 frames");
  if (!found.empty()) run.Fail("attract draws " + cabinet::Joined(found));
}

TEST(CabinetReflect, ReflectionTerrainDecalAndDeferredProgramsShowTheirEffects) {
  cabinet::Options options;
  options.prefix = "reflect-";
  options.renderEvery = 0;
  options.configure = [] { AppConfig.extraPasses = 1; };  // "-df"
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) {
          run.Fail("attract did not start");
          return;
        }
        char before[OBJ_NAME_SIZE] = "cam2d";
        run.OnMainThread([&before] { StrCopyN(before, ObjCamResName(0), sizeof before); });
        Script s(run);
        Reflections(run, s);
        Terrain(run, s);
        Decals(run, s);
        DeferredMaps(run, s);
        run.OnMainThread([&before] { ObjCamSetFromRes(before, 0); });
        AttractUsesNone(run);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

}  // namespace

// The data set's scene "demo" played in the whole cabinet (its own start-up, effect-group
// registry, travel collections and program actions): the walker travels along the demo pack's
// path, blending its eight travel animations, and the ember post's program attaches the effect
// group "demo_embers" to the post, placed on its top, whose looping emitter burns until the
// program puts it out by name a second later. Its pictures, seen through the demo's camera, are
// "demo-embers" (burning) and "demo-embers-out" in the screens folder.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/strcopy.h"
#include "core/trigger.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "objects/trackanim.h"
#include "tests/support/cabinet.h"

namespace {

// The live effect group among the post's children, or null.
Obj* Embers(uint32_t postId) {
  Obj* post = ObjGetById(postId);
  if (!post) return nullptr;
  for (Obj* o = ObjFirstChild(post); o; o = ObjNextSibling(o)) {
    if (o->lnk.sub == OBJSUB_FXGROUP && !(o->lnk.flags & OBJ_FLAG_DEAD)) return o;
  }
  return nullptr;
}

Vec3 WorldPlace(uint32_t id) {
  Vec3 at{0, 0, 0};
  if (Obj* o = ObjGetById(id))
    ObjGetWorldTransform(OBJ_MOTION_WORLD, o, nullptr, &at, nullptr, nullptr);
  return at;
}

// The active entries of the travel action on an object's track animation.
int TravelEntries(uint32_t id) {
  Obj* o = ObjGetById(id);
  ObjTrackAnim* tracks = o ? ObjTrackAnimOf(o) : nullptr;
  int n = 0;
  for (int i = 0; tracks && i < tracks->count; i++) {
    n += tracks->entries[i].active && strcmp(tracks->entries[i].name, "travel") == 0;
  }
  return n;
}

bool Fired(const char* trigger) { return TriggerIsFired(0, trigger) > 0; }

// The ember-yellow pixels of a picture of the screens folder (nothing else of the demo is that
// bright a yellow: the box's top is orange, the lamp's light pink); -1 when it cannot be read.
int EmberPixels(const std::string& picture) {
  unsigned char* rgb = nullptr;
  unsigned w = 0, h = 0;
  const std::string path = cabinet::ScreensDir() + "/" + picture + ".png";
  if (lodepng_decode24_file(&rgb, &w, &h, path.c_str()) != 0 || !rgb) return -1;
  int n = 0;
  for (size_t i = 0; i < size_t(w) * h * 3; i += 3) {
    n += rgb[i] > 240 && rgb[i + 1] > 190 && rgb[i + 2] < 150;
  }
  free(rgb);
  return n;
}

TEST(CabinetDemoScene, TheWalkerTravelsAndEmbersAreAttachedToThePostThenPutOut) {
  cabinet::Options options;
  options.prefix = "demo-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!cabinet::PlayScene(run, "demo")) return;
        if (!run.Until([] { return Fired("DEMO_EMBERS_LIT"); }, 120)) {
          run.Fail("the ember post's program did not light its embers");
          return;
        }
        uint32_t postId = 0, walkerId = 0;
        SceneManagerActorFind("demo", "ember_post", &postId);
        SceneManagerActorFind("demo", "demo_walker", &walkerId);
        run.Frames(3);  // launched, the first particles out; the walker on its path
        const Vec3 walkerFrom = WorldPlace(walkerId);
        Obj* fx = Embers(postId);
        if (!fx) {
          run.Fail("no effect group on the post");
          return;
        }
        const ObjFxGroup* group = reinterpret_cast<ObjFxGroup*>(fx);
        if (strcmp(group->picked, "demo_embers") != 0 || !(group->flags & OBJFX_LAUNCHED))
          run.Fail(std::string("the post's effect group is \"") + group->picked +
                   "\", launched: " + std::to_string(group->flags & OBJFX_LAUNCHED));
        if (!ObjFindChildBySub(fx, OBJSUB_PARTEMITTER)) run.Fail("the embers have no emitter");
        Obj* att = ObjFindChildBySub(fx, OBJSUB_ATTACHMENT);
        if (!att || ObjAttachmentTargetId(att) != postId) run.Fail("the embers follow no post");
        Vec3 at{0, 0, 0};
        ObjGetWorldTransform(OBJ_MOTION_WORLD, fx, nullptr, &at, nullptr, nullptr);
        if (fabsf(at.x + 150) > 0.01f || fabsf(at.y - 42) > 0.01f || fabsf(at.z + 1880) > 0.01f)
          run.Fail("the embers burn at (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                   ", " + std::to_string(at.z) + "), not on the post's top");

        // Pictures through the demo's camera in slot 0, which the attract page gets back after.
        char before[OBJ_NAME_SIZE] = "cam2d";
        run.OnMainThread([&before] {
          const ObjCamera* slot = reinterpret_cast<const ObjCamera*>(ObjGetCam(0));
          if (slot && slot->resource) StrCopyN(before, slot->resource->name, sizeof before);
          ObjCamSetFromRes("demo_cam", 0);
        });
        run.Frames(20);
        // The walker has travelled on along its path (0.02 units a millisecond) on its blend.
        const Vec3 walkerTo = WorldPlace(walkerId);
        if (!(walkerTo.x - walkerFrom.x > 5) || fabsf(walkerTo.z - walkerFrom.z) > 0.01f)
          run.Fail("the walker did not travel: x " + std::to_string(walkerFrom.x) + " -> " +
                   std::to_string(walkerTo.x) + ", z " + std::to_string(walkerFrom.z) + " -> " +
                   std::to_string(walkerTo.z));
        if (TravelEntries(walkerId) != 8)
          run.Fail("the walker blends " + std::to_string(TravelEntries(walkerId)) +
                   " travel entries, not 8");
        run.Picture("demo-embers", "the ember post of the scene \"demo\", burning", "demo");
        const int burningPixels = EmberPixels("demo-embers");
        if (burningPixels < 50)
          run.Fail("the burning embers show " + std::to_string(burningPixels) + " pixels");

        // Burning until the program's kill, gone in the frame of it; the post stays.
        bool burning = true;
        if (!run.Until(
                [&burning, postId] {
                  if (Fired("DEMO_EMBERS_OUT")) return true;
                  burning = burning && Embers(postId) != nullptr;
                  return false;
                },
                120)) {
          run.Fail("the ember post's program did not put its embers out");
        } else if (!burning) {
          run.Fail("the embers went out before the program put them out");
        } else if (Embers(postId)) {
          run.Fail("the embers still burn after Kill_FXGROUP");
        } else if (!ObjGetById(postId)) {
          run.Fail("the post went with its embers");
        }
        run.Frames(50);  // the last particles gone with their emitter
        run.Picture("demo-embers-out", "the ember post of the scene \"demo\", put out", "demo");
        const int outPixels = EmberPixels("demo-embers-out");
        if (outPixels != 0)
          run.Fail("the put-out embers show " + std::to_string(outPixels) + " pixels");
        run.OnMainThread([&before] { ObjCamSetFromRes(before, 0); });
        run.OnMainThread([] { SceneManagerUnload("demo"); });
        run.Frames(2);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

}  // namespace

// Path, channel, camera, attachment and travel actions on real key-animation, velocity and
// camera objects: speeds, watches, branches, the hand-over to the velocity child, channels,
// camera slots, the focal length, render targets, the split screen, and the standalone steps of
// the blend, the texture animation and the travel.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/actattach.h"
#include "actions/actspline.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "objects/animcoll.h"
#include "objects/objattach.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/respack.h"
#include "objects/trackanim.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

const std::string kIdle = "LABEL w\nMSLEEP 1000\nGOTO w\n";

class SplineTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    MakeRes(RESSUB_KAN, "line", resfix::LinePath(2, 1000, false, 1000));
    MakeRes(RESSUB_KAN, "still", resfix::LinePath(2, 0, false, 0));
  }
  // An owner with a velocity child "base" and a key-animation child "spline".
  Obj* Mover(ObjVel** vel = nullptr, ObjKeyAnim** kan = nullptr) {
    Obj* owner = Owner();
    ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
    StrCopyN(v->name, "base", sizeof v->name);
    v->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(v);
    Obj* k = nullptr;
    ObjCreateKan(&k, OBJKAN_MODE_PATH, nullptr, ObjChildList(owner));
    StrCopyN(reinterpret_cast<ObjKeyAnim*>(k)->name, "spline", OBJ_NAME_SIZE);
    if (vel) *vel = v;
    if (kan) *kan = reinterpret_cast<ObjKeyAnim*>(k);
    return owner;
  }
  Obj* RunOnMover(const std::string& body, ObjVel** vel = nullptr, ObjKeyAnim** kan = nullptr) {
    static int n = 0;
    const std::string name = "s" + std::to_string(n++);
    Program(name, body);
    Obj* owner = Mover(vel, kan);
    return Run(name, owner);
  }
};

TEST_F(SplineTest, PathSpeedsWatchesAndBranches) {
  ObjKeyAnim* a = nullptr;
  ObjKeyAnim* b = nullptr;
  RunOnMover("SPLINE line,0\nSPLINEWATCH 0\nSETTRIGGER END\n" + kIdle, nullptr, &a);
  RunOnMover("SPLINE line,3\nSPLINE_SPEED -2,0\n" + kIdle, nullptr, &b);
  Frame();
  EXPECT_FLOAT_EQ(1.0f, a->speed);
  EXPECT_FLOAT_EQ(1.0f, b->speed);
  Frames(55);
  EXPECT_FALSE(Fired("END"));  // frame 0 waits for the path's end
  Frames(10);
  EXPECT_TRUE(Fired("END"));

  RunOnMover(
      "SPLINE line,1\nSPLINE_HOLD\nSPLINE_SKIPTO 10\nBR_ON_SPLINEFRAME 10,at\n"
      "SETTRIGGER EARLY\n" +
      kIdle + "LABEL at\nSETTRIGGER AT\n" + kIdle);
  Frame();
  EXPECT_TRUE(Fired("AT"));
  EXPECT_FALSE(Fired("EARLY"));
}

TEST_F(SplineTest, ABlendRunsFromTheOwnersPlaceIntoThePath) {
  ObjVel* v = nullptr;
  ObjKeyAnim* k = nullptr;
  Obj* inst = RunOnMover(
      "SPLINE_BLEND line,2,0,0,0,0,0,1,0.01\nSPLINEWATCH 0\nSETTRIGGER BLENDED\n" + kIdle, &v, &k);
  v->position = Vec3{4, 0, 0};
  ObjVelBuildMatrix(v);
  Frame();
  EXPECT_TRUE(k->flags & OBJKAN_QUEUED);
  EXPECT_NEAR(400.0f, k->length, 0.01f);  // 4 units at 0.01 per ms
  EXPECT_STREQ("line", k->queuedPath);
  EXPECT_FLOAT_EQ(2.0f, k->queuedSpeed);
  ASSERT_NE(nullptr, k->resource);
  EXPECT_STREQ("blend_to_line", k->resource->name);
  Frames(20);
  EXPECT_FALSE(Fired("BLENDED"));  // the watch stays while the blend runs
  // A second blend replaces the private path; a speed of 0 keeps the path's own duration (0).
  Program("again", "SPLINE_BLEND line,1,0,0,0,0,0,1,0\n" + kIdle);
  Obj* owner = ObjGetById(Head(inst)->owner);
  int holders = 0;
  Run("again", owner);
  Frame();
  IListNode* list = ObjChildList(owner);
  for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
    if (ObjFromNode(n)->lnk.sub == OBJSUB_RES && !Dead(ObjFromNode(n))) holders++;
  }
  EXPECT_EQ(1, holders);
  EXPECT_TRUE(isfinite(k->length));
}

TEST_F(SplineTest, PathMotionGoesOverToTheVelocityChild) {
  ObjVel* v = nullptr;
  ObjKeyAnim* k = nullptr;
  RunOnMover("SPLINE line,2\nSPLINE_SKIPTO 25\nSPLINE_TO_VEL\n" + kIdle, &v, &k);
  Frame();
  EXPECT_NEAR(0.42f, v->position.x, 0.025f);  // where the path had it
  EXPECT_NEAR(0.002f, v->velocity.x, 1e-6f);  // 1 unit over 1000 ms at speed 2
  EXPECT_EQ(nullptr, k->resource);            // the path is reset
  // A key of no duration has no rate.
  RunOnMover("SPLINE still,1\nSPLINE_TO_VEL\n" + kIdle, &v, &k);
  Frame();
  EXPECT_FLOAT_EQ(0.0f, v->velocity.x);
  EXPECT_TRUE(isfinite(v->position.x));
  Vec3 vel{9, 9, 9}, ang{9, 9, 9};
  EXPECT_EQ(-1, ObjKanGetVelocity(nullptr, &vel, &ang));
  EXPECT_FLOAT_EQ(0.0f, vel.x);
}

TEST_F(SplineTest, ChannelsAreAddedOnceSelectedAndRemoved) {
  Obj* inst = RunOnMover(
      "VEL_CHANNEL_ADD extra,1\nVEL_CHANNEL_ADD extra,1\n"
      "SPLINE_CHANNEL_ADD first,0,base\nVEL_CHANNEL_SELECT extra\n"
      "SPLINE_CHANNEL_REMOVE spline\n" +
      kIdle);
  Frame();
  Obj* owner = ObjGetById(Head(inst)->owner);
  int vels = 0, kans = 0;
  Obj* firstKan = nullptr;
  Obj* last = nullptr;
  IListNode* list = ObjChildList(owner);
  for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
    Obj* o = ObjFromNode(n);
    if (o->lnk.sub == OBJSUB_VEL) vels++, last = o;
    if (o->lnk.sub == OBJSUB_KAN && !Dead(o)) kans++, firstKan = firstKan ? firstKan : o;
  }
  EXPECT_EQ(2, vels);
  EXPECT_EQ(1, kans);
  ASSERT_NE(nullptr, firstKan);
  EXPECT_STREQ("first", reinterpret_cast<ObjKeyAnim*>(firstKan)->name);
  EXPECT_EQ(last->oid, Head(inst)->vel);  // "extra", appended last, is the program's now
  EXPECT_STREQ("extra", Head(inst)->velName);
}

TEST_F(SplineTest, CameraSlotsFocalLengthTargetsAndSplitScreen) {
  Camera* cam0 = reinterpret_cast<Camera*>(ObjGetCam(0));
  ASSERT_NE(nullptr, cam0);
  cam0->focalLength = 30;
  Obj* inst =
      RunOnMover("CAMERA_SELECT 0,1,0,1,0\nCAMERA_FOCAL_LEN 50,500\nSETTRIGGER FOCUSED\n" + kIdle);
  Frame();
  EXPECT_EQ(3, Head(inst)->camIndex);
  Frames(29);
  EXPECT_GT(cam0->focalLength, 30);
  EXPECT_LT(cam0->focalLength, 50);
  Frames(3);
  EXPECT_TRUE(Fired("FOCUSED"));
  EXPECT_FLOAT_EQ(50, cam0->focalLength);

  const uint32_t flags0 = cam0->flags;
  RunOnMover(
      "CAM_TEX_SET 0,1,0,0\nSETTRIGGER SLOT0\nCAMERA_SELECT 0,0,0,0,1\n"
      "CAM_TEX_SET 1,0,0,0\nSETTRIGGER EMPTY\n" +
      kIdle);
  Frame();
  EXPECT_TRUE(Fired("SLOT0"));
  EXPECT_TRUE(Fired("EMPTY"));
  EXPECT_EQ(flags0, cam0->flags);

  RenderView* v0 = RenderViewGet(0);
  RenderView* v1 = RenderViewGet(1);
  ASSERT_TRUE(v0 && v1);
  const uint32_t before0 = v0->flags, before1 = v1->flags;
  RunOnMover("SPLIT_SCREEN_ENABLE 1,0,8,0\nSPLIT_SCREEN_ENABLE 1,0,0,-1\n" + kIdle);
  Frame();
  EXPECT_EQ(before0, v0->flags);
  EXPECT_EQ(before1, v1->flags);
  RunOnMover("SPLIT_SCREEN_ENABLE 1,0,0,1\n" + kIdle);
  Frame();
  EXPECT_TRUE(v0->flags & RV_SPLIT_LEFT);
  EXPECT_TRUE(v1->flags & RV_SPLIT_RIGHT);
  RunOnMover("SPLIT_SCREEN_ENABLE 0,0,0,1\n" + kIdle);
  Frame();
  EXPECT_EQ(0u, v0->flags & (RV_SPLIT_LEFT | RV_SPLIT_RIGHT));
  EXPECT_EQ(0u, v1->flags & (RV_SPLIT_LEFT | RV_SPLIT_RIGHT));
}

TEST_F(SplineTest, CameraControlLetsTheMotionActionsDriveTheCamera) {
  Obj* cam = ObjGetCam(0);
  ASSERT_NE(nullptr, cam);
  ObjVel* cv = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, cam, sizeof(ObjVel)));
  Obj* inst = RunOnMover("CAMERA_CONTROL 1\nTRANS 1,4,1,5,1,6\n" + kIdle);
  Frame();
  EXPECT_EQ(cam->oid, Head(inst)->owner);
  EXPECT_FLOAT_EQ(4, cv->position.x);
  EXPECT_FLOAT_EQ(6, cv->position.z);
}

TEST_F(SplineTest, AttachmentsGoAndTheGroundLeavesAnUnderlaidPlaceAlone) {
  ObjVel* v = nullptr;
  Obj* inst = RunOnMover(
      "TRANS 1,1,1,2,1,3\nSNAP_TO_GROUND\nKILL_ATTACHMENTS\nSETTRIGGER SNAPPED\n" + kIdle, &v);
  Obj* owner = ObjGetById(Head(inst)->owner);
  const uint32_t att = Make(OBJSUB_ATTACHMENT, owner, sizeof(ObjAttachment))->oid;
  Frame();
  EXPECT_TRUE(Fired("SNAPPED"));
  EXPECT_FLOAT_EQ(2, v->position.y);
  EXPECT_EQ(nullptr, ObjGetById(att));  // killed and freed at the frame's end
}

TEST_F(SplineTest, BlendTextureAnimationAndTravelStepsMeetBadValues) {
  SM_SplineBlend_Params p{};
  p.useSpeed = 1;
  for (float value : {0.0f, -1.0f, NAN}) {
    p.value = value;
    EXPECT_FLOAT_EQ(7, SM_SplineBlendDuration(&p, 10, 7)) << value;
  }
  p.value = 4;
  EXPECT_FLOAT_EQ(2.5f, SM_SplineBlendDuration(&p, 10, 7));
  p.useTime = 1;
  p.value = -5;
  EXPECT_FLOAT_EQ(0, SM_SplineBlendDuration(&p, 10, 7));
  p = SM_SplineBlend_Params{};
  EXPECT_FLOAT_EQ(7, SM_SplineBlendDuration(&p, 10, 7));

  struct Uv {
    int32_t frames;
    float rate;
    float maxTime;
  } uv[] = {{0, 1, 0}, {5, 10, 0}, {5, 0, 0}, {-3, 1, 0}, {8, 2, 3}};
  srand(11);
  for (const Uv& k : uv) {
    float time = -1;
    int32_t frame = -1;
    SM_UvAnimRandomStart(k.frames, k.rate, &time, &frame);
    EXPECT_GE(time, 0);
    EXPECT_LE(time, k.maxTime);
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, k.frames > 0 ? k.frames : 1);
  }

  float spans[4] = {0, 0, 0, 0};
  SM_TravelSpans(spans);
  EXPECT_FLOAT_EQ(256, spans[0]);
  EXPECT_FLOAT_EQ(256, spans[1]);
  EXPECT_FLOAT_EQ(16, spans[2]);
  EXPECT_FLOAT_EQ(320, spans[3]);
  float two[4] = {2, 1, 0.5f, 3};
  SM_TravelSpans(two);
  EXPECT_FLOAT_EQ(32, two[0]);
  EXPECT_FLOAT_EQ(48, two[3]);
  EXPECT_FLOAT_EQ(1.25f, SM_TravelPhaseAdvance(101.25f, 0, 10, 1));
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 16, 0, 1));  // no cycle: as it was
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 16, -2, 1));
  EXPECT_FLOAT_EQ(4.0f, SM_TravelPhaseAdvance(3.5f, 80, 10, 1));
  EXPECT_FLOAT_EQ(3.5f, SM_TravelPhaseAdvance(3.5f, 80, 10, -1));
}

// The data set's walker (skeleton, a track animation of 24 entries, the skeletal animations
// "walk" and "idle") with a travel collection of its own: "idle" standing, 40 frames a cycle, and
// "walk" at 0.002 a ms (1.6 over 50 frames), both straight ahead on the level. The path "trail"
// runs along x at 0.001 a ms (11 keys 1000 ms apart): half the walk's pace.
class WalkerTest : public SplineTest {
 protected:
  void SetUp() override {
    SplineTest::SetUp();
    const std::string types = testenv::SourceDataDir() + "/prod/headers/game_rtdt_datatypes.h";
    ASSERT_EQ(0, RTDT_LoadHeaderFile(&gRTDTParser, types.c_str()));
    testenv::WriteFile(roots_.data("prod/conf/travel_anims/walker.txt"),
                       "# RTDT Data Type TravelAnimCollection\n"
                       "entries[0].name = idle\nentries[0].distance = 0\nentries[0].frames = 40\n"
                       "entries[1].name = walk\nentries[1].distance = 1.6\n"
                       "entries[1].frames = 50\n");
    ASSERT_EQ(0, AnimTravelReload());
    ASSERT_NE(nullptr, AnimTravelCollectionGet("walker"));
    ASSERT_NO_FATAL_FAILURE(BuildDataPack("walker"));
    ResNode* pack = nullptr;
    ASSERT_EQ(0, ResLoad(&pack, "walker", 1));
    for (const char* name : {"shader0", "shader0_sk"}) {
      if (!ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr))
        MakeRes(RESSUB_SHADERPROGRAM, name);
    }
    MakeRes(RESSUB_KAN, "trail", resfix::LinePath(11, 1000, false, 10000));
  }
  void TearDown() override {
    remove(roots_.data("prod/conf/travel_anims/walker.txt").c_str());
    AnimTravelReload();
    SplineTest::TearDown();
  }
  // A walker running the program; its track animation.
  ObjTrackAnim* Walk(const std::string& body, Obj** instance = nullptr) {
    static int n = 0;
    const std::string name = "w" + std::to_string(n++);
    Program(name, body);
    Obj* model = nullptr;
    EXPECT_EQ(0,
              ObjModelCreate(MODEL_KIND_PART, nullptr, "walker.walker", nullptr, 0,
                             MODEL_SKINNED | MODEL_TRACKS | MODEL_SPLINE | MODEL_VELOCITY,
                             ObjChildList(Folder("stage")), nullptr, 0, nullptr, nullptr, &model));
    if (!model) return nullptr;
    Obj* inst = Run(name, model);
    if (instance) *instance = inst;
    return ObjTrackAnimOf(model);
  }
  // The active entry that ANIM started with that animation (the newest of them), or null.
  static ObjTrackEntry* Playing(ObjTrackAnim* t, const char* anim) {
    ObjTrackEntry* found = nullptr;
    for (int i = 0; i < t->count; i++) {
      ObjTrackEntry* e = &t->entries[i];
      if (e->active && strcmp(e->name, "sm track") == 0 && e->anim.resource &&
          strcmp(e->anim.resource->name, anim) == 0) {
        found = e;
      }
    }
    return found;
  }
  // The ids of the travel entries in the order the action took them (corner 0 first). Entries
  // move when the track animation sorts them: look them up by id.
  static std::vector<uint32_t> Travel(ObjTrackAnim* t) {
    std::vector<uint32_t> out;
    for (int i = 0; i < t->count; i++) {
      if (t->entries[i].active && strcmp(t->entries[i].name, "travel") == 0)
        out.push_back(t->entries[i].id);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static ObjTrackEntry* Entry(ObjTrackAnim* t, uint32_t id) {
    return ObjTrackAnimFindEntry(&t->obj, id);
  }
  // Kept at weight 0: still bound to the travel.
  static bool Kept(ObjTrackAnim* t, uint32_t id) {
    ObjTrackEntry* e = Entry(t, id);
    return e && (e->entryFlags & TRACKENTRY_KEEP);
  }
  static ObjKeyAnim* PathOf(Obj* instance) {
    return reinterpret_cast<ObjKeyAnim*>(ObjGetById(Head(instance)->kan));
  }
};

TEST_F(WalkerTest, AnimBlendsOnlyOverAPlayingAnimationAndTakesTheRealTimeClock) {
  // A first animation has nothing to blend from: full weight at once, blend frames or not.
  ObjTrackAnim* first = Walk("ANIM idle,1,10,1\nCOL_OFF\nCOL_ON\nSETTRIGGER ANIMATED\n" + kIdle);
  Frame();
  EXPECT_TRUE(Fired("ANIMATED"));
  ObjTrackEntry* idle = Playing(first, "idle");
  ASSERT_NE(nullptr, idle);
  EXPECT_FLOAT_EQ(1, idle->weight);
  // Over a playing one it blends in over its frames (10: 160 ms), or at once without blend.
  ObjTrackAnim* second = Walk("ANIM idle,1\nANIM walk,1,10,1\n" + kIdle);
  Frame();
  ObjTrackEntry* walk = Playing(second, "walk");
  ASSERT_NE(nullptr, walk);
  EXPECT_FLOAT_EQ(1, walk->weightTarget);
  EXPECT_FLOAT_EQ(1.0f / 160, walk->weightRate);
  EXPECT_LT(walk->weight, 0.5f);
  ASSERT_NE(nullptr, Playing(second, "idle"));
  ObjTrackAnim* cut = Walk("ANIM idle,1\nANIM walk,1,10,1,0,1\n" + kIdle);
  Frame();
  ASSERT_NE(nullptr, Playing(cut, "walk"));
  EXPECT_FLOAT_EQ(1, Playing(cut, "walk")->weight);
  EXPECT_EQ(nullptr, Playing(cut, "idle"));  // covered at once, so dropped

  // trackFlag: the track animation advances by the real-time clock, so a paused game (game
  // clock 0, real clock 16) still moves it.
  ObjTrackAnim* real = Walk("ANIM idle,1,0,1,0,0,0,1\n" + kIdle);
  ObjTrackAnim* game = Walk("ANIM idle,1,0,1\n" + kIdle);
  Frame();
  EXPECT_TRUE(real->flags & TRACKANIM_REAL_TIME);
  EXPECT_FALSE(game->flags & TRACKANIM_REAL_TIME);
  const double realAt = Playing(real, "idle")->anim.position;
  const double gameAt = Playing(game, "idle")->anim.position;
  for (int i = 0; i < 5; i++) Frame(0, 16);
  EXPECT_DOUBLE_EQ(realAt + 80, Playing(real, "idle")->anim.position);
  EXPECT_DOUBLE_EQ(gameAt, Playing(game, "idle")->anim.position);

  // keepPos: the new animation starts where the channel's newest one stood.
  ObjTrackAnim* kept = Walk("ANIM idle,1\nANIM_SKIPTO 20\nANIM walk,1,0,1,0,0,1\n" + kIdle);
  Frame();
  ASSERT_NE(nullptr, Playing(kept, "walk"));
  EXPECT_NEAR(320, Playing(kept, "walk")->anim.position, 16.5);
}

TEST_F(WalkerTest, TravelWeighsItsCornersByThePathsPaceAndKeepsTheGaitInStep) {
  Obj* inst = nullptr;
  ObjTrackAnim* t = Walk("SPLINE trail,1\nTRAVEL\nSETTRIGGER WALKED\n" + kIdle, &inst);
  Frame();
  const std::vector<uint32_t> ids = Travel(t);
  ASSERT_EQ(8u, ids.size());
  auto e = [&](int i) { return Entry(t, ids[i]); };
  for (uint32_t id : ids) {
    EXPECT_TRUE(Kept(t, id));  // kept at weight 0
    EXPECT_TRUE(Entry(t, id)->anim.flags & OBJKAN_LOOP);
  }
  // The corners: idle below the pace, walk above it (the collection is level and straight).
  static const char* const kCorners[8] = {"idle", "idle", "walk", "walk",
                                          "idle", "idle", "walk", "walk"};
  for (int i = 0; i < 8; i++) {
    ASSERT_NE(nullptr, e(i)->anim.resource) << i;
    EXPECT_STREQ(kCorners[i], e(i)->anim.resource->name) << i;
  }
  // Nothing played before: no blend-in. At the path's start the sampling window is cut by the
  // start, so the pace reads low (0.0005 at position 0): walk has about a quarter over idle.
  EXPECT_FLOAT_EQ(1, e(0)->weight);
  EXPECT_GT(e(2)->weight, 0.24f);
  EXPECT_LT(e(2)->weight, 0.28f);
  // Well inside the path the pace is the path's, half the walk's: walk over idle by 0.5; every
  // other corner has no weight. Idle and walk blend to a 45-frame cycle at the path's own pace,
  // so the phase moves 1/45 a frame and every entry stands at phase x its length.
  Frames(40);
  const float before = Head(inst)->travelPhase;
  Frame();
  const float phase = Head(inst)->travelPhase;
  static const float kLayered[8] = {1, 0, 0.5f, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_NEAR(kLayered[i], e(i)->weight, 1e-5f) << i;
  EXPECT_NEAR(1.0f / 45, phase - before, 1e-5f);
  for (uint32_t id : ids) {
    EXPECT_LT(fabsf(remainderf(phase * 1000 - Entry(t, id)->anim.pathPosition, 1000)), 16.5f);
  }
  EXPECT_FALSE(Fired("WALKED"));
}

TEST_F(WalkerTest, TravelBlendsInOverWhatPlaysAndCarriesItsPhase) {
  Obj* inst = nullptr;
  ObjTrackAnim* t = Walk(
      "ANIM idle,1\nSPLINE trail,1\nTRAVEL ,0,10\nSPLINE trail,1\nTRAVEL ,-1,0,0,0,0,0,1\n" + kIdle,
      &inst);
  Frame();
  // Idle played on channel 0: blend-in 0 means 24 frames (384 ms) from the instruction's start.
  const std::vector<uint32_t> ids = Travel(t);
  ASSERT_EQ(8u, ids.size());
  const PSM_ExeContext& c = reinterpret_cast<ObjExeContext*>(inst)->context;
  EXPECT_NEAR(c.instrMs / 384.0f, Entry(t, ids[0])->weight, 1e-5f);
  ASSERT_LT(Entry(t, ids[0])->weight, 0.1f);
  ASSERT_NE(nullptr, Playing(t, "idle"));
  // Frame 10 ends the first walk: its entries let go, and the second walk goes on from the
  // phase the first left (without keepPhase it would start again from 0).
  Frames(8);
  EXPECT_EQ(2, c.pc);
  const float left = Head(inst)->travelPhase;
  EXPECT_GT(left, 0.1f);
  Frames(3);
  EXPECT_EQ(4, c.pc);
  EXPECT_GT(Head(inst)->travelPhase, left);
  for (uint32_t id : ids) EXPECT_FALSE(Kept(t, id));
}

TEST_F(WalkerTest, TravelEndsAtThePathsEndAnEndFrameOrItsTrigger) {
  static const struct {
    const char* what;
    const char* travel;
    int frames;  // frames before the end
    float pace;  // the path's over the corners' (0: not looked at)
  } kCases[] = {
      // A trigger that never fires lets the walk run to the path's end.
      {"path end", "SPLINE trail,1\nSPLINE_SKIPTO 600\nTRAVEL ,0,0,0,0,0,0,0,NEVER", 25, 0},
      // At three times its speed the path runs at 1.5 times the walk's pace: past frame 20 after
      // 7 frames.
      {"end frame", "SPLINE trail,3\nTRAVEL ,0,20", 7, 1.5f},
      {"trigger", "SPLINE trail,1\nTRAVEL ,0,0,0,0,0,0,0,STOP", 10, 0},
  };
  int n = 0;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    const std::string walked = "WALKED_" + std::to_string(n++);
    Obj* inst = nullptr;
    ObjTrackAnim* t = Walk(std::string(k.travel) + "\nSETTRIGGER " + walked + "\n" + kIdle, &inst);
    Frames(k.frames - 1);
    const std::vector<uint32_t> ids = Travel(t);
    ASSERT_EQ(8u, ids.size());
    EXPECT_FALSE(Fired(walked.c_str()));
    if (strcmp(k.what, "trigger") == 0) TriggerFire(0, "STOP");
    Frames(3);
    EXPECT_EQ(1, TriggerGetFireCount(0, walked.c_str()));
    // Let go: no longer kept at weight 0 (the exit hook, or the end test).
    for (uint32_t id : ids) EXPECT_FALSE(Kept(t, id));
    if (k.pace > 0) {
      // Faster than every corner: all eight are the walk, the first at full weight. At an end
      // frame it walks on at the path's pace; the entries of weight 0 are gone.
      EXPECT_GE(PathOf(inst)->pathPosition, 320);
      ObjTrackEntry* walk = Entry(t, ids[0]);
      ASSERT_NE(nullptr, walk);
      EXPECT_STREQ("walk", walk->anim.resource->name);
      EXPECT_FLOAT_EQ(1, walk->weight);
      EXPECT_FLOAT_EQ(k.pace, walk->anim.speed);
      for (int i = 1; i < 8; i++) EXPECT_EQ(nullptr, Entry(t, ids[i])) << i;
    }
    Frames(30);
    EXPECT_EQ(1, TriggerGetFireCount(0, walked.c_str()));
  }
}

// A collection name that is an alias list draws one of its collections once: the walk keeps
// it (here "strider", whose lowest corner walks, or "walker", whose lowest corner idles).
TEST_F(WalkerTest, TravelKeepsTheCollectionAnAliasListDrew) {
  testenv::WriteFile(roots_.data("prod/conf/travel_anims/strider.txt"),
                     "# RTDT Data Type TravelAnimCollection\n"
                     "entries[0].name = walk\nentries[0].distance = 1.6\n"
                     "entries[0].frames = 50\n");
  testenv::WriteFile(
      roots_.data("prod/conf/animals/walker/travel_anims/walker_any_travelanims_list.txt"),
      "walker\nstrider\n");
  ASSERT_EQ(0, AnimTravelReload());
  srand(5);
  ObjTrackAnim* t = Walk("SPLINE trail,1\nTRAVEL any\n" + kIdle);
  Frame();
  const std::vector<uint32_t> ids = Travel(t);
  ASSERT_EQ(8u, ids.size());
  const std::string first = Entry(t, ids[0])->anim.resource->name;
  for (int i = 0; i < 20; i++) {
    Frame();
    ASSERT_EQ(first, Entry(t, ids[0])->anim.resource->name) << "frame " << i;
  }
  remove(roots_.data("prod/conf/travel_anims/strider.txt").c_str());
  remove(
      roots_.data("prod/conf/animals/walker/travel_anims/walker_any_travelanims_list.txt").c_str());
}

// Values no program should give: the walk goes on or ends, every weight and place stays a
// number.
TEST_F(WalkerTest, TravelMeetsBadValues) {
  static const char* const kLines[] = {
      "TRAVEL ,nan,nan,nan,nan,nan,nan",              // blend-in, end frame and spans
      "TRAVEL ,inf,-inf,1e30,-1e30,0,0",              // endless blend-in, spans past the path
      "TRAVEL ,0,0,0,0,0,0,0,,0,0,0,0,0,0,0,0,nan",   // a phase that is no number
      "TRAVEL ,0,0,0,0,0,0,0,,0,0,0,0,0,0,0,0,1e38",  // a phase far out
      "TRAVEL nosuch",                                // no such collection: on at once
  };
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    Obj* inst = nullptr;
    ObjTrackAnim* t = Walk(std::string("SPLINE trail,1\n") + line + "\n" + kIdle, &inst);
    Frames(20);
    EXPECT_TRUE(isfinite(Head(inst)->travelPhase));
    for (int i = 0; i < t->count; i++) {
      const ObjTrackEntry& e = t->entries[i];
      if (!e.active) continue;
      EXPECT_TRUE(isfinite(e.weight)) << i;
      EXPECT_TRUE(isfinite(e.anim.pathPosition)) << i;
    }
  }
  // A travel phase that is no number, kept by the next walk: it starts from 0.
  Obj* inst = nullptr;
  ObjTrackAnim* t =
      Walk("SPLINE trail,1\nSET_PARAM travelPhase,nan\nTRAVEL ,0,0,0,0,0,0,1\n" + kIdle, &inst);
  Frames(5);
  EXPECT_TRUE(isfinite(Head(inst)->travelPhase));
  EXPECT_EQ(8u, Travel(t).size());
}

TEST(TravelBlendTest, CornerWeightsAreTrilinearAndLayered) {
  // A0 level, straight and slow; A1 turns (curvature 0.4), A2 is faster (0.003 a ms, 60 frames),
  // A4 climbs (0.2). The request sits a quarter up the slope, halfway in speed and three
  // quarters into the turn.
  TravelAnimEntry a0{}, a1{}, a2{}, a4{};
  a0.speed = 0.001f, a0.frames = 40;
  a1 = a0, a1.curvature = 0.4f;
  a2 = a0, a2.speed = 0.003f, a2.frames = 60;
  a4 = a0, a4.angle = 0.2f;
  TravelAnimEntry* const corners[8] = {&a0, &a1, &a2, &a2, &a4, &a4, &a4, &a4};
  SM_TravelBlend b{};
  SM_TravelBlendOf(corners, 0.05f, 0.002f, 0.3f, &b);
  // Corner weights (slope x speed x turn): 3/32, 9/32, 3/32, 9/32, 1/32, 3/32, 1/32, 3/32; each
  // layered over the sum of those before it and itself.
  static const float kLayered[8] = {1, 0.75f, 0.2f, 0.375f, 0.04f, 3.0f / 28, 1.0f / 29, 3.0f / 32};
  for (int i = 0; i < 8; i++) EXPECT_NEAR(kLayered[i], b.layered[i], 1e-5f) << i;
  EXPECT_FLOAT_EQ(50, b.cycleFrames);
  EXPECT_FLOAT_EQ(1, b.speedRatio);             // the corners' pace at halfway is the path's
  SM_TravelBlendOf(corners, 0, 0.006f, 0, &b);  // twice the fast corner's pace
  EXPECT_FLOAT_EQ(60, b.cycleFrames);
  EXPECT_FLOAT_EQ(2, b.speedRatio);
  SM_TravelBlendOf(corners, 0, -0.001f, 0, &b);  // never below 0
  EXPECT_FLOAT_EQ(0, b.speedRatio);
  a2.speed = a0.speed = 0;  // corners that stand keep their own pace
  SM_TravelBlendOf(corners, 0, 0.002f, 0, &b);
  EXPECT_FLOAT_EQ(1, b.speedRatio);
}

}  // namespace

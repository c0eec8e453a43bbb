#include <gtest/gtest.h>
#include <string.h>
#include <math.h>

#include "app/services.h"
#include "io/input.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camdrift.h"
#include "render/camera.h"
#include "render/frustum.h"
#include "render/video.h"
#include "tests/support/res_fixture.h"
#include "tests/support/vid_mode_scope.h"

namespace {

constexpr int kW = 1280, kH = 720;

struct CameraTest : resfix::ResTest {
  VidModeScope keepMode;  // the display size of the run comes back after the test
  void SetUp() override {
    resfix::ResTest::SetUp();
    VidSetMode(0, kW, kH, 16.0f / 9.0f, 0, 0);
    VidSetScreenSize(kW, kH);
    ASSERT_EQ(0, CamInit());
    AppBindObjectRendering();
    ASSERT_EQ(0, ResLoadCompiled());
    ASSERT_EQ(0, ObjCreateRoots());
  }
  void TearDown() override {
    CamSetMirror(0);
    CamDriftSetMode(0);
    resfix::ResTest::TearDown();
  }
  static Vec3 Project(const Camera* c, Vec3 p) {
    const float* m = c->viewProj.m;
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    return Vec3{x / w, y / w, 0};
  }
};

TEST_F(CameraTest, SlotCamerasLookAtTheWholeScreenFromCam2d) {
  Camera* cam = CamGet(1);
  ASSERT_NE(cam, nullptr);
  EXPECT_STREQ(cam->name, "cam1");
  EXPECT_EQ(cam->flags, 0x26u);
  // Screen pixels map to the full clip square.
  Vec3 lo = Project(cam, Vec3{0, 0, 0}), hi = Project(cam, Vec3{kW, kH, 0});
  EXPECT_NEAR(lo.x, -1, 1e-4);
  EXPECT_NEAR(lo.y, -1, 1e-4);
  EXPECT_NEAR(hi.x, 1, 1e-4);
  EXPECT_NEAR(hi.y, 1, 1e-4);
}

// Without the renderer's camera record the objects make camera slots of the head alone: reading
// one as a camera would run past its end (the menus' aim tracking did in a program that never
// bound the renderer).
TEST_F(CameraTest, HeadOnlyCameraObjectsAreNotReadAsCameras) {
  const ObjRenderServices saved = *ObjGetRenderServices();
  ObjGetRenderServices()->camRecordSize = 0;
  Vec3 w, p{0.5f, 0.5f, 0.0f};
  EXPECT_EQ(nullptr, CamGet(1));
  EXPECT_EQ(-1, CamScreenToWorld(1, &p, &w));
  EXPECT_EQ(-1, CamWorldToScreen(1, &p, &w));
  // Nor set up as one (a reset of the world set up every slot's camera and wrote past the head).
  EXPECT_EQ(1, CamSetup(ObjGetCam(1), nullptr, 0, 0.0f, 0));
  *ObjGetRenderServices() = saved;
  EXPECT_STREQ("cam1", CamGet(1)->name);
  EXPECT_NE(nullptr, CamGet(1));
}

TEST_F(CameraTest, TwoDCameraMapsScreenCornersToPixels) {
  Camera* cam = CamGet(7);
  ASSERT_EQ(cam->flags & (CAM_ORTHO | CAM_2D), unsigned(CAM_ORTHO | CAM_2D));
  CamObjUpdate(cam);
  Vec3 w, zero = {0, 0, 0.5f};
  ASSERT_EQ(0, CamScreenToWorld(7, &zero, &w));
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  Vec3 one = {1, 1, 0};
  CamScreenToWorldRec(cam, &one, &w);
  EXPECT_EQ(w.x, kW - 1);
  EXPECT_EQ(w.y, kH - 1);
  Vec3 s;
  CamWorldToScreenRec(cam, &w, &s);
  EXPECT_FLOAT_EQ(s.x, 1);
  // Pixel (0, 0) is the top left of the clip square.
  Vec3 c = Project(cam, Vec3{0, 0, 0});
  EXPECT_NEAR(c.x, -1, 1e-5);
  EXPECT_NEAR(c.y, 1, 1e-5);
  EXPECT_EQ(-1, CamScreenToWorldRec(nullptr, &one, &w));
}

// The objects reach the cameras (picks, attachments to cameras, screen placement) through the
// services CamInit fills.
TEST_F(CameraTest, ObjectsReachTheCamerasThroughTheirServices) {
  ObjRenderServices* svc = ObjGetRenderServices();
  ASSERT_TRUE(svc->screenToWorld && svc->worldToScreen && svc->screenSize && svc->camView &&
              svc->camSetFocal);
  Vec3 w, one = {1, 1, 0};
  ASSERT_EQ(0, svc->screenToWorld(7, &one, &w));
  EXPECT_EQ(kW - 1, w.x);
  Vec3 s;
  ASSERT_EQ(0, svc->worldToScreen(7, &w, &s));
  EXPECT_FLOAT_EQ(1.0f, s.y);
  int width = 0, height = 0;
  ASSERT_EQ(0, svc->screenSize(&width, &height));
  EXPECT_EQ(kW, width);
  EXPECT_EQ(kH, height);
  Camera* cam = CamGet(2);
  ASSERT_EQ(0, svc->camSetFocal(&cam->obj, 55.0f));
  ObjCamView view;
  ASSERT_EQ(0, svc->camView(&cam->obj, &view));
  EXPECT_FLOAT_EQ(55.0f, view.focalLength);
  EXPECT_EQ(0, memcmp(&view.projection, &cam->projection, sizeof(Mat4)));
  EXPECT_EQ(-1, svc->camView(ObjGetRoot(), &view));
}

TEST_F(CameraTest, ProjectionEdgeCases) {
  Camera c = *CamGet(0);
  // A near plane below 1 is used as 1 by the perspective projection.
  c.flags = 0;
  c.nearZ = 0.5f;
  c.farZ = 1000;
  CamUpdateMatrices(&c, 0);
  Mat4 p1;
  ProjPerspective(c.apertureW, c.apertureH, c.focalLength, 0, 0, 1.0f, 1000, &p1);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(c.projection.m[i], p1.m[i]) << i;
  // Orthographic half extents of 0 use the screen size minus one.
  c.flags = CAM_ORTHO;
  c.orthoHalfW = c.orthoHalfH = 0;
  CamUpdateMatrices(&c, 0);
  EXPECT_FLOAT_EQ(c.projection.m[0], 1.0f / (kW - 1));
  EXPECT_FLOAT_EQ(c.projection.m[5], 1.0f / (kH - 1));
  EXPECT_EQ(c.slopeH, 0.0f);
}

TEST_F(CameraTest, ResetWithoutResourceKeepsLensAndKillsOtherChildren) {
  Camera* cam = CamGet(2);
  Obj* extra = Folder("extra", 1, &cam->obj);
  const Mat4 projection = cam->projection;
  const float halfW = cam->orthoHalfW;
  EXPECT_EQ(1, CamSetup(&cam->obj, nullptr, 0, 0, 0));
  EXPECT_STREQ(cam->name, "");
  EXPECT_EQ(cam->orthoHalfW, halfW);
  EXPECT_EQ(0, memcmp(&projection, &cam->projection, sizeof projection));
  EXPECT_TRUE(extra->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_NE(ObjFindChildKan(&cam->obj), nullptr);
  EXPECT_FALSE(ObjFindChildVel(&cam->obj)->lnk.flags & OBJ_FLAG_DEAD);
}

TEST_F(CameraTest, SlotsTakeCameraResourcesByName) {
  Camera* cam = CamGet(1);
  ASSERT_EQ(0, ObjCamSetFromRes("menucam", 1));
  EXPECT_STREQ("menucam", cam->name);
  EXPECT_EQ(ResFind(nullptr, "menucam", RESSUB_CAM, nullptr), cam->resource);
  EXPECT_TRUE(cam->flags & CAM_DEPTH_CLEAR);
  EXPECT_EQ(1, ObjCamSetFromRes("menucam", 40));  // no such camera
  EXPECT_EQ(1, ObjCamSetFromRes("nocam", 1));
  EXPECT_STREQ("", cam->name);
  EXPECT_EQ(1, ObjCamSetFromRes(nullptr, 1));
  const ObjRenderServices saved = *ObjGetRenderServices();
  ObjGetRenderServices()->camSetup = nullptr;
  EXPECT_EQ(-1, ObjCamSetFromRes("menucam", 1));
  *ObjGetRenderServices() = saved;
}

TEST_F(CameraTest, MirrorFlipsOnlyDriftingPerspectiveCameras) {
  CamSetMirror(1);
  ResNode* cam3d = ResFind(nullptr, "cam3d", RESSUB_CAM, nullptr);
  ResNode* cam2d = ResFind(nullptr, "cam2d", RESSUB_CAM, nullptr);
  for (auto [res, expected] : {std::pair<ResNode*, float>{cam3d, -1.0f}, {cam2d, 1.0f}}) {
    Camera* cam = CamGet(3);
    cam->flags |= CAM_DRIFT;
    ASSERT_EQ(0, CamSetup(&cam->obj, res, 0, 0, 0));
    EXPECT_TRUE(cam->flags & CAM_DRIFT);
    EXPECT_EQ(reinterpret_cast<ObjVel*>(ObjFindChildVel(&cam->obj))->scale.x, expected)
        << res->name;
  }
}

// A pack's camera lies where the pack puts it (4-byte aligned, no pointer in it) and is read
// field by field: its 76 bytes set the camera up; fewer are no camera.
TEST_F(CameraTest, PackCamerasAreReadFieldByField) {
  const float rotation[3] = {0.1f, 0.2f, 0.3f};
  const packwrite::Bytes payload =
      packwrite::CameraPayload(false, 1, 2, 3, 0.8f, 0.5f, 500, rotation);
  ASSERT_EQ(static_cast<size_t>(packfmt::kCamSize), payload.size());
  alignas(8) uint8_t bytes[4 + packfmt::kCamSize];
  memcpy(bytes + 4, payload.data(), payload.size());
  ResNode res;
  memset(&res, 0, sizeof res);
  res.lnk.type = OBJ_NODE_RESOURCE;
  res.lnk.sub = RESSUB_CAM;
  strcpy(res.name, "packcam");
  res.data = bytes + 4;
  res.dataSize = payload.size();
  Camera* cam = CamGet(3);
  ASSERT_EQ(0, CamSetup(&cam->obj, &res, 0, 0, 0));
  EXPECT_STREQ("packcam", cam->name);
  EXPECT_FALSE(cam->flags & CAM_ORTHO);
  EXPECT_FLOAT_EQ(0.8f, cam->fovV);
  EXPECT_FLOAT_EQ(0.5f, cam->nearZ);
  EXPECT_FLOAT_EQ(500.0f, cam->farZ);
  EXPECT_FLOAT_EQ(35.0f, cam->focalLength);
  EXPECT_FLOAT_EQ(16.0f / 9.0f, cam->aspect);
  const ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildVel(&cam->obj));
  EXPECT_FLOAT_EQ(2.0f, vel->position.y);
  EXPECT_FLOAT_EQ(0.3f, vel->rotation.z);

  res.dataSize = payload.size() - 1;
  EXPECT_EQ(1, CamSetup(&cam->obj, &res, 0, 0, 0));
  EXPECT_STREQ("", cam->name);
}

// ---- Aim drift -------------------------------------------------------------------------------------

struct DriftTest : CameraTest {
  InputState* in = nullptr;
  void SetUp() override {
    CameraTest::SetUp();
    in = InputGetState();
    memset(in, 0, sizeof *in);
    CamGet(0)->flags |= CAM_DRIFT;
    CamDriftReset();
    CamDriftSetRange(100, 40, 0);
    CamDriftSetSpeed(0.01f, 0.01f, 0);  // below 1/16: the offset jumps to the target
    CamSetGunMotionScale(1.0f);
  }
  void Aim(int player, float x, float y, bool valid = true) {
    InputAxis* axes = in->groups[player].axes;
    axes[0].value = x;
    axes[1].value = y;
    axes[0].flags = valid ? 0 : INPUT_AXIS_AIM_INVALID;
  }
};

TEST_F(DriftTest, TargetsFromPlayersAim) {
  const struct {
    int mode;
    float p1x, p2x;
    bool p2valid;
    float expectX;
  } kCases[] = {
      {CAM_DRIFT_P1, 0.5f, 0.0f, true, 0.0f},   // centre
      {CAM_DRIFT_P1, 1.0f, 0.0f, true, 50.0f},  // right edge: range x scale / 2
      {CAM_DRIFT_P2, 0.5f, 0.0f, true, -50.0f},
      {CAM_DRIFT_BOTH, 1.0f, 0.5f, false, 25.0f},  // a player without aim still halves
  };
  for (const auto& c : kCases) {
    CamDriftSetMode(c.mode);
    Aim(0, c.p1x, 0.5f);
    Aim(1, c.p2x, 0.5f, c.p2valid);
    ASSERT_EQ(0, CamDriftUpdate());
    EXPECT_FLOAT_EQ(CamDriftGet()->current.x, c.expectX) << "mode " << c.mode;
  }
}

TEST_F(DriftTest, SmoothingAndModeSwitches) {
  CamDriftSetSpeed(1, 1, 1);
  CamDriftSetMode(CAM_DRIFT_P1);
  Aim(0, 1.0f, 0.5f);
  CamDriftUpdate();
  EXPECT_FLOAT_EQ(CamDriftGet()->current.x, 50.0f / 16);  // one sixteenth of the way a frame
  CamDriftSetMode(7);                                     // invalid: off, offset kept
  EXPECT_EQ(CamDriftGet()->mode, 0);
  EXPECT_FLOAT_EQ(CamDriftGet()->current.x, 50.0f / 16);
  CamDriftSetMode(0);
  EXPECT_EQ(CamDriftGet()->current.x, 0.0f);
}

// ---- Frustum and cone ------------------------------------------------------------------------------

TEST(Frustum, SphereCases) {
  Camera c{};
  c.nearZ = 1;
  c.farZ = 100;
  c.slopeV = 1;
  c.aspect = 1;
  c.orthoHalfW = c.orthoHalfH = 10;
  const struct {
    uint32_t flags;
    Vec3 centre;
    float r;
    int outside;
  } kCases[] = {
      {0, {0, 0, -0.5f}, 1, 0},   // reaches past the near plane
      {0, {0, 0, 2}, 1, -1},      // behind the camera
      {0, {0, 0, -102}, 1, -1},   // beyond far
      {0, {0, 6, -5}, 0.5f, -1},  // above the frustum at that depth
      {0, {5.4f, 0, -5}, 0.5f, 0},
      {CAM_ORTHO, {0, 10.4f, -90}, 0.5f, 0},  // orthographic: depth does not widen
      {CAM_ORTHO, {0, 11, -2}, 0.5f, -1},
  };
  for (const auto& k : kCases) {
    c.flags = k.flags;
    EXPECT_EQ(CamSphereOutside(&c, &k.centre, k.r), k.outside)
        << k.centre.x << "," << k.centre.y << "," << k.centre.z;
  }
}

TEST(Frustum, SpotConeBoxAndCulling) {
  const Vec3 apex = {0, 10, 0}, down = {0, -1, 0};
  Vec3 lo, hi;
  SpotConeViewBounds(&apex, &down, 10, 90, &lo, &hi, nullptr, nullptr);
  for (float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) EXPECT_FALSE(isnan(v));
  EXPECT_NEAR(lo.x, -7.071f, 1e-3);
  EXPECT_NEAR(hi.x, 7.071f, 1e-3);
  EXPECT_NEAR(lo.z, -7.071f, 1e-3);
  EXPECT_NEAR(hi.z, 7.071f, 1e-3);
  EXPECT_NEAR(lo.y, 0.0f, 1e-4);
  EXPECT_NEAR(hi.y, 10.0f, 1e-4);

  Camera cam{};
  Mat34Compose(&cam.world, nullptr, nullptr, nullptr);
  Mat34Compose(&cam.view, nullptr, nullptr, nullptr);
  cam.nearZ = 1;
  cam.farZ = 1000;
  cam.apertureW = cam.apertureH = 1;
  cam.focalLength = 10;
  CamUpdateMatrices(&cam, 0);
  ObjLightRes light{};
  light.spotRange = 5;
  light.spotConeAngle = 40;
  light.position = Vec3{0, 0, 10};  // behind the camera, pointing away
  light.direction = Vec3{0, 0, 1};
  float rect[4];
  EXPECT_EQ(1, SpotConeCulled(&cam, &light, nullptr, rect));
  light.position = Vec3{0, 0, -10};
  light.direction = Vec3{0, 0, -1};
  EXPECT_EQ(0, SpotConeCulled(&cam, &light, nullptr, rect));
  EXPECT_LE(rect[0], rect[2]);
  EXPECT_EQ(0, SpotConeCulled(nullptr, &light, nullptr, rect));
}

}  // namespace

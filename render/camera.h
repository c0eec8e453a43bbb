// Cameras: the body of a camera object (OBJSUB_CAM) with its lens, kind, world transform and
// every matrix derived from it; set-up from a camera resource, the per-frame rebuild, the
// projection builders, screen/world conversions and the mirror image of the reflection pass.
// Also the 256 light-group lists with their shadow intensities.
// Depends on: core (maths, frame clocks, the game log), objects (the object tree, key animations,
// velocity channels, world transforms, resources), render/video (screen size, video flags),
// render/renderlist (the light-group lists), render/camdrift (drift offset, free-camera pose).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;

// Camera flags.
enum {
  CAM_FREE_FLY = 0x01,
  CAM_ORTHO = 0x02,
  CAM_DEPTH_OFF = 0x04,
  CAM_DRIFT = 0x08,
  CAM_2D = 0x10,
  CAM_DEPTH_CLEAR = 0x20,
  CAM_RENDER_TARGET = 0x40,
  CAM_ROTATED = 0x80,
};

// Pass flags: what a pass draws. The view drawing (render/renderframe.cpp) adds them to the
// flags it hands to RenderListDraw, and through it to the programs' hooks.
enum {
  PASS_PRELIGHT = 0x10,       // the pre-light image
  PASS_FIRST = 0x20,          // the first-pass list, drawn before the main list
  PASS_MAIN = 0x40,           // the main list after a first pass
  PASS_MAIN_ONLY = 0x60,      // the main list of a view without a first pass
  PASS_BLOOM = 0x80,          // the view has bloom: the bloom output is drawn to
  PASS_GLOW = 0x100,          // the view has glow: the glow output is drawn to
  PASS_GBUFFER = 0x200,       // the deferred path's geometry fill
  PASS_BLENDED = 0x440,       // the transparent list, after the main list (0x400 + PASS_MAIN)
  PASS_AFTER_OPAQUE = 0x800,  // the after-opaque list
};

// Pass flags that select a stereo eye or a screen half.
enum {
  PASS_MONO = 0x1000,
  PASS_LEFT_EYE = 0x2000,
  PASS_RIGHT_EYE = 0x4000,
  PASS_EYE_APPLIED = 0x8000,
  PASS_LEFT_HALF = 0x20000,
  PASS_RIGHT_HALF = 0x40000,
  PASS_EYE_MASK = 0x66000,
};

// The camera record. Render views and render lists keep whole copies of it, header included.
struct Camera {
  Obj obj;
  ResNode* resource;
  char name[OBJ_NAME_SIZE];
  uint32_t flags;
  float fovH, fovV;  // radians
  float aspect;
  float resNear, resFar;
  float orthoHalfW, orthoHalfH;  // 0: screen width - 1 / height - 1
  float slopeH, slopeV;
  float nearZ, farZ;
  float apertureW, apertureH, focalLength;
  Mat34 world;
  Mat34 view;
  Mat34 cullInverse;
  Mat4 viewMatrix;
  Mat4 projection;
  Mat4 invProjection;
  Mat4 viewProj;
  Mat4 invViewProj;
  Vec3 forward;
  Vec3 velocity;  // per ms of game time
  int32_t renderTarget;
  void* ownedBuffer;
  uint32_t ownedSize;
};
static_assert(offsetof(Camera, resource) == offsetof(ObjCamera, resource), "camera head");
static_assert(offsetof(Camera, name) == offsetof(ObjCamera, name), "camera head");
static_assert(offsetof(Camera, flags) == offsetof(ObjCamera, flags), "camera head");

// Set-up from a RESSUB_CAM resource: 0, 1 when the resource is missing, of another type, empty
// or shorter than a camera (the camera keeps its lens and matrices, its name is emptied and its
// children other than its key animation and velocity channel are killed).
int CamSetup(Obj* camera, ResNode* camRes, int flags, float pathSpeed, int keepPlacement);
// The per-frame update of a camera object: world, then matrices (pass flags 0).
void CamObjUpdate(Camera* cam);
void CamUpdateWorld(Camera* cam);
// Rebuilds view, projection and derived matrices; the result of the last 4x4 inverse.
int CamUpdateMatrices(Camera* cam, uint32_t passFlags);
void CamSetReflection(Camera* cam, const Vec3* planePoint, const Vec3* planeAngles);
void CamObliqueClip(Camera* cam, float x, float y, float z, float w);
void CamSetMirror(int on);

// Screen points and depth in 0..1. 0, or -1 without a camera.
int CamScreenToWorld(int slot, const Vec3* screen, Vec3* world);
int CamWorldToScreen(int slot, const Vec3* world, Vec3* screen);
int CamScreenToWorldRec(const Camera* cam, const Vec3* screen, Vec3* world);
int CamWorldToScreenRec(const Camera* cam, const Vec3* world, Vec3* screen);

// Projection builders (column-major); a null out discards the result.
void ProjPerspective(float apertureW, float apertureH, float focalLength, float unused1,
                     float unused2, float nearZ, float farZ, Mat4* out);
void ProjOrtho(float left, float right, float bottom, float top, float nearZ, float farZ,
               Mat4* out);
void ProjFrustumFromRect(float top, float bottom, float left, float right, float focalLength,
                         float nearZ, float farZ, Mat4* out);

int CamCycleRes(int step);
float CamFovFromAperture(const Camera* cam);
int MathSign(float x);

// The camera of slot 0..7 (null when none).
Camera* CamGet(int slot);
// Eye separation and convergence distance that the stereo eye projections use.
void CamSetStereo(float eyeSeparation, float convergence);

// The light groups: 256 render lists of light objects and a table of shadow intensities.
enum { LIGHT_GROUP_COUNT = 256 };
struct RenderList;
RenderList* LightGroupGet(int group);
float* LightGroupShadowIntensities();
int LightGroupsInit();
void LightGroupsReset();
// Takes a light out of every light-group list and puts it into the list of its group (0..255).
void LightGroupPlace(Obj* light, int group);

// Fills the members of the object tree's renderer table that video textures and the appearance
// switches use: the texture functions on unit 0 through the state cache, the forgetting of a
// deleted texture name, and whether blended objects take their lists anew. The top layer calls
// it where it binds the other members.
void CamBindObjTextureServices(ObjRenderServices* services);

// Start-up and shutdown steps; 0. CamInit also installs the camera subtype's step.
int CamInit();
int CamShutdown();

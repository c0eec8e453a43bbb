// Cameras: set-up, the per-frame rebuild, projections, screen conversions, the reflection
// mirror, and the light-group lists.
#include "render/camera.h"

#include <math.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/gamelog.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "render/camdrift.h"
#include "render/imm.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"

// Builds the matrices of the camera objects and keeps the services tied to them. CamSetup fills a
// camera from its resource; from then on CamStep runs CamUpdateWorld, which places the camera from
// its object, the drift or the free pose, and then CamUpdateMatrices, which derives view,
// projection, inverses and slopes. That order matters because the view is the inverse of the world
// matrix. The screen conversions read the results, and CamSetReflection reworks them for a
// mirrored view. CamInit hooks the step and the conversions into the object system; light groups
// and object textures have set-up calls of their own.
enum { kVidFlagRotated = 0x8 };

static int gMirror;
static int gKeepCullCamera;
static float gEyeSeparation, gConvergence;
static RenderList gLightGroups[LIGHT_GROUP_COUNT];

static void ScreenSize(float* w, float* h) {
  int iw = 0, ih = 0;
  // Sizes of 1 or less are replaced too, since W - 1 and H - 1 are used as divisors.
  if (VidGetScreenSize(&iw, &ih) != 0 || iw <= 1 || ih <= 1) {
    iw = 1280;
    ih = 720;
  }
  *w = static_cast<float>(iw);
  *h = static_cast<float>(ih);
}

static void Mat4Zero(Mat4* m) { memset(m, 0, sizeof *m); }

static void Mat34ToMat4(const Mat34* a, Mat4* out) {
  for (int c = 0; c < 3; c++) {
    for (int r = 0; r < 3; r++) out->m[4 * c + r] = a->rot.m[3 * c + r];
    out->m[4 * c + 3] = 0.0f;
  }
  out->m[12] = a->pos.x;
  out->m[13] = a->pos.y;
  out->m[14] = a->pos.z;
  out->m[15] = 1.0f;
}

// in and out must be different arrays: out is written while in is still being read.
static void Mat4Apply(const Mat4* m, const float in[4], float out[4]) {
  for (int r = 0; r < 4; r++) {
    out[r] = m->m[r] * in[0] + m->m[4 + r] * in[1] + m->m[8 + r] * in[2] + m->m[12 + r] * in[3];
  }
}

static Vec3 Mat34Point(const Mat34* m, const Vec3& p) {
  const float* r = m->rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m->pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m->pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m->pos.z};
}

// ---- Projections ---------------------------------------------------------------------------------

static float NearClamped(float nearZ) { return nearZ < 1.0f ? 1.0f : nearZ; }

// Maps view z = -n to -1 and z = -farZ to 1 after the divide by w, which m[11] sets to -z. With n
// = 1 and farZ = 3, m[10] is -2 and m[14] is -3, so z = -3 gives 3 over w = 3. farZ must differ
// from n.
static void PerspectiveDepth(Mat4* p, float n, float farZ) {
  p->m[10] = -(n + farZ) / (farZ - n);
  p->m[11] = -1.0f;
  p->m[14] = -(2.0f * n * farZ) / (farZ - n);
}

// The aperture is scaled from the distance focalLength * 0.1 to the near plane, so the near
// distance cancels out of the two scale terms: aperture 3.6 with focal length 36 gives m[0] = 2.
// The three unnamed arguments have no effect.
void ProjPerspective(float apertureW, float apertureH, float focalLength, float, float, float nearZ,
                     float farZ, Mat4* out) {
  Mat4 p;
  Mat4Zero(&p);
  const float n = NearClamped(nearZ);
  const float s = n / (focalLength * 0.1f);
  const float hw = apertureW * 0.5f * s, hh = apertureH * 0.5f * s;
  p.m[0] = 2.0f * n / (2.0f * hw);
  p.m[5] = 2.0f * n / (2.0f * hh);
  PerspectiveDepth(&p, n, farZ);
  if (out) *out = p;
}

void ProjOrtho(float left, float right, float bottom, float top, float nearZ, float farZ,
               Mat4* out) {
  Mat4 p;
  Mat4Zero(&p);
  p.m[0] = 2.0f / (right - left);
  p.m[5] = 2.0f / (top - bottom);
  p.m[10] = -2.0f / (farZ - nearZ);
  p.m[12] = -(right + left) / (right - left);
  p.m[13] = -(top + bottom) / (top - bottom);
  p.m[14] = -(farZ + nearZ) / (farZ - nearZ);
  p.m[15] = 1.0f;
  if (out) *out = p;
}

void ProjFrustumFromRect(float top, float bottom, float left, float right, float focalLength,
                         float nearZ, float farZ, Mat4* out) {
  Mat4 p;
  Mat4Zero(&p);
  const float n = NearClamped(nearZ);
  // Brings the rectangle to the near plane. When right is at least top, the rectangle is taken to
  // lie at focalLength * 0.1; a larger top multiplies that distance by top / right.
  const float s = n / (focalLength * 0.1f * fmaxf(top, right) / right);
  const float w = right * s - left * s, h = top * s - bottom * s;
  p.m[0] = 2.0f * n / w;
  p.m[5] = 2.0f * n / h;
  // Zero for a centred rectangle; an off-centre one skews the frustum, as left -1 and right 3 give
  // 0.5 at any scale.
  p.m[8] = (left * s + right * s) / w;
  p.m[9] = (bottom * s + top * s) / h;
  PerspectiveDepth(&p, n, farZ);
  if (out) *out = p;
}

// ---- Set-up --------------------------------------------------------------------------------------

static void VelReset(ObjVel* vel) {
  // The memset below runs from motion to the end of the record, so the name is put aside and
  // restored; what lies before motion is untouched.
  const char* keep = vel->name;
  char name[OBJ_NAME_SIZE];
  memcpy(name, keep, sizeof name);
  const size_t from = offsetof(ObjVel, motion);
  memset(reinterpret_cast<char*>(vel) + from, 0, sizeof(ObjVel) - from);
  memcpy(vel->name, name, sizeof name);
  vel->scale = Vec3{1, 1, 1};
  ObjVelBuildMatrix(vel);
}

static void CopyTag(Obj* from, Obj* to) {
  to->lnk.flags = static_cast<uint16_t>((to->lnk.flags & ~OBJ_FLAG_TAG_MASK) |
                                        (from->lnk.flags & OBJ_FLAG_TAG_MASK));
}

static void KillOtherChildren(Obj* camera, Obj* keepA, Obj* keepB) {
  for (Obj* c = ObjFirstChild(camera); c; c = ObjNextSibling(c)) {
    if (c != keepA && c != keepB) ObjKill(c);
  }
}

// A camera object as the objects see it (attachments to cameras, screen placement, set-up):
// a camera made without the renderer's record size is the head alone.
static Camera* WholeCamera(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_CAM) return nullptr;
  if (ObjGetRenderServices()->camRecordSize < sizeof(Camera)) return nullptr;
  return reinterpret_cast<Camera*>(obj);
}

// Reuses the camera's key animation and velocity children or creates them, then fills the camera
// from its resource. Returns 1 when the object is no whole camera or the resource cannot be read.
int CamSetup(Obj* camera, ResNode* camRes, int flags, float pathSpeed, int keepPlacement) {
  Camera* cam = WholeCamera(camera);
  if (!cam) return 1;
  cam->resource = nullptr;
  cam->ownedBuffer = nullptr;
  Obj* kan = ObjFindChildKan(camera);
  Obj* velObj = ObjFindChildVel(camera);
  if (!kan) {
    ObjCreateKan(&kan, OBJKAN_MODE_PATH, nullptr, ObjChildList(camera));
    if (!kan) return 0;
    CopyTag(camera, kan);
  }
  if (!velObj) {
    ObjCreate(&velObj, OBJSUB_VEL, sizeof(ObjVel), 0);
    if (!velObj) return 0;
    ObjAppendChild(camera, velObj);
    CopyTag(camera, velObj);
  }
  ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
  VelReset(vel);
  ObjKanSetRes(kan, nullptr);

  ResCam record;
  const ResCam* rc = ResCamRead(camRes, &record) == 0 ? &record : nullptr;
  if (!rc) {
    cam->name[0] = '\0';
    KillOtherChildren(camera, kan, velObj);
    return 1;
  }
  cam->resource = camRes;
  const bool ortho = (rc->flags & 0x1) != 0;
  // Of the old flags only CAM_DRIFT survives, so free flight ends unless the caller passes it in
  // again. The projection kind comes from the resource: CAM_ORTHO in the argument is dropped.
  cam->flags = (cam->flags & CAM_DRIFT) | (static_cast<uint32_t>(flags) & ~CAM_ORTHO) |
               (ortho ? (CAM_ORTHO | CAM_DEPTH_CLEAR) : CAM_DEPTH_CLEAR);

  cam->apertureW = rc->frameAspect;
  cam->apertureH = rc->zoom;
  cam->focalLength = rc->lens;
  // A zero aspect is replaced because orthoHalfH divides by it. With width 8 and aspect 2 the half
  // extents are 4 and 2.
  float aspect = rc->aspect != 0.0f ? rc->aspect : 1.0f;
  cam->orthoHalfW = rc->width * 0.5f;
  cam->orthoHalfH = rc->width * 0.5f / aspect;
  strncpy(cam->name, camRes->name, OBJ_NAME_SIZE - 1);
  cam->name[OBJ_NAME_SIZE - 1] = '\0';
  cam->fovV = rc->fov;
  // The 5 is half the aperture times 10, the same scale as focalLength * 0.1 in the projection:
  // aperture 3.6 and focal length 36 give a slope of 0.5.
  cam->fovH = 2.0f * atanf(cam->apertureW * 5.0f / cam->focalLength);
  cam->resNear = cam->nearZ = rc->nearZ;
  cam->resFar = cam->farZ = rc->farZ;
  if ((gVidFlags & kVidFlagRotated) || (cam->flags & CAM_ROTATED)) {
    // A quarter-turned picture swaps the roles of width and height, so extents, angles and aspect
    // are exchanged; CamUpdateWorld rolls the camera under the same condition.
    float t = cam->orthoHalfW;
    cam->orthoHalfW = cam->orthoHalfH;
    cam->orthoHalfH = t;
    t = cam->fovH;
    cam->fovH = cam->fovV;
    cam->fovV = t;
    aspect = 1.0f / aspect;
  }
  cam->aspect = aspect;
  cam->slopeV = tanf(cam->fovV * 0.5f);
  cam->slopeH = tanf(cam->fovH * 0.5f);

  if (!keepPlacement) {
    // A key animation named like the camera resource drives the camera; without one the resource's
    // fixed position and rotation are used.
    ResNode* path = ResFind(nullptr, camRes->name, RESSUB_KAN, nullptr);
    if (path) {
      ObjKanSetRes(kan, path);
      ObjKanSetFlags(kan, (path->lnk.flags & 0x1) ? 1u : 0u);
      ObjKanAdvance(kan, 0, 0);
      ObjKanSetSpeed(kan, pathSpeed > 0.0f ? pathSpeed : 0.0f, 0.0f);
    } else {
      vel->position = rc->position;
      vel->rotation = Vec3{rc->rotation[0], rc->rotation[1], rc->rotation[2]};
    }
  }
  vel->flags |= OBJVEL_SCALE;
  vel->scale = Vec3{1, 1, 1};
  // The mirror applies to cameras with drift that are not orthographic. It is read only here, so
  // CamSetMirror takes effect at the next set-up.
  if (gMirror && (cam->flags & (CAM_DRIFT | CAM_ORTHO)) == CAM_DRIFT) vel->scale.x = -1.0f;
  ObjVelBuildMatrix(vel);

  CamUpdateWorld(cam);
  CamUpdateMatrices(cam, 0);
  return 0;
}

// ---- Per frame -----------------------------------------------------------------------------------

void CamUpdateWorld(Camera* cam) {
  if (!cam) return;
  Mat34 world;
  // Free flight replaces the whole placement: object transform, drift and roll are skipped, and
  // the velocity is zero however fast the pose moves.
  if (cam->flags & CAM_FREE_FLY) {
    Vec3 pos, angles;
    CamFreeGetPose(nullptr, &pos, &angles);
    Mat34Compose(&world, &angles, &pos, nullptr);
    cam->velocity = Vec3{0, 0, 0};
    cam->world = world;
    return;
  }
  const int n = ObjGetWorldTransform(0, &cam->obj, &world, nullptr, nullptr, nullptr);
  if (gKeepCullCamera) Mat34Invert(&cam->cullInverse, &world);
  if (cam->flags & CAM_DRIFT) {
    Mat34 drift;
    CamDriftMatrix(&drift);
    Mat34Mul(&world, &world, &drift);
  }
  if ((gVidFlags & kVidFlagRotated) || (cam->flags & CAM_ROTATED)) {
    Mat34 roll;
    Mat3RotateAxis(&roll.rot, -1.57f, 2);
    roll.pos = Vec3{0, 0, 0};
    Mat34Mul(&world, &roll, &world);
  }
  if (n <= 0) {
    cam->velocity = Vec3{0, 0, 0};
  } else if (FrameClock.gameMs != 0) {
    // Units per millisecond, measured from the position still stored in cam->world: 32 units in 16
    // ms give 2. With gameMs at 0 the last velocity stands, which avoids dividing by zero.
    const float inv = 1.0f / static_cast<float>(FrameClock.gameMs);
    cam->velocity =
        Vec3{(world.pos.x - cam->world.pos.x) * inv, (world.pos.y - cam->world.pos.y) * inv,
             (world.pos.z - cam->world.pos.z) * inv};
  }
  cam->world = world;
}

// The view-space point of an NDC point through the inverse projection.
static void Unproject(const Mat4* inv, float x, float y, float z, float out[4]) {
  const float in[4] = {x, y, z, 1.0f};
  Mat4Apply(inv, in, out);
  if (out[3] != 0.0f) {
    for (int i = 0; i < 3; i++) out[i] /= out[3];
  }
}

// passFlags matter only for perspective cameras in an eye pass. Returns -1 for a null camera,
// otherwise the result of inverting viewProj.
int CamUpdateMatrices(Camera* cam, uint32_t passFlags) {
  if (!cam) return -1;
  float W, H;
  ScreenSize(&W, &H);
  Mat34Invert(&cam->view, &cam->world);
  Mat34ToMat4(&cam->view, &cam->viewMatrix);

  Mat4* P = &cam->projection;
  if ((cam->flags & (CAM_ORTHO | CAM_2D)) == (CAM_ORTHO | CAM_2D)) {
    Mat4Zero(P);
    // World units are pixels with y downward: (0, 0) maps to (-1, 1) and (W - 1, H - 1) to (1,
    // -1).
    P->m[0] = 2.0f / (W - 1.0f);
    P->m[5] = -2.0f / (H - 1.0f);
    P->m[10] = -2.0f;
    P->m[12] = -1.0f;
    P->m[13] = 1.0f;
    P->m[14] = -1.0f;
    P->m[15] = 1.0f;
  } else if (cam->flags & CAM_ORTHO) {
    const float hw = cam->orthoHalfW != 0.0f ? cam->orthoHalfW : W - 1.0f;
    const float hh = cam->orthoHalfH != 0.0f ? cam->orthoHalfH : H - 1.0f;
    Mat4Zero(P);
    P->m[0] = 1.0f / hw;
    P->m[5] = 1.0f / hh;
    P->m[10] = -2.0f / (cam->farZ - cam->nearZ);
    P->m[14] = -(cam->farZ + cam->nearZ) / (cam->farZ - cam->nearZ);
    P->m[15] = 1.0f;
  } else if ((passFlags & PASS_EYE_MASK) && gConvergence > 0.0f) {
    const float d = cam->focalLength * 0.1f;
    const float t = tanf(cam->fovV * 0.5f);
    const float top = t * d;
    const float g = gConvergence, e = gEyeSeparation;
    // Half the view width at the convergence distance g. Each eye's edges are shifted there by
    // half the separation and scaled back to d: a = 10, e = 2, d = 1 and g = 10 give -0.9 to 1.1
    // for the left eye and -1.1 to 0.9 for the right.
    const float a = t * g * cam->aspect;
    float left, right;
    if (passFlags & (PASS_LEFT_EYE | PASS_LEFT_HALF)) {
      left = -(a - e * 0.5f) * d / g;
      right = (a + e * 0.5f) * d / g;
    } else {
      left = -(a + e * 0.5f) * d / g;
      right = (a - e * 0.5f) * d / g;
    }
    ProjFrustumFromRect(top, -top, left, right, cam->focalLength, cam->nearZ, cam->farZ, P);
  } else {
    ProjPerspective(cam->apertureW, cam->apertureH, cam->focalLength, 0, 0, cam->nearZ, cam->farZ,
                    P);
  }

  Mat4Invert(&cam->invProjection, P);
  Mat4Mul(&cam->viewProj, P, &cam->viewMatrix);
  const int rc = Mat4Invert(&cam->invViewProj, &cam->viewProj);

  // Slopes: how far the frustum's corner edge moves sideways per unit of depth.
  float n[4], f[4];
  // The top right corner at the near and far planes. If x goes from 0.5 to 1.5 while z goes from
  // -1 to -3, the depth is 2 and slopeH 0.5; an orthographic view gives 0. With no depth between
  // them the earlier slopes stay.
  Unproject(&cam->invProjection, 1.0f, 1.0f, -1.0f, n);
  Unproject(&cam->invProjection, 1.0f, 1.0f, 1.0f, f);
  const float depth = -(f[2] - n[2]);
  if (depth != 0.0f) {
    cam->slopeH = (f[0] - n[0]) / depth;
    cam->slopeV = (f[1] - n[1]) / depth;
  }
  // The camera looks along its negative z axis, the third column of the rotation.
  cam->forward = Vec3{-cam->world.rot.m[6], -cam->world.rot.m[7], -cam->world.rot.m[8]};
  return rc;
}

void CamObjUpdate(Camera* cam) {
  CamUpdateWorld(cam);
  CamUpdateMatrices(cam, 0);
}

// The camera subtype's step: rebuild, then the view of the camera's slot takes a copy.
static void CamStep(Obj* obj, Obj*, int) {
  Camera* cam = reinterpret_cast<Camera*>(obj);
  CamObjUpdate(cam);
  for (int slot = 0; slot < OBJ_CAM_SLOTS; slot++) {
    if (ObjGetCam(slot) == obj) {
      RenderViewSetCamera(RenderViewGet(slot), cam);
      break;
    }
  }
}

// ---- Reflection ----------------------------------------------------------------------------------

static int Sign(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }
int MathSign(float x) { return Sign(x); }

// Replaces the near plane with the given view-space plane by rewriting the third row of the
// projection. viewProj and the inverses are not touched, and a later CamUpdateMatrices call
// rebuilds the projection without the clip, so this comes last.
void CamObliqueClip(Camera* cam, float x, float y, float z, float w) {
  if (!cam) return;
  float* P = cam->projection.m;
  // The corner of the view volume opposite the plane, in view space. The scale k makes the new far
  // plane pass through it. This presumes a perspective projection, where P[0], P[5] and P[14] are
  // not 0.
  const float q[4] = {(static_cast<float>(Sign(x)) + P[8]) / P[0],
                      (static_cast<float>(Sign(y)) + P[9]) / P[5], -1.0f, (1.0f + P[10]) / P[14]};
  const float dot = x * q[0] + y * q[1] + z * q[2] + w * q[3];
  if (dot == 0.0f) return;
  const float k = 2.0f / dot;
  P[2] = x * k;
  P[6] = y * k;
  // The near plane is the sum of the third and fourth rows; the added 1 cancels the -1 that the
  // fourth row holds for z.
  P[10] = z * k + 1.0f;
  P[14] = w * k;
}

// Needs an up-to-date view. A second call with the same plane turns the view back, since a
// reflection undoes itself.
void CamSetReflection(Camera* cam, const Vec3* planePoint, const Vec3* planeAngles) {
  if (!cam || !planePoint || !planeAngles) return;
  Vec3 n;
  EulerToVec(planeAngles, &n);
  Mat34 R;
  for (int c = 0; c < 3; c++) {
    const float nc = (&n.x)[c];
    // The identity less twice the normal's outer product: normal (0, 1, 0) keeps x and z and
    // negates y.
    for (int r = 0; r < 3; r++) R.rot.m[3 * c + r] = (r == c ? 1.0f : 0.0f) - 2.0f * (&n.x)[r] * nc;
  }
  const float nq = n.x * planePoint->x + n.y * planePoint->y + n.z * planePoint->z;
  // Moves the reflection onto the plane: for a plane at y = 3 the offset is 6, so y = 1 goes to 5.
  R.pos = Vec3{2.0f * nq * n.x, 2.0f * nq * n.y, 2.0f * nq * n.z};
  Mat34Mul(&cam->view, &cam->view, &R);
  // CamUpdateMatrices derives the view from world, so the reflected view has to be written back
  // there first.
  Mat34Invert(&cam->world, &cam->view);
  CamUpdateMatrices(cam, 0);
  // The plane in view space, facing away from the camera.
  const float* v = cam->view.rot.m;
  Vec3 m = {v[0] * n.x + v[3] * n.y + v[6] * n.z, v[1] * n.x + v[4] * n.y + v[7] * n.z,
            v[2] * n.x + v[5] * n.y + v[8] * n.z};
  const Vec3 q = Mat34Point(&cam->view, *planePoint);
  float d = -(m.x * q.x + m.y * q.y + m.z * q.z);
  // The camera is the origin of view space, so the sign of d tells its side of the plane. Normal
  // (0, 0, 1) through z = -5 gives d = 5 and is flipped to (0, 0, -1) with -5.
  if (d > 0.0f) {
    m = Vec3{-m.x, -m.y, -m.z};
    d = -d;
  }
  CamObliqueClip(cam, m.x, m.y, m.z, d);
}

void CamSetMirror(int on) { gMirror = on; }
// A convergence of 0 or less turns the eye frusta off and leaves the plain perspective.
void CamSetStereo(float eyeSeparation, float convergence) {
  gEyeSeparation = eyeSeparation;
  gConvergence = convergence;
}

// ---- Screen conversions ---------------------------------------------------------------------------

int CamScreenToWorldRec(const Camera* cam, const Vec3* screen, Vec3* world) {
  if (!cam || !screen || !world) return -1;
  float W, H;
  ScreenSize(&W, &H);
  if (cam->flags & CAM_2D) {
    *world = Vec3{screen->x * (W - 1.0f), screen->y * (H - 1.0f), screen->z};
    return 0;
  }
  float v[4];
  // Screen coordinates run 0 to 1 on all three axes; with a perspective camera z = 0 is the near
  // plane and 1 the far plane.
  Unproject(&cam->invProjection, 2.0f * screen->x - 1.0f, 2.0f * screen->y - 1.0f,
            2.0f * screen->z - 1.0f, v);
  *world = Mat34Point(&cam->world, Vec3{v[0], v[1], v[2]});
  return 0;
}

int CamWorldToScreenRec(const Camera* cam, const Vec3* world, Vec3* screen) {
  if (!cam || !world || !screen) return -1;
  float W, H;
  ScreenSize(&W, &H);
  if (cam->flags & CAM_2D) {
    *screen = Vec3{world->x / (W - 1.0f), world->y / (H - 1.0f), world->z};
    return 0;
  }
  const float in[4] = {world->x, world->y, world->z, 1.0f};
  float c[4];
  Mat4Apply(&cam->viewProj, in, c);
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  *screen = Vec3{c[0] / w * 0.5f + 0.5f, c[1] / w * 0.5f + 0.5f, c[2] / w * 0.5f + 0.5f};
  return 0;
}

// A slot's camera object is a whole camera record only when the renderer's services made it so;
// without them the objects make the head alone, which must not be read as a camera.
Camera* CamGet(int slot) {
  if (ObjGetRenderServices()->camRecordSize < sizeof(Camera)) return nullptr;
  return reinterpret_cast<Camera*>(ObjGetCam(slot));
}

int CamScreenToWorld(int slot, const Vec3* screen, Vec3* world) {
  return CamScreenToWorldRec(CamGet(slot), screen, world);
}
int CamWorldToScreen(int slot, const Vec3* world, Vec3* screen) {
  return CamWorldToScreenRec(CamGet(slot), world, screen);
}

int CamCycleRes(int step) {
  Camera* cam = CamGet(0);
  if (!cam) return -1;
  ResNode* found[256];
  int count = 0, current = -1;
  // Lists the camera resources by index until one is missing, one repeats or 256 are held. ResFind
  // takes the counter by address, so it gets a copy and i stays intact.
  for (int i = 0; count < 256; i++) {
    int counter = i;
    ResNode* r = ResFind(nullptr, "*", RESSUB_CAM, &counter);
    if (!r) break;
    bool seen = false;
    for (int k = 0; k < count; k++) seen = seen || found[k] == r;
    if (seen) break;
    if (r == cam->resource) current = count;
    found[count++] = r;
  }
  if (count == 0) return -1;
  // When the current resource is not in the list, current is -1 and a step of 1 starts at entry 0.
  // Stepping past either end also goes to entry 0, not to the last.
  int next = current + step;
  if (next < 0 || next >= count) next = 0;
  CamSetup(&cam->obj, found[next], CAM_DEPTH_CLEAR, 1.0f, 0);
  return 0;
}

float CamFovFromAperture(const Camera* cam) {
  if (!cam || cam->focalLength == 0.0f || cam->aspect == 0.0f) return 0.0f;
  return 2.0f * atanf(cam->apertureW * 10.0f / (cam->focalLength * 2.0f)) / cam->aspect;
}

// ---- Light groups ----------------------------------------------------------------------------------

RenderList* LightGroupGet(int group) {
  return group >= 0 && group < LIGHT_GROUP_COUNT ? &gLightGroups[group] : nullptr;
}
// One table of group shadow intensities: the render-state cache's, which the light upload keeps.
float* LightGroupShadowIntensities() { return RStateGet()->lightGroupShadow; }

int LightGroupsInit() {
  int rc = 0;
  // -1 matches no group, so without deferred lighting none gets screenExtents here.
  const int deferredGroup =
      RenderGetConfig()->deferred ? RenderGetConfig()->deferredLightGroup : -1;
  for (int i = 0; i < LIGHT_GROUP_COUNT; i++) {
    // Most groups never hold a light: their buffers wait for the first.
    rc = RenderListInitOnFirstPush(&gLightGroups[i], LightGroupGetDefaultSize(i));
    if (rc < 0) return rc;
    gLightGroups[i].cullEnabled = 1;
    gLightGroups[i].debugDraw = 1;
    if (i == deferredGroup) gLightGroups[i].screenExtents = 1;
  }
  return rc;
}

void LightGroupsReset() {
  for (int i = 0; i < LIGHT_GROUP_COUNT; i++) {
    RenderListClear(&gLightGroups[i]);
    RStateGet()->lightGroupShadow[i] = -1.0f;
  }
}

// ---- Start-up ------------------------------------------------------------------------------------

// ---- GL textures of objects (video textures) -----------------------------------------------------

static uint32_t ObjTextureCreate() {
  GLuint texture = 0;
  gGL->GenTextures(1, &texture);
  if (!texture) return 0;
  RStateBindTexture(0, GL_TEXTURE0, texture);
  // The GL's default minifying filter expects mipmaps, and the uploads here fill level 0 only, so
  // without this the texture would be incomplete.
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

static void ObjTextureDelete(uint32_t texture) {
  GLuint name = texture;
  if (name) gGL->DeleteTextures(1, &name);
}

static int ObjTextureCompressed(uint32_t texture, uint32_t format, int w, int h, int bytes,
                                const void* data) {
  if (!texture || !data || w <= 0 || h <= 0 || bytes <= 0) return -1;
  gGL->Enable(GL_TEXTURE_2D);
  RStateBindTexture(0, GL_TEXTURE0, texture);
  gGL->CompressedTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, bytes, data);
  return 0;
}

static int ObjTexturePixels(uint32_t texture, uint32_t format, int w, int h, const void* pixels,
                            int sub) {
  if (!texture || !pixels || w <= 0 || h <= 0) return -1;
  gGL->Enable(GL_TEXTURE_2D);
  RStateBindTexture(0, GL_TEXTURE0, texture);
  // Rows are read as tightly packed: three RGB pixels take 9 bytes, where the default alignment of
  // 4 would step 12 per row.
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (sub) {
    // Overwrites existing storage, so a full upload at least this large must have come before.
    gGL->TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
  } else {
    gGL->TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE,
                    pixels);
  }
  return 0;
}

static void ObjTextureForget(uint32_t texture) { RStateForgetTexture(texture); }

// Deferred lighting draws blended objects in lists of their own: an object that becomes blended
// takes its lists anew unless they are kept.
static int RelistOnBlend() {
  const RenderConfig* c = RenderGetConfig();
  return c->deferred && !c->keepListsOnAlpha;
}

void CamBindObjTextureServices(ObjRenderServices* svc) {
  svc->textureForget = ObjTextureForget;
  svc->textureCreate = ObjTextureCreate;
  svc->textureDelete = ObjTextureDelete;
  svc->textureCompressed = ObjTextureCompressed;
  svc->texturePixels = ObjTexturePixels;
  svc->relistOnBlend = RelistOnBlend;
}

void LightGroupPlace(Obj* light, int group) {
  if (!light) return;
  // Removing the light from every group that holds anything keeps it in one group at a time.
  for (int g = 0; g < LIGHT_GROUP_COUNT; g++) {
    if (gLightGroups[g].count > 0) RenderListRemove(&gLightGroups[g], light);
  }
  const int g = group < 0 ? 0 : (group > 255 ? 255 : group);
  RenderListPush(&gLightGroups[g], light, nullptr);
}

static int CamView(Obj* obj, ObjCamView* out) {
  const Camera* cam = WholeCamera(obj);
  if (!cam || !out) return -1;
  out->world = cam->world;
  out->viewProj = cam->viewProj;
  out->projection = cam->projection;
  out->invProjection = cam->invProjection;
  out->focalLength = cam->focalLength;
  return 0;
}
static int CamSetFocal(Obj* obj, float focalLength) {
  Camera* cam = WholeCamera(obj);
  if (!cam) return -1;
  // The projection picks this up at the next CamUpdateMatrices.
  cam->focalLength = focalLength;
  return 0;
}

int CamInit() {
  CamDriftReset();
  ObjGetSubtypeOps(OBJSUB_CAM)->step = CamStep;
  ObjRenderServices* svc = ObjGetRenderServices();
  svc->screenToWorld = CamScreenToWorld;
  svc->worldToScreen = CamWorldToScreen;
  svc->screenSize = VidGetScreenSize;
  svc->camView = CamView;
  svc->camSetFocal = CamSetFocal;
  return 0;
}

int CamShutdown() { return 0; }

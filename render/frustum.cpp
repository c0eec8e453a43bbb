// Frustum tests and spot-cone bounds.
#include "render/frustum.h"

#include <math.h>

#include "objects/objlight.h"

// Tests bounding spheres and spot-light cones against a camera's view volume, in view space, where
// the camera looks along negative z and depths run from -nearZ to -farZ. World positions first
// pass through ToView. A cone is reduced to an axis-aligned view-space box by SpotConeViewBounds,
// which can also project that box to a screen rectangle, and SpotConeCulled then compares the box
// with the view's sides. No state is kept between calls.
static Vec3 ToView(const Camera* cam, const Vec3& p) {
  // The rotation is stored by columns: r[0], r[1], r[2] are the view-space image of the world x
  // axis.
  const float* r = cam->view.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + cam->view.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + cam->view.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + cam->view.pos.z};
}

int CamSphereOutside(const Camera* cam, const Vec3* c, float r) {
  if (!cam || !c) return 0;
  // With nearZ 1, farZ 100 and radius 2, a centre at z = 1.5 is out (above 1) and so is one at z =
  // -103 (below -102).
  if (c->z > r - cam->nearZ || c->z < -cam->farZ - r) return -1;
  const bool ortho = (cam->flags & CAM_ORTHO) != 0;
  // An orthographic view has the same half height at every depth; in perspective it grows with
  // distance: z = -10, slopeV 0.5 and radius 1 give 6.
  const float e = ortho ? cam->orthoHalfH + r : fabsf(c->z) * cam->slopeV + r;
  if (fabsf(c->y) > e) return -1;
  const float h = ortho ? cam->orthoHalfW + r : e * cam->aspect;
  if (fabsf(c->x) > h) return -1;
  return 0;
}

int CamSphereOutsideWorld(const Camera* cam, const Vec3* worldCentre, float radius,
                          Vec3* viewCentreOut) {
  if (!cam || !worldCentre) return 0;
  const Vec3 v = ToView(cam, *worldCentre);
  // Written before the test, so the caller gets the centre for a culled sphere too.
  if (viewCentreOut) *viewCentreOut = v;
  return CamSphereOutside(cam, &v, radius);
}

float* RectExtend(float* rect, float x, float y) {
  if (x < rect[0]) rect[0] = x;
  if (y < rect[1]) rect[1] = y;
  if (x > rect[2]) rect[2] = x;
  if (y > rect[3]) rect[3] = y;
  return rect;
}

static float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

static void Grow(Vec3* lo, Vec3* hi, const Vec3& p) {
  lo->x = fminf(lo->x, p.x);
  lo->y = fminf(lo->y, p.y);
  lo->z = fminf(lo->z, p.z);
  hi->x = fmaxf(hi->x, p.x);
  hi->y = fmaxf(hi->y, p.y);
  hi->z = fmaxf(hi->z, p.z);
}

// Finds, for each of the six axis directions, the point of the cone's rounded end that lies
// farthest that way, and grows a box over these and the apex. The axis must have unit length,
// since its dot product with a direction is used as a cosine, and the full angle must be below 180
// degrees for the tangent to serve.
void SpotConeViewBounds(const Vec3* apex, const Vec3* axis, float range, float angleDeg,
                        Vec3* boxMin, Vec3* boxMax, float* rect, const Camera* cam) {
  if (!apex || !axis || !boxMin || !boxMax) return;
  const float h = angleDeg * 0.5f * static_cast<float>(M_PI) / 180.0f;
  const Vec3 a = *axis;
  Vec3 lo = *apex, hi = *apex;
  Grow(&lo, &hi, Vec3{apex->x + range * a.x, apex->y + range * a.y, apex->z + range * a.z});
  static const Vec3 kDirs[6] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  const float tanH = tanf(h);
  for (const Vec3& d : kDirs) {
    Vec3 e = d;
    // Rounding can push the dot product just past 1, where acosf gives NaN.
    const float cosAD = fmaxf(-1.0f, fminf(1.0f, Dot(d, a)));
    // A direction inside the cone is its own extreme; otherwise the extreme lies on the rim. For a
    // 90 degree cone along -z with range 10, -z is inside and reaches -10, while +x gives (1, 0,
    // -1) normalised and reaches 7.07.
    if (acosf(cosAD) > h) {
      // The unit vector perpendicular to the axis, toward d. For d opposite the axis there is
      // no such plane: the apex (already in the box) is that direction's extreme.
      Vec3 p = {d.x - cosAD * a.x, d.y - cosAD * a.y, d.z - cosAD * a.z};
      const float len = sqrtf(Dot(p, p));
      if (len < 1e-6f) continue;
      p = Vec3{p.x / len, p.y / len, p.z / len};
      e = Vec3{a.x + tanH * p.x, a.y + tanH * p.y, a.z + tanH * p.z};
      const float el = sqrtf(Dot(e, e));
      e = Vec3{e.x / el, e.y / el, e.z / el};
    }
    Grow(&lo, &hi, Vec3{apex->x + range * e.x, apex->y + range * e.y, apex->z + range * e.z});
  }
  *boxMin = lo;
  *boxMax = hi;
  if (!rect || !cam) return;
  rect[0] = rect[1] = 1.0f;
  rect[2] = rect[3] = -1.0f;
  // Four corners are enough when screen x depends only on x and z, and screen y only on y and z:
  // each side is paired with both depths.
  const Vec3 corners[4] = {
      {lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {hi.x, hi.y, lo.z}};
  const float* P = cam->projection.m;
  for (const Vec3& c0 : corners) {
    // Corners nearer than the near plane are pulled onto it; behind the eye, the perspective
    // divide would mirror them.
    const Vec3 c = {c0.x, c0.y, fminf(c0.z, -cam->nearZ)};
    const float x = P[0] * c.x + P[4] * c.y + P[8] * c.z + P[12];
    const float y = P[1] * c.x + P[5] * c.y + P[9] * c.z + P[13];
    float w = P[3] * c.x + P[7] * c.y + P[11] * c.z + P[15];
    if (w == 0.0f) w = 1.0f;
    RectExtend(rect, x / w, y / w);
  }
  // From -1..1 to fractions of the screen, -0.5 becoming 0.25; the result is not clamped to 0..1.
  for (int i = 0; i < 4; i++) rect[i] = rect[i] * 0.5f + 0.5f;
  for (int i = 0; i < 2; i++) {
    if (rect[i] > rect[i + 2]) {
      const float t = rect[i];
      rect[i] = rect[i + 2];
      rect[i + 2] = t;
    }
  }
}

int SpotConeCulled(const Camera* cam, const ObjLightRes* light, Vec3* viewApexOut, float* rect) {
  if (!cam || !light) return 0;
  const Vec3 apex = ToView(cam, light->position);
  if (viewApexOut) *viewApexOut = apex;
  const float* r = cam->view.rot.m;
  const Vec3& d = light->direction;
  // A direction is only rotated; adding the view translation would bend it.
  Vec3 axis = {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
               r[2] * d.x + r[5] * d.y + r[8] * d.z};
  VecNormalize(&axis);
  Vec3 lo, hi;
  float scratch[4];
  SpotConeViewBounds(&apex, &axis, light->spotRange, light->spotConeAngle, &lo, &hi,
                     rect ? rect : scratch, cam);
  // lo.z is the box's farthest depth, so the whole box lies before the near plane.
  if (lo.z > -cam->nearZ) return 1;
  // The view is widest at the farthest depth, so a box outside the sides there is outside at its
  // nearer depths too. With lo.z = -20 and slopeH 0.5 the half width is 10, and a box starting at
  // x = 11 is culled.
  const float sx = fabsf(lo.z * cam->slopeH), sy = fabsf(lo.z * cam->slopeV);
  if (lo.x > sx || hi.x < -sx) return 1;
  if (lo.y > sy || hi.y < -sy) return 1;
  return 0;
}

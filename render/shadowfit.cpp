// Shadow-map fitting: default shadow light, split distances, the box and sphere fits of a split,
// the spot-light camera and the debug drawing of the fitted corners.
#include "render/shadowfit.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"

namespace {

// State carried between calls: ShadowSplitsFit writes the split ranges, and the box and sphere
// fits read them, so the ranges must be fitted first. nearZ is a negative view-space depth and
// length a positive distance, so a split ends at nearZ - length. Entries past the configured split
// count keep their earlier values.
ShadowSplit gSplits[SHADOW_MAX_SPLITS];
// Per split: the positive distance at which it ends, then the reciprocal of its map width in
// texels. Filled at the end of a fit.
float gSplitValues[SHADOW_MAX_SPLITS][2];
// The world corners of the last fitted slice (or the sphere fit's cube): the near face, then
// the far face, each as a loop.
Vec3 gCorners[2][4];

// The rotation is stored by columns: m[0..2] is the image of the x axis, so a row of the product
// strides by 3.
Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// xyz of a 4x4 applied to a point (w 1), divided by w.
Vec3 Project(const Mat4& m, const Vec3& p) {
  float o[4];
  for (int r = 0; r < 4; r++)
    o[r] = m.m[r] * p.x + m.m[4 + r] * p.y + m.m[8 + r] * p.z + m.m[12 + r];
  // A zero w is taken as 1 to avoid dividing by zero; the orthographic and look-at matrices used
  // here give w = 1 anyway.
  const float w = o[3] != 0.0f ? o[3] : 1.0f;
  return Vec3{o[0] / w, o[1] / w, o[2] / w};
}

// Away from zero to the next multiple of 10 beyond the value.
float Beyond10(float v) {
  // An exact multiple still moves on: 37 gives 40, but 40 gives 50. Zero stays zero.
  if (v > 0.0f) return (floorf(v / 10.0f) + 1.0f) * 10.0f;
  if (v < 0.0f) return -(floorf(-v / 10.0f) + 1.0f) * 10.0f;
  return 0.0f;
}

void Identity(Mat4* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// Depth-first search in list order for the first active global light. The list is circular, so the
// walk ends on returning to the head or at a node of type 0; the depth limit bounds the recursion.
ObjLightRes* FirstShadowLight(IListNode* head, int depth) {
  if (!head || depth > 24) return nullptr;
  for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
    if (!ObjIsObject(n)) continue;
    Obj* obj = ObjFromNode(n);
    if (obj->lnk.sub == OBJSUB_LIGHTRES && !(obj->lnk.flags & OBJ_FLAG_INACTIVE)) {
      ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
      if (l->flags & LIGHT_FLAG_GLOBAL) return l;
    }
    // An inactive or non-global light is passed over, but its children are still searched when
    // this flag is set.
    if (obj->lnk.flags & 0x1) {
      if (ObjLightRes* l = FirstShadowLight(ObjChildList(obj), depth + 1)) return l;
    }
  }
  return nullptr;
}

}  // namespace

const ShadowSplit* ShadowSplitsGet() { return gSplits; }

ObjLightRes* ShadowLightFind() { return FirstShadowLight(ObjGetLightGroup(31), 0); }

// Gives the view-space z of the farthest receiver's back edge, zero or negative because the camera
// looks down -z. An object at z -222 with radius 15 gives -237; a null list or one without
// receivers gives 0.
float ShadowReceiverExtent(const RenderList* list) {
  float c = 0.0f;
  for (int i = 0; list && i < list->count; i++) {
    const RenderListItem& item = list->items[i];
    const Obj* obj = item.object;
    if (!obj || item.cullState != 0 || obj->lnk.sub != OBJSUB_DISPRES) continue;
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    if (!(d->flags & DISPRES_RECEIVES_SHADOW)) continue;
    const float z = item.viewPos.z - d->draw.boundRadius;
    if (z < c) c = z;
  }
  return c;
}

// Blends logarithmic and even split spacing by lambda (1 is fully logarithmic). A positive
// distance overrides the measured receiver extent.
void ShadowSplitsFit(RenderView* view, float lambda, float distance) {
  const float c = view ? ShadowReceiverExtent(&view->lists[RL_MAIN_LIST]) : 0.0f;
  float D = distance > 0.0f ? distance : -c;
  float B;
  if (D < 50.0f) {
    B = 60.0f;
    D = 50.0f;
  } else if (D < 1000.0f) {
    // B is the range the splits are spread over, in whole tens so that it does not change with
    // each small move: D = 237 gives 240.
    B = floorf(D / 10.0f) * 10.0f + 10.0f;
  } else {
    B = 1010.0f;
  }
  int n = RenderGetConfig()->shadowSplits;
  if (n < 1) n = 1;
  if (n > SHADOW_MAX_SPLITS) n = SHADOW_MAX_SPLITS;
  for (int i = 0; i < n; i++) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // At t = 0 both terms are 1, so the first split starts at -1. With B = 240, two splits and
    // lambda 0.5, the second starts at -(0.5 x 15.49 + 0.5 x 120.5), about -68.
    gSplits[i].nearZ = -(lambda * powf(B, t) + (1.0f - lambda) * (1.0f + t * (B - 1.0f)));
  }
  for (int i = 0; i + 1 < n; i++) gSplits[i].length = gSplits[i].nearZ - gSplits[i + 1].nearZ;
  // The last split has no successor, so it runs to the larger of D and B, rounded up: 240 - 68 =
  // 172 becomes 180. Beyond 1000 units this is what covers the rest, since B stops at 1010.
  gSplits[n - 1].length = Beyond10((D > B ? D : B) + gSplits[n - 1].nearZ);
}

void ShadowSplitValues(int split, float* y, float* z) {
  const bool ok = split >= 0 && split < SHADOW_MAX_SPLITS;
  if (y) *y = ok ? gSplitValues[split][0] : 0.0f;
  if (z) *z = ok ? gSplitValues[split][1] : 0.0f;
}

// Returns the normalised up vector when it is usable, else a world axis. A zero up vector fails
// the length test and also gets an axis.
Vec3 ShadowSafeUp(const Vec3* dir, const Vec3* up) {
  Vec3 d = *dir, u = *up;
  VecNormalize(&d);
  VecNormalize(&u);
  // Within 0.1 degrees of the light's direction the look-at has no sideways axis: the world axis
  // least in line with the light takes over.
  const float cosLimit = 0.99999848f;  // cos(0.1 degrees)
  if (fabsf(d.x * u.x + d.y * u.y + d.z * u.z) < cosLimit && VecLength(&u) > 0.5f) return u;
  const float ax = fabsf(d.x), ay = fabsf(d.y), az = fabsf(d.z);
  // Ties favour z, then x: a light straight down (0, -1, 0) gets z as its up vector.
  if (az <= ax && az <= ay) return Vec3{0.0f, 0.0f, 1.0f};
  if (ax <= ay) return Vec3{1.0f, 0.0f, 0.0f};
  return Vec3{0.0f, 1.0f, 0.0f};
}

static void FitSplit(int split, RenderView* view, const ObjLightRes* light, bool sphere);

void ShadowSplitFitBox(int split, RenderView* view, const ObjLightRes* light) {
  FitSplit(split, view, light, false);
}

void ShadowSplitFitSphere(int split, RenderView* view, const ObjLightRes* light) {
  FitSplit(split, view, light, true);
}

// Shared body of both fits. Besides storing the split's matrices it culls the caster list and
// leaves the render state's projection, view and camera set for drawing that split's map.
static void FitSplit(int split, RenderView* view, const ObjLightRes* light, bool sphere) {
  if (!view || !light || split < 0 || split >= SHADOW_MAX_SPLITS) return;
  const RenderConfig* cfg = RenderGetConfig();
  RenderList* receivers = &view->lists[RL_SHADOW_ALT0 + split];
  RenderList* casters = &view->lists[RL_SHADOW0 + split];
  RenderListSetCamera(receivers, &view->camera);
  const Camera& cam = receivers->camera;
  Vec3 dir = light->direction;
  VecNormalize(&dir);
  RStateSetShadowLightDir(&dir);

  // The slice of the view's frustum in view space, its corners in the world.
  const float nearZ = gSplits[split].nearZ, length = gSplits[split].length;
  const float farZ = nearZ - length;
  // The half extents at the far end serve for the near end too, so the box fit works on a box that
  // encloses the tapering slice.
  float hx = fabsf(farZ) * cam.slopeH, hy = fabsf(farZ) * cam.slopeV;
  if (hx < 10.0f) hx = 10.0f;
  if (hy < 10.0f) hy = 10.0f;
  Vec3 corners[8];
  const float midZ = nearZ - length * 0.5f;
  // The sphere fit encloses the slice in a sphere and takes the cube around it, so the fitted
  // box neither grows nor turns as the camera turns.
  const float r = sqrtf(hx * hx + hy * hy + length * length * 0.25f);
  for (int i = 0; i < 8; i++) {
    const Vec3 v = sphere ? Vec3{(i & 1) ? r : -r, (i & 2) ? r : -r, midZ + ((i & 4) ? -r : r)}
                          : Vec3{(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? farZ : nearZ};
    corners[i] = Apply(cam.world, v);
  }
  // Corner indices count in binary (x, then y), which would cross the face diagonally; this order
  // walks round its edge.
  static const int kLoop[4] = {0, 1, 3, 2};
  for (int face = 0; face < 2; face++)
    for (int k = 0; k < 4; k++) gCorners[face][k] = corners[4 * face + kLoop[k]];
  const Vec3 centre = Apply(cam.world, Vec3{0.0f, 0.0f, midZ});
  const Vec3 farCorner = Apply(cam.world, Vec3{-hx, -hy, farZ});
  const Vec3 nearCorner = Apply(cam.world, Vec3{-hx, hy, nearZ});
  Vec3 up = sphere ? Vec3{0.0f, 1.0f, 0.0f}
                   : Vec3{nearCorner.x - farCorner.x, nearCorner.y - farCorner.y,
                          nearCorner.z - farCorner.z};
  up = ShadowSafeUp(&dir, &up);
  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  Mat4 rotation;
  // A look-at from the origin is a pure rotation, enough to measure the corners' spread across the
  // light's direction.
  Mat4LookAt(&rotation, &origin, &dir, &up);
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const Vec3& c : corners) {
    const Vec3 p = Project(rotation, c);
    lo[0] = fminf(lo[0], p.x), hi[0] = fmaxf(hi[0], p.x);
    lo[1] = fminf(lo[1], p.y), hi[1] = fmaxf(hi[1], p.y);
  }
  // The corners lie symmetrically about the centre, so half the spread either side of an axis
  // through the centre covers them all.
  const float wx = (hi[0] - lo[0]) * 0.5f, wy = (hi[1] - lo[1]) * 0.5f;
  // Backing off 2500 puts the slice's centre midway in the 1 to 5000 depth range, leaving room for
  // casters between the light and the slice.
  const Vec3 eye = {centre.x - dir.x * 2500.0f, centre.y - dir.y * 2500.0f,
                    centre.z - dir.z * 2500.0f};
  Mat4 lightView;
  Mat4LookAt(&lightView, &eye, &dir, &up);

  // The caster list's camera: orthographic over the slice, seen along the light.
  Camera lightCam = cam;
  lightCam.flags = (cam.flags & ~static_cast<uint32_t>(CAM_2D)) | CAM_ORTHO;
  lightCam.orthoHalfW = wx;
  lightCam.orthoHalfH = wy;
  lightCam.nearZ = 1.0f;
  lightCam.farZ = 5000.0f;
  Mat34 view34;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) view34.rot.m[c * 3 + r] = lightView.m[c * 4 + r];
  view34.pos = Vec3{lightView.m[12], lightView.m[13], lightView.m[14]};
  // A camera stores its placement in the world, the inverse of the view matrix, and its matrices
  // are derived from that, so the update comes after the fields are set.
  Mat34Invert(&lightCam.world, &view34);
  CamUpdateMatrices(&lightCam, 0);
  RenderListSetCamera(casters, &lightCam);
  casters->boundsReset = 1;
  // The cull has to run before the caster bounds are read below.
  RenderListCull(casters);

  // The projection over the casters, at least 5 units either way, in whole tens.
  float b[4] = {casters->boundsMin.x, casters->boundsMax.x, casters->boundsMin.y,
                casters->boundsMax.y};
  const float limit[4] = {-wx, wx, -wy, wy};
  for (int k = 0; k < 4; k++) {
    // Limits the bounds to the slice, then forces them past 5 units, then rounds outward. With wx
    // = 83, a minimum of -120 becomes -83, then -90; a minimum of 12 becomes -5, then -10. Whole
    // tens also keep the texel size steady while the casters move a little.
    b[k] = (k & 1) ? fminf(b[k], limit[k]) : fmaxf(b[k], limit[k]);
    b[k] = (k & 1) ? fmaxf(b[k], 5.0f) : fminf(b[k], -5.0f);
    b[k] = Beyond10(b[k]);
  }
  Mat4 projection;
  ProjOrtho(b[0], b[1], b[2], b[3], 1.0f, 5000.0f, &projection);
  Mat4 viewProj;
  Mat4Mul(&viewProj, &projection, &lightView);

  // Whole-texel steps: the world origin lands on a texel corner.
  int mapW = cfg->shadowMapSize > 0 ? cfg->shadowMapSize : 1024;
  int mapH = mapW;
  const bool atlas = cfg->shadowMode == 1;
  if (atlas) {
    mapW = static_cast<int>(mapW * cfg->atlas[split][2]);
    mapH = static_cast<int>(mapH * cfg->atlas[split][3]);
  }
  const Vec3 o = Project(viewProj, origin);
  const float halfW = mapW * 0.5f, halfH = mapH * 0.5f;
  Mat4 snap;
  Identity(&snap);
  // Moves the projected origin to a whole texel, so shadow edges do not crawl as the camera moves.
  // At 1024 texels, 0.3013 is texel 154.27, and the shift is -0.27 / 512.
  snap.m[12] = (truncf(o.x * halfW) - o.x * halfW) / halfW;
  snap.m[13] = (truncf(o.y * halfH) - o.y * halfH) / halfH;
  Mat4 snapped;
  Mat4Mul(&snapped, &snap, &projection);

  // The lookup matrix (bias, atlas rectangle, snapped projection) and the light view.
  Mat4 bias;
  Identity(&bias);
  bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
  bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
  Mat4 lookup;
  if (atlas) {
    Mat4 rect;
    Identity(&rect);
    rect.m[0] = cfg->atlas[split][2];
    rect.m[5] = cfg->atlas[split][3];
    rect.m[12] = cfg->atlas[split][0];
    rect.m[13] = cfg->atlas[split][1];
    Mat4 br;
    // The rectangle applies before the bias, so its offsets are in the -1 to 1 range: width 0.5 at
    // offset -0.5 covers -1 to 0, which the bias turns into 0 to 0.5.
    Mat4Mul(&br, &bias, &rect);
    Mat4Mul(&lookup, &br, &snapped);
  } else {
    Mat4Mul(&lookup, &bias, &snapped);
  }
  RStateSetShadowSplitProjection(split, &lookup);
  RStateSetShadowSplitView(split, &lightView);
  // The map must be drawn with the same snapped projection that the lookup matrix holds, or the
  // shadows would shift against their casters.
  RStateSetProjection(&snapped);
  RStateSetView(&lightView);
  // nearZ is negative, so this adds: a split from -1 with length 67 ends at 68.
  gSplitValues[split][0] = length - nearZ;
  gSplitValues[split][1] = 1.0f / static_cast<float>(mapW > 0 ? mapW : 1);

  // In atlas mode all splits share the first map, so it is bound once, for split 0; otherwise each
  // split has its own map and texture unit.
  if (!atlas || split == 0) {
    RenderTarget* map = RenderTargetGet(RT_SHADMAP0 + (atlas ? 0 : split));
    if (map && map->created) {
      RStateBindTexture(5 + split, GL_TEXTURE5 + split, map->depthTexture);
      // TexParameteri acts on the texture of the active unit, so the unit is selected first and
      // unit 0 is restored afterwards.
      RStateActiveTexture(GL_TEXTURE5 + split);
      gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
  }
  RStateActiveTexture(GL_TEXTURE0);
  // Points at the list's camera because lightCam ends with this call.
  gRState.camera = &casters->camera;
  if (sphere) {
    RStateSetShadowParams(gSplitValues[split][0], gSplitValues[split][1]);
    RStateUploadShadowData();
  }
}

// Fills the camera from the light and also makes its matrices the current projection and view.
// spotAngle is the full cone angle in degrees.
void CamFromSpotLight(const ObjLightRes* light, Camera* camera) {
  if (!light || !camera) return;
  camera->world = light->matrix;
  camera->flags &= ~static_cast<uint32_t>(CAM_2D | CAM_ORTHO);
  const float angle = light->spotAngle * static_cast<float>(M_PI) / 180.0f;
  camera->fovH = camera->fovV = angle;
  camera->aspect = 1.0f;
  camera->nearZ = 1.0f;
  camera->farZ = light->spotRadius;
  // Keeps the aperture consistent with the angle at focal length 35, as a tenth of 2 x 35 x
  // tan(angle / 2): 90 degrees gives 7.
  camera->apertureW = camera->apertureH = 7.0f * tanf(angle * 0.5f);
  camera->focalLength = 35.0f;
  CamUpdateMatrices(camera, 0);
  RStateSetProjection(&camera->projection);
  RStateSetView(&camera->viewMatrix);
}

// Draws the outline in yellow, then marks the corners so their order can be read: a green, b red,
// c blue, d cyan.
void ShadowDebugDrawQuad(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d) {
  if (!a || !b || !c || !d) return;
  RStateSetLineWidth(3.0f);
  ImmBegin(GL_LINE_LOOP);
  ImmColor(1.0f, 1.0f, 0.0f);
  for (const Vec3* p : {a, b, c, d}) ImmVertex(p->x, p->y, p->z);
  ImmFlush();
  if (gGL->PointSize) gGL->PointSize(16.0f);
  ImmBegin(GL_POINTS);
  const struct {
    const Vec3* p;
    float r, g, b;
  } kPoints[4] = {{b, 1, 0, 0}, {a, 0, 1, 0}, {c, 0, 0, 1}, {d, 0, 1, 1}};
  for (const auto& k : kPoints) {
    ImmColor(k.r, k.g, k.b);
    ImmVertex(k.p->x, k.p->y, k.p->z);
  }
  ImmFlush();
  if (gGL->PointSize) gGL->PointSize(1.0f);
}

// Shows whichever split was fitted last, near face first.
void ShadowDebugDrawCorners() {
  for (const Vec3* q : gCorners) ShadowDebugDrawQuad(&q[0], &q[1], &q[2], &q[3]);
}

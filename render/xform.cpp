// Transform state and transform stack.
#include "render/xform.h"

#include <string.h>

static void Identity4(Mat4* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

static void SetOrIdentity(Mat4* slot, const Mat4* m) {
  if (m)
    *slot = *m;
  else
    Identity4(slot);
}

// out = a x b (column-major 4x4), written so that the compiler keeps whole columns in vector
// registers; out may not alias a or b.
static inline void Mul4(float* __restrict out, const float* __restrict a,
                        const float* __restrict b) {
  for (int c = 0; c < 4; ++c) {
    // Each output column is the four columns of a weighted by one column of b, whose values are
    // read once here.
    const float b0 = b[c * 4], b1 = b[c * 4 + 1], b2 = b[c * 4 + 2], b3 = b[c * 4 + 3];
    for (int r = 0; r < 4; ++r)
      out[c * 4 + r] = a[r] * b0 + a[4 + r] * b1 + a[8 + r] * b2 + a[12 + r] * b3;
  }
}

// Normal matrix from model-view: the transpose of the inverse of its 3x3, which is its cofactor
// matrix over the determinant; the identity when the determinant is exactly 0.
static int ComputeNormal(XformState* s) {
  const float* m = s->modelView.m;
  const float a = m[0], b = m[4], c = m[8];   // row 0
  const float d = m[1], e = m[5], f = m[9];   // row 1
  const float g = m[2], h = m[6], i = m[10];  // row 2
  const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  const float det = a * c00 + b * c01 + c * c02;
  float* n = s->normal.m;
  if (det == 0.0f) {
    // k = 0, 4 and 8 are the diagonal of the 3x3. Returning here keeps the division by det from
    // filling the normal matrix with infinities.
    for (int k = 0; k < 9; ++k) n[k] = (k % 4 == 0) ? 1.0f : 0.0f;
    return -1;
  }
  // For a model-view that only scales x by 2, det is 2 and c00 is 1, so n[0] becomes 0.5 while
  // n[4] is 2 / 2 = 1.
  const float inv = 1.0f / det;
  // Element (row r, column q) of the cofactor matrix at q * 3 + r.
  n[0] = c00 * inv;
  n[3] = c01 * inv;
  n[6] = c02 * inv;
  n[1] = (c * h - b * i) * inv;
  n[4] = (a * i - c * g) * inv;
  n[7] = (b * g - a * h) * inv;
  n[2] = (b * f - c * e) * inv;
  n[5] = (c * d - a * f) * inv;
  n[8] = (a * e - b * d) * inv;
  return 0;
}

// modelView must come first, since the normal matrix and modelViewProj are both built from it. A
// singular 3x3 changes only the result code and the normal matrix; modelViewProj is still
// computed. viewProj does not depend on the model, so callers that change the view or projection
// refresh it themselves.
static int RecomputeModel(XformState* s) {
  Mul4(s->modelView.m, s->view.m, s->model.m);
  int rc = ComputeNormal(s);
  Mul4(s->modelViewProj.m, s->projection.m, s->modelView.m);
  return rc;
}

// Also resets the view and model to the identity, so set the projection first, then the view, then
// the model; a view set earlier is lost.
void XformSetProjection(XformState* s, const Mat4* m) {
  if (!s) return;
  SetOrIdentity(&s->projection, m);
  Identity4(&s->view);
  Identity4(&s->model);
  s->flags = (m ? 0 : XFORM_PROJ_IDENTITY) | XFORM_VIEW_IDENTITY | XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mul4(s->viewProj.m, s->projection.m, s->view.m);
}

// Keeps the projection and resets the model. identityBit decides only the flag, not the matrix
// that is stored.
static void SetView(XformState* s, const Mat4* m, int identityBit) {
  SetOrIdentity(&s->view, m);
  Identity4(&s->model);
  s->flags = (s->flags & XFORM_PROJ_IDENTITY) | (identityBit ? XFORM_VIEW_IDENTITY : 0) |
             XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mul4(s->viewProj.m, s->projection.m, s->view.m);
}

void XformSetView(XformState* s, const Mat4* m) {
  if (s) SetView(s, m, m == nullptr);
}

// Unlike XformSetView, this leaves XFORM_VIEW_IDENTITY clear even when a null matrix makes the
// view the identity.
void XformLoadView(XformState* s, const Mat4* m) {
  if (s) SetView(s, m, 0);
}

int XformSetModel(XformState* s, const Mat4* m) {
  if (!s) return 0;
  SetOrIdentity(&s->model, m);
  if (m)
    s->flags &= ~static_cast<uint32_t>(XFORM_MODEL_IDENTITY);
  else
    s->flags |= XFORM_MODEL_IDENTITY;
  return RecomputeModel(s);
}

int XformSetModelMat34(XformState* s, const Mat34* m) {
  if (!s) return 0;
  Identity4(&s->model);
  if (m) {
    // Source columns are 3 floats apart and target columns 4, so rot.m[3] lands in model.m[4]; the
    // fourth row keeps the zeros of the identity.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) s->model.m[c * 4 + r] = m->rot.m[c * 3 + r];
    s->model.m[12] = m->pos.x;
    s->model.m[13] = m->pos.y;
    s->model.m[14] = m->pos.z;
  }
  s->flags &= ~static_cast<uint32_t>(XFORM_MODEL_IDENTITY);
  // V x M with M's bottom row (0, 0, 0, 1): the 3x3 block and the translation column only.
  const float* __restrict v = s->view.m;
  const float* __restrict a = s->model.m;
  float* __restrict out = s->modelView.m;
  for (int c = 0; c < 3; ++c) {
    const float a0 = a[c * 4], a1 = a[c * 4 + 1], a2 = a[c * 4 + 2];
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = v[r] * a0 + v[4 + r] * a1 + v[8 + r] * a2;
  }
  const float t0 = a[12], t1 = a[13], t2 = a[14];
  // The view's own translation is added unscaled because the model's last element is 1: under an
  // unrotated view shifted by 5 in x, a model at x = 3 gives 8.
  for (int r = 0; r < 4; ++r) out[12 + r] = v[r] * t0 + v[4 + r] * t1 + v[8 + r] * t2 + v[12 + r];
  int rc = ComputeNormal(s);
  Mul4(s->modelViewProj.m, s->projection.m, s->modelView.m);
  return rc;
}

// Maps the box to -1..1 on each axis: with l = 0 and r = 800, m[0] is 0.0025 and m[12] is -1, so x
// = 800 lands on 1. The two bounds of an axis must differ, or the divisions by their difference
// break down.
void XformSetOrtho(XformState* s, float l, float r, float b, float t, float n, float f) {
  if (!s) return;
  Mat4* p = &s->projection;
  memset(p, 0, sizeof *p);
  p->m[0] = 2.0f / (r - l);
  p->m[5] = 2.0f / (t - b);
  // The minus sign is for a view that looks down -z: z = -n maps to -1 and z = -f to 1.
  p->m[10] = -2.0f / (f - n);
  p->m[12] = -(r + l) / (r - l);
  p->m[13] = -(t + b) / (t - b);
  p->m[14] = -(f + n) / (f - n);
  p->m[15] = 1.0f;
  Identity4(&s->view);
  Identity4(&s->model);
  s->flags = (s->flags & XFORM_PROJ_IDENTITY) | XFORM_VIEW_IDENTITY | XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mul4(s->viewProj.m, s->projection.m, s->view.m);
}

void XformRecompute(XformState* s, int withModelViewProj, int withViewProj, int withModelView) {
  if (!s) return;
  // modelViewProj is built from modelView, so asking for either one refreshes modelView and the
  // normal matrix.
  if (withModelViewProj || withModelView) {
    Mul4(s->modelView.m, s->view.m, s->model.m);
    ComputeNormal(s);
  }
  if (withModelViewProj) Mul4(s->modelViewProj.m, s->projection.m, s->modelView.m);
  if (withViewProj) Mul4(s->viewProj.m, s->projection.m, s->view.m);
}

// The setters above do not touch the inverses, so they are out of date after a set until this is
// called again for the ones in use.
void XformComputeInverses(XformState* s, int projection, int view, int model, int modelView,
                          int viewProj, int modelViewProj) {
  if (!s) return;
  if (projection) Mat4Invert(&s->invProjection, &s->projection);
  if (view) Mat4Invert(&s->invView, &s->view);
  if (model) Mat4Invert(&s->invModel, &s->model);
  if (modelView) Mat4Invert(&s->invModelView, &s->modelView);
  if (viewProj) Mat4Invert(&s->invViewProj, &s->viewProj);
  if (modelViewProj) Mat4Invert(&s->invModelViewProj, &s->modelViewProj);
}

// ---- Stack -------------------------------------------------------------------------------------

int XformStackUpdate(XformStack* st) {
  if (!st) return -1;
  Identity4(&st->product);
  // The product runs from the base entry to the newest. The output is also an input here, which
  // Mul4 does not permit.
  for (int i = 0; i < st->count && i < 8; ++i) Mat4Mul(&st->product, &st->product, &st->entries[i]);
  return 0;
}

int XformStackInit(XformStack* st) {
  if (!st) return -1;
  memset(st, 0, sizeof *st);
  st->count = 1;
  Identity4(&st->entries[0]);
  Identity4(&st->product);
  return 0;
}

int XformStackPush(XformStack* st, const Mat4* m) {
  // XformStackInit leaves one entry in place, so seven pushes fit; an eighth fails and leaves the
  // stack as it was.
  if (!st || st->count > 7) return -1;
  if (st->count < 0) st->count = 0;
  SetOrIdentity(&st->entries[st->count], m);
  ++st->count;
  return XformStackUpdate(st);
}

int XformStackPushIdentity(XformStack* st) { return XformStackPush(st, nullptr); }

static Mat4 Translation(float x, float y, float z) {
  Mat4 t;
  Identity4(&t);
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  return t;
}

int XformStackPushTranslation(XformStack* st, float x, float y, float z) {
  Mat4 t = Translation(x, y, z);
  return XformStackPush(st, &t);
}

int XformStackMultiply(XformStack* st, const Mat4* m) {
  if (!st || !m) return -1;
  Mat4* top = &st->entries[st->count > 0 ? st->count - 1 : 0];
  Mat4Mul(top, top, m);
  return XformStackUpdate(st);
}

int XformStackTranslate(XformStack* st, float x, float y, float z) {
  Mat4 t = Translation(x, y, z);
  return XformStackMultiply(st, &t);
}

// Popping the last entry does not empty the stack: the base is reset to the identity and the count
// stays 1.
int XformStackPop(XformStack* st) {
  if (!st) return -1;
  if (st->count >= 2) {
    --st->count;
  } else {
    st->count = 1;
    Identity4(&st->entries[0]);
  }
  return XformStackUpdate(st);
}

// Gives the product of the whole stack, not the newest entry. The pointer leads into the stack, so
// later calls change what it shows.
const Mat4* XformStackTop(const XformStack* st) { return st ? &st->product : nullptr; }

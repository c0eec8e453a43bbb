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

// Normal matrix from model-view: transpose of the inverse of its 3x3, identity when singular.
static int ComputeNormal(XformState* s) {
  Mat3 upper, inverse;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) upper.m[c * 3 + r] = s->modelView.m[c * 4 + r];
  int rc = Mat3Invert(&inverse, &upper);
  Mat3Transpose(&s->normal, &inverse);
  return rc == 0 ? 0 : -1;
}

static int RecomputeModel(XformState* s) {
  Mat4Mul(&s->modelView, &s->view, &s->model);
  int rc = ComputeNormal(s);
  Mat4Mul(&s->modelViewProj, &s->projection, &s->modelView);
  return rc;
}

void XformSetProjection(XformState* s, const Mat4* m) {
  if (!s) return;
  SetOrIdentity(&s->projection, m);
  Identity4(&s->view);
  Identity4(&s->model);
  s->flags = (m ? 0 : XFORM_PROJ_IDENTITY) | XFORM_VIEW_IDENTITY | XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mat4Mul(&s->viewProj, &s->projection, &s->view);
}

static void SetView(XformState* s, const Mat4* m, int identityBit) {
  SetOrIdentity(&s->view, m);
  Identity4(&s->model);
  s->flags = (s->flags & XFORM_PROJ_IDENTITY) | (identityBit ? XFORM_VIEW_IDENTITY : 0) |
             XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mat4Mul(&s->viewProj, &s->projection, &s->view);
}

void XformSetView(XformState* s, const Mat4* m) {
  if (s) SetView(s, m, m == nullptr);
}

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
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) s->model.m[c * 4 + r] = m->rot.m[c * 3 + r];
    s->model.m[12] = m->pos.x;
    s->model.m[13] = m->pos.y;
    s->model.m[14] = m->pos.z;
  }
  s->flags &= ~static_cast<uint32_t>(XFORM_MODEL_IDENTITY);
  // V x M with M's bottom row (0, 0, 0, 1): the 3x3 block and the translation column only.
  const float* v = s->view.m;
  const float* a = s->model.m;
  float* out = s->modelView.m;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = v[0 * 4 + r] * a[c * 4 + 0] + v[1 * 4 + r] * a[c * 4 + 1] +
                  v[2 * 4 + r] * a[c * 4 + 2];
      if (c == 3) sum += v[3 * 4 + r];
      out[c * 4 + r] = sum;
    }
  }
  int rc = ComputeNormal(s);
  Mat4Mul(&s->modelViewProj, &s->projection, &s->modelView);
  return rc;
}

void XformSetOrtho(XformState* s, float l, float r, float b, float t, float n, float f) {
  if (!s) return;
  Mat4* p = &s->projection;
  memset(p, 0, sizeof *p);
  p->m[0] = 2.0f / (r - l);
  p->m[5] = 2.0f / (t - b);
  p->m[10] = -2.0f / (f - n);
  p->m[12] = -(r + l) / (r - l);
  p->m[13] = -(t + b) / (t - b);
  p->m[14] = -(f + n) / (f - n);
  p->m[15] = 1.0f;
  Identity4(&s->view);
  Identity4(&s->model);
  s->flags = (s->flags & XFORM_PROJ_IDENTITY) | XFORM_VIEW_IDENTITY | XFORM_MODEL_IDENTITY;
  RecomputeModel(s);
  Mat4Mul(&s->viewProj, &s->projection, &s->view);
}

void XformRecompute(XformState* s, int withModelViewProj, int withViewProj, int withModelView) {
  if (!s) return;
  if (withModelViewProj || withModelView) {
    Mat4Mul(&s->modelView, &s->view, &s->model);
    ComputeNormal(s);
  }
  if (withModelViewProj) Mat4Mul(&s->modelViewProj, &s->projection, &s->modelView);
  if (withViewProj) Mat4Mul(&s->viewProj, &s->projection, &s->view);
}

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
  if (!st || st->count > 7) return -1;
  if (st->count < 0) st->count = 0;
  SetOrIdentity(&st->entries[st->count], m);
  ++st->count;
  return XformStackUpdate(st);
}

int XformStackPushIdentity(XformStack* st) { return XformStackPush(st, nullptr); }

int XformStackPushTranslation(XformStack* st, float x, float y, float z) {
  Mat4 t;
  Identity4(&t);
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  return XformStackPush(st, &t);
}

int XformStackMultiply(XformStack* st, const Mat4* m) {
  if (!st || !m) return -1;
  Mat4* top = &st->entries[st->count > 0 ? st->count - 1 : 0];
  Mat4Mul(top, top, m);
  return XformStackUpdate(st);
}

int XformStackTranslate(XformStack* st, float x, float y, float z) {
  Mat4 t;
  Identity4(&t);
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  return XformStackMultiply(st, &t);
}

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

const Mat4* XformStackTop(const XformStack* st) { return st ? &st->product : nullptr; }

// Transform state: the projection, view and model slots with every product that shaders need,
// kept current on each set; and a small stack of matrices that keeps its product.
// Depends on: core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

enum { XFORM_PROJ_IDENTITY = 0x1, XFORM_VIEW_IDENTITY = 0x2, XFORM_MODEL_IDENTITY = 0x4 };

struct XformState {
  uint32_t flags;
  Mat4 projection, view, model;
  Mat4 modelViewProj, viewProj, modelView;
  Mat3 normal;
  Mat4 invProjection, invView, invModel, invModelView, invViewProj, invModelViewProj;
};

// Null state: nothing. Null matrix: the identity. The model setters return 0, or -1 when the
// 3x3 of model-view is singular (the normal matrix is then the identity).
void XformSetProjection(XformState* s, const Mat4* m);
void XformSetView(XformState* s, const Mat4* m);
void XformLoadView(XformState* s, const Mat4* m);
int XformSetModel(XformState* s, const Mat4* m);
int XformSetModelMat34(XformState* s, const Mat34* m);
void XformSetOrtho(XformState* s, float left, float right, float bottom, float top, float zNear,
                   float zFar);
void XformRecompute(XformState* s, int withModelViewProj, int withViewProj, int withModelView);
void XformComputeInverses(XformState* s, int projection, int view, int model, int modelView,
                          int viewProj, int modelViewProj);

struct XformStack {
  int32_t count;
  Mat4 entries[8];
  Mat4 product;
};

// Each returns 0, or -1 for a null stack or matrix, or a push onto a full stack.
int XformStackInit(XformStack* st);
int XformStackUpdate(XformStack* st);
int XformStackPush(XformStack* st, const Mat4* m);
int XformStackPushIdentity(XformStack* st);
int XformStackPushTranslation(XformStack* st, float x, float y, float z);
int XformStackMultiply(XformStack* st, const Mat4* m);
int XformStackTranslate(XformStack* st, float x, float y, float z);
int XformStackPop(XformStack* st);
const Mat4* XformStackTop(const XformStack* st);

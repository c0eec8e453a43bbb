// Debug drawing of the 2D physics space.
#include "render/physdebug.h"

#include <chipmunk/chipmunk.h>

#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "render/camera.h"
#include "render/debugdraw.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/rstate.h"

namespace {

const float kWhite[4] = {1, 1, 1, 1};

// Chipmunk calls this for each shape. The circle, segment and polygon data it reads are in the
// body's own coordinates, so the model matrix must be uploaded before the draw. A dynamic body
// supplies its motion matrix and any other takes its parent object's world transform; with no
// object or no parent, m stays as composed from no parts.
void DrawShape(cpShape* shape, void*) {
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  if (Obj* obj = Physics2D_ObjFromUserData(cpShapeGetUserData(shape))) {
    ObjPhys2D* p = Physics2D_Body(obj);
    if (p->flags & PHYS2D_DYNAMIC) {
      m = p->motion.matrix;
    } else if (Obj* parent = ObjGetParent(obj)) {
      ObjGetWorldTransform(0, parent, &m, nullptr, nullptr, nullptr);
    }
  }
  RStateSetModelTransform(&m);
  RStateUploadMatrices();
  switch (Physics2D_ShapeType(shape)) {
    case PHYS2D_SHAPE_CIRCLE:
      DebugDrawCircle(static_cast<float>(cpCircleShapeGetRadius(shape)), 8, 0.0f, kWhite);
      break;
    case PHYS2D_SHAPE_SEGMENT: {
      const cpVect a = cpSegmentShapeGetA(shape), b = cpSegmentShapeGetB(shape);
      const float fa[2] = {static_cast<float>(a.x), static_cast<float>(a.y)};
      const float fb[2] = {static_cast<float>(b.x), static_cast<float>(b.y)};
      DebugDrawCapsule2D(fa, fb, static_cast<float>(cpSegmentShapeGetRadius(shape)), 8, 0.0f,
                         kWhite);
      break;
    }
    case PHYS2D_SHAPE_POLYGON: {
      // The loop mode joins the last vertex back to the first, so the outline closes without
      // repeating a vertex.
      ImmBegin(GL_LINE_LOOP);
      ImmColor(1, 1, 1);
      const int n = cpPolyShapeGetCount(shape);
      for (int i = 0; i < n; ++i) {
        const cpVect v = cpPolyShapeGetVert(shape, i);
        ImmVertex(static_cast<float>(v.x), static_cast<float>(v.y), 0.0f);
      }
      ImmFlush();
      break;
    }
    default: break;
  }
}

// The constraint's user data carries an object id in the pointer's bits, not an address, so it is
// looked up and its subtype checked before the cast to the joint record.
void DrawJoint(cpConstraint* c, void*) {
  Obj* obj =
      ObjGetById(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cpConstraintGetUserData(c))));
  if (!obj || obj->lnk.sub != OBJSUB_PHYS2DJOINT) return;
  const int kind = reinterpret_cast<ObjPhys2DJoint*>(obj)->kind;
  cpVect la, lb;
  // The record's kind and Chipmunk's own type must agree, because the anchor getters accept only a
  // constraint of their own type.
  if (kind == JOINT2D_PIN && cpConstraintIsPinJoint(c)) {
    la = cpPinJointGetAnchorA(c), lb = cpPinJointGetAnchorB(c);
  } else if (kind == JOINT2D_PIVOT && cpConstraintIsPivotJoint(c)) {
    la = cpPivotJointGetAnchorA(c), lb = cpPivotJointGetAnchorB(c);
  } else {
    return;
  }
  // Anchors are stored relative to their bodies; both are taken to world coordinates, so the
  // crosses and the line between them need no model transform.
  const cpVect a = cpBodyLocalToWorld(cpConstraintGetBodyA(c), la);
  const cpVect b = cpBodyLocalToWorld(cpConstraintGetBodyB(c), lb);
  const float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y);
  const float bx = static_cast<float>(b.x), by = static_cast<float>(b.y);
  Physics2D_DebugDrawCross(ax, ay, 5.0f, 5.0f, 0.0f, 0, 0, 1);
  Physics2D_DebugDrawCross(bx, by, 5.0f, 5.0f, 0.0f, 0, 0, 1);
  ImmBegin(GL_LINES);
  ImmColor(0, 0, 1);
  ImmVertex(ax, ay, 0.0f), ImmVertex(bx, by, 0.0f);
  ImmFlush();
}

}  // namespace

void Physics2D_DebugDrawCross(float x, float y, float width, float height, float z, float r,
                              float g, float b) {
  // Half sizes on each side of the centre: x 10, y 20 with width and height 5 gives corners from
  // 7.5, 17.5 to 12.5, 22.5.
  const float w = width / 2, h = height / 2;
  ImmBegin(GL_LINES);
  ImmColor(r, g, b);
  ImmVertex(x - w, y - h, z), ImmVertex(x + w, y + h, z);
  ImmVertex(x - w, y + h, z), ImmVertex(x + w, y - h, z);
  ImmFlush();
}

int Physics2D_DebugDraw() {
  Camera* camera = CamGet(static_cast<int>(Physics2D_GetDebugCamera()));
  cpSpace* space = Physics2D_GetSpace();
  // Checked before the first state change, so a failed call leaves the render state as it was.
  if (!camera || !space) return -1;
  RStateUseBuiltinProgram(3, 0);
  RStateSetCamera(camera, 0);
  RStateSetBlend(BLEND_OFF);
  RStateSetColor(1, 1, 1, 1);
  cpSpaceEachShape(space, DrawShape, nullptr);
  // DrawShape leaves the last shape's matrix set; it is dropped here because DrawJoint passes
  // world coordinates.
  RStateSetModelTransform(nullptr);
  RStateUploadMatrices();
  RStateSetColor(0, 0, 1, 1);
  cpSpaceEachConstraint(space, DrawJoint, nullptr);
  return 0;
}

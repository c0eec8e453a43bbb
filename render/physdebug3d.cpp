/*
 * Turns Bullet's debug callbacks into immediate-mode lines. Physics3D_DebugDraw opens a line batch
 * for a world and asks Bullet to draw it; Bullet calls back into the drawer, whose vertices join
 * the open batch until the flush. The line callbacks therefore rely on a batch begun by their
 * caller.
 */
#include "render/physdebug3d.h"

#include <btBulletDynamicsCommon.h>

#include "objects/physics3d.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/rstate.h"

namespace {
Phys3D_DebugDrawer gDrawer;
int gSwitch = 0;
}  // namespace

void Phys3D_DebugDrawer::drawLine(const btVector3& from, const btVector3& to,
                                  const btVector3& color) {
  ImmColor(color.x(), color.y(), color.z());
  ImmVertex(from.x(), from.y(), from.z());
  ImmVertex(to.x(), to.y(), to.z());
}

void Phys3D_DebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB,
                                          btScalar, int, const btVector3& color) {
  drawLine(pointOnB, pointOnB + normalOnB, color);
}

Phys3D_DebugDrawer* Phys3D_GetDebugDrawer() { return &gDrawer; }
int* RenderPhys3DDebugSwitch() { return &gSwitch; }
int RenderPhys3DDebugOn() { return gSwitch; }

int Physics3D_DebugDraw() {
  if (!gSwitch || !Physics3D_IsEnabled()) return -1;
  RStateUseBuiltinProgram(3, 0);
  RStateSetDepthTest(1, GL_LEQUAL);
  // Lines are tested against the scene's depth but do not write their own, so they cannot hide
  // what is drawn later.
  RStateSetDepthMask(0);
  RStateSetBlend(BLEND_OFF);
  for (int i = 0; i < Physics3D_WorldCount(); i++) {
    Physics3DWorld* w = Physics3D_WorldAt(i);
    if (!w || !w->dynamicsWorld) continue;
    ImmBegin(GL_LINES);
    w->dynamicsWorld->debugDrawWorld();
    ImmFlush();
  }
  return 0;
}

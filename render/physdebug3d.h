// Debug drawing of the 3D physics worlds: the Bullet debug drawer that every world gets (its
// lines go into the immediate batch) and the pass that draws every world's debug view (body
// wireframes, contact normals, constraints) while the 3D physics debug switch is on.
// Depends on: render/imm (the batch), render/rstate (program, depth, blend), objects/physics3d
// (the worlds); Bullet's debug-drawer interface.
#pragma once
#include <LinearMath/btIDebugDraw.h>

// The drawer: lines into the immediate batch, a contact as a line of its normal's length.
class Phys3D_DebugDrawer : public btIDebugDraw {
 public:
  ~Phys3D_DebugDrawer() override {}
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
  void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                        int lifeTime, const btVector3& color) override;
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { debugMode = mode; }
  int getDebugMode() const override { return debugMode; }

  int debugMode = 0;
};

// The one instance (the worlds keep a pointer to it).
Phys3D_DebugDrawer* Phys3D_GetDebugDrawer();
// The renderer's 3D physics debug switch (off at start; nothing in the game sets it).
int* RenderPhys3DDebugSwitch();
int RenderPhys3DDebugOn();
// Draws every world's debug view, one line batch per world: -1 unless the switch is on and 3D
// physics is enabled, else 0.
int Physics3D_DebugDraw();

// Debug drawing of the 2D physics space: every shape in white through its object's transform,
// and the anchors of pin and pivot joints in blue, drawn with the immediate batch through the
// camera of the layer's debug slot. The render-view drawing calls it while the physics debug
// setting is on.
// Depends on: Chipmunk 7 (the space the layer hands out), objects/phys2d, objects/phys2djoint,
// render/camera, render/debugdraw, render/imm, render/rstate.
#pragma once

// Draws the space: 0, -1 when the debug camera slot has no camera (or there is no space).
int Physics2D_DebugDraw();
// The two diagonals of the rectangle (centre, width, height) at z as a line list in the colour.
void Physics2D_DebugDrawCross(float x, float y, float width, float height, float z, float r,
                              float g, float b);

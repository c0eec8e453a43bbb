// Debug drawing of the renderer: wire and filled shapes (cones, spheres, circles, 2D capsules,
// boxes) drawn through the immediate batch in model space of the current transform; the
// collision actors' rays, ground meshes, collision shapes and skinned collision meshes,
// skeletons; and the frame-time overlay. The debug settings that switch the
// object drawing and the overlay start off; a developer turns them on through
// RenderGetDebugSettings.
// Depends on: render/imm (the batch and the digits), render/rstate (program, blend, depth, line
// and point widths, viewport, matrices), render/rendertarget (the white texture), render/video
// (screen size), objects/objcolact (the actors and their folder), objects/ground (ground
// triangles), objects/objmodel (collision payloads, collision and skeleton objects), core/gamelog,
// core/vecmath, core/perfcounter (the overlay's timer totals).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct Obj;
struct ResNode;

// Debug-draw settings (all 0 at start).
enum {
  DEBUG_OBJ_SHAPES = 0x1,  // collision-resource shapes and normals
  DEBUG_OBJ_MESHES = 0x2,  // collision meshes
  DEBUG_OBJ_FILLED = 0x4,  // filled instead of wire polygons
};
struct RenderDebugSettings {
  uint8_t objectFlags;  // DEBUG_OBJ_*; any bit enables the render lists' debug drawing
  uint8_t physics;      // the 2D physics debug view in each view pass
  uint8_t overlay;      // the frame-time overlay at the end of the frame
  uint8_t spheres;      // bounding spheres of the render lists' debug drawing
  uint8_t skeletons;    // the skeletons of the render lists' skinned display objects
  char nameFilter[64];  // spheres only for objects of this name (empty: all)
};
RenderDebugSettings* RenderGetDebugSettings();

// ---- Shapes ------------------------------------------------------------------------------------
// Each ends with ImmFlush and returns the number of vertices it drew (0 for fewer than 3
// segments or 2 rings, where no shape exists). Angles are full cone angles in radians.

// Triangles: per segment (rim i, apex at the origin, rim i + 1) and (rim i, rim i + 1, base
// point (0, 0, -range)); rim radius range sin(angle / 2) / cos(pi / n) at z -range cos(angle / 2).
int DebugDrawCone(float range, float angle, int segments);
// Per segment the line loops (rim i, apex, rim i + 1) and (rim i, rim i + 1, base point).
int DebugDrawConeWire(float range, float angle, int segments);
// As the cone with the given rim radius, the rim and the base point at z -depth.
int DebugDrawFlatCone(float radius, float depth, int segments);
int DebugDrawFlatConeWire(float radius, float depth, int segments);
// Quads over rings latitude bands of segments each, from the north pole (0, radius, 0).
int DebugDrawSphere(float radius, int segments, int rings);
// A line loop of segments points in the plane z; the colour (RGBA) first when given.
int DebugDrawCircle(float radius, int segments, float z, const float* color);
// Line loops around a and b, then the two lines joining them on both sides.
int DebugDrawCapsule2D(const float a[2], const float b[2], float radius, int segments, float z,
                       const float* color);
// rings - 1 horizontal line loops, then per meridian a strip from pole to pole.
int DebugDrawSphereWire(float radius, int segments, int rings);
// The 12 edges of the axis-aligned box as 24 line vertices.
int DebugDrawBox(const Vec3* min, const Vec3* max);

// ---- Objects -----------------------------------------------------------------------------------

// A collision actor: its ray (green, line width 4) from its position along its direction over
// its length (16 when 0 or less), both end points (point size 8), and with a radius above 1 a
// wire cylinder of that radius along the ray (line width 3). -1 for a null or other object.
int DebugDrawColAct(Obj* actor);
// DebugDrawColAct for every actor of the "colas" folder; the number drawn.
int DebugDrawColActs();
// The triangles of a ground object (OBJSUB_GROUNDCOL) in its local coordinates, as wire on both
// faces pulled towards the viewer (polygon offset -5, -3), colour (1, 0, 0.5, 1), culling off;
// the polygon mode and culling are put back after. The vertices drawn, -1 for another object or
// one without ground data.
int DebugDrawGroundMesh(Obj* ground);

// ---- Collision and skeletons --------------------------------------------------------------------
// Each draws with "shaderC" in the space of `base` (a world transform; null: the identity), sets
// the model matrix itself and leaves it at its last shape. A malformed collision or skeleton
// resource is reported once in the game log ("... is malformed: <why>") and draws nothing of
// what it cannot read. Results: the vertices drawn, or -1 for a null or unsuitable object or an
// unreadable payload.

// With object flag DEBUG_OBJ_SHAPES (else 0): per group of the collision payload a white wire
// sphere (8 x 8) of its radius times the largest scale of `base` at its centre under `base`,
// then its triangles as yellow polygons (filled with DEBUG_OBJ_FILLED, else wire).
int DebugDrawColShapes(const ResNode* col, const Mat34* base);
// A collision object's shapes under base x the payload's placement.
int DebugDrawColRes(Obj* colres, const Mat34* base);
// With object flag DEBUG_OBJ_MESHES (else 0): the hit-box triangles of a collision object,
// each corner moved by the matrix of its group's joint in the skeleton object, white, or
// (0.667, 0, 0, 1) for a group whose mark byte is set; filled with DEBUG_OBJ_FILLED, else wire.
// With DEBUG_OBJ_SHAPES also per triangle its face normal (grey) from the centroid and the
// corner normals (red, green, blue) from the corners, 0.3 long. A joint beyond the skeleton is
// lock-up 1141 and ends the mesh. -1 for a payload that is not hit boxes.
int DebugDrawColMesh(Obj* colres, Obj* skeleton, const Mat34* base);
// Lines (width 3, colour (1, 0.25, 0, 1)) from each joint to its parent joint, then a wire
// sphere (radius 0.05, 5 x 5, colour (1, 0.5, 0, 1)) at each joint; the joints are the
// skeleton object's matrices, the parents those of its skeleton resource.
int DebugDrawSkeleton(Obj* skeleton, const Mat34* base);
// Walkers: a display object's collision children under its world matrix, each as a skinned
// mesh (DebugDrawColMesh) when it holds hit boxes and the object has a skeleton, else as shapes
// (DebugDrawColRes); a display group's parts the same under the group's world matrix and
// skeleton; Any takes either kind. The number of collision objects drawn, -1 for another object.
int DebugDrawObjCollision(Obj* display);
int DebugDrawGroupCollision(Obj* group);
int DebugDrawObjCollisionAny(Obj* display);

// ---- Overlay -----------------------------------------------------------------------------------

// Profiling timer 1 or 2 as three yellow digits at the top right of the screen ("shaderC",
// orthographic over (0, 0, 1, 1), depth test off, the white texture). -1 for another timer.
int RenderDebugShowTimer(int timer);
// The end of the frame: the timer-1 overlay when the overlay setting is on.
void RenderDebugOverlay();

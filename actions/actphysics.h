// Physics actions of the general table: 2D bodies, shapes, joints and space settings, 3D bodies,
// shapes, worlds and materials, and the hand-over of motion from physics to a velocity channel.
// Thin handlers over the physics layer: the owner checks, the second actor by name, a model's
// points, the take-over of motion.
// Depends on: core (text, maths, pools, tables), datatypes (the execution engine), objects (physics
// objects, velocity channels, world transforms, scenes' actors, resources), actions/actshared.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

struct Obj;

// The rows (ids 255-295).
const PSM_Action* ActPhysicsRows(int* count);
// The 3D body kind: 1 static (also when kinematic is set too), 2 kinematic, 0 dynamic.
int ActPhys3DKind(uint32_t isStatic, uint32_t kinematic);
// The convex polygon of a display model's vertices (x, y of each) as a 2D shape; the static
// triangle mesh of a model placed by the owner's world transform. 0, -1 (no such model).
int ActPolygonFromModel(Obj* phys, const char* model, float mass);
int ActStaticMeshFromModel(Obj* phys, Obj* owner, const char* model);

// Hit tests: each frame every collision actor sweeps from its previous to its current position,
// and the display objects test the sweeps against their skeleton's hit boxes, their collision
// meshes and (point probes) their own mesh, writing up to 10 nearest hits into the actor for the
// hit dispatch. Collision objects of kind 3 that stand alone test themselves each frame.
// Depends on: core (maths, the game log), objects/obj, objects/objcolact (the actor record),
// objects/objmodel (collision payloads, skeleton objects), objects/dispres, objects/objxform,
// objects/physics3d (contacts of a hidden collision object).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"
#include "objects/objcolact.h"

// Actor flags read and written here.
enum {
  OBJCOLACT_STATE_MASK = 0xF,  // hit state: 9 hit box, 10 mesh, 12 point
  OBJCOLACT_EXACT = 0x800,     // keep the plane point of a radius hit
  OBJCOLACT_POINT = 0x1000,    // point probe
  OBJCOLACT_KIND_BOXES = 0x2,  // target kinds
  OBJCOLACT_KIND_MESHES = 0x4,
};
// Hit kinds of a record.
enum { OBJHIT_BOX = 1, OBJHIT_MESH = 2, OBJHIT_POINT = 4 };

// This frame's sweep: unless the actor is new, the previous position takes the current one and
// the current one the actor's world position; direction and length follow.
void ObjColActUpdateSweep(Obj* actor);

// The collision step of a display object: mesh tests (display flag 0x2), hit-box tests (0x1,
// with skeleton or the first skeleton child) and point probes (0x4) against mat, else the world
// matrix when it has contributors, else the identity. 0, -1 for a null object.
int ObjDispResCollide(Obj* disp, Obj* skeleton, const Mat34* mat);
// Hit boxes of a skinned model: 0; -1 (lockup -1) without skeleton, collision resource or
// payload; -2 (lockup -2) when the payload holds no hit boxes.
int skelcol(Obj* obj, Obj* skeleton, Obj* colObj, const Mat34* mat);
// A collision mesh against every actor, or only the given one; scale (may be null) widens the
// groups' spheres by its largest component. 0 (lockups -1, -2 as above).
int ObjColMeshTest(Obj* owner, Obj* colObj, const Mat34* mat, const Vec3* scale, Obj* actor);
// A kind-3 collision object tests itself at its payload's placement. 0, -1.
int ObjColResUpdate(Obj* colObj);
// Point probes inside the display object's mesh (2D); -1 without a display mesh, else 0.
int ObjDispResPointHits(Obj* disp, const Mat34* mat);
// The smallest distance from p to the triangle's edges (segments).
float ObjPointEdgeDistance(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* p);
// Records a hit among the actor's 10 (a farther one is dropped when they are full) and sets the
// hit state. 1 recorded, 0 dropped.
int ObjColActRecordHit(ObjColAct* actor, const ObjHit* hit, uint32_t state);

// The update step of collision objects (installed in the subtype table).
void ObjColResStep(Obj* obj, Obj* parent, int camSlot);

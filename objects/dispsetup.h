// The layer around a display object's material set-up: the one-time binding before it is
// drawn (root animation, default textures, fur, texture scrolling), the per-frame step of a
// display-group owner (its skeleton posed, its parts bound, hit-tested, set up and moved), a
// display resource's bounds, the release of its GL display lists, and the set-up of a ground
// object (its box tree and area table).
// Depends on: core (maths), objects (display objects and their singled-out programs, hit
// tests, resources, key animations, ground objects, resource instantiation's texture-scroll
// set-up); GL list deletion through DispSetupServices.
#pragma once
#include <stdint.h>

struct Obj;
struct ResNode;

// deleteLists: deletes a GL display list (null: nothing is deleted, the fields are cleared).
struct DispSetupServices {
  void (*deleteLists)(uint32_t list, int count);
};
DispSetupServices* DispSetupGetServices();

int ObjDispResPrepare(Obj* obj, int force);
void ObjDispResGroupStep(Obj* owner);
int ObjDispResBindTextures(Obj* obj);
int DispResBindTextures(void* payload, Obj* obj);
int DispResComputeBounds(ResNode* res);
void ObjDispResFreeLists(Obj* obj);
int ObjGroundColSetup(Obj* ground);

// Object groups: display objects, collision objects, ground objects and effect groups carry the
// name of a group (usually the resource group their model came from), by which scene programs
// hide, show and kill them together. Hiding takes a display object out of the main tree into a
// folder of the detached root named by its former parent's id, where nothing updates or draws
// it; showing puts it back at the end of that parent's children.
// Depends on: core (the game log), objects/obj, objects/dispres, objects/objmodel (collision
// objects), objects/ground, objects/objfx (effect groups), objects/objquery (parents),
// objects/objvel (render views).
#pragma once
#include <stdint.h>

#include "objects/obj.h"

// Display objects of the group (names compare without case): every live one of the main tree is
// hidden, every hidden one of the detached root shown. 0, -1 for a null name.
int ObjDispResGroupHide(const char* name);
int ObjDispResGroupShow(const char* name);
// Display flags of the group's display objects in every root list: 0, -1 when a walk failed
// (a null name, logged).
int ObjDispResSetFlagsByGroup(const char* name, uint32_t bits);
int ObjDispResClearFlagsByGroup(const char* name, uint32_t bits);
// Kills the group's display objects in every root list (hidden ones too): 0, -1 (logged).
int ObjDispResGroupNameKill(const char* name);
// The flag word of the collision objects named so / the ground objects of the group, in the
// main tree (inactive objects too, dead ones passed over). 0, -1 for a null name.
int ObjColResSetFlagsByName(const char* name, uint16_t bits);
int ObjColResClearFlagsByName(const char* name, uint16_t bits);
int ObjGroundColSetFlagsByGroup(const char* name, uint32_t bits);
int ObjGroundColClearFlagsByGroup(const char* name, uint32_t bits);
// Kills, in the main tree, the collision objects named so, the effect groups of the group and
// the effect groups that play the effect of that name. 0, -1 for a null name.
int ObjKillColResByName(const char* name);
int ObjKillFxGroupByGroup(const char* name);
int ObjKillFxGroupByName(const char* name);

// The per-object steps of the walks (ObjWalkList): -1 for a null object or name, else 0.
int ObjDispResGroupHideCb(Obj* obj, void* name);
int ObjDispResGroupShowCb(Obj* obj, void* name);

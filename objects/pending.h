// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// animations, hit tests and effects and physics. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"

struct Obj;
struct ResNode;

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

// Effect groups placed by the program actions: killed by name in every root list (the count).
int ObjKillFxGroupsByName(const char* effect);

// ---- Skeletal animation, UV animations, attachments and travel --------------------------------
// (called by the motion, path, camera, attachment and travel actions)

// The width of the text a text display shows, from its resource data; 0, -1.
int ObjDispResTextWidth(Obj* display, float* width);

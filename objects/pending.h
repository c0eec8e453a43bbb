// Services of the object system that other folders call before that subsystem is built. Each
// is a placeholder in pending.cpp; the subsystem replaces this header and that file with its
// own modules.
#pragma once
#include <stdint.h>

struct Obj;

// The live object with that id, or none.
Obj* ObjGetById(uint32_t id);
// The name of a display object's display resource (its model name), or none for an object of
// any other subtype.
const char* ObjGetDispResName(const Obj* obj);

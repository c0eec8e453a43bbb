// Resource-holder objects (OBJSUB_RES): an object that owns a resource made at run time, with
// the resource's record and payload inside the object's own record, freed with the object. Also
// the look-up of a holder child by the type of its resource.
// Depends on: core/ilist, objects/obj, objects/res (the embedded record and its child resources),
// objects/respack_layout (key-path payload fields).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/ilist.h"
#include "objects/obj.h"
#include "objects/res.h"

struct ObjResHolder {
  Obj obj;
  ResNode* res;  // the embedded resource (slot.node)
  ResSlot slot;  // its child-list head and its record; the payload follows the holder's record
};

// The byte offset of the payload in a holder's record.
size_t ObjResHolderPayloadOffset();

// A holder of an embedded resource of that type with payloadSize zeroed bytes of payload:
// appended to list when given, else placed after the insertion point. 0 with *out set (null when
// no object could be made).
int ObjCreateResHolder(Obj** out, int resSub, size_t payloadSize, IListNode* list);
// A holder whose embedded resource is a group of m key paths of n keys each, linked as its
// children. 0 with *out set (null when the holder or a key path could not be made).
int ObjCreateKanGroupHolder(Obj** out, int n, int m, IListNode* list);
// The embedded resource of a holder, or null.
ResNode* ObjResHolderGetRes(Obj* obj);
// The first holder child whose embedded resource has that type, or null.
Obj* ObjFindChildResOfType(Obj* obj, int resSub);
// The release step of holders: the embedded resource's children and parameters.
void ObjResHolderRelease(Obj* obj);

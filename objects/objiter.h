// Walks over the object tree with filters (subtype, name pattern, resource name, callback), and
// the names of objects and of their resources as the searches compare them.
// Depends on: core (text), objects/obj (the subtype table's names), the resources' node names.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "objects/obj.h"

struct ObjIter;
// 0 accepts the node.
typedef int (*ObjIterFilter)(ObjIter* it, IListNode* node);

// Filled with zeros by the caller before the first call.
struct ObjIter {
  IListNode* stack[8];  // siblings to go on with after a child list
  int32_t depth;
  IListNode* end;
  ObjIterFilter filter;
  void* user;
  const char* pattern;     // for the name filters (StrMatchWildcard)
  const char* patternEnd;  // null: up to the terminator
};

enum {
  OBJITER_SUBTYPE = 0x10000,  // subtype in the low 16 bits
  OBJITER_CALLBACK = 0x20000,
  OBJITER_NAME = 0x40000,         // ObjGetName matches the pattern
  OBJITER_PARENT = 0x100000,      // the parent of the node instead of walking
  OBJITER_START = 0x200000,       // the node starts the walk
  OBJITER_SETUP_ONLY = 0x400000,  // with START: set up and return null
  OBJITER_NO_DESCENT = 0x800000,
  OBJITER_END_AT_START = 0x1000000,  // with START: ends when it comes back to the start
  OBJITER_FIRST_CHILD = 0x2000000,   // with START: start at the node's first child
  OBJITER_RESNAME = 0x4000000,       // ObjGetResName matches the pattern
};

// The next accepted node (depth first, child lists entered to 8 levels unless
// OBJITER_NO_DESCENT), or null when the walk is over. Call again with the last node returned.
IListNode* ObjIterNext(ObjIter* it, uint32_t flags, IListNode* node);
// The parent object of a node (the object whose child list holds it), or null.
Obj* ObjNodeParent(IListNode* node);

// The name of a node: a resource's name; an object's by its subtype (null when it has none; a
// subtype no creator makes logs "LOCKUP: 1125"). end, when given, receives the name's end.
const char* ObjGetName(const IListNode* node, const char** end = nullptr);
// The name of the node's resource: a resource's own, an object's linked resource's, or null.
const char* ObjGetResName(const IListNode* node, const char** end = nullptr);
enum { OBJ_LOCKUP_NAMELESS = 1125 };

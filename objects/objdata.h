// Data objects (OBJSUB_RTDTDATA): an array of records of one type of the type registry carried
// in the object tree, living and dying with the object they hang under; and killing every object
// of one subtype below a starting point or in all root lists.
// Depends on: datatypes/rtdtcore (record sizes), objects/obj, core/ilist, core/strcopy.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "objects/obj.h"

struct ObjRtdtData {
  Obj obj;
  char typeName[64];
  int32_t count;
  char name[64];
  void* data;  // the first record; the records follow the body
};

// Creates an unlinked data object of count records of typeName (sizes from gRTDTParser), inserted
// after `after` when given (a child-list head makes it the first child). 0 with *out set; -1 for
// a null type name, a count of 0 or less, or a type without a size; -2 when no object came back.
int ObjCreateRtdtData(Obj** out, const char* name, const char* typeName, int count,
                      IListNode* after);
// Kills every object of the subtype among start and its following siblings (null start: the
// top-level objects of every root list); with descend, the children of the others too. 0.
int ObjKillBySubtype(IListNode* start, int sub, int descend);

// Program lists: text files that name several programs. Wherever a program is started by name,
// the name may be that of a list; each use for an object picks one of its programs, in order
// or at random without repeating the object's previous pick. Lists are global (group "perm",
// the category "PROGRAM_LIST") or per model (folder "<model>/programlists" of "MODEL_CONFS").
// Depends on: core (the foundation); the object system only through ProgramListServices.
#pragma once
#include <stdint.h>

// What the lists ask of the object system above them, filled by the top layer at start-up (tests
// install their own). modelName gives the model name of a display object's resource by object
// id, null for an object that is not one (or is gone). Not installed: every object uses the
// "perm" lists.
struct ProgramListServices {
  const char* (*modelName)(uint32_t objectId);
};
ProgramListServices* ProgramListGetServices();

enum {
  PROGRAM_LIST_NAME_MAX = 64,     // list names: 63 characters
  PROGRAM_LIST_POS_BUCKETS = 32,  // buckets of a list's position table
};

// Start-up step: checks the params-block head against the type registry (a mismatch is a logged
// lockup), then the result of ProgramListsLoad when it is 0 or negative, else 0.
int ProgramsInit();
// Loads every list; 0, or the last negative result of the model folders' listing or walks.
int ProgramListsLoad();
// The next program of the list of that name for the object, or the name itself when there is
// no such list (or it is empty). The result lives until the lists are freed.
const char* ProgramListNext(uint32_t objectId, const char* name, int inOrder);
// The same, searching the lists of one group ("perm" or a model name) only.
const char* ProgramListNextInGroup(const char* group, uint32_t objectId, const char* name,
                                   int inOrder);
int ProgramListsFree();
// keepLists non-zero: every object starts afresh in every list; 0: as ProgramListsFree.
int ProgramListsReset(int keepLists);
int ProgramListsReload();
int ProgramListsSeed(uint32_t seed);
int ProgramsShutdown();
// Forgets an object's positions in every list. The object system calls it when it frees an
// object, so that the position tables do not grow with every object a long run creates.
int ProgramListsForgetObject(uint32_t objectId);
// How many objects hold a position in the list (tests and diagnostics); -1 when there is no
// such list.
int ProgramListPositionCount(const char* group, const char* name);

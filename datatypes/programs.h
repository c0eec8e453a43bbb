// Loaded programs: program files of the data category "PROGRAM" read and parsed against their
// action set, kept by name with the scene mask and group they were loaded for, until they are
// freed. Programs are started on objects by objects/objprogram.h.
// Depends on: core (files, pools, text), datatypes/psm, datatypes/psmsets (the sets by name).
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

enum { PROGRAM_GROUP_NAME_MAX = 64 };

// Loads "<name>.txt" from the folder of "PROGRAM" (null or empty: the category's own) and parses
// it against the set that stateMachine names, or (null) that of the file's STATEMACHINE line;
// the program keeps the name of its STATEMACHINE line. A program of a name already loaded is
// loaded all the same (0, *out set), but the earlier keeps the name for as long as it is loaded.
// group: the group it belongs to (null: "Programs").
// 0 with *out (when given) set, else: -1 empty name, the negative result of the file load or of
// the STATEMACHINE line search, -2 no such set, -4 no memory, -5 not initialised, -6 not parsed.
int ProgramLoad(PSM_Program** out, const char* name, const char* folder, const char* stateMachine,
                uint32_t sceneMask, const char* group);
// Loads every file of the folder (its name up to ".txt" is the program's); failures are silent.
// The result of FileAccess_WalkFiles.
int ProgramLoadAll(const char* folder, uint32_t sceneMask, const char* group);
int ProgramLoadByName(PSM_Program** out, const char* name, const char* stateMachine,
                      uint32_t sceneMask);
// The loaded program of that name, else the one ProgramLoad makes; null when that fails.
PSM_Program* ProgramFindOrLoad(const char* name, const char* stateMachine, uint32_t sceneMask);
// The loaded program of that name (case-blind; the earliest loaded of it), or null.
PSM_Program* ProgramFind(const char* name);
// The group and scene mask a loaded program was loaded with; null / 0 for another pointer.
const char* ProgramGroup(const PSM_Program* program);
uint32_t ProgramSceneMask(const PSM_Program* program);
int ProgramCount();
// A context whose step (or event action) is under way: while it runs, the program it runs is
// not freed by ProgramsFreeGroup or ProgramsFreeAll. Such a program leaves the loaded programs
// at once (it is found no longer) and is freed when no running context runs it any more. Calls
// nest (at most 32 deep); a pop frees what no running context holds.
struct PSM_ExeContext;
void ProgramsPushRunning(const PSM_ExeContext* context);
void ProgramsPopRunning();
// Frees every loaded program (no program instance may still run one).
void ProgramsFreeAll();
// Frees the loaded programs of that group (no program instance may still run one); the count.
int ProgramsFreeGroup(const char* group);

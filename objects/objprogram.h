// Programs on objects: a program instance (OBJSUB_EXECONTEXT) runs a loaded program under an
// owner object (or, without one, in the folder "dispatchers"); its params block begins with a
// head that names the owner and the owner's motion objects by id. Events are delivered to the
// instances of an object, and an instance hears the triggers named like its events. Also the
// three object commands bound to triggers: deliver an event, kill an object, instantiate a
// resource; and starting a program at a trigger.
// Depends on: core (triggers, log), datatypes (programs, sets, the execution engine),
// objects/obj, objects/objiter, objects/objquery, objects/resinst (resource instantiation),
// objects/dispres (a model's parts hand their events to the model).
#pragma once
#include <stdint.h>

#include "datatypes/psmexec.h"
#include "objects/obj.h"

// Instance flags.
enum {
  OBJPROG_KEEP = 0x1,         // stays when its program has ended
  OBJPROG_KILL_OWNER = 0x2,   // when it ends its owner is killed
  OBJPROG_NO_TRIGGERS = 0x4,  // trigger-bound events are not delivered
  OBJPROG_REAL_TIME = 0x8,    // slices from the real-time clock instead of the game clock
};

struct ObjExeContext {
  Obj obj;
  uint32_t programFlags;
  PSM_ExeContext context;
};

enum {
  OBJPROG_LOOP_LIMIT = 100,
  OBJPROG_LISTENER_NAME_MAX = 64,
};

// Starts the loaded program of that name under owner (null: owner-less, in "dispatchers"),
// after the owner's last program instance or first among its children. params, when given, is
// copied over the params block. 0 with *out (when given) set; -1 no name or program not loaded,
// -2 no set, -3 no object, -4 context not made (the object is killed).
int ObjRunProgram(Obj** out, Obj* owner, const char* name, const void* params);
int ObjRunFreeProgram(Obj** out, const char* name, const void* params);
// Refreshes the params-block head: owner, self, vel, kan, trackAnim.
void ObjExeContextBind(Obj* instance);
// Binds (unbinds) every event of the instance that does not begin with "local_" to the trigger
// of the same name; 0, -1 without instance.
int ObjExeContextBindEvents(Obj* instance);
int ObjExeContextUnbindEvents(Obj* instance);
// Delivers the event to every program instance among the object's children (with recurse, to
// their children too); a part of a model's display group hands it to the model. The number that
// ran an event action, -1 for a missing argument or an unreachable owner or model.
int ObjDoEventActions(Obj* obj, const char* event, void* argument, int recurse);
// Sends "killProg" to every program instance of the object except the one of context, and
// kills them.
void ObjKillProgramsExcept(PSM_ExeContext* context, Obj* obj);
// Kills every program instance that runs a program loaded into that group (see ProgramLoad) and
// makes it let go of the program, killed before or not, so that the group's programs can be
// freed; the number of such instances.
int ObjKillProgramsOfGroup(const char* group);

// The instance's time slice (the update step of the subtype table) and its release.
void ObjExeContextStep(Obj* obj, Obj* parent, int camSlot);
void ObjExeContextRelease(Obj* obj);
// The name of an instance's program ("" without one).
const char* ObjExeContextProgramName(const Obj* instance);

// Trigger bindings. Listener ids, or the error of TriggerAddListener (-9398 out of memory);
// -1 for missing names. A binding that exists already answers its listener's id.
int32_t TriggerBindProgEvent(const char* event, Obj* instance, int repeat);
int TriggerUnbindProgEvent(const char* event, Obj* instance);
int32_t TriggerBindKillObj(const char* trigger, uint32_t objectId);
int TriggerUnbindKillObj(const char* trigger, uint32_t objectId);
// "group.name" (or the name alone) must fit 63 characters: a longer one is refused (-1) with a
// game-log line.
int32_t TriggerBindAddRes(const char* trigger, const char* name, const char* group);
int TriggerUnbindAddRes(const char* trigger, const char* name, const char* group);
int32_t TriggerBindRunProg(const char* trigger, const char* program, int repeat);
int TriggerUnbindRunProg(const char* trigger, const char* program);

// Placeholders for the parts of the objects, scenes, resources and physics subsystem that are
// not built yet: each logs once that it is not available and answers what its caller takes as a
// failure (start-up steps), or as "nothing to do" (per-frame and reset steps).
#include "objects/pending.h"

#include "core/gamelog.h"

// ---- Lights, hit effects, effect-group emitters, 2D and 3D physics ---------------------------

GAMELOG_PENDING_INT(ObjKillFxGroupsByName, 0, const char*)

// ---- Skeletal animation, UV animations, attachments and travel --------------------------------

GAMELOG_PENDING_INT(ObjDispResTextWidth, -1, Obj*, float*)

// Record streams and the built-in resources: binding a stream of pack records (read field by
// field from a chunk's bytes, objects/respack_layout.h) into native records linked into a group,
// one record a step; the synchronous pack load ResLoad; and the built-in set "compiled" with its
// three cameras and the start-up that binds it.
// Depends on: core (the game log), datatypes/psmsets (the core state machines), objects/res,
// objects/restype (lookup textures), objects/nbload (the pack reader).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/res.h"

enum {
  RES_BIND_BOUND = 0,
  RES_BIND_END = 1,
  RES_BIND_SKIPPED = -1,
  RES_BIND_MALFORMED = -9197,  // the stream's bytes do not hold together: the load fails
  RES_LOCKUP_BAD_RECORD = 1016,
};

// The state of one stream being bound. Pack streams: the bytes of a chunk's payload, bound in
// place (records point into those bytes) or, with a kept area, in copying mode ("tmp" chunks:
// each record's descriptor is copied into the kept area and the bytes are dropped afterwards).
// Native streams: records built into the program, ended by a record of kind 0.
struct ResBinder {
  const uint8_t* base;
  size_t length;
  size_t current;     // offset of the next record in the bytes
  ResNode* native;    // native stream: the next record (null for a pack stream)
  IListNode* parent;  // receives the records outside any group head
  ResSlot* slots;     // where native copies of pack records go
  size_t slotCount;
  size_t slotUsed;
  uint8_t* kept;  // copying mode: the kept area (null: in place)
  size_t keptSize;
  size_t keptUsed;  // on-disk bytes of the records and descriptors copied so far
  ResNode* group;   // the group record of the latest group head
  size_t groupFirstEnd;
  size_t groupEnd;
  int done;
  uint32_t sceneMask;
  const char* pack;  // for log lines
};

// Sets a binder up over pack bytes; slots must hold length / 108 + 1 records (ResBinderSlots).
void ResBinderInit(ResBinder* b, const uint8_t* bytes, size_t length, IListNode* parent,
                   ResSlot* slots, uint8_t* kept, size_t keptSize, uint32_t sceneMask,
                   const char* pack);
size_t ResBinderSlots(size_t length);
// Binds one record: RES_BIND_BOUND, RES_BIND_END (sets done; 0 once done), RES_BIND_SKIPPED (a
// record that failed), RES_BIND_MALFORMED (logged with the pack and the offset).
int ResBindStep(ResBinder* b);
// The whole stream: RES_BIND_END, or the first negative step result.
int ResBindStream(ResBinder* b);

// The camera payload of the built-in cameras (and of camera resources once bound).
struct ResCam {
  uint32_t flags;  // bit 0 orthographic
  float rotation[3];
  Vec3 position;
  float scale[3];
  float fov;
  float width;
  float nearZ;
  float farZ;
  float aspect;
  float lens;
  float frameAspect;
  float zoom;
  const char* text;
};
// A camera resource's payload as a ResCam: the native record of a built-in camera (data holds
// a pointer), else the pack's bytes read field by field (objects/respack_layout.h; text null
// unless its offset leads to a terminated text inside the payload). 0, or -1 for a resource
// that is not a camera or a pack payload shorter than a camera's (or of unknown size).
int ResCamRead(const ResNode* res, ResCam* out);
// The built-in records: "cam2d", "cam3d", "menucam", then an end record.
ResNode* ResCompiledRecords();
// The payload of a built-in camera by name (the display start-up fits "cam2d" to the screen),
// or null.
ResCam* ResCompiledCam(const char* name);

// 0 loaded or already loaded; 1 for a null name (*out = the first group); -1 refused or a
// built-in record failed; -3 the load failed; -12 no memory for the built-in group.
int ResLoad(ResNode** out, const char* name, uint32_t sceneMask);
int ResLoadCompiled();

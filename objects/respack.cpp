// Binding record streams, the synchronous pack load and the built-in resources.
#include "objects/respack.h"

#include <string.h>

#include "core/gamelog.h"
#include "datatypes/psmsets.h"
#include "objects/nbload.h"
#include "objects/obj.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"

using namespace packfmt;

namespace {
// The cursor is left where it was, so another step would hit the same bytes again; callers must
// stop on this result.
int Malformed(const ResBinder* b, const char* what) {
  GameLog("ResBindStep(): pack '%s' offset %zu: %s\n", b->pack ? b->pack : "?", b->current, what);
  return RES_BIND_MALFORMED;
}

// The bytes a payload of this type needs behind its start (0: any non-empty rest).
size_t PayloadNeed(int sub, const uint8_t* payload, size_t available) {
  // A key path's size depends on its own key count: 3 keys need 12 + 3 * 44 = 144 bytes. With
  // fewer than 12 bytes left the count is not read, and the returned 12 makes the caller's check
  // fail.
  if (sub == RESSUB_KAN) {
    if (available < static_cast<size_t>(kKanKeys)) return kKanKeys;
    return kKanKeys + static_cast<size_t>(GetU16(payload + kKanCount)) * kKanKeySize;
  }
  return sub < RESSUB_COUNT ? kDescriptorSize[sub] : 0;
}

// Members are told by their record offset. The group record itself lies just before groupFirstEnd,
// so it goes to the parent list with the ungrouped records.
void Append(ResBinder* b, ResNode* node, size_t recordAt) {
  IListNode* to = b->parent;
  if (!b->kept && b->group && recordAt >= b->groupFirstEnd && recordAt < b->groupEnd) {
    to = ResChildList(b->group);
  }
  IListAppend(to, &node->lnk);
}

int StepNative(ResBinder* b) {
  ResNode* r = b->native;
  r->sceneMask = b->sceneMask;
  if (r->lnk.type == 0) {
    b->done = 1;
    return RES_BIND_END;
  }
  // The cursor moves on before the type check, so a bad record is passed over and the next step
  // goes on behind it.
  b->native = r + 1;
  if (r->lnk.type != OBJ_NODE_RESOURCE) {
    GameLogLockup(RES_LOCKUP_BAD_RECORD);
    return RES_BIND_SKIPPED;
  }
  IListAppend(b->parent, &r->lnk);
  return RES_BIND_BOUND;
}
}  // namespace

// An upper bound on the records a stream can hold: 324 bytes give 324 / 108 + 1 = 4 slots.
size_t ResBinderSlots(size_t length) { return length / kRecordSize + 1; }

void ResBinderInit(ResBinder* b, const uint8_t* bytes, size_t length, IListNode* parent,
                   ResSlot* slots, uint8_t* kept, size_t keptSize, uint32_t sceneMask,
                   const char* pack) {
  memset(b, 0, sizeof *b);
  b->base = bytes;
  b->length = length;
  b->parent = parent;
  b->slots = slots;
  // In copying mode the slot count follows the kept size, not the stream length, so the caller's
  // slot array must be sized from the same number.
  b->slotCount = ResBinderSlots(kept ? keptSize : length);
  b->kept = kept;
  b->keptSize = keptSize;
  b->sceneMask = sceneMask;
  b->pack = pack;
}

int ResBindStep(ResBinder* b) {
  if (b->done) return RES_BIND_BOUND;
  if (b->native) return StepNative(b);
  // The end record must be present in full, which also makes every fixed field of this record
  // readable below.
  if (b->current + kRecordSize > b->length)
    return Malformed(b, "stream ends without an end record");
  const uint8_t* r = b->base + b->current;
  const uint8_t type = r[kRecType];
  if (type == 0) {
    // A group head and an end record both have 0 at byte 8. A head needs its mark, room for a
    // record behind it, and that record reading 0x0102 little-endian: type 2, sub 1.
    const bool head = r[kGroupHeadTag] == kGroupHeadMark &&
                      b->current + kGroupHeadSize + kRecordSize <= b->length &&
                      GetU16(r + kGroupHeadSize + kRecType) == 0x0102;
    if (!head) {
      b->done = 1;
      return RES_BIND_END;
    }
    if (b->kept) return Malformed(b, "group head in a copied chunk");
    const size_t size = GetU32(r);
    // The size counts from the head's first byte, so the least is 12 + 108 = 120. Comparing with
    // the bytes left, instead of adding to the cursor, cannot overflow.
    if (size < static_cast<size_t>(kGroupHeadSize + kRecordSize) || size > b->length - b->current) {
      return Malformed(b, "group head past its chunk");
    }
    // With a head at 0 and size 336, the group record lies at 12, groupFirstEnd is 120 and
    // groupEnd is 336, so the members start at 120 and 228.
    b->groupEnd = b->current + size;
    b->groupFirstEnd = b->current + kGroupHeadSize + kRecordSize;
    b->group = nullptr;
    b->current += kGroupHeadSize;
    r += kGroupHeadSize;
  }
  const size_t at = b->current;
  if (r[kRecType] != OBJ_NODE_RESOURCE) {
    GameLogLockup(RES_LOCKUP_BAD_RECORD);
    b->current += kRecordSize;
    return RES_BIND_SKIPPED;
  }
  const uint8_t sub = r[kRecSub];
  // The type indexes kDescriptorSize and the bind table below, so it has to be in range first.
  if (sub >= RESSUB_COUNT) return Malformed(b, "unknown resource type");
  const uint16_t rflags = GetU16(r + kRecRFlags);
  // ResCamRead takes the data of a record with this flag as a native ResCam, which pack bytes are
  // not.
  if (rflags & kRFlagPointer) return Malformed(b, "record claims a pointer");
  const uint8_t* payload = nullptr;
  size_t available = 0;
  const uint32_t offset = GetU32(r + kRecData);
  if (offset != 0) {
    // Offsets count from the data field: for a record at 108, offset 24 gives 108 + 84 + 24 = 216,
    // the first byte behind it. The sum is 64 bits wide so that a large offset cannot wrap past
    // the check.
    const uint64_t where = static_cast<uint64_t>(at) + kRecData + offset;
    if (where >= b->length) return Malformed(b, "record offset outside its chunk");
    payload = b->base + where;
    available = b->length - static_cast<size_t>(where);
    if (PayloadNeed(sub, payload, available) > available) {
      return Malformed(b, "payload runs past its chunk");
    }
  }
  const size_t descriptor = kDescriptorSize[sub];
  // Each copied record is charged 108 bytes plus its descriptor, although just the descriptor is
  // written to the kept area. The full descriptor size is tested before anything is written.
  if (b->kept && b->keptUsed + kRecordSize + descriptor > b->keptSize) {
    return Malformed(b, "copied records exceed the kept size");
  }
  if (b->slotUsed >= b->slotCount) return Malformed(b, "more records than the chunk holds");

  ResSlot* slot = &b->slots[b->slotUsed++];
  memset(slot, 0, sizeof *slot);
  IListInit(&slot->head);
  ResNode* node = &slot->node;
  node->lnk.type = OBJ_NODE_RESOURCE;
  node->lnk.sub = sub;
  // Other flag bits from the pack are dropped; RES_FLAG_CHILDREN is set further down from the
  // record's position instead.
  node->lnk.flags = GetU16(r + kRecFlags) & (RES_FLAG_TAG_MASK | RES_FLAG_KEPT);
  node->rflags = static_cast<uint16_t>(rflags | RES_RFLAG_IN_BLOCK);
  memcpy(node->name, r + kRecName, kRecNameSize);
  node->name[RES_NAME_SIZE - 1] = 0;
  node->sceneMask = b->sceneMask;
  node->data = const_cast<uint8_t*>(payload);
  // This is the whole rest of the chunk behind the payload's start, an upper bound and not the
  // payload's own length.
  node->dataSize = available;
  if (b->group == nullptr && b->groupEnd > at && at + kRecordSize == b->groupFirstEnd) {
    node->lnk.flags |= RES_FLAG_CHILDREN;  // the record behind a group head
    b->group = node;
  }

  uint8_t* out = b->kept ? b->kept + (b->keptUsed - 0) : nullptr;
  int size = 0;
  ResServices* svc = ResGetServices();
  if (svc->bind[sub]) {
    size = svc->bind[sub](node, out);
    if (size < 0) {
      // The failed record stays unlinked and its slot stays used, but keptUsed has not moved, so
      // the next record writes to the same kept bytes.
      b->current += kRecordSize;
      return RES_BIND_SKIPPED;
    }
    if (static_cast<size_t>(size) > descriptor)
      return Malformed(b, "descriptor larger than its type");
  } else if (out && payload) {
    // No bind step installed: the descriptor is kept as it lies.
    memcpy(out, payload, descriptor);
    size = static_cast<int>(descriptor);
  }
  if (b->kept) {
    // The node must stop pointing into the stream here, because those bytes are dropped after
    // copying. A bind step that returns 0 leaves the record without data.
    node->data = size > 0 ? out : nullptr;
    node->dataSize = size > 0 ? static_cast<size_t>(size) : 0;
    b->keptUsed += kRecordSize + static_cast<size_t>(size);
  }
  Append(b, node, at);
  b->current += kRecordSize;
  return RES_BIND_BOUND;
}

// A skipped record is negative too, so it ends the whole stream here; a caller that wants to go on
// past it must call ResBindStep itself.
int ResBindStream(ResBinder* b) {
  for (;;) {
    const int rc = ResBindStep(b);
    if (rc == RES_BIND_END) return rc;
    if (rc < 0) return rc;
    // A finished binder answers further steps with RES_BIND_BOUND, which would keep this loop
    // running for ever.
    if (b->done) return RES_BIND_END;
  }
}

// ---- The built-in set --------------------------------------------------------------------------

namespace {
// The order must match the name tables in CompiledFill and ResCompiledCam, and the values follow
// the field order of ResCam. The records point at these entries, so a change made through
// ResCompiledCam shows in the resources as well.
ResCam gCompiledCams[3] = {
    {1,
     {0, 0, 0},
     {0.5f, 0.5f, 100},
     {1, 1, 1},
     0.56683302f,
     1,
     1,
     1000,
     1.77777779f,
     35,
     1.77777696f,
     1,
     nullptr},
    {0,
     {0, 0, 0},
     {0, 0, -5},
     {1, 1, 1},
     1.25f,
     0,
     1,
     10000,
     1.77777779f,
     35,
     1.77777696f,
     1,
     nullptr},
    {1,
     {0, 0, 0},
     {683, -384, 100},
     {1, 1, 1},
     0.56683302f,
     1366,
     1,
     1000,
     1.77777779f,
     35,
     1.77777696f,
     1,
     nullptr},
};
// Three cameras and a zeroed fourth record, whose type 0 ends the native stream.
ResNode gCompiled[4];

// Clearing the records also wipes their list links, so this must not run while they are linked
// into a group.
void CompiledFill() {
  static const char* const kNames[3] = {"cam2d", "cam3d", "menucam"};
  memset(gCompiled, 0, sizeof gCompiled);
  for (int i = 0; i < 3; i++) {
    ResNode* r = &gCompiled[i];
    r->lnk.type = OBJ_NODE_RESOURCE;
    r->lnk.sub = RESSUB_CAM;
    r->rflags = RES_RFLAG_POINTER | RES_RFLAG_IN_BLOCK;
    strcpy(r->name, kNames[i]);
    r->data = &gCompiledCams[i];
  }
}

// Binds the built-in records into the group: RES_BIND_END or the failing step's result.
int BindCompiled(ResNode* group) {
  CompiledFill();
  ResBinder b;
  memset(&b, 0, sizeof b);
  // A non-null native pointer sends each step to StepNative, so the byte, slot and kept fields can
  // stay zero.
  b.native = gCompiled;
  b.parent = ResChildList(group);
  b.sceneMask = 1;
  return ResBindStream(&b);
}
}  // namespace

ResCam* ResCompiledCam(const char* name) {
  static const char* const kNames[3] = {"cam2d", "cam3d", "menucam"};
  for (int i = 0; i < 3; i++) {
    if (name && strcmp(name, kNames[i]) == 0) return &gCompiledCams[i];
  }
  return nullptr;
}

int ResCamRead(const ResNode* res, ResCam* out) {
  if (!res || !out || res->lnk.sub != RESSUB_CAM || !res->data) return -1;
  // This test comes before the size check because the built-in records leave dataSize at 0.
  if (res->rflags & RES_RFLAG_POINTER) {
    *out = *static_cast<const ResCam*>(res->data);
    return 0;
  }
  if (res->dataSize < static_cast<size_t>(kCamSize)) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  auto f32 = [p](int at) { return GetF32(p + at); };
  out->flags = GetU32(p + kCamFlags);
  for (int i = 0; i < 3; i++) {
    out->rotation[i] = f32(kCamRotation + 4 * i);
    out->scale[i] = f32(kCamScale + 4 * i);
  }
  out->position = Vec3{f32(kCamPosition), f32(kCamPosition + 4), f32(kCamPosition + 8)};
  out->fov = f32(kCamFov);
  out->width = f32(kCamWidth);
  out->nearZ = f32(kCamNear);
  out->farZ = f32(kCamFar);
  out->aspect = f32(kCamAspect);
  out->lens = f32(kCamLens);
  out->frameAspect = f32(kCamFrameAspect);
  out->zoom = f32(kCamZoom);
  out->text = nullptr;
  const uint32_t text = GetU32(p + kCamText);
  // The text offset counts from its own field at byte 72. With 84 bytes of data and offset 4, the
  // text starts at byte 76 and its terminator must lie in the remaining 8. The result points into
  // the resource's data and lives no longer than it.
  if (text != 0 && text < res->dataSize - kCamText) {
    const char* at = reinterpret_cast<const char*>(p + kCamText + text);
    if (memchr(at, 0, res->dataSize - kCamText - text)) out->text = at;
  }
  return 0;
}

ResNode* ResCompiledRecords() {
  CompiledFill();
  return gCompiled;
}

int ResLoad(ResNode** out, const char* name, uint32_t sceneMask) {
  if (!name) {
    if (out) *out = ResFind(nullptr, nullptr, RESSUB_GROUP, nullptr);
    return 1;
  }
  if (ResNameMatch("compiled", name) == 0) {
    // The built-in records can be linked into one group only: a repeated request gets that group.
    ResNode* existing = nullptr;
    if (ResGetByName("compiled", RESSUB_GROUP, &existing) == 0) {
      if (out) *out = existing;
      return 0;
    }
    ResNode* group = nullptr;
    ResCreate(&group, RESSUB_GROUP, sizeof(ResNode), RES_CREATE_CHILDREN, name, sceneMask);
    if (!group) return -12;
    const int rc = BindCompiled(group);
    if (rc < 0) return -1;
    // Registering comes after binding, so a failed bind returns without registering the group.
    ResRegister(group, 1);
    if (out) *out = group;
    return 0;
  }
  uint32_t id = 0;
  if (NBLoadRequest(name, sceneMask, nullptr, &id) != 0) return -1;
  NBLoadFinish(id);
  // The status is read before the release gives up the request id.
  const int status = NBLoadGetStatus(id, nullptr);
  NBLoadRelease(id);
  // The lookup runs even when the load failed, so callers should judge by the return value and not
  // by *out.
  if (out) ResGetByName(name, RESSUB_GROUP, out);
  return status == NBLOAD_LOADED ? 0 : -3;
}

// Failures are not all negative: a failing shader system start returns 1 and skips the lookup
// textures, so test the result against 0.
int ResLoadCompiled() {
  ResNode* group = nullptr;
  ResCreate(&group, RESSUB_GROUP, sizeof(ResNode), RES_CREATE_CHILDREN | RES_CREATE_UNREGISTERED,
            "compiled", 1);
  if (!group) return -12;
  const int rc = BindCompiled(group);
  if (rc < 0) return rc;
  ResRegister(group, 1);
  const int sm = CoreStateMachinesInit();
  if (sm < 0) return sm;
  ResServices* svc = ResGetServices();
  if (svc->shaderSysInit && svc->shaderSysInit() < 0) return 1;
  ResMakeSpecTex();
  ResMakeAnisoSpecTex();
  return 0;
}

/*
 * Builds display objects and their child subtrees from packed resources, and turns collision
 * payloads into triangle arrays with an area-weighted alias table. ObjModelCreate finds the
 * resources, makes the display object, hangs motion, skeleton and collision children under it,
 * picks a shader program and, for a group, calls itself for the parts. Collision children go
 * through ObjColResCreate and then ObjColResBuildTris, which walks the payload with
 * ColPayloadRead, ColPayloadGroup and ColTriangleAt. The triangle arrays hold pointers into the
 * payload, not copies, so they are valid only while that payload stays where it is.
 * ObjModelRegister installs the release function that frees those arrays.
 */
#include "objects/objmodel.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/aniaction.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"

using namespace packfmt;

// ---- Collision objects -----------------------------------------------------------------------

static ObjColRes* AsColRes(Obj* obj) {
  // The subtype tag is checked before the cast, so null and objects of another subtype both come
  // out as null.
  return obj && obj->lnk.sub == OBJSUB_COLRES ? reinterpret_cast<ObjColRes*>(obj) : nullptr;
}

// ObjColResBuildTris calls this even on a new object, so the pointers must be null or owned from
// creation on. A mesh object leaves tris and groupBytes null and a hit-box object leaves meshTris
// null, so MemFree gets null pointers in normal use. Clearing the fields lets a rebuild or release
// follow without a double free.
static void FreeTris(ObjColRes* c) {
  MemFree(c->tris);
  MemFree(c->meshTris);
  MemFree(c->triGroup);
  MemFree(c->groupTris);
  MemFree(c->groupBytes);
  MemFree(c->areas);
  c->tris = c->meshTris = nullptr;
  c->triGroup = c->groupTris = nullptr;
  c->groupBytes = nullptr;
  c->areas = nullptr;
  AliasTableFree(&c->alias);
  c->groupCount = c->triCount = 0;
  c->totalArea = 0;
}

static void ReleaseColRes(Obj* obj) {
  if (ObjColRes* c = AsColRes(obj)) FreeTris(c);
}

void ObjModelRegister() {
  ObjGetSubtypeOps(OBJSUB_COLRES)->release = ReleaseColRes;
  ObjGetSubtypeOps(OBJSUB_COLRES)->nameOffset = static_cast<int32_t>(offsetof(ObjColRes, name));
}

// The result is 0 even when no object could be made; callers have to test *out. The object starts
// inactive and unlinked, and has no triangles until ObjColResBuildTris runs.
int ObjColResCreate(Obj** out, ResNode* res) {
  if (!out) return -1;
  *out = nullptr;
  ObjCreateUnlinked(out, OBJSUB_COLRES, sizeof(ObjColRes));
  if (!*out) return 0;
  (*out)->lnk.flags |= OBJ_FLAG_INACTIVE;
  AsColRes(*out)->res = res;
  return 0;
}

// Gives -1 when there is no kind to read. A dataSize of 0 means the size is unknown, so the kind
// byte is still read; a known size must be at least 2.
static int PayloadKind(const ResNode* res) {
  return res && res->data && (!res->dataSize || res->dataSize >= 2)
             ? static_cast<const uint8_t*>(res->data)[kColKind]
             : -1;
}

// The bytes at p..p+n inside the payload (always, when its end is unknown).
static bool Inside(const ColPayloadView* v, const uint8_t* p, size_t n) {
  // Comparing n with the bytes left, instead of forming p + n, keeps a huge n from overflowing the
  // pointer. With 10 bytes left, n = 10 passes and n = 11 fails. Only the upper end is checked, so
  // p must already be derived from the payload's start.
  return !v->end || (p && p <= v->end && n <= static_cast<size_t>(v->end - p));
}

// An offset counted from its field: the address, null for 0, or false when outside.
static bool Offset(const ColPayloadView* v, const uint8_t* p, int field, const uint8_t** out) {
  const uint32_t off = GetU32(p + field);
  *out = nullptr;
  if (!off) return true;
  // The sum is made in 64 bits because a 32-bit one could wrap: field 4 with offset 0xFFFFFFFF
  // gives 0x100000003 and is refused, where a wrapped 3 would pass. A target exactly at the end is
  // accepted, so readers still check before they touch a byte there.
  if (v->end && static_cast<uint64_t>(field) + off > static_cast<uint64_t>(v->end - p)) {
    return false;
  }
  *out = p + field + off;
  return true;
}

static Vec3 GetVec3(const uint8_t* p) { return {GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

// The view is zeroed and its placement made the identity first, so a failed read still leaves
// defined contents. The checks run from the fixed header to the kind, then the placement block,
// then the three offsets, each before the fields it covers are used. After a failure some fields
// may be filled already, so callers go by the result.
int ColPayloadRead(const ResNode* res, ColPayloadView* out, const char** why) {
  const char* reason = nullptr;
  int result = 0;
  if (!out) return -1;
  memset(out, 0, sizeof(*out));
  Mat34Compose(&out->placement, nullptr, nullptr, nullptr);
  if (!res || !res->data) {
    result = -1;
    reason = "no payload";
  } else {
    const uint8_t* p = static_cast<const uint8_t*>(res->data);
    // A null end switches off the bounds checks in the helpers, leaving the end marks in the data
    // as the only stop.
    out->end = res->dataSize ? p + res->dataSize : nullptr;
    if (!Inside(out, p, kColSize)) {
      result = -2;
      reason = "payload cut short";
    } else {
      out->flags = p[kColFlags];
      out->kind = p[kColKind];
      out->count = GetU16(p + kColCount);
      const uint8_t* text = nullptr;
      if (out->kind != kColKindHitBoxes && out->kind != kColKindMesh) {
        result = -3;
        reason = "unknown collision kind";
      } else if ((out->flags & kColPlaced) && !Inside(out, p, kColPlacedSize)) {
        result = -2;
        reason = "placement cut short";
      } else if (!Offset(out, p, kColText, &text) || !Offset(out, p, kColGroups, &out->groups) ||
                 !Offset(out, p, kColTriangles, &out->triangles)) {
        result = -2;
        reason = "offset past the payload";
      } else {
        out->text = reinterpret_cast<const char*>(text);
        if (out->flags & kColPlaced) {
          const Vec3 turn = GetVec3(p + kColRotation), at = GetVec3(p + kColPosition);
          const Vec3 scale = GetVec3(p + kColScale);
          // One zero component is enough to treat the scale as not given: (1, 0, 1) composes with
          // rotation and position alone, which keeps the matrix from collapsing an axis.
          const bool scaled = scale.x != 0 && scale.y != 0 && scale.z != 0;
          Mat34Compose(&out->placement, &turn, &at, scaled ? &scale : nullptr);
        }
      }
    }
  }
  if (why) *why = reason;
  return result;
}

// Records are addressed directly by index, but the list has no stored length here: it ends at the
// first record whose name starts with a zero byte. Callers therefore count up from 0 and stop at
// the first result other than 1.
int ColPayloadGroup(const ColPayloadView* v, uint32_t index, ColGroupView* out) {
  if (!v || !out || !v->groups) return 0;
  const uint8_t* g = v->groups + static_cast<size_t>(index) * kColGroupSize;
  // The closing record may be just its zero name byte, so one byte is checked first and the full
  // record only once it proves to be a real group.
  if (!Inside(v, g, 1)) return -1;
  if (g[kColGroupName] == 0) return 0;
  if (!Inside(v, g, kColGroupSize) || !v->triangles) return -1;
  const uint32_t off = GetU32(g + kColGroupTriangles);
  // The group's offset counts from the shared triangle area, not from the record or the payload
  // start.
  if (v->end && off > static_cast<size_t>(v->end - v->triangles)) return -1;
  out->record = g;
  out->joint = GetU16(g + kColGroupJoint);
  out->id = GetU16(g + kColGroupId);
  out->centre = GetVec3(g + kColGroupCentre);
  out->radius = GetF32(g + kColGroupRadius);
  out->triangles = v->triangles + off;
  return 1;
}

// Steps through one triangle list in either format. Hit-box triangles have a fixed size and end at
// a 32-bit mark; mesh records vary in length and end at a one-byte mark. *next is written only
// when the result is 1, so a walk must not advance on 0 or -1.
int ColTriangleAt(const ColPayloadView* v, const uint8_t* t, Vec3 corners[3],
                  const uint8_t** next) {
  if (!v || !t) return -1;
  if (v->kind == kColKindHitBoxes) {
    // The end mark takes 4 bytes, less than a triangle, and may be the last thing in the payload;
    // checking for a whole triangle first would reject a well-formed list.
    if (!Inside(v, t, 4)) return -1;
    if (GetU32(t) == kColHitEnd) return 0;
    if (!Inside(v, t, kColHitTriangleSize)) return -1;
    for (int k = 0; k < 3; k++) corners[k] = GetVec3(t + 12 * k);
    *next = t + kColHitTriangleSize;
    return 1;
  }
  if (!Inside(v, t, 1)) return -1;
  if (t[0] == kColMeshEnd) return 0;
  // The first byte doubles as a count of extra blocks behind the fixed record: a value of 3 makes
  // the record kColMeshRecordSize + 3 * kColMeshExtraSize bytes long. The end mark has to be ruled
  // out before it is used as a count.
  const size_t size = kColMeshRecordSize + static_cast<size_t>(kColMeshExtraSize) * t[0];
  if (!Inside(v, t, size)) return -1;
  for (int k = 0; k < 3; k++) corners[k] = GetVec3(t + kColMeshCorner + kColMeshCornerStride * k);
  *next = t + size;
  return 1;
}

// The first place of word in [text, end) (end null: up to the terminator), any case, or null.
static const char* FindNoCase(const char* text, const char* end, const char* word) {
  const int n = StrLength(word);
  // With a known end the last start tried leaves exactly n bytes: in a 10-byte text a 4-letter
  // word is tried at 0 to 6.
  for (const char* p = text; end ? end - p >= n : *p != 0; p++) {
    if (StrCaseCompareRange(p, p + n, word, word + n, n) == 0) return p;
  }
  return nullptr;
}

// The returned text is not terminated at the value's end; its length is *outEnd minus the result.
// For "Type(wood)" the result points at the w and *outEnd at the ')', giving 4. Both point into
// the payload.
const char* ObjColResGetType(Obj* colObj, const char** outEnd) {
  ObjColRes* c = AsColRes(colObj);
  ColPayloadView v;
  if (!c || ColPayloadRead(c->res, &v, nullptr) != 0 || !v.text) return nullptr;
  // The text ends at its terminator, and at the latest with the payload.
  const char* end = reinterpret_cast<const char*>(v.end);
  if (end) {
    // A text offset may land exactly on the payload's end, which leaves no byte to search.
    if (v.text >= end) return nullptr;
    if (const void* z = memchr(v.text, 0, static_cast<size_t>(end - v.text))) {
      end = static_cast<const char*>(z);
    }
  }
  const char* type = FindNoCase(v.text, end, "type");
  const char* open = type ? StrFindCharIn(type, end, '(') : nullptr;
  if (!open) return nullptr;
  const char* value = open + 1;
  const char* close = StrFindCharIn(value, end, ')');
  if (!close) {
    GameLogLockup(1052);
    close = value;
  }
  if (outEnd) *outEnd = close;
  return value;
}

static void* Zeroed(size_t bytes) {
  // At least one byte is requested, so an empty payload's zero-length arrays are not mistaken for
  // a failed allocation: null means out of memory.
  void* p = MemAllocObj(bytes ? bytes : 1);
  if (p) memset(p, 0, bytes ? bytes : 1);
  return p;
}

// Rebuilds the arrays from the payload, dropping any earlier ones first. Two groups with 2 and 3
// triangles give triGroup 0, 0, 1, 1, 1 and groupTris 2, 3. A malformed payload is logged but
// keeps the triangles read before the break, and does not by itself make the result an error.
int ObjColResBuildTris(Obj* obj) {
  ObjColRes* c = AsColRes(obj);
  if (!c) return -1;
  FreeTris(c);
  ColPayloadView v;
  const char* why = nullptr;
  const int read = ColPayloadRead(c->res, &v, &why);
  if (read == -1 || read == -3) return 0;  // no payload, or a kind without triangles
  bool bad = read != 0;
  // Count, then fill; a group or triangle outside the payload ends the walk there.
  for (int pass = 0; pass < 2 && read == 0; pass++) {
    uint32_t groups = 0, tris = 0;
    ColGroupView g;
    int more;
    while ((more = ColPayloadGroup(&v, groups, &g)) == 1) {
      uint32_t inGroup = 0;
      const uint8_t* t = g.triangles;
      const uint8_t* next = nullptr;
      Vec3 corners[3];
      int r;
      while ((r = ColTriangleAt(&v, t, corners, &next)) == 1) {
        if (pass) {
          (v.kind == kColKindHitBoxes ? c->tris : c->meshTris)[tris] = t;
          c->triGroup[tris] = groups;
          c->areas[tris] = TriangleArea(&corners[0], &corners[1], &corners[2]);
          c->totalArea += c->areas[tris];
        }
        tris++;
        inGroup++;
        t = next;
      }
      // A bad triangle ends only its own group's list; the next group is still walked. A bad group
      // record ends the whole walk, since nothing after it can be located.
      if (r < 0) bad = true;
      if (pass) c->groupTris[groups] = inGroup;
      groups++;
    }
    if (more < 0) bad = true;
    if (pass == 0) {
      const bool hits = v.kind == kColKindHitBoxes;
      if (hits)
        c->tris = static_cast<const uint8_t**>(Zeroed(sizeof(uint8_t*) * tris));
      else
        c->meshTris = static_cast<const uint8_t**>(Zeroed(sizeof(uint8_t*) * tris));
      c->triGroup = static_cast<uint32_t*>(Zeroed(sizeof(uint32_t) * tris));
      c->groupTris = static_cast<uint32_t*>(Zeroed(sizeof(uint32_t) * groups));
      c->areas = static_cast<float*>(Zeroed(sizeof(float) * tris));
      // The per-group bytes exist for hit boxes only and start at zero; nothing in the build sets
      // them.
      if (hits) c->groupBytes = static_cast<uint8_t*>(Zeroed(groups));
      if (!(hits ? c->tris != nullptr : c->meshTris != nullptr) || !c->triGroup || !c->groupTris ||
          !c->areas || (hits && !c->groupBytes)) {
        // Frees whichever arrays did succeed, so the object is left empty and not half built.
        FreeTris(c);
        return ALIAS_ERR_MEMORY;
      }
    } else {
      // The counts are published only after the arrays are filled, so a failed allocation leaves
      // them at 0.
      c->groupCount = groups;
      c->triCount = tris;
    }
  }
  if (bad) {
    // The resource cannot be null here: a missing one made the read return -1 and left the
    // function earlier.
    GameLog("ObjColResBuildTris(): collision resource '%s' is malformed: %s\n", c->res->name,
            why ? why : "group or triangle past the payload");
  }
  if (!c->triCount) return 0;
  // With the areas as weights, a random pick lands on a triangle in proportion to its size: areas
  // 1 and 3 are chosen one time in four and three times in four.
  return AliasTableBuild(&c->alias, c->areas, c->triCount, MemAllocObj, MemFree);
}

// ---- Skeletons -------------------------------------------------------------------------------
// The skeleton payload's layout is in respack_layout.h; each joint record holds its bind matrix
// at kSkelJointBind, and flag bit 0 says it is inverted already.

int SkelResInvertBindPose(void* payload) {
  // Works in place on the payload, so everything that uses the resource sees the change. The flag
  // makes repeated calls harmless; without it a second call would invert the matrices back.
  if (!payload) return -1;
  uint8_t* p = static_cast<uint8_t*>(payload);
  const uint16_t flags = GetU16(p + kSkelFlags);
  if (flags & kSkelInverted) return 0;
  const uint16_t count = GetU16(p + kSkelCount);
  uint8_t* joints = p + kSkelJoints + GetU32(p + kSkelJoints);
  for (uint16_t i = 0; i < count; i++) {
    uint8_t* j = joints + static_cast<size_t>(i) * kSkelJointSize + kSkelJointBind;
    Mat34 m;
    // Each bind matrix is 12 floats: the position in the first 12 bytes, then nine rotation values
    // from byte 12 on. The write below uses the same order.
    m.pos = Vec3{GetF32(j), GetF32(j + 4), GetF32(j + 8)};
    for (int k = 0; k < 9; k++) m.rot.m[k] = GetF32(j + 12 + 4 * k);
    Mat34InvertOrtho(&m, &m);
    PutF32(j, m.pos.x);
    PutF32(j + 4, m.pos.y);
    PutF32(j + 8, m.pos.z);
    for (int k = 0; k < 9; k++) PutF32(j + 12 + 4 * k, m.rot.m[k]);
  }
  PutU16(p + kSkelFlags, static_cast<uint16_t>(flags | kSkelInverted));
  return 0;
}

static Obj* MakeSkeleton(ResNode* skel) {
  Obj* obj = nullptr;
  ObjSkelResCreate(&obj, skel);
  return obj;
}

// The entries of a model's track animation.
static constexpr int kModelTracks = 24;

// ---- Models ----------------------------------------------------------------------------------

static void InsertColRes(Obj* owner, ResNode* res, const char* name, uint32_t* displayFlags) {
  Obj* col = nullptr;
  ObjColResCreate(&col, res);
  if (!col) return;
  if (name) StrCopyN(AsColRes(col)->name, name, OBJ_NAME_SIZE);
  // Inserting after the list head makes the collision object the first child. It stays linked even
  // if building its triangles fails, because that result is not passed on.
  IListInsertAfter(ObjChildList(owner), &col->lnk);
  ObjColResBuildTris(col);
  *displayFlags |= PayloadKind(res) == kColKindHitBoxes ? DISPRES_HIT_SKELETON : DISPRES_HIT_COLRES;
}

// The companion collision of a model: missing data -2, a payload of another kind -3.
static int CompanionCollision(Obj* obj, ResNode* col, uint32_t* flags) {
  // A model without a companion resource is a normal case and counts as success; only one that is
  // present but unusable is an error.
  if (!col) return 0;
  if (!col->data) {
    GameLogLockup(-2);
    return -2;
  }
  if (PayloadKind(col) != kColKindHitBoxes) {
    GameLogLockup(-3);
    return -3;
  }
  InsertColRes(obj, col, nullptr, flags);
  return 0;
}

// The options of the creation flags that the material set-up would undo: no fog, blend kind 1.
static void DrawOptions(ObjDispRes* d, uint32_t createFlags) {
  if (createFlags & MODEL_NO_FOG) d->draw.renderFlags &= ~static_cast<uint32_t>(DRAW_FOG);
  if (createFlags & MODEL_BLEND) d->draw.blend = 1;
}

static ResNode* ProgramNamed(const char* name) {
  ResNode* program = nullptr;
  ResGetByName(name, RESSUB_SHADERPROGRAM, &program);
  return program;
}

// Missing resources return -1 before anything is created. Later failures are kept in result while
// the set-up goes on, and a negative one kills the object at the end, so *out is set only for a
// model that is kept. The number steps depend on order: the skeleton decides which collision path
// is taken, and the parts' programs decide the group's.
int ObjModelCreate(int kind, const char* displayName, const char* modelName, const char* groupText,
                   uint32_t extraFlags, uint32_t createFlags, IListNode* parent,
                   const char* shaderName, int renderLayer, const char* programName,
                   const char* collisionName, Obj** out) {
  if (out) *out = nullptr;
  if (!modelName || !modelName[0]) return -1;
  // 1. Resources.
  const char* model = modelName;
  ResNode* group = nullptr;
  ResNode* res = nullptr;
  const char* dot = strchr(modelName, '.');
  if (kind == MODEL_KIND_PART) {
    // "car.door" looks up the group "car" and then the member "door" in it. Without a dot the part
    // is searched by name and its parent group is taken, so the skeleton and collision look-ups
    // below still have a group to search.
    if (dot) {
      char groupName[128];
      StrCopyRangeN(groupName, modelName, dot, sizeof groupName);
      ResGetByName(groupName, RESSUB_GROUP, &group);
      model = dot + 1;
      res = ResGroupMember(group, model, RESSUB_DISP5);
    } else {
      ResGetByName(model, RESSUB_DISP5, &res);
      group = ResParentGroup(res);
    }
    if (!res || !res->data) return -1;
  } else {
    ResGetByName(modelName, RESSUB_GROUP, &res);
    if (!res) return -1;
    group = res;
  }
  // 2. The display object.
  Obj* obj = nullptr;
  const bool after = (createFlags & MODEL_AFTER) != 0;
  if (parent) {
    ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), 0x60);
    if (obj) {
      if (after)
        IListInsertAfter(parent, &obj->lnk);
      else
        IListAppend(parent, &obj->lnk);
    }
  } else {
    ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), after ? 0x62 : 0x63);
  }
  // A failed creation returns 0 with *out null, so callers need to test the object as well as the
  // result.
  if (!obj) return 0;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  // 3. Name, resource, kind, flags.
  StrCopyN(d->name, displayName ? displayName : model, sizeof d->name);
  d->res = res;
  d->kind = static_cast<uint8_t>(kind);
  d->flags |= extraFlags;
  // ObjDamagePartSet reads this text back to give parts added later the same group text.
  StrCopyN(d->groupName, groupText ? groupText : "", sizeof d->groupName);
  // 4. The decal proxy the display resource names follows this object.
  const char* proxy = res->params.buckets ? HashTableGetString(&res->params, "proxy") : nullptr;
  if (kind == MODEL_KIND_PART && proxy && proxy[0]) {
    // The proxy is tied to the object's id and not to its address.
    ObjRenderServices* render = ObjGetRenderServices();
    if (render->proxyAttach) render->proxyAttach(proxy, obj->oid);
  }
  // 5. Motion children.
  if (createFlags & MODEL_SPLINE) {
    Obj* kan = nullptr;
    ObjCreateSplineKan(&kan, ObjChildList(obj));
  }
  if (createFlags & MODEL_VELOCITY) {
    Obj* vel = nullptr;
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (vel) {
      StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
      ObjAppendChild(obj, vel);
    }
  }
  int result = 0;
  const bool skinned = (createFlags & MODEL_SKINNED) != 0;
  bool skeletonFound = false;
  // 6. Skeleton.
  if (skinned) {
    // The skeleton is matched by name: it must be in the same group and be called the same as the
    // model.
    ResNode* skel = ResGroupMember(group, model, RESSUB_SKEL);
    if (!skel || !skel->data) {
      result = -2;
    } else if (Obj* s = MakeSkeleton(skel)) {
      skeletonFound = true;
      ObjAppendChild(obj, s);
      if (createFlags & MODEL_TRACKS) {
        Obj* tracks = nullptr;
        ObjCreateTrackAnim(&tracks, s, kModelTracks, ObjChildList(obj));
        Obj* watcher = nullptr;
        if (tracks) ObjCreateUnlinked(&watcher, OBJSUB_ANIACTION, sizeof(ObjAniAction));
        if (watcher) {
          // The watcher refers to the track animation and the model by id, not by pointer.
          reinterpret_cast<ObjAniAction*>(watcher)->trackAnimId = tracks->oid;
          reinterpret_cast<ObjAniAction*>(watcher)->ownerId = obj->oid;
          ObjAppendChild(obj, watcher);
        }
      }
      d->flags |= DISPRES_SKINNED;
      // A skinned part with no collision name takes its companion hit boxes here, and step 9 then
      // leaves it alone, so they are not added twice.
      if ((createFlags & MODEL_COLLISION) && kind == MODEL_KIND_PART && !collisionName) {
        const int r = CompanionCollision(obj, ResGroupMember(group, model, RESSUB_COL), &d->flags);
        if (r < 0) result = r;
      }
    }
  }
  // 7. Render layer.
  d->lightGroup = static_cast<uint8_t>(renderLayer);
  // 8. Program.
  if (result == 0 && programName && programName[0]) {
    // Any non-zero result skips the collision and parts steps below, but only a negative one
    // removes the object; a positive one is returned together with a live model.
    const int r = ObjRunProgram(nullptr, obj, programName, nullptr);
    if (r != 0) {
      GameLog("COULD NOT FIND PROGRAM %s\n", programName);
      GameLogLockup(0);
      result = r;
    }
  }
  // 9. Collision by name.
  if (result == 0 && (createFlags & MODEL_COLLISION) &&
      !(skinned && skeletonFound && !collisionName)) {
    const char* colName = collisionName ? collisionName : res->name;
    ResNode* col = ResGroupMember(group, colName, RESSUB_COL);
    // The model's own group has priority; the search by name alone is the fallback.
    if (!col) ResGetByName(colName, RESSUB_COL, &col);
    if (col && col->data) {
      InsertColRes(obj, col, groupText ? groupText : "", &d->flags);
    } else {
      // Reached when the name gave no usable payload. The companion must then hold hit boxes,
      // while a collision found by name may also be a mesh.
      const int r = CompanionCollision(obj, ResGroupMember(group, model, RESSUB_COL), &d->flags);
      if (r < 0) result = r;
    }
  }
  // 10.
  d->flags |= 0x1000e0;
  d->modelCentre = 1;
  // 11. Shader program.
  if (kind == MODEL_KIND_PART) {
    ResNode* program = nullptr;
    if (shaderName && shaderName[0]) {
      char name[40];
      // A shader that does not pass the check for this resource is replaced by "shaderS".
      StrCopyN(name, ResCheckShader(shaderName, res) == 0 ? shaderName : "shaderS", sizeof name);
      // Skinned parts need the "_sk" variant, so "shaderS" becomes "shaderS_sk". The limit is the
      // room left after the text and its terminator: 40 - 7 - 1 = 32 characters.
      if (skinned && !strstr(name, "_sk")) strncat(name, "_sk", sizeof name - strlen(name) - 1);
      program = ProgramNamed(name);
    }
    if (!program) program = ResChooseShader(res);
    d->program = program;
  } else if (!(createFlags & MODEL_PARTS_PROGRAM) && shaderName && shaderName[0]) {
    d->program = ProgramNamed(shaderName);
  }
  ObjDispResPrepare(obj, 1);
  // 12. A group's parts.
  if (kind == MODEL_KIND_GROUP && result == 0) {
    // The folder is made even when no parts are built, because ObjDamagePartSet refuses a model
    // without one.
    Obj* folder = nullptr;
    ObjCreateUnlinked(&folder, OBJSUB_GROUP, sizeof(ObjGroup));
    if (folder) {
      StrCopyN(reinterpret_cast<ObjGroup*>(folder)->name, "parts", OBJ_NAME_SIZE);
      ObjAppendChild(obj, folder);
    }
    if (folder && (createFlags & MODEL_PARTS_PROGRAM) && (res->lnk.flags & RES_FLAG_CHILDREN)) {
      IListNode* head = ResChildList(res);
      bool first = true;
      // The list is circular: reaching the head again, or a node of type 0, ends it.
      for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
        if (n->sub != RESSUB_DISP5) continue;
        ResNode* part = ResFromNode(n);
        char partName[160];
        snprintf(partName, sizeof partName, "%s.%s", res->name, part->name);
        Obj* made = nullptr;
        // Passing the part kind keeps the recursion one level deep. The full "group.part" name
        // makes the call find the member inside this group. Its result is dropped: a part that
        // fails leaves made null and is skipped, and the group goes on.
        ObjModelCreate(MODEL_KIND_PART, part->name, partName, groupText, extraFlags, createFlags,
                       ObjChildList(folder), shaderName, renderLayer, nullptr, nullptr, &made);
        if (!made) continue;
        ObjDispRes* pd = reinterpret_cast<ObjDispRes*>(made);
        pd->flags |= DISPRES_GROUP_MEMBER;
        made->lnk.flags |= OBJ_FLAG_INACTIVE;
        // The group takes its first part's program and keeps it while the others agree. With parts
        // using A, A, B it goes from A to the generic "shaderS", or "shaderS_sk" when skinned.
        if (first) {
          d->program = pd->program;
          first = false;
        } else if (pd->program != d->program) {
          d->program = ProgramNamed(skinned ? "shaderS_sk" : "shaderS");
        }
      }
    }
  }
  // 13. The group's set-up runs its parts' set-up again: they take the options anew.
  ObjDispResRefresh(obj);
  DrawOptions(d, createFlags);
  if (kind == MODEL_KIND_GROUP) {
    Obj* parts = ObjFindChildGroup(obj);
    for (Obj* p = parts ? ObjFirstChild(parts) : nullptr; p; p = ObjNextSibling(p)) {
      if (p->lnk.sub == OBJSUB_DISPRES) DrawOptions(reinterpret_cast<ObjDispRes*>(p), createFlags);
    }
  }
  // 14.
  if (result < 0)
    ObjKill(obj);
  else if (out)
    *out = obj;
  // A group's parts pass through their own calls first, so the hook sees each part before the
  // group.
  if (ObjCreateHook hook = ObjGetCreateHook()) hook(obj);
  return result;
}

// Mode 0 with a part name adds a part, mode 1 kills one, and other modes only look. In each case 0
// means a live part with that display name was found, so after an addition the search also
// confirms that it worked.
int ObjDamagePartSet(Obj* model, int mode, const char* partName, const char* partDisplayName) {
  if (!model || model->lnk.sub != OBJSUB_DISPRES || !partDisplayName) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  Obj* folder = ObjFindChildGroup(model);
  if (!folder) return -1;
  if (mode == 0 && partName) {
    Obj* part = nullptr;
    // 0x109 is MODEL_SKINNED, MODEL_VELOCITY and MODEL_COLLISION together. The shader, light group
    // and group text come from the model, so the new part matches it.
    ObjModelCreate(MODEL_KIND_PART, partDisplayName, partName, d->groupName, DISPRES_GROUP_MEMBER,
                   0x109, ObjChildList(folder), d->program ? d->program->name : nullptr,
                   d->lightGroup, nullptr, nullptr, &part);
    if (part) {
      ObjDispRes* pd = reinterpret_cast<ObjDispRes*>(part);
      const uint32_t keep = DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW;
      // Only the two shadow bits are taken from the model; the part's other flags stay as its
      // creation left them.
      pd->flags = (pd->flags & ~keep) | (d->flags & keep);
      part->lnk.flags |= OBJ_FLAG_INACTIVE;
    }
  }
  for (Obj* c = ObjFirstChild(folder); c; c = ObjNextSibling(c)) {
    // Killed parts can still be in the list. Skipping them keeps a dead part from being reported
    // as present or killed again.
    if (c->lnk.sub != OBJSUB_DISPRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (strcmp(reinterpret_cast<ObjDispRes*>(c)->name, partDisplayName) != 0) continue;
    if (mode == 1) ObjKill(c);
    return 0;
  }
  return -1;
}

// The destruct program's parameter record (the set "Destructable"): its destruct key text and
// the switch that keeps the model after its last damage level.
enum { kDestructKeyAt = 4528, kDestructKeySize = 64, kDestructKeepAt = 4592 };

// The collision part: 0, or -1 without a collision payload.
static int AddDestructCollision(Obj* obj, ObjDispRes* d) {
  // The 8 extra bytes leave room for "_col" and the terminator behind a full-length name.
  char name[OBJ_NAME_SIZE + 8];
  const char* colName =
      d->res && d->res->params.buckets ? HashTableGetString(&d->res->params, "colname") : nullptr;
  if (!colName) {
    snprintf(name, sizeof name, "%s_col", d->name);
    colName = name;
  }
  ResNode* col = ResFind(nullptr, colName, RESSUB_COL, nullptr);
  if (!col || !col->data) return -1;
  Obj* c = nullptr;
  ObjColResCreate(&c, col);
  if (!c) return -1;
  AsColRes(c)->flags = COLRES_DESTRUCT;
  // Appended as the last child, unlike InsertColRes, and given no name. A failed triangle build
  // does not change the result here either.
  ObjAppendChild(obj, c);
  ObjColResBuildTris(c);
  d->flags |= PayloadKind(col) == kColKindHitBoxes ? DISPRES_HIT_SKELETON : DISPRES_HIT_COLRES;
  return 0;
}

// The program part: 0, or -1 without the program or its parameter record.
static int StartDestructProgram(Obj* obj, ObjDispRes* d, const char* text) {
  Obj* instance = nullptr;
  if (ObjRunProgram(&instance, obj, "destruct", nullptr) != 0 || !instance) {
    GameLog("destruct: no program \"destruct\" for %s\n", d->name);
    return -1;
  }
  ObjExeContext* program = reinterpret_cast<ObjExeContext*>(instance);
  program->programFlags |= 1;  // kept after its end
  const PSM_StateMachine* set = program->context.stateMachine;
  uint8_t* block = static_cast<uint8_t*>(program->context.paramsBlock);
  // The record must reach past the keep switch: the key fills bytes 4528 to 4591 and the switch
  // 4592 to 4595, so at least 4596 bytes are needed before either is written. The program already
  // started is not stopped when this fails.
  if (!block || !set || set->paramsSize < kDestructKeepAt + 4) {
    GameLog("destruct: the program \"destruct\" has no destruct parameter record\n");
    return -1;
  }
  StrCopyN(reinterpret_cast<char*>(block + kDestructKeyAt), text, kDestructKeySize);
  const char* remain = d->res && d->res->params.buckets
                           ? HashTableGetString(&d->res->params, "destruct_remain")
                           : nullptr;
  // atoi gives 0 for text that is not a number, so such a value leaves the switch as the program
  // set it.
  if (remain && atoi(remain) != 0) {
    const int32_t one = 1;
    memcpy(block + kDestructKeepAt, &one, sizeof one);
  }
  return 0;
}

// The collision part is set up even when the program is missing: hits still find the model.
int ObjAddDestructCol(Obj* obj, const char* text) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES || !text) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  const int program = StartDestructProgram(obj, d, text);
  const int collision = AddDestructCollision(obj, d);
  return program == 0 && collision == 0 ? 0 : -1;
}

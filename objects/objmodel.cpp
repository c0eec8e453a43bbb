#include "objects/objmodel.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/respack_layout.h"

using namespace packfmt;

// ---- Collision objects -----------------------------------------------------------------------
// Collision payload: byte 0 flags, byte 1 kind, then from byte 4 92-byte group records (the
// first byte 0 ends the list): u16 joint, u16 id, centre (3 x f32), radius f32, u32 offset of the
// group's triangles from the payload start. Hit boxes list 36-byte triangles ending with the
// float bit pattern 0x7fbfffff; meshes list records of 20 + 24 x 3 + 72 x count bytes whose
// first byte counts extra words, ending with the byte 255.
enum { COL_GROUPS = 4, COL_GROUP_SIZE = 92, COL_GROUP_TRIS = 20, COL_END_MARK = 0x7fbfffff };

static ObjColRes* AsColRes(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_COLRES ? reinterpret_cast<ObjColRes*>(obj) : nullptr;
}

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

int ObjColResCreate(Obj** out, ResNode* res) {
  if (!out) return -1;
  *out = nullptr;
  ObjCreateUnlinked(out, OBJSUB_COLRES, sizeof(ObjColRes));
  if (!*out) return 0;
  (*out)->lnk.flags |= OBJ_FLAG_INACTIVE;
  AsColRes(*out)->res = res;
  return 0;
}

static int PayloadKind(const ResNode* res) {
  return res && res->data && (!res->dataSize || res->dataSize >= 2)
             ? static_cast<const uint8_t*>(res->data)[1]
             : -1;
}

static void* Zeroed(size_t bytes) {
  void* p = MemAllocObj(bytes ? bytes : 1);
  if (p) memset(p, 0, bytes ? bytes : 1);
  return p;
}

int ObjColResBuildTris(Obj* obj) {
  ObjColRes* c = AsColRes(obj);
  if (!c) return -1;
  FreeTris(c);
  const int kind = PayloadKind(c->res);
  if (kind != COL_PAYLOAD_HITBOXES && kind != COL_PAYLOAD_MESH) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(c->res->data);
  const size_t size = c->res->dataSize ? c->res->dataSize : static_cast<size_t>(-1);
  auto inside = [&](size_t at, size_t n) { return at <= size && n <= size - at; };
  // Count, then fill.
  for (int pass = 0; pass < 2; pass++) {
    uint32_t groups = 0, tris = 0;
    for (size_t g = COL_GROUPS; inside(g, COL_GROUP_SIZE) && p[g] != 0; g += COL_GROUP_SIZE) {
      size_t t = GetU32(p + g + COL_GROUP_TRIS);
      uint32_t inGroup = 0;
      if (kind == COL_PAYLOAD_HITBOXES) {
        for (; inside(t, 4) && GetU32(p + t) != COL_END_MARK && inside(t, 36); t += 36) {
          if (pass) {
            c->tris[tris] = p + t;
            c->triGroup[tris] = groups;
          }
          tris++;
          inGroup++;
        }
      } else {
        for (; inside(t, 1) && p[t] != 255; t += 92 + 24u * p[t]) {
          if (!inside(t, 92 + 24u * p[t])) break;
          if (pass) {
            c->meshTris[tris] = p + t;
            c->triGroup[tris] = groups;
          }
          tris++;
          inGroup++;
        }
      }
      if (pass) c->groupTris[groups] = inGroup;
      groups++;
    }
    if (pass == 0) {
      c->tris = static_cast<const uint8_t**>(Zeroed(sizeof(uint8_t*) * tris));
      c->meshTris = static_cast<const uint8_t**>(Zeroed(sizeof(uint8_t*) * tris));
      c->triGroup = static_cast<uint32_t*>(Zeroed(sizeof(uint32_t) * tris));
      c->groupTris = static_cast<uint32_t*>(Zeroed(sizeof(uint32_t) * groups));
      c->areas = static_cast<float*>(Zeroed(sizeof(float) * tris));
      if (kind == COL_PAYLOAD_HITBOXES) c->groupBytes = static_cast<uint8_t*>(Zeroed(groups));
      if (!c->tris || !c->meshTris || !c->triGroup || !c->groupTris || !c->areas ||
          (kind == COL_PAYLOAD_HITBOXES && !c->groupBytes)) {
        FreeTris(c);
        return ALIAS_ERR_MEMORY;
      }
    } else {
      c->groupCount = groups;
      c->triCount = tris;
    }
  }
  for (uint32_t i = 0; i < c->triCount; i++) {
    const uint8_t* t = kind == COL_PAYLOAD_HITBOXES ? c->tris[i] : c->meshTris[i] + 20;
    const int stride = kind == COL_PAYLOAD_HITBOXES ? 12 : 24;
    Vec3 v[3];
    for (int k = 0; k < 3; k++) {
      v[k] = {GetF32(t + stride * k), GetF32(t + stride * k + 4), GetF32(t + stride * k + 8)};
    }
    c->areas[i] = TriangleArea(&v[0], &v[1], &v[2]);
    c->totalArea += c->areas[i];
  }
  if (kind == COL_PAYLOAD_MESH) {
    MemFree(c->tris);
    c->tris = nullptr;
  } else {
    MemFree(c->meshTris);
    c->meshTris = nullptr;
  }
  if (!c->triCount) return 0;
  return AliasTableBuild(&c->alias, c->areas, c->triCount, MemAllocObj, MemFree);
}

// ---- Skeletons -------------------------------------------------------------------------------
// The skeleton payload's layout is in respack_layout.h; each joint record starts with its bind
// matrix (12 x f32), and flag bit 0 says it is inverted already.
static constexpr uint16_t kSkelInverted = 0x1;

int SkelResInvertBindPose(void* payload) {
  if (!payload) return -1;
  uint8_t* p = static_cast<uint8_t*>(payload);
  const uint16_t flags = GetU16(p + kSkelFlags);
  if (flags & kSkelInverted) return 0;
  const uint16_t count = GetU16(p + kSkelCount);
  uint8_t* joints = p + kSkelJoints + GetU32(p + kSkelJoints);
  for (uint16_t i = 0; i < count; i++) {
    uint8_t* j = joints + static_cast<size_t>(i) * kSkelJointSize;
    Mat34 m;
    float* f = &m.pos.x;
    for (int k = 0; k < 12; k++) f[k] = GetF32(j + 4 * k);
    Mat34InvertOrtho(&m, &m);
    for (int k = 0; k < 12; k++) PutF32(j + 4 * k, f[k]);
  }
  PutU16(p + kSkelFlags, static_cast<uint16_t>(flags | kSkelInverted));
  return 0;
}

static Obj* MakeSkeleton(ResNode* skel) {
  const uint16_t count = GetU16(static_cast<const uint8_t*>(skel->data) + kSkelCount);
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, OBJSUB_SKELRES, sizeof(ObjSkelRes) + sizeof(Mat34) * count);
  if (!obj) return nullptr;
  ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(obj);
  s->res = skel;
  s->jointCount = count;
  s->joints = reinterpret_cast<Mat34*>(s + 1);
  SkelResInvertBindPose(skel->data);
  return obj;
}

// ---- Models ----------------------------------------------------------------------------------

static void InsertColRes(Obj* owner, ResNode* res, const char* name, uint32_t* displayFlags) {
  Obj* col = nullptr;
  ObjColResCreate(&col, res);
  if (!col) return;
  if (name) StrCopyN(AsColRes(col)->name, name, OBJ_NAME_SIZE);
  IListInsertAfter(ObjChildList(owner), &col->lnk);
  ObjColResBuildTris(col);
  *displayFlags |= PayloadKind(res) == COL_PAYLOAD_HITBOXES ? DISPRES_HIT_SKELETON : DISPRES_HIT_COLRES;
}

// The companion collision of a model: missing data -2, a payload of another kind -3.
static int CompanionCollision(Obj* obj, ResNode* col, uint32_t* flags) {
  if (!col) return 0;
  if (!col->data) {
    GameLogLockup(-2);
    return -2;
  }
  if (PayloadKind(col) != COL_PAYLOAD_HITBOXES) {
    GameLogLockup(-3);
    return -3;
  }
  InsertColRes(obj, col, nullptr, flags);
  return 0;
}

static ResNode* ProgramNamed(const char* name) {
  ResNode* program = nullptr;
  ResGetByName(name, RESSUB_SHADERPROGRAM, &program);
  return program;
}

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
  if (parent) {
    ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), 0x60);
    if (obj) {
      if (parent->type == OBJ_NODE_LIST_HEAD) IListAppend(parent, &obj->lnk);
      else IListInsertAfter(parent, &obj->lnk);
    }
  } else {
    ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), ObjGetInsertPoint() ? 0x62 : 0x63);
  }
  if (!obj) return 0;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  // 3. Name, resource, kind, flags.
  StrCopyN(d->name, displayName ? displayName : model, sizeof d->name);
  d->res = res;
  d->kind = static_cast<uint8_t>(kind);
  d->flags |= extraFlags;
  (void)groupText;
  // 4. Decal proxies are the renderer's; none is bound here.
  if (kind == MODEL_KIND_PART && res->params.buckets && HashTableGetString(&res->params, "proxy")) {
    GAMELOG_PENDING("decal proxies");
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
    ResNode* skel = ResGroupMember(group, model, RESSUB_SKEL);
    if (!skel || !skel->data) {
      result = -2;
    } else if (Obj* s = MakeSkeleton(skel)) {
      skeletonFound = true;
      ObjAppendChild(obj, s);
      if (createFlags & MODEL_TRACKS) GAMELOG_PENDING("ObjCreateTrackAnim");
      d->flags |= DISPRES_SKINNED;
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
    const int r = ObjRunProgram(nullptr, obj, programName, nullptr);
    if (r != 0) {
      GameLog("COULD NOT FIND PROGRAM %s\n", programName);
      GameLogLockup(0);
      result = r;
    }
  }
  // 9. Collision by name.
  if (result == 0 && (createFlags & MODEL_COLLISION) && !(skinned && skeletonFound && !collisionName)) {
    const char* colName = collisionName ? collisionName : res->name;
    ResNode* col = ResGroupMember(group, colName, RESSUB_COL);
    if (!col) ResGetByName(colName, RESSUB_COL, &col);
    if (col && col->data) {
      InsertColRes(obj, col, groupText ? groupText : "", &d->flags);
    } else {
      const int r = CompanionCollision(obj, ResGroupMember(group, model, RESSUB_COL), &d->flags);
      if (r < 0) result = r;
    }
  }
  // 10.
  d->flags |= 0x1000e0;
  // 11. Shader program.
  if (kind == MODEL_KIND_PART) {
    ResNode* program = nullptr;
    if (shaderName && shaderName[0]) {
      char name[40];
      StrCopyN(name, ResCheckShader(shaderName, res) == 0 ? shaderName : "shaderS", sizeof name);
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
    Obj* folder = nullptr;
    ObjCreateUnlinked(&folder, OBJSUB_GROUP, sizeof(ObjGroup));
    if (folder) {
      StrCopyN(reinterpret_cast<ObjGroup*>(folder)->name, "parts", OBJ_NAME_SIZE);
      ObjAppendChild(obj, folder);
    }
    if (folder && (createFlags & MODEL_PARTS_PROGRAM) && (res->lnk.flags & RES_FLAG_CHILDREN)) {
      IListNode* head = ResChildList(res);
      bool first = true;
      for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
        if (n->sub != RESSUB_DISP5) continue;
        ResNode* part = ResFromNode(n);
        char partName[160];
        snprintf(partName, sizeof partName, "%s.%s", res->name, part->name);
        Obj* made = nullptr;
        ObjModelCreate(MODEL_KIND_PART, part->name, partName, groupText, extraFlags, createFlags,
                       ObjChildList(folder), shaderName, renderLayer, nullptr, nullptr, &made);
        if (!made) continue;
        ObjDispRes* pd = reinterpret_cast<ObjDispRes*>(made);
        pd->flags |= DISPRES_GROUP_MEMBER;
        made->lnk.flags |= OBJ_FLAG_INACTIVE;
        if (first) {
          d->program = pd->program;
          first = false;
        } else if (pd->program != d->program) {
          d->program = ProgramNamed(skinned ? "shaderS_sk" : "shaderS");
        }
      }
    }
  }
  // 13.
  ObjDispResRefresh(obj);
  if (createFlags & MODEL_NO_TEXT) d->flags &= ~static_cast<uint32_t>(DISPRES_TEXT);
  if (createFlags & 0x20) d->draw.blend = 1;
  // 14.
  if (result < 0) ObjKill(obj);
  else if (out) *out = obj;
  if (ObjCreateHook hook = ObjGetCreateHook()) hook(obj);
  return result;
}

int ObjDamagePartSet(Obj* model, int mode, const char* partName, const char* partDisplayName) {
  if (!model || model->lnk.sub != OBJSUB_DISPRES || !partDisplayName) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  Obj* folder = ObjFindChildGroup(model);
  if (!folder) return -1;
  if (mode == 0 && partName) {
    Obj* part = nullptr;
    const char* group = d->res ? d->res->name : nullptr;
    ObjModelCreate(MODEL_KIND_PART, partDisplayName, partName, group, DISPRES_GROUP_MEMBER, 0x109,
                   ObjChildList(folder), d->program ? d->program->name : nullptr, d->lightGroup,
                   nullptr, nullptr, &part);
    if (part) {
      ObjDispRes* pd = reinterpret_cast<ObjDispRes*>(part);
      const uint32_t keep = DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW;
      pd->flags = (pd->flags & ~keep) | (d->flags & keep);
      part->lnk.flags |= OBJ_FLAG_INACTIVE;
    }
  }
  for (Obj* c = ObjFirstChild(folder); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_DISPRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (strcmp(reinterpret_cast<ObjDispRes*>(c)->name, partDisplayName) != 0) continue;
    if (mode == 1) ObjKill(c);
    return 0;
  }
  return -1;
}

int ObjAddDestructCol(Obj* obj, const char* text) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES || !text) return -1;
  // The destruct program's parameter record is the state machines'; until it lands the
  // collision part alone is set up.
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  char name[OBJ_NAME_SIZE + 8];
  const char* colName = d->res && d->res->params.buckets
                            ? HashTableGetString(&d->res->params, "colname")
                            : nullptr;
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
  ObjAppendChild(obj, c);
  ObjColResBuildTris(c);
  d->flags |= PayloadKind(col) == COL_PAYLOAD_HITBOXES ? DISPRES_HIT_SKELETON : DISPRES_HIT_COLRES;
  return 0;
}

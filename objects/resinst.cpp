/*
 * Turns loaded resources into live objects: lights, collision, ground and display meshes.
 * ResInstantiate selects resources by a name pattern or a "group.member" path and hands each one
 * to InstantiateOne, which walks its child tree and lets a maker for each type build and configure
 * an object from the resource's name parameters. A second pass then hangs meshes under the parent
 * meshes their payloads name, using the ids collected during the walk. The global insertion point
 * decides where new objects go, so it is moved before a walk and put back afterwards. Shader
 * choice and texture scrolling are set up from the same parameters.
 */
#include "objects/resinst.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/aniaction.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/objgroup.h"
#include "objects/obj.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objlight.h"
#include "objects/physics3d.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

using namespace packfmt;

// Starts zeroed, so each hook is null until it is filled in; MakeDisplay tests a hook before
// calling it and logs a pending notice otherwise.
static ResInstServices gServices;
ResInstServices* ResInstGetServices() { return &gServices; }

// Searches from the group's first member. An empty list is caught beforehand, because its head's
// next is the head itself, which is no resource record and must not be cast to one.
ResNode* ResGroupMember(ResNode* group, const char* name, int sub) {
  if (!group || !(group->lnk.flags & RES_FLAG_CHILDREN)) return nullptr;
  IListNode* head = ResChildList(group);
  if (head->next == head || head->next->type == 0) return nullptr;
  return ResFind(ResFromNode(head->next), name, sub, nullptr);
}

// The tree parent can be something other than a resource, so its node type is checked before the
// cast.
ResNode* ResParentGroup(ResNode* res) {
  IListNode* parent = res ? ObjTreeParent(&res->lnk) : nullptr;
  return parent && parent->type == OBJ_NODE_RESOURCE ? ResFromNode(parent) : nullptr;
}

// The parameter table is created on first use, so a resource without parameters has no buckets and
// must not be looked up.
static const char* Param(ResNode* res, const char* key) {
  return res && res->params.buckets ? HashTableGetString(&res->params, key) : nullptr;
}

// The fallback covers a missing key only; a value that is present but not numeric reads as 0
// through atof.
static float ParamFloat(ResNode* res, const char* key, float fallback) {
  const char* v = Param(res, key);
  return v ? static_cast<float>(atof(v)) : fallback;
}

// ---- Shader choice ---------------------------------------------------------------------------

// The display resource a display instance names (its payload begins with the name).
static ResNode* InstanceTarget(ResNode* inst, bool byExactName) {
  if (!inst || !inst->data) return nullptr;
  char name[RES_NAME_SIZE];
  StrCopyN(name, static_cast<const char*>(inst->data), sizeof name);
  // The exact-name path asks the global name table and needs no parent group; the other path sees
  // only what is reachable from the instance's own group, so equal names in other packs do not
  // interfere.
  if (byExactName) {
    ResNode* found = nullptr;
    ResGetByName(name, RESSUB_DISP5, &found);
    return found;
  }
  return ResGroupMember(ResParentGroup(inst), name, RESSUB_DISP5);
}

// "": fits; else the reason it does not (logged by the caller).
static const char* ShaderMisfit(const char* name, ResNode* disp) {
  DispPayloadView v;
  // A payload that cannot be read counts as a fit, since null means no complaint to both callers.
  if (!disp || DispPayloadRead(disp, &v) != 0) return nullptr;
  if (strcmp(name, "shader5") == 0 || strcmp(name, "shader5_sk") == 0) {
    // The normal-map data has a stream of its own beside the normals.
    if (!v.streamComponents[kDispStreamNormalMap]) {
      return "ERROR: %s marked for normal mapping, but no normal map data found, failing over to "
             "shader1\n";
    }
  }
  if (strcmp(name, "shader2") == 0 || strcmp(name, "shader2_sk") == 0) {
    // The second texture counts as present when it is either already bound or still just a nonzero
    // key, the second 4-byte entry of the key array.
    if (!v.textures[1] && !GetU32(static_cast<const uint8_t*>(disp->data) + kDispTextureKeys + 4)) {
      return "ERROR: %s marked for multi-texturing, but only one texture found, failing over to "
             "shader1\n";
    }
  }
  return nullptr;
}

// Works in three steps: take the name from the "shader" parameter or "shader0", replace it if the
// mesh lacks the data that shader needs, then resolve it to a program. The result can still be
// null when not even "shader0" is registered.
ResNode* ResChooseShader(ResNode* res) {
  char name[32];
  const char* p = Param(res, "shader");
  StrCopyN(name, p && p[0] ? p : "shader0", sizeof name);
  ResNode* disp = res;
  if (res && res->lnk.sub == RESSUB_DISPINSTANCE) {
    disp = InstanceTarget(res, false);
    if (!disp) StrCopyN(name, "shaderS", sizeof name);
  }
  if (disp && disp->lnk.sub == RESSUB_DISP5 && disp->data) {
    if (const char* why = ShaderMisfit(name, disp)) {
      GameLog(why, disp->name);
      StrCopyN(name, "shaderS", sizeof name);
    }
  }
  ResNode* program = nullptr;
  if (ResGetByName(name, RESSUB_SHADERPROGRAM, &program) != 0 || !program) {
    // A program of the data set outside the built-in table is loaded at its first use.
    program = nullptr;
    char path[FILEACCESS_PATH_MAX];
    const std::string file = std::string(name) + ".shader";
    // The path only proves that the file exists; the loader is given the bare name. The
    // short-circuit order keeps the loader from running for a missing file, and either failure
    // ends at "shader0".
    if (FileAccess_FindFile("SHADERS", nullptr, file.c_str(), path, sizeof path) < 0 ||
        ResLoadShaderProgram(&program, name, 0) != 0 || !program) {
      program = nullptr;
      ResGetByName("shader0", RESSUB_SHADERPROGRAM, &program);
    }
  }
  return program;
}

// Applies the same data test as ResChooseShader but substitutes nothing: it returns -1 for a
// misfit or for a resource that leads to no display mesh, and 0 otherwise.
int ResCheckShader(const char* shaderName, ResNode* res) {
  if (!res || !shaderName) return -1;
  ResNode* disp = res;
  if (res->lnk.sub == RESSUB_DISPINSTANCE) disp = InstanceTarget(res, false);
  if (!disp || disp->lnk.sub != RESSUB_DISP5) return -1;
  if (const char* why = ShaderMisfit(shaderName, disp)) {
    GameLog(why, disp->name);
    return -1;
  }
  return 0;
}

// ---- Texture scrolling -----------------------------------------------------------------------

int ResSetupUvAnim(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  if (!d->res) return -1;
  const float xv = ParamFloat(d->res, "uvxv", 0), yv = ParamFloat(d->res, "uvyv", 0);
  const float zr = ParamFloat(d->res, "uvzr", 0);
  if (xv != 0 || yv != 0 || zr != 0) {
    d->flags |= DISPRES_TEXMATRIX;
    // An existing texture velocity child is left as it is, so calling this again neither stacks a
    // second one nor updates its speeds.
    if (!ObjFindChildUvVel(obj)) {
      Obj* vel = nullptr;
      ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
      if (!vel) return -2;
      ObjVel* v = reinterpret_cast<ObjVel*>(vel);
      v->motion.key = OBJ_MOTION_TEXTURE;
      v->velocity.x = xv;
      v->velocity.y = yv;
      if (zr != 0) {
        v->angularVelocity.z = zr;
        // Texture coordinates run from 0 to 1, so this pivot makes the rotation turn about the
        // middle of the texture.
        v->pivot = {0.5f, 0.5f, 0};
        v->flags |= 0x200;
      }
      ObjAppendChild(obj, vel);
    }
  }
  const int rows = ResParamInt(d->res, "uvrows", 0), cols = ResParamInt(d->res, "uvcols", 0);
  if (rows != 0 || cols != 0) {
    d->flags |= DISPRES_TEXMATRIX;
    const int fps = ResParamInt(d->res, "uvfps", 0);
    // The rate is in frames per millisecond: uvfps=30 gives 0.03, and a missing or non-positive
    // value gives 0.06, which is 60 frames a second.
    const float rate = fps > 0 ? static_cast<float>(fps) / 1000.0f : 0.06f;
    // "uvframes": up to 256 cell numbers, separated by anything that is not a digit.
    uint32_t frames[256];
    uint32_t n = 0;
    const char* list =
        d->res->params.bucketCount > 0 ? HashTableGetString(&d->res->params, "uvframes") : nullptr;
    // A text such as "3,5-7" yields the cells 3, 5 and 7, because the dash is just another
    // separator and not a range. strtoul starts on a digit here, so it always moves c forward and
    // the loop ends.
    for (const char* c = list; c && *c && n < 256;) {
      if (!isdigit(static_cast<unsigned char>(*c))) {
        c++;
        continue;
      }
      char* end = nullptr;
      frames[n++] = static_cast<uint32_t>(strtoul(c, &end, 10));
      c = end;
    }
    Obj* uv = nullptr;
    const int r = ObjUvAnimCreate(&uv, obj, static_cast<uint32_t>(rows < 0 ? 0 : rows),
                                  static_cast<uint32_t>(cols < 0 ? 0 : cols), rate,
                                  n ? frames : nullptr, n, ResParamInt(d->res, "uvloops", 0));
    if (r < 0) return r;
  }
  return 0;
}

// ---- Instantiation ---------------------------------------------------------------------------

namespace {

// State of one InstantiateOne call. The table keeps object ids instead of pointers, so the parent
// pass resolves each one again through ObjGetById. The first resource supplies the default group
// name for lights and meshes.
struct Walk {
  HashTable made;  // display-resource name -> display object id
  ResNode* first;  // the walk's first resource
  uint32_t options;
  int result;
};

// The makers call this as their last step, so a program starts on an object that is already
// configured.
void StartProgram(Obj* obj, ResNode* res) {
  const char* program = Param(res, "program");
  if (obj && program && program[0]) ObjRunProgram(nullptr, obj, program, nullptr);
}

// A resource without data or with add=0 returns 0, not an error, so the walk carries on with its
// neighbours.
int MakeCollision(Walk*, ResNode* r) {
  if (!r->data || ResParamInt(r, "add", 1) == 0) return 0;
  Obj* obj = nullptr;
  ObjColResCreate(&obj, r);
  if (!obj) return -1;
  ObjColRes* c = reinterpret_cast<ObjColRes*>(obj);
  Obj* at = ObjGetInsertPoint();
  if (at)
    IListAppend(&at->lnk, &obj->lnk);
  else
    IListAppend(ObjGetMainRoot(), &obj->lnk);
  ObjColResBuildTris(obj);
  if (ResParamInt(r, "physCol", Physics3D_CollisionDefault()) != 0) {
    Obj* phys = nullptr;
    Physics3D_CreateObj(&phys, ObjChildList(obj), PHYS3D_STATIC, 0);
    // Each step runs only if the one before it succeeded, and the material is set only on a
    // launched body. A physics failure is not reported: the collision object stays and the maker
    // still returns 0.
    if (phys && Physics3D_AddColResMesh(phys, obj) == 0 && Physics3D_Launch(phys, nullptr) == 0) {
      const char* material = Param(r, "physMaterial");
      if (material && material[0]) Physics3D_SetMaterial(phys, material);
    }
  }
  char sgroup[OBJ_NAME_SIZE] = "";
  if (ResNameParamValue(r->name, "sgroup", sgroup, sizeof sgroup) > 0 && sgroup[0]) {
    StrCopyN(c->name, sgroup, sizeof c->name);
  }
  c->flags |= 0x2;
  // Set either by a named selection group or by col=0; with neither parameter, col defaults to 1
  // and the bit stays clear.
  if (sgroup[0] || ResParamInt(r, "col", 1) == 0) c->flags |= 0x1;
  StartProgram(obj, r);
  return 0;
}

int MakeGround(Walk*, ResNode* r) {
  if (!r->data) return 0;
  Obj* obj = nullptr;
  ObjGroundCreate(&obj, r, OBJ_PLACE_BEFORE_INSERT | 0x20);
  if (!obj) return -1;
  ObjGround* g = reinterpret_cast<ObjGround*>(obj);
  const char* sgroup = Param(r, "sgroup");
  if (sgroup && sgroup[0]) StrCopyN(g->groupName, sgroup, sizeof g->groupName);
  // Probing is switched off under the same two conditions that set bit 0x1 on a collision object:
  // a named selection group or col=0.
  if ((sgroup && sgroup[0]) || ResParamInt(r, "col", 1) == 0) g->flags |= GROUND_FLAG_NO_PROBE;
  g->snap = ResParamInt(r, "gndSnap", 1) ? 1 : 0;
  if (ResParamInt(r, "gndEmit", 1)) g->flags2 |= GROUND_FLAG2_EMIT;
  ObjGroundColSetup(obj);
  StartProgram(obj, r);
  return 0;
}

// A light of the pack's light description: its group from the description, its group name the
// walk's first resource's (the lights of a pack are wiped by that name), animated by a key path
// of its name when there is one.
int MakeLight(Walk* w, ResNode* r) {
  if (!r->data || ResParamInt(r, "add", 1) == 0) return 0;
  Obj* obj = nullptr;
  const int rc = ObjLightCreate(&obj, r, nullptr, w->first->name, ResLightGroupOfLight(r));
  if (rc < 0) return rc;
  if (!obj) return -1;
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
  l->flags |= LIGHT_FLAG_ANIMATED;
  StartProgram(obj, r);
  return 0;
}

// Handles both a mesh and an instance that places a mesh. Returning 0 without an object is normal
// for a missing target, missing data, add=0 or a creation trigger; only a failed object creation
// returns -1 and stops the walk.
int MakeDisplay(Walk* w, ResNode* r) {
  ResNode* disp = r;
  ResNode* inst = nullptr;
  if (r->lnk.sub == RESSUB_DISPINSTANCE) {
    inst = r;
    // An instance that starts the walk is resolved through the global name table, while one met
    // further down looks for its mesh in its own group.
    disp = InstanceTarget(r, r == w->first);
    if (!disp || !disp->data) return 0;
  } else if (!r->data) {
    return 0;
  }
  if (ResParamInt(r, "add", 1) == 0) return 0;
  const char* trigger = Param(r, "create_trigger");
  // With a creation trigger nothing is built now; the trigger is bound to the resource and group
  // names instead. RESINST_IMMEDIATE skips this and builds at once.
  if (!(w->options & RESINST_IMMEDIATE) && trigger && trigger[0]) {
    ResNode* parent = ResParentGroup(r);
    TriggerBindAddRes(trigger, r->name, parent ? parent->name : nullptr);
    return 0;
  }
  // An instance overrides its mesh here: shader, selection group, light group, sorting and program
  // come from the instance when there is one, whereas wind, terrain, kill trigger and destruct are
  // read from the mesh.
  ResNode* steer = inst ? inst : disp;
  Obj* obj = nullptr;
  ObjDispResCreate(&obj, disp, ResChooseShader(steer), steer->name, OBJ_PLACE_AFTER_INSERT | 0x60);
  if (!obj) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  d->placement = inst;
  // Its selection group: "sgroup", else the name of the walk's first resource.
  const char* sgroup = Param(steer, "sgroup");
  StrCopyN(d->groupName, sgroup && sgroup[0] ? sgroup : w->first->name, sizeof d->groupName);
  uint32_t id = obj->oid;
  // Keyed by the mesh's name, not the instance's, because that is the name other payloads use to
  // refer to their parent.
  HashTableInsert(&w->made, disp->name, &id, sizeof id);
  ObjDispResPrepare(obj, 1);
  d->lightGroup = static_cast<uint8_t>(ResParamLightGroup(steer));
  d->flags |= ObjDispResParamFlags(steer);
  const int first = ResParamInt(steer, "sortfirst", 0), last = ResParamInt(steer, "sortlast", 0);
  if (first > 0) d->forcedSort = static_cast<uint32_t>(first);
  // Written after sortfirst, so it wins when both are given: sortfirst=3 with sortlast=9 ends as
  // 9. Zero or negative values leave the sort untouched.
  if (last > 0) d->forcedSort = static_cast<uint32_t>(last);
  // A mesh of a named selection group waits hidden in the detached root until its group is shown.
  if (sgroup && sgroup[0]) ObjDispResGroupHideCb(obj, d->groupName);
  if (ResParamInt(disp, "wind", 0) == 1) {
    if (gServices.windSetup)
      gServices.windSetup(obj, disp);
    else
      GAMELOG_PENDING("wind set-up");
  }
  const char* terrain = Param(disp, "terrain_def");
  if (terrain && terrain[0]) {
    ObjDispResApplyMaterial(obj, 1);
    if (gServices.terrainApply)
      gServices.terrainApply(obj, terrain);
    else
      GAMELOG_PENDING("terrain definitions");
  }
  const char* kill = Param(disp, "kill_trigger");
  if (kill && kill[0]) TriggerBindKillObj(kill, obj->oid);
  const char* destruct = Param(disp, "destruct");
  if (destruct && destruct[0]) ObjAddDestructCol(obj, destruct);
  // The hook sees the object after its parameters are applied but before its program starts.
  if (ObjCreateHook hook = ObjGetCreateHook()) hook(obj);
  StartProgram(obj, steer);
  return 0;
}

int One(Walk* w, ResNode* r) {
  switch (r->lnk.sub) {
    case RESSUB_LIGHT: return MakeLight(w, r);
    case RESSUB_COL: return MakeCollision(w, r);
    case RESSUB_DISP5:
    case RESSUB_DISPINSTANCE: return MakeDisplay(w, r);
    case RESSUB_GROUNDCOL: return MakeGround(w, r);
    // Groups and other types make no object themselves, but returning 0 lets WalkTree go on into
    // their children.
    default: return 0;
  }
}

// Visits a resource before its children and stops at the first negative result. The starting
// resource has depth 0, so with a limit of 4 the walk reaches four levels below it.
int WalkTree(Walk* w, ResNode* r, int depth) {
  const int result = One(w, r);
  if (result < 0) return result;
  if (depth >= RES_FIND_MAX_DEPTH || !(r->lnk.flags & RES_FLAG_CHILDREN)) return 0;
  IListNode* head = ResChildList(r);
  for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
    const int rc = WalkTree(w, ResFromNode(n), depth + 1);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

static int InstantiateOne(ResNode* r, IListNode* position, uint32_t options) {
  Walk w = {};
  HashTableCreate(&w.made, 128, MemAllocObj, MemFree);
  w.first = r;
  w.options = options;
  // Kept so that the caller's insertion point comes back at the end, even when the walk fails.
  Obj* saved = ObjGetInsertPoint();
  if (position) ObjSetInsertPoint(ObjFromNode(position));
  const int result = WalkTree(&w, r, 0);
  // Meshes whose payload names a parent mesh move under the object made from it.
  IListNode* head = position;
  // The position may be an object or a bare list head, which is what ResInstantiate passes for a
  // still empty group. An object is swapped for the list that contains it; without a position or a
  // tree parent the parent pass is skipped.
  if (head && head->type == OBJ_NODE_OBJECT)
    head = ObjTreeParent(head) ? ObjChildList(ObjFromNode(ObjTreeParent(head))) : nullptr;
  if (head) {
    for (IListNode* n = head->next; n && n != head && n->type != 0;) {
      // Taken before the move, since relinking the node under its parent overwrites its links.
      IListNode* next = n->next;
      if (ObjIsObject(n) && n->sub == OBJSUB_DISPRES) {
        ObjDispRes* d = reinterpret_cast<ObjDispRes*>(n);
        const uint8_t* p = d->res ? static_cast<const uint8_t*>(d->res->data) : nullptr;
        char parentName[RES_NAME_SIZE] = "";
        if (p)
          StrCopyN(parentName, reinterpret_cast<const char*>(p + kDispParentName),
                   sizeof parentName);
        // The table holds only meshes made by this walk, so a parent name from another top-level
        // resource is not found and the mesh stays where it is.
        const uint32_t* id =
            parentName[0] ? static_cast<uint32_t*>(HashTableGet(&w.made, parentName, nullptr))
                          : nullptr;
        Obj* parent = id ? ObjGetById(*id) : nullptr;
        // A mesh that names itself must not be appended to its own child list.
        if (parent && parent != &d->obj) {
          IListUnlink(n);
          ObjAppendChild(parent, &d->obj);
          d->obj.state |= OBJ_STATE_RELATIVE;
        }
      }
      n = next;
    }
  }
  ObjSetInsertPoint(saved);
  HashTableClear(&w.made);
  return result;
}

// A name with a dot is split at the first one: "level.door" looks for "door" starting from the
// group "level". It returns 1 without the group and 2 without the member, and *outGroup stays
// null. Any other name is a pattern matched against the top-level resources, whose objects are
// collected in a new group object.
int ResInstantiate(const char* name, IListNode* position, uint32_t options, Obj** outGroup) {
  if (outGroup) *outGroup = nullptr;
  if (!name || !name[0]) return -1;
  const char* dot = strchr(name, '.');
  if (dot) {
    char groupName[RES_NAME_SIZE];
    StrCopyRangeN(groupName, name, dot, sizeof groupName);
    ResNode* group = nullptr;
    if (ResGetByName(groupName, RESSUB_GROUP, &group) != 0 || !group) return 1;
    ResNode* found = ResFindAny(group, dot + 1, nullptr, RES_FIND_MAX_DEPTH);
    if (found == group)
      found = ResFindAny(ResFromNode(group->lnk.next), dot + 1, nullptr, RES_FIND_MAX_DEPTH);
    if (!found) return 2;
    const int r = InstantiateOne(found, position, options);
    return r < 0 ? r : 0;
  }
  Obj* group = nullptr;
  ObjCreate(&group, OBJSUB_GROUP, sizeof(ObjGroup), 0x20);
  if (!group) return -1;
  StrCopyN(reinterpret_cast<ObjGroup*>(group)->name, name, OBJ_NAME_SIZE);
  // The group goes after the given position, else after the insertion point, else at the end of
  // the main root.
  if (position)
    IListInsertAfter(position, &group->lnk);
  else if (Obj* at = ObjGetInsertPoint())
    IListInsertAfter(&at->lnk, &group->lnk);
  else
    IListAppend(ObjGetMainRoot(), &group->lnk);
  if (outGroup) *outGroup = group;
  IListNode* all = ResGetList() ? &ResGetList()->lnk : nullptr;
  // The list is circular, so the walk ends at its head, whose type is 0. Only top-level names are
  // compared; group members are reached through WalkTree.
  for (IListNode* n = all; n && n->type != 0; n = n->next) {
    ResNode* r = ResFromNode(n);
    if (ResNameMatch(name, r->name) != 0) continue;
    // The tail is read anew for each resource, so each walk starts at the current end of the
    // group.
    const int rc = InstantiateOne(r, ObjChildList(group)->prev, options);
    // Nothing is rolled back on failure: the group and the objects made so far stay, and *outGroup
    // already points to the group. No match at all returns 0 with an empty group.
    if (rc < 0) return rc;
  }
  return 0;
}

int ResInstantiateDefault(const char* name) { return ResInstantiate(name, nullptr, 0, nullptr); }

// The insertion point found by the pattern stays set after the call, so later creations that rely
// on it are affected too.
int ResInstantiateAtMarker(const char* name, const char* pattern) {
  ObjSetInsertPointByName(pattern);
  return ResInstantiate(name, nullptr, 0, nullptr);
}

int ResInstantiateAtCam(const char* name, int camera, int last) {
  // The flag is inverted on the way: a nonzero last passes 0, and zero passes 1. As with the
  // marker variant, the insertion point is not put back.
  ObjSetInsertPointCam(camera, last ? 0 : 1);
  return ResInstantiate(name, nullptr, 0, nullptr);
}

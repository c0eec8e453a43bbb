/*
 * Gets display objects ready to draw and steps whole display groups. ObjDispResPrepare binds one
 * object and marks it with OBJ_FLAG_BOUND, so later calls return at once unless forced.
 * ObjDispResGroupStep drives the rest in a fixed order: pose the skeleton, move the owner, then
 * bind, hit-test, set up and move each part, so that parts work from this step's pose and owner
 * matrix. Texture handles and computed bounds are written back into the resource payload, where
 * other objects using that resource find them. Ground set-up stands apart from this path.
 */
#include "objects/skelpose.h"
#include "objects/dispsetup.h"

#include <math.h>
#include <string.h>

#include "core/hashtable.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/obj.h"
#include "objects/objhit.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/physics3d.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "core/gamelog.h"
#include "objects/respack_layout.h"

using namespace packfmt;

static DispSetupServices gServices;
DispSetupServices* DispSetupGetServices() { return &gServices; }

static ObjDispRes* AsDisp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

// A stored handle of 0 means not looked up yet, so such a slot is tried again at each bind, while
// a non-zero handle is reused by later objects of the same payload.
int DispResBindTextures(void* payload, Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!payload || !d) return 0;
  uint8_t* p = static_cast<uint8_t*>(payload);
  for (int i = 0; i < DISP_TEXTURE_SLOTS; i++) {
    const uint32_t key = GetU32(p + kDispTextureKeys + 4 * i);
    uint32_t cached = GetU32(p + kDispTextures + 4 * i);
    if (key && !cached) {
      ResImgFindByHash(key, nullptr, &cached);
      PutU32(p + kDispTextures + 4 * i, cached);
    }
    // A slot without a key takes the handle already in the payload, whatever it is, zero included.
    d->draw.textures[i] = key ? cached : GetU32(p + kDispTextures + 4 * i);
  }
  return 0;
}

int ObjDispResBindTextures(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !d->res || d->res->lnk.sub != RESSUB_DISP5 || !d->res->data) return 0;
  // A mesh written in code (text, image quad, fur) holds no texture keys: its slots keep what
  // the material set-up gave them.
  if (d->res->rflags & RES_RFLAG_MESH) return 0;
  // A dataSize of 0 skips the length test. Any other size must reach past the last key, which is 8
  // slots x 4 bytes after kDispTextureKeys.
  if (d->res->dataSize &&
      d->res->dataSize < static_cast<size_t>(kDispTextureKeys + 4 * DISP_TEXTURE_SLOTS)) {
    return 0;
  }
  return DispResBindTextures(d->res->data, obj);
}

// Looks in the resource group that holds the display resource, starting at the group's first
// child, for a key animation with the display resource's own name. An existing key-animation child
// is reused, so a forced second prepare does not add another.
static void RootAnimation(ObjDispRes* d) {
  IListNode* parent = ObjTreeParent(&d->res->lnk);
  if (!parent || parent->type != OBJ_NODE_RESOURCE) return;
  ResNode* group = ResFromNode(parent);
  if (!(group->lnk.flags & RES_FLAG_CHILDREN)) return;
  IListNode* head = ResChildList(group);
  if (head->next == head || head->next->type == 0) return;
  ResNode* kanRes = ResFind(ResFromNode(head->next), d->res->name, RESSUB_KAN, nullptr);
  if (!kanRes) return;
  Obj* kan = ObjFindChildKan(&d->obj);
  if (!kan) {
    ObjCreateSplineKan(&kan, ObjChildList(&d->obj));
    if (!kan) return;
    // Only the tag bits come from the display object; the new child's other flags stay as created.
    kan->lnk.flags = static_cast<uint16_t>((kan->lnk.flags & ~OBJ_FLAG_TAG_MASK) |
                                           (d->obj.lnk.flags & OBJ_FLAG_TAG_MASK));
    strncpy(reinterpret_cast<ObjKeyAnim*>(kan)->name, "root", OBJ_NAME_SIZE);
  }
  ObjKanSetRes(kan, kanRes);
  ObjKanAdvance(kan, 0, 0);
  ObjKanSetSpeed(kan, 1.0f, 0.0f);
  // While this is set, ObjDispResOwnMatrix multiplies the stored world matrix into the object's
  // transform, which would come on top of the root animation.
  d->externalMatrix = 0;
}

int ObjDispResPrepare(Obj* obj, int force) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !d->res) return 0;
  // Force repeats the binding on an object that is already bound.
  if (!force && (obj->lnk.flags & OBJ_FLAG_BOUND)) return 0;
  if (d->flags & DISPRES_ROOT_ANIM) RootAnimation(d);
  if (d->res->lnk.sub == RESSUB_DISP5) ObjDispResBindTextures(obj);
  ResSetupUvAnim(obj);
  // Flags are only added here, so preparing again does not take away one set earlier.
  if (ResParamInt(d->res, "fur", 0) != 0) d->flags |= DISPRES_FUR;
  if (ObjDispResSingledOutProgram(d->program)) d->flags |= DISPRES_PRELIGHT | DISPRES_FUR;
  obj->state |= OBJ_STATE_DRAWN;
  obj->lnk.flags |= OBJ_FLAG_BOUND;
  return 0;
}

// Expects a display object, since the cast is not checked. A group moves even without a resource;
// a mesh needs a RESSUB_DISP5 one.
static void TransformStep(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (d->kind == DISPRES_KIND_GROUP || (d->res && d->res->lnk.sub == RESSUB_DISP5)) {
    ObjDispResUpdateTransform(obj);
  }
}

void ObjDispResGroupStep(Obj* owner) {
  ObjDispRes* d = AsDisp(owner);
  if (!d) return;
  Obj* parts = nullptr;
  Obj* skeleton = nullptr;
  // The first group child holds the parts, but with several skeletons the last one is used.
  for (Obj* c = ObjFirstChild(owner); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_GROUP && !parts) parts = c;
    if (c->lnk.sub == OBJSUB_SKELRES) skeleton = c;
  }
  // Without a skeleton the whole step is left out: the owner does not move and its parts are not
  // even bound.
  if (!skeleton) return;
  ObjSkelUpdatePose(skeleton);
  // The owner moves before the loop because the hit tests below read its world matrix.
  TransformStep(owner);
  for (Obj* p = parts ? ObjFirstChild(parts) : nullptr; p; p = ObjNextSibling(p)) {
    ObjDispRes* pd = AsDisp(p);
    if (!pd) continue;
    if (!(p->lnk.flags & OBJ_FLAG_BOUND)) ObjDispResPrepare(p, 1);
    // This comes before the kind checks, so a part that is then passed over for set-up and
    // movement still has its hit test.
    if (pd->flags & DISPRES_HIT_SKELETON) ObjDispResCollide(p, skeleton, &d->draw.world);
    const bool mesh = pd->res && pd->res->lnk.sub == RESSUB_DISP5;
    if (pd->kind == DISPRES_KIND_MESH && !mesh) continue;
    if (pd->kind != DISPRES_KIND_MESH && pd->kind != DISPRES_KIND_GROUP) continue;
    // Set-up has to come before the part's first transform step, and runs only until the part is
    // marked prepared.
    if (!pd->prepared) {
      if (pd->kind == DISPRES_KIND_MESH)
        ObjDispResSetupMaterial(p);
      else
        ObjDispResSetupGroup(p);
    }
    TransformStep(p);
  }
}

// Boxes the vertices of the sub-meshes, each placed by its own rotation and position, and stores
// the box's centre and half diagonal in the payload. With no usable vertices both are zero.
int DispResComputeBounds(ResNode* res) {
  if (!res || !res->data || res->lnk.sub != RESSUB_DISP5) return -1;
  uint8_t* p = static_cast<uint8_t*>(res->data);
  DispPayloadView v;
  if (DispPayloadRead(res, &v) != 0) return -1;
  Vec3 lo = {0, 0, 0}, hi = {0, 0, 0};
  bool started = false;
  for (uint32_t s = 0; s < v.subCount; s++) {
    const uint8_t* sub = v.subs + static_cast<size_t>(s) * kSubSize;
    const uint32_t count = GetU32(sub + kSubVertexCount);
    Mat34 m;
    m.pos = {GetF32(sub + kSubPosition), GetF32(sub + kSubPosition + 4),
             GetF32(sub + kSubPosition + 8)};
    for (int k = 0; k < 9; k++) m.rot.m[k] = GetF32(sub + kSubRotation + 4 * k);
    // A sub-mesh whose vertices would run past the vertex data adds nothing.
    const uint64_t at = GetU32(sub + kSubVertices);
    // The sum is made in 64 bits: an offset of 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32
    // bits and pass the test.
    if (!v.vertices || at + uint64_t{count} * v.vertexStride > v.vertexBytes) continue;
    const uint8_t* verts = v.vertices + at;
    if (s == 0 && count == 0) started = true;  // the box then holds the origin
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* q = verts + static_cast<size_t>(i) * v.vertexStride;
      const Vec3 a = {GetF32(q), GetF32(q + 4), GetF32(q + 8)};
      // The matrix is stored by columns: r[0] to r[2] is where the x axis goes.
      const float* r = m.rot.m;
      const Vec3 w = {r[0] * a.x + r[3] * a.y + r[6] * a.z + m.pos.x,
                      r[1] * a.x + r[4] * a.y + r[7] * a.z + m.pos.y,
                      r[2] * a.x + r[5] * a.y + r[8] * a.z + m.pos.z};
      // The first vertex sets both corners; otherwise the zero start values would pull the box to
      // the origin.
      if (!started) {
        lo = hi = w;
        started = true;
        continue;
      }
      lo = {fminf(lo.x, w.x), fminf(lo.y, w.y), fminf(lo.z, w.z)};
      hi = {fmaxf(hi.x, w.x), fmaxf(hi.y, w.y), fmaxf(hi.z, w.z)};
    }
  }
  const Vec3 c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  // Centre to corner is the radius: a box from (0,0,0) to (2,4,4) has its centre at (1,2,2) and a
  // radius of sqrt(1+4+4) = 3.
  const Vec3 dlt = {c.x - lo.x, c.y - lo.y, c.z - lo.z};
  PutF32(p + kDispCentre, c.x);
  PutF32(p + kDispCentre + 4, c.y);
  PutF32(p + kDispCentre + 8, c.z);
  PutF32(p + kDispRadius, sqrtf(dlt.x * dlt.x + dlt.y * dlt.y + dlt.z * dlt.z));
  return 0;
}

void ObjDispResFreeLists(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  for (uint32_t& list : d->displayLists) {
    if (list && gServices.deleteLists) gServices.deleteLists(list, 1);
    // Zero stands for no list, so a second call deletes nothing twice.
    list = 0;
  }
}

int ObjGroundColSetup(Obj* ground) {
  if (!ground || ground->lnk.sub != OBJSUB_GROUNDCOL) return 0;
  // The tree is built before the ground goes on the list, not after: a worker job's probe finds
  // the ground as soon as it is there and reads its tree.
  if (ObjGroundColHasData(ground)) {
    ObjGroundBuildTree(ground);
    ObjGroundBuildAreas(ground);
  }
  ObjGroundColListAdd(ground->oid);
  ObjGround* g = reinterpret_cast<ObjGround*>(ground);
  // A static 3D body of the ground's triangles (none while 3D physics is off).
  if (ResParamInt(g->res, "physCol", Physics3D_CollisionDefault()) != 0) {
    Obj* phys = nullptr;
    Physics3D_CreateObj(&phys, ObjChildList(ground), PHYS3D_STATIC, 0);
    // Each step runs only if the one before it succeeded, so a material is set only on a body that
    // was launched.
    if (phys && Physics3D_AddDispMesh(phys, ground, nullptr) == 0 &&
        Physics3D_Launch(phys, nullptr) == 0) {
      // Null buckets mean the resource has no parameter table to search.
      const char* material = g->res && g->res->params.buckets
                                 ? HashTableGetString(&g->res->params, "physMaterial")
                                 : nullptr;
      if (material && material[0]) Physics3D_SetMaterial(phys, material);
    }
  }
  return 0;
}

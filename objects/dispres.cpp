// Display objects: material set-up, world matrix and bounds, texture and joint matrices, display
// groups, and the display object's step of the object update.
#include "objects/objhit.h"
#include "objects/dispres.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "objects/obj_lib.h"
#include "objects/dispmesh.h"
#include "objects/dispsetup.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

using namespace packfmt;

// Zero until something fills it through DispResGetServices. Every call made through it in this
// file tests the entry first, so set-up and updates also run with no service installed; the step
// that needed the service is then skipped or uses a default.
static DispResServices gServices;
static DispResAllocFn gAllocHook;

DispResServices* DispResGetServices() { return &gServices; }
void DispResSetAllocHook(DispResAllocFn fn) { gAllocHook = fn; }

// The hook is passed the size as asked, which may be 0; the heap path asks for at least one byte,
// so an empty table is not taken for a failed allocation. Blocks from either path end in MemFree
// (FreeCopies), so a hook must return memory that MemFree can release.
static void* Alloc(size_t bytes, const char* what) {
  if (gAllocHook) return gAllocHook(bytes, what);
  return MemAllocObjData(bytes ? bytes : 1);
}

static ObjDispRes* AsDisp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

const char* const kDispFlagKeys[] = {"shadow_cast", "shadow_receive", "reflect",
                                     "prelight",    "shadow_only",    "outline",
                                     "forward",     "proj_shadow",    nullptr};
// Entry i of the keys, defaults and bits belong together, so a new flag needs an entry at the same
// place in all three. Index 2, for example, is "reflect", on by default, with DISPRES_REFLECTED.
// The null key ends the list.
const int kDispFlagDefaults[] = {1, 1, 1, 0, 0, 0, 0, 0};
const uint32_t kDispFlagBits[] = {DISPRES_CASTS_SHADOW, DISPRES_RECEIVES_SHADOW, DISPRES_REFLECTED,
                                  DISPRES_PRELIGHT,     DISPRES_SHADOW_ONLY,     DISPRES_OUTLINE,
                                  DISPRES_FORWARD,      DISPRES_PROJ_SHADOW};

uint32_t ObjDispResParamFlags(ResNode* res) {
  return ResParamFlags(res, kDispFlagKeys, kDispFlagDefaults, kDispFlagBits);
}

// ---- The display payload ---------------------------------------------------------------------------

static Vec3 GetVec3(const uint8_t* p) { return Vec3{GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

// Data fields hold offsets counted from the field itself; 0 means none.
static const uint8_t* At(const uint8_t* p, int field) {
  // The base is the field, not the payload: a field at byte 40 that holds 24 points at byte 64 of
  // the payload.
  const uint32_t off = GetU32(p + field);
  return off ? p + field + off : nullptr;
}

// Decides how res->data must be read: as a DispMesh struct or as packed bytes at the kDisp
// offsets. Code that uses those offsets has to ask this first, since they mean nothing inside a
// DispMesh.
static bool IsCodeMesh(const ResNode* res) { return (res->rflags & RES_RFLAG_MESH) != 0; }

// The view borrows the mesh's arrays and copies nothing, so it is good only until they are
// reallocated. The mesh's own GL buffer names are not passed on: the view's buffer fields stay 0,
// and material set-up therefore takes array addresses.
static void ReadCodeMesh(const DispMesh* m, DispPayloadView* out) {
  out->vertexCount = m->vertexCount;
  out->vertexStride = m->stride;
  out->vertexBytes = m->vertexCount * m->stride;
  out->indexCount = m->indexCount;
  out->indexBytes = m->indexCount * 4u;
  out->centre = Vec3{m->centre[0], m->centre[1], m->centre[2]};
  out->radius = m->radius;
  out->vertices = reinterpret_cast<const uint8_t*>(m->vertices);
  out->indices = reinterpret_cast<const uint8_t*>(m->indices);
  out->scale = Vec3{1, 1, 1};
  out->streamComponents[0] = m->positionComponents ? m->positionComponents : 3;
  out->streamOffsets[0] = m->positionOffset;
  out->streamComponents[2] = m->texCoordComponents;
  out->streamOffsets[2] = m->texCoordOffset;
  out->streamComponents[1] = m->colourComponents;
  out->streamOffsets[1] = m->colourOffset;
  out->streamComponents[kDispStreamNormal] = m->normalComponents;  // attribute 2
  out->streamOffsets[kDispStreamNormal] = m->normalOffset;
  // The mesh's own texture wins over material slot 0, which counts only while the texture name is
  // 0. Slots from 1 up come straight from the material slots.
  out->textures[0] = m->texture ? m->texture : m->materialTextures[0];
  for (int i = 1; i < DISP_TEXTURE_SLOTS && i < DISPMESH_MATERIAL_SLOTS; i++) {
    out->textures[i] = m->materialTextures[i];
  }
}

// Turns both payload kinds into one view, so that callers need not know which they have. Its
// pointers lead into the payload, which must outlive it. On -1 the view is left unwritten and must
// not be read.
int DispPayloadRead(const ResNode* res, DispPayloadView* out) {
  if (!res || !res->data || !out) return -1;
  if (IsCodeMesh(res)) {
    memset(out, 0, sizeof *out);
    ReadCodeMesh(static_cast<const DispMesh*>(res->data), out);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  memset(out, 0, sizeof *out);
  out->vertexCount = GetU32(p + kDispVertexCount);
  out->vertexStride = GetU32(p + kDispVertexStride);
  out->vertexBytes = GetU32(p + kDispVertexBytes);
  out->indexCount = GetU32(p + kDispIndexCount);
  out->indexBytes = GetU32(p + kDispIndexBytes);
  out->centre = GetVec3(p + kDispCentre);
  out->radius = GetF32(p + kDispRadius);
  out->vertexBuffer = GetU32(p + kDispVertexBuffer);
  out->indexBuffer = GetU32(p + kDispIndexBuffer);
  out->vertices = At(p, kDispVertices);
  out->indices = At(p, kDispIndices);
  out->rotation = GetVec3(p + kDispRotation);
  out->position = GetVec3(p + kDispPosition);
  out->scale = GetVec3(p + kDispScale);
  out->faceCount = GetU32(p + kDispFaceCount);
  out->faces = At(p, kDispFaces);
  out->subCount = GetU32(p + kDispSubCount);
  out->subs = const_cast<uint8_t*>(At(p, kDispSubs));
  bool anyStream = false;
  for (int i = 0; i < DISP_STREAMS; i++) {
    out->streamComponents[i] = GetU32(p + kDispStreams + 8 * i);
    out->streamOffsets[i] = GetU32(p + kDispStreams + 8 * i + 4);
    anyStream = anyStream || out->streamComponents[i] != 0;
  }
  // Meshes written without stream descriptors use the pack tool's vertex: x y z, nx ny nz, u v.
  if (!anyStream && out->vertexStride == kDispVertexFloats * 4) {
    out->streamComponents[0] = 3;
    out->streamComponents[2] = 2;
    out->streamOffsets[2] = 24;
    out->streamComponents[kDispStreamNormal] = 3;  // the lit and outline programs' attribute 2
    out->streamOffsets[kDispStreamNormal] = 12;
  }
  for (int i = 0; i < DISP_TEXTURE_SLOTS; i++) out->textures[i] = GetU32(p + kDispTextures + 4 * i);
  return 0;
}

void DispMeshExtent(const DispMesh* m, float lo[3], float hi[3]) {
  for (int k = 0; k < 3; k++) lo[k] = hi[k] = 0.0f;
  if (!m || !m->vertices) return;
  // A stride of 0 counts as DISPMESH_STRIDE. The step is in floats: 20 bytes give 5, and a fur
  // vertex of 48 bytes gives 12. Vertex 0 is read before the loop looks at the count, so a mesh
  // with an array must hold at least one vertex here; DispMeshBounds checks that before it calls.
  const uint32_t stride = m->stride ? m->stride : static_cast<uint32_t>(DISPMESH_STRIDE);
  const uint32_t step = stride / static_cast<uint32_t>(sizeof(float));
  // Kept in locals: the outputs might alias the vertices, which would force a store and a
  // reload of each bound at every vertex.
  float x0 = m->vertices[0], y0 = m->vertices[1], z0 = m->vertices[2];
  float x1 = x0, y1 = y0, z1 = z0;
  for (uint32_t v = 1; v < m->vertexCount; v++) {
    const float* p = m->vertices + step * v;
    x0 = p[0] < x0 ? p[0] : x0;
    y0 = p[1] < y0 ? p[1] : y0;
    z0 = p[2] < z0 ? p[2] : z0;
    x1 = p[0] > x1 ? p[0] : x1;
    y1 = p[1] > y1 ? p[1] : y1;
    z1 = p[2] > z1 ? p[2] : z1;
  }
  lo[0] = x0, lo[1] = y0, lo[2] = z0;
  hi[0] = x1, hi[1] = y1, hi[2] = z1;
}

void DispMeshBounds(DispMesh* m) {
  if (!m) return;
  // Bumped before the early return, so a mesh that has just been emptied also counts as changed.
  DispMeshChanged(m);
  memset(m->centre, 0, sizeof m->centre);
  m->radius = 0;
  if (!m->vertices || m->vertexCount == 0) return;
  float lo[3], hi[3];
  DispMeshExtent(m, lo, hi);
  DispMeshSetBounds(m, lo, hi);
}

// ---- Name parameters -------------------------------------------------------------------------------

static const char* Param(ResNode* res, const char* key) {
  if (!res || res->params.bucketCount <= 0) return nullptr;
  return HashTableGetString(&res->params, key);
}
static int ParamInt(ResNode* res, const char* key, int fallback) {
  // The fallback serves a missing key only. A value that is present but not a number goes through
  // atoi and gives 0, so "fog" set to "yes" turns fog off although its default is 1. ParamFloat
  // behaves the same way.
  const char* v = Param(res, key);
  return v ? atoi(v) : fallback;
}
static float ParamFloat(ResNode* res, const char* key, float fallback) {
  const char* v = Param(res, key);
  return v ? static_cast<float>(atof(v)) : fallback;
}
// A preset name: the key's value, or the fallback when it has none or one too long to keep whole
// (a cut name would name another preset).
static void ParamText(ResNode* res, const char* key, const char* fallback, char* dst, size_t n) {
  const char* v = Param(res, key);
  // n includes the terminator: with a 32-byte buffer, 31 characters fit and 32 are refused.
  if (v && strlen(v) >= n) {
    GameLog("Display resource %s: %s \"%s\" is too long, using \"%s\"\n", res->name, key, v,
            fallback);
    v = nullptr;
  }
  StrCopyN(dst, v ? v : fallback, static_cast<int>(n));
}

// ---- Material set-up -------------------------------------------------------------------------------

static void FreeCopies(ObjDrawState* s) {
  // Most objects never made a private copy: freeing them then costs nothing.
  if (!s->privateIndices && !s->privateVertices && !s->privateFaces && !s->privateSubMeshes) return;
  MemFree(s->privateIndices);
  MemFree(s->privateVertices);
  MemFree(s->privateFaces);
  MemFree(s->privateSubMeshes);
  // Cleared so that a second call finds nothing to free; both a repeated material set-up and the
  // release come through here.
  s->privateIndices = s->privateVertices = s->privateFaces = s->privateSubMeshes = nullptr;
}

static void* Copy(const void* src, size_t bytes, const char* what) {
  void* dst = Alloc(bytes, what);
  if (dst && src && bytes) memcpy(dst, src, bytes);
  return dst;
}

// Ties the draw state to the skeleton child, if there is one. The variant name is the object's id
// in decimal, which gives each skinned object its own "uSkelMatsData" block. The matrix pointer is
// borrowed from the skeleton, and no matrices are sent here: UploadJoints does that on each
// update. A skeleton without an upload array gets count 0, which UploadJoints skips.
static void SkinVariant(ObjDispRes* d) {
  Obj* skeleton = ObjFindChildSkelRes(&d->obj);
  if (!skeleton) return;
  ObjDrawState& s = d->draw;
  snprintf(s.skin.name, sizeof s.skin.name, "uSkelMats");
  s.skin.type = 9;
  const ObjSkelRes* k = reinterpret_cast<const ObjSkelRes*>(skeleton);
  s.skin.count = k->upload ? k->jointCount : 0;
  s.skin.data = k->upload;
  snprintf(s.skinVariant, sizeof s.skinVariant, "%lu", static_cast<unsigned long>(d->obj.oid));
  if (gServices.blockUpdate) gServices.blockUpdate("uSkelMatsData", s.skinVariant, nullptr, 0);
}

static void MaterialKeys(ObjDispRes* d) {
  ObjDrawState& s = d->draw;
  ResNode* res = d->res;
  const char* blend = Param(res, "blend");
  if (!blend) blend = "none";
  // The value may be a number or a name: "3" gives 3 at once, while a word gives 0 from atoi and
  // is then looked up by name. Without the look-up service a word stays 0.
  s.blend = atoi(blend);
  if (s.blend == 0 && gServices.blendFromName) s.blend = gServices.blendFromName(blend);
  // Only the vertex-colour bit, which set-up took from the payload's streams, survives; the other
  // flags are rebuilt from the parameters.
  uint32_t rf = s.renderFlags & DRAW_VERTEX_COLOURS;
  // The default depends on the blend kind, so that has to be settled first: kind 0 writes depth,
  // any other does not unless "depthmask" says so.
  if (ParamInt(res, "depthmask", s.blend == 0 ? 1 : 0)) rf |= DRAW_DEPTH_WRITE;
  if (ParamInt(res, "fog", 1)) rf |= DRAW_FOG;
  if (ParamInt(res, "billboardy", 0)) rf |= DRAW_BILLBOARD_Y;
  if (ParamInt(res, "doublesided", 0)) rf |= DRAW_DOUBLE_SIDED;
  if (ParamInt(res, "decal", 0)) rf |= DRAW_DECAL;
  if (ParamInt(res, "shad_alpha", 0)) rf |= DRAW_SHADOW_ALPHA;
  s.renderFlags = rf;
  s.fresnel = ParamFloat(res, "fresnel", 0.0f);
  s.envMapMult = ParamFloat(res, "envMapMult", 1.0f);
  s.ssrMapMult = ParamFloat(res, "ssrMapMult", 1.0f);
  float spex = ParamFloat(res, "spex", 32.0f);
  // Held to 0..128, so 200 becomes 128 and -5 becomes 0. This replaces the 32 that set-up stored
  // earlier.
  s.specularExponent = spex < 0.0f ? 0.0f : (spex > 128.0f ? 128.0f : spex);
  ParamText(res, "waterfx", "default", s.waterFx, sizeof s.waterFx);
  ParamText(res, "furparams", "default", s.furParams, sizeof s.furParams);
  s.glowThreshold = ParamFloat(res, "glowthreshold", 1.0f);
  s.glowScale = ParamFloat(res, "glowscale", 1.0f);
  s.glowRamp = ParamFloat(res, "glowramp", 1.0f);
  s.bloomThreshold = ParamFloat(res, "bloomthreshold", 1.0f);
  s.bloomScale = ParamFloat(res, "bloomscale", 1.0f);
  s.bloomRamp = ParamFloat(res, "bloomramp", 1.0f);
}

// The rotation is stored by columns: m[0..2] is the image of the x axis, m[3..5] of y and m[6..8]
// of z. With no rotation and a position of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
static Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// Rebuilds the whole draw state from the payload and the name parameters. prepared is 0 from the
// start and becomes 1 only near the end, so each early return leaves the object unprepared. An
// unreadable payload returns before anything is touched, and the old state stays in force.
void ObjDispResSetupMaterial(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  DispPayloadView pv;
  if (!d || DispPayloadRead(d->res, &pv) != 0) return;
  ObjDrawState& s = d->draw;
  // Has to come before the memset below, which would wipe the only pointers to the private copies
  // and leak them.
  FreeCopies(&s);
  d->prepared = 0;
  memset(&s, 0, sizeof s);
  s.primitive = 4;
  s.indexCount = pv.indexCount;
  s.vertexCount = pv.vertexCount;
  s.indexed = 1;
  s.indexData = pv.indices;
  d->indexSize = DispIndexSize(pv.indexCount, pv.indexBytes);
  const uint8_t* vertexBase = pv.vertices;
  if (pv.vertexBuffer) {
    s.vertexBuffer = pv.vertexBuffer;
    s.vertexBufferPresent = 1;
    // With a GL vertex buffer bound, attribute addresses are byte offsets into it. A null base
    // makes the stream loop below produce just that: a stream at offset 24 gets the address 24.
    vertexBase = nullptr;
  }
  if (pv.indexBuffer) {
    s.indexBuffer = pv.indexBuffer;
    s.indexBufferPresent = 1;
    s.indexData = nullptr;
  }

  // The resource's own "facesort_threshold" wins over the service's angle, which wins over 25
  // degrees. Only the cosine is kept: 60 degrees is stored as 0.5, 25 as about 0.906.
  float angle = gServices.faceSortAngle ? gServices.faceSortAngle() : 25.0f;
  angle = ParamFloat(d->res, "facesort_threshold", angle);
  s.faceSortCos = cosf(static_cast<float>(angle * 0.017453292519943295));
  s.faceSort = static_cast<uint32_t>(ParamInt(d->res, "facesort", 0));
  s.meshSort = static_cast<uint32_t>(ParamInt(d->res, "meshsort", 0));
  if (s.faceSort || s.meshSort) {
    // Sorting works on an index order private to this object, so the shared index buffer is
    // dropped even when the payload has one, and the indices are copied into memory.
    s.indexBufferPresent = 0;
    s.indexBuffer = 0;
    s.indexed = 1;
    // Every copy is checked: a failed one leaves the object unprepared, to be retried.
    s.privateIndices = Copy(pv.indices, pv.indexBytes, "index copy");
    if (!s.privateIndices) return;
    s.indexData = s.privateIndices;
    s.privateIndexBytes = pv.indexBytes;
    // The copy holds all the payload's indices, yet the count starts at 0, so set-up alone leaves
    // nothing counted for drawing. privateIndexBytes keeps the real size of the array.
    s.indexCount = 0;
    s.privateFaces = Copy(pv.faces, static_cast<size_t>(pv.faceCount) * 36, "face copy");
    if (!s.privateFaces) return;
    // Sub-mesh records refer to their faces by offsets into the face table, so the copies
    // keep pointing at the same faces of the private table.
    if (s.meshSort && pv.subCount && pv.subs) {
      s.privateSubMeshes =
          Copy(pv.subs, static_cast<size_t>(pv.subCount) * packfmt::kSubSize, "sub-mesh copy");
      if (!s.privateSubMeshes) return;
    }
  }
  if (!pv.vertexBuffer) {
    s.vertexBuffer = 0;
    s.vertexBufferPresent = 0;
    // Wind needs vertices that can be changed for one object without touching the payload that
    // others may share. This applies only to meshes without a vertex buffer, and the base has to
    // move to the copy before the stream loop turns it into addresses.
    if (ParamInt(d->res, "wind", 0) == 1) {
      s.privateVertices = Copy(pv.vertices, pv.vertexBytes, "vertex copy");
      if (!s.privateVertices) return;
      s.privateVertexBytes = pv.vertexBytes;
      vertexBase = static_cast<const uint8_t*>(s.privateVertices);
    }
  }
  // With neither an index buffer nor an index array the vertices are drawn in their stored order,
  // so the vertex count takes the place of the index count.
  if (!s.indexBufferPresent && !s.indexData) {
    s.indexed = 0;
    s.indexCount = s.vertexCount;
  }
  if (ParamInt(d->res, "linestrip", 0) == 1) s.primitive = 3;
  s.lineWidth = ParamFloat(d->res, "linewidth", 1.0f);
  s.depthBlendThreshold = ParamFloat(d->res, "depth_blend_threshold", 5.0f);
  s.specularExponent = 32.0f;

  // The attribute bit of each stream, by stream number. Streams 0 and 2 together give 0x1 | 0x10 =
  // 0x11. A stream whose entry is 0 still gets its address and stride but adds no bit to the mask.
  static const uint32_t kMask[DISP_STREAMS] = {0x1, 0x2, 0x10, 0x20, 0x4, 0x8, 0, 0, 0, 0,    0,
                                               0,   0,   0,    0,    0,   0,   0, 0, 0, 0x80, 0x40};
  for (int i = 0; i < DISP_STREAMS; i++) {
    if (!pv.streamComponents[i]) continue;
    DispStream& st = s.streams[i];
    st.components = pv.streamComponents[i];
    st.stride = pv.vertexStride;
    st.address = reinterpret_cast<uintptr_t>(vertexBase) + pv.streamOffsets[i];
    s.attribMask |= kMask[i];
    if (i == 1) s.renderFlags |= DRAW_VERTEX_COLOURS;
  }
  s.attribMask |= 0x1;
  // The slots come from the payload again, so a texture put into a slot after an earlier set-up is
  // replaced here.
  memcpy(s.textures, pv.textures, sizeof s.textures);

  SkinVariant(d);
  s.colourPtr = d->colour;
  // Four zeros count as a colour never set and become opaque white. Black with alpha 1 is kept,
  // but a colour of zero in all four components does not outlast a set-up.
  if (d->colour[0] == 0 && d->colour[1] == 0 && d->colour[2] == 0 && d->colour[3] == 0) {
    d->colour[0] = d->colour[1] = d->colour[2] = d->colour[3] = 1.0f;
  }
  MaterialKeys(d);

  s.boundCentre = pv.centre;
  s.boundRadius = pv.radius;
  s.scale = 1.0f;
  snprintf(s.texVariant, sizeof s.texVariant, "%lu", static_cast<unsigned long>(obj->oid));
  d->prepared = 1;
  ObjDispResUpdateWorld(obj);
  // The payload's bounds are in model space and are moved to world space here. The radius grows by
  // the largest axis scale, which keeps the sphere around the mesh: radius 2 under scale (1, 3, 1)
  // becomes 6.
  if (s.worldContributors) s.boundCentre = Apply(s.world, pv.centre);
  if (s.scale != 0.0f) s.boundRadius = s.scale * pv.radius;
  s.glowParams[0] = 0.0f;
  s.glowParams[1] = 1.0f;
}

void ObjDispResSetupGroup(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  ObjDrawState& s = d->draw;
  s.boundCentre = Vec3{0, 0, 0};
  s.one = 1;
  s.boundRadius = 0.0f;
  s.scale = 1.0f;
  Obj* group = nullptr;
  // The loop does not stop at the first match, so of several group children the last one supplies
  // the members.
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_GROUP) group = c;
  }
  if (group) {
    int n = 0;
    float sum = 0.0f;
    for (Obj* m = ObjFirstChild(group); m; m = ObjNextSibling(m)) {
      ObjDispRes* md = AsDisp(m);
      if (!md) continue;
      // Members are set up anew even if they were prepared, because the sum needs their current
      // radii.
      ObjDispResRefresh(m);
      sum += md->draw.boundRadius;
      n++;
    }
    // Two and a half times the mean radius of the members: radii 2 and 4 give 3 * 2.5 = 7.5. A
    // group without display members gets 0, and an owner without a group child gets 1.
    s.boundRadius = n ? sum / static_cast<float>(n) * 2.5f : 0.0f;
  } else {
    s.boundRadius = 1.0f;
  }
  // The set-up radius stays the base of the radius under the owner's current scale.
  d->groupRadius = s.boundRadius;
  SkinVariant(d);
  d->prepared = 1;
}

// Sets up by kind. A mesh whose resource is missing, of another subtype or still without data is
// passed over with its prepared flag unchanged, so it can be tried again once the data is there.
void ObjDispResRefresh(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  if (d->kind == DISPRES_KIND_MESH) {
    if (d->res && d->res->lnk.sub == RESSUB_DISP5 && d->res->data) ObjDispResSetupMaterial(obj);
  } else if (d->kind == DISPRES_KIND_GROUP) {
    ObjDispResSetupGroup(obj);
  }
}

// With force, a prepared object is rebuilt too, which discards its private copies and the draw
// state it had.
void ObjDispResApplyMaterial(Obj* obj, int force) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  if (force || !d->prepared) ObjDispResRefresh(obj);
}

// ---- World matrix ----------------------------------------------------------------------------------

static void ToMat4(const Mat34& m, Mat4* out) {
  for (int c = 0; c < 3; c++) {
    // Both matrices are stored by columns and only the column length differs: column 1, row 2
    // moves from index 5 to index 6. The translation goes to 12..14.
    for (int r = 0; r < 3; r++) out->m[4 * c + r] = m.rot.m[3 * c + r];
    out->m[4 * c + 3] = 0.0f;
  }
  out->m[12] = m.pos.x;
  out->m[13] = m.pos.y;
  out->m[14] = m.pos.z;
  out->m[15] = 1.0f;
}

static float ReadScale(uint8_t* p) {
  float v = GetF32(p);
  if (v == 0.0f) {
    v = 1.0f;
    // The 1 is written back into the payload, so the resource itself changes and every later
    // reader of that scale sees 1 instead of 0.
    PutF32(p, v);
  }
  return v;
}

// Computes the world matrix, the model matrix and the uniform scale, and stamps them with the game
// time, which it returns; an object that is not a display object gives 0. Bounds are not touched:
// callers place them afterwards from the matrix and scale left here.
uint32_t ObjDispResUpdateWorld(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return 0;
  ObjDrawState& s = d->draw;
  Vec3 scale = {1, 1, 1};
  const int n = ObjGetWorldTransform(0, obj, &s.world, nullptr, nullptr, &scale);
  s.worldContributors = n > 0 ? static_cast<uint32_t>(n) : 0;
  // Code-written meshes carry no placement: without a transform they stay where they are.
  if (s.worldContributors == 0 && d->res && !IsCodeMesh(d->res)) {
    // The separate placement resource is used only once its data is loaded; until then the mesh's
    // own placement serves.
    ResNode* from = d->placement && d->placement->data ? d->placement : d->res;
    if (from->data) {
      // The placement fields lie at the same offsets in both payloads.
      uint8_t* p = static_cast<uint8_t*>(from->data);
      const Vec3 rot = GetVec3(p + kDispRotation), pos = GetVec3(p + kDispPosition);
      scale = Vec3{ReadScale(p + kDispScale), ReadScale(p + kDispScale + 4),
                   ReadScale(p + kDispScale + 8)};
      Mat34Compose(&s.world, &rot, &pos, &scale);
      // A placement from the payload counts as one contributor, so the callers' tests see a placed
      // object and move the bound centre.
      s.worldContributors = 1;
    }
  }
  ToMat4(s.world, &s.model);
  // The largest axis stands for all three, as a sphere has one radius: (1, 2, 0.5) gives 2.
  s.scale = fmaxf(scale.x, fmaxf(scale.y, scale.z));
  d->transformStamp = FrameClock.gameTotalMs;
  return d->transformStamp;
}

uint32_t ObjDispResUpdateWorldIfPrepared(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  return d && d->prepared ? ObjDispResUpdateWorld(obj) : 0;
}

// ---- Per-frame transform -----------------------------------------------------------------------------

static void ResourceBounds(ObjDispRes* d, Vec3* centre, float* radius) {
  DispPayloadView pv;
  if (d->res && DispPayloadRead(d->res, &pv) == 0) {
    *centre = pv.centre;
    *radius = pv.radius;
  } else {
    *centre = Vec3{0, 0, 0};
    *radius = 0.0f;
  }
}

static void UploadJoints(ObjDispRes* d) {
  // The matrix pointer in the draw state was borrowed from the skeleton at set-up, so a skeleton
  // child must still be found before it is read.
  if (!(d->flags & DISPRES_SKINNED) || !ObjFindChildSkelRes(&d->obj)) return;
  const DispSkinUniform& u = d->draw.skin;
  if (!u.data || !u.count) return;
  // The same matrices by two routes: one writes the block as raw bytes, 64 a joint, so 30 joints
  // are 1920 bytes; the other sets the array member by name and passes the joint count.
  if (gServices.atiDriver && gServices.atiDriver()) {
    if (gServices.blockUpdate)
      gServices.blockUpdate("uSkelMatsData", d->draw.skinVariant, u.data,
                            static_cast<int>(u.count * 64));
  } else if (gServices.blockSetMember) {
    gServices.blockSetMember("uSkelMatsData", d->draw.skinVariant, "uSkelMats", 9,
                             static_cast<int>(u.count), u.data, 1);
  }
}

// The bound centre from the world matrix. A skinned model's mesh sits where its root joint's
// skinning puts it: a pose that moves the root (a jump, a lunge) moves the sphere that culling and
// depth sorting read, so the world matrix is composed with joint 0's skinning matrix, and the
// centre is placed whatever the world's contributors.
static void PlaceBoundCentre(ObjDispRes* d, const Vec3& centre) {
  ObjDrawState& s = d->draw;
  const Obj* skeleton = (d->flags & DISPRES_SKINNED) ? ObjFindChildSkelRes(&d->obj) : nullptr;
  const ObjSkelRes* k = reinterpret_cast<const ObjSkelRes*>(skeleton);
  if (k && k->skin && k->jointCount > 0) {
    Mat34 m;
    Mat34Mul(&m, &s.world, &k->skin[0]);
    s.boundCentre = Apply(m, centre);
    // From here the count says that the object is placed, not how many transforms took part.
    s.worldContributors = 1;
  } else if (s.worldContributors) {
    s.boundCentre = Apply(s.world, centre);
  }
}

// Three cases. A free object gets a new world matrix and bounds. A group member gets an identity
// model matrix, as its owner places it. An object with an external matrix that is no member keeps
// the world matrix and bounds it has. Texture motion is handled in all three.
static void UpdateMesh(ObjDispRes* d) {
  Obj* obj = &d->obj;
  ObjDrawState& s = d->draw;
  if (!(d->flags & DISPRES_GROUP_MEMBER) && !d->externalMatrix) {
    ObjDispResUpdateWorld(obj);
    Vec3 c;
    float r;
    // Read from the resource each time, in model space. Scaling the stored radius instead would
    // multiply the scale in again at every update.
    ResourceBounds(d, &c, &r);
    PlaceBoundCentre(d, c);
    if (s.scale != 0.0f) s.boundRadius = s.scale * r;
  } else if (d->flags & DISPRES_GROUP_MEMBER) {
    s.worldContributors = 0;
    Mat4 id = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    s.model = id;
  }
  if (d->flags & DISPRES_TEXMATRIX) {
    Mat34 t;
    const int n = ObjGetWorldTransform(OBJ_MOTION_TEXTURE, obj, &t, nullptr, nullptr, nullptr);
    s.texContributors = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (n <= 0) {
      // Once no texture motion is found the flag goes off, which saves the query on later updates;
      // whatever adds such a motion has to set the flag again.
      d->flags &= ~static_cast<uint32_t>(DISPRES_TEXMATRIX);
    } else {
      ToMat4(t, &s.textureMatrix);
      // Clears the third row and column, then puts 1 on the diagonal, so only the u and v part of
      // the transform acts and the third coordinate passes through unchanged. The shifts in m[12]
      // and m[13] survive; m[14] is cleared.
      for (int i = 0; i < 4; i++) s.textureMatrix.m[8 + i] = s.textureMatrix.m[4 * i + 2] = 0.0f;
      s.textureMatrix.m[10] = 1.0f;
      if (gServices.blockSetMember)
        gServices.blockSetMember("uStandardTextureMatrixData", s.texVariant, "uTextureMatrix0", 9,
                                 1, s.textureMatrix.m, 1);
    }
  }
  // Members send no joints of their own; UpdateGroup uploads the owner's set.
  if (!(d->flags & DISPRES_GROUP_MEMBER)) UploadJoints(d);
}

static void UpdateGroup(ObjDispRes* d) {
  ObjDrawState& s = d->draw;
  ObjDispResUpdateWorld(&d->obj);
  PlaceBoundCentre(d, Vec3{0, 0, 0});  // the owner's sphere is centred on its origin
  // The radius follows the current scale from the set-up radius; it does not compound.
  s.boundRadius = d->groupRadius * (s.scale != 0.0f ? s.scale : 1.0f);
  UploadJoints(d);
}

void ObjDispResUpdateTransform(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !d->prepared) return;
  if (d->kind == DISPRES_KIND_GROUP) {
    UpdateGroup(d);
  } else if (d->res && d->res->data) {
    UpdateMesh(d);
  }
}

// The member flag alone is not enough: the parent must be a group object and the grandparent a
// display object of the group kind. Any break in that chain gives null.
Obj* ObjFindDispGroupOwner(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !(d->flags & DISPRES_GROUP_MEMBER)) return nullptr;
  Obj* group = ObjGetParent(obj);
  if (!group || group->lnk.sub != OBJSUB_GROUP) return nullptr;
  Obj* owner = ObjGetParent(group);
  ObjDispRes* od = AsDisp(owner);
  return od && od->kind == DISPRES_KIND_GROUP ? owner : nullptr;
}

int ObjDispResModelCentre(const Obj* obj, Vec3* out) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return 0;
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
  // A member is refused because the per-frame update does not place its bound centre. For the
  // others the centre is the one left by the last set-up or update.
  if (!d->modelCentre || (d->flags & DISPRES_GROUP_MEMBER)) return 0;
  if (out) *out = d->draw.boundCentre;
  return 1;
}

const char* ObjGetDispResName(const Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
  return d->res ? d->res->name : nullptr;
}

// ---- Creation, step and release -----------------------------------------------------------------------

int ObjDispResCreate(Obj** out, ResNode* res, ResNode* program, const char* name,
                     uint32_t createFlags) {
  if (!out) return -1;
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), createFlags);
  if (!obj) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  snprintf(d->name, sizeof d->name, "%s", name ? name : "");
  d->res = res;
  // Without a program the object falls back to "shader0". Creation only records the resource and
  // program; the payload is first read by a later set-up, so its data may arrive after this call.
  d->program = program ? program : ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
  *out = obj;
  return 0;
}

// One update: set up if needed, bind, move, lean in the wind, collide, then join the drawable or
// hidden objects of the camera slot. The order matters, as collision has to see this step's
// matrices. An object still unprepared after the set-up attempt goes no further and is tried again
// at the next step.
void ObjDispResStep(Obj* obj, Obj*, int camSlot) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  if (d->flags & DISPRES_TEXT) {
    ObjDispResTextStep(obj);
  } else if (!d->prepared) {
    ObjDispResRefresh(obj);
  }
  if (!d->prepared) return;
  if (d->kind == DISPRES_KIND_MESH) {
    if (d->res && d->res->data) {
      if (!(obj->lnk.flags & OBJ_FLAG_BOUND)) ObjDispResPrepare(obj, 1);
      ObjDispResUpdateTransform(obj);
      // Wind is worked out only for objects marked as drawn that have a wind child.
      if (gServices.windLean && (obj->state & OBJ_STATE_DRAWN)) {
        if (Obj* wind = ObjFindChildBySub(obj, OBJSUB_WIND))
          gServices.windLean(obj, wind, FrameClock.gameMs);
      }
      ObjDispResCollide(obj, nullptr, nullptr);
    }
  } else if (d->kind == DISPRES_KIND_GROUP) {
    // The parts are passed over by the walk (object flag 0x0004): the owner binds, sets up,
    // moves and hit-tests them.
    ObjDispResGroupStep(obj);
  } else {
    return;
  }
  if (d->flags & DISPRES_GROUP_MEMBER) return;  // drawn by the group's owner
  if (d->flags & DISPRES_HIDDEN) {
    ObjMakeHidden(obj, camSlot);
  } else {
    ObjMakeDrawable(obj, camSlot);
  }
}

void ObjDispResRelease(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return;
  // Frees what this object copied for itself; the resource and program it points to are not
  // released here.
  FreeCopies(&d->draw);
  ObjDispGuiRelease(obj);
}

static const char* DispName(const Obj* obj) { return ObjGetDispResName(obj); }

// Multiplies an externally set world matrix into the one being built, for the world key only. The
// result is in m, and the return value is 0 whether or not anything was done. m is both operand
// and destination, so Mat34Mul has to allow that overlap.
int ObjDispResOwnMatrix(Obj* obj, int key, Mat34* m) {
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
  if (!d || !m || key != OBJ_MOTION_WORLD || !d->externalMatrix) return 0;
  Mat34Mul(m, m, &d->draw.world);
  return 0;
}

// Fills the subtype's table, through which the object code reaches the functions above. It has to
// run before display objects are stepped or released. The name offset lets code that knows only
// the subtype find the name field.
void ObjDispResRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_DISPRES);
  ops->step = ObjDispResStep;
  ops->own = ObjDispResOwnMatrix;
  ops->release = ObjDispResRelease;
  ops->resName = DispName;
  ops->nameOffset = static_cast<int32_t>(offsetof(ObjDispRes, name));
}

// Image and text quads: display objects with an embedded display resource.
#include "objects/objdispgui.h"

#include <math.h>
#include <string.h>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/mempool.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "objects/dispappear.h"
#include "objects/dispsetup.h"
#include "objects/objhit.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objxform.h"

static ObjDispGuiServices gServices;

ObjDispGuiServices* ObjDispGuiGetServices() { return &gServices; }

enum {
  CREATE_SPLINE = 0x4,
  CREATE_VEL = 0x8,
  CREATE_FIRST = 0x80,
};

// The named shader program, else "shader0" (looked up once when that was the name).
static ResNode* FindProgram(const char* shaderName) {
  static const char kDefault[] = "shader0";
  ResNode* program = nullptr;
  const bool named = shaderName && shaderName[0];
  if (named && ResGetByName(shaderName, RESSUB_SHADERPROGRAM, &program) == 0 && program) {
    return program;
  }
  if (!named || strcmp(shaderName, kDefault) != 0) {
    ResGetByName(kDefault, RESSUB_SHADERPROGRAM, &program);
  }
  return program;
}

// Creates and places the object, prepares its embedded resource and channels and starts its
// program: 0 with *out set, or the failing code (the object killed, *out null).
static int CreateEmbedded(Obj** out, size_t size, const char* name, uint32_t flags,
                          uint32_t createFlags, Obj* parent, const char* shaderName,
                          const char* programName) {
  *out = nullptr;
  Obj* obj = nullptr;
  int rc;
  if (parent) {
    rc = ObjCreateUnlinked(&obj, OBJSUB_DISPRES, size);
    if (obj) {
      obj->lnk.flags |= OBJ_FLAG_CHILDREN_FIRST;
      if (createFlags & CREATE_FIRST) {
        IListInsertAfter(ObjChildList(parent), &obj->lnk);
      } else {
        ObjAppendChild(parent, obj);
      }
    }
  } else {
    rc = ObjCreate(&obj, OBJSUB_DISPRES, size, (createFlags & CREATE_FIRST) ? 0x62 : 0x63);
  }
  if (rc < 0) return rc;
  if (!obj) return -1;
  ObjDispResEmbedded* e = reinterpret_cast<ObjDispResEmbedded*>(obj);
  e->res.lnk.type = OBJ_NODE_RESOURCE;
  e->res.lnk.sub = RESSUB_DISP5;
  e->res.rflags = RES_RFLAG_MESH;
  e->res.lnk.next = e->res.lnk.prev = &e->res.lnk;
  e->res.data = &e->mesh;
  HashTableCreateIn(&e->res.params, e->paramBuckets, OBJDISPGUI_PARAM_BUCKETS, MemAllocObj,
                    MemFree);
  StrCopyN(e->disp.name, name ? name : "", OBJ_NAME_SIZE);
  e->disp.kind = DISPRES_KIND_MESH;
  e->disp.res = &e->res;
  e->disp.flags = flags;
  e->disp.program = FindProgram(shaderName);
  e->mesh.stride = DISPMESH_STRIDE;
  if (createFlags & CREATE_SPLINE) ObjCreateSplineKan(nullptr, ObjChildList(obj));
  if (createFlags & CREATE_VEL) {
    Obj* vel = nullptr;
    rc = ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjKill(obj);
      return rc < 0 ? rc : -1;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (programName && programName[0]) {
    rc = ObjRunProgram(nullptr, obj, programName, nullptr);
    if (rc < 0) {
      GameLog("COULD NOT FIND PROGRAM %s\n", programName);
      ObjKill(obj);
      return rc;
    }
  }
  *out = obj;
  return 0;
}

// The name parameter of value "1" in the body's flag record n. Name and value are constants the
// record borrows (a later HashTableSetString of the name stores its own copy of the value).
static void SetFlagParam(ObjDispResEmbedded* e, int n, const char* name) {
  static const char kOne[] = "1";
  HashTableInsertHeld(&e->res.params, &e->flagParams[n], name, kOne);
}

// Builds the quad from the geometry record's image and hands it to the mesh.
static int BuildQuad(ObjDispResImage* img, const char* image, int state, float width, float height,
                     int alignFlags) {
  if (!gServices.buildImage || !gServices.applyImage) return -1;
  int rc = gServices.buildImage(image, state, alignFlags, width, height, &img->geometry);
  if (rc < 0) return rc;
  return gServices.applyImage(&img->geometry, &img->embedded.mesh);
}

int ObjDispResCreateImage(const char* name, const char* image, int state, float width, float height,
                          int alignFlags, uint32_t flags, uint32_t createFlags, Obj* parent,
                          const char* shaderName, const char* programName, Obj** out) {
  Obj* obj = nullptr;
  int rc = CreateEmbedded(&obj, sizeof(ObjDispResImage), name, flags | DISPRES_IMAGE, createFlags,
                          parent, shaderName, programName);
  if (out) *out = obj;
  if (rc < 0) return rc;
  ObjDispResImage* img = reinterpret_cast<ObjDispResImage*>(obj);
  StrCopyN(img->geometry.image, image ? image : "", CZQG_NAME_SIZE);
  BuildQuad(img, img->geometry.image, state, width, height, alignFlags);
  SetFlagParam(&img->embedded, 0, "blend");
  SetFlagParam(&img->embedded, 1, "doublesided");
  // The material set-up runs at the object's first step, before it is first drawn: screens
  // built and thrown away within a frame never pay for it.
  return 0;
}

// A page holds many texts: each takes one block of the 2,048-byte pool with the pool's header,
// not a block of the far fewer 8,192-byte ones.
static_assert(sizeof(ObjDispResText) + MMS_HEADER_SIZE <= 2048,
              "a text quad no longer fits a 2,048-byte pool block");

int ObjDispResCreateText(const char* name, const char* textKey, uint32_t flags,
                         uint32_t createFlags, Obj* parent, const char* shaderName,
                         const char* programName, Obj** out, float maxWidth) {
  Obj* obj = nullptr;
  int rc = CreateEmbedded(&obj, sizeof(ObjDispResText), name, flags | DISPRES_TEXT, createFlags,
                          parent, shaderName, programName);
  if (out) *out = obj;
  if (rc < 0) return rc;
  ObjDispResEmbedded* e = reinterpret_cast<ObjDispResEmbedded*>(obj);
  StrCopyN(e->res.name, textKey ? textKey : "", RES_NAME_SIZE);
  if (gServices.renderText) gServices.renderText(&e->res, e->res.name, 1, obj);
  SetFlagParam(e, 0, "blend");
  e->disp.maxTextSize[0] = maxWidth;
  // Only the width limits a new text; the height stays free.
  if (maxWidth > 0.0f && gServices.fitText) gServices.fitText(obj, maxWidth, 1.0e9f);
  return 0;
}

static ObjDispResImage* AsImage(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(obj);
  if (!(disp->flags & DISPRES_IMAGE) || !disp->res || !disp->res->data) return nullptr;
  return reinterpret_cast<ObjDispResImage*>(obj);
}

ObjDispResEmbedded* ObjDispResGetEmbedded(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  // Only the embedded kinds' display resource lies inside their own body (an address compared,
  // nothing read past a plain display object's body).
  ObjDispResEmbedded* e = reinterpret_cast<ObjDispResEmbedded*>(obj);
  return reinterpret_cast<ObjDispRes*>(obj)->res == &e->res ? e : nullptr;
}

void ObjDispGuiRelease(Obj* obj) {
  ObjDispResEmbedded* e = ObjDispResGetEmbedded(obj);
  if (!e) return;
  ObjDispRes* disp = &e->disp;
  HashTableClear(&e->res.params);
  if (DispResGetServices()->releaseMesh) DispResGetServices()->releaseMesh(&e->mesh);
  // A text and a fur patch own their arrays (the font module grows a text's); an image's point
  // into its geometry record.
  if (!(disp->flags & DISPRES_IMAGE)) {
    MemFree(e->mesh.vertices);
    MemFree(e->mesh.indices);
    e->mesh.vertices = nullptr;
    e->mesh.indices = nullptr;
    e->mesh.vertexCapacity = e->mesh.indexCapacity = 0;
  }
}

static ObjDispResText* AsText(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(obj);
  ObjDispResText* t = reinterpret_cast<ObjDispResText*>(obj);
  if (!(disp->flags & DISPRES_TEXT) || disp->res != &t->embedded.res) return nullptr;
  return t;
}

ResNode* ObjDispResGetTextRes(Obj* obj) {
  ObjDispResText* t = AsText(obj);
  return t ? &t->embedded.res : nullptr;
}

DispTextScroll* ObjDispResGetTextScroll(Obj* obj) {
  ObjDispResText* t = AsText(obj);
  return t ? &t->scroll : nullptr;
}

int ObjDispResTextWidth(Obj* obj, float* width) {
  if (width) *width = 0.0f;
  ObjDispResText* t = AsText(obj);
  if (!t || !t->embedded.mesh.vertices || t->embedded.mesh.vertexCount == 0) return -1;
  float lo[3], hi[3];
  DispMeshExtent(&t->embedded.mesh, lo, hi);
  if (width) *width = hi[0] - lo[0];
  return 0;
}

int ObjDispResTextChanged(Obj* obj) {
  ObjDispResText* t = AsText(obj);
  if (!t) return -1;
  t->renderAgain = 1;
  return 0;
}

void ObjDispResTextStep(Obj* obj) {
  ObjDispResText* t = AsText(obj);
  if (!t) return;
  const int force = t->renderAgain || ObjGetTextForceRender();
  ObjDispRes* disp = &t->embedded.disp;
  // Rendered every frame, so that a text whose callback writes something new each time (an
  // entry being typed, a count, the time) shows it: the bitmap path lays its glyph quads out
  // again in arrays that only grow, and the FreeType path keeps its texture unless the text, its
  // font or its scale changed or the rendering is forced. Scrolling moves the vertices from
  // where rendering put them, so it starts from fresh quads too.
  if (gServices.renderText)
    gServices.renderText(&t->embedded.res, t->embedded.res.name, force, obj);
  t->renderAgain = 0;
  if (gServices.fitText) gServices.fitText(obj, disp->maxTextSize[0], disp->maxTextSize[1]);
  if (t->scroll.enabled && gServices.alignText) {
    gServices.alignText(obj, static_cast<float>(FrameClock.gameMs));
  }
  // The arrays may have grown: the draw state points at them again. What was set on the object
  // from outside survives: the swipe values and the clip box (a scrolling list clips its text
  // with it), and the depth write.
  ObjDrawState& s = disp->draw;
  float swipe[10];
  static_assert(sizeof swipe == sizeof s.swipe, "the swipe values");
  memcpy(swipe, s.swipe, sizeof swipe);
  const uint32_t clipWorld = s.clipWorld;
  const Vec3 clip[3] = {s.clipOrigin, s.clipSize, s.clipBorder};
  const uint32_t depthWrite = s.renderFlags & DRAW_DEPTH_WRITE;
  ObjDispResRefresh(obj);
  memcpy(s.swipe, swipe, sizeof swipe);
  s.clipWorld = clipWorld;
  s.clipOrigin = clip[0];
  s.clipSize = clip[1];
  s.clipBorder = clip[2];
  s.renderFlags = (s.renderFlags & ~static_cast<uint32_t>(DRAW_DEPTH_WRITE)) | depthWrite;
}

CzqguiImageGeometry* ObjDispResGetGuiImage(Obj* obj) {
  ObjDispResImage* img = AsImage(obj);
  return img ? &img->geometry : nullptr;
}

int ObjDispResSetGuiImage(Obj* obj, int state, float width, float height, int alignFlags) {
  ObjDispResImage* img = AsImage(obj);
  if (!img) return -1;
  char image[CZQG_NAME_SIZE];
  StrCopyN(image, img->geometry.image, sizeof image);
  BuildQuad(img, image, state, width, height, alignFlags);
  ObjDispResRefresh(obj);
  return 0;
}

// ---- Fur patches -------------------------------------------------------------------------------

// Grows a mesh array to at least bytes (its content is rebuilt after): false when it cannot.
static bool Grow(void** array, uint32_t* capacity, uint32_t bytes) {
  if (*array && *capacity >= bytes) return true;
  MemFree(*array);
  *array = MemAllocFur(bytes);
  *capacity = *array ? bytes : 0;
  return *array != nullptr;
}

int DispResBuildFurPatch(Obj* obj, const char* resName, const char* imageName) {
  ObjDispResEmbedded* e = ObjDispResGetEmbedded(obj);
  if (!e) return -1;
  StrCopyN(e->res.name, resName ? resName : "", RES_NAME_SIZE);
  DispMesh* m = &e->mesh;
  uint32_t texture = 0;
  if (imageName) ResImgFindByName(imageName, nullptr, &texture);
  m->texture = texture;
  m->imageKey = 0;
  m->format = DISPMESH_FORMAT_FUR;
  m->stride = DISPMESH_FUR_STRIDE;
  m->positionComponents = 3;
  m->positionOffset = 0;
  m->normalComponents = 3;
  m->normalOffset = 12;
  m->colourComponents = 4;
  m->colourOffset = 24;
  m->texCoordComponents = 2;
  m->texCoordOffset = 40;
  m->vertexCount = m->triangleCount = m->indexCount = 0;
  if (!Grow(reinterpret_cast<void**>(&m->vertices), &m->vertexCapacity, 38400) ||
      !Grow(reinterpret_cast<void**>(&m->indices), &m->indexCapacity, 4800)) {
    return -1;
  }
  enum { kRows = 10, kQuads = 10, kFloats = DISPMESH_FUR_STRIDE / 4 };
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int r = 0; r < kRows; r++) {
    const float x0 = 9.9f - 0.99f * r;
    for (int k = 0; k < kQuads; k++) {
      const float y0 = 0.99f * k + (r % 2 == 0 ? 0.5f : 0.0f);
      const float u = RandRange(0.375f, 0.625f);
      const float x = x0 + RandRange(-0.1f, 0.1f);
      const float y = y0 + RandRange(-0.2f, 0.2f);
      const float length = RandRange(1.75f, 3.0f);
      const float width = RandRange(1.75f, 2.0f);
      // A strand card: its root edge along y on the surface, standing up along z.
      const float corner[4][3] = {
          {x, y, 0}, {x, y + width, 0}, {x, y + width, length}, {x, y, length}};
      const float alpha[4] = {0.99f, 0.5f, 0.5f, 1.0f};
      const float tv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      Vec3 e1 = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                 corner[1][2] - corner[0][2]};
      Vec3 e2 = {corner[3][0] - corner[0][0], corner[3][1] - corner[0][1],
                 corner[3][2] - corner[0][2]};
      Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      const float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len > 0.0f) n = Vec3{n.x / len, n.y / len, n.z / len};
      const uint32_t base = m->vertexCount;
      for (int i = 0; i < 4; i++) {
        float* v = m->vertices + static_cast<size_t>(base + i) * kFloats;
        const float vertex[kFloats] = {
            corner[i][0], corner[i][1], corner[i][2], n.x,      n.y, n.z,
            1.0f,         1.0f,         1.0f,         alpha[i], u,   tv[i]};
        memcpy(v, vertex, sizeof vertex);
        for (int c = 0; c < 3; c++) {
          const bool first = base == 0 && i == 0;
          lo[c] = first ? corner[i][c] : fminf(lo[c], corner[i][c]);
          hi[c] = first ? corner[i][c] : fmaxf(hi[c], corner[i][c]);
        }
      }
      const uint32_t quad[6] = {base, base + 1, base + 2, base + 2, base + 3, base};
      memcpy(m->indices + m->indexCount, quad, sizeof quad);
      m->vertexCount += 4;
      m->triangleCount += 2;
      m->indexCount += 6;
    }
  }
  DispMeshSetBounds(m, lo, hi);
  return 0;
}

int ObjDispResCreateFur(const char* name, uint32_t flags, uint32_t createFlags, Obj* parent,
                        const char* shaderName, const char* programName, Obj** out) {
  Obj* obj = nullptr;
  int rc = CreateEmbedded(&obj, sizeof(ObjDispResEmbedded), name, flags, createFlags, parent,
                          shaderName, programName);
  if (out) *out = obj;
  if (rc < 0) return rc;
  ObjDispResEmbedded* e = reinterpret_cast<ObjDispResEmbedded*>(obj);
  DispResBuildFurPatch(obj, e->disp.name, "fur");
  SetFlagParam(e, 0, "blend");
  ObjDispResRefresh(obj);
  return 0;
}

// ---- Glow --------------------------------------------------------------------------------------

static void GlowOne(ObjDispRes* d, uint32_t glowTexture, float level, float fresnel) {
  d->draw.textures[3] = glowTexture;
  d->draw.glowParams[0] = 100.0f;
  d->draw.glowParams[1] = level;
  d->draw.fresnel = fresnel;
  ObjDispResSetProgram("shaderD12", &d->obj);  // "shaderD12_sk" for a skinned object
}

int ObjDispResSetGlowOne(Obj* obj, uint32_t glowTexture, float level, float fresnelValue) {
  if (obj && obj->lnk.sub == OBJSUB_DISPRES) {
    GlowOne(reinterpret_cast<ObjDispRes*>(obj), glowTexture, level, fresnelValue);
  }
  return 0;
}

int ObjDispResSetGlow(Obj* obj, uint32_t glowTexture, float level, float fresnelValue) {
  if (!obj) return 255;
  ObjDispResSetGlowOne(obj, glowTexture, level, fresnelValue);
  Obj* group = ObjFindChildBySub(obj, OBJSUB_GROUP);
  if (!group) return 0;
  for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_DISPRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    GlowOne(reinterpret_cast<ObjDispRes*>(c), glowTexture, level, fresnelValue);
  }
  return 1;
}

// ---- Swapping what is shown ---------------------------------------------------------------------

int ObjDispResSwapRes(const char* name, Obj* obj) {
  if (!name || !obj || obj->lnk.sub != OBJSUB_DISPRES) return -1;
  ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(obj);
  ResNode* res = disp->res;
  if (!res) return 0;
  if (ObjDispResText* t = AsText(obj)) {
    StrCopyN(t->embedded.res.name, name, RES_NAME_SIZE);
    float colour[4];
    memcpy(colour, disp->colour, sizeof colour);
    t->renderAgain = 1;
    ObjDispResTextStep(obj);
    memcpy(disp->colour, colour, sizeof colour);
    return 0;
  }
  if (ObjDispResImage* img = AsImage(obj)) {
    StrCopyN(res->name, name, RES_NAME_SIZE);
    StrCopyN(img->geometry.image, name, CZQG_NAME_SIZE);
    const CzqguiImageGeometry& g = img->geometry;
    ObjDispResSetGuiImage(obj, g.state, g.width, g.height, g.flags);
    return 0;
  }
  if (disp->flags & (DISPRES_IMAGE | DISPRES_TEXT)) return 0;  // an embedded kind without payload
  ResNode* other = ResFind(nullptr, name, res->lnk.sub, nullptr);
  if (!other) return 0;
  // The material set-up clears the draw state, the external world matrix with it.
  const Mat34 external = disp->draw.world;
  disp->res = other;
  disp->prepared = 0;
  ObjDispResApplyMaterial(obj, 1);
  ObjDispResPrepare(obj, 1);
  if (disp->externalMatrix) {
    disp->draw.world = external;
  } else {
    ObjDispResUpdateWorld(obj);
  }
  // The set-up left a face-sorted mesh with no triangles to draw until its next sort, and the
  // render lists may hold items of the old resource marked as sorted (or as not sorting at all):
  // items made anew sort the new triangles at the next frame.
  ObjRenderRelist(obj);
  return 0;
}

// ---- Point-in-mesh ------------------------------------------------------------------------------

static Vec3 Apply(const Mat34& m, Vec3 p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// The mesh of a display object as positions and triangle indices.
struct MeshView {
  const uint8_t* vertices;
  uint32_t stride, vertexCount;
  const uint8_t* indices;
  uint32_t indexSize, indexCount;
};

static bool ReadMesh(ObjDispRes* disp, MeshView* v) {
  if (!disp->res || disp->res->lnk.sub != RESSUB_DISP5 || !disp->res->data) return false;
  DispPayloadView p;
  if (DispPayloadRead(disp->res, &p) < 0) return false;
  uint32_t indexSize = p.indexCount ? p.indexBytes / p.indexCount : 2;
  *v = MeshView{p.vertices, p.vertexStride, p.vertexCount, p.indices, indexSize, p.indexCount};
  return true;
}

static uint32_t IndexAt(const MeshView& v, uint32_t i) {
  const uint8_t* p = v.indices + static_cast<size_t>(i) * v.indexSize;
  uint32_t value = 0;
  memcpy(&value, p, v.indexSize == 2 ? 2 : 4);
  return v.indexSize == 2 ? (value & 0xFFFF) : value;
}

static Vec3 VertexAt(const MeshView& v, uint32_t i) {
  Vec3 p;
  memcpy(&p, v.vertices + static_cast<size_t>(i) * v.stride, sizeof p);
  return p;
}

// 1 when the point lies strictly inside one of the mesh's triangles placed by mat (2D).
static int InsideMesh(const MeshView& v, const Mat34& mat, const Vec3* point) {
  if (!v.vertices || !v.indices || v.stride < sizeof(Vec3)) return 0;
  for (uint32_t t = 0; t + 2 < v.indexCount; t += 3) {
    uint32_t i0 = IndexAt(v, t), i1 = IndexAt(v, t + 1), i2 = IndexAt(v, t + 2);
    if (i0 >= v.vertexCount || i1 >= v.vertexCount || i2 >= v.vertexCount) continue;
    Vec3 a = Apply(mat, VertexAt(v, i0)), b = Apply(mat, VertexAt(v, i1));
    Vec3 c = Apply(mat, VertexAt(v, i2));
    if (PointInTriangle2D(point, &a, &b, &c)) return 1;
  }
  return 0;
}

int ObjHitTestPoint(Obj* obj, const Mat34* mat, const Vec3* point) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES || !point) return -1;
  MeshView v;
  if (!ReadMesh(reinterpret_cast<ObjDispRes*>(obj), &v)) return -1;
  Mat34 world;
  if (!mat) {
    ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &world, nullptr, nullptr, nullptr);
    mat = &world;
  }
  return InsideMesh(v, *mat, point);
}

int ObjDispResPointHits(Obj* obj, const Mat34* mat) {
  if (!obj || obj->lnk.sub != OBJSUB_DISPRES) return -1;
  MeshView v;
  if (!ReadMesh(reinterpret_cast<ObjDispRes*>(obj), &v)) return -1;
  Mat34 m;
  if (mat) {
    m = *mat;
  } else {
    Mat34Compose(&m, nullptr, nullptr, nullptr);
  }
  Obj* owner = ObjFindPartOwner(obj);
  IListNode* colas = ObjGetColas();
  if (!owner || !colas || v.indexCount < 3) return 0;
  for (IListNode* n = colas->next; n != colas; n = n->next) {
    if (n->type != OBJ_NODE_OBJECT || n->sub != OBJSUB_COLACT || (n->flags & OBJ_FLAG_DEAD)) {
      continue;
    }
    ObjColAct* a = reinterpret_cast<ObjColAct*>(ObjFromNode(n));
    if (!(a->flags & OBJCOLACT_POINT) || !InsideMesh(v, m, &a->position)) continue;
    ObjHit hit{};
    hit.kind = OBJHIT_POINT;
    hit.point = a->position;
    hit.object = owner;
    ObjColActRecordHit(a, &hit, OBJCOLACT_HIT | OBJHIT_POINT);
  }
  return 0;
}

// The OBJSUB_WIND subtype, the wind set-up of display objects and the wind-lean job.
#include "effects/windlean.h"

#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/workerbee.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/respack_layout.h"
#include "objects/res.h"

namespace {

// Yields null for a null resource, for one whose parameter table has no buckets, and for whatever
// key the lookup reports as null, so callers test one pointer and supply their own default.
const char* Param(ResNode* res, const char* key) {
  return res && res->params.buckets ? HashTableGetString(&res->params, key) : nullptr;
}

// Goes through memcpy because the record bytes carry no alignment promise and a pointer cast would
// break the aliasing rules.
float GetF32(const uint8_t* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// ---- The subtype ----

void WindStep(Obj* obj, Obj* parent, int) {
  WindObj* w = reinterpret_cast<WindObj*>(obj);
  if (parent && !(parent->state & OBJ_STATE_DRAWN)) {
    // Not drawn last frame: its one-time binding waits, and nothing leans.
    parent->lnk.flags |= OBJ_FLAG_BOUND;
    return;
  }
  // Only modes 0 and 1 lean here. From 2 instances up WindLeanJob makes the same call, so without
  // this test such an object would advance its lean twice a frame.
  if (WindObjGetMode(w) <= 1) WindObjUpdateLean(w, FrameClock.gameMs);
}

void WindRelease(Obj* obj) { WindObjFree(reinterpret_cast<WindObj*>(obj)); }

// Lean modes 0 and 1 lean the whole object: rotation = lean x rotation.
int WindMotion(Obj* obj, int, Mat34* m) {
  WindObj* w = reinterpret_cast<WindObj*>(obj);
  if (WindObjGetMode(w) > 1) return 0;
  int stride = 0;
  const Mat3* lean = WindObjGetLeanMatrix(w, &stride);
  // The lean is the left factor, so it acts after the object's own rotation. Source and
  // destination are the same matrix, which relies on Mat3Mul allowing that.
  if (lean) Mat3Mul(&m->rot, lean, &m->rot);
  return 1;
}

// In the velocity sum the lean turns the velocities of the motion children after it: the
// running rotation = rotation x lean. It adds no velocity of its own and is no contributor.
int WindMotionVelocity(Obj* obj, Mat34* r, Vec3*, Vec3*) {
  WindObj* w = reinterpret_cast<WindObj*>(obj);
  if (WindObjGetMode(w) > 1) return 0;
  int stride = 0;
  if (const Mat3* lean = WindObjGetLeanMatrix(w, &stride)) Mat3Mul(&r->rot, &r->rot, lean);
  return 0;
}

}  // namespace

WindObj* WindObjCreate(Obj* disp) {
  if (!disp) return nullptr;
  Obj* obj = nullptr;
  // The size covers the whole WindObj, whose first member is the Obj; that layout is what makes
  // the casts between the two types valid.
  if (ObjCreateUnlinked(&obj, OBJSUB_WIND, sizeof(WindObj)) < 0 || !obj) return nullptr;
  ObjAppendChild(disp, obj);
  return reinterpret_cast<WindObj*>(obj);
}

WindObj* WindObjOf(Obj* obj) {
  return obj ? reinterpret_cast<WindObj*>(ObjFindChildBySub(obj, OBJSUB_WIND)) : nullptr;
}

void WindObjRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_WIND);
  ops->step = WindStep;
  ops->release = WindRelease;
  ops->motion = WindMotion;
  ops->motionVelocity = WindMotionVelocity;
}

// ---- The wind set-up ----

int WindSetupDisplay(Obj* disp, ResNode* res) {
  // The payload is read before the child is created, so an unreadable resource leaves no wind
  // child behind. When adding instances fails, the child stays attached and the error code is
  // returned.
  if (!disp || disp->lnk.sub != OBJSUB_DISPRES || !res) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(disp);
  DispPayloadView pv{};
  if (DispPayloadRead(res, &pv) < 0) return -1;
  WindObj* w = WindObjCreate(disp);
  if (!w) return -1;
  const char* s = Param(res, "stiffness");
  const float stiffness = s ? static_cast<float>(atof(s)) : 1.0f;
  // The preset comes from the display object's own resource when it has one, while the stiffness
  // is read from the resource passed in.
  const char* preset = Param(d->res ? d->res : res, "envcolpreset");
  if (!preset) preset = "";
  const int physics = preset[0] ? 1 : 0;
  int rc;
  // The instance count set here picks the lean path: one instance makes the whole object lean in
  // the object update, one per sub-part sends it to the job.
  if (pv.subCount < 2) {
    rc = WindObjAddInstances(w, &pv.position, &stiffness, 1, physics, disp, preset);
  } else {
    rc = 0;
    for (uint32_t i = 0; i < pv.subCount && rc == 0; i++) {
      const uint8_t* sub = pv.subs + static_cast<size_t>(i) * packfmt::kSubSize;
      // Sub-part positions are relative to the payload's: a sub-part at x 2 in a payload at x 10
      // gets its instance at x 12.
      Vec3 pos{GetF32(sub + packfmt::kSubPosition) + pv.position.x,
               GetF32(sub + packfmt::kSubPosition + 4) + pv.position.y,
               GetF32(sub + packfmt::kSubPosition + 8) + pv.position.z};
      rc = WindObjAddInstances(w, &pos, &stiffness, 1, physics, i == 0 ? disp : nullptr, preset);
    }
  }
  d->prepared = 0;
  return rc;
}

// ---- The job ----

int WindLeanDeform(const WindLeanModel* model, WindObj* wind, uint8_t* deformed) {
  if (!model || !wind || model->partCount < 2) return 0;
  // The matrix buffer only grows. The capacity drops to 0 before the allocation, so after a
  // failure the next call tries again instead of using a null buffer.
  if (wind->partCapacity < model->partCount) {
    MemFree(wind->partMatrices);
    wind->partCapacity = 0;
    wind->partMatrices = static_cast<Mat34*>(MemAllocFur(model->partCount * sizeof(Mat34)));
    if (!wind->partMatrices) return -1;
    wind->partCapacity = model->partCount;
  }
  int leanStride = 0;
  const Mat3* lean = WindObjGetLeanMatrix(wind, &leanStride);
  const size_t stride = model->vertexStride;
  const uint32_t leanCount = static_cast<uint32_t>(WindObjGetCount(wind));
  uint8_t* out = deformed;
  for (uint32_t i = 0; i < model->partCount; i++) {
    const WindLeanPart& part = model->parts[i];
    Mat34& m = wind->partMatrices[i];
    m.pos = part.restPos;
    if (lean) {
      // Parts without an instance of their own share the first matrix. The stride counts floats:
      // with a stride of 40, part 2 reads its matrix 80 floats past the first.
      const uint32_t k = leanStride && i < leanCount ? i : 0;
      const Mat3* l = reinterpret_cast<const Mat3*>(reinterpret_cast<const float*>(lean) +
                                                    static_cast<size_t>(leanStride) * k);
      Mat3Mul(&m.rot, l, &part.restRot);
    } else {
      m.rot = part.restRot;
    }
    // A parent must come earlier in the array, because its matrix has to be finished in this pass.
    // A part naming itself or a later one is treated as a root.
    if (part.parent >= 0 && static_cast<uint32_t>(part.parent) < i)
      Mat34Mul(&m, &wind->partMatrices[part.parent], &m);
    // A skipped part does not advance the output, so the next part's vertices follow the last ones
    // written. With no output buffer only the matrices are built.
    if (!deformed || !part.rest) {
      continue;
    }
    // The matrix in locals: the byte stores below may alias anything, and would otherwise
    // reload it for every vertex.
    const float r0 = m.rot.m[0], r1 = m.rot.m[1], r2 = m.rot.m[2];
    const float r3 = m.rot.m[3], r4 = m.rot.m[4], r5 = m.rot.m[5];
    const float r6 = m.rot.m[6], r7 = m.rot.m[7], r8 = m.rot.m[8];
    const float tx = m.pos.x, ty = m.pos.y, tz = m.pos.z;
    const uint8_t* in = part.rest;
    const uint32_t count = part.vertexCount;
    for (uint32_t v = 0; v < count; v++, in += stride, out += stride) {
      // A float at a time: a three-float block would go through the stack.
      float x, y, z;
      memcpy(&x, in, sizeof x);
      memcpy(&y, in + 4, sizeof y);
      memcpy(&z, in + 8, sizeof z);
      // The matrix is stored by columns: the point (1, 0, 0) lands on (r0, r1, r2) plus the
      // translation. Only the first 12 bytes of each output vertex are written.
      const float ox = r0 * x + r3 * y + r6 * z + tx;
      const float oy = r1 * x + r4 * y + r7 * z + ty;
      const float oz = r2 * x + r5 * y + r8 * z + tz;
      memcpy(out, &ox, sizeof ox);
      memcpy(out + 4, &oy, sizeof oy);
      memcpy(out + 8, &oz, sizeof oz);
    }
  }
  return 0;
}

void WindLeanJob(void* arg) {
  WindLeanInput* input = static_cast<WindLeanInput*>(arg);
  if (!input) return;
  // Must run before the deform, which reads the lean matrices this call updates.
  WindObjUpdateLean(input->wind, input->ms);
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(input->disp);
  DispPayloadView pv{};
  if (d && d->draw.privateVertices && DispPayloadRead(d->res, &pv) == 0 && pv.subCount > 1 &&
      pv.vertices) {
    enum { kMaxParts = 64 };
    WindLeanPart parts[kMaxParts];
    // The cap keeps the parts within the stack array; with 70 sub-parts, only the first 64 are
    // deformed.
    const uint32_t n = pv.subCount < kMaxParts ? pv.subCount : static_cast<uint32_t>(kMaxParts);
    uint32_t vertices = 0;
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t* sub = pv.subs + static_cast<size_t>(i) * packfmt::kSubSize;
      WindLeanPart& p = parts[i];
      // Every part is a root here, so its rest position and rotation are used without a parent's
      // transform.
      p.parent = -1;
      p.vertexCount = GetU32(sub + packfmt::kSubVertexCount);
      p.rest = pv.vertices + GetU32(sub + packfmt::kSubVertices);
      memcpy(&p.restPos, sub + packfmt::kSubPosition, sizeof p.restPos);
      memcpy(&p.restRot, sub + packfmt::kSubRotation, sizeof p.restRot);
      vertices += p.vertexCount;
    }
    // The deform packs the parts back to back, so their sum is the number of vertices written:
    // parts of 100 and 50 need a vertexCount of at least 150, otherwise nothing is deformed.
    if (vertices <= pv.vertexCount) {
      WindLeanModel model{n, parts, pv.vertexStride};
      WindLeanDeform(&model, input->wind, static_cast<uint8_t*>(d->draw.privateVertices));
    }
  }
  MemFree(input);
}

void WindLeanSubmit(Obj* disp, Obj* wind, int ms) {
  WindObj* w = reinterpret_cast<WindObj*>(wind);
  if (!disp || !w || WindObjGetMode(w) < 2) return;
  // The input lives on the heap because the job may run after this function returns. It holds
  // plain pointers, so the display and wind objects must outlive the job.
  WindLeanInput* input = static_cast<WindLeanInput*>(MemAllocObjData(sizeof(WindLeanInput)));
  if (!input) return;
  input->disp = disp;
  input->wind = w;
  input->ms = ms;
  // An accepted job owns the input and frees it at its end; a refused one never runs, so it is
  // freed here.
  if (!WorkerBeeSubmit(WindLeanJob, input, 0)) MemFree(input);
}

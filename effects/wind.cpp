// Wind presets, the baked noise, the wind step, lean instances and their collision wobble.
#include "effects/wind.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/noise.h"
#include "core/strcopy.h"
#include "datatypes/presetreg.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/respack_layout.h"

namespace {

const float kPi = 3.14159265358979f;
const char* const kWorld = "environ_lean_world";

struct Collider {
  uint32_t id;
  uint32_t body;  // its sphere's physics object, a child of the object
  float radiusScale;
};

struct WindState {
  WindParams slots[WIND_SLOTS];
  WindParams current;
  int currentSlot;
  // A preset change made after a wind step waits for the next one, so that running lean jobs
  // never see the current wind change.
  bool hold;
  bool pending;
  WindParams pendingWind;
  int pendingSlot;
  PresetRegistry envCol;
  bool envColMade;
  // The run's lattice: the noise file mapped (noiseMapped its length), or a baked lattice of
  // the environment pool (noiseMapped 0).
  const uint8_t* noise;
  size_t noiseMapped;
  const uint8_t* noiseUsed;  // a lattice of the caller's, else null
  std::vector<Collider> colliders;
};
WindState gWind;

void DefaultWind(WindParams* w) {
  memset(w, 0, sizeof *w);
  StrCopyN(w->name, "default", sizeof w->name);
  w->angle = 1.5707964f;
  w->speed = 0.05f;
  w->amplitude = 0.4f;
  w->noiseScale = 0.02f;
  w->gustScale = 0.04f;
  w->gustSpeed = 0.0f;
}

void DefaultEnvCol(EnvColParams* e) {
  memset(e, 0, sizeof *e);
  StrCopyN(e->name, "default", sizeof e->name);
  e->maxAngle = 45.0f;
  e->duration = 3.0f;
  e->amplitude = 0.13f;
  e->oscillations = 5.0f;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Identity(Mat3* m) {
  memset(m, 0, sizeof *m);
  m->m[0] = m->m[4] = m->m[8] = 1.0f;
}

// Makes w current (a copy) or holds it for the next wind step.
void MakeCurrent(const WindParams* w, int slot) {
  if (gWind.hold) {
    gWind.pendingWind = *w;
    gWind.pendingSlot = slot;
    gWind.pending = true;
    return;
  }
  gWind.current = *w;
  gWind.currentSlot = slot;
}

// The state the next change starts from: a held change, else the current wind.
WindParams* Latest() { return gWind.pending ? &gWind.pendingWind : &gWind.current; }

int WalkEnvCol(const char* path, void*) { return EnvColFileCallback(path); }
int WalkWind(const char* path, void* user) {
  return WindFileCallback(path, static_cast<int*>(user));
}
// Whole swings only; a record without a name is skipped.
int FixEnvCol(PresetRegistry*, void* record, const char*, void*) {
  EnvColParams* e = static_cast<EnvColParams*>(record);
  e->name[sizeof e->name - 1] = '\0';
  if (!e->name[0]) return -1;
  e->oscillations = floorf(e->oscillations);
  return 0;
}

// The cosine table of the lean: 8192 entries over one turn, index trunc(angle x 8192 / 2 pi)
// mod 8192 (negative angles by symmetry).
struct CosTable {
  float v[8192];
  CosTable() {
    for (int i = 0; i < 8192; i++) v[i] = cosf(static_cast<float>(i) * (2.0f * kPi / 8192.0f));
  }
};
const CosTable gCos;
// The table entry of an angle; 8192 (cosine 1) for one too large to index.
inline uint32_t TableIndex(float angle) {
  const float i = fabsf(angle) * (8192.0f / (2.0f * kPi));
  if (__builtin_expect(!(i < 1e9f), 0)) return 8192u;
  return static_cast<uint32_t>(static_cast<int32_t>(i)) & 8191u;
}
inline float TableAt(uint32_t index) { return index < 8192u ? gCos.v[index] : 1.0f; }
inline float TableCos(float angle) { return TableAt(TableIndex(angle)); }
inline float TableSin(float angle) { return TableCos(angle - 0.5f * kPi); }

float Smooth(float f) { return (1.0f - TableCos(kPi * f)) * 0.5f; }

// r x S, S the shear of up and n by k (the identity plus, off the diagonal, entry (row j, column
// c) = k up[c] n[j]), is r + k P: column c of P is up[c] (r n - r's column c times n[c]).
inline void ShearPart(Mat3* p, const Mat3& r, const Vec3& up, const Vec3& n) {
  const float* m = r.m;
  const float u[3] = {up.x, up.y, up.z}, nv[3] = {n.x, n.y, n.z};
  const float rn[3] = {m[0] * nv[0] + m[3] * nv[1] + m[6] * nv[2],
                       m[1] * nv[0] + m[4] * nv[1] + m[7] * nv[2],
                       m[2] * nv[0] + m[5] * nv[1] + m[8] * nv[2]};
  for (int c = 0; c < 3; c++) {
    for (int row = 0; row < 3; row++) p->m[3 * c + row] = u[c] * (rn[row] - m[3 * c + row] * nv[c]);
  }
}
inline void RPlusKP(Mat3* __restrict out, const Mat3& __restrict r, const Mat3& __restrict p,
                    float k) {
  for (int i = 0; i < 9; i++) out->m[i] = r.m[i] + k * p.m[i];
}

// The rotation about a unit axis by the angle whose sine and cosine are s and c.
void AxisAngleSC(Mat3* out, const Vec3& a, float s, float c) {
  const float t = 1.0f - c;
  float* m = out->m;  // column-major: (r, c) at 3c + r
  m[0] = c + t * a.x * a.x;
  m[3] = t * a.x * a.y - s * a.z;
  m[6] = t * a.x * a.z + s * a.y;
  m[1] = t * a.x * a.y + s * a.z;
  m[4] = c + t * a.y * a.y;
  m[7] = t * a.y * a.z - s * a.x;
  m[2] = t * a.x * a.z - s * a.y;
  m[5] = t * a.y * a.z + s * a.x;
  m[8] = c + t * a.z * a.z;
}

}  // namespace

// ---- Presets ------------------------------------------------------------------------------------

int WindFileCallback(const char* path, int* slot) {
  if (!path || !slot) return -1;
  if (*slot >= WIND_SLOTS) return 0;
  // The baked noise lies in the same folder: it is no preset.
  char noisePath[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("WIND_NOISE", noisePath, sizeof noisePath) == 0) {
    const char* a = strrchr(noisePath, '/');
    const char* b = strrchr(path, '/');
    if (strcmp(a ? a + 1 : noisePath, b ? b + 1 : path) == 0) return 0;
  }
  WindParams w;
  memset(&w, 0, sizeof w);
  PresetRegistry reg{};
  reg.category = "WIND";
  reg.typeName = "WindParams";
  reg.recordSize = sizeof w;
  int rc = PresetRegLoadRecord(&reg, path, &w);
  if (rc < 0) return rc;
  PresetNameFromPath(path, w.name, sizeof w.name, static_cast<int>(sizeof w.name) - 1);
  if (!w.name[0]) return 0;
  if (!(w.noiseScale > 0.0f)) {
    GameLog("WindFileCallback(): %s: noiseScale %g is not above 0, preset skipped\n", path,
            static_cast<double>(w.noiseScale));
    return -1;
  }
  memset(w.noiseOffset, 0, sizeof w.noiseOffset);
  gWind.slots[(*slot)++] = w;
  return 0;
}

int EnvColFileCallback(const char* path) {
  if (!path || !gWind.envColMade) return 0;
  // A preset of that name keeps its record (lean instances borrow it): the file's values are
  // copied over it.
  EnvColParams e;
  memset(&e, 0, sizeof e);
  if (PresetRegLoadRecord(&gWind.envCol, path, &e) < 0 || FixEnvCol(nullptr, &e, path, nullptr) < 0)
    return 0;
  if (EnvColParams* old = static_cast<EnvColParams*>(PresetRegFind(&gWind.envCol, e.name))) {
    *old = e;
  } else {
    PresetRegPut(&gWind.envCol, &e);
  }
  return 0;
}

const EnvColParams* EnvColFind(const char* name) {
  if (!name || !gWind.envColMade) return nullptr;
  return static_cast<const EnvColParams*>(PresetRegFind(&gWind.envCol, name));
}

int EnvColSave(const EnvColParams* preset) {
  if (!preset || !preset->name[0] || !gWind.envColMade) return -1;
  EnvColParams* old = static_cast<EnvColParams*>(PresetRegFind(&gWind.envCol, preset->name));
  if (old) {
    if (old != preset) *old = *preset;
  } else {
    int rc = PresetRegPut(&gWind.envCol, preset);
    if (rc < 0) return rc;
  }
  return PresetSaveRecord("ENVCOL", "EnvColParams", preset->name, preset);
}

int WindSetPreset(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < WIND_SLOTS && gWind.slots[i].name[0]; i++) {
    if (strcmp(gWind.slots[i].name, name) != 0) continue;
    WindParams w = gWind.slots[i];
    memset(w.noiseOffset, 0, sizeof w.noiseOffset);
    w.flags |= WIND_FLAG_CHANGED;
    MakeCurrent(&w, i);
    return 0;
  }
  return -1;
}

void WindReset() {
  WindParams w = gWind.slots[0];
  w.flags |= WIND_FLAG_CHANGED;
  MakeCurrent(&w, 0);
}

int WindSaveCurrent(const char* name) {
  if (!name || !name[0]) return -1;
  WindParams w = *Latest();
  StrCopyN(w.name, name, sizeof w.name);
  int slot = -1;
  for (int i = 0; i < WIND_SLOTS; i++) {
    if (!gWind.slots[i].name[0]) {
      slot = i;
      w.flags |= WIND_FLAG_CHANGED;
      break;
    }
    if (strcmp(gWind.slots[i].name, w.name) == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    GameLog("Error! Too many wind presets created!\n");
    return -1;
  }
  MakeCurrent(&w, slot);
  gWind.slots[slot] = w;
  gWind.slots[slot].flags = 0;
  memset(gWind.slots[slot].noiseOffset, 0, sizeof gWind.slots[slot].noiseOffset);
  return PresetSaveRecord("WIND", "WindParams", w.name, &gWind.slots[slot]);
}

WindParams* WindCurrent() { return &gWind.current; }
WindParams* WindSlot(int index) {
  return index >= 0 && index < WIND_SLOTS ? &gWind.slots[index] : nullptr;
}

// ---- The noise ----------------------------------------------------------------------------------

const uint8_t* WindNoise() { return gWind.noiseUsed ? gWind.noiseUsed : gWind.noise; }
void WindNoiseUse(const uint8_t* noise) { gWind.noiseUsed = noise; }

void WindNoiseRelease() {
  if (gWind.noiseMapped) {
    FileUnmap(gWind.noise, gWind.noiseMapped);
  } else {
    MemFree(const_cast<uint8_t*>(gWind.noise));
  }
  gWind.noise = nullptr;
  gWind.noiseMapped = 0;
}

int WindNoiseLoad() {
  // The category keeps the noise as a plain whole file: mapped, its pages are read as the lean
  // instances first sample them (and by the system in the background), so neither the start nor
  // a frame waits for 16 MiB.
  char path[FILEACCESS_PATH_MAX];
  const bool havePath = FileAccess_GetFolder("WIND_NOISE", path, sizeof path) == 0 && path[0];
  const void* mapped = nullptr;
  size_t length = 0;
  if (havePath && FileMap(path, &mapped, &length, 1) == 0) {
    if (length >= static_cast<size_t>(WIND_NOISE_BYTES)) {
      WindNoiseRelease();
      gWind.noise = static_cast<const uint8_t*>(mapped);
      gWind.noiseMapped = length;
      return 0;
    }
    FileUnmap(mapped, length);
  }
  uint8_t* noise = static_cast<uint8_t*>(MemAllocEnviron(WIND_NOISE_BYTES));
  if (!noise) {
    GameLog("EnvironAnimInit(): no memory for the wind noise\n");
    return -1;
  }
  GameLog("Pre-baking smooth noise texture (this will only happen this one time)...\n");
  if (WindNoiseBake(noise, WIND_NOISE_SIDE) < 0) {
    MemFree(noise);
    GameLog("EnvironAnimInit(): no memory to bake the wind noise\n");
    return -1;
  }
  // The category's whole-file mode is read-only, so the bake is written as a plain file: the
  // bytes the mapping gives back at the next start.
  const int rc = havePath ? FileSave(path, noise, WIND_NOISE_BYTES) : -1;
  if (rc < 0)
    GameLog(
        "EnvironAnimInit(): could not save the wind noise to \"%s\" (%d); it is baked "
        "again at the next start\n",
        havePath ? path : "WIND_NOISE", rc);
  GameLog("DONE!\n");
  WindNoiseRelease();
  gWind.noise = noise;
  return 0;
}

float WindNoiseSample(const uint8_t* noise, float x, float y, float z) {
  if (!noise) return 0.0f;
  const float c[3] = {x, y, z};
  int i0[3], i1[3];
  float w[3];
  for (int a = 0; a < 3; a++) {
    float v = c[a];
    if (!isfinite(v)) v = 0.0f;
    v = fmodf(v, 256.0f);
    if (v < 0.0f) v += 256.0f;
    if (v >= 256.0f) v = 0.0f;
    int i = static_cast<int>(v);
    i0[a] = i & 255;
    i1[a] = (i + 1) & 255;
    w[a] = Smooth(v - static_cast<float>(i));
  }
  auto at = [noise](int xx, int yy, int zz) -> float { return noise[xx + 256 * yy + 65536 * zz]; };
  float x00 = at(i0[0], i0[1], i0[2]) + (at(i1[0], i0[1], i0[2]) - at(i0[0], i0[1], i0[2])) * w[0];
  float x10 = at(i0[0], i1[1], i0[2]) + (at(i1[0], i1[1], i0[2]) - at(i0[0], i1[1], i0[2])) * w[0];
  float x01 = at(i0[0], i0[1], i1[2]) + (at(i1[0], i0[1], i1[2]) - at(i0[0], i0[1], i1[2])) * w[0];
  float x11 = at(i0[0], i1[1], i1[2]) + (at(i1[0], i1[1], i1[2]) - at(i0[0], i1[1], i1[2])) * w[0];
  float y0 = x00 + (x10 - x00) * w[1];
  float y1 = x01 + (x11 - x01) * w[1];
  return (y0 + (y1 - y0) * w[2]) / 255.0f;
}

// ---- Start-up -----------------------------------------------------------------------------------

// The record types of the data's headers against the structs here (a difference is a lockup).
static int CheckLayouts() {
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  static const RTDTMirrorMember kWind[] = {
      M(WindParams, flags),       M(WindParams, name),
      M(WindParams, angle),       M(WindParams, dir),
      M(WindParams, negDir),      M(WindParams, speed),
      M(WindParams, amplitude),   M(WindParams, noiseScale),
      M(WindParams, noiseOffset), M(WindParams, updateInterval),
      M(WindParams, smoothStep),  {}};
  static const RTDTMirrorMember kEnvCol[] = {
      M(EnvColParams, name),      M(EnvColParams, maxAngle),     M(EnvColParams, duration),
      M(EnvColParams, amplitude), M(EnvColParams, oscillations), {}};
#undef M
  static const RTDTMirrorType kTypes[] = {
      {"WindParams", sizeof(WindParams), kWind},
      {"EnvColParams", sizeof(EnvColParams), kEnvCol},
  };
  return CoreRTDT_CheckMirrors(kTypes, 2, 1);
}

int EnvironAnimInit() {
  CheckLayouts();
  memset(gWind.slots, 0, sizeof gWind.slots);
  gWind.hold = false;
  gWind.pending = false;
  int slot = 1;
  FileAccess_WalkFiles("WIND", nullptr, FILEACCESS_RESULT_PATH, WalkWind, &slot);

  if (!gWind.envColMade) {
    int rc = PresetRegCreate(&gWind.envCol, "ENVCOL", "EnvColParams", sizeof(EnvColParams),
                             offsetof(EnvColParams, name), sizeof(EnvColParams::name), 1024,
                             MemAllocEnviron, MemFree);
    if (rc < 0) {
      GameLog(
          "EnvironAnimInit(): Failed to initialize environColParams hash table (error code: "
          "%i)\n",
          rc);
      return rc < -1 ? rc : -2;
    }
    gWind.envColMade = true;
  }
  static EnvColParams builtin;
  DefaultEnvCol(&builtin);
  if (!EnvColFind("default")) PresetRegSetBuiltin(&gWind.envCol, &builtin);
  FileAccess_WalkFiles("ENVCOL", nullptr, FILEACCESS_RESULT_PATH, WalkEnvCol, nullptr);

  // The noise, once a run: mapped from its file (nothing is read here), or baked and saved.
  if (!gWind.noise) WindNoiseLoad();

  DefaultWind(&gWind.slots[0]);
  gWind.current = gWind.slots[0];
  gWind.current.flags = WIND_FLAG_CHANGED;
  gWind.currentSlot = 0;

  int rc = Physics3D_CreateWorld(kWorld);
  if (rc < -1) GameLog("ERROR: Couldn't create physics world for environ lean!\n");
  return rc;
}

int EnvironAnimReinit() {
  if (gWind.envColMade) PresetRegDestroy(&gWind.envCol);
  gWind.envColMade = false;
  return EnvironAnimInit();
}

// ---- The wind step ------------------------------------------------------------------------------

int WindApplyContact(WindLeanInstance* inst, const Vec3* sphereCentre, float sphereRadius,
                     const Vec3* colliderCentre, float colliderRadius) {
  if (!inst || !sphereCentre || !colliderCentre) return 0;
  float r = colliderRadius + sphereRadius;
  Vec3 d{colliderCentre->x - sphereCentre->x, colliderCentre->y - sphereCentre->y,
         colliderCentre->z - sphereCentre->z};
  float distance = VecNormalize(&d);
  if (!(r > 0.0f) || r - distance < 0.0f) return 0;
  inst->contactDir = d;
  float x = (r - distance) / r;
  if (1.0f - x < inst->damping) inst->damping = 1.0f - x;
  float z = 0.1f * (expf(2.42f * x) - 1.0f);
  if (z > 1.0f) z = 1.0f;
  inst->hit = 1;
  inst->push.x += z * d.x;
  inst->push.y += z * d.y;
  inst->push.z += z * d.z;
  return 1;
}

namespace {

// A collider's sphere: a display object's world bounding sphere (its radius times the scale),
// else the object's world place with the scale as radius.
void ColliderSphere(Obj* obj, float scale, Vec3* centre, float* radius) {
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    *centre = d->draw.boundCentre;
    *radius = d->draw.boundRadius * scale;
    return;
  }
  Mat34 m;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, &m, nullptr, nullptr, nullptr);
  *centre = m.pos;
  *radius = scale;
}

float F32At(const uint8_t* p) {
  float f;
  memcpy(&f, p, sizeof f);
  return f;
}

// Collision part i of a display resource (its sub-mesh i): the centre of its bounding sphere in
// the object's space (the sub-mesh's placement, then the resource's position) and its radius.
bool PartSphere(const DispPayloadView& pv, uint32_t i, Vec3* centre, float* radius) {
  if (!pv.subs || i >= pv.subCount) return false;
  const uint8_t* sub = pv.subs + static_cast<size_t>(i) * packfmt::kSubSize;
  const Vec3 c{F32At(sub + packfmt::kSubCentre), F32At(sub + packfmt::kSubCentre + 4),
               F32At(sub + packfmt::kSubCentre + 8)};
  float r[9];
  for (int k = 0; k < 9; k++) r[k] = F32At(sub + packfmt::kSubRotation + 4 * k);
  *centre = Vec3{
      r[0] * c.x + r[3] * c.y + r[6] * c.z + F32At(sub + packfmt::kSubPosition) + pv.position.x,
      r[1] * c.x + r[4] * c.y + r[7] * c.z + F32At(sub + packfmt::kSubPosition + 4) + pv.position.y,
      r[2] * c.x + r[5] * c.y + r[8] * c.z + F32At(sub + packfmt::kSubPosition + 8) +
          pv.position.z};
  *radius = F32At(sub + packfmt::kSubRadius);
  return true;
}

Vec3 ApplyWorld(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// A collider touches the lean body `touched`: the instances with physics of the wind child of
// the body's display object that the collider's sphere reaches are pushed.
void PushInstances(Obj* touched, const Vec3& centre, float radius) {
  Obj* disp = ObjGetParent(touched);
  if (!disp || disp->lnk.sub != OBJSUB_DISPRES) return;
  WindObj* w = WindObjOf(disp);
  if (!w || !w->instances) return;
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(disp);
  const bool one = (reinterpret_cast<const ObjPhys3D*>(touched)->flags & PHYS3D_FLAG_ONE_SPHERE);
  DispPayloadView pv{};
  const bool parts = !one && DispPayloadRead(d->res, &pv) == 0;
  const float scale = d->draw.scale != 0.0f ? d->draw.scale : 1.0f;
  for (uint32_t i = 0; i < w->count; i++) {
    WindLeanInstance* inst = &w->instances[i];
    if (!inst->physics) continue;
    Vec3 sc = d->draw.boundCentre;
    float sr = d->draw.boundRadius;
    if (!one) {
      Vec3 local;
      if (!parts || !PartSphere(pv, i, &local, &sr)) continue;
      sc = ApplyWorld(d->draw.world, local);
      sr *= scale;
    }
    WindApplyContact(inst, &sc, sr, &centre, radius);
  }
}

// The colliders' contacts in "environ_lean_world": an entry whose object or sphere body is gone
// is dropped.
void Contacts() {
  auto& cols = gWind.colliders;
  List touching;
  ListInit(&touching);
  for (size_t c = 0; c < cols.size();) {
    Obj* obj = ObjGetById(cols[c].id);
    Obj* body = obj ? ObjGetById(cols[c].body) : nullptr;
    if (!obj || (obj->lnk.flags & OBJ_FLAG_DEAD) || !body || ObjGetParent(body) != obj) {
      cols.erase(cols.begin() + static_cast<long>(c));
      continue;
    }
    Vec3 centre;
    float radius;
    ColliderSphere(obj, cols[c].radiusScale, &centre, &radius);
    if (Physics3D_GetContacts(body, &touching) > 0) {
      for (ListNode* n = touching.head; n; n = n->next) {
        Obj* touched = ObjGetById(*static_cast<const uint32_t*>(n->data));
        if (touched && touched->lnk.sub == OBJSUB_PHYS3D) PushInstances(touched, centre, radius);
      }
    }
    ListClear(&touching);
    c++;
  }
}

// The lean body of a display object: one sphere of mass 0 per collision part of its resource
// (or, without parts, the one sphere of its bounds), in "environ_lean_world", detected but never
// pushed; a part without a radius has no sphere. Nothing while 3D physics is off, and nothing
// more for an object that has its lean body.
void MakeLeanBody(Obj* disp) {
  if (!disp || disp->lnk.sub != OBJSUB_DISPRES) return;
  for (Obj* c = ObjFirstChild(disp); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_PHYS3D &&
        strcmp(reinterpret_cast<const ObjPhys3D*>(c)->worldName, kWorld) == 0) {
      return;
    }
  }
  const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(disp);
  DispPayloadView pv{};
  if (DispPayloadRead(d->res, &pv) < 0) return;
  const bool one = pv.subCount == 0;
  Obj* body = nullptr;
  if (Physics3D_CreateObj(&body, ObjChildList(disp), PHYS3D_STATIC,
                          one ? PHYS3D_FLAG_ONE_SPHERE : 0) < 0 ||
      !body) {
    return;
  }
  bool ok = true;
  for (uint32_t i = 0; ok && i < (one ? 1u : pv.subCount); i++) {
    Mat34 local;
    Mat34Compose(&local, nullptr, nullptr, nullptr);
    float radius = pv.radius;
    local.pos = pv.centre;
    if (!one) PartSphere(pv, i, &local.pos, &radius);
    if (radius > 0.0f) ok = Physics3D_AddSphere(body, 0.0f, radius, &local) == 0;
  }
  ok = ok && Physics3D_Launch(body, kWorld) == 0 && Physics3D_DisableContacts(body) == 0;
  if (!ok) {
    GameLog("WindObjAddInstances(): no lean body for \"%s\"\n", d->name);
    ObjKill(body);
  }
}

}  // namespace

int WindUpdate(int gameMs) {
  if (gWind.pending) {
    gWind.current = gWind.pendingWind;
    gWind.currentSlot = gWind.pendingSlot;
    gWind.pending = false;
  }
  gWind.hold = true;  // until the next step: the object update and the lean jobs follow
  WindParams* w = &gWind.current;
  Vec3 d{sinf(w->angle), 0.0f, cosf(w->angle)};
  if (w->noiseScale > 0.0f) {
    float h = (static_cast<float>(gameMs) / 1000.0f) * w->speed / w->noiseScale;
    const float dv[3] = {d.x, d.y, d.z};
    const float period = 256.0f / w->noiseScale;
    for (int i = 0; i < 3; i++) {
      float v = w->noiseOffset[i] + dv[i] * h;
      v = v - period * truncf(w->noiseScale * v / 256.0f);
      if (!isfinite(v)) v = 0.0f;
      w->noiseOffset[i] = v;
    }
  }
  if (w->flags & WIND_FLAG_RECOMPUTED) w->flags &= ~(WIND_FLAG_CHANGED | WIND_FLAG_RECOMPUTED);
  if (w->flags & WIND_FLAG_CHANGED) {
    VecNormalize(&d);
    w->dir[0] = d.x, w->dir[1] = d.y, w->dir[2] = d.z;
    w->negDir[0] = -d.x, w->negDir[1] = -d.y, w->negDir[2] = -d.z;
    w->flags |= WIND_FLAG_RECOMPUTED;
  }
  Contacts();
  return 0;
}

// ---- Lean instances -----------------------------------------------------------------------------

// An upright lean matrix is R1 x R2 = r1 + k shear (k = 0.8 lean): r1, the turn about the lean
// axis, is the same for every angle of one step of the cosine table (its cosine that step's
// entry, its sine that of the step's first angle), so r1 and shear are rebuilt only when the
// turn enters another step or the wind's direction changes.
// Only the columns of shear whose up component is not 0 are non-zero (the column of y for an
// upright instance), so while the basis stays the frame rewrites only those columns of an
// upright instance's matrix.
struct WindLeanBasis {
  float lo, hi;  // the turns of the step (lo above hi: none yet)
  Mat3 r1;
  Mat3 shear;
  uint32_t columns;  // bit c: shear's column c is not 0
  uint32_t whole;    // the lean matrix holds r1 + k shear of this basis in every column
};

static Vec3 CurrentLeanAxis(const Vec3& up) {
  const WindParams* w = &gWind.current;
  return Cross(Vec3{w->dir[0], w->dir[1], w->dir[2]}, up);
}

int WindObjAddInstances(WindObj* wind, const Vec3* positions, const float* stiffness, int count,
                        int physics, Obj* disp, const char* preset) {
  if (!wind || count <= 0 || !positions) return -1;
  const EnvColParams* env = preset && preset[0] ? EnvColFind(preset) : nullptr;
  if (!env) physics = 0;
  size_t total = static_cast<size_t>(wind->count) + static_cast<size_t>(count);
  WindLeanInstance* arr =
      static_cast<WindLeanInstance*>(MemAllocEnviron(total * sizeof(WindLeanInstance)));
  if (!arr) {
    GameLog("WindObjAddInstances(): no memory for %d lean instances\n", static_cast<int>(total));
    return -1;
  }
  if (wind->count) memcpy(arr, wind->instances, wind->count * sizeof(WindLeanInstance));
  for (int i = 0; i < count; i++) {
    WindLeanInstance* inst = &arr[wind->count + i];
    memset(inst, 0, sizeof *inst);
    inst->pos = positions[i];
    inst->stiffness = stiffness ? stiffness[i] : 1.0f;
    inst->up = Vec3{0.0f, 1.0f, 0.0f};
    inst->leanAxis = CurrentLeanAxis(inst->up);
    Identity(&inst->leanMatrix);
    inst->envCol = env;
    inst->physics = physics;
    inst->damping = 1.0f;
  }
  MemFree(wind->instances);
  MemFree(wind->leanBasis);
  // Without the basis array the matrices are built whole every frame.
  wind->leanBasis = static_cast<WindLeanBasis*>(MemAllocEnviron(total * sizeof(WindLeanBasis)));
  for (size_t i = 0; wind->leanBasis && i < total; i++) {
    wind->leanBasis[i].lo = 1.0f;
    wind->leanBasis[i].hi = 0.0f;
  }
  wind->instances = arr;
  wind->count = static_cast<uint32_t>(total);
  wind->bytes = static_cast<uint32_t>(total * sizeof(WindLeanInstance));
  if (env && physics && disp) MakeLeanBody(disp);
  return 0;
}

void WindObjSetPositions(WindObj* wind, const Vec3* positions, int count) {
  if (!wind || !positions) return;
  for (int i = 0; i < count && static_cast<uint32_t>(i) < wind->count; i++)
    wind->instances[i].pos = positions[i];
}

const Mat3* WindObjGetLeanMatrix(WindObj* wind, int* stride) {
  if (!wind || !wind->count) {
    if (stride) *stride = 0;
    return nullptr;
  }
  if (stride) *stride = static_cast<int>(sizeof(WindLeanInstance) / sizeof(float));
  return &wind->instances[0].leanMatrix;
}

int WindObjGetCount(const WindObj* wind) { return wind ? static_cast<int>(wind->count) : 0; }
int WindObjGetMode(const WindObj* wind) { return WindObjGetCount(wind); }

// The collision wobble of one instance; true when its lean matrix is left the identity.
static bool Wobble(WindLeanInstance* in, int ms) {
  const EnvColParams* e = in->envCol;
  if (!in->wasHit && !in->hit && !in->wobbling) {
    Identity(&in->leanMatrix);
    in->wasHit = 0;
    in->damping = 1.0f;
    return true;
  }
  const float duration = e ? e->duration : 0.0f;
  if (in->wasHit && !in->hit && duration > 0.0f) {
    in->wobbling = 1;
    in->wobbleLeft = static_cast<int32_t>(duration);
  }
  bool ran = false;
  if (in->wobbling) {
    if (!(duration > 0.0f)) {
      in->wobbling = 0;  // a preset without a duration makes no wobble
    } else {
      const float f = static_cast<float>(in->wobbleLeft);
      const float D = duration;
      float s = sinf(((D - f) / D) * e->oscillations * 2.0f * kPi + kPi) * (1.0f - in->damping) *
                (kPi * e->maxAngle / 180.0f) * e->amplitude;
      float k = s * (f / D);
      in->push.x += k * in->contactDir.x;
      in->push.y += k * in->contactDir.y;
      in->push.z += k * in->contactDir.z;
      in->wobbleLeft = static_cast<int32_t>(f) - ms;
      if (in->wobbleLeft < 0) {
        Identity(&in->leanMatrix);
        in->wobbling = 0;
      } else {
        ran = true;
      }
    }
  }
  if (in->hit || ran) {
    Vec3 p = in->push;
    float L = VecNormalize(&p);
    if (!isfinite(L)) L = 0.0f;
    Vec3 axis = Cross(p, Vec3{0.0f, 1.0f, 0.0f});
    const float maxAngle = e ? e->maxAngle : 0.0f;
    bool identity = true;
    if (VecNormalize(&axis) > 0.0f) {
      Mat3FromAxisAngle(&in->leanMatrix, &axis, L * maxAngle * kPi / 180.0f);
      identity = false;
    } else {
      Identity(&in->leanMatrix);
    }
    in->wasHit = in->hit;
    if (!in->hit && !in->wobbling) in->damping = 1.0f;
    return identity;
  }
  // No push this frame (a wobble that ended, or none started): the instance stands upright.
  Identity(&in->leanMatrix);
  in->wasHit = 0;
  in->damping = 1.0f;
  return true;
}

void WindObjUpdateLean(WindObj* wind, int ms) {
  if (!wind || !wind->instances) return;
  const WindParams* w = &gWind.current;
  const bool changed = (w->flags & WIND_FLAG_CHANGED) != 0;
  const Vec3 negDir{w->negDir[0], w->negDir[1], w->negDir[2]};
  const uint32_t every = w->updateInterval;
  const uint8_t* noise = WindNoise();
  // The interpolation weights of the short intervals: ease[interval][sinceSample].
  enum { kEaseMax = 8 };
  float ease[kEaseMax + 1][kEaseMax];
  for (uint32_t i = 1; i <= kEaseMax && i <= every; i++) {
    for (uint32_t f = 1; f < i; f++) {
      const float F = static_cast<float>(f) / static_cast<float>(i);
      ease[i][f] = w->smoothStep ? Smooth(F) : F;
    }
  }
  for (uint32_t k = 0; k < wind->count; k++) {
    WindLeanInstance* in = &wind->instances[k];
    if (changed) {
      in->interval = 0;
      in->leanAxis = CurrentLeanAxis(in->up);
    }
    in->sinceSample++;
    float lean;
    if (in->sinceSample < in->interval && every > 1) {
      float F;
      if (in->interval <= kEaseMax && in->interval <= every) {
        F = ease[in->interval][in->sinceSample];
      } else {
        F = static_cast<float>(in->sinceSample) / static_cast<float>(in->interval);
        if (w->smoothStep) F = Smooth(F);
      }
      lean = in->prevLean + (in->nextLean - in->prevLean) * F;
    } else {
      float n = WindNoiseSample(noise, (in->pos.x + w->noiseOffset[0]) * w->noiseScale,
                                (in->pos.y + w->noiseOffset[1]) * w->noiseScale,
                                (in->pos.z + w->noiseOffset[2]) * w->noiseScale);
      in->prevLean = in->nextLean;
      in->nextLean = (n * w->amplitude - w->amplitude / 5.0f) * in->stiffness;
      in->sinceSample = 0;
      if (every < 2) {
        in->interval = 0;
        lean = in->nextLean;
      } else {
        in->interval = in->interval == 0 ? every - (k % every) : every;
        lean = in->prevLean;
      }
    }
    in->lean = lean;
    bool identity = true;
    if (in->physics) {
      identity = Wobble(in, ms);
      in->push = Vec3{0.0f, 0.0f, 0.0f};
      in->hit = 0;
    } else if (in->hit || in->wasHit) {
      // Without physics only a contact of this or the last frame leaves anything to clear.
      in->wasHit = in->hit;
      if (!in->hit && !in->wobbling) in->damping = 1.0f;
      in->push = Vec3{0.0f, 0.0f, 0.0f};
      in->hit = 0;
    }
    // leanMatrix = R1 x R2 x leanMatrix (the identity when upright).
    const float angle = 0.2f * in->lean;
    WindLeanBasis local;
    WindLeanBasis* b = wind->leanBasis ? &wind->leanBasis[k] : &local;
    if (b == &local || changed || !(angle >= b->lo && angle <= b->hi)) {
      b->whole = 0;
      b->columns = (in->up.x != 0.0f ? 1u : 0u) | (in->up.y != 0.0f ? 2u : 0u) |
                   (in->up.z != 0.0f ? 4u : 0u);
      const uint32_t ci = TableIndex(angle);
      const float sign = angle < 0.0f ? -1.0f : 1.0f, step = 2.0f * kPi / 8192.0f;
      const float first = sign * static_cast<float>(ci & 8191u) * step;
      AxisAngleSC(&b->r1, in->leanAxis, ci < 8192u ? TableSin(first) : 0.0f, TableAt(ci));
      ShearPart(&b->shear, b->r1, in->up, negDir);
      const float last = sign * static_cast<float>((ci & 8191u) + 1) * step;
      b->lo = ci < 8192u ? fminf(first, last) : 1.0f;
      b->hi = ci < 8192u ? fmaxf(first, last) : 0.0f;
    }
    const float shear = 0.8f * in->lean;
    if (identity && b->whole && !in->physics) {
      float* m = in->leanMatrix.m;
      for (int c = 0; c < 3; c++) {
        if (!((b->columns >> c) & 1u)) continue;
        for (int row = 0; row < 3; row++)
          m[3 * c + row] = b->r1.m[3 * c + row] + shear * b->shear.m[3 * c + row];
      }
    } else if (identity) {
      RPlusKP(&in->leanMatrix, b->r1, b->shear, shear);
      b->whole = 1;
    } else {
      Mat3 r, t = in->leanMatrix;
      RPlusKP(&r, b->r1, b->shear, shear);
      Mat3Mul(&in->leanMatrix, &r, &t);
      b->whole = 0;
    }
  }
}

void WindObjFree(WindObj* wind) {
  if (!wind) return;
  MemFree(wind->instances);
  MemFree(wind->partMatrices);
  MemFree(wind->leanBasis);
  wind->instances = nullptr;
  wind->partMatrices = nullptr;
  wind->leanBasis = nullptr;
  wind->count = wind->bytes = wind->partCapacity = 0;
}

// ---- Colliders ----------------------------------------------------------------------------------

int WindAddCollider(uint32_t objectId, float radiusScale) {
  Obj* obj = ObjGetById(objectId);
  if (!obj) return -1;
  // Its sphere follows the object (a kinematic body with a ghost, which sees the static lean
  // bodies): the bounding sphere's offset from the object's place, the radius in whole units.
  Vec3 centre;
  float radius;
  ColliderSphere(obj, radiusScale, &centre, &radius);
  float whole = truncf(radius);
  // A collider under one unit would get no sphere at all: it keeps its own radius.
  if (whole < 1.0f) whole = radius > 0.0f ? radius : 0.0f;
  Mat34 local;
  Mat34Compose(&local, nullptr, nullptr, nullptr);
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    DispPayloadView pv{};
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    if (DispPayloadRead(d->res, &pv) == 0) local.pos = pv.centre;
  }
  Obj* body = nullptr;
  if (Physics3D_CreateObj(&body, ObjChildList(obj), PHYS3D_KINEMATIC, PHYS3D_FLAG_GHOST) == 0 &&
      body) {
    if (Physics3D_AddSphere(body, 0.0f, whole, &local) != 0 ||
        Physics3D_Launch(body, kWorld) != 0 || Physics3D_DisableContacts(body) != 0) {
      GameLog("WindAddCollider(): no collision sphere for object %u (radius %g)\n", objectId,
              static_cast<double>(whole));
      ObjKill(body);
      body = nullptr;
    }
  }
  gWind.colliders.push_back(Collider{objectId, body ? body->oid : 0u, radiusScale});
  return 0;
}

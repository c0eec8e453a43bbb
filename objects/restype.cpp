// Resource type operations: key-path sampling, display-resource buffers, lookup textures,
// lookup-hash resources and TGA writing.
#include "objects/restype.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "objects/dispsetup.h"
#include "objects/respack_layout.h"

using namespace packfmt;

namespace {
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// Three floats are read one after the other, so a vector takes 12 bytes; the offsets 8, 20 and 32
// in ResKanReadKey build on that.
Vec3 ReadVec(const uint8_t* p) { return Vec3{GetF32(p), GetF32(p + 4), GetF32(p + 8)}; }

// t of 0 gives a and t of 1 gives b. Nothing is clamped here, so a t outside that range would
// extrapolate.
Vec3 Mix(const Vec3& a, const Vec3& b, float t) {
  return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// A path resource with a payload: 0, else -1 null, -3 no payload.
int Check(ResNode* kan) {
  if (!kan) return -1;
  if (!kan->data) return -3;
  return 0;
}

// The result of FindDistance: two key indices with copies of both keys. While the search runs,
// start is the distance where the segment begins; once FindDistance returns 0 it is the offset
// into the segment.
struct Segment {
  int key;
  int next;
  double start;
  ResKanKey cur;
  ResKanKey nxt;
};

// The segment of a distance (clamped to the path), the next key being the last key itself at
// the end of the path. -5 (lockup logged) beyond the keys.
int FindDistance(ResNode* kan, float d, Segment* s) {
  const void* p = kan->data;
  const float total = ResKanLength(p);
  double dd = d < 0 ? 0 : d;
  if (dd > total) dd = total;
  s->key = ResKanLocate(p, dd, &s->start);
  // With d already held to the length field, this is reached when the key durations add up to less
  // than that length, or when there are no keys. Keys of 10 and 20 under a length of 35 fail for d
  // = 32, for example.
  if (s->key < 0) {
    GameLogLockup(-5);
    return -5;
  }
  const int count = ResKanKeyCount(p);
  // The last key is its own successor, so a blend there returns that key unchanged and the
  // velocity is zero. The path is not wrapped here, unlike in ResKanFindSegment.
  s->next = s->key + 1 < count ? s->key + 1 : s->key;
  ResKanReadKey(p, s->key, &s->cur);
  ResKanReadKey(p, s->next, &s->nxt);
  s->start = dd - s->start;  // the offset into the segment from here on
  return 0;
}

// Position change per unit of duration, constant within a segment. Keys at x = 4 and x = 10 with a
// duration of 12 give 0.5. The zero test keeps the division defined for two keys at the same
// distance.
Vec3 Velocity(const Segment& s) {
  if (s.cur.duration == 0.0f) return Vec3{0, 0, 0};
  const float inv = 1.0f / s.cur.duration;
  return Vec3{(s.nxt.position.x - s.cur.position.x) * inv,
              (s.nxt.position.y - s.cur.position.y) * inv,
              (s.nxt.position.z - s.cur.position.z) * inv};
}
}  // namespace

// ---- Key paths ---------------------------------------------------------------------------------

int ResKanKeyCount(const void* payload) { return payload ? GetU16(Bytes(payload) + kKanCount) : 0; }
float ResKanLength(const void* payload) {
  return payload ? GetF32(Bytes(payload) + kKanLength) : 0;
}
int ResKanLoops(const void* payload) { return payload ? Bytes(payload)[kKanFlags] & 1 : 0; }

// A key is packed as duration, value, rotation, position and scale, at bytes 0, 4, 8, 20 and 32.
// The index is not checked, so the caller must keep it between 0 and the key count less one.
void ResKanReadKey(const void* payload, int index, ResKanKey* out) {
  const uint8_t* k = Bytes(payload) + kKanKeys + index * kKanKeySize;
  out->duration = GetF32(k);
  out->value = GetF32(k + 4);
  out->rotation = ReadVec(k + 8);
  out->position = ReadVec(k + 20);
  out->scale = ReadVec(k + 32);
}

// Walks the keys and sums their durations, so the cost grows with the key index. With durations 10
// and 20, d = 10 gives key 0 and start 0, while d = 25 gives key 1 and start 10.
int ResKanLocate(const void* payload, double d, double* outStart) {
  const int count = ResKanKeyCount(payload);
  const uint8_t* k = Bytes(payload) + kKanKeys;
  double start = 0;
  for (int i = 0; i < count; i++, k += kKanKeySize) {
    const double end = start + GetF32(k);
    // A distance exactly on a boundary belongs to the earlier segment, at its full weight. This
    // also makes d = 0 find key 0 when that key has zero length.
    if (end >= d) {
      if (outStart) *outStart = start;
      return i;
    }
    start = end;
  }
  // The start is written on failure too, so callers that go on regardless read 0 and not an unset
  // value.
  if (outStart) *outStart = 0;
  return -1;
}

// For d = 15, a start of 10 and a duration of 20 the weight is 0.25. It is not limited to 0..1; a
// d outside the segment gives a weight outside that range.
float ResKanWeight(double d, double start, float duration) {
  if (duration == 0.0f) return 0.0f;
  return static_cast<float>((d - start) / duration);
}

void ResKanBlend(const ResKanKey* a, const ResKanKey* b, float w, Vec3* outPosition,
                 Vec3* outRotation, Vec3* outScale) {
  if (outPosition) *outPosition = Mix(a->position, b->position, w);
  if (outScale) *outScale = Mix(a->scale, b->scale, w);
  // Angles go through AngleLerp one axis at a time, because a plain linear mix would turn the long
  // way round when two keys lie on either side of the wrap point.
  if (outRotation) {
    *outRotation =
        Vec3{AngleLerp(a->rotation.x, b->rotation.x, w), AngleLerp(a->rotation.y, b->rotation.y, w),
             AngleLerp(a->rotation.z, b->rotation.z, w)};
  }
}

// Returns the code of the first step that fails, -1 or -3 from Check or -5 from FindDistance, and
// leaves the output untouched in that case.
int ResKanVelocityAt(ResNode* kan, Vec3* outVelocity, float d) {
  if (int rc = Check(kan)) return rc;
  Segment s;
  if (int rc = FindDistance(kan, d, &s)) return rc;
  if (outVelocity) *outVelocity = Velocity(s);
  return 0;
}

// One segment lookup serves all five outputs, each of which may be null. An error returns before
// any of them is written.
int ResKanSampleFull(ResNode* kan, float d, Vec3* outPosition, Vec3* outRotation, Vec3* outScale,
                     Vec3* outVelocity, Vec3* outRotationRate) {
  if (int rc = Check(kan)) return rc;
  Segment s;
  if (int rc = FindDistance(kan, d, &s)) return rc;
  // s.start already holds the offset into the segment, hence the 0 passed as the segment's start.
  const float t = ResKanWeight(s.start, 0, s.cur.duration);
  ResKanBlend(&s.cur, &s.nxt, t, outPosition, outRotation, outScale);
  if (outVelocity) *outVelocity = Velocity(s);
  if (outRotationRate) {
    const float inv = s.cur.duration == 0.0f ? 0.0f : 1.0f / s.cur.duration;
    *outRotationRate = Vec3{(s.nxt.rotation.x - s.cur.rotation.x) * inv,
                            (s.nxt.rotation.y - s.cur.rotation.y) * inv,
                            (s.nxt.rotation.z - s.cur.rotation.z) * inv};
  }
  return 0;
}

int ResKanSampleAt(ResNode* kan, Vec3* outPosition, Vec3* outRotation, float d, Vec3* outVelocity) {
  return ResKanSampleFull(kan, d, outPosition, outRotation, nullptr, outVelocity, nullptr);
}

namespace {
// Keeps a sample window inside the path: with a total of 100, -8 becomes 0 and 120 becomes 100.
float Clamp(float d, float total) { return d < 0 ? 0 : (d > total ? total : d); }
float Length(const Vec3& v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }
}  // namespace

int ResKanSamplePath(ResNode* kan, float d, float back, float ahead, float turnBack,
                     float turnAhead, float* outStraightness, float* outCurvature) {
  if (!kan) return -2;
  if (!kan->data) return -3;
  const float total = ResKanLength(kan->data);
  // Zeroed because a failed sample writes nothing and its code is not looked at below. A path
  // without keys therefore yields 0 for both outputs.
  Vec3 a{}, b{}, ra{}, rb{};
  ResKanSampleAt(kan, &a, nullptr, Clamp(d - back, total), nullptr);
  ResKanSampleAt(kan, &b, nullptr, Clamp(d + ahead, total), nullptr);
  // The straight-line distance between the two samples over the travelled distance: end points 30
  // apart over a window of 40 give 0.75, and a straight stretch gives about 1.
  if (outStraightness) {
    const Vec3 span{b.x - a.x, b.y - a.y, b.z - a.z};
    *outStraightness = back + ahead != 0.0f ? Length(span) / (back + ahead) : 0.0f;
  }
  // a and b are reused for the turn window, so the straightness has to be worked out before this
  // point.
  ResKanSampleAt(kan, &a, &ra, Clamp(d - turnBack, total), nullptr);
  ResKanSampleAt(kan, &b, &rb, Clamp(d + turnAhead, total), nullptr);
  if (outCurvature) {
    // Height is left out: the turn is about y, so it is set against the distance covered in the xz
    // plane. A flat distance of 0 gives a curvature of 0 and avoids the division.
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float flat = sqrtf(dx * dx + dz * dz);
    *outCurvature = flat != 0.0f ? AngleDiff(ra.y, rb.y) / flat : 0.0f;
  }
  return 0;
}

// Takes the speed at d itself, and the changes in speed and in y rotation from two samples half a
// window to each side. With d = 100 and a window of 20 these lie at 90 and 110.
int ResKanSpeedAt(ResNode* kan, float d, float window, float maxTurn, float* outSpeed,
                  float* outAcceleration, float* outTurn) {
  if (int rc = Check(kan)) return rc;
  const float total = ResKanLength(kan->data);
  Vec3 v{}, v0{}, v1{}, r0{}, r1{};
  ResKanVelocityAt(kan, &v, Clamp(d, total));
  ResKanSampleAt(kan, nullptr, &r0, Clamp(d - window / 2, total), &v0);
  ResKanSampleAt(kan, nullptr, &r1, Clamp(d + window / 2, total), &v1);
  const float speed = Length(v);
  if (outSpeed) *outSpeed = speed;
  // Change of speed per unit of the window: speeds of 1.0 and 1.5 across a window of 10 give 0.05.
  if (outAcceleration) *outAcceleration = window != 0.0f ? (Length(v1) - Length(v0)) / window : 0;
  if (outTurn) {
    float turn = window != 0.0f ? (r1.y - r0.y) / window : 0.0f;
    // Limiting the turn before dividing by maxTurn puts the output in -1..1 for a positive
    // maxTurn. With maxTurn 0.5, a turn of 0.8 is cut to 0.5 and reported as 1.
    if (turn > maxTurn) turn = maxTurn;
    if (turn < -maxTurn) turn = -maxTurn;
    *outTurn = maxTurn != 0.0f ? turn / maxTurn : 0.0f;
  }
  return 0;
}

void ResKanDebugPrint(const char* name) {
  ResNode* kan = ResFind(nullptr, name, RESSUB_KAN, nullptr);
  if (!kan || !kan->data) return;
  const float total = ResKanLength(kan->data);
  // Steps of 16 match the d / 16 in the log line, so d = 48 prints as frame 3.0. A path of length
  // 0 still logs one line.
  for (float d = 0; d <= total; d += 16) {
    Vec3 ra{}, rb{}, va{}, vb{}, v{};
    // Samples 64 units to each side, which is where the divisor 128 in the log line comes from.
    ResKanSampleAt(kan, nullptr, &ra, Clamp(d - 64, total), &va);
    ResKanSampleAt(kan, nullptr, &rb, Clamp(d + 64, total), &vb);
    ResKanVelocityAt(kan, &v, d);
    GameLog("%s - Frame %4.1f - dRot %2.4f - Speed %2.4f - dSpeed %2.4f\n", name, d / 16.0f,
            (rb.y - ra.y) / 128.0f / 0.0030664064f, Length(v), (Length(vb) - Length(va)) / 128.0f);
  }
}

// Treats the keys as a ring for the two following indices and does not clamp d, in contrast to
// FindDistance. The result is 0 even when d lies beyond the keys; only a missing path or payload
// gives -1.
int ResKanFindSegment(ResNode* kan, float d, float* outOffset, int* outKey, int* outNextKey,
                      int* outKeyAfter) {
  if (!kan || !kan->data) return -1;
  const int count = ResKanKeyCount(kan->data);
  double start = 0;
  int key = ResKanLocate(kan->data, d, &start);
  double offset = d - start;
  // Past the last key the answer falls back to the start of the path, key 0 with offset 0.
  if (key < 0) {
    key = 0;
    offset = 0;
  }
  if (outOffset) *outOffset = static_cast<float>(offset);
  if (outKey) *outKey = key;
  // With 4 keys, key 3 is followed by 0 and then 1. The count test guards the modulo against an
  // empty path.
  if (outNextKey) *outNextKey = count ? (key + 1) % count : 0;
  if (outKeyAfter) *outKeyAfter = count ? (key + 2) % count : 0;
  return 0;
}

// ---- Display resources -------------------------------------------------------------------------

int ResBuildVbo(ResNode* res) {
  if (!res || !res->data) return -1;
  ResServices* svc = ResGetServices();
  char label[160];
  snprintf(label, sizeof label, "Clearing GL Errors Before Build VBO (%s)", res->name);
  // Errors left over from earlier GL work are dealt with first, so that they are not mistaken for
  // errors of this build. The hook is optional, as are the other services used here.
  if (svc->checkGLErrors) svc->checkGLErrors(label);
  uint8_t* p = static_cast<uint8_t*>(res->data);
  const uint32_t vertexCount = GetU32(p + kDispVertexCount);
  // Both cases count as success with no buffers. The limit leaves out payloads of 7 vertices or
  // fewer; 8 is the smallest that gets a buffer.
  if (ResParamInt(res, "buildvbo", 1) == 0 || vertexCount <= 7) {
    PutU32(p + kDispVertexBuffer, 0);
    PutU32(p + kDispIndexBuffer, 0);
    return 0;
  }
  // The payload's vertex and index offsets were made into addresses by the display bind step;
  // the bytes are found relative to their fields.
  const uint32_t vOff = GetU32(p + kDispVertices), iOff = GetU32(p + kDispIndices);
  // An offset counts from the field that holds it, not from the payload's start, and 0 means the
  // data is absent.
  const void* vertices = vOff ? p + kDispVertices + vOff : nullptr;
  const void* indices = iOff ? p + kDispIndices + iOff : nullptr;
  uint32_t vbo = 0, ibo = 0;
  int rc = svc->genBuffers ? svc->genBuffers(vertices, GetU32(p + kDispVertexBytes), indices,
                                             GetU32(p + kDispIndexBytes), &vbo, &ibo)
                           : -5;
  if (rc == 0) {
    PutU32(p + kDispVertexBuffer, vbo);
    PutU32(p + kDispIndexBuffer, ibo);
    if (svc->checkGLErrors) svc->checkGLErrors("Clearing GL Errors After Build VBO");
    return 0;
  }
  // genBuffers may have made one buffer before it failed. Both names start at 0, so only those it
  // filled in are deleted.
  if (svc->deleteBuffer) {
    if (vbo) svc->deleteBuffer(vbo);
    if (ibo) svc->deleteBuffer(ibo);
  }
  if (svc->checkGLErrors) svc->checkGLErrors("Clearing GL Errors After Build VBO");
  GameLog("VBO Build Error: %d (%s)\n", rc, res->name);
  return rc;
}

int ResCheckGLBeforeVbo(ResNode* res) {
  if (!res || !res->data) return -1;
  if (ResGetServices()->checkGLErrors) ResGetServices()->checkGLErrors("before build vbo");
  return 0;
}

// n counts from 1 among the RESSUB_DISP5 children only, and 0 selects them all. Returns how many
// were selected, so an n beyond the last gives 0.
int ResCheckGLBeforeVboNth(ResNode* group, int n) {
  if (!group || !(group->lnk.flags & RES_FLAG_CHILDREN)) return 0;
  IListNode* head = ResChildList(group);
  int matched = 0, index = 0;
  // The child list is circular: the walk stops on coming back to its head, or at a node of type 0.
  for (IListNode* node = head->next; node != head && node->type != 0; node = node->next) {
    if (node->sub != RESSUB_DISP5) continue;
    index++;
    if (n != 0 && index != n) continue;
    matched++;
    ResCheckGLBeforeVbo(ResFromNode(node));
  }
  return matched;
}

// entry only has to be non-null, nothing is read from it. The result is 0 whether or not a buffer
// was deleted.
int ResDeleteGLBuffer(void* entry, uint32_t name) {
  if (entry && name && ResGetServices()->deleteBuffer) ResGetServices()->deleteBuffer(name);
  return 0;
}

// ---- Lookup textures ---------------------------------------------------------------------------

void ResSpecTexPixels(uint8_t* out) {
  for (int i = 0; i < RES_SPECTEX_H; i++) {
    for (int j = 0; j < RES_SPECTEX_W; j++) {
      // Column j is the base j / 32 and row i the exponent 2i. Row 1, column 16 is 255 x 0.25 =
      // 63.75, stored as 63 because the cast truncates. Row 0 is 255 throughout, since pow(0, 0)
      // is 1.
      const double v = 255.0 * pow(j / 32.0, 2.0 * i);
      out[i * RES_SPECTEX_W + j] = static_cast<uint8_t>(v);
    }
  }
}

void ResAnisoSpecTexPixels(uint8_t* out) {
  for (int j = 0; j < RES_ANISOTEX_H; j++) {
    for (int i = 0; i < RES_ANISOTEX_W; i++) {
      const double x = i / 64.0;
      // The root turns x, read as a sine, into its cosine; x stays below 1, so the root is real.
      // Row 1, column 32 gives 0.75 to the 8th power, about 0.1, stored as 25. Column 0 is 255 in
      // each row.
      const double v = 255.0 * pow(sqrt(1.0 - x * x), 16.0 * j);
      out[j * RES_ANISOTEX_W + i] = static_cast<uint8_t>(v);
    }
  }
}

int ResMakeSpecTex() {
  uint8_t pixels[RES_SPECTEX_W * RES_SPECTEX_H];
  ResSpecTexPixels(pixels);
  ResServices* svc = ResGetServices();
  if (!svc->makeImage) return -1;
  return svc->makeImage("SpecTex", 1, RES_SPECTEX_W, RES_SPECTEX_H, pixels, 0x2900);
}

int ResMakeAnisoSpecTex() {
  uint8_t pixels[RES_ANISOTEX_W * RES_ANISOTEX_H];
  ResAnisoSpecTexPixels(pixels);
  ResServices* svc = ResGetServices();
  if (!svc->makeImage) return -1;
  return svc->makeImage("AnisoSpecTex", 1, RES_ANISOTEX_W, RES_ANISOTEX_H, pixels, 0x8370);
}

// ---- Lookup hashes -----------------------------------------------------------------------------

int ResBuildLookupHash(ResNode* group, int n) {
  if (!group || !(group->lnk.flags & RES_FLAG_CHILDREN)) return 0;
  IListNode* head = ResChildList(group);
  int created = 0, index = 0;
  for (IListNode* node = head->next; node != head && node->type != 0; node = node->next) {
    if (node->sub != RESSUB_SKEL) continue;
    index++;
    if (n != 0 && index != n) continue;
    ResNode* skel = ResFromNode(node);
    ResNode* lookup = nullptr;
    // One allocation holds the record with the table directly behind it. The record is created
    // unlisted and unregistered, so it is filled first and then registered and linked by hand
    // below.
    ResCreate(&lookup, RESSUB_LOOKUP_HASH, sizeof(ResNode) + sizeof(HashTable),
              RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, skel->name, group->sceneMask);
    if (!lookup) continue;
    HashTable* table = reinterpret_cast<HashTable*>(lookup + 1);
    lookup->data = table;
    // The table has to be set up before the first insert, as it starts out as raw space behind the
    // record.
    HashTableCreate(table, 32, MemAllocRes, MemFree);
    for (IListNode* m = head->next; m != head && m->type != 0; m = m->next) {
      if (m->type == 2 && strcmp(ResFromNode(m)->name, skel->name) == 0) {
        HashTableInsertById(table, m->sub, ResFromNode(m), 0);
      }
    }
    ResRegister(lookup, 0);
    // The new record goes right behind its skeleton, and node then steps onto it so that the walk
    // resumes with the sibling that followed.
    IListInsertAfter(node, &lookup->lnk);
    node = &lookup->lnk;
    created++;
  }
  return created;
}

namespace {
// Makes the parameter table on first use; a bucketCount of 0 or less marks a record that has none
// yet.
HashTable* Params(ResNode* res) {
  if (res->params.bucketCount <= 0) {
    HashTableCreate(&res->params, RES_PARAM_BUCKETS, MemAllocRes, MemFree);
  }
  return &res->params;
}

// Rotates and then translates. The nine floats are stored by columns, so r[0], r[1], r[2] is where
// the x axis ends up. The instance's scale is not applied to the centre here.
Vec3 Place(const uint8_t* inst, const Vec3& c) {
  float r[9];
  for (int k = 0; k < 9; k++) r[k] = GetF32(inst + kSubRotation + 4 * k);
  const Vec3 t = ReadVec(inst + kSubPosition);
  return Vec3{r[0] * c.x + r[3] * c.y + r[6] * c.z + t.x,
              r[1] * c.x + r[4] * c.y + r[7] * c.z + t.y,
              r[2] * c.x + r[5] * c.y + r[8] * c.z + t.z};
}

void PutVec(uint8_t* p, const Vec3& v) {
  PutF32(p, v.x);
  PutF32(p + 4, v.y);
  PutF32(p + 8, v.z);
}

// A sphere (centre, radius) at p moved through the instance's placement, its radius scaled.
void MoveSphere(const uint8_t* inst, uint8_t* p, float radiusScale) {
  PutVec(p, Place(inst, ReadVec(p)));
  PutF32(p + 12, GetF32(p + 12) * radiusScale);
}
}  // namespace

int ResGlobalSpaceCull(ResNode* res) {
  if (!res || !res->data || res->lnk.sub != RESSUB_DISP5 || (res->rflags & RES_RFLAG_MESH)) {
    return -1;
  }
  // The spheres are rewritten in place, so a second pass would move them twice; this flag prevents
  // that. A repeated call returns the stored value, normally 1, where the first returned 0.
  const int done = HashTableGetInt(Params(res), "GlobalSpaceCull", 0);
  if (done != 0) return done;
  uint8_t* p = static_cast<uint8_t*>(res->data);
  const uint32_t count = GetU32(p + kDispSubCount);
  const uint32_t at = GetU32(p + kDispSubs);
  // The table and each instance's sub-records must lie inside the known payload.
  const size_t limit = res->dataSize ? res->dataSize : SIZE_MAX;
  if (count && (!at || kDispSubs + static_cast<size_t>(at) + count * size_t{kSubSize} > limit)) {
    GameLog("ResGlobalSpaceCull: the instance table of \"%s\" lies outside its payload\n",
            res->name);
    return -1;
  }
  if (count) {
    uint8_t* table = p + kDispSubs + at;
    for (uint32_t i = 0; i < count; i++) {
      uint8_t* inst = table + static_cast<size_t>(i) * kSubSize;
      const Vec3 s = ReadVec(inst + kSubScale);
      // The largest axis decides, so the sphere still covers an unevenly scaled instance: a scale
      // of (1, 2, 0.5) gives a factor of 3.
      const float radiusScale = 1.5f * fmaxf(fmaxf(s.x, s.y), fmaxf(s.z, 0.0f));
      MoveSphere(inst, inst + kSubCentre, radiusScale);
      const uint32_t parts = GetU32(inst + kSubPartCount);
      const uint32_t partsAt = GetU32(inst + kSubParts);
      // The sub-record offset counts from its own field; this turns it into an offset from the
      // payload's start, which can be compared with limit.
      const size_t partsFrom = static_cast<size_t>(inst - p) + kSubParts + partsAt;
      if (!parts || !partsAt || partsFrom + parts * size_t{kSubPartSize} > limit) continue;
      for (uint32_t k = 0; k < parts; k++) {
        MoveSphere(inst, p + partsFrom + static_cast<size_t>(k) * kSubPartSize, radiusScale);
      }
    }
  }
  // Has to follow the loop, since it is the moved spheres that the resource's bounds should
  // reflect. The flag is set last, so a call rejected above can be repeated.
  DispResComputeBounds(res);
  HashTableSetInt(Params(res), "GlobalSpaceCull", 1);
  return 0;
}

int ResCreateLineStrip(ResNode** out, const char* name, uint32_t sceneMask, int count,
                       const Vec3* points, const float* uvs, const float* colours,
                       const char* textureName, float lineWidth) {
  if (!name || !name[0] || !points || count < 1) return -1;
  // The position takes 12 bytes, texture coordinates 8 and colours 16, giving strides of 12, 20,
  // 28 or 36. Without uvs the colours move up to byte 12.
  const uint32_t texAt = 12, colourAt = uvs ? 20 : 12;
  const uint32_t stride = colourAt + (colours ? 16 : 0);
  const size_t vertexBytes = static_cast<size_t>(count) * stride;
  const size_t nameBytes = strlen(name) + 1;
  const size_t payload = kDispSize + vertexBytes + nameBytes;
  ResNode* res = nullptr;
  // Left unregistered until the payload and parameters are complete, so that a lookup by name does
  // not find a half-filled strip.
  ResCreate(&res, RESSUB_DISP5, sizeof(ResNode) + payload, RES_CREATE_UNREGISTERED, name,
            sceneMask);
  if (!res) return -3;
  uint8_t* p = reinterpret_cast<uint8_t*>(res + 1);
  res->data = p;
  res->dataSize = payload;

  uint8_t* v = p + kDispSize;
  // The box starts from the first point, which exists because count is at least 1; starting from
  // zero would draw the origin into the bounds.
  Vec3 lo = points[0], hi = points[0];
  for (int i = 0; i < count; i++, v += stride) {
    const Vec3& q = points[i];
    PutVec(v, q);
    if (uvs) {
      PutF32(v + texAt, uvs[2 * i]);
      PutF32(v + texAt + 4, uvs[2 * i + 1]);
    }
    if (colours) {
      for (int k = 0; k < 4; k++) PutF32(v + colourAt + 4 * k, colours[4 * i + k]);
    }
    lo = Vec3{fminf(lo.x, q.x), fminf(lo.y, q.y), fminf(lo.z, q.z)};
    hi = Vec3{fmaxf(hi.x, q.x), fmaxf(hi.y, q.y), fmaxf(hi.z, q.z)};
  }
  memcpy(p + kDispSize + vertexBytes, name, nameBytes);
  PutU32(p + kDispVertexCount, static_cast<uint32_t>(count));
  PutU32(p + kDispVertexStride, stride);
  PutU32(p + kDispVertexBytes, static_cast<uint32_t>(vertexBytes));
  // Stored relative to the field itself, the form in which ResBuildVbo reads it back. The name's
  // offset below follows the same rule.
  PutU32(p + kDispVertices, static_cast<uint32_t>(kDispSize - kDispVertices));
  PutU32(p + kDispText, static_cast<uint32_t>(kDispSize + vertexBytes - kDispText));
  const Vec3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  const Vec3 half = {hi.x - centre.x, hi.y - centre.y, hi.z - centre.z};
  PutVec(p + kDispCentre, centre);
  // Half the box's diagonal, so the sphere encloses the box. A box from (0, 0, 0) to (2, 4, 4) has
  // its centre at (1, 2, 2) and a radius of 3.
  PutF32(p + kDispRadius, sqrtf(half.x * half.x + half.y * half.y + half.z * half.z));
  PutVec(p + kDispScale, Vec3{1, 1, 1});
  // A stream entry takes 8 bytes: the component count, then the byte offset within the vertex.
  PutU32(p + kDispStreams + 8 * kDispStreamPosition, 3);
  if (uvs) {
    PutU32(p + kDispStreams + 8 * kDispStreamTexCoord, 2);
    PutU32(p + kDispStreams + 8 * kDispStreamTexCoord + 4, texAt);
  }
  if (colours) {
    PutU32(p + kDispStreams + 8 * kDispStreamColour, 4);
    PutU32(p + kDispStreams + 8 * kDispStreamColour + 4, colourAt);
  }
  if (textureName && textureName[0]) {
    uint32_t texture = 0;
    // An unknown image is only logged; the strip is still created, without a texture.
    if (ResImgFindByName(textureName, nullptr, &texture) == 0) {
      PutU32(p + kDispTextures, texture);
    } else {
      GameLog("ResCreateLineStrip: no image \"%s\" for \"%s\"\n", textureName, name);
    }
  }
  HashTable* params = Params(res);
  HashTableSetInt(params, "linestrip", 1);
  HashTableSetInt(params, "blend", 1);
  HashTableSetFloat(params, "linewidth", lineWidth);
  // On failure the record still belongs to this function and is freed here, and *out is left
  // untouched.
  if (ResRegister(res, 0) != 0) {
    GameLog("ResCreateLineStrip: the name \"%s\" is taken\n", name);
    ResFreeNow(res);
    return -2;
  }
  if (out) *out = res;
  return 0;
}

// ---- TGA ---------------------------------------------------------------------------------------

int save_tga(const char* file, const uint8_t* pixels, int width, int height, int channels) {
  // The header stores width and height in 16 bits each, which sets the upper limit of 0xFFFF.
  if (!file || !pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
      channels < 1 || channels > 4) {
    return -1;
  }
  FILE* f = fopen(file, "wb");
  if (!f) return -2;
  uint8_t header[18] = {0};
  // Type 2 is uncompressed true colour. The pixels are written exactly as passed in, so the caller
  // supplies them in TGA order: blue, green, red, with the bottom row first.
  header[2] = 2;
  PutU16(header + 12, static_cast<uint16_t>(width));
  PutU16(header + 14, static_cast<uint16_t>(height));
  header[16] = channels == 3 ? 24 : 32;
  header[17] = 8;
  const size_t bytes = static_cast<size_t>(width) * height * channels;
  bool ok =
      fwrite(header, 1, sizeof header, f) == sizeof header && fwrite(pixels, 1, bytes, f) == bytes;
  // Closing flushes buffered data, so a full disk may show up only here. It runs after a failed
  // write too, which releases the handle before the file is removed.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    unlink(file);
    return -3;
  }
  return 0;
}

// Comparison in the form qsort expects, larger values first: for 2 and 5 it returns 1, which puts
// the 5 in front. A null pointer sorts before a value, and two nulls are equal.
int ResCompareFloatDesc(const void* a, const void* b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
  if (x < y) return 1;
  if (x == y) return 0;
  return -1;
}

// Skeleton pose and track animations: posing 20 skeletons of 50 joints under three mode-0
// entries against the same blend, matrices, products and copies in a plain loop over flat
// arrays; one frame's update of 100 track animations with 6 playing entries over 50 joints.
#include <benchmark/benchmark.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "core/mempool.h"
#include "core/strcopy.h"
#include "core/vecmath.h"
#include "objects/obj.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"
#include "tools/packwrite.h"

namespace {

// Times the engine's skeleton posing and its track animation update on scenes built by PoseSetup,
// and a flat-array version of the posing to set beside the first. PoseSetup wraps packed payloads
// as in-memory resources, then Build fills a fresh object tree with models whose skeletons and
// tracks share them. The posing cases handle 20 x 50 = 1000 joints per iteration and report them
// as items, so their rates compare directly.
constexpr int kJoints = 50, kSkeletons = 20, kEntries = 3;

std::once_flag gInit;

// The pools are set up once per process, while the tree is torn down and rebuilt on each call. The
// benchmark library may enter a case several times while it looks for an iteration count, so each
// entry starts without the objects of the last.
void FreshTree() {
  std::call_once(gInit, [] { MMS_InitDefault(); });
  ObjShutdown();
  ObjInit();
  ObjReset(0);
}

// A resource record in memory around a payload (the benchmark keeps both alive).
struct MemRes {
  // The node holds a raw pointer into bytes, and objects are created from the node's address, so a
  // record has to stay where it was built. The pointer is taken from bytes, because payload has
  // already been moved from.
  ResNode node = {};
  packwrite::Bytes bytes;
  MemRes(int sub, const char* name, packwrite::Bytes payload) : bytes(std::move(payload)) {
    node.lnk.type = OBJ_NODE_RESOURCE;
    node.lnk.sub = static_cast<uint8_t>(sub);
    StrCopyN(node.name, name, RES_NAME_SIZE);
    node.data = bytes.data();
    node.dataSize = bytes.size();
  }
};

// A chain of 50 joints, each a little turned and offset from its parent.
std::vector<packwrite::SkelJoint> Chain() {
  std::vector<packwrite::SkelJoint> joints(kJoints);
  for (int j = 0; j < kJoints; j++) {
    joints[j].name = "j" + std::to_string(j);
    // The root gets parent -1 and each later joint the one before it, so parents come before
    // children in the list.
    joints[j].parent = j - 1;
    joints[j].position[1] = 0.1f;
    joints[j].rotation[2] = 0.01f * j;
  }
  return joints;
}

struct PoseSetup {
  MemRes skel{RESSUB_SKEL, "chain", packwrite::SkeletonPayload(Chain())};
  // Three spans of 250 make up the 750 passed as the total, the same figure Build sets as each
  // animation's length.
  MemRes path{RESSUB_KAN, "path",
              packwrite::KeyPathPayload({{250, {0, 0.1f, 0}, {0.1f, 0, 0}},
                                         {250, {0, 0.2f, 0}, {0, 0.2f, 0}},
                                         {250, {0, 0.1f, 0}, {0, 0, 0.3f}}},
                                        true, 750)};
  std::vector<Obj*> skeletons, tracks;

  // count models, each a skeleton and a track animation with `active` entries whose every
  // channel follows the path.
  void Build(int count, int active) {
    FreshTree();
    for (int m = 0; m < count; m++) {
      Obj* model = nullptr;
      ObjCreate(&model, OBJSUB_GROUP, sizeof(ObjGroup), 1);
      Obj* s = nullptr;
      ObjSkelResCreate(&s, &skel.node);
      ObjAppendChild(model, s);
      Obj* t = nullptr;
      ObjCreateTrackAnim(&t, s, 24, ObjChildList(model));
      ObjTrackAnim* ta = reinterpret_cast<ObjTrackAnim*>(t);
      for (int e = 0; e < active; e++) {
        uint32_t id = 0;
        ObjTrackAnimAddEntry(t, "bench", &id);
        ObjTrackEntry* entry = ObjTrackAnimFindEntry(t, id);
        // Weight and target start equal, so no fade is pending. The first entry counts in full and
        // later ones by half, the same 1, 0.5, 0.5 that the peer uses.
        entry->weight = entry->weightTarget = e == 0 ? 1.0f : 0.5f;
        entry->weightRate = 0.001f;
        ObjKeyAnim* k = &entry->anim;
        k->length = 750;
        k->flags = OBJKAN_LOOP;
        // Entries start 100 apart so that they sample different places on the shared path. With
        // six entries the last starts at 500, still inside the length of 750.
        k->position = 100.0 * e;
        for (uint32_t j = 0; j < k->channelCount; j++) k->channels[j].resource = &path.node;
      }
      // The posing case never calls ObjTrackAnimUpdate, so this single step is the only update its
      // animations get before they are posed.
      for (int i = 0; i < ta->count; i++) ObjKanUpdate(&ta->entries[i].anim.obj, 1);
      skeletons.push_back(s);
      tracks.push_back(t);
    }
  }
};

void SkelPose1000(benchmark::State& state) {
  PoseSetup setup;
  setup.Build(kSkeletons, kEntries);
  for (auto _ : state) {
    // Nothing advances the animations here, so the loop times posing alone.
    for (Obj* s : setup.skeletons) ObjSkelUpdatePose(s);
    benchmark::DoNotOptimize(reinterpret_cast<ObjSkelRes*>(setup.skeletons[0])->upload);
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kJoints);
}
BENCHMARK(SkelPose1000);

// The same work over flat arrays: bind places, entry samples, weights, parents and inverse
// binds read from plain vectors; the same angle blends, Euler matrices, products and copies.
void SkelPose1000_Peer(benchmark::State& state) {
  struct Local {
    Vec3 rotation, position, scale;
  };
  const int n = kSkeletons * kJoints;
  std::vector<Vec3> bindRot(n), bindPos(n);
  std::vector<int> parent(n);
  std::vector<Mat34> invBind(n), joints(n), skin(n);
  std::vector<Mat4> upload(n);
  std::vector<Local> local(n);
  std::vector<Vec3> sampleRot(n * kEntries), samplePos(n * kEntries), sampleScale(n * kEntries);
  const float weights[kEntries] = {1.0f, 0.5f, 0.5f};
  for (int i = 0; i < n; i++) {
    bindRot[i] = {0, 0, 0.01f * (i % kJoints)};
    bindPos[i] = {0, 0.1f, 0};
    // Indices run through all skeletons: joint 50 starts the second chain with parent -1, and
    // joint 51 has parent 50.
    parent[i] = i % kJoints == 0 ? -1 : i - 1;
    Mat34Compose(&invBind[i], nullptr, nullptr, nullptr);
    for (int e = 0; e < kEntries; e++) {
      sampleRot[i * kEntries + e] = {0.1f, 0.05f * e, 0};
      samplePos[i * kEntries + e] = {0, 0.1f + 0.01f * e, 0};
      sampleScale[i * kEntries + e] = {1, 1, 1};
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < n; i++) {
      // Blending starts from the bind position and runs in entry order, each entry pulling the
      // result towards its sample by its weight. For y, 0.1 stays 0.1 after the first sample,
      // moves halfway to 0.11 giving 0.105, then halfway to 0.12 giving 0.1125.
      Local l = {{0, 0, 0}, bindPos[i], {1, 1, 1}};
      for (int e = 0; e < kEntries; e++) {
        const float w = weights[e];
        const Vec3& r = sampleRot[i * kEntries + e];
        const Vec3& p = samplePos[i * kEntries + e];
        const Vec3& s = sampleScale[i * kEntries + e];
        l.rotation.x = AngleLerp(l.rotation.x, r.x, w);
        l.rotation.y = AngleLerp(l.rotation.y, r.y, w);
        l.rotation.z = AngleLerp(l.rotation.z, r.z, w);
        l.position.x += (p.x - l.position.x) * w;
        l.position.y += (p.y - l.position.y) * w;
        l.position.z += (p.z - l.position.z) * w;
        l.scale.x += (s.x - l.scale.x) * w;
        l.scale.y += (s.y - l.scale.y) * w;
        l.scale.z += (s.z - l.scale.z) * w;
      }
      local[i] = l;
      Mat34 m;
      if (parent[i] >= 0) {
        // The parent's matrix is already this iteration's, since a parent's index is lower than
        // its child's.
        m = joints[parent[i]];
      } else {
        Mat34Compose(&m, nullptr, nullptr, nullptr);
      }
      const Mat3& r = m.rot;
      // The offset is turned by the parent's rotation, which r still refers to here. This has to
      // come before m.rot receives the joint's own rotation.
      m.pos.x += r.m[0] * l.position.x + r.m[3] * l.position.y + r.m[6] * l.position.z;
      m.pos.y += r.m[1] * l.position.x + r.m[4] * l.position.y + r.m[7] * l.position.z;
      m.pos.z += r.m[2] * l.position.x + r.m[5] * l.position.y + r.m[8] * l.position.z;
      Mat3 rb, rl, both;
      Mat3FromEulerZYX(&rb, bindRot[i].x, bindRot[i].y, bindRot[i].z);
      Mat3FromEulerZYX(&rl, l.rotation.x, l.rotation.y, l.rotation.z);
      Mat3Mul(&both, &rb, &rl);
      Mat3Mul(&m.rot, &r, &both);
      joints[i] = m;
    }
    for (int i = 0; i < n; i++) {
      Mat34Mul(&skin[i], &joints[i], &invBind[i]);
      const Mat34& k = skin[i];
      float* u = upload[i].m;
      // The 3x3 columns and the position become a column-major 4x4 matrix, padded with 0, 0, 0, 1
      // as its bottom row.
      u[0] = k.rot.m[0], u[1] = k.rot.m[1], u[2] = k.rot.m[2], u[3] = 0.0f;
      u[4] = k.rot.m[3], u[5] = k.rot.m[4], u[6] = k.rot.m[5], u[7] = 0.0f;
      u[8] = k.rot.m[6], u[9] = k.rot.m[7], u[10] = k.rot.m[8], u[11] = 0.0f;
      u[12] = k.pos.x, u[13] = k.pos.y, u[14] = k.pos.z, u[15] = 1.0f;
    }
    benchmark::DoNotOptimize(upload.data());
    // The blended scale enters no matrix, so keeping local observable is what stops the compiler
    // from dropping that part of the blend.
    benchmark::DoNotOptimize(local.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(SkelPose1000_Peer);

void TrackAnimUpdate(benchmark::State& state) {
  PoseSetup setup;
  setup.Build(100, 6);
  for (auto _ : state) {
    // Tracks are not rewound between iterations; each update carries on from the state the last
    // one left, with the loop flag set in Build.
    for (Obj* t : setup.tracks) ObjTrackAnimUpdate(t, 16);
    benchmark::DoNotOptimize(setup.tracks.data());
  }
  // An item here is one whole track animation, not a joint or an entry.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(TrackAnimUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

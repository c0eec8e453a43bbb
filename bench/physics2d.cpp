// One frame of 2D physics: Physics2D_Step (16) over 500 dynamic circles falling onto segments of
// 20 kinematic bodies under display objects, with 5 step callbacks, against 16 cpSpaceStep
// (0.001) of an identical space built straight on the library.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <mutex>
#include <vector>

#include "core/mempool.h"
#include "objects/obj.h"
#include "objects/dispres.h"
#include "objects/phys2d.h"

namespace {

// 300 warm frames of 16 steps make 4,800 steps before timing starts; both benchmarks use the same
// count, so their timed parts start equally far into the fall.
constexpr int kCircles = 500, kKinematic = 20, kCallbacks = 5, kWarmFrames = 300;
constexpr float kRadius = 1.0f, kMass = 1.0f;

// The same scene for both: a floor of 18 segments, 25 wide each, between two walls (the first
// and the last segment), and the circles in a grid above it.
void Segment(int i, cpVect* a, cpVect* b) {
  // The walls rise 200 from the ends of the floor, x = -225 and x = 225.
  if (i == 0 || i == kKinematic - 1) {
    const double x = i == 0 ? -225.0 : 225.0;
    *a = cpv(x, 0.0), *b = cpv(x, 200.0);
    return;
  }
  // Index 0 is a wall, hence i - 1: segment 1 spans -225 to -200 and segment 18 spans 200 to 225,
  // so the floor meets both walls without a gap.
  const double x = -225.0 + 25.0 * (i - 1);
  *a = cpv(x, 0.0), *b = cpv(x + 25.0, 0.0);
}
// 25 columns from x = -200 to 184, and 20 rows from y = 10 to 67. Rows are 3 apart and a circle is
// 2 across, so none overlap at the start. Circle 26 sits at (-184, 13).
cpVect CirclePos(int i) { return cpv(-200.0 + 16.0 * (i % 25), 10.0 + 3.0 * (i / 25)); }

std::once_flag gPools;
int gCalls;

// The benchmark library may call a benchmark several times, so the old scene is shut down first;
// only the pools outlive it.
void LayerScene() {
  std::call_once(gPools, [] { MMS_InitDefault(); });
  Physics2D_Shutdown();
  ObjShutdown();
  ObjInit();
  ObjReset(0);
  ObjCreateRoots();
  Physics2D_Enable();
  const float gravity[2] = {0.0f, -90.0f};
  Physics2D_SetParams(1, gravity);
  Physics2D_Init();
  for (int i = 0; i < kKinematic; ++i) {
    Obj* display = nullptr;
    ObjCreate(&display, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    Obj* phys = nullptr;
    Physics2D_CreateObj(&phys, ObjChildList(display), 0);
    cpVect a, b;
    Segment(i, &a, &b);
    // The coordinates are multiples of 25, so narrowing them to float loses nothing against the
    // peer's doubles.
    const float fa[2] = {static_cast<float>(a.x), static_cast<float>(a.y)};
    const float fb[2] = {static_cast<float>(b.x), static_cast<float>(b.y)};
    Physics2D_AddSegment(phys, 0, fa, fb, 0.5f);
  }
  for (int i = 0; i < kCircles; ++i) {
    Obj* folder = nullptr;
    ObjCreate(&folder, OBJSUB_GROUP, sizeof(ObjGroup), 1);
    Obj* phys = nullptr;
    Physics2D_CreateObj(&phys, ObjChildList(folder), 1);
    const cpVect p = CirclePos(i);
    Physics2D_Body(phys)->initPos[0] = static_cast<float>(p.x);
    Physics2D_Body(phys)->initPos[1] = static_cast<float>(p.y);
    Physics2D_AddCircle(phys, kMass, kRadius, nullptr);
    if (i < kCallbacks) {
      // A lambda without captures converts to a plain function pointer, so the counter has to come
      // in through the user pointer.
      Physics2D_AddStepCallback(
          phys, nullptr, [](Obj*, Obj*, int, void* n) { ++*static_cast<int*>(n); }, &gCalls);
    }
  }
}

void BM_Step500(benchmark::State& state) {
  LayerScene();
  for (int i = 0; i < kWarmFrames; ++i) Physics2D_Step(16);
  for (auto _ : state) {
    Physics2D_Step(16);
    benchmark::DoNotOptimize(Physics2D_GetSteppedTime());
  }
  state.counters["steps"] = Physics2D_GetSteppedTime();
  Physics2D_Shutdown();
  ObjShutdown();
}
BENCHMARK(BM_Step500)->Name("Step500")->Unit(benchmark::kMicrosecond);

void BM_Step500_Peer(benchmark::State& state) {
  cpSpace* space = cpSpaceNew();
  cpSpaceSetGravity(space, cpv(0, -90));
  for (int i = 0; i < kKinematic; ++i) {
    cpBody* body = cpSpaceAddBody(space, cpBodyNewKinematic());
    cpVect a, b;
    Segment(i, &a, &b);
    cpSpaceAddShape(space, cpSegmentShapeNew(body, a, b, 0.5));
  }
  // Rounded to float and widened again; for this mass and radius the moment is 0.5, which float
  // holds exactly.
  const double moment = static_cast<float>(cpMomentForCircle(kMass, 0, kRadius, cpvzero));
  for (int i = 0; i < kCircles; ++i) {
    cpBody* body = cpSpaceAddBody(space, cpBodyNew(kMass, moment));
    cpBodySetPosition(body, CirclePos(i));
    cpSpaceAddShape(space, cpCircleShapeNew(body, kRadius, cpvzero));
  }
  for (int i = 0; i < kWarmFrames * 16; ++i) cpSpaceStep(space, 0.001);
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) cpSpaceStep(space, 0.001);
    benchmark::ClobberMemory();
  }
  // Chipmunk locks the space while it walks shapes or bodies and refuses removals then, so the
  // pointers are gathered first.
  std::vector<cpShape*> shapes;
  std::vector<cpBody*> bodies;
  cpSpaceEachShape(
      space, [](cpShape* s, void* v) { static_cast<std::vector<cpShape*>*>(v)->push_back(s); },
      &shapes);
  cpSpaceEachBody(
      space, [](cpBody* b, void* v) { static_cast<std::vector<cpBody*>*>(v)->push_back(b); },
      &bodies);
  // Shapes go before bodies because removing a shape still uses its body. cpSpaceFree frees
  // neither.
  for (cpShape* shape : shapes) cpSpaceRemoveShape(space, shape), cpShapeFree(shape);
  for (cpBody* body : bodies) cpSpaceRemoveBody(space, body), cpBodyFree(body);
  cpSpaceFree(space);
}
BENCHMARK(BM_Step500_Peer)->Name("Step500_Peer")->Unit(benchmark::kMicrosecond);

}  // namespace

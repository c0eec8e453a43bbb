/*
 * Keeps a static table of timing rows, all measured on one filtered microsecond clock. A start
 * stores the clock's total in the row and a stop adds the difference to the row's total. Row
 * access goes through PerfCounterGet, which fills in the names and keep flags on first use, so no
 * set-up call is needed.
 */
#include "core/perfcounter.h"

#include <string.h>

#include "core/clock.h"

// The position here is the row's index. Leading spaces and tabs belong to the name, and
// PerfCounterFind needs them to match.
static const char* const kNames[PERF_COUNTER_COUNT] = {
    "Frame",
    "FPS",
    "GameLoopDelta",
    "CPU Time",
    "System",
    "Wind Update",
    "WindTransform",
    "EnvCol Collision",
    "EnvCol Update",
    "Input",
    "Proc",
    "Obj Loop",
    "Obj Count",
    "Obj Create",
    "  Func",
    "  Ani",
    "  SceneLoad",
    "\tSceneLoop",
    "\tNMBLoad",
    "\tFileLoad",
    "\tFileFind",
    "  Vel",
    "  ExeContext",
    "  Bone FX",
    "  WaitFor",
    "  Build VM",
    "  Colas",
    "  Col Tests",
    "  Prop Col",
    "  Prop Col Tris",
    "  Skel Col",
    "  Skel Col Tris",
    "GndCol",
    "GndCol Tests",
    "  DispRes",
    "   DispSng",
    "   DispGrp",
    "   Resolve",
    "SkelMats",
    "SkelVerts",
    "Triggers",
    "Physics",
    "PhysIO",
    "PhysSim",
    "PhysNumStatic",
    "PhysNumDynam",
    "glcgz",
    "ogg_player",
    "Mesh Rand Pt Sel",
    "Worker Bee - M",
    "Worker Bee - 1",
    "GameTemp",
    "Render Loop",
    "Frame Init",
    "  Flip",
    "  Cam",
    "Scene",
    "ShadMaps",
    "PostFX",
    "SetShader",
    "SetLightGroup",
    "UniformData",
    "UniformDataGL",
    "UniformBlock",
    "UniformBlockGL",
    "Vertex Data",
    "Index Data",
    "Fur Layers",
    "RListRender",
    "Total Vrts",
    " Scene Vrts",
    " Shad Vrts",
    " Refl Vrts",
    " DrawArry Vrts",
    " TexQuad Vrts",
    "Tris (Quads)",
    "ObjCull",
    "SetFog",
    "DispSingle",
    "DispGroup",
    "Sort",
    "DirLgts (shad)",
    "PntLgts (hAmb)",
    "SpotLgts (shad)",
    "PartEmitters",
    "Create",
    "Update",
    "Render",
    "Render MemCpy",
    "Quads",
};
// Matched by text against kNames, so renaming a row there without changing it here would make
// PerfCounterResetAll clear it.
static const char* const kKept[] = {"Frame", "CPU Time", "PhysNumStatic", "PhysNumDynam",
                                    "Render Loop"};

static PerfCounter gCounters[PERF_COUNTER_COUNT];
static bool gNamed;

static void NameRows() {
  if (gNamed) return;
  gNamed = true;
  for (int i = 0; i < PERF_COUNTER_COUNT; ++i) {
    // Copies at most 63 characters; the table starts zeroed, so the last byte still ends the
    // string.
    strncpy(gCounters[i].name, kNames[i], PERF_COUNTER_NAME_SIZE - 1);
    for (const char* kept : kKept) {
      if (strcmp(kNames[i], kept) == 0) gCounters[i].keep = 1;
    }
  }
}

PerfCounter* PerfCounterGet(int index) {
  if (index < 0 || index >= PERF_COUNTER_COUNT) return nullptr;
  NameRows();
  return &gCounters[index];
}

// Searches the constant names, so it works before the rows have been named.
int PerfCounterFind(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < PERF_COUNTER_COUNT; ++i) {
    if (strcmp(kNames[i], name) == 0) return i;
  }
  return -1;
}

uint64_t PerfClockUs() {
  static uint64_t last;
  static uint64_t total;
  static bool started;
  const uint64_t reading = static_cast<uint64_t>(ClockMonoUs());
  // Readings 100, 350, 300, 400 add 0, 250, 0 and 100. The last reading is stored even when its
  // step is dropped, so counting goes on from the new time. A gap of over 60 s between two calls
  // is dropped as well.
  if (started && reading >= last && reading - last <= 60000000ull) total += reading - last;
  started = true;
  last = reading;
  return total;
}

void PerfCounterStart(int index) {
  PerfCounter* c = PerfCounterGet(index);
  // A second start while running keeps the first start time and does not raise the count.
  if (!c || c->running) return;
  c->start = PerfClockUs();
  c->count++;
  c->running = 1;
}

uint64_t PerfCounterStop(int index) {
  PerfCounter* c = PerfCounterGet(index);
  if (!c) return 0;
  // Cannot go below zero after a start, since the clock's total never decreases.
  const uint64_t elapsed = PerfClockUs() - c->start;
  c->total += elapsed;
  c->running = 0;
  return elapsed;
}

// Clears a kept row too; the keep flag matters just to PerfCounterResetAll. The name and the flag
// stay.
void PerfCounterReset(int index) {
  PerfCounter* c = PerfCounterGet(index);
  if (!c) return;
  c->start = 0;
  c->total = 0;
  c->count = 0;
  c->running = 0;
}

void PerfCounterResetAll() {
  for (int i = 0; i < PERF_COUNTER_COUNT; ++i) {
    // Going through PerfCounterGet sets the keep flags before they are tested, even when this is
    // the first call made.
    if (!PerfCounterGet(i)->keep) PerfCounterReset(i);
  }
}

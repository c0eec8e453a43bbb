// Wind: presets and their files, the noise and its bake, the drift, lean sampling and
// interpolation, the collision wobble, the wind object's step and the wind-lean deformation.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/frameclock.h"
#include "core/hashtable.h"
#include "datatypes/rtdtcore.h"
#include "effects/wind.h"
#include "effects/windlean.h"
#include "objects/dispres.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "core/workerbee.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// The lean matrix an instance should hold under the current wind: the turn about its lean axis by
// 0.2 lean after the shear along the wind by 0.8 lean.
Mat3 ExpectedLeanMatrix(const WindLeanInstance& in) {
  const WindParams* cur = WindCurrent();
  const Vec3 neg{cur->negDir[0], cur->negDir[1], cur->negDir[2]};
  Mat3 r1, r2, expect;
  Mat3FromAxisAngle(&r1, &in.leanAxis, 0.2f * in.lean);
  Mat3Shear(&r2, &in.up, &neg, 0.8f * in.lean);
  Mat3Mul(&expect, &r1, &r2);
  return expect;
}

std::vector<uint8_t> Lattice(uint8_t fill) { return std::vector<uint8_t>(WIND_NOISE_BYTES, fill); }

class Wind : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    const std::string source = testenv::SourceDataDir();
    testenv::WriteFile(roots_.data("prod/headers/core_rtdt_datatypes.h"),
                       testenv::ReadFile(source + "/prod/headers/core_rtdt_datatypes.h"));
    ASSERT_EQ(0, CoreRTDT_Init());
    // A noise file of the full size: the start-up reads it and bakes nothing.
    noise_ = Lattice(51);
    WriteNoise(noise_);
    testenv::TruncateGameLog();
    ASSERT_GE(EnvironAnimInit(), -1);
    // The structs match the data's record types.
    EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));
    WindNoiseUse(noise_.data());
  }
  void TearDown() override {
    WindNoiseUse(nullptr);
    CoreRTDT_Shutdown();
    ResTest::TearDown();
  }
  std::string NoisePath() {
    char path[FILEACCESS_PATH_MAX];
    EXPECT_EQ(0, FileAccess_GetFolder("WIND_NOISE", path, sizeof path));
    return path;
  }
  void WriteNoise(const std::vector<uint8_t>& bytes) {
    testenv::WriteFile(NoisePath(), std::string(bytes.begin(), bytes.end()));
  }
  void WriteWind(const std::string& name, const std::string& body) {
    testenv::WriteFile(roots_.data("prod/conf/wind/" + name),
                       "# RTDT Data Type WindParams\n" + body);
  }
  void WriteEnvCol(const std::string& name, const std::string& body) {
    testenv::WriteFile(roots_.data("prod/conf/envCol/" + name),
                       "# RTDT Data Type EnvColParams\n" + body);
  }
  // A wind current from now on: updateInterval, smoothStep, amplitude; its direction set.
  void UseWind(uint32_t interval, uint32_t smooth, float amplitude = 0.5f) {
    WindParams* s = WindSlot(1);
    *s = *WindSlot(0);
    snprintf(s->name, sizeof s->name, "test");
    s->updateInterval = interval;
    s->smoothStep = smooth;
    s->amplitude = amplitude;
    s->speed = 0;
    ASSERT_EQ(0, WindSetPreset("test"));
    WindUpdate(0);
    WindUpdate(0);  // the change is one update old: instances keep their intervals
  }
  // A collision-reaction preset of this name and wobble length (40 degrees at most, half the
  // amplitude, two oscillations), entered: the category is read-only, nothing is written.
  void EnterEnvCol(const char* name, float duration) {
    EnvColParams e{};
    snprintf(e.name, sizeof e.name, "%s", name);
    e.maxAngle = 40;
    e.duration = duration;
    e.amplitude = 0.5f;
    e.oscillations = 2;
    EnvColSave(&e);
    ASSERT_NE(nullptr, EnvColFind(name));
  }
  WindObj MakeWind(int count, int physics = 0, const char* preset = "") {
    WindObj w;
    memset(&w, 0, sizeof w);
    std::vector<Vec3> pos(count, Vec3{1, 2, 3});
    std::vector<float> stiff(count, 1.0f);
    EXPECT_EQ(0,
              WindObjAddInstances(&w, pos.data(), stiff.data(), count, physics, nullptr, preset));
    return w;
  }
  std::vector<uint8_t> noise_;
};

TEST(WindNoiseSample, WrapsAndBlendsWithTheCosineWeight) {
  std::vector<uint8_t> n(WIND_NOISE_BYTES, 0);
  n[255] = 255;  // byte (255, 0, 0)
  const struct {
    float x, y, z, expect;
  } cases[] = {
      {255.0f, 0, 0, 1.0f},        {255.5f, 0, 0, 0.5f},    {-0.5f, 0, 0, 0.5f},
      {511.0f, 0, 0, 1.0f},        {254.5f, 0, 0, 0.5f},    {0.0f, 0, 0, 0.0f},
      {254.75f, 0, 0, 0.8536f},    {255.0f, 0.5f, 0, 0.5f}, {255.0f, 0, -0.5f, 0.5f},
      {255.0f, 0.5f, 0.5f, 0.25f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.expect, WindNoiseSample(n.data(), c.x, c.y, c.z), 1e-3)
        << c.x << " " << c.y << " " << c.z;
  EXPECT_TRUE(std::isfinite(WindNoiseSample(n.data(), NAN, INFINITY, -1e30f)));
}

TEST(WindNoiseBake, SmallLatticeIsSmoothedSeededNoiseAndRepeats) {
  std::vector<uint8_t> a(8 * 8 * 8), b(8 * 8 * 8);
  ASSERT_EQ(0, WindNoiseBake(a.data(), 8));
  ASSERT_EQ(0, WindNoiseBake(b.data(), 8));
  EXPECT_EQ(a, b);
  int lo = 255, hi = 0;
  for (uint8_t v : a) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
  EXPECT_LT(lo, hi);  // not flat
  EXPECT_GT(lo, 0);   // smoothing pulls the extremes in
  EXPECT_LT(hi, 255);
  EXPECT_EQ(-1, WindNoiseBake(nullptr, 8));
}

TEST_F(Wind, PresetFilesFillSlotsInWalkOrderUpTo63) {
  for (int i = 0; i < 70; i++) {
    char name[32];
    snprintf(name, sizeof name, "w%02d.txt", i);
    WriteWind(name, "speed = 0.1\nnoiseScale = 0.02\nupdateInterval = 4\n");
  }
  ASSERT_GE(EnvironAnimInit(), -1);
  EXPECT_STREQ("default", WindSlot(0)->name);
  int taken = 0;
  for (int i = 1; i < WIND_SLOTS; i++) taken += WindSlot(i)->name[0] != 0;
  EXPECT_EQ(63, taken);
  EXPECT_EQ(4u, WindSlot(1)->updateInterval);

  // "WIND" with slot 0's name restores the default (at the next wind step).
  ASSERT_EQ(0, WindSetPreset(WindSlot(5)->name));
  WindUpdate(0);
  EXPECT_EQ(4u, WindCurrent()->updateInterval);
  ASSERT_EQ(0, WindSetPreset("default"));
  WindUpdate(0);
  EXPECT_STREQ("default", WindCurrent()->name);
  EXPECT_EQ(0u, WindCurrent()->updateInterval);

  // A name after the first empty slot is not found and changes nothing.
  std::string beyond = WindSlot(6)->name;
  WindSlot(5)->name[0] = '\0';
  EXPECT_EQ(-1, WindSetPreset(beyond.c_str()));
  WindUpdate(0);
  EXPECT_STREQ("default", WindCurrent()->name);
}

TEST_F(Wind, BadPresetFilesTakeNoSlot) {
  WriteWind("zero.txt", "noiseScale = 0\n");
  WriteWind("negative.txt", "noiseScale = -1\n");
  WriteWind("unknown.txt", "noiseScale = 0.02\nbogus = 3\n");
  WriteWind("short.txt", "noiseScale = 0.0");
  testenv::WriteFile(roots_.data("prod/conf/wind/empty.txt"), "");
  WriteWind("good.txt", "noiseScale = 0.05\n");
  testenv::TruncateGameLog();
  ASSERT_GE(EnvironAnimInit(), -1);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("noiseScale 0 is not above 0"));
  for (int i = 1; i < WIND_SLOTS; i++) {
    const WindParams* s = WindSlot(i);
    if (!s->name[0]) break;
    EXPECT_GT(s->noiseScale, 0.0f) << s->name;
  }
  EXPECT_EQ(0, WindSetPreset("good"));
  EXPECT_EQ(-1, WindSetPreset("zero"));
  EXPECT_EQ(-1, WindSetPreset("windNoise"));  // the noise file in the same folder is no preset

  testenv::Mutator mutate(58);
  const std::string good = "# RTDT Data Type WindParams\nnoiseScale = 0.05\nspeed = 1\n";
  for (int i = 0; i < 60; i++) {
    testenv::WriteFile(roots_.data("prod/conf/wind/m.txt"), mutate(good));
    ASSERT_GE(EnvironAnimInit(), -1);
    EXPECT_EQ(0, WindSetPreset("good"));
    WindUpdate(16);
    EXPECT_TRUE(std::isfinite(WindCurrent()->noiseOffset[0]));
  }
}

TEST_F(Wind, EnvColFilesRoundOscillationsAndSkipBadOnes) {
  WriteEnvCol("a.txt", "name = bush\nmaxAngle = 20\nduration = 500\noscillations = 2.7\n");
  WriteEnvCol("b.txt", "name = \nmaxAngle = 20\n");
  WriteEnvCol("c.txt", "name = odd\nnope = 1\n");
  testenv::WriteFile(roots_.data("prod/conf/envCol/d.txt"), "");
  ASSERT_GE(EnvironAnimReinit(), -1);
  const EnvColParams* bush = EnvColFind("bush");
  ASSERT_NE(nullptr, bush);
  EXPECT_EQ(2.0f, bush->oscillations);
  EXPECT_EQ(500.0f, bush->duration);
  const EnvColParams* def = EnvColFind("default");
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(45.0f, def->maxAngle);

  testenv::Mutator mutate(5);
  const std::string good = "# RTDT Data Type EnvColParams\nname = m\nduration = 100\n";
  for (int i = 0; i < 60; i++) {
    testenv::WriteFile(roots_.data("prod/conf/envCol/m.txt"), mutate(good));
    ASSERT_GE(EnvironAnimReinit(), -1);
    EXPECT_NE(nullptr, EnvColFind("bush"));
  }
}

TEST_F(Wind, MissingNoiseIsBakedOnceAndReadAfter) {
  // The fixture wrote a short file: the next start bakes the lattice again.
  WindNoiseUse(nullptr);
  unlink(NoisePath().c_str());
  ASSERT_GE(EnvironAnimReinit(), -1);  // the run keeps the lattice it has
  testenv::TruncateGameLog();
  std::string log;
  ASSERT_EQ(0, WindNoiseLoad());
  log = testenv::ReadGameLog();
  const size_t baking =
      log.find("Pre-baking smooth noise texture (this will only happen this one time)...\n");
  ASSERT_NE(std::string::npos, baking) << log;
  EXPECT_NE(std::string::npos, log.find("DONE!\n", baking)) << log;
  EXPECT_EQ(static_cast<size_t>(WIND_NOISE_BYTES), testenv::ReadFile(NoisePath()).size());
  std::vector<uint8_t> baked(WindNoise(), WindNoise() + WIND_NOISE_BYTES);

  testenv::TruncateGameLog();
  ASSERT_EQ(0, WindNoiseLoad());
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Pre-baking"));
  EXPECT_EQ(0, memcmp(baked.data(), WindNoise(), WIND_NOISE_BYTES));
}

TEST_F(Wind, AFailedNoiseSaveIsLogged) {
  WindNoiseUse(nullptr);
  const std::string path = NoisePath();
  unlink(path.c_str());
  mkdir(path.c_str(), 0755);  // a folder where the file should go: the save fails
  testenv::TruncateGameLog();
  ASSERT_EQ(0, WindNoiseLoad());
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("could not save the wind noise"));
  EXPECT_NE(std::string::npos, log.find("DONE!\n"));
  EXPECT_NE(nullptr, WindNoise());
  rmdir(path.c_str());
}

// The start maps the noise file (read as its pages are first sampled, never all at once) and
// the lean instances load nothing.
TEST_F(Wind, TheStartMapsTheNoiseAndLeanInstancesLoadNothing) {
  WindNoiseUse(nullptr);
  WindNoiseRelease();
  noise_ = Lattice(77);
  WriteNoise(noise_);
  testenv::TruncateGameLog();
  ASSERT_GE(EnvironAnimReinit(), -1);
  const uint8_t* at = WindNoise();
  ASSERT_NE(nullptr, at);
  EXPECT_EQ(77, at[0]);
  EXPECT_EQ(77, at[WIND_NOISE_BYTES - 1]);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Pre-baking"));
  EXPECT_NE(std::string::npos, testenv::ReadFile("/proc/self/maps").find(NoisePath()))
      << "the noise file is mapped";
  WindObj w;
  memset(&w, 0, sizeof w);
  Vec3 p{3, 0, 7};
  ASSERT_EQ(0, WindObjAddInstances(&w, &p, nullptr, 1, 0, nullptr, ""));
  EXPECT_EQ(at, WindNoise());
  WindObjFree(&w);
  // A second start keeps the run's lattice.
  ASSERT_GE(EnvironAnimReinit(), -1);
  EXPECT_EQ(at, WindNoise());
}

TEST_F(Wind, DriftStaysWithinOnePeriodAndChangeFlagLastsOneUpdate) {
  WindParams* s = WindSlot(1);
  *s = *WindSlot(0);
  snprintf(s->name, sizeof s->name, "fast");
  s->speed = 900.0f;
  s->angle = 0.6f;
  WindUpdate(0);
  ASSERT_EQ(0, WindSetPreset("fast"));
  EXPECT_STREQ("default", WindCurrent()->name) << "held until the wind step";
  WindUpdate(0);
  EXPECT_EQ(WIND_FLAG_CHANGED | WIND_FLAG_RECOMPUTED, WindCurrent()->flags);
  EXPECT_NEAR(sinf(0.6f), WindCurrent()->dir[0], 1e-5);
  EXPECT_NEAR(-cosf(0.6f), WindCurrent()->negDir[2], 1e-5);
  WindUpdate(16);
  EXPECT_EQ(0u, WindCurrent()->flags);
  const float period = 256.0f / s->noiseScale;
  for (int ms : {16, 33, 1000, 100000, 5000000}) {
    WindUpdate(ms);
    for (int i = 0; i < 3; i++) {
      EXPECT_LT(fabsf(WindCurrent()->noiseOffset[i]), period) << ms;
      EXPECT_TRUE(std::isfinite(WindCurrent()->noiseOffset[i]));
    }
  }
}

TEST_F(Wind, LeanIsNoiseTimesAmplitudeLessAFifth) {
  const struct {
    uint8_t fill;
    float amplitude, stiffness, expect;
  } cases[] = {
      {51, 0.5f, 1.0f, 0.0f},              // 0.2 x a - a / 5
      {255, 0.5f, 1.0f, 0.8f * 0.5f},      // 1.0
      {255, 0.5f, 2.0f, 0.8f * 0.5f * 2},  // stiffness multiplies
      {0, 0.5f, 1.0f, -0.1f},              // 0
  };
  for (const auto& c : cases) {
    noise_ = Lattice(c.fill);
    WindNoiseUse(noise_.data());
    UseWind(1, 0, c.amplitude);
    WindObj w;
    memset(&w, 0, sizeof w);
    Vec3 p{3, 0, 7};
    ASSERT_EQ(0, WindObjAddInstances(&w, &p, &c.stiffness, 1, 0, nullptr, ""));
    WindObjUpdateLean(&w, 16);
    EXPECT_NEAR(c.expect, w.instances[0].lean, 1e-5) << int(c.fill);
    const WindLeanInstance& in = w.instances[0];
    const Mat3 expect = ExpectedLeanMatrix(in);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(expect.m[k], in.leanMatrix.m[k], 1e-3) << k;
    WindObjFree(&w);
  }
}

// The same lean under a wind from another direction: the matrix follows the new direction at
// once, though the lean's turn stays on the same step of the table.
TEST_F(Wind, ANewDirectionRebuildsTheLeanMatrix) {
  noise_ = Lattice(255);
  WindNoiseUse(noise_.data());
  UseWind(1, 0);
  WindObj w = MakeWind(1);
  WindObjUpdateLean(&w, 16);
  const float lean = w.instances[0].lean;
  WindParams* s = WindSlot(2);
  *s = *WindSlot(1);
  snprintf(s->name, sizeof s->name, "turned");
  s->angle += 1.0f;
  ASSERT_EQ(0, WindSetPreset("turned"));
  WindUpdate(0);
  WindObjUpdateLean(&w, 16);
  const WindLeanInstance& in = w.instances[0];
  ASSERT_EQ(lean, in.lean);
  const Mat3 expect = ExpectedLeanMatrix(in);
  for (int k = 0; k < 9; k++) EXPECT_NEAR(expect.m[k], in.leanMatrix.m[k], 1e-3) << k;
  WindObjFree(&w);
}

// Frame after frame, sampled or interpolated, the matrix is the turn after the shear of that
// frame's lean.
TEST_F(Wind, EveryFrameTheMatrixFollowsTheLean) {
  std::mt19937 rng(3);
  for (uint8_t& b : noise_) b = static_cast<uint8_t>(rng());
  UseWind(4, 1, 0.9f);
  WindCurrent()->speed = 40.0f;
  WindObj w = MakeWind(3);
  for (int frame = 0; frame < 16; frame++) {
    WindUpdate(16);
    WindObjUpdateLean(&w, 16);
    for (uint32_t i = 0; i < w.count; i++) {
      const WindLeanInstance& in = w.instances[i];
      const Mat3 expect = ExpectedLeanMatrix(in);
      for (int k = 0; k < 9; k++)
        ASSERT_NEAR(expect.m[k], in.leanMatrix.m[k], 2e-3) << frame << " " << i << " " << k;
    }
  }
  WindObjFree(&w);
}

TEST_F(Wind, StaggeredSamplingAndInterpolation) {
  UseWind(4, 0);
  WindObj w = MakeWind(6);
  // Frame by frame: which instances sample. The first samples come after 4, 3, 2, 1, 4, 3 frames.
  std::vector<std::vector<int>> sampled;
  for (int frame = 0; frame < 10; frame++) {
    std::vector<int> now;
    for (int k = 0; k < 6; k++) w.instances[k].nextLean = 100.0f + k;  // a mark, overwritten
    WindObjUpdateLean(&w, 16);
    for (int k = 0; k < 6; k++)
      if (w.instances[k].sinceSample == 0) now.push_back(k);
    sampled.push_back(now);
  }
  // Frame 0 takes everyone's first sample; then each interval elapses.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), sampled[0]);
  EXPECT_EQ((std::vector<int>{3}), sampled[1]);
  EXPECT_EQ((std::vector<int>{2}), sampled[2]);
  EXPECT_EQ((std::vector<int>{1, 5}), sampled[3]);
  EXPECT_EQ((std::vector<int>{0, 4}), sampled[4]);
  EXPECT_EQ((std::vector<int>{3}), sampled[5]);  // later samples every 4 frames
  EXPECT_EQ((std::vector<int>{2}), sampled[6]);
  EXPECT_EQ((std::vector<int>{1, 5}), sampled[7]);
  EXPECT_EQ((std::vector<int>{0, 4}), sampled[8]);
  WindObjFree(&w);

  // Between samples the lean moves from prev to next: linear, or by (1 - cos pi F) / 2.
  for (uint32_t smooth : {0u, 1u}) {
    UseWind(4, smooth);
    WindObj v = MakeWind(1);
    WindObjUpdateLean(&v, 16);  // first sample: interval 4
    v.instances[0].prevLean = 0.0f;
    v.instances[0].nextLean = 1.0f;
    for (int f = 1; f < 4; f++) {
      WindObjUpdateLean(&v, 16);
      float F = f / 4.0f;
      float expect = smooth ? (1.0f - cosf(3.14159265f * F)) / 2.0f : F;
      EXPECT_NEAR(expect, v.instances[0].lean, 1e-5) << smooth << " " << f;
    }
    WindObjUpdateLean(&v, 16);  // sample: the lean starts the interval at prev (= 1)
    EXPECT_EQ(0u, v.instances[0].sinceSample);
    EXPECT_NEAR(1.0f, v.instances[0].lean, 1e-6);
    WindObjFree(&v);
  }
}

TEST_F(Wind, ContactPushesAndItsEndStartsADecayingWobble) {
  EnterEnvCol("springy", 100);
  UseWind(1, 0);
  WindObj w = MakeWind(1, 1, "springy");
  WindLeanInstance* in = &w.instances[0];
  ASSERT_EQ(1, in->physics);

  // Touching: half way in.
  const Vec3 centre{0, 0, 0}, collider{1.5f, 0, 0};
  ASSERT_EQ(1, WindApplyContact(in, &centre, 1.0f, &collider, 2.0f));
  EXPECT_NEAR(1.0f, in->contactDir.x, 1e-6);
  EXPECT_NEAR(0.5f, in->damping, 1e-6);  // 1 - (3 - 1.5) / 3
  const Vec3 far{10, 0, 0};
  EXPECT_EQ(0, WindApplyContact(in, &centre, 1.0f, &far, 2.0f));
  WindObjUpdateLean(&w, 10);
  EXPECT_EQ(1, in->wasHit);
  EXPECT_EQ(0, in->hit);

  // The contact ends: a wobble of 100 ms whose push decays with wobbleLeft / duration.
  std::vector<float> pushes;
  int frames = 0;
  do {
    WindObjUpdateLean(&w, 10);
    frames++;
    for (float v : in->leanMatrix.m) ASSERT_TRUE(std::isfinite(v));
  } while (in->wobbling && frames < 50);
  EXPECT_EQ(11, frames);  // 100, 90, ..., 0, then below 0 ends it
  EXPECT_EQ(1.0f, in->damping);
  WindObjFree(&w);
}

TEST_F(Wind, ZeroDurationMakesNoWobbleAndNoNaN) {
  EnterEnvCol("stiff", 0);
  UseWind(1, 0);
  WindObj w = MakeWind(1, 1, "stiff");
  WindLeanInstance* in = &w.instances[0];
  const Vec3 centre{0, 0, 0}, collider{1.0f, 0, 0};
  for (int ms : {16, 0}) {  // a standing game clock too
    WindApplyContact(in, &centre, 1.0f, &collider, 1.0f);
    WindObjUpdateLean(&w, ms);
    WindApplyContact(in, &centre, 1.0f, &collider, 1.0f);  // a new contact in the same frame
    WindObjUpdateLean(&w, ms);
    WindObjUpdateLean(&w, ms);  // the contact ended
    EXPECT_EQ(0, in->wobbling);
    for (float v : in->leanMatrix.m) EXPECT_TRUE(std::isfinite(v));
  }
  WindObjFree(&w);
}

TEST_F(Wind, SaveCurrentStoresASlotAndFullTableRefuses) {
  WindSaveCurrent("mine");  // entered; the category's files are read-only
  EXPECT_EQ(0, WindSetPreset("mine"));
  WindUpdate(0);
  EXPECT_STREQ("mine", WindCurrent()->name);
  for (int i = 1; i < WIND_SLOTS; i++)
    if (!WindSlot(i)->name[0]) snprintf(WindSlot(i)->name, 32, "s%d", i);
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, WindSaveCurrent("another"));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("Error! Too many wind presets created!\n"));
  WindUpdate(0);
  EXPECT_STREQ("mine", WindCurrent()->name);
}

// ---- The object and the lean job ----

TEST_F(Wind, StepUnderAnUndrawnParentOnlyMarksIt) {
  WindObjRegister();
  UseWind(1, 0);
  Obj* disp = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  WindObj* w = WindObjCreate(disp);
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(w, WindObjOf(disp));
  Vec3 p{0, 0, 0};
  ASSERT_EQ(0, WindObjAddInstances(w, &p, nullptr, 1, 0, disp, ""));
  noise_ = Lattice(255);
  WindNoiseUse(noise_.data());
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_WIND);
  disp->state &= ~OBJ_STATE_DRAWN;
  disp->lnk.flags &= ~OBJ_FLAG_BOUND;
  ops->step(&w->obj, disp, 0);
  EXPECT_TRUE(disp->lnk.flags & OBJ_FLAG_BOUND);
  EXPECT_EQ(0.0f, w->instances[0].lean);
  disp->state |= OBJ_STATE_DRAWN;
  ops->step(&w->obj, disp, 0);
  EXPECT_GT(w->instances[0].lean, 0.0f);
  // Mode 1 leans the whole object through its motion hook.
  Mat34 m{};
  m.rot.m[0] = m.rot.m[4] = m.rot.m[8] = 1;
  EXPECT_EQ(1, ops->motion(&w->obj, 0, &m));
  EXPECT_NE(1.0f, m.rot.m[4]);
  // In the velocity sum the lean turns the motion of the children after it (a fixed transform
  // that moved up 1 in a step of 1 ms) and counts for nothing itself.
  Obj* fixed = Make(OBJSUB_TRANSFORM, disp, sizeof(ObjTransform));
  Mat34 at;
  const Vec3 up = {0, 1, 0};
  Mat34Compose(&at, nullptr, nullptr, nullptr);
  ObjTransformSet(fixed, &at);
  Mat34Compose(&at, nullptr, &up, nullptr);
  ObjTransformSet(fixed, &at);
  FrameClock.prevGameMs = 1;
  Vec3 linear, angular;
  EXPECT_EQ(1, ObjGetMotionVelocity(disp, &linear, &angular));
  FrameClock.prevGameMs = 0;
  int stride = 0;
  const Mat3* lean = WindObjGetLeanMatrix(w, &stride);
  ASSERT_NE(nullptr, lean);
  EXPECT_NEAR(lean->m[3], linear.x, 1e-6f);
  EXPECT_NEAR(lean->m[4], linear.y, 1e-6f);
  EXPECT_NEAR(lean->m[5], linear.z, 1e-6f);
}

TEST_F(Wind, SubmissionOnlyForTwoOrMoreInstances) {
  WindObjRegister();
  Obj* disp = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  WindObj* w = WindObjCreate(disp);
  Vec3 p[2] = {{0, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(0, WindObjAddInstances(w, p, nullptr, 1, 0, disp, ""));
  EXPECT_EQ(1, WindObjGetMode(w));
  ASSERT_EQ(0, WorkerBee_Init());
  WindLeanSubmit(disp, &w->obj, 16);  // mode 1: leans in the update, no job
  WorkerBeeUpdate(1);
  EXPECT_EQ(0u, w->instances[0].sinceSample + w->instances[0].interval);
  ASSERT_EQ(0, WindObjAddInstances(w, p + 1, nullptr, 1, 0, disp, ""));
  EXPECT_EQ(2, WindObjGetMode(w));
  WindLeanSubmit(disp, &w->obj, 16);
  WorkerBeeUpdate(1);
  EXPECT_EQ(0u, w->instances[1].sinceSample);  // sampled by the job
  EXPECT_NE(0.0f, w->instances[1].nextLean);
  WorkerBee_Shutdown();
}

// The data set's demo plant: a stem and a crown, two sub-meshes of one mesh, standing on the
// ground.
class DemoPlant : public Wind {
 protected:
  void SetUp() override {
    Wind::SetUp();
    ASSERT_NO_FATAL_FAILURE(BuildDataPack("demo"));
    ASSERT_EQ(0, ResLoad(nullptr, "demo", 1));
    res_ = ResFind(nullptr, "demo_plant", RESSUB_DISP5, nullptr);
    ASSERT_NE(nullptr, res_);
    ASSERT_EQ(0, DispPayloadRead(res_, &pv_));
    // Its name parameters, as the display bind step reads them from the name text.
    const uint8_t* p = static_cast<const uint8_t*>(res_->data);
    ResParseDcParams(reinterpret_cast<const char*>(p + packfmt::kDispText +
                                                   packfmt::GetU32(p + packfmt::kDispText)),
                     &res_->params);
    // A noise that varies from cell to cell, and a wind that drifts through it.
    std::mt19937 rng(7);
    noise_.resize(WIND_NOISE_BYTES);
    for (uint8_t& b : noise_) b = static_cast<uint8_t>(rng());
    WindNoiseUse(noise_.data());
    WindParams* s = WindSlot(1);
    *s = *WindSlot(0);
    snprintf(s->name, sizeof s->name, "gusty");
    s->speed = 3.0f;
    s->amplitude = 0.9f;
    s->updateInterval = 4;
    s->smoothStep = 1;
    ASSERT_EQ(0, WindSetPreset("gusty"));
    WindObjRegister();
  }
  // The plant as the wind set-up of its resource makes it, with its own copy of the vertices.
  ObjDispRes* MakePlant() {
    Obj* obj = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    d->res = res_;
    d->draw.privateVertices = MemAllocObjData(pv_.vertexBytes);
    memcpy(d->draw.privateVertices, pv_.vertices, pv_.vertexBytes);
    EXPECT_EQ(0, WindSetupDisplay(obj, res_));
    return d;
  }
  // One frame's wind step and lean job; the deformed positions.
  std::vector<float> Frame(ObjDispRes* d) {
    WindUpdate(16);
    WindLeanInput* in = static_cast<WindLeanInput*>(MemAllocObjData(sizeof(WindLeanInput)));
    *in = WindLeanInput{&d->obj, WindObjOf(&d->obj), 16};
    WindLeanJob(in);
    std::vector<float> out;
    const uint8_t* v = static_cast<const uint8_t*>(d->draw.privateVertices);
    for (uint32_t i = 0; i < pv_.vertexCount; i++) {
      float p[3];
      memcpy(p, v + static_cast<size_t>(i) * pv_.vertexStride, sizeof p);
      out.insert(out.end(), p, p + 3);
    }
    return out;
  }
  ResNode* res_ = nullptr;
  DispPayloadView pv_{};
};

TEST_F(DemoPlant, ItsTwoPartsLeanFrameByFrame) {
  // Packed as two sub-meshes, each in its own space, both placed at the plant's foot.
  ASSERT_EQ(2u, pv_.subCount);
  ASSERT_EQ(48u, pv_.vertexCount);
  for (uint32_t i = 0; i < 2; i++) {
    const uint8_t* sub = pv_.subs + static_cast<size_t>(i) * packfmt::kSubSize;
    EXPECT_EQ(24u, packfmt::GetU32(sub + packfmt::kSubVertexCount));
    EXPECT_EQ(i * 24 * pv_.vertexStride, packfmt::GetU32(sub + packfmt::kSubVertices));
    EXPECT_FLOAT_EQ(110.0f, packfmt::GetF32(sub + packfmt::kSubPosition));
    EXPECT_FLOAT_EQ(-1960.0f, packfmt::GetF32(sub + packfmt::kSubPosition + 8));
  }
  EXPECT_EQ(1, ResParamInt(res_, "wind", 0));
  EXPECT_EQ(0, ResParamInt(res_, "buildvbo", 1));  // the lean writes a vertex copy, no buffer

  ObjDispRes* d = MakePlant();
  WindObj* w = WindObjOf(&d->obj);
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(2, WindObjGetMode(w));  // a lean instance a part: the wind-lean job
  std::vector<float> before = Frame(d);
  // Both parts stand at the foot: the stem's lowest corner stays close to it, the crown sits
  // above the stem.
  EXPECT_NEAR(110.0f, before[0], 40.0f);
  EXPECT_NEAR(-1960.0f, before[2], 40.0f);
  float crownLow = 1e9f;
  for (uint32_t i = 24; i < 48; i++) crownLow = fminf(crownLow, before[3 * i + 1]);
  EXPECT_GT(crownLow, 40.0f);
  for (int frame = 0; frame < 12; frame++) {
    std::vector<float> now = Frame(d);
    float moved[2] = {0, 0};  // the parts' largest move this frame
    for (uint32_t i = 0; i < 48; i++)
      for (int k = 0; k < 3; k++)
        moved[i / 24] = fmaxf(moved[i / 24], fabsf(now[3 * i + k] - before[3 * i + k]));
    EXPECT_GT(moved[0], 1e-4f) << frame;
    EXPECT_GT(moved[1], 1e-4f) << frame;
    // Past the first interval, which leans from upright: a lean, not a jump.
    if (frame >= 4) {
      EXPECT_LT(moved[0] + moved[1], 10.0f) << frame;
    }
    before = now;
  }
}

TEST_F(DemoPlant, FreeingThePlantFreesItsWindObject) {
  // The wind row's release, watched: which wind object it released and what it left.
  static void (*release)(Obj*);
  static WindObj* released;
  static bool emptied;
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_WIND);
  release = ops->release;
  released = nullptr;
  emptied = false;
  ops->release = [](Obj* obj) {
    WindObj* w = reinterpret_cast<WindObj*>(obj);
    release(obj);
    released = w;
    emptied = !w->instances && !w->partMatrices && w->count == 0 && w->partCapacity == 0;
  };
  const int before = ObjCountAll();
  ObjDispRes* d = MakePlant();
  Frame(d);  // the job's part matrices
  WindObj* w = WindObjOf(&d->obj);
  ASSERT_NE(nullptr, w);
  ASSERT_NE(nullptr, w->partMatrices);
  EXPECT_EQ(before + 2, ObjCountAll());
  ASSERT_EQ(0, ObjKill(&d->obj));
  ObjFreeKilled();
  EXPECT_EQ(w, released);
  EXPECT_TRUE(emptied);
  EXPECT_EQ(before, ObjCountAll());
  ops->release = release;
}

// The plant with the collision preset "bush" in a world with 3D physics on: its lean body (a
// sphere a part) lies in "environ_lean_world", where colliders meet it.
class LeanWorld : public DemoPlant {
 protected:
  void SetUp() override {
    DemoPlant::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    Physics3D_Enable();
    Physics3D_SetParams(16, nullptr, 0);
    ASSERT_EQ(0, Physics3D_Init());
    ASSERT_EQ(0, EnvironAnimReinit());  // the lean world
    EnterEnvCol("bush", 100);
    HashTableSetString(&res_->params, "envcolpreset", "bush");
  }
  void TearDown() override {
    Physics3D_Shutdown();
    Physics3D_Disable();
    DemoPlant::TearDown();
  }
  // A collider placed by a velocity channel (its sphere: that place, the scale as radius).
  Obj* Collider(Vec3 at, float radius, ObjVel** vel) {
    Obj* obj = Folder("collider");
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    ObjAppendChild(obj, v);
    *vel = reinterpret_cast<ObjVel*>(v);
    (*vel)->position = at;
    ObjVelBuildMatrix(*vel);
    EXPECT_EQ(0, WindAddCollider(obj->oid, radius));
    return obj;
  }
  // One frame of the physics worlds: long enough for a fixed step of each.
  static void Step() { Physics3D_Step(32); }
  static void Upright(ObjDispRes* d) {
    Mat34Compose(&d->draw.world, nullptr, nullptr, nullptr);
    d->draw.scale = 1;
  }
};

// A collider beside the crown touches the crown's sphere only: the crown's instance is pushed
// away from it; moved off, nothing is touched; its object gone, the collider goes.
TEST_F(LeanWorld, CollidersPushTheInstancesTheirSpheresTouch) {
  ObjDispRes* d = MakePlant();
  Upright(d);
  WindObj* w = WindObjOf(&d->obj);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(2u, w->count);
  EXPECT_EQ(1, w->instances[1].physics);
  Obj* body = ObjFindChildBySub(&d->obj, OBJSUB_PHYS3D);
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(0u, reinterpret_cast<ObjPhys3D*>(body)->flags & PHYS3D_FLAG_ONE_SPHERE);
  EXPECT_EQ(2, reinterpret_cast<ObjPhys3D*>(body)->shapeCount);
  EXPECT_EQ(0, strcmp(reinterpret_cast<ObjPhys3D*>(body)->worldName, "environ_lean_world"));

  // The crown's sphere: about (110, 62, -1960), radius 27; the stem's (110, 25, -1960), 25.
  ObjVel* vel = nullptr;
  Obj* collider = Collider(Vec3{150, 62, -1960}, 20, &vel);
  Step();
  WindUpdate(16);
  EXPECT_EQ(0, w->instances[0].hit);
  ASSERT_EQ(1, w->instances[1].hit);
  EXPECT_NEAR(1.0f, w->instances[1].contactDir.x, 1e-3f);
  EXPECT_GT(w->instances[1].push.x, 0.0f);
  EXPECT_LT(w->instances[1].damping, 1.0f);
  WindObjUpdateLean(w, 16);

  // Moved off: nothing touched.
  vel->position = Vec3{400, 62, -1960};
  ObjVelBuildMatrix(vel);
  Step();
  WindUpdate(16);
  EXPECT_EQ(0, w->instances[1].hit);

  // Back at the crown without its sphere body: the contacts come from the physics world, so
  // there are none, and the collider is dropped.
  vel->position = Vec3{150, 62, -1960};
  ObjVelBuildMatrix(vel);
  Obj* sphere = ObjFindChildBySub(collider, OBJSUB_PHYS3D);
  ASSERT_NE(nullptr, sphere);
  ObjKill(sphere);
  ObjFreeKilled();
  Step();
  WindUpdate(16);
  EXPECT_EQ(0, w->instances[1].hit);
  ASSERT_EQ(0, WindAddCollider(collider->oid, 20));
  Step();
  WindUpdate(16);
  EXPECT_EQ(1, w->instances[1].hit);
  WindObjUpdateLean(w, 16);
  // Its object gone, the collider goes too.
  const uint32_t id = collider->oid;
  ObjKill(collider);
  ObjFreeKilled();
  Step();
  WindUpdate(16);
  EXPECT_EQ(0, w->instances[1].hit);
  EXPECT_EQ(-1, WindAddCollider(id, 20));
}

// A mesh without parts: one sphere of its bounds, marked so; its instance takes that sphere.
TEST_F(LeanWorld, AMeshWithoutPartsLeansAsOneSphere) {
  ResNode* rock = MakeRes(RESSUB_DISP5, "rock",
                          packwrite::DisplayPayload(packwrite::BoxMesh(10, 10, 10), "rock"));
  Obj* obj = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  d->res = rock;
  Upright(d);
  d->draw.boundCentre = Vec3{0, 0, 0};
  d->draw.boundRadius = 8.66f;
  WindObj* w = WindObjCreate(obj);
  const Vec3 at{0, 0, 0};
  ASSERT_EQ(0, WindObjAddInstances(w, &at, nullptr, 1, 1, obj, "bush"));
  Obj* body = ObjFindChildBySub(obj, OBJSUB_PHYS3D);
  ASSERT_NE(nullptr, body);
  EXPECT_NE(0u, reinterpret_cast<ObjPhys3D*>(body)->flags & PHYS3D_FLAG_ONE_SPHERE);
  ObjVel* vel = nullptr;
  Collider(Vec3{0, 0, 12}, 5, &vel);
  Step();
  WindUpdate(16);
  ASSERT_EQ(1, w->instances[0].hit);
  EXPECT_NEAR(1.0f, w->instances[0].contactDir.z, 1e-3f);
  // An unknown preset makes no body: physics is off for its instances.
  WindObj* plain = WindObjCreate(obj);
  ASSERT_EQ(0, WindObjAddInstances(plain, &at, nullptr, 1, 1, obj, "nosuch"));
  EXPECT_EQ(0, plain->instances[0].physics);
  int bodies = 0;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) bodies += c->lnk.sub == OBJSUB_PHYS3D;
  EXPECT_EQ(1, bodies);
}

TEST(WindLeanDeform, PartsComposeWithTheirParentsAndReuseTheMatrixArray) {
  // Two parts: a root at (0, 1, 0) and a child at (0, 2, 0) relative to it, two vertices each
  // (stride 5 floats). The lean matrices: the root's turns 90 degrees about z, the child's none.
  WindObj w;
  memset(&w, 0, sizeof w);
  Vec3 pos[2] = {{0, 0, 0}, {0, 0, 0}};
  ASSERT_EQ(0, WindObjAddInstances(&w, pos, nullptr, 2, 0, nullptr, ""));
  Mat3FromEulerXYZ(&w.instances[0].leanMatrix, 0, 0, 1.5707964f);
  Mat3FromEulerXYZ(&w.instances[1].leanMatrix, 0, 0, 0);
  const float rest[4][5] = {{1, 0, 0, 9, 9}, {0, 1, 0, 9, 9}, {1, 0, 0, 9, 9}, {0, 0, 1, 9, 9}};
  WindLeanPart parts[2];
  for (int i = 0; i < 2; i++) {
    parts[i].parent = i - 1;
    parts[i].vertexCount = 2;
    parts[i].rest = reinterpret_cast<const uint8_t*>(rest[2 * i]);
    parts[i].restPos = Vec3{0, i == 0 ? 1.0f : 2.0f, 0};
    Mat3FromEulerXYZ(&parts[i].restRot, 0, 0, 0);
  }
  WindLeanModel model{2, parts, 5 * sizeof(float)};
  float out[4][5] = {};
  ASSERT_EQ(0, WindLeanDeform(&model, &w, reinterpret_cast<uint8_t*>(out)));
  const float expect[4][3] = {
      {0, 2, 0},   // root: (1, 0, 0) turned to (0, 1, 0), + (0, 1, 0)
      {-1, 1, 0},  // (0, 1, 0) turned to (-1, 0, 0), + (0, 1, 0)
      {-2, 2,
       0},  // child: (1, 0, 0) + (0, 2, 0) = (1, 2, 0), then the parent: (-2, 1, 0) + (0, 1, 0)
      {-2, 1, 1},  // (0, 0, 1) + (0, 2, 0), then the parent
  };
  for (int v = 0; v < 4; v++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(expect[v][k], out[v][k], 1e-5) << v << " " << k;
  EXPECT_EQ(0.0f, out[0][3]);  // only positions are written
  Mat34* first = w.partMatrices;
  ASSERT_EQ(0, WindLeanDeform(&model, &w, reinterpret_cast<uint8_t*>(out)));
  EXPECT_EQ(first, w.partMatrices);  // large enough: kept
  EXPECT_EQ(2u, w.partCapacity);

  // A one-part model is left alone.
  float untouched[2][5] = {};
  WindLeanModel one{1, parts, 5 * sizeof(float)};
  ASSERT_EQ(0, WindLeanDeform(&one, &w, reinterpret_cast<uint8_t*>(untouched)));
  EXPECT_EQ(0.0f, untouched[0][0]);
  WindObjFree(&w);
  EXPECT_EQ(nullptr, w.partMatrices);
}

}  // namespace

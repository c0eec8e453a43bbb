/*
 * Saves presets as record files, loads them back through a registry and checks which name each one
 * is stored under and what happens to files that fail. The fixture describes the record type to
 * the parser before it creates the registry, because loading and saving refer to that type by its
 * name, "Pre". Two plain tests stand apart from the registry: one derives preset names from paths,
 * the other blends arrays of floats over time.
 */
#include "datatypes/presetreg.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/filelookup.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

// Must have the same layout as the typedef text given to RTDT_ParseHeader in SetUp. The name comes
// first and takes 24 bytes, matching the 0 and 24 passed to PresetRegCreate.
struct Pre {
  char name[24];
  float a;
  float b;
};

class PresetRegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, RTDT_Init(&gRTDTParser, 4, nullptr, nullptr));
    ASSERT_EQ(0, RTDT_ParseHeader(&gRTDTParser,
                                  "typedef struct { char name[24]; float a; float b; } Pre;"));
    ASSERT_EQ(0, RTDT_CreateHashTable(&gRTDTParser, 64, nullptr, nullptr));
    // The result is ignored, so a folder that already exists is no failure.
    mkdir(roots.data("postfx").c_str(), 0755);
    ASSERT_EQ(0, PresetRegCreate(&reg, "POSTFX", "Pre", sizeof(Pre), 0, 24, 16, nullptr, nullptr));
    // LoadsFilesByNameOverTheBuiltInDefault searches the log for this exact wording.
    reg.failedFormat = "Error loading test preset: %s\n";
    // Each test must see only its own messages; one of them expects the log to be empty.
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the registry goes before the parser that knows its record type.
    PresetRegDestroy(&reg);
    CoreRTDT_Shutdown();
  }
  // A category whose files can be written. Writes a preset file through the record writer, so the
  // test does not depend on its form.
  void Write(const char* file, const char* ownName, float a, float b) {
    Pre p = {};
    // Copies at most 23 characters into the zeroed record, so the name always ends in a
    // terminator.
    strncpy(p.name, ownName, sizeof p.name - 1);
    p.a = a;
    p.b = b;
    // A failed assertion here leaves only this helper; the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(0, FileAccess_SaveRecord("POSTFX", path(file).c_str(), "Pre", &p, 0));
  }
  std::string path(const char* file) { return roots.data(std::string("postfx/") + file); }
  const Pre* Find(const char* name) { return (const Pre*)PresetRegFind(&reg, name); }

  testenv::DataRoots roots;
  PresetRegistry reg;
};

// Only the last part of the path counts, after a slash or a backslash, so the dot in "/a.b/c" does
// not matter. The name ends at its first dot, which makes "/d/.txt" an empty name. The return
// value is the length actually written.
TEST(PresetNameTest, FileNameUpToFirstDotWithinTheLimit) {
  const std::string longName(80, 'x');
  struct {
    std::string path;
    int maxChars;
    std::string want;
  } cases[] = {
      {"/d/lake.night.txt", 63, "lake"},
      {"/d/.txt", 63, ""},
      {"plain", 63, "plain"},
      {"/a.b/c", 63, "c"},
      {"C:\\x\\y.txt", 63, "y"},
      {"/d/" + longName + ".txt", 63, std::string(63, 'x')},
      {"/d/" + longName + ".txt", 31, std::string(31, 'x')},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ((int)c.want.size(), PresetNameFromPath(c.path.c_str(), out, sizeof out, c.maxChars))
        << c.path;
    EXPECT_EQ(c.want, out) << c.path;
  }
  char small[4];
  // The smaller limit wins: a 4-byte buffer has room for three characters and the terminator
  // although 63 are allowed.
  EXPECT_EQ(3, PresetNameFromPath("/abcdef.txt", small, sizeof small, 63));
  EXPECT_STREQ("abc", small);
}

TEST_F(PresetRegTest, LoadsFilesByNameOverTheBuiltInDefault) {
  // Has to outlive its use by the registry, which hands back this very address as the default
  // further down.
  const Pre builtin = {"default", 1.0f, 2.0f};
  ASSERT_EQ(0, PresetRegSetBuiltin(&reg, &builtin));
  EXPECT_EQ(1.0f, ((const Pre*)PresetRegGetDefault(&reg))->a);

  Write("lake.night.txt", "other", 3.0f, 4.0f);
  Write(".txt", "dot", 5.0f, 6.0f);
  Write("a_very_long_preset_name_beyond_the_field.txt", "", 7.0f, 8.0f);
  // The length is given because the bytes contain zeros, which would otherwise end the string
  // early.
  testenv::WriteFile(path("broken.txt"),
                     std::string("\xff\xfe\x00\xd8\x41\x00", 6));  // a lone surrogate
  EXPECT_EQ(2, PresetRegLoadAll(&reg, 0, nullptr, nullptr));       // all but ".txt" and "broken"

  const Pre* lake = Find("lake");
  ASSERT_NE(nullptr, lake);
  EXPECT_STREQ("lake", lake->name);  // the file's name, not the record's own
  EXPECT_EQ(3.0f, lake->a);
  EXPECT_EQ(nullptr, Find(""));
  EXPECT_EQ(nullptr, Find("broken"));
  // The lookup uses the full name of 40 characters; only the field inside the record is cut, to 23
  // characters and a terminator.
  const Pre* cut = Find("a_very_long_preset_name_beyond_the_field");
  ASSERT_NE(nullptr, cut);
  EXPECT_STREQ("a_very_long_preset_name", cut->name);  // cut to the 24-byte field
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("Error loading test preset: " + path("broken.txt")));

  // A "default" file replaces the entry; the built-in record itself stays as it was.
  Write("default.txt", "default", 9.0f, 9.0f);
  // The earlier files are still in the folder and are loaded again, so only a lower bound is
  // checked.
  EXPECT_GE(PresetRegLoadAll(&reg, 0, nullptr, nullptr), 1);
  EXPECT_EQ(9.0f, ((const Pre*)PresetRegGetDefault(&reg))->a);
  EXPECT_EQ(1.0f, builtin.a);
  ASSERT_EQ(1, PresetRegRemove(&reg, "default"));
  // With the loaded entry gone, the lookup falls back to the built-in record itself, not to a
  // copy.
  EXPECT_EQ(&builtin, PresetRegGetDefault(&reg));

  ASSERT_EQ(0, PresetRegClear(&reg));
  EXPECT_EQ(0, PresetRegCount(&reg));
  Pre again = builtin;
  EXPECT_EQ(0, PresetRegAdd(&reg, "again", &again));  // the table is usable again
}

TEST_F(PresetRegTest, FlagsChooseOwnNamesKeepFailuresAndFixes) {
  Write("f1.txt", "shared", 1.0f, 0.0f);
  Write("f2.txt", "", 2.0f, 0.0f);
  testenv::WriteFile(path("bad.txt"), std::string("\xff\xfe\x00\xd8\x41\x00", 6));
  // The presets take the names in their records, "shared" and the empty one; bad.txt is neither
  // counted nor logged.
  EXPECT_EQ(2,
            PresetRegLoadAll(&reg, PRESETREG_NAME_OWN | PRESETREG_QUIET_FAILED, nullptr, nullptr));
  ASSERT_NE(nullptr, Find("shared"));
  ASSERT_NE(nullptr, Find(""));  // an empty own name is a preset too
  EXPECT_EQ(2.0f, Find("")->a);
  EXPECT_EQ("", testenv::ReadGameLog());

  ASSERT_EQ(0, PresetRegClear(&reg));
  // Counts its calls through the user pointer, refuses the record whose a is 2 and marks the
  // others with b = 42.
  auto fix = [](PresetRegistry*, void* record, const char*, void* user) -> int {
    Pre* p = (Pre*)record;
    ++*(int*)user;
    if (p->a == 2.0f) return -1;
    p->b = 42.0f;
    return 0;
  };
  int calls = 0;
  // f1 and f2 now both become "f" and bad.txt becomes "b".
  reg.nameMax = 1;  // file names cut to one character
  // The callback runs for all three files, the failed one included. Two are counted: f1 and the
  // kept bad.txt, since f2 is refused.
  EXPECT_EQ(2, PresetRegLoadAll(&reg, PRESETREG_KEEP_FAILED, fix, &calls));
  EXPECT_EQ(3, calls);
  ASSERT_NE(nullptr, Find("f"));
  EXPECT_EQ(1.0f, Find("f")->a);  // "f2" was refused by the fix, so it did not replace "f1"
  EXPECT_EQ(42.0f, Find("f")->b);
  ASSERT_NE(nullptr, Find("b"));  // kept although its load failed
  EXPECT_STREQ("b", Find("b")->name);
}

TEST_F(PresetRegTest, AddSaveAndReloadRoundTrip) {
  Pre p = {"ignored", 0.25f, -3.5f};
  ASSERT_EQ(0, PresetRegAdd(&reg, "calm", &p));
  // Adding also writes the name into the caller's record, which therefore cannot be const.
  EXPECT_STREQ("calm", p.name);
  p.a = 99.0f;  // the table holds its own copy
  EXPECT_EQ(0.25f, Find("calm")->a);

  EXPECT_EQ(-1, PresetRegSave(&reg, nullptr));
  EXPECT_EQ(-2, PresetRegSave(&reg, "missing"));
  ASSERT_EQ(0, PresetRegSave(&reg, "calm"));
  EXPECT_FALSE(testenv::ReadFile(path("calm.txt")).empty());

  ASSERT_EQ(0, PresetRegClear(&reg));
  PresetRegLoadAll(&reg, 0, nullptr, nullptr);
  ASSERT_NE(nullptr, Find("calm"));
  // 0.25 and -3.5 have exact binary forms, so the values can be compared for equality after the
  // trip through the file.
  EXPECT_EQ(0.25f, Find("calm")->a);
  EXPECT_EQ(-3.5f, Find("calm")->b);

  EXPECT_EQ(-1, PresetRegAdd(&reg, nullptr, &p));
  EXPECT_EQ(-1, PresetRegAdd(&reg, "x", nullptr));
  char out[16];
  EXPECT_EQ(-1, PresetSavePath("NO_SUCH_CATEGORY", "x", out, sizeof out));
  // The buffer was never set, so the failing call itself must have written the empty string.
  EXPECT_STREQ("", out);
}

TEST(PresetBlendTest, RampsReachTheirTargets) {
  Ramp ramps[2];
  const float from[2] = {0.0f, 10.0f}, to[2] = {4.0f, 2.0f};
  float out[2] = {};
  PresetBlendStart(ramps, from, to, 2, 1000.0f);
  PresetBlendStep(ramps, out, 2, 250.0f);
  // After 250 of 1000 the ramps are a quarter of the way: 0 + 4 / 4 = 1 and 10 - 8 / 4 = 8.
  EXPECT_FLOAT_EQ(1.0f, out[0]);
  EXPECT_FLOAT_EQ(8.0f, out[1]);
  // Far more time than is left must stop at the target and not run past it.
  PresetBlendStep(ramps, out, 2, 5000.0f);
  EXPECT_FLOAT_EQ(4.0f, out[0]);
  EXPECT_FLOAT_EQ(2.0f, out[1]);

  PresetBlendStart(ramps, from, to, 2, 0.0f);  // no time: the target at the next step
  PresetBlendStep(ramps, out, 2, 0.0f);
  EXPECT_EQ(4.0f, out[0]);
  EXPECT_EQ(2.0f, out[1]);
}

}  // namespace

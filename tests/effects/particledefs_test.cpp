#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/fileaccess.h"
#include "core/gamelog.h"
#include "effects/particle.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// A table filled from one text, freed with the test.
struct Table {
  ParticleDefTable t;
  explicit Table(const std::string& text) {
    ParticleDefTableInit(&t);
    ParticleDefsParseText(&t, text.c_str());
  }
  ~Table() { ParticleDefTableFree(&t); }
  const ParticleEmitter* Emitter(const char* name) {
    auto* d = static_cast<ParticleEmitterDef*>(FlagHashTableGet(&t.emitterIndex, name, nullptr));
    return d ? &d->block : nullptr;
  }
};

std::string Emitter(const std::string& name, const std::string& body) {
  return "<partemitter>\n<name>" + name + "</name>\n" + body + "</partemitter>\n";
}

TEST(ParticleDefs, KeywordsDefaultsAndCorrections) {
  Table t(Emitter("plain", "") +
          Emitter("streaky", "<streakLen>1</streakLen>\n<xsize>2</xsize>\n") +
          Emitter("negative", "<streakLen>-3</streakLen>\n") +
          Emitter("grid",
                  "<frameDim>4 2</frameDim>\n<frames>0-3,7</frames>\n<numFrames>9</numFrames>\n") +
          Emitter("anim",
                  "<imagemode>1</imagemode>\n<frames>1,2</frames>\n<numFrames>9</numFrames>\n") +
          Emitter("standing",
                  "<type>1</type>\n<orientation>2</orientation>\n<killondone>5</killondone>\n") +
          Emitter("huge", "<imagemode>1</imagemode>\n<numFrames>500</numFrames>\n") +
          Emitter("vectors",
                  "<pos>1 2</pos>\n<color>0.5 0.25 1 "
                  "0.75</color>\n<collision_flags>260</collision_flags>\n"));
  const ParticleEmitter* e = t.Emitter("plain");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->xsize, 1.0f);
  EXPECT_EQ(e->ysize, 1.0f);
  EXPECT_EQ(e->streakLen, 8);
  EXPECT_EQ(e->frameUScale, 1.0f);
  EXPECT_STREQ(e->name, "plain");
  EXPECT_EQ(t.Emitter("streaky")->streakLen, 8);
  EXPECT_EQ(t.Emitter("streaky")->xsize, 2.0f);
  EXPECT_EQ(t.Emitter("negative")->streakLen, -3);
  const ParticleEmitter* g = t.Emitter("grid");
  EXPECT_EQ(g->frameUScale, 0.25f);
  EXPECT_EQ(g->frameVScale, 0.5f);
  EXPECT_EQ(g->numFrames, 5);
  EXPECT_EQ(g->frames[3], 3);
  EXPECT_EQ(g->frames[4], 7);
  EXPECT_EQ(t.Emitter("anim")->numFrames, 9);
  EXPECT_EQ(t.Emitter("standing")->orientation, 0);
  EXPECT_EQ(t.Emitter("standing")->anim_endType, 1);
  // A count beyond the 128-entry frame list is cut to it.
  EXPECT_EQ(t.Emitter("huge")->numFrames, PARTICLE_FRAMES_MAX);
  const ParticleEmitter* v = t.Emitter("vectors");
  EXPECT_EQ(v->pos[1], 2.0f);
  EXPECT_EQ(v->pos[2], 0.0f);
  EXPECT_EQ(v->color[3], 0.75f);
  EXPECT_EQ(v->collision_flags, 4);
  // No time is simulated ahead below 0: the file's value is said and 0 is used.
  testenv::TruncateGameLog();
  Table early(Emitter("early", "<simStartTime>-500</simStartTime>\n"));
  EXPECT_EQ(early.Emitter("early")->simStartTime, 0);
  EXPECT_NE(testenv::ReadGameLog().find("emitter \"early\": simStartTime -500 is below 0"),
            std::string::npos);
}

TEST(ParticleDefs, FirstNameWinsGroupsReadWithMembers) {
  const std::string text =
      Emitter("a", "<size>1</size>\n") + Emitter("a", "<size>2</size>\n") +
      "<fxgroups_list>\n<fxgroup>\n<name>burst</name>\n<group>g</group>\n<effectList>\n"
      "<effect>\n<emitter>a</emitter>\n<scale>2</scale>\n</effect>\n"
      "<effect>\n<soundname>SFX</soundname>\n<soundvolume>40</soundvolume>\n</effect>\n"
      "</effectList>\n</fxgroup>\n<fxgroup>\n<name>burst</name>\n</fxgroup>\n</fxgroups_list>\n"
      "<fxgroup>\n<name>late</name>\n</fxgroup>\n";
  Table t(text);
  EXPECT_EQ(t.t.emitters.count, 1);
  EXPECT_EQ(t.Emitter("a")->size, 1.0f);
  ASSERT_EQ(t.t.fxGroups.count, 1) << "a duplicate and a group after the list's end are dropped";
  auto* g = static_cast<FXGroup*>(t.t.fxGroups.head->data);
  EXPECT_STREQ(g->group, "g");
  ASSERT_EQ(g->members.count, 2);
  auto* m0 = static_cast<FXGroupMember*>(g->members.head->data);
  auto* m1 = static_cast<FXGroupMember*>(g->members.tail->data);
  EXPECT_STREQ(m0->emitter, "a");
  EXPECT_EQ(m0->scale, 2.0f);
  EXPECT_STREQ(m1->soundname, "SFX");
  EXPECT_EQ(m1->soundvolume, 40);
}

// The editing walks over a table's lists: group names as they change (a leading empty group
// skipped, a group met again after another named again), the members of a group, and whether a
// group exists.
TEST(ParticleDefs, EditingWalksGroupNamesAndMembers) {
  auto group = [](const char* name, const char* g) {
    return "<fxgroup>\n<name>" + std::string(name) + "</name>\n<group>" + g + "</group>\n" +
           "</fxgroup>\n";
  };
  Table t(Emitter("plain", "") + Emitter("spark", "<group>fire</group>\n") +
          Emitter("ember", "<group>fire</group>\n") + Emitter("drop", "<group>water</group>\n") +
          Emitter("flare", "<group>fire</group>\n") + group("boom", "big") + group("pop", "small") +
          group("bang", "big"));
  static std::vector<std::string> seen;
  auto note = [](const char* name, int arg) {
    EXPECT_EQ(0, arg);
    seen.push_back(name);
  };
  seen.clear();
  ParticleDefForEachGroupName(note, &t.t.emitters);
  EXPECT_EQ(seen, (std::vector<std::string>{"fire", "water", "fire"}));
  seen.clear();
  ParticleDefForEachInGroup(note, &t.t.emitters, "fire");
  EXPECT_EQ(seen, (std::vector<std::string>{"spark", "ember", "flare"}));
  EXPECT_EQ(1, ParticleDefGroupExists(&t.t.emitters, "water"));
  EXPECT_EQ(1, ParticleDefGroupExists(&t.t.emitters, ""));
  EXPECT_EQ(0, ParticleDefGroupExists(&t.t.emitters, "smoke"));
  ParticleDefForEachGroupName(nullptr, &t.t.emitters);  // only walks
  ParticleDefForEachInGroup(nullptr, &t.t.emitters, "fire");
  seen.clear();
  FXGroupForEachGroupName(note, &t.t.fxGroups);
  EXPECT_EQ(seen, (std::vector<std::string>{"big", "small", "big"}));
  static std::vector<const FXGroup*> records;
  records.clear();
  FXGroupForEachInGroup([](const FXGroup* g, int) { records.push_back(g); }, &t.t.fxGroups, "big");
  ASSERT_EQ(2u, records.size());
  EXPECT_STREQ("boom", records[0]->name);
  EXPECT_STREQ("bang", records[1]->name);
  EXPECT_EQ(1, FXGroupGroupExists(&t.t.fxGroups, "small"));
  EXPECT_EQ(0, FXGroupGroupExists(&t.t.fxGroups, "fire"));
}

// The reader's entry points on their own: a key table into an emitter definition, a member and
// the name and group pair; the line splitter on the reader's current line; the parser proper.
TEST(ParticleDefs, EntryPointsFillRecordsFromKeyTables) {
  FlagHashTable keys;
  memset(&keys, 0, sizeof keys);
  ASSERT_EQ(0, FlagHashTableCreate(&keys, 16, nullptr, nullptr));
  for (const auto& kv : std::vector<std::pair<const char*, const char*>>{{"name", "spark"},
                                                                         {"group", "fire"},
                                                                         {"size", "2.5"},
                                                                         {"streakLen", "1"},
                                                                         {"emitter", "spark"},
                                                                         {"soundvolume", "40"},
                                                                         {"pos", "1 2 3"}}) {
    FlagHashTableSetString(&keys, kv.first, kv.second, 0);
  }
  ParticleEmitterDef def;
  memset(&def, 0x5a, sizeof def);
  EXPECT_EQ(0, ParticleEmitterDefParse(&keys, &def));
  EXPECT_STREQ("spark", def.name);
  EXPECT_STREQ("spark", def.block.name);
  EXPECT_STREQ("fire", def.block.group);
  EXPECT_EQ(2.5f, def.block.size);
  EXPECT_EQ(8, def.block.streakLen);
  EXPECT_EQ(1.0f, def.block.xsize);
  EXPECT_EQ(0, def.block.maxParticles);  // zeroed before the keywords
  FXGroupMember m;
  memset(&m, 0, sizeof m);
  EXPECT_EQ(0, FXGroupMemberParse(&keys, &m));
  EXPECT_STREQ("spark", m.emitter);
  EXPECT_EQ(40, m.soundvolume);
  EXPECT_EQ(3.0f, m.pos[2]);
  char pair[2][PARTICLE_NAME_SIZE];
  EXPECT_EQ(0, FXParseNameGroup(&keys, pair));
  EXPECT_STREQ("spark", pair[0]);
  EXPECT_STREQ("fire", pair[1]);
  FlagHashTableClear(&keys);
  memset(&keys, 0, sizeof keys);
  ASSERT_EQ(0, FlagHashTableCreate(&keys, 16, nullptr, nullptr));
  EXPECT_EQ(0, FXParseNameGroup(&keys, pair));
  EXPECT_STREQ("", pair[0]);
  EXPECT_STREQ("", pair[1]);
  FlagHashTableClear(&keys);

  // The parser leaves its last line current: the splitter reads it.
  ParticleDefTable table;
  ParticleDefTableInit(&table);
  EXPECT_EQ(0, ParticleFileParse(&table, (Emitter("a", "") + "  <group>g</group>").c_str()));
  EXPECT_EQ(1, table.emitters.count);
  char tag[128], value[256];
  XmlLineSplit(tag, value);
  EXPECT_STREQ("group", tag);
  EXPECT_STREQ("g", value);
  EXPECT_EQ(0, ParticleFileParse(&table, nullptr));
  EXPECT_EQ(-1, ParticleDefsParseText(&table, nullptr));
  ParticleDefTableFree(&table);
}

TEST(ParticleDefs, MalformedTextNeverCrashes) {
  const std::string longLine = "<name>" + std::string(2000, 'x') + "</name>\n";
  std::string frames300 = "<frames>";
  for (int i = 0; i < 300; i++) frames300 += std::to_string(i) + ",";
  frames300 += "</frames>\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"2,000-character line", "<partemitter>\n" + longLine + "</partemitter>\n"},
      {"element never closed", "<partemitter>\n<name>open</name>\n<size>3</size>\n"},
      {"300 frames", Emitter("f", frames300)},
      {"numFrames 500", Emitter("n", "<numFrames>500</numFrames>\n")},
      {"frameDim 0 0", Emitter("d", "<imagemode>1</imagemode><frameDim>0 0</frameDim>\n")},
      {"keyword without value", Emitter("k", "<size>\n<pos></pos>\n<frames>\n")},
      {"binary bytes", std::string("<partemitter>\n<na\x01\xff>\x80\x7f</x>\n\xfe<", 22)},
      {"group never closed", "<fxgroup>\n<name>g</name>\n<effectList>\n<effect>\n<delay>5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Table t(c.text);
    for (FlagListNode* n = t.t.emitters.head; n; n = n->next) {
      const ParticleEmitter& e = static_cast<ParticleEmitterDef*>(n->data)->block;
      EXPECT_LE(e.numFrames, PARTICLE_FRAMES_MAX);
      EXPECT_GE(e.numFrames, 0);
      EXPECT_LT(strlen(e.name), sizeof e.name);
    }
  }
  Table open("<partemitter>\n<name>open</name>\n<size>3</size>\n");
  ASSERT_NE(open.Emitter("open"), nullptr) << "an element that is never closed is still added";
  EXPECT_EQ(open.Emitter("open")->size, 3.0f);
}

TEST(ParticleDefs, SeededMutationsOfAGoodFile) {
  const std::string good =
      Emitter("a", "<frames>0-3,7</frames>\n<frameDim>2 2</frameDim>\n<streakLen>4</streakLen>\n") +
      "<fxgroup>\n<name>g</name>\n<effectList>\n<effect>\n<emitter>a</emitter>\n</effect>\n"
      "</effectList>\n</fxgroup>\n";
  testenv::Mutator mutate(57);
  for (int i = 0; i < 300; i++) {
    Table t(mutate(good));
    for (FlagListNode* n = t.t.emitters.head; n; n = n->next) {
      EXPECT_LE(static_cast<ParticleEmitterDef*>(n->data)->block.numFrames, PARTICLE_FRAMES_MAX);
    }
  }
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ParticleDefs, StartUpLoadsFilesAndListsOfTheDataRoot) {
  testenv::DataRoots roots;
  ASSERT_EQ(system(("mkdir -p " + roots.data("pemitters/lists")).c_str()), 0);
  WriteFile(roots.data("pemitters/a.xml"), Emitter("spark", "<size>1</size>\n"));
  WriteFile(roots.data("pemitters/b.xml"),
            Emitter("spark", "<size>9</size>\n") + Emitter("other", ""));
  for (int i = 0; i < 130; i++) {
    WriteFile(roots.data("pemitters/lists/l" + std::to_string(i) + ".txt"),
              "# comment\n\nspark_a\nspark b\n");
  }
  testing::internal::CaptureStdout();
  ASSERT_EQ(ParticleSysInit(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string warning = "WARNING: Number of FXGroup lists have exceeded the limit.";
  EXPECT_NE(out.find(warning), std::string::npos);
  EXPECT_EQ(out.find(warning), out.rfind(warning)) << "printed once";
  EXPECT_EQ(FXGroupListsCount(), 130);
  ASSERT_NE(ParticleDefFind("spark"), nullptr);
  EXPECT_EQ(ParticleDefFind("spark")->block.size, 1.0f) << "the file walked first wins";
  EXPECT_NE(ParticleDefFind("other"), nullptr);
  const char* pick = FXGroupListPick("l7");
  EXPECT_TRUE(strcmp(pick, "spark_a") == 0 || strcmp(pick, "spark b") == 0) << pick;
  EXPECT_STREQ(FXGroupListPick("spark_a"), "spark_a");
  EXPECT_NE(ParticleGetBatch(), nullptr);
  EXPECT_EQ(ParticleGetBatch()->capacity, PARTICLE_BATCH_CAPACITY);
  FXGroup* g = nullptr;
  EXPECT_EQ(FXGroupFind("none", &g), -3);
  EXPECT_EQ(FXGroupFind("none", nullptr), -1);
  ParticleSysShutdown();
  // The lists went with the rest (nothing of the pools is kept past the shutdown).
  EXPECT_EQ(FXGroupListsCount(), 0);
  EXPECT_STREQ(FXGroupListPick("l7"), "l7");
}

}  // namespace

namespace {

TEST(ParticleDefsSave, ASavedGroupFileReadsBackEqual) {
  testenv::DataRoots roots;
  const std::string text =
      Emitter("spark",
              "<group>g</group>\n<size>1.5</size>\n<frames>0-3,7</frames>\n"
              "<color>1 0.5 0.25 1</color>\n<collision_flags>3</collision_flags>\n"
              "<collision_type>bolt</collision_type>\n<frameDim>4 2</frameDim>\n") +
      Emitter("plain", "") +
      "<fxgroup>\n<name>burst</name>\n<group>g</group>\n<effectList>\n<effect>\n"
      "<emitter>spark</emitter>\n<soundname>SFX</soundname>\n<soundvolume>40</soundvolume>\n"
      "<rvel>0 1 0</rvel>\n</effect>\n</effectList>\n</fxgroup>\n";
  Table before(text);
  ASSERT_EQ(ParticleDefsSave(&before.t), 0);
  std::ifstream in(roots.data("pemitters/g.xml"));
  ASSERT_TRUE(in.good());
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Table after(saved);
  ASSERT_EQ(after.t.emitters.count, 1);
  const ParticleEmitter* a = before.Emitter("spark");
  const ParticleEmitter* b = after.Emitter("spark");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(a, b, sizeof *a), 0) << "every field reads back";
  ASSERT_EQ(after.t.fxGroups.count, 1);
  auto* g0 = static_cast<FXGroup*>(before.t.fxGroups.head->data);
  auto* g1 = static_cast<FXGroup*>(after.t.fxGroups.head->data);
  EXPECT_EQ(memcmp(g0->members.head->data, g1->members.head->data, sizeof(FXGroupMember)), 0);
  // The emitter without a group went into the master file only; its group file is published too.
  std::ifstream empty(roots.data("pemitters/.xml"));
  EXPECT_TRUE(empty.good());
}

// Every file of an install folder but the user folder's (the game log), for a save that must
// write nothing.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().string().find("/zquser") == std::string::npos) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A group named as the master file would be saved over it (losing the emitters without a
// group), and one with "/" or ".." outside the folders: the save refuses and writes nothing.
TEST(ParticleDefsSave, GroupNamesThatCannotNameTheirFileRefuseTheSave) {
  for (const char* group : {"pemitters", "../../escape", "a/b", ".."}) {
    SCOPED_TRACE(group);
    testenv::DataRoots roots;
    Table t(Emitter("loose", "<size>2</size>\n") +
            Emitter("spark", std::string("<group>") + group + "</group>\n"));
    const std::vector<std::string> before = FilesUnder(roots.install());
    testenv::TruncateGameLog();
    EXPECT_EQ(ParticleDefsSave(&t.t), -3);
    EXPECT_NE(testenv::ReadGameLog().find(std::string("the group name \"") + group +
                                          "\" cannot name a group file"),
              std::string::npos);
    EXPECT_EQ(before, FilesUnder(roots.install()));
  }
}

// Every file of a folder but the game log, with a digest of its bytes.
std::map<std::string, size_t> FileDigests(const std::string& dir) {
  std::map<std::string, size_t> out;
  for (const std::string& path : FilesUnder(dir)) {
    if (std::filesystem::is_regular_file(path)) {
      out[path] = std::hash<std::string>()(testenv::ReadFile(path));
    }
  }
  return out;
}

// A group name is written as it stands into the master's group list: one with markup in it (a
// damaged file gives such names) would read back as tags of its own there ("<fxgroup>" swallows
// the emitter list, and the emitters without a group are lost). The save refuses it as it
// refuses the names of other files; what an earlier save left stays as it was and still loads
// whole. Both saves fall in the same second, so a second save would write over the first one's
// swatch.
TEST(ParticleDefsSave, GroupNamesWithMarkupRefuseTheSaveAndLeaveTheFilesWhole) {
  for (const char* group : {"x<fxgroup>y", "x<partemitter>y", "a>b", "<"}) {
    SCOPED_TRACE(group);
    testenv::DataRoots roots;
    testenv::FakeClock clock;
    const std::string loose = Emitter("loose", "<size>2</size>\n");
    Table good(loose + Emitter("spark", "<group>g</group>\n"));
    ASSERT_EQ(ParticleDefsSave(&good.t), 0);
    const std::map<std::string, size_t> before = FileDigests(roots.install());
    Table bad(loose + Emitter("spark", std::string("<group>") + group + "</group>\n") +
              "<fxgroup>\n<name>burst</name>\n<group>" + group +
              "</group>\n<effectList>\n</effectList>\n</fxgroup>\n");
    testenv::TruncateGameLog();
    EXPECT_EQ(ParticleDefsSave(&bad.t), -3);
    EXPECT_NE(testenv::ReadGameLog().find(std::string("the group name \"") + group +
                                          "\" cannot name a group file"),
              std::string::npos);
    EXPECT_EQ(before, FileDigests(roots.install()));
    // The master (in its swatch) and every group file read back: both emitters are there.
    char swatch[512];
    ASSERT_EQ(FileAccess_GetFolder("PARTICLES_SWATCH", swatch, sizeof swatch), 0);
    Table all("");
    for (const auto& f : FileDigests(swatch)) {
      const std::string text = testenv::ReadFile(f.first);
      ParticleDefsParseText(&all.t, text.c_str());
      if (f.first.size() < 14 || f.first.substr(f.first.size() - 14) != "/pemitters.xml") continue;
      SCOPED_TRACE(f.first);
      EXPECT_NE(Table(text).Emitter("loose"), nullptr) << "the emitter without a group";
    }
    EXPECT_NE(all.Emitter("loose"), nullptr);
    EXPECT_NE(all.Emitter("spark"), nullptr);
  }
}

// The emitter "spark" of the table below, its FX group "burst" and the member of that.
ParticleEmitterDef* Spark(ParticleDefTable* t) {
  return static_cast<ParticleEmitterDef*>(t->emitters.tail->data);
}
FXGroup* Burst(ParticleDefTable* t) { return static_cast<FXGroup*>(t->fxGroups.head->data); }
FXGroupMember* BurstMember(ParticleDefTable* t) {
  return static_cast<FXGroupMember*>(Burst(t)->members.head->data);
}

// Every text is written between its tags as it stands, and the reader takes markup anywhere in a
// line and goes line by line: a name with "<" or ">" in it reads back as markup ("a</partemitter>b"
// ends its emitter after the name, "m</effect>n" its member, "x<effectList>y" leaves the group
// nameless), one with a line break is cut there. A table holding such a text (a damaged one,
// changed in memory) is refused whole with a line naming the text, and the files of an earlier
// save stay as they were.
TEST(ParticleDefsSave, TextsThatWouldNotReadBackRefuseTheSave) {
  struct Case {
    void (*spoil)(ParticleDefTable* t);
    const char* line;
  } cases[] = {
      {[](ParticleDefTable* t) { strcpy(Spark(t)->name, "a</partemitter>b"); },
       "the emitter name \"a</partemitter>b\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Spark(t)->name, "a\nb"); },
       "the emitter name \"a\\nb\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Burst(t)->name, "x</fxgroup>y"); },
       "the FX group name \"x</fxgroup>y\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Burst(t)->name, "x<effectList>y"); },
       "the FX group name \"x<effectList>y\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Burst(t)->name, "x\r\ny"); },
       "the FX group name \"x\\r\\ny\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(BurstMember(t)->emitter, "m</effect>n"); },
       "the member's emitter \"m</effect>n\" of the FX group \"burst\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(BurstMember(t)->soundname, "s>"); },
       "the member's soundname \"s>\" of the FX group \"burst\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Spark(t)->block.res_name, "tex\n"); },
       "the res_name \"tex\\n\" of the emitter \"spark\" would not read back"},
      {[](ParticleDefTable* t) { strcpy(Spark(t)->block.group, "g\nh"); },
       "the group name \"g\\nh\" cannot name a group file"},
  };
  const std::string text =
      Emitter("loose", "<size>2</size>\n") +
      Emitter("spark", "<group>g</group>\n<res_name>tex</res_name>\n<size>3</size>\n") +
      "<fxgroup>\n<name>burst</name>\n<group>g</group>\n<effectList>\n<effect>\n"
      "<emitter>spark</emitter>\n<soundname>SFX</soundname>\n<delay>250</delay>\n</effect>\n"
      "</effectList>\n</fxgroup>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testenv::DataRoots roots;
    testenv::FakeClock clock;
    Table good(text);
    ASSERT_EQ(ParticleDefsSave(&good.t), 0);
    const std::map<std::string, size_t> before = FileDigests(roots.install());
    Table bad(text);
    c.spoil(&bad.t);
    testenv::TruncateGameLog();
    EXPECT_EQ(ParticleDefsSave(&bad.t), -3);
    const std::string log = testenv::ReadGameLog();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    EXPECT_EQ(before, FileDigests(roots.install()));
  }
}

// The swatch folder of a save is named for the local time the program's wall clock reads.
TEST(ParticleDefsSave, TheSwatchIsNamedForTheWallClocksTime) {
  testenv::DataRoots roots;
  const time_t at = 1234567890;  // Feb 2009, far from the real date
  testenv::FakeClock clock(int64_t{at} * 1000000);
  Table t(Emitter("spark", ""));
  ASSERT_EQ(ParticleDefsSave(&t.t), 0);
  struct tm local;
  ASSERT_NE(localtime_r(&at, &local), nullptr);
  char name[64];
  strftime(name, sizeof name, "%b %e %H:%M:%S %Y", &local);
  std::replace(name, name + strlen(name), ' ', '_');
  std::replace(name, name + strlen(name), ':', '_');
  char swatch[512];
  ASSERT_EQ(FileAccess_GetFolder("PARTICLES_SWATCH", swatch, sizeof swatch), 0);
  std::vector<std::string> folders;
  for (const auto& e : std::filesystem::directory_iterator(swatch)) {
    folders.push_back(e.path().filename().string());
  }
  EXPECT_EQ(folders, std::vector<std::string>{name});
}

TEST(ParticleDefsSave, AFailedPublishIsReported) {
  testenv::DataRoots roots;
  Table t(Emitter("spark", "<group>g</group>\n"));
  // The published file's place is taken by a folder: the copy fails and the save says so.
  ASSERT_EQ(system(("mkdir -p " + roots.data("pemitters/g.xml")).c_str()), 0);
  testenv::TruncateGameLog();
  EXPECT_EQ(ParticleDefsSave(&t.t), -2);
  EXPECT_NE(testenv::ReadGameLog().find("could not publish"), std::string::npos);
}

}  // namespace

// Scene files: the reader's sections and malformed input, actor-group files, and the writer's
// round trip and failure handling.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "objects/scenefile.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// Fixture for the scene file tests: each test gets its own data folder and an initialised,
// empty-handed scene, writes XML under scenes/, calls the reader or writer, then looks straight
// into the scene's lists. List nodes hold untyped data, so the helpers do the casts, and each must
// match what that list stores: text for triggers, SceneActor for actors, SceneResEntry for
// resources.
struct SceneFiles : ::testing::Test {
  testenv::DataRoots roots;
  Scene scene;
  void SetUp() override {
    ASSERT_EQ(0, SceneInit(&scene));
    // Emptied here so that a later search of the log finds only lines from this test.
    testenv::TruncateGameLog();
  }
  void TearDown() override { SceneClear(&scene); }
  // Folder and file are separate because a scene's folder also holds its actor group files; the
  // file name must include the extension.
  void Write(const std::string& folder, const std::string& file, const std::string& text) {
    DirCreate(roots.data("scenes/" + folder).c_str(), 1);
    testenv::WriteFile(roots.data("scenes/" + folder + "/" + file), text);
  }
  std::vector<std::string> Triggers() {
    std::vector<std::string> out;
    for (ListNode* n = scene.triggers.head; n; n = n->next) out.push_back((const char*)n->data);
    return out;
  }
  std::vector<std::string> ActorNames() {
    std::vector<std::string> out;
    for (ListNode* n = scene.actors.head; n; n = n->next) {
      out.push_back(static_cast<SceneActor*>(n->data)->name);
    }
    return out;
  }
  SceneActor* Actor(int i) { return static_cast<SceneActor*>(ListDataAt(&scene.actors, i)); }
  SceneResEntry* Res(int i) { return static_cast<SceneResEntry*>(ListDataAt(&scene.resources, i)); }
};

// Besides the ordinary entries this holds odd ones on purpose: a resource without text, one
// without attributes, unknown tags and a repeated trigger. The mutation test starts from the same
// text, so an edit here changes its inputs too.
const char kFull[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<body>
<program_name>ignored</program_name>
<resource_list>
  <resource add="1" scene="0">packs/arena.t6</resource>
  <resource scene="1" add="0">intro</resource>
  <resource add="1"></resource>
  <resource>bare</resource>
</resource_list>
<actors_list>
  <actor>
    <name>hero</name><trigger>SCENE_START</trigger><obj_name>chars.hero</obj_name>
    <obj_type>DISP3</obj_type><camera>2</camera><repeat_create>1</repeat_create>
    <flag_shadow_recieve>1</flag_shadow_recieve><unknown>7</unknown>
  </actor>
  <actor><name>rock</name><obj_type>MODEL</obj_type></actor>
</actors_list>
<dispatchers_list>
  <dispatcher><trigger>SCENE_START</trigger><program>intro_prog</program>
    <repeat_create>1</repeat_create><playermode>2</playermode></dispatcher>
</dispatchers_list>
<triggers_list><trigger>SCENE_START</trigger><trigger>boom</trigger><trigger>boom</trigger></triggers_list>
<scene_settings><x>1</x></scene_settings>
</body>)";

TEST_F(SceneFiles, ReadsEverySection) {
  Write("arena", "arena.xml", kFull);
  // The name differs in case from the folder and file written above, so this also checks that case
  // does not stop a scene from being found.
  ASSERT_EQ(0, SceneRead(&scene, "Arena", nullptr));
  // Four resources are listed, but the one without text is dropped, which makes Res(2) the entry
  // "bare".
  ASSERT_EQ(3, scene.resources.count);
  EXPECT_STREQ("packs/arena.t6", Res(0)->name);
  EXPECT_EQ(1u, Res(0)->add);
  // Attributes count by position: scene="1" add="0" reads add 1, scene 0.
  EXPECT_EQ(1u, Res(1)->add);
  EXPECT_EQ(0u, Res(1)->scene);
  EXPECT_EQ(0u, Res(2)->add);  // no attribute at all
  EXPECT_EQ((std::vector<std::string>{"hero", "rock"}), ActorNames());
  EXPECT_STREQ("chars.hero", Actor(0)->objName);
  EXPECT_EQ(SCENE_OBJ_DISP3, Actor(0)->objType);
  EXPECT_EQ(2, Actor(0)->camera);
  EXPECT_EQ(1, Actor(0)->repeatCreate);
  // The tag in the file is spelt flag_shadow_recieve, unlike the field; correcting the reader's
  // spelling would lose the flag from such files.
  EXPECT_EQ(1, Actor(0)->shadowReceive);
  EXPECT_EQ(SCENE_OBJ_DISPGROUP, Actor(1)->objType);  // "MODEL" is no type name
  ASSERT_EQ(1, scene.dispatchers.count);
  const SceneDispatcher* d = static_cast<SceneDispatcher*>(ListDataAt(&scene.dispatchers, 0));
  EXPECT_STREQ("intro_prog", d->program);
  EXPECT_EQ(2, d->playerMode);
  // Each name is kept once: SCENE_START is listed in the file although the scene has it anyway,
  // and boom is listed twice.
  EXPECT_EQ((std::vector<std::string>{"SCENE_START", "boom"}), Triggers());
}

TEST_F(SceneFiles, MalformedFilesFailOrYieldWhatTheyHold) {
  // The counts hold after a failed read too. A lone actors_list without a body is accepted, a
  // resource holding just a space counts as empty, and a bad camera number does not cost the
  // actor. In "cut" the text stops inside the second resource, so p is kept, q is dropped and the
  // read still returns 0.
  struct Case {
    const char* name;
    const char* text;
    int result;
    int actors, resources;
  } cases[] = {
      {"empty", "", -1, 0, 0},
      {"noroot", "<?xml version=\"1.0\"?>\n<!-- nothing -->", -1, 0, 0},
      {"onlyactors", "<actors_list><actor><name>a</name></actor></actors_list>", 0, 1, 0},
      {"emptytext", "<body><resource_list><resource add=\"1\"> </resource></resource_list></body>",
       0, 0, 0},
      {"cut", "<body><resource_list><resource add=\"1\">p</resource><resource add=\"1\">q", 0, 0,
       1},
      {"badnumbers",
       "<body><actors_list><actor><camera>x9</camera><name>n</name></actor>"
       "</actors_list></body>",
       0, 1, 0},
      {"notxml", "\x01\x02\xff\xfe<<>>", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case, so that the counts belong to that file alone.
    SceneClear(&scene);
    SceneInit(&scene);
    Write(c.name, std::string(c.name) + ".xml", c.text);
    EXPECT_EQ(c.result, SceneRead(&scene, c.name, nullptr)) << c.name;
    EXPECT_EQ(c.actors, scene.actors.count) << c.name;
    EXPECT_EQ(c.resources, scene.resources.count) << c.name;
    EXPECT_EQ((std::vector<std::string>{"SCENE_START"}), Triggers()) << c.name;
  }
  // Both functions answer an empty name with -2, but a missing file gives -1 from one and -3 from
  // the other.
  EXPECT_EQ(-1, SceneRead(&scene, "missing", nullptr));
  EXPECT_EQ(-2, SceneRead(&scene, "", nullptr));
  EXPECT_EQ(-2, SceneLoadFile(&scene, ""));
  EXPECT_EQ(-3, SceneLoadFile(&scene, "missing"));
}

TEST_F(SceneFiles, MutatedFilesNeverCrashTheReader) {
  for (uint32_t seed = 1; seed <= 200; seed++) {
    SceneClear(&scene);
    SceneInit(&scene);
    testenv::Mutator mutate(seed);
    Write("m", "m.xml", mutate(kFull));
    const int r = SceneRead(&scene, "m", nullptr);
    // Damage may leave a readable file or not, so both results pass; the seed is printed to find
    // the input again.
    EXPECT_TRUE(r == 0 || r == -1) << seed;
    EXPECT_STREQ("SCENE_START", static_cast<const char*>(scene.triggers.head->data));
  }
}

TEST_F(SceneFiles, ActorGroupsJoinTheSceneAndNeverReadThemselves) {
  const char* group = "<actors_list><actor><name>g1</name></actor></actors_list>";
  // The list names grp twice, an empty name and a group with no file; the last two add nothing and
  // must not fail the read.
  Write("s", "s.xml",
        "<body><actor_groups><name>grp</name><name>grp</name><name>loop</name><name></name>"
        "<name>gone</name></actor_groups>"
        "<actors_list><actor><name>main</name></actor></actors_list></body>");
  Write("s", "grp.xml", group);
  // loop.xml lists itself and, through inner.xml, loop.xml again.
  Write("s", "loop.xml",
        "<body><actor_groups><name>loop</name><name>inner</name></actor_groups>"
        "<actors_list><actor><name>l1</name></actor></actors_list></body>");
  Write("s", "inner.xml",
        "<body><actor_groups><name>loop</name></actor_groups>"
        "<actors_list><actor><name>i1</name></actor></actors_list></body>");
  ASSERT_EQ(0, SceneRead(&scene, "s", nullptr));
  // Groups are read where they are listed: inner.xml's actors before the rest of loop.xml's.
  EXPECT_EQ((std::vector<std::string>{"g1", "g1", "i1", "l1", "main"}), ActorNames());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("actor group loop includes itself"));
}

TEST_F(SceneFiles, WhatSaveWritesReadsBackEqual) {
  strcpy(scene.name, "arena");
  SceneResEntry e = {};
  // Characters with a meaning in XML, which must be escaped on writing and restored on reading.
  strcpy(e.name, "pack<&>\"1");
  e.add = 1;
  SceneAddResource(&scene, &e);
  SceneActor a = {};
  strcpy(a.name, "a<b&c");
  strcpy(a.trigger, "go & stop");
  strcpy(a.objName, "grp.model");
  a.objType = SCENE_OBJ_LAYOUT;
  a.camera = 3;
  a.repeatCreate = 1;
  ListPushBack(&scene.actors, &a, sizeof a);
  SceneActor g = a;
  // Must be at least as long as the name copied from a, or the tail of the old name stays in the
  // buffer and the byte comparison below fails.
  strcpy(g.name, "grouped");
  strcpy(g.groupName, "extras");
  ListPushBack(&scene.actors, &g, sizeof g);
  SceneDispatcher d = {};
  strcpy(d.trigger, "t<1>");
  strcpy(d.program, "prog&");
  ListPushBack(&scene.dispatchers, &d, sizeof d);
  // The push takes 32 bytes, so the literal is padded to cover them; the text ends at the zero and
  // the dots must not reach the file.
  ListPushBack(&scene.triggers, "x&y\0.............................", 32);
  ASSERT_EQ(0, SceneSave(&scene));

  Scene back;
  SceneInit(&back);
  ASSERT_EQ(0, SceneRead(&back, "arena", nullptr));
  ASSERT_EQ(1, back.resources.count);
  EXPECT_STREQ(e.name, static_cast<SceneResEntry*>(back.resources.head->data)->name);
  ASSERT_EQ(2, back.actors.count);
  // The group file is read where the main file lists it, before the main actors.
  for (int i = 0; i < 2; i++) {
    SceneActor* got = static_cast<SceneActor*>(ListDataAt(&back.actors, i));
    const SceneActor& want = i == 0 ? g : a;
    // Compares raw bytes up to the member scene, so the unused end of each text buffer must be
    // zero in the record read back as well. A field added after scene would go unchecked.
    EXPECT_EQ(0, memcmp(&want, got, offsetof(SceneActor, scene))) << i;
  }
  const SceneDispatcher* gd = static_cast<SceneDispatcher*>(back.dispatchers.head->data);
  EXPECT_STREQ(d.trigger, gd->trigger);
  EXPECT_STREQ(d.program, gd->program);
  // Index 0 is SCENE_START, so the saved trigger comes second.
  EXPECT_STREQ("x&y", static_cast<const char*>(ListDataAt(&back.triggers, 1)));
  SceneClear(&back);
}

TEST_F(SceneFiles, SaveThatCannotWriteCopiesNothingAndFails) {
  strcpy(scene.name, "keep");
  Write("keep", "keep.xml", "<body/>");
  char swatch[512];
  ASSERT_EQ(0, FileAccess_GetFolder("SCENE_SWATCH", swatch, sizeof swatch));
  DirCreate(swatch, 1);
  // A file where the scene's swatch folder should be.
  testenv::WriteFile(std::string(swatch) + "/keep", "in the way");
  EXPECT_LT(SceneSave(&scene), 0);
  // The file already in the scene's folder is unchanged, so a failure in the swatch folder must
  // come before anything is copied over it.
  EXPECT_EQ("<body/>", testenv::ReadFile(roots.data("scenes/keep/keep.xml")));
  EXPECT_EQ(-1, SceneSave(nullptr));
}

}  // namespace

// Terrain definitions: loading the "definitions" tree, names, and applying one to a display
// object's sixteen texture slots.
#include "render/terrain.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/res.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Writes small definition files into the test's data folder, loads them and checks what the loader
// keeps, skips and hands on to a display object. Def puts a file in the tree, TerrainInit or
// TerrainDefsReload reads the whole tree into one shared table, and TerrainDefFind and
// TerrainDefApply then look records up by name. The table outlives a single test, so the fixture
// reloads it on the way out. The data types have to be registered before a load, which SetUp does.
const char* const kHead = "# RTDT Data Type TerrainDef\n";

class Terrain : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    const std::string source = testenv::SourceDataDir();
    // The header goes into the test's data root before CoreRTDT_Init, which sets up the data types
    // the definitions are read with.
    testenv::WriteFile(roots_.data("prod/headers/core_rtdt_datatypes.h"),
                       testenv::ReadFile(source + "/prod/headers/core_rtdt_datatypes.h"));
    ASSERT_EQ(0, CoreRTDT_Init());
  }
  void TearDown() override {
    TerrainDefsReload();  // leaves the table empty for the next test (no folder)
    CoreRTDT_Shutdown();
    ResTest::TearDown();
  }
  void Def(const std::string& rel, const std::string& body) {
    testenv::WriteFile(roots_.data("prod/conf/terrain/definitions/" + rel), kHead + body);
  }
  // An image resource whose texture is `texture` (content key distinct per image).
  void Image(const char* name, uint32_t texture, int sub = RESSUB_IMG1) {
    // The payload ends with two 32-bit words, the content key and then the texture; they start at
    // byte 16 for a cube map and at byte 20 otherwise. Texture 10 gets the key 0x100A.
    const int keyAt = sub == RESSUB_CUBEMAP ? 16 : 20;
    packwrite::Bytes b(keyAt + 8, 0);
    const uint32_t key = 0x1000 + texture;
    memcpy(&b[keyAt], &key, 4);
    memcpy(&b[keyAt + 4], &texture, 4);
    ASSERT_NE(nullptr, MakeRes(sub, name, b));
  }
};

TEST_F(Terrain, LoadsTheTreeByFileNameIgnoringDotEntries) {
  Def("a.txt", "layers[0].image0 = g\nlayers[0].scale = 8\n");
  Def("deep/er/b.txt", "layers[1].scale = 2\n");
  Def("old/x.txt.bak", "layers[2].scale = 3\n");
  Def(".hidden.txt", "layers[0].scale = 1\n");
  Def(".dot/c.txt", "layers[0].scale = 1\n");
  testenv::TruncateGameLog();
  // The three are a, b and x. A leading dot leaves out a file, or a folder with the file in it,
  // and a name ends at its first dot, so x.txt.bak is found as x.
  EXPECT_EQ(3, TerrainInit());
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));  // the layout matches
  const TerrainDef* a = TerrainDefFind("a");
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("g", a->layers[0].image0);
  EXPECT_EQ(8.0f, a->layers[0].scale);
  EXPECT_EQ(0, a->layers[1].image0[0]);  // the record starts zero-filled
  ASSERT_NE(nullptr, TerrainDefFind("b"));
  EXPECT_EQ(2.0f, TerrainDefFind("b")->layers[1].scale);
  ASSERT_NE(nullptr, TerrainDefFind("x"));
  EXPECT_EQ(nullptr, TerrainDefFind(".hidden"));
  EXPECT_EQ(nullptr, TerrainDefFind("c"));
  EXPECT_EQ(nullptr, TerrainDefFind(nullptr));
}

TEST_F(Terrain, OneDefinitionPerNameAndAnEmptyFolderGivesZero) {
  mkdir(roots_.data("prod/conf/terrain").c_str(), 0755);
  mkdir(roots_.data("prod/conf/terrain/definitions").c_str(), 0755);
  EXPECT_EQ(0, TerrainInit());
  Def("one/same.txt", "layers[0].scale = 1\n");
  Def("two/same.txt", "layers[0].scale = 2\n");
  EXPECT_EQ(2, TerrainDefsReload());  // both read; the later replaces the earlier
  ASSERT_NE(nullptr, TerrainDefFind("same"));
  const float s = TerrainDefFind("same")->layers[0].scale;
  // Either scale passes, so the test does not depend on which folder is read first.
  EXPECT_TRUE(s == 1.0f || s == 2.0f);
}

TEST_F(Terrain, BadFilesAreSkippedAndTheRestLoads) {
  Def("good.txt", "layers[0].scale = 5\n");
  Def("unknown.txt", "layers[0].scale = 5\nnope = 1\n");
  testenv::WriteFile(roots_.data("prod/conf/terrain/definitions/cut.txt"), "# RTDT Data Ty");
  testenv::WriteFile(roots_.data("prod/conf/terrain/definitions/empty.txt"), "");
  TerrainDefsReload();
  ASSERT_NE(nullptr, TerrainDefFind("good"));
  EXPECT_EQ(5.0f, TerrainDefFind("good")->layers[0].scale);
  // A key that names no member is passed over; the rest of its file counts.
  ASSERT_NE(nullptr, TerrainDefFind("unknown"));
  EXPECT_EQ(5.0f, TerrainDefFind("unknown")->layers[0].scale);
  EXPECT_EQ(nullptr, TerrainDefFind("empty"));

  testenv::Mutator mutate(206);
  const std::string good = std::string(kHead) + "layers[3].image1 = rock\nextraImage = blend\n";
  for (int i = 0; i < 60; i++) {
    testenv::WriteFile(roots_.data("prod/conf/terrain/definitions/m.txt"), mutate(good));
    TerrainDefsReload();
    ASSERT_NE(nullptr, TerrainDefFind("good"));
    // A damaged file may load or not; when it does, its text must still end inside the array, so
    // strlen stays below the field's size.
    if (const TerrainDef* m = TerrainDefFind("m")) {
      EXPECT_LT(strlen(m->extraImage), sizeof m->extraImage);
    }
  }
}

TEST_F(Terrain, ApplyWritesAllSixteenSlotsInLayerOrder) {
  Def("t.txt",
      "layers[0].image0 = a0\nlayers[0].image1 = a1\nlayers[0].image2 = a2\n"
      "layers[2].image0 = c0\nlayers[4].image2 = e2\nextraImage = x\n");
  TerrainDefsReload();
  Image("a0", 10);
  Image("a1", 11);
  Image("a2", 12);
  Image("c0", 30);
  Image("e2", 52, RESSUB_CUBEMAP);
  Image("x", 99);
  Obj* disp = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(disp);
  // The non-zero fill shows that slots without an image are written as 0 and not just left alone.
  for (uint32_t& t : d->terrainTextures) t = 7;
  d->draw.specularExponent = 33;
  ASSERT_EQ(0, TerrainDefApply(disp, "t"));
  // Layer i fills slots 3i to 3i + 2 in the order image0, image2, image1, and extraImage takes
  // slot 15. So a2 (12) comes before a1 (11), c0 lands at 6, and e2, image2 of layer 4, at 12 + 1
  // = 13.
  const uint32_t expect[16] = {10, 12, 11, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 52, 0, 99};
  for (int i = 0; i < 16; i++) EXPECT_EQ(expect[i], d->terrainTextures[i]) << i;
  for (int i = 0; i < 7; i++) EXPECT_EQ(expect[i], d->draw.textures[i]) << i;
  EXPECT_EQ(33.0f, d->draw.specularExponent);  // the material state stays

  uint32_t before[16];
  memcpy(before, d->terrainTextures, sizeof before);
  EXPECT_EQ(-1, TerrainDefApply(disp, "nothing"));
  EXPECT_EQ(0, memcmp(before, d->terrainTextures, sizeof before));
  EXPECT_EQ(-1, TerrainDefApply(nullptr, "t"));
}

}  // namespace

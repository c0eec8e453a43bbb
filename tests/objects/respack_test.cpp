// Resource packs: chunks bound into groups, group heads, copying chunks, the built-in set, and
// bad pack bytes (a table of malformed files and a seeded mutation run).
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "objects/nbload.h"
#include "objects/dispres.h"
#include "objects/objmodel.h"
#include "objects/resinst.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/moviewrite.h"

namespace {

using packwrite::Bytes;
using packwrite::Chunk;
using packwrite::PackBytes;
using packwrite::Stream;
using resfix::ResTest;

// Record order matters to the tests that use this: "pic" comes first, so bytes patched at kRecord0
// belong to the image, and a pack whose first record is skipped still shows "box".
Stream ImageAndMesh() {
  Stream s;
  s.Add(RESSUB_IMG1, "pic",
        packwrite::ImagePayload(2, 2, 3, packwrite::SolidPixels(2, 2, 9, 8, 7)));
  s.Add(RESSUB_DISP5, "box", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box"));
  return s;
}

// A stream nothing was added to still builds into bytes that bind: the test of empty chunks gets a
// registered group without members from it, not an error.
Bytes EndOnly() { return Stream().Build(); }

// Load goes through the request interface because the failure tests need the request's status and
// its error code as a pair, while ResLoad hands back a single number. In these tests (1, 0) is a
// finished load, and status 2 comes with a non-zero error such as -9197 or 7.
class PackTest : public ResTest {
 protected:
  // Loads the pack to its end: the request's status and error.
  std::pair<int, int> Load(const char* name, uint32_t mask = 1u << 16) {
    uint32_t id = 0;
    EXPECT_EQ(0, NBLoadRequest(name, mask, nullptr, &id));
    // Runs the request to its end before it is looked up, so that the status read below is the
    // final one.
    NBLoadFinish(id);
    NBLoadReq* req = NBLoadGetReqById(id);
    // A request that cannot be found gives a pair that no test here expects, so it shows up as a
    // failed comparison instead of a null dereference.
    if (!req) return {-1, -1};
    // Status and error are copied out before the release, since the request itself is gone after
    // the step that follows it.
    std::pair<int, int> out{req->status, req->error};
    NBLoadRelease(id);
    NBLoadStep();  // frees the released request
    return out;
  }
  // Gives null when no group of that name is registered, which is how the failure tests see that a
  // refused pack left nothing behind.
  ResNode* Group(const char* name) { return ResFind(nullptr, name, RESSUB_GROUP, nullptr); }
};

TEST_F(PackTest, PlainChunkBecomesOneRegisteredGroupNamedAfterThePack) {
  WriteStreamPack("pk", ImageAndMesh());
  ResNode* group = nullptr;
  // The request is in upper case while the pack was written as "pk"; the group must still come out
  // under the lower-case name.
  ASSERT_EQ(0, ResLoad(&group, "PK", 1u << 16));
  ASSERT_NE(nullptr, group);
  EXPECT_STREQ("pk", group->name);
  EXPECT_EQ(Members(group), (std::vector<std::string>{"pic", "box"}));
  ResNode* pic = ResFind(nullptr, "pic", RESSUB_IMG1, nullptr);
  ResNode* box = ResFind(nullptr, "box", RESSUB_DISP5, nullptr);
  ASSERT_TRUE(pic && box);
  // Members carry the scene mask given to the load, not only the group does. Freeing by mask
  // relies on that bit.
  EXPECT_EQ(1u << 16, pic->sceneMask);
  EXPECT_EQ(1u << 16, box->sceneMask);
  // The payloads are read where the records' offsets point.
  EXPECT_EQ(2, packfmt::GetU16(static_cast<uint8_t*>(pic->data) + packfmt::kImgWidth));
  // A box has six faces with four corners of their own, 6 * 4 = 24 vertices, as corners are not
  // shared between faces with different normals.
  EXPECT_EQ(24u, packfmt::GetU32(static_cast<uint8_t*>(box->data) + packfmt::kDispVertexCount));

  // Asked again with another scene: the groups take that scene's bit too.
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1u << 17));
  // Bits are added, not replaced: 0x10000 | 0x20000 = 0x30000. The pointer comes from the first
  // load, so the second one must have kept that node and not bound the pack again.
  EXPECT_EQ((1u << 16) | (1u << 17), group->sceneMask);

  // Freeing takes two steps: the first call marks what matches the mask, here every scene bit, and
  // ResFreeDeferred then removes the marked resources. The lookup below is made only after both.
  ResMarkForDeleteByMask(nullptr, 0xFFFFFFFFu, 0);
  ResFreeDeferred();
  EXPECT_EQ(nullptr, ResFind(nullptr, "pic", RESSUB_IMG1, nullptr));
}

// Both chunks hold no records. The first still gives the pack its group, so that the name can be
// found; the second would add an empty group of the same name and is dropped, which leaves a count
// of 1 and not 2.
TEST_F(PackTest, EmptyChunksAfterTheFirstAreDropped) {
  WritePack("pk", PackBytes({Chunk{"plain", EndOnly(), 0}, Chunk{"plain", EndOnly(), 0}}));
  EXPECT_EQ(std::make_pair(1, 0), Load("pk"));
  ASSERT_NE(nullptr, Group("pk"));
  EXPECT_TRUE(Members(Group("pk")).empty());
  EXPECT_EQ(1, ResCount());
}

// Records between BeginGroup and EndGroup become members of the inner group and do not appear in
// the pack's own list. The inner group takes one place there, in stream order, hence "inner"
// before "c".
TEST_F(PackTest, GroupHeadsMakeInnerGroups) {
  Stream s;
  s.BeginGroup("inner");
  s.Add(RESSUB_KAN, "a", resfix::LinePath(2, 10, false, 10));
  s.Add(RESSUB_KAN, "b", resfix::LinePath(2, 10, false, 10));
  s.EndGroup();
  s.Add(RESSUB_KAN, "c", resfix::LinePath(2, 10, false, 10));
  WriteStreamPack("pk", s);
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1));
  EXPECT_EQ(Members(Group("pk")), (std::vector<std::string>{"inner", "c"}));
  EXPECT_EQ(Members(ResFind(nullptr, "inner", RESSUB_GROUP, nullptr)),
            (std::vector<std::string>{"a", "b"}));
  // A search that starts from null also reaches resources nested in an inner group, so callers
  // need not know how deep a resource lies.
  EXPECT_NE(nullptr, ResFind(nullptr, "b", RESSUB_KAN, nullptr));
}

// A non-zero third field of Chunk, with the tag "tmp", selects copying: the bytes named by
// KeptSize go into the group's block and the rest of the stream is not kept.
TEST_F(PackTest, CopyingChunksKeepOnlyTheDescriptors) {
  Stream s;
  s.Add(RESSUB_IMG1, "pic",
        packwrite::ImagePayload(2, 2, 3, packwrite::SolidPixels(2, 2, 1, 2, 3)));
  s.Add(RESSUB_KAN, "path", resfix::LinePath(3, 10, false, 20));
  // The kept size is a 16-bit field in the chunk, so a stream used here must need fewer than 65536
  // kept bytes; the cast would drop the higher bits.
  WritePack("pk", PackBytes({Chunk{"tmp", s.Build(), static_cast<uint16_t>(s.KeptSize())}}));
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1));
  ResNode* pic = ResFind(nullptr, "pic", RESSUB_IMG1, nullptr);
  ResNode* path = ResFind(nullptr, "path", RESSUB_KAN, nullptr);
  ASSERT_TRUE(pic && path);
  // Adding 1 to the node pointer moves it by the size of one ResNode, to the first byte after the
  // header. The image is the first record, so its descriptor starts exactly there.
  ResNode* group = Group("pk");
  // The descriptor lies in the group's own block, right behind its header.
  EXPECT_EQ(static_cast<void*>(group + 1), pic->data);
  EXPECT_EQ(2, packfmt::GetU16(static_cast<uint8_t*>(pic->data) + packfmt::kImgHeight));
  // A key path has no descriptor to keep, so after copying it is still registered by name but its
  // data is null. Code that reads path data must expect that.
  EXPECT_EQ(nullptr, path->data);
}

// Two ways a copying chunk is refused as a whole: it contains a group head, or its records need
// more kept bytes than the chunk announces. Both end with -9197 and without a registered group.
TEST_F(PackTest, CopyingChunksRefuseGroupHeadsAndOverfullKeptSizes) {
  Stream grouped;
  grouped.BeginGroup("g");
  grouped.Add(RESSUB_KAN, "a", resfix::LinePath(1, 0, false, 0));
  grouped.EndGroup();
  WritePack("g", PackBytes({Chunk{"tmp", grouped.Build(), 2000}}));
  EXPECT_EQ(std::make_pair(2, -9197), Load("g"));
  EXPECT_EQ(nullptr, Group("g"));

  Stream s = ImageAndMesh();
  // One byte less than the records need is the smallest overrun: if the stream keeps 100 bytes,
  // the chunk announces 99. A check that is off by one would let this pack through.
  WritePack("k", PackBytes({Chunk{"tmp", s.Build(), static_cast<uint16_t>(s.KeptSize() - 1)}}));
  EXPECT_EQ(std::make_pair(2, -9197), Load("k"));
  EXPECT_EQ(nullptr, Group("k"));
}

// For this chunk tag the group node itself holds the payload: its data is set and
// RES_RFLAG_OWNS_DATA records that the block belongs to the group. The records inside are still
// registered under their own names.
TEST_F(PackTest, WaveChunksOwnTheirPayloadBlock) {
  Stream s;
  s.Add(RESSUB_KAN, "w", resfix::LinePath(2, 5, true, 10));
  WritePack("pk", PackBytes({Chunk{"WAVE", s.Build(), 0}}));
  ASSERT_EQ(0, ResLoad(nullptr, "pk", 1));
  ResNode* group = Group("pk");
  EXPECT_TRUE(group->rflags & RES_RFLAG_OWNS_DATA);
  EXPECT_NE(nullptr, group->data);
  EXPECT_NE(nullptr, ResFind(nullptr, "w", RESSUB_KAN, nullptr));
}

// Chunks are bound one after another, and a later failure does not undo the earlier ones. The
// request reports an error although the first chunk's group remains usable, so a caller must not
// take a failed load to mean that nothing was registered.
TEST_F(PackTest, AWrongTrailerAfterTheSecondChunkKeepsTheFirstGroup) {
  Bytes bytes =
      PackBytes({Chunk{"plain", ImageAndMesh().Build(), 0}, Chunk{"plain", Stream().Build(), 0}});
  // The last byte of the file belongs to the trailer behind the second chunk; the first chunk and
  // its own trailer stay as built.
  bytes[bytes.size() - 1] ^= 0xFF;
  WritePack("pk", bytes);
  EXPECT_EQ(std::make_pair(2, -9197), Load("pk"));
  EXPECT_EQ(Members(Group("pk")), (std::vector<std::string>{"pic", "box"}));
  // A pack that does not exist has a code of its own, -3, apart from the -9197 of a pack with bad
  // bytes.
  EXPECT_EQ(-3, ResLoad(nullptr, "missing", 1));
}

// Offsets into a one-chunk pack of ImageAndMesh().
constexpr size_t kChunk = packfmt::kHeaderSize;
// The payload follows the file header and one chunk header, so this offset holds for the first
// chunk only.
constexpr size_t kPayload = kChunk + packfmt::kChunkHeaderSize;
// The stream opens with its records, so record 0 starts where the payload does. Adding a
// packfmt::kRec offset gives a field of the "pic" record.
constexpr size_t kRecord0 = kPayload;

// Each case damages one thing in a fresh copy of a pack that would otherwise load. That way the
// expected code can be put down to that damage alone.
TEST_F(PackTest, MalformedPacksFailWithTheirCodeAndALogLine) {
  const Bytes good = PackBytes({Chunk{"plain", ImageAndMesh().Build(), 0}});
  struct Case {
    const char* what;
    std::function<void(Bytes*)> damage;
    int error;
  } cases[] = {
      {"header text", [](Bytes* b) { (*b)[0] = 'X'; }, -9197},
      {"chunk magic", [](Bytes* b) { (*b)[kChunk] ^= 1; }, -9197},
      {"trailer", [](Bytes* b) { (*b)[b->size() - 2] ^= 1; }, -9197},
      {"header only", [](Bytes* b) { b->resize(packfmt::kHeaderSize); }, 7},
      {"short header", [](Bytes* b) { b->resize(60); }, 7},
      {"cut inside a payload", [](Bytes* b) { b->resize(kPayload + 200); }, -9197},
      {"payload larger than the file",
       [](Bytes* b) { packfmt::PutU32(&(*b)[kChunk + packfmt::kChunkPayloadSize], 0xFFFFFFF0u); },
       -9197},
      {"record offset outside its chunk",
       [](Bytes* b) { packfmt::PutU32(&(*b)[kRecord0 + packfmt::kRecData], 0x7FFFFFF0u); }, -9197},
      {"payload running past its chunk",
       [](Bytes* b) {
         // The offset counts from its own field, so the payload starts at kRecData + (size -
         // kRecData - 8) = size - 8. With a chunk payload of 1000 bytes that is byte 992: the
         // start lies inside the chunk, but only 8 bytes are left for the image, so a check of the
         // start alone would not catch it.
         const uint32_t size = packfmt::GetU32(&(*b)[kChunk + packfmt::kChunkPayloadSize]);
         packfmt::PutU32(&(*b)[kRecord0 + packfmt::kRecData], size - packfmt::kRecData - 8);
       },
       -9197},
      {"group head past its chunk",
       [](Bytes* b) {
         // Record 0 is overwritten in place by a group head: type 0 plus the tag, then a record's
         // type and sub bytes 12 bytes further on. The first word, 0x100000 (1,048,576), reaches
         // far beyond this small chunk, and that is what the loader has to notice.
         uint8_t* r = &(*b)[kRecord0];
         r[packfmt::kRecType] = 0;
         r[packfmt::kGroupHeadTag] = 0xF2;
         packfmt::PutU32(r, 0x100000);
         r[12 + packfmt::kRecType] = 2;
         r[12 + packfmt::kRecSub] = 1;
       },
       -9197},
      {"unknown type", [](Bytes* b) { (*b)[kRecord0 + packfmt::kRecSub] = 40; }, -9197},
      {"pointer flag", [](Bytes* b) { (*b)[kRecord0 + packfmt::kRecRFlags] |= 2; }, -9197},
      {"no end record",
       [](Bytes* b) {
         Stream s = ImageAndMesh();
         Bytes stream = s.Build();
         stream.resize(packfmt::kRecordSize * 2);  // two records, no end, no payloads
         // The offsets are cleared because the payloads they led to have just been cut away. Left
         // in place they would give the same -9197 for a wrong offset, and the case would no
         // longer show that a stream must have an end record. 108 is the step from one record to
         // the next.
         for (int i = 0; i < 2; i++) packfmt::PutU32(&stream[i * 108 + packfmt::kRecData], 0);
         *b = PackBytes({Chunk{"plain", stream, 0}});
       },
       -9197},
  };
  // The same pack name is written again for each case. That works because no case leaves a group
  // behind, which the loop checks as it goes.
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.damage(&bytes);
    WritePack("bad", bytes);
    testenv::TruncateGameLog();
    EXPECT_EQ(std::make_pair(2, c.error), Load("bad")) << c.what;
    EXPECT_EQ(nullptr, Group("bad")) << c.what;
    // The log must name the pack for the -9197 cases, except for the one that damages the header
    // text; the cases that end with 7 are not checked for a line.
    if (c.error == -9197 && strcmp(c.what, "header text") != 0) {
      EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("'bad'")) << c.what;
    }
  }
  // A record of another kind is skipped with a lockup; the rest of the stream binds.
  Bytes bytes = good;
  // Unlike the unknown sub in the table, an unknown type is not an error: the load ends as (1, 0)
  // and only "pic" is missing from the group.
  bytes[kRecord0 + packfmt::kRecType] = 5;
  WritePack("skip", bytes);
  EXPECT_EQ(std::make_pair(1, 0), Load("skip"));
  EXPECT_EQ(Members(Group("skip")), (std::vector<std::string>{"box"}));
}

// The three chunks take the three binding paths, plain with an inner group, copying, and wave, so
// that random damage can reach each of them. A mutant may load or fail; what counts is that
// everything it registered can be used and then removed.
TEST_F(PackTest, MutatedPacksNeverCrashAndLeaveNothingHalfBound) {
  Stream s = ImageAndMesh();
  s.BeginGroup("grp");
  s.Add(RESSUB_KAN, "k1", resfix::LinePath(4, 10, true, 40));
  s.Add(RESSUB_CAM, "c1", packwrite::CameraPayload(false, 0, 1, 2, 1.2f, 1, 100));
  s.EndGroup();
  Stream t;
  t.Add(RESSUB_IMG1, "t1", packwrite::ImagePayload(1, 1, 3, {1, 2, 3}));
  t.Add(RESSUB_KAN, "t2", resfix::LinePath(2, 10, false, 10));
  const Bytes good = PackBytes({Chunk{"plain", s.Build(), 0},
                                Chunk{"tmp", t.Build(), static_cast<uint16_t>(t.KeptSize())},
                                Chunk{"wave", Stream().Build(), 0}});
  const std::string text(good.begin(), good.end());
  int loaded = 0;
  // The seed is also the round number printed on failure, so one bad round can be repeated alone
  // with Mutator(seed).
  for (uint32_t seed = 1; seed <= 300; seed++) {
    const std::string damaged = testenv::Mutator(seed)(text);
    WritePack("mut", Bytes(damaged.begin(), damaged.end()));
    const auto result = Load("mut");
    loaded += result.first == 1;
    // Whatever was bound can be counted, sampled and freed.
    ResCount();
    // "k1" may be registered even when the load failed, since the first chunk can bind before
    // damage in a later one is met. Its keys may themselves be damaged, so sampling them is part
    // of the test.
    ResNode* k1 = ResFind(nullptr, "k1", RESSUB_KAN, nullptr);
    if (k1) ResKanSampleAt(k1, nullptr, nullptr, 15, nullptr);
    ResMarkForDeleteByMask(nullptr, 0xFFFFFFFFu, 0);
    ResFreeDeferred();
    // Anything left over would be a resource bound outside the group that should free it. It would
    // also mix with the next round, which loads under the same name, so the test stops here.
    ASSERT_EQ(0, ResCount()) << seed;
  }
  // Guards the test itself: if every mutant were refused at the header, the rounds would pass
  // without having bound or sampled anything.
  EXPECT_GT(loaded, 0);
}

// ---- The built-in set ----------------------------------------------------------------------------

TEST_F(PackTest, BuiltInCamerasAndARepeatedRequestForThem) {
  ResNode* group = nullptr;
  // No pack file is written in this test: the name "compiled" is answered from the built-in set.
  ASSERT_EQ(0, ResLoad(&group, "compiled", 1));
  EXPECT_EQ(Members(group), (std::vector<std::string>{"cam2d", "cam3d", "menucam"}));
  // Lookup by name ignores case: "CAM2D" finds the camera that is listed as "cam2d".
  ResNode* cam2d = ResFind(nullptr, "CAM2D", RESSUB_CAM, nullptr);
  ResNode* cam3d = ResFind(nullptr, "cam3d", RESSUB_CAM, nullptr);
  ASSERT_TRUE(cam2d && cam3d);
  const ResCam* c2 = static_cast<const ResCam*>(cam2d->data);
  const ResCam* c3 = static_cast<const ResCam*>(cam3d->data);
  // Bit 0 of the flags tells the two cameras apart: set for cam2d, clear for cam3d.
  EXPECT_EQ(1u, c2->flags & 1);
  EXPECT_FLOAT_EQ(0.5f, c2->position.x);
  EXPECT_FLOAT_EQ(0.5f, c2->position.y);
  EXPECT_FLOAT_EQ(100.0f, c2->position.z);
  EXPECT_EQ(0u, c3->flags & 1);
  EXPECT_FLOAT_EQ(-5.0f, c3->position.z);
  EXPECT_FLOAT_EQ(1.25f, c3->fov);
  EXPECT_FLOAT_EQ(10000.0f, c3->farZ);
  EXPECT_EQ(1u, cam3d->sceneMask);

  ResNode* again = nullptr;
  ASSERT_EQ(0, ResLoad(&again, "Compiled", 1));
  // The repeated request, in another case, returns the existing group. Had the set been bound
  // again, the group would list six members or the total would exceed 4, which is the group plus
  // its three cameras.
  EXPECT_EQ(group, again);
  EXPECT_EQ(3u, Members(group).size());
  EXPECT_EQ(4, ResCount());
}

// These are at file scope because the service hook below captures nothing. They outlive a test, so
// the count is set back to 0 before use.
int gImagesMade;
std::vector<uint8_t> gSpecPixels;

TEST_F(PackTest, LoadCompiledBindsCamerasThenMakesTheLookupTextures) {
  gImagesMade = 0;
  ResGetServices()->makeImage = [](const char* name, uint32_t mask, int w, int h, const uint8_t* px,
                                   int wrap) {
    // The post-increment makes the first call see 0 and take the "SpecTex" branch; any later call
    // is checked as "AnisoSpecTex". The order in which the textures are made is thus part of what
    // is tested.
    if (gImagesMade++ == 0) {
      EXPECT_STREQ("SpecTex", name);
      EXPECT_EQ(0x2900, wrap);
      // Copies w * h bytes, one per texel, so that the pixels can be checked after the call has
      // returned.
      gSpecPixels.assign(px, px + w * h);
    } else {
      EXPECT_STREQ("AnisoSpecTex", name);
      EXPECT_EQ(0x8370, wrap);
    }
    EXPECT_EQ(1u, mask);
    return 0;
  };
  // The count is not reset between the two runs, so the 2 expected at the end also shows that a
  // failed shader start stops before any texture is made: 0 from the first run and 2 from the
  // second.
  ResGetServices()->shaderSysInit = [] { return -1; };
  EXPECT_EQ(1, ResLoadCompiled());  // a failed shader start is reported, cameras stay
  EXPECT_NE(nullptr, ResFind(nullptr, "menucam", RESSUB_CAM, nullptr));
  // Without a hook there is nothing to start, and that counts as success: the next call returns 0.
  // The reset between the runs clears the first run's state.
  ResGetServices()->shaderSysInit = nullptr;
  ResReset(0);
  EXPECT_EQ(0, ResLoadCompiled());
  EXPECT_EQ(2, gImagesMade);
  ASSERT_EQ(static_cast<size_t>(RES_SPECTEX_W * RES_SPECTEX_H), gSpecPixels.size());
  // Row 0 is 255 throughout, and column 0 is 0 in the rows below it. The second loop starts at 1
  // because texel (0, 0) lies on both and belongs to the row.
  for (int j = 0; j < RES_SPECTEX_W; j++) EXPECT_EQ(255, gSpecPixels[j]) << j;
  for (int i = 1; i < RES_SPECTEX_H; i++) EXPECT_EQ(0, gSpecPixels[i * RES_SPECTEX_W]) << i;
}

}  // namespace

namespace {

// The data set's packs, built by the pack tool's manifest reader, load with every record.
TEST_F(PackTest, TheDataSetPacksLoadWhole) {
  // Records are looked up by type and name together, since names repeat across types: "walker" is
  // a mesh, a skeleton and a collision resource in the same pack.
  struct Case {
    const char* pack;
    std::vector<std::pair<int, const char*>> records;
  } cases[] = {
      {"perm", {{RESSUB_IMG1, "perm_white"}, {RESSUB_KAN, "perm_orbit"}}},
      {"attract", {{RESSUB_DISP5, "movie_theora"}, {RESSUB_VID, "attract_clip"}}},
      {"demo",
       {{RESSUB_DISP5, "demo_model"},
        {RESSUB_CAM, "demo_cam"},
        {RESSUB_LIGHT, "demo_sun"},
        {RESSUB_LIGHT, "demo_lamp"},
        {RESSUB_CUBEMAP, "demo_sky_cube"}}},
      {"act_effects",
       {{RESSUB_DISP5, "crate_s1"},
        {RESSUB_DISP5, "crate_s3"},
        {RESSUB_COL, "crate_s2_col"},
        {RESSUB_COL, "crate_s3_col"},
        {RESSUB_LIGHT, "crate_lamp"}}},
      {"fx_water",
       {{RESSUB_IMG1, "fx_ripples"},
        {RESSUB_DISP5, "fx_pool_b"},
        {RESSUB_CAM, "fx_water_cam"},
        {RESSUB_KAN, "fx_water_plane"}}},
      {"walker",
       {{RESSUB_DISP5, "walker"},
        {RESSUB_SKEL, "walker"},
        {RESSUB_COL, "walker"},
        {RESSUB_GROUP, "walk"},
        {RESSUB_GROUP, "idle"}}},
      {"test_types",
       {{RESSUB_IMG1, "tt_checker"},
        {RESSUB_DISP5, "tt_grid"},
        {RESSUB_CAM, "tt_cam"},
        {RESSUB_KAN, "tt_path"},
        {RESSUB_GROUNDCOL, "tt_floor"},
        {RESSUB_PHYS, "buggy_chassis"},
        {RESSUB_IMG1, "tt_tmp_image"},
        {RESSUB_KAN, "tt_tmp_path"}}},
  };
  // Packs are built from the source manifests into the test's own data directory and stay loaded
  // after their round. The checks below the loop rely on that, as they reach back into several
  // packs.
  for (const Case& c : cases) {
    std::string error;
    const std::string manifest = testenv::SourceDataDir() + "/src/packs/" + c.pack + ".txt";
    ASSERT_EQ(0,
              packwrite::BuildFromManifest(manifest, roots_.data("t6/") + c.pack + ".t6", &error))
        << error;
    ASSERT_EQ(0, ResLoad(nullptr, c.pack, 1)) << c.pack;
    for (const auto& r : c.records) {
      EXPECT_NE(nullptr, ResFind(nullptr, r.second, r.first, nullptr)) << r.second;
    }
  }
  // The crate's collision meshes bind as triangle meshes around the quads' centre.
  ResNode* col = ResFind(nullptr, "crate_s2_col", RESSUB_COL, nullptr);
  ASSERT_NE(nullptr, col);
  ASSERT_NE(nullptr, col->data);
  // The walker's hit boxes follow its head and body joints; its walk moves the leg.
  ColPayloadView hits;
  ASSERT_EQ(0, ColPayloadRead(ResFind(nullptr, "walker", RESSUB_COL, nullptr), &hits, nullptr));
  EXPECT_EQ(COL_PAYLOAD_HITBOXES, hits.kind);
  ColGroupView g;
  // ColPayloadGroup returns 1 while the index names a group and 0 past the last one. Indices 0 and
  // 1 exist here, so the call with 2 further down shows there are exactly two hit boxes.
  ASSERT_EQ(1, ColPayloadGroup(&hits, 0, &g));
  EXPECT_STREQ("head_col", reinterpret_cast<const char*>(g.record));
  EXPECT_EQ(2, g.joint);
  ASSERT_EQ(1, ColPayloadGroup(&hits, 1, &g));
  EXPECT_STREQ("body_col", reinterpret_cast<const char*>(g.record));
  EXPECT_EQ(1, g.joint);
  EXPECT_EQ(0, ColPayloadGroup(&hits, 2, &g));
  ResNode* walk = ResFind(nullptr, "walk", RESSUB_GROUP, nullptr);
  EXPECT_EQ((std::vector<std::string>{"leg"}), Members(walk));
  ResNode* skel = ResFind(nullptr, "walker", RESSUB_SKEL, nullptr);
  ASSERT_NE(nullptr, skel);
  // The joint array starts 8 bytes into the skeleton's data, behind the count. Joint i lies at i *
  // kSkelJointSize from there, so index 3 is the last of the four.
  const uint8_t* joints = static_cast<const uint8_t*>(skel->data) + 8;
  EXPECT_EQ(4, packfmt::GetU16(static_cast<const uint8_t*>(skel->data) + packfmt::kSkelCount));
  EXPECT_STREQ("leg", reinterpret_cast<const char*>(joints + 3 * packfmt::kSkelJointSize +
                                                    packfmt::kSkelJointName));
  // The parent is stored as a joint index. It is 1, the joint the "body_col" hit box follows, so
  // the leg hangs from the body.
  EXPECT_EQ(1u, packfmt::GetU32(joints + 3 * packfmt::kSkelJointSize + packfmt::kSkelJointParent));
  EXPECT_FLOAT_EQ(1.0f, packfmt::GetF32(joints + 3 * packfmt::kSkelJointSize +
                                        packfmt::kSkelJointBind + 4));  // bind y of the hip
  // The attract pack's Theora clip, made by the pack tool: an Ogg stream right behind its header.
  ResNode* clip = ResFind(nullptr, "attract_clip", RESSUB_VID, nullptr);
  ASSERT_NE(nullptr, clip);
  const uint8_t* vid = static_cast<const uint8_t*>(clip->data);
  EXPECT_EQ(packfmt::kVidKindOgg, packfmt::GetU32(vid + packfmt::kVidKind));
  EXPECT_GT(packfmt::GetU32(vid + packfmt::kVidLength), 1000u);
  // "OggS" is the mark that opens each Ogg page, so finding it right behind the record's header
  // shows that the stream starts there without padding.
  EXPECT_EQ(0, memcmp(vid + packfmt::kVidSize, "OggS", 4));
  ResNode* orbit = ResFind(nullptr, "perm_orbit", RESSUB_KAN, nullptr);
  Vec3 pos{};
  ASSERT_EQ(0, ResKanSampleAt(orbit, &pos, nullptr, 1500, nullptr));
  EXPECT_FLOAT_EQ(1.0f, pos.x);
  EXPECT_FLOAT_EQ(0.5f, pos.z);
}

// The pack tool's video records: a movie file beside the manifest, byte for byte, and a movie the
// movie tool's generator makes on the spot.
TEST_F(PackTest, VideoRecordsHoldAMovieFileOrTheMovieToolsMovie) {
  std::vector<uint8_t> movie;
  std::string error;
  ASSERT_EQ(
      0, moviewrite::GeneratedMovie("glcgz", {"--size", "16x16", "--frames", "3"}, &movie, &error));
  testenv::WriteFile(roots_.data("loop.glcgz2"), std::string(movie.begin(), movie.end()));
  // The first line names a file, looked up beside the manifest; the second has the generator make
  // the movie while the pack is being built, so no such file exists on disk.
  testenv::WriteFile(roots_.data("vids.txt"),
                     "video loop glcgz loop.glcgz2\n"
                     "video clip theora moviegen --size 32x32 --frames 2 --vorbis\n");
  ASSERT_EQ(
      0, packwrite::BuildFromManifest(roots_.data("vids.txt"), roots_.data("t6/vids.t6"), &error))
      << error;
  ASSERT_EQ(0, ResLoad(nullptr, "vids", 1));
  ResNode* loop = ResFind(nullptr, "loop", RESSUB_VID, nullptr);
  ResNode* clip = ResFind(nullptr, "clip", RESSUB_VID, nullptr);
  ASSERT_TRUE(loop && clip);
  const uint8_t* l = static_cast<const uint8_t*>(loop->data);
  EXPECT_EQ(packfmt::kVidKindGlcgz, packfmt::GetU32(l + packfmt::kVidKind));
  // The length must match before the contents are compared, because the vector built below reads
  // movie.size() bytes from the record.
  ASSERT_EQ(movie.size(), packfmt::GetU32(l + packfmt::kVidLength));
  EXPECT_EQ(movie,
            std::vector<uint8_t>(l + packfmt::kVidSize, l + packfmt::kVidSize + movie.size()));
  const uint8_t* c = static_cast<const uint8_t*>(clip->data);
  EXPECT_EQ(packfmt::kVidKindOgg, packfmt::GetU32(c + packfmt::kVidKind));
  EXPECT_EQ(0, memcmp(c + packfmt::kVidSize, "OggS", 4));
}

// The manifest's surface words: more texture slots, the second texture coordinates and the
// normal-map data as vertex streams of their own (on a skinned mesh beside its joint streams), and
// the bump image; a mesh for multi-texturing or normal mapping then fits its program.
TEST_F(PackTest, SurfaceWordsWriteSlotsSecondCoordinatesAndTangents) {
  testenv::WriteFile(
      roots_.data("surf.txt"),
      "image base solid 2 2 200 100 50\n"
      "image detail checker 4 4 2 0 0 0 255 255 255\n"
      "image lumps bumps 8 8 2\n"
      "mesh quad plane 2 2 texture base slot 1 detail slot 3 lumps uv2 4 2 tangents\n"
      "mesh one plane 2 2 texture base\n"
      "skeleton bones root - 0 0 0 arm root 0 1 0\n"
      "skinmesh limb bones part arm box 1 1 1 texture base slot 1 detail uv2 2 2\n");
  std::string error;
  ASSERT_EQ(
      0, packwrite::BuildFromManifest(roots_.data("surf.txt"), roots_.data("t6/surf.t6"), &error))
      << error;
  ASSERT_EQ(0, ResLoad(nullptr, "surf", 1));
  ResNode* quad = ResFind(nullptr, "quad", RESSUB_DISP5, nullptr);
  ResNode* one = ResFind(nullptr, "one", RESSUB_DISP5, nullptr);
  ResNode* limb = ResFind(nullptr, "limb", RESSUB_DISP5, nullptr);
  ASSERT_TRUE(quad && one && limb);
  DispPayloadView v;
  ASSERT_EQ(0, DispPayloadRead(quad, &v));
  // Eight floats are in every vertex, the second coordinates add 2 and the tangents 4: 14 floats
  // of 4 bytes, a stride of 56. The third corner read below thus starts 2 * 56 = 112 bytes in.
  EXPECT_EQ(v.vertexStride, (8u + 2u + 4u) * 4u);
  EXPECT_EQ(v.streamComponents[3], 2u);
  EXPECT_EQ(v.streamComponents[5], 4u);
  const uint8_t* keys = static_cast<const uint8_t*>(quad->data) + packfmt::kDispTextureKeys;
  EXPECT_EQ(packfmt::GetU32(keys), packwrite::ImageKeyOf("base"));
  EXPECT_EQ(packfmt::GetU32(keys + 4), packwrite::ImageKeyOf("detail"));
  // Keys are 4 bytes each and indexed by slot. The manifest skips slot 2, which must stay 0 rather
  // than let slot 3 move down.
  EXPECT_EQ(packfmt::GetU32(keys + 8), 0u);
  EXPECT_EQ(packfmt::GetU32(keys + 12), packwrite::ImageKeyOf("lumps"));
  // The plane's third corner: texture coordinates (1, 1), so (4, 2) the second ones; its tangent
  // runs along +x (the first coordinate), and normal x tangent along the second (towards -z).
  const uint8_t* corner = v.vertices + 2 * v.vertexStride;
  EXPECT_FLOAT_EQ(packfmt::GetF32(corner + v.streamOffsets[3]), 4.0f);
  EXPECT_FLOAT_EQ(packfmt::GetF32(corner + v.streamOffsets[3] + 4), 2.0f);
  // With the plane's normal along +y, normal x tangent is (0, 1, 0) x (1, 0, 0) = (0, 0, -1), the
  // way the second coordinate runs. No flip is needed, so the fourth value is 1.
  const float expectTangent[4] = {1, 0, 0, 1};
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(packfmt::GetF32(corner + v.streamOffsets[5] + 4 * k), expectTangent[k]) << k;
  EXPECT_EQ(0, ResCheckShader("shader2", quad));
  EXPECT_EQ(0, ResCheckShader("shader5", quad));
  // The counterpart without the surface words: the same plane is refused by both programs, so it
  // is the added streams that make "quad" fit.
  EXPECT_EQ(-1, ResCheckShader("shader2", one));
  EXPECT_EQ(-1, ResCheckShader("shader5", one));
  // The view is filled anew from the skinned mesh; what it held for "quad" is no longer available
  // after this call.
  ASSERT_EQ(0, DispPayloadRead(limb, &v));
  EXPECT_EQ(v.streamComponents[3], 2u);
  EXPECT_EQ(v.streamComponents[21], 4u);
  EXPECT_EQ(v.streamComponents[20], 4u);
  EXPECT_EQ(0, ResCheckShader("shader2_sk", limb));
  // The bumps: flat between them, leaning outwards on their flanks.
  ResNode* lumps = ResFind(nullptr, "lumps", RESSUB_IMG1, nullptr);
  ASSERT_NE(lumps, nullptr);
  const packwrite::Bytes px = packwrite::BumpPixels(8, 8, 2);
  EXPECT_EQ(px[0], 128);  // a cell's corner
  // Byte 2 is the blue of pixel 0. Red 128 is the middle of the range and blue 255 the top, so the
  // normal there points straight out.
  EXPECT_EQ(px[2], 255);
  // Pixel (0, 1) of an image 8 wide with 3 bytes each starts at byte (8 + 0) * 3 = 24. Its red
  // below 128 means a lean towards -x, away from the bump's middle.
  const size_t flank = (1 * 8 + 0) * 3;  // the first cell's left flank, row 1
  EXPECT_LT(px[flank], 128);
}

// Each message carries the number of the line at fault, so cases whose first line is good or a
// comment expect ":2:". The empty manifest has no line to name and gives a message without one.
TEST(PackToolTest, ManifestErrorsNameTheLine) {
  testenv::TempDir dir;
  // The limits are tested just past their edge where there is one: the damage tree's part name has
  // 64 characters where 63 are allowed, and slot 8 is refused.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"image a solid 0 4 1 2 3\n", ":1: bad size"},
      {"# c\nmesh m cone 1\n", ":2: bad mesh"},
      {"keypath k loop 10\n", ":1: a key path needs keys"},
      {"sound s x\n", ":1: unknown line sound"},
      {"image p ppm missing.ppm\n", ":1: bad PPM"},
      {"image r ripples 8 8\n", ":1: bad ripples"},
      {"mesh m box 1 1 1 offset 0 0\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 at 0 0\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 part box 1 1 1\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 part cone 1 at 0 0 0\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 part box 1 1 1 offset 0 1 at 0 0 0\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 part box 1 1 1 tilt 0 0 0\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 facesort part box 1 1 1 at 0 0 0\n",
       ":1: \"facesort\" takes a mesh of one"},
      {"light l torch\n", ":1: a light is ambient, directional, point, spot or hemi"},
      {"light l point colour 1 1\n", ":1: bad light word colour"},
      {"light l spot flags 300\n", ":1: bad light word flags"},
      {"light l point glow 1\n", ":1: bad light word glow"},
      {"camera c persp 0 0 0 1 1 10 tilt 1\n", ":1: a camera takes"},
      {"collision c cone 1\n", ":1: bad collision shape"},
      {"collision c box 1 1 1 offset 0 0\n", ":1: a collision mesh takes"},
      {"collision c hitbox head\n", ":1: a hit box takes"},
      {"collision c hitbox head 0 box 1 1 1 tilt\n", ":1: after a hit box"},
      {"skeleton s a - 0 0 0 b c 0 0 0\n", ":1: joint b: parent c not before it"},
      {"skeleton s a - 0 0\n", ":1: a skeleton takes"},
      {"skinmesh m nosuch part a box 1 1 1\n", ":1: skinmesh: unknown skeleton"},
      {"skeleton s a - 0 0 0\nskinmesh m s part b box 1 1 1\n", ":2: part: unknown joint b"},
      {"damagetree d lid "
       "a_part_name_of_sixty_four_characters_is_one_too_long_for_its_slo\n",
       ":1: a part name of 1 to 63 characters"},
      {"keygroup g bounce 10 a 0 0 0\n", ":1: a key group takes"},
      {"keygroup g loop 10 a 0 0\n", ":1: key group: x y z per key"},
      {"video v mpeg clip.ogv\n", ":1: a video record names glcgz or theora"},
      {"video v theora missing.ogv\n", ":1: cannot read missing.ogv"},
      {"video v theora moviegen --size 40x40\n", ":1: a Theora clip's width and height"},
      {"video v glcgz moviegen --format dxt3\n", ":1: bad value for --format"},
      {"video v glcgz moviegen --frames\n", ":1: bad value for --frames"},
      {"video v glcgz moviegen --wobble\n", ":1: unknown option --wobble"},
      {"image b bumps 4 4 0\n", ":1: bad bumps"},
      {"image i solid 1 1 1 1 1\nmesh m box 1 1 1 slot 8 i\n", ":2: a mesh takes"},
      {"mesh m box 1 1 1 slot 1 nosuch\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 uv2 1\n", ":1: a mesh takes"},
      {"mesh m box 1 1 1 tangents part box 1 1 1 at 0 0 0\n", ":1: a mesh of parts takes no"},
      {"skeleton s a - 0 0 0\nskinmesh m s part a box 1 1 1 slot 1 x\n", ":2: skinmesh takes"},
      {"", "no resources"},
  };
  for (const Case& c : cases) {
    const std::string manifest = dir.path() + "/m.txt";
    FILE* f = fopen(manifest.c_str(), "w");
    fputs(c.text, f);
    fclose(f);
    std::string error;
    EXPECT_EQ(-1, packwrite::BuildFromManifest(manifest, dir.path() + "/o.t6", &error)) << c.text;
    // Only a part of the message is compared, so the text before the line number and any detail
    // after the expected words may change freely.
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// The water's ripple normal map tiles (its last column and row run on into its first as any two
// neighbours do), leans every way and never tips over (blue, the upright part, above half).
TEST(PackToolTest, RippleNormalMapTilesAndStaysUpright) {
  const int n = 32;
  const packwrite::Bytes px = packwrite::RipplePixels(n, n, 7);
  ASSERT_EQ(px.size(), static_cast<size_t>(n * n * 3));
  // Channel c of pixel (x, y), three bytes per pixel: at(1, 2, 0) reads byte (2 * 32 + 1) * 3 =
  // 195. The values are returned as int, so differences can go below zero before abs.
  auto at = [&](int x, int y, int c) { return static_cast<int>(px[(y * n + x) * 3 + c]); };
  int steepest = 0, seam = 0, lean[2] = {0, 0};
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      EXPECT_GT(at(x, y, 2), 128) << x << ", " << y;
      for (int c = 0; c < 2; c++) {
        // The lean is the distance of red or green from 128, the level value. Keeping the largest
        // per channel shows that the ripples tilt along both axes.
        lean[c] = std::max(lean[c], abs(at(x, y, c) - 128));
        // The remainder wraps the neighbour around: at x = 31 it is (31 + 1) % 32 = 0, so the step
        // from the last column to the first is measured like the ones inside. The next line does
        // the same for rows.
        steepest = std::max(steepest, abs(at(x, y, c) - at((x + 1) % n, y, c)));
        steepest = std::max(steepest, abs(at(x, y, c) - at(x, (y + 1) % n, c)));
      }
    }
    for (int c = 0; c < 2; c++) seam = std::max(seam, abs(at(n - 1, y, c) - at(0, y, c)));
  }
  EXPECT_GT(lean[0], 20);
  EXPECT_GT(lean[1], 20);
  EXPECT_LT(steepest, 40);  // smooth, the seams included
  EXPECT_LE(seam, steepest);
  // The third argument alone decides the pattern: 7 gives the same bytes again, so a rebuilt pack
  // does not change, while 8 gives different ones.
  EXPECT_EQ(px, packwrite::RipplePixels(n, n, 7));
  EXPECT_NE(px, packwrite::RipplePixels(n, n, 8));
}

}  // namespace

// Image and texture resources: bind steps against the recording GL table (checks, relocation,
// malformed records, a mutation run), run-time images, release, and the uploads on real GL.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/image.h"
#include "media/imgres.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/gl_window.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

using namespace packfmt;
using packwrite::Bytes;

namespace {

// Patches one field of a payload in place. The offset is not checked, so the payload must already
// reach past the field.
void Put16(Bytes& b, int at, uint16_t v) { PutU16(b.data() + at, v); }
void Put32(Bytes& b, int at, uint32_t v) { PutU32(b.data() + at, v); }

// A skeleton of n joints in a chain, as the pack tool writes it.
Bytes Skeleton(int n) {
  std::vector<packwrite::SkelJoint> joints(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    joints[i].name = "j" + std::to_string(i);
    // Joint 0 gets parent -1 and is the root; each later joint hangs from the one before it.
    joints[i].parent = i - 1;
  }
  return packwrite::SkeletonPayload(joints);
}

// An image payload with its pixels right behind it.
Bytes Image(int format, int flags, int w, int h, uint32_t dataSize) {
  // The header is zeroed and the pixels are 0x55. The data size is taken from the caller, not
  // worked out from width and height, so a test can build a record whose sizes disagree.
  Bytes b(IMG_PAYLOAD_SIZE + dataSize, 0x55);
  std::fill(b.begin(), b.begin() + IMG_PAYLOAD_SIZE, 0);
  Put16(b, kImgFormat, format);
  Put16(b, kImgFlags, flags);
  Put16(b, kImgDims, 2);
  Put16(b, kImgWidth, w);
  Put16(b, kImgHeight, h);
  Put32(b, kImgDataSize, dataSize);
  // Offsets in a payload count from the field that holds them, so the distance from this field to
  // the end of the header leads to the first pixel. 0 stands for no pixels.
  Put32(b, kImgPixels, dataSize ? IMG_PAYLOAD_SIZE - kImgPixels : 0);
  return b;
}

// Builds a chain in which each side halves down to 1, at three bytes a pixel whatever the format
// says: 4x4 with two levels holds 48 + 12 bytes.
Bytes MipMap(int format, int w, int h, int levels) {
  uint32_t bytes = 0;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < levels; i++) {
    sizes.push_back(static_cast<uint32_t>(std::max(1, w >> i) * std::max(1, h >> i) * 3));
    bytes += sizes.back();
  }
  Bytes b(MIPIMG_PAYLOAD_SIZE + bytes, 0x33);
  std::fill(b.begin(), b.begin() + MIPIMG_PAYLOAD_SIZE, 0);
  Put16(b, MIPIMG_FORMAT, format);
  Put32(b, MIPIMG_COUNT, levels);
  uint32_t at = MIPIMG_PAYLOAD_SIZE;
  for (int i = 0; i < levels; i++) {
    Put16(b, MIPIMG_WIDTHS + 2 * i, std::max(1, w >> i));
    Put16(b, MIPIMG_HEIGHTS + 2 * i, std::max(1, h >> i));
    Put32(b, MIPIMG_SIZES + 4 * i, sizes[i]);
    // Each level's offset counts from its own table entry, so 4 * i has to be taken off again.
    Put32(b, MIPIMG_DATA + 4 * i, at - (MIPIMG_DATA + 4 * i));
    at += sizes[i];
  }
  return b;
}

// The data size covers all six faces together: side 2 in RGB is 6 x 12 = 72 bytes.
Bytes Cubemap(int format, int side, uint32_t dataSize) {
  Bytes b(CUBEMAP_PAYLOAD_SIZE + dataSize, 0x11);
  std::fill(b.begin(), b.begin() + CUBEMAP_PAYLOAD_SIZE, 0);
  Put16(b, CUBEMAP_FORMAT, format);
  Put16(b, CUBEMAP_FACE_SIZE, side);
  Put32(b, CUBEMAP_DATA_SIZE, dataSize);
  Put32(b, CUBEMAP_DATA, CUBEMAP_PAYLOAD_SIZE - CUBEMAP_DATA);
  return b;
}

Bytes Display() {
  // The text gives the record a parameter, blend = 1, which a test reads back to see whether
  // binding parsed it.
  return packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box.dc(blend=1)");
}

// Runs the bind handlers against a GL table that records calls as text, so tests can count uploads
// without a window. The game log is emptied before each test because refusals are recognised by
// the lines they leave there.
class ImgResTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    resfix::ResTest::SetUp();
    ImgResInstallServices(ResGetServices());
    ResGetServices()->genBuffers = nullptr;
    testenv::TruncateGameLog();
  }
  ResNode* Record(int sub, const char* name, const Bytes& payload) {
    return MakeRes(sub, name, payload);
  }
  static std::string Log() { return testenv::ReadGameLog(); }
  GLRecorder gl_;
};

// The first bind uploads the pixels and stores the texture name and a flag in the record itself;
// the second finds them there. The caller's copy carries the name but a pixel offset of 0, as an
// offset counted from its own field would lead nowhere from the copy.
TEST_F(ImgResTest, ImageBindsOnceKeepsItsTextureAndHandsBackACopyWithoutPixels) {
  ResNode* r = Record(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 0, 4, 2, 24));
  uint8_t out[IMG_PAYLOAD_SIZE];
  ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(r, out));
  EXPECT_EQ(1, gl_.Count("TexImage2D(3553,0,6407,4,2)"));
  const uint32_t texture = ImgPayloadU32(r->data, kImgTexture);
  EXPECT_NE(0u, texture);
  EXPECT_TRUE(ImgPayloadU16(r->data, kImgFlags) & IMG_FLAG_HAS_TEXTURE);
  EXPECT_EQ(texture, ImgPayloadU32(out, kImgTexture));
  EXPECT_EQ(0u, ImgPayloadU32(out, kImgPixels));
  // A payload that already has its texture is not uploaded again.
  gl_.Clear();
  ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(r, out));
  EXPECT_EQ(0, gl_.Count("TexImage2D"));
  EXPECT_EQ(texture, ImgPayloadU32(out, kImgTexture));
}

// The extension must match as a whole word: the name with _not behind it contains the real one and
// still must not switch filtering on. The string changes from case to case, so an answer kept from
// an earlier bind would fail.
TEST_F(ImgResTest, AnisotropicFilteringOnlyWhereTheDriverOffersIt) {
  const std::string aniso = "TexParameterf(3553,34046";  // GL_TEXTURE_MAX_ANISOTROPY_EXT
  const struct {
    const char* extensions;
    int calls;
  } cases[] = {
      {"", 0},
      {"GL_EXT_texture_filter_anisotropic_not GL_ARB_foo", 0},
      {"GL_ARB_foo GL_EXT_texture_filter_anisotropic", 1},
      {"GL_ARB_texture_filter_anisotropic", 1},
  };
  for (const auto& c : cases) {
    gl_.strings[GL_EXTENSIONS] = c.extensions;
    gl_.Clear();
    ResNode* r = Record(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 0, 4, 2, 24));
    ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(r, nullptr));
    EXPECT_EQ(c.calls, gl_.Count(aniso)) << c.extensions;
    // A texture drawn only facing the camera (the GUI's) takes it off again; no texture, no call.
    const uint32_t texture = ImgPayloadU32(r->data, kImgTexture);
    gl_.Clear();
    imgFacingCamera(texture);
    imgFacingCamera(0);
    // The two counts together say that the only call made is the one setting 1. Texture 0
    // therefore caused none.
    EXPECT_EQ(c.calls, gl_.Count(aniso + ",1)")) << c.extensions;
    EXPECT_EQ(c.calls, gl_.Count(aniso)) << c.extensions;
  }
}

// Each handler is given a record of the wrong kind and must return -1. The log is not emptied in
// between, but each handler that reports has its own number, so one message cannot stand in for
// another.
TEST_F(ImgResTest, HandlersRefuseRecordsOfAnotherTypeWithTheirLockups) {
  ResNode* mip = Record(RESSUB_MIPMAPIMG, "mip", MipMap(IMGFMT_RGB, 4, 4, 1));
  EXPECT_EQ(-1, ResBindImg(mip, nullptr));
  EXPECT_NE(std::string::npos, Log().find("LOCKUP: 1026"));
  ResNode* img = Record(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 0, 1, 1, 3));
  EXPECT_EQ(-1, ResBindDisp5(img, nullptr));
  EXPECT_NE(std::string::npos, Log().find("LOCKUP: 1025"));
  EXPECT_EQ(-1, CubemapLoad(img, nullptr));
  EXPECT_NE(std::string::npos, Log().find("LOCKUP: 1027"));
  EXPECT_EQ(-1, ResBindVid(img, nullptr));
  EXPECT_EQ(-1, ResBindPhys(nullptr, nullptr));
}

// Six 16-byte blocks are the right size for 4x4 faces, which leaves the format as the only reason
// to make no texture. The handler still answers the payload size, and the copy's data offset is
// cleared as on success.
TEST_F(ImgResTest, CubemapOfAnUnsupportedFormatMakesNoTextureAndStillReports28) {
  ResNode* r = Record(RESSUB_CUBEMAP, "cube", Cubemap(IMGFMT_RGTC2, 4, 6 * 16));
  uint8_t out[CUBEMAP_PAYLOAD_SIZE];
  EXPECT_EQ(CUBEMAP_PAYLOAD_SIZE, CubemapLoad(r, out));
  EXPECT_NE(std::string::npos, Log().find("LOCKUP: 1023"));
  EXPECT_EQ(0, gl_.Count("GenTextures"));
  EXPECT_EQ(0u, ImgPayloadU32(out, CUBEMAP_DATA));
  // A supported one uploads six faces once.
  ResNode* rgb = Record(RESSUB_CUBEMAP, "cube2", Cubemap(IMGFMT_RGB, 2, 6 * 12));
  EXPECT_EQ(CUBEMAP_PAYLOAD_SIZE, CubemapLoad(rgb, nullptr));
  // The six face targets run from 34069 to 34074, so the prefix 340 matches all of them.
  EXPECT_EQ(6, gl_.Count("TexImage2D(340"));  // GL_TEXTURE_CUBE_MAP_POSITIVE_X + i
  EXPECT_EQ(CUBEMAP_PAYLOAD_SIZE, CubemapLoad(rgb, nullptr));
  EXPECT_EQ(1, gl_.Count("GenTextures"));
}

// Only a scale equal to 0 is replaced by 1: 2 stays, and so does NaN, which compares equal to
// nothing.
TEST_F(ImgResTest, DisplayScalesOfZeroBecomeOneAndAnAbsoluteRecordBindsToNothing) {
  Bytes b = Display();
  PutF32(b.data() + kDispScale, 0.0f);
  PutF32(b.data() + kDispScale + 4, 2.0f);
  PutF32(b.data() + kDispScale + 8, NAN);
  ResNode* r = Record(RESSUB_DISP5, "box", b);
  std::vector<uint8_t> out(kDispSize);
  ASSERT_EQ(kDispSize, ResBindDisp5(r, out.data()));
  EXPECT_EQ(1.0f, GetF32(static_cast<uint8_t*>(r->data) + kDispScale));
  EXPECT_EQ(2.0f, GetF32(static_cast<uint8_t*>(r->data) + kDispScale + 4));
  EXPECT_TRUE(isnan(GetF32(static_cast<uint8_t*>(r->data) + kDispScale + 8)));
  EXPECT_EQ(1, ResParamInt(r, "blend", 0));
  // The copy handed back must not carry offsets to data that lies behind the original record.
  for (int at : {kDispText, kDispVertices, kDispIndices, kDispFaces}) {
    EXPECT_EQ(0u, GetU32(out.data() + at)) << at;
  }
  ResNode* abs = Record(RESSUB_DISP5, "abs", Display());
  // With this flag the bind returns 0 and does not parse the text, so blend falls back to the
  // default given to ResParamInt.
  abs->rflags |= RES_RFLAG_POINTER;
  EXPECT_EQ(0, ResBindDisp5(abs, nullptr));
  EXPECT_EQ(0, ResParamInt(abs, "blend", 0));
}

// Records whose offsets, counts or sizes do not fit the bytes they hold: refused by name, nothing
// uploaded, nothing read outside the record (the sanitizer build runs this too).
TEST_F(ImgResTest, MalformedRecordsAreRefusedByNameBeforeAnyUpload) {
  // One damaged record: its name, its kind, how to build it and which handler must refuse it. Most
  // payloads start out valid and have one field spoilt, so the refusal points at the check for
  // that field.
  struct Case {
    const char* name;
    int sub;
    std::function<Bytes()> payload;
    std::function<int(ResNode*)> bind;
  };
  auto img = [](ResNode* r) { return ResBindImg(r, nullptr); };
  auto mip = [](ResNode* r) { return ResBindMipMapImg(r, nullptr); };
  auto disp = [](ResNode* r) { return ResBindDisp5(r, nullptr); };
  const std::vector<Case> cases = {
      {"img_short", RESSUB_IMG1, [] { return Image(IMGFMT_RGB, 0, 4, 4, 47); }, img},
      {"img_past", RESSUB_IMG1,
       [] {
         Bytes b = Image(IMGFMT_RGB, 0, 2, 2, 12);
         // The 12 pixel bytes are there, but the offset leads past the end of the record.
         Put32(b, kImgPixels, 200);
         return b;
       },
       img},
      {"img_size_past", RESSUB_IMG1,
       [] {
         Bytes b = Image(IMGFMT_DXT1, 0, 4, 4, 8);
         // 8 bytes are right for one 4x4 DXT1 block; the record claims 4000 and holds 8.
         Put32(b, kImgDataSize, 4000);
         return b;
       },
       img},
      {"img_cut", RESSUB_IMG1, [] { return Bytes(20, 0); }, img},
      {"mip_count", RESSUB_MIPMAPIMG,
       [] {
         Bytes b = MipMap(IMGFMT_RGB, 4, 4, 2);
         Put32(b, MIPIMG_COUNT, 17);
         return b;
       },
       mip},
      {"mip_negative", RESSUB_MIPMAPIMG,
       [] {
         Bytes b = MipMap(IMGFMT_RGB, 4, 4, 2);
         // Read as a signed number this is -1, which a check against an upper limit alone would
         // let through.
         Put32(b, MIPIMG_COUNT, 0xFFFFFFFF);
         return b;
       },
       mip},
      {"mip_level_past", RESSUB_MIPMAPIMG,
       [] {
         Bytes b = MipMap(IMGFMT_RGB, 4, 4, 2);
         // Spoils the second level only, so checking the first one is not enough.
         Put32(b, MIPIMG_DATA + 4, 5000);
         return b;
       },
       mip},
      {"mip_level_small", RESSUB_MIPMAPIMG,
       [] {
         Bytes b = MipMap(IMGFMT_RGB, 4, 4, 2);
         // A 4x4 RGB level needs 48 bytes. The offset still fits, so the size has to be compared
         // with the dimensions.
         Put32(b, MIPIMG_SIZES, 10);
         return b;
       },
       mip},
      {"cube_past", RESSUB_CUBEMAP,
       [] {
         Bytes b = Cubemap(IMGFMT_RGB, 2, 72);
         Put32(b, CUBEMAP_DATA_SIZE, 720);
         return b;
       },
       [](ResNode* r) { return CubemapLoad(r, nullptr); }},
      {"cube_small", RESSUB_CUBEMAP, [] { return Cubemap(IMGFMT_RGB, 4, 72); },
       [](ResNode* r) { return CubemapLoad(r, nullptr); }},
      {"disp_faces", RESSUB_DISP5,
       [] {
         Bytes b = Display();
         Put32(b, kDispFaceCount, 1000000);
         Put32(b, kDispFaces, 4);
         return b;
       },
       disp},
      {"disp_subs", RESSUB_DISP5,
       [] {
         Bytes b = Display();
         // The largest positive int: multiplied by an entry size in 32 bits it could wrap to a
         // small number and seem to fit.
         Put32(b, kDispSubCount, 0x7FFFFFFF);
         Put32(b, kDispSubs, 4);
         return b;
       },
       disp},
      {"disp_vertices", RESSUB_DISP5,
       [] {
         Bytes b = Display();
         Put32(b, kDispVertexBytes, 1u << 30);
         return b;
       },
       disp},
      {"disp_text", RESSUB_DISP5,
       [] {
         Bytes b = Display();
         // Counted from the field, an offset equal to the record's size always ends past the last
         // byte.
         Put32(b, kDispText, static_cast<uint32_t>(b.size()));
         return b;
       },
       disp},
      {"disp_entry", RESSUB_DISP5,
       [] {
         Bytes b = Display();
         // Appends a table of one 36-byte entry that lies wholly inside the record. Only the value
         // in the entry is wrong, so checking the table's bounds does not catch it.
         const size_t table = b.size();
         b.resize(table + 36, 0);
         Put32(b, kDispFaceCount, 1);
         Put32(b, kDispFaces, static_cast<uint32_t>(table - kDispFaces));
         Put32(b, static_cast<int>(table) + 4, 0xFFFFFF);
         return b;
       },
       disp},
      {"font_glyphs", RESSUB_FONT,
       [] {
         Bytes b(44 + 24, 0);
         // Claims 50 glyphs where 24 bytes follow the 44-byte header.
         Put16(b, 6, 50);
         Put32(b, 40, 4);
         return b;
       },
       [](ResNode* r) { return ResBindFont(r, nullptr); }},
      {"ground_tris", RESSUB_GROUNDCOL,
       [] {
         Bytes b(kGroundSize + 108, 0);
         Put32(b, kGroundTriangles, 2);
         Put32(b, kGroundData, 8);
         return b;
       },
       [](ResNode* r) { return ResBindGroundCol(r, nullptr); }},
      {"vid_length", RESSUB_VID,
       [] {
         Bytes b(VID_PAYLOAD_SIZE + 10, 0);
         // One byte more than the 10 behind the header, the smallest possible excess. The physics
         // record below does the same with 5 against 4.
         Put32(b, VID_LENGTH, 11);
         return b;
       },
       [](ResNode* r) { return ResBindVid(r, nullptr); }},
      {"phys_length", RESSUB_PHYS,
       [] {
         Bytes b(PHYS_PAYLOAD_SIZE + 4, 0);
         Put32(b, 64, 5);
         return b;
       },
       [](ResNode* r) { return ResBindPhys(r, nullptr); }},
      {"skel_cut", RESSUB_SKEL, [] { return Bytes(6, 0); },
       [](ResNode* r) { return ResBindSkel(r, nullptr); }},
      {"skel_count", RESSUB_SKEL,
       [] {
         Bytes b = Skeleton(2);
         // The skeleton holds two joints, so a third would be read from behind the record.
         Put16(b, kSkelCount, 3);
         return b;
       },
       [](ResNode* r) { return ResBindSkel(r, nullptr); }},
      {"skel_past", RESSUB_SKEL,
       [] {
         Bytes b = Skeleton(2);
         Put32(b, kSkelJoints, static_cast<uint32_t>(b.size()));
         return b;
       },
       [](ResNode* r) { return ResBindSkel(r, nullptr); }},
      {"tree_cut", RESSUB_DAMAGETREE, [] { return Bytes(kDamageSize - 4, 0); },
       [](ResNode* r) { return ResBindDamageTree(r, nullptr); }},
      {"tree_count", RESSUB_DAMAGETREE,
       [] {
         Bytes b = packwrite::DamageTreePayload({"hinge", "latch"});
         Put32(b, kDamageNameCount, 3);
         return b;
       },
       [](ResNode* r) { return ResBindDamageTree(r, nullptr); }},
      {"tree_huge", RESSUB_DAMAGETREE,
       [] {
         Bytes b = packwrite::DamageTreePayload({"hinge"});
         // The wrapped size of 64 is exactly that of the one name present, so a 32-bit product
         // would pass the check.
         Put32(b, kDamageNameCount, 0x04000001);  // count x 64 wraps to 64 in 32 bits
         return b;
       },
       [](ResNode* r) { return ResBindDamageTree(r, nullptr); }},
      {"tree_nolist", RESSUB_DAMAGETREE,
       [] {
         Bytes b = packwrite::DamageTreePayload({"hinge"});
         // An offset of 0 means no list, which contradicts the count of 1.
         Put32(b, kDamageNames, 0);
         return b;
       },
       [](ResNode* r) { return ResBindDamageTree(r, nullptr); }},
      {"cam_text", RESSUB_CAM,
       [] {
         // The text is made of x up to the last byte, with no terminating zero inside the record.
         Bytes b(kCamSize + 4, 'x');
         Put32(b, kCamText, 4);
         return b;
       },
       [](ResNode* r) { return ResBindCam(r, nullptr); }},
  };
  for (const Case& c : cases) {
    // Log and recorder start empty for each case, so the message and the upload count belong to
    // this record alone.
    testenv::TruncateGameLog();
    gl_.Clear();
    ResNode* r = Record(c.sub, c.name, c.payload());
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(-1, c.bind(r)) << c.name;
    EXPECT_NE(std::string::npos, Log().find(std::string("'") + c.name + "' is malformed"))
        << c.name;
    EXPECT_EQ(0, gl_.Count("TexImage2D") + gl_.Count("CompressedTexImage2D")) << c.name;
  }
}

// A face entry names its triangle by its first index, counted in indices: the box's 72 bytes of
// index data hold 36 two-byte indices, or, read as four-byte indices, 18.
TEST_F(ImgResTest, FaceEntriesNameATriangleInsideTheIndexData) {
  // A triangle takes three indices, so the last valid first index is the count minus 3: 33 of 36,
  // 15 of 18. The 71 would lie inside the 72 bytes if it were counted in bytes, and must be
  // refused as an index.
  const struct {
    uint32_t indexCount;
    uint32_t first;
    bool binds;
  } kCases[] = {
      {36, 0, true},   {36, 33, true}, {36, 34, false}, {36, 36, false},
      {36, 71, false}, {18, 15, true}, {18, 16, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string name = "faces" + std::to_string(n++);
    Bytes b = Display();
    // The cases above depend on this size: 72 bytes over 36 or 18 indices give two or four bytes
    // each.
    ASSERT_EQ(72u, GetU32(b.data() + kDispIndexBytes));
    Put32(b, kDispIndexCount, c.indexCount);
    const size_t table = b.size();
    b.resize(table + kFaceSize, 0);
    Put32(b, kDispFaceCount, 1);
    // The face table is appended to the record, and its offset counts from the field that holds
    // it.
    Put32(b, kDispFaces, static_cast<uint32_t>(table - kDispFaces));
    Put32(b, static_cast<int>(table) + kFaceFirstIndex, c.first);
    testenv::TruncateGameLog();
    ResNode* r = Record(RESSUB_DISP5, name.c_str(), b);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.binds ? kDispSize : -1, ResBindDisp5(r, nullptr))
        << c.indexCount << " indices, first " << c.first;
    EXPECT_EQ(!c.binds, Log().find("'" + name + "' is malformed") != std::string::npos)
        << c.indexCount << " indices, first " << c.first;
  }
}

// A skeleton as the pack tool writes it binds (its joint records inside the record) and answers
// the skeleton's descriptor size.
TEST_F(ImgResTest, SkeletonsOfThePackLayoutBind) {
  // 0 covers a skeleton without joints. The answer is the same for every joint count, as it
  // measures the descriptor and not the record.
  for (int n : {0, 1, 4}) {
    ResNode* r = Record(RESSUB_SKEL, ("skel" + std::to_string(n)).c_str(), Skeleton(n));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(72, ResBindSkel(r, nullptr)) << n;
  }
  EXPECT_EQ(std::string::npos, Log().find("malformed")) << Log();
}

// Damage trees written by the pack tool load and bind: their part names inside the record, a
// tree of no names (the last record of its chunk, nothing behind it) as well.
TEST_F(ImgResTest, DamageTreesOfThePackToolBind) {
  // The first word after damagetree names the tree and the rest are its parts. The second tree is
  // called hinge like a part of the first, and has no parts of its own.
  testenv::WriteFile(roots_.data("trees.txt"),
                     "group crate\n"
                     "damagetree lid hinge latch\n"
                     "damagetree hinge\n"
                     "endgroup\n");
  std::string error;
  ASSERT_EQ(
      0, packwrite::BuildFromManifest(roots_.data("trees.txt"), roots_.data("t6/trees.t6"), &error))
      << error;
  ASSERT_EQ(0, ResLoad(nullptr, "trees", 1));
  ResNode* lid = ResFind(nullptr, "lid", RESSUB_DAMAGETREE, nullptr);
  ASSERT_NE(nullptr, lid);
  const uint8_t* p = static_cast<const uint8_t*>(lid->data);
  ASSERT_EQ(2u, GetU32(p + kDamageNameCount));
  // After loading, the offset still counts from its own field. Names lie in slots of
  // kDamageNameSize bytes, so the second starts one slot further on.
  const uint8_t* names = p + kDamageNames + GetU32(p + kDamageNames);
  EXPECT_STREQ("hinge", reinterpret_cast<const char*>(names));
  EXPECT_STREQ("latch", reinterpret_cast<const char*>(names + kDamageNameSize));
  ResNode* hinge = ResFind(nullptr, "hinge", RESSUB_DAMAGETREE, nullptr);
  ASSERT_NE(nullptr, hinge);
  EXPECT_EQ(0u, GetU32(static_cast<const uint8_t*>(hinge->data) + kDamageNameCount));
  EXPECT_EQ(std::string::npos, Log().find("malformed")) << Log();
}

// A pack stream of every image kind, a display mesh, a font, a skeleton and a damage tree,
// damaged at random and bound: nothing is read outside the chunk (the sanitizer build runs
// this), every bound image names a texture.
TEST_F(ImgResTest, DamagedStreamsBindWithoutReadingOutsideTheirBytes) {
  packwrite::Stream s;
  s.Add(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 1, 8, 4, 96));
  s.Add(RESSUB_MIPMAPIMG, "mip", MipMap(IMGFMT_RGB, 8, 8, 3));
  s.Add(RESSUB_CUBEMAP, "cube", Cubemap(IMGFMT_RGBA, 2, 96));
  s.Add(RESSUB_DISP5, "box", Display());
  // Two glyphs of 24 bytes behind a 44-byte header; the offset 4 stored at byte 40 leads to byte
  // 44, the first glyph.
  Bytes font(44 + 48, 0);
  Put16(font, 6, 2);
  Put32(font, 40, 4);
  s.Add(RESSUB_FONT, "font", font);
  s.Add(RESSUB_SKEL, "skel", Skeleton(3));
  s.Add(RESSUB_DAMAGETREE, "tree", packwrite::DamageTreePayload({"hinge", "latch"}));
  const Bytes clean = s.Build();
  // The fixed seed makes every run damage the stream in the same way, so a failing round can be
  // repeated.
  testenv::Mutator mutate(2024);
  for (int round = 0; round < 400; round++) {
    const std::string damaged = mutate(std::string(clean.begin(), clean.end()));
    // A heap copy of exactly the damaged length, so the sanitizer notices a read of even one byte
    // past the end.
    std::vector<uint8_t> bytes(damaged.begin(), damaged.end());
    std::vector<ResSlot> slots(ResBinderSlots(bytes.size()));
    IListNode parent;
    IListInit(&parent);
    ResBinder b;
    ResBinderInit(&b, bytes.data(), bytes.size(), &parent, slots.data(), nullptr, 0, 1, "damaged");
    ResBindStream(&b);
    for (IListNode* n = parent.next; n != &parent; n = n->next) {
      ResNode* r = ResFromNode(n);
      // Damage may leave a record without data or shorter than a header, so both are checked
      // before its flags are read.
      if (n->sub == RESSUB_IMG1 && r->data && r->dataSize >= IMG_PAYLOAD_SIZE) {
        const uint16_t flags = ImgPayloadU16(r->data, kImgFlags);
        if (flags & IMG_FLAG_HAS_TEXTURE) {
          EXPECT_NE(0u, ImgPayloadU32(r->data, kImgTexture));
        }
      }
      if (n->sub == RESSUB_DAMAGETREE) {
        // A bound tree's names lie inside the bytes: reading every one stays there.
        const uint8_t* d = static_cast<const uint8_t*>(r->data);
        const uint32_t count = GetU32(d + kDamageNameCount);
        const uint8_t* names = d + kDamageNames + GetU32(d + kDamageNames);
        // volatile keeps the compiler from dropping reads whose result is not used; the reads
        // themselves are the test.
        volatile uint8_t seen = 0;
        for (size_t i = 0; i < size_t{count} * kDamageNameSize; i++) seen = names[i];
        (void)seen;
      }
      // The list, the slots and the bytes all end with this round, so the parameter table is
      // emptied while its record can still be reached.
      if (r->params.buckets) HashTableClear(&r->params);
      // The textures go with the round: none is left counted under a name GL hands out again.
      if (n->sub == RESSUB_IMG1 || n->sub == RESSUB_MIPMAPIMG || n->sub == RESSUB_CUBEMAP) {
        // Freeing the data leaves the node in the list, which the loop needs for its next step.
        ResFreeData(r);
      }
    }
  }
}

// Bytes per pixel choose the format: 1 luminance, 2 luminance with alpha, 3 RGB, 4 RGBA; 5 is
// refused. Depths 0 and 1 both make a two-dimensional image of stored depth 1, depth 4 a
// three-dimensional one. A zero width or a negative depth is refused.
TEST_F(ImgResTest, RunTimeImagesTakeTheirShapeFromTheArguments) {
  struct Case {
    int w, h, depth, bpp, rc, format, dims, storedDepth;
  } cases[] = {
      {4, 2, 0, 3, 0, IMGFMT_RGB, 2, 1},  {4, 2, 4, 1, 0, IMGFMT_LUM, 3, 4},
      {4, 2, 1, 4, 0, IMGFMT_RGBA, 2, 1}, {4, 2, 0, 2, 0, IMGFMT_LUM_ALPHA, 2, 1},
      {0, 2, 0, 3, -1, 0, 0, 0},          {4, 2, -1, 3, -1, 0, 0, 0},
      {4, 2, 0, 5, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts as a pointer that is not null, so the null expected after a failure must have been
    // written by imgCreate.
    ResNode* r = reinterpret_cast<ResNode*>(1);
    EXPECT_EQ(c.rc, imgCreate(&r, "made", 1, c.w, c.h, c.depth, c.bpp)) << c.bpp;
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, r);
      continue;
    }
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.format, ImgPayloadU16(r->data, kImgFormat));
    EXPECT_EQ(c.dims, ImgPayloadU16(r->data, kImgDims));
    EXPECT_EQ(c.storedDepth, ImgPayloadU16(r->data, kImgDepth));
    const uint32_t bytes = uint32_t(c.w) * c.h * c.bpp * (c.depth ? c.depth : 1);
    EXPECT_EQ(bytes, ImgPayloadU32(r->data, kImgDataSize));
    EXPECT_EQ(static_cast<uint8_t*>(r->data) + IMG_PAYLOAD_SIZE, ImgPixels(r->data));
  }
  EXPECT_NE(std::string::npos, Log().find("LOCKUP: 1023"));
  EXPECT_EQ(-1, imgCreate(nullptr, nullptr, 1, 4, 4, 0, 3));
  ResNode* grab = nullptr;
  // An image made around an existing texture takes over its name, here 77, and holds no pixels, so
  // its data size is 0.
  ASSERT_EQ(0, imgCreateFromTexture(&grab, "grab", 1, 8, 8, 0, 4, 77));
  EXPECT_EQ(77u, ImgPayloadU32(grab->data, kImgTexture));
  EXPECT_EQ(0u, ImgPayloadU32(grab->data, kImgDataSize));
  EXPECT_EQ(-1, imgUpload(nullptr, 0, 0));
}

// The second upload must delete the first texture and store a new name; otherwise the old one
// would stay in GL with no record naming it.
TEST_F(ImgResTest, UploadAgainReplacesTheOldTexture) {
  ResNode* r = nullptr;
  ASSERT_EQ(0, imgCreate(&r, "rt", 1, 4, 4, 0, 3));
  ASSERT_EQ(0, imgUpload(r, 0, 0));
  const uint32_t first = ImgPayloadU32(r->data, kImgTexture);
  ASSERT_EQ(0, imgUpload(r, 0, 0));
  EXPECT_EQ(1, gl_.Count("DeleteTextures(1," + std::to_string(first) + ")"));
  EXPECT_NE(first, ImgPayloadU32(r->data, kImgTexture));
  EXPECT_EQ(0u, gl_.textures.count(first));
}

// Every texture made from an image counts once with its uploaded bytes, whatever made it (a
// pack's plain, mip-mapped or cube-map image, a run-time image, a picture file). Binding an
// uploaded image again or naming an existing texture counts nothing, an upload anew replaces
// its image's count, and freeing the images takes every count away.
TEST_F(ImgResTest, TexturesMadeFromImagesCountInTheTextureStatistics) {
  // Names apart from those of earlier tests' images, which are never freed: a name handed out
  // again stands for a new texture and takes the old one's count away.
  gl_.nextTexture = 1u << 20;
  using Stats = std::pair<int, int64_t>;
  Stats before;
  // The statistics are shared by the whole process, so the test compares differences from this
  // starting point and not totals.
  ImgTextureStatsGet(&before.first, &before.second);
  auto added = [&] {
    Stats now;
    ImgTextureStatsGet(&now.first, &now.second);
    return Stats(now.first - before.first, now.second - before.second);
  };
  ResNode* img = Record(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 0, 4, 2, 24));
  ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(img, nullptr));
  // The second bind adds nothing: one texture of 4 x 2 x 3 = 24 bytes.
  ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(img, nullptr));
  EXPECT_EQ(Stats(1, 24), added());
  ResNode* mip = Record(RESSUB_MIPMAPIMG, "mip", MipMap(IMGFMT_RGB, 4, 4, 2));
  ASSERT_EQ(MIPIMG_PAYLOAD_SIZE, ResBindMipMapImg(mip, nullptr));
  EXPECT_EQ(Stats(2, 24 + 48 + 12), added());
  ResNode* cube = Record(RESSUB_CUBEMAP, "cube", Cubemap(IMGFMT_RGB, 2, 6 * 12));
  ASSERT_EQ(CUBEMAP_PAYLOAD_SIZE, CubemapLoad(cube, nullptr));
  ASSERT_EQ(CUBEMAP_PAYLOAD_SIZE, CubemapLoad(cube, nullptr));
  EXPECT_EQ(Stats(3, 84 + 72), added());
  ResNode* made = nullptr;
  ASSERT_EQ(0, imgCreate(&made, "made", 1, 4, 4, 0, 3));
  ASSERT_EQ(0, imgUpload(made, 0, 0));
  // Uploading anew deletes one texture and makes another, so the count rises by one and the bytes
  // by 48, not 96.
  ASSERT_EQ(0, imgUpload(made, 0, 0));
  EXPECT_EQ(Stats(4, 156 + 48), added());
  ResNode* grab = nullptr;
  ASSERT_EQ(0, imgCreateFromTexture(&grab, "grab", 1, 8, 8, 0, 4, 77));
  EXPECT_EQ(Stats(4, 204), added());
  testenv::TempDir dir;
  // 3 x 2 pixels of four bytes, 24 in all, go through a TGA file and come back as a texture under
  // the name pic.
  uint8_t pixels[3 * 2 * 4] = {};
  const ImgBuffer picture{IMG_RGBA, 3, 2, sizeof pixels, pixels};
  ASSERT_EQ(0, imgSaveFile((dir / "pic.tga").c_str(), IMG_FILE_TGA, &picture));
  uint32_t texture = 0;
  ASSERT_EQ(0, ImgLoadTgaResource("pic", (dir / "pic.tga").c_str(), &texture));
  EXPECT_EQ(Stats(5, 204 + 24), added());
  ResNode* file = nullptr;
  ASSERT_EQ(0, ResImgFindByName("pic", &file, nullptr));
  // grab is freed along with the others although it was never counted, and the difference must
  // still return to exactly zero.
  for (ResNode* r : {img, mip, cube, made, grab, file}) EXPECT_EQ(0, ResFreeData(r));
  EXPECT_EQ(Stats(0, 0), added());
}

// A freed image's texture name leaves every display resource's material slots, so a name that
// GL hands out again cannot show in an unrelated material.
TEST_F(ImgResTest, FreeingAnImageClearsItsTextureFromEveryMaterialSlot) {
  ResNode* img = Record(RESSUB_IMG1, "img", Image(IMGFMT_RGB, 0, 1, 1, 3));
  ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(img, nullptr));
  const uint32_t texture = ImgPayloadU32(img->data, kImgTexture);
  ResNode* group = Record(RESSUB_GROUP, "grp", {});
  ResNode* top = Record(RESSUB_DISP5, "top", Display());
  ResNode* member = Record(RESSUB_DISP5, "member", Display());
  // A node has one link and can be in one list at a time, so it leaves its old list before joining
  // the group. The clearing then has to go down into groups to find it.
  IListUnlink(&member->lnk);
  IListAppend(ResChildList(group), &member->lnk);
  // Slots are four bytes each: the texture goes into the first slot of one display and the fourth
  // of the other. The second slot gets a different name, which freeing the image must leave alone.
  ImgPayloadPutU32(top->data, DISP_MATERIAL_TEXTURES, texture);
  ImgPayloadPutU32(member->data, DISP_MATERIAL_TEXTURES + 12, texture);
  ImgPayloadPutU32(member->data, DISP_MATERIAL_TEXTURES + 4, texture + 100);
  EXPECT_EQ(0, ResFreeData(img));
  EXPECT_EQ(0u, ImgPayloadU32(img->data, kImgTexture));
  EXPECT_EQ(0u, ImgPayloadU32(top->data, DISP_MATERIAL_TEXTURES));
  EXPECT_EQ(0u, ImgPayloadU32(member->data, DISP_MATERIAL_TEXTURES + 12));
  EXPECT_EQ(texture + 100, ImgPayloadU32(member->data, DISP_MATERIAL_TEXTURES + 4));
  // The world reset's sweep clears names that GL no longer knows, children included.
  ResClearStaleTextures(nullptr);
  EXPECT_EQ(0u, ImgPayloadU32(member->data, DISP_MATERIAL_TEXTURES + 4));
  // An object that is no resource is refused with -1 even though it is passed as one.
  Obj fake{};
  EXPECT_EQ(-1, ResFreeData(reinterpret_cast<ResNode*>(&fake)));
}

// The two families of functions take different numbers: GL's own format values, and the small
// codes stored in records. Compression has three answers, with Unk for a value that is not in the
// tables.
TEST(ImgFormatNames, NameAndCompressionOfGlFormatsAndCodes) {
  EXPECT_STREQ("GL_RGB", ImgGlFormatName(0x1907));
  EXPECT_STREQ("GL_LUMINANCE_ALPHA_LATC2", ImgGlFormatName(0x8C72));
  EXPECT_STREQ("Unknown", ImgGlFormatName(0x1234));
  EXPECT_STREQ("GL_RGBA_S3TC_DXT5", ImgFormatCodeName(6));
  EXPECT_STREQ("Unknown", ImgFormatCodeName(9));
  EXPECT_STREQ("no", ImgGlFormatCompressed(0x822B));
  EXPECT_STREQ("yes", ImgGlFormatCompressed(0x8DBB));
  EXPECT_STREQ("Unk", ImgGlFormatCompressed(0x2A10));
  EXPECT_STREQ("yes", ImgFormatCodeCompressed(7));
  EXPECT_STREQ("Unk", ImgFormatCodeCompressed(3));
}

// ---- On real GL (the run's Xvfb) ---------------------------------------------------------------

class ImgResGLTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    resfix::ResTest::SetUp();
    ASSERT_TRUE(testenv::GLWindowOpen());
    ImgResInstallServices(ResGetServices());
    ResGetServices()->genBuffers = nullptr;
    testenv::TruncateGameLog();
  }
  // GL answers for the texture that is bound, so this binds it first and leaves it bound; the test
  // unbinds at its end.
  static GLint Param(GLuint texture, GLenum name) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
  }
  // GL reports width 0 for a level that was never defined, which is how a missing level shows.
  static GLint LevelWidth(GLuint texture, int level) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
    return v;
  }
};

// All three records ask for mip levels. The compressed one, 25 x 15 blocks of 8 bytes, loses the
// flag and gets plain linear filtering; the RGB ones keep it and get a chain, with 100x60 stored
// 128 wide.
TEST_F(ImgResGLTest, MipLevelsAndFiltersFollowFormatAndSize) {
  struct Case {
    int format, w, h;
    uint32_t size;
    bool flagKept;
    GLint minFilter;
    GLint level0Width, level1Width;
  } cases[] = {
      {IMGFMT_DXT1, 100, 60, 25 * 15 * 8, false, GL_LINEAR, 100, 0},
      // GLU scales a size that is no power of two up to one and builds the levels from there.
      {IMGFMT_RGB, 100, 60, 100 * 60 * 3, true, GL_LINEAR_MIPMAP_LINEAR, 128, 64},
      {IMGFMT_RGB, 128, 64, 128 * 64 * 3, true, GL_LINEAR_MIPMAP_LINEAR, 128, 64},
  };
  for (const Case& c : cases) {
    ResNode* r = MakeRes(RESSUB_IMG1, "img", Image(c.format, IMG_FLAG_MIPMAPS, c.w, c.h, c.size));
    ASSERT_EQ(IMG_PAYLOAD_SIZE, ResBindImg(r, nullptr));
    const GLuint t = ImgPayloadU32(r->data, kImgTexture);
    ASSERT_TRUE(glIsTexture(t));
    EXPECT_EQ(c.flagKept, (ImgPayloadU16(r->data, kImgFlags) & IMG_FLAG_MIPMAPS) != 0) << c.w;
    EXPECT_EQ(c.minFilter, Param(t, GL_TEXTURE_MIN_FILTER)) << c.w;
    EXPECT_EQ(GL_LINEAR, Param(t, GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(c.level0Width, LevelWidth(t, 0));
    // 0 marks the case without a chain, for which no second level is checked.
    if (c.level1Width) {
      EXPECT_EQ(c.level1Width, LevelWidth(t, 1));
    }
    if (c.flagKept) {
      EXPECT_GT(LevelWidth(t, 1), 0) << c.w;
    }
    EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP")) << testenv::ReadGameLog();
    EXPECT_EQ(0, ResFreeData(r));
    // Freeing must delete the texture in GL itself, not merely clear the name in the record.
    EXPECT_FALSE(glIsTexture(t));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

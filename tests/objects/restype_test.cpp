// Resource type operations: key-path sampling by distance, display-resource buffers, the lookup
// textures and TGA files.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "objects/dispres.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "render/camera.h"
#include "render/trisort.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

using resfix::ResTest;

// The path has three keys 10 apart in distance, with x rising by 1 per key, so x should equal
// distance / 10 and velocity should be 0.1. The outputs start at values the sampler must
// overwrite, so an untouched output fails the check.
TEST_F(ResTest, KeyPathSamplesInterpolateBetweenKeys) {
  ResNode* path = MakeRes(RESSUB_KAN, "p", resfix::LinePath(3, 10, false, 20));
  Vec3 pos{9, 9, 9}, vel{};
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 0, &vel));
  EXPECT_FLOAT_EQ(0.0f, pos.x);
  EXPECT_FLOAT_EQ(0.1f, vel.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 15, nullptr));
  // Distance 15 lies halfway through the segment from key 1 (at 10) to key 2 (at 20), so x is 1 +
  // 0.5 x (2 - 1).
  EXPECT_FLOAT_EQ(1.5f, pos.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 20, nullptr));
  EXPECT_FLOAT_EQ(2.0f, pos.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 500, nullptr));  // clamped to the length
  EXPECT_FLOAT_EQ(2.0f, pos.x);
  float offset = -1;
  int key = -1, next = -1, after = -1;
  // Asks for the segment behind the 1.5 above: it starts at key 1, with 15 - 10 = 5 already
  // travelled. The key after the next one wraps round to 0 because key 2 is the last.
  ResKanFindSegment(path, 15, &offset, &key, &next, &after);
  EXPECT_EQ(1, key);
  EXPECT_EQ(2, next);
  EXPECT_EQ(0, after);
  EXPECT_FLOAT_EQ(5.0f, offset);
  // A null path gives -1, while a resource that exists but was made without a payload gives -3.
  EXPECT_EQ(-1, ResKanSampleAt(nullptr, &pos, nullptr, 0, nullptr));
  EXPECT_EQ(-3, ResKanSampleAt(MakeRes(RESSUB_KAN, "empty"), &pos, nullptr, 0, nullptr));
}

TEST_F(ResTest, TravelQueriesOnAStraightPath) {
  ResNode* path = MakeRes(RESSUB_KAN, "p", resfix::LinePath(5, 10, false, 40));
  float straight = 0, curve = 1, speed = 0, accel = 1, turn = 1;
  // The outputs that should become 0 start at 1, so an unwritten one cannot pass for a straight,
  // steady path.
  ASSERT_EQ(0, ResKanSamplePath(path, 20, 5, 5, 5, 5, &straight, &curve));
  EXPECT_FLOAT_EQ(0.1f, straight);  // 1 unit over 10 of distance
  EXPECT_FLOAT_EQ(0.0f, curve);
  ASSERT_EQ(0, ResKanSpeedAt(path, 20, 4, 1, &speed, &accel, &turn));
  EXPECT_FLOAT_EQ(0.1f, speed);
  EXPECT_FLOAT_EQ(0.0f, accel);
  EXPECT_FLOAT_EQ(0.0f, turn);
  // The null result here is -2, not the -1 that ResKanSampleAt gives, so callers cannot share one
  // check for a specific code.
  EXPECT_EQ(-2, ResKanSamplePath(nullptr, 0, 1, 1, 1, 1, &straight, &curve));
  // Emptying the log first means the line found below must come from this call.
  testenv::TruncateGameLog();
  ResKanDebugPrint("p");
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("p - Frame  1.0 - dRot"));
}

// Both keys sit at distance 0, so a weight worked out as offset / segment length would be 0/0. The
// sample must be the first key's position, with the velocity overwritten by 0.
TEST_F(ResTest, ZeroLengthSegmentsHaveWeightAndVelocityZero) {
  std::vector<packwrite::PathKey> keys(2);
  keys[0].position[0] = 4;
  keys[1].position[0] = 8;
  ResNode* path = MakeRes(RESSUB_KAN, "z", packwrite::KeyPathPayload(keys, false, 0));
  Vec3 pos{}, vel{1, 1, 1};
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 0, &vel));
  EXPECT_FLOAT_EQ(4.0f, pos.x);  // not 0/0
  EXPECT_FLOAT_EQ(0.0f, vel.x);
  // A distance beyond the keys (the length field says more than the keys hold) is a lockup.
  ResNode* longer = MakeRes(RESSUB_KAN, "l", packwrite::KeyPathPayload(keys, false, 50));
  // 30 is within the stated length of 50, so clamping to the length does not bring it back onto
  // the keys. The search has to stop by itself and report -5.
  EXPECT_EQ(-5, ResKanSampleAt(longer, &pos, nullptr, 30, nullptr));
}

// Kept outside the test because the lambda used as the hook captures nothing and so could not
// count in a local variable.
int gBuffersMade;

TEST_F(ResTest, SmallOrSwitchedOffMeshesKeepNoBuffers) {
  gBuffersMade = 0;
  ResGetServices()->genBuffers = [](const void* v, uint32_t vb, const void* i, uint32_t ib,
                                    uint32_t* ov, uint32_t* oi) {
    gBuffersMade++;
    EXPECT_NE(nullptr, v);
    EXPECT_NE(nullptr, i);
    // The box has 6 sides of 4 vertices at 32 bytes each (768 bytes), and 6 x 2 triangles of three
    // 16-bit indices (72 bytes). The hook gets sizes in bytes, not counts.
    EXPECT_EQ(vb, 24u * 32u);
    EXPECT_EQ(ib, 36u * 2u);
    *ov = 11;
    *oi = 12;
    return 0;
  };
  packwrite::Mesh seven = packwrite::BoxMesh(1, 1, 1);
  // Eight floats make one 32-byte vertex, so this cuts the box from 24 vertices to 7.
  seven.vertices.resize(7 * 8);
  ResNode* small = MakeRes(RESSUB_DISP5, "small", packwrite::DisplayPayload(seven, "small"));
  // Skipping a small mesh counts as success: the result is 0 and the buffer field in the payload
  // stays 0.
  EXPECT_EQ(0, ResBuildVbo(small));
  EXPECT_EQ(0u, packfmt::GetU32(static_cast<uint8_t*>(small->data) + packfmt::kDispVertexBuffer));

  ResNode* off =
      MakeRes(RESSUB_DISP5, "off", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "off"));
  // This is the same box that does get buffers below, so the parameter alone accounts for the
  // skip.
  ResParseDcParams("off.dc(buildvbo=0)", &off->params);
  EXPECT_EQ(0, ResBuildVbo(off));
  EXPECT_EQ(0, gBuffersMade);

  ResNode* box =
      MakeRes(RESSUB_DISP5, "box", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box"));
  EXPECT_EQ(0, ResBuildVbo(box));
  EXPECT_EQ(1, gBuffersMade);
  EXPECT_EQ(11u, packfmt::GetU32(static_cast<uint8_t*>(box->data) + packfmt::kDispVertexBuffer));
  EXPECT_EQ(12u, packfmt::GetU32(static_cast<uint8_t*>(box->data) + packfmt::kDispIndexBuffer));

  ResGetServices()->genBuffers = nullptr;  // no GL: the build fails and says so
  testenv::TruncateGameLog();
  // The box still holds handles 11 and 12 from the build above. They do not short-cut the call: it
  // tries again and fails.
  EXPECT_EQ(-5, ResBuildVbo(box));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("VBO Build Error: -5 (box)"));
  EXPECT_EQ(-1, ResBuildVbo(MakeRes(RESSUB_DISP5, "none")));
}

TEST_F(ResTest, LineStripsAreDrawableDisplayResources) {
  packwrite::Bytes image = packwrite::ImagePayload(2, 2, 3, packwrite::SolidPixels(2, 2, 1, 2, 3));
  // Puts a recognisable texture handle into the image payload. The strip looks the image up by the
  // name "rope" and must carry 77 over.
  packfmt::PutU32(image.data() + packfmt::kImgTexture, 77);
  MakeRes(RESSUB_IMG1, "rope", image);
  const Vec3 points[3] = {{0, 0, 0}, {4, 2, 0}, {2, -2, 6}};
  const float uvs[6] = {0, 0, 0.5f, 0, 1, 0};
  const float colours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f};
  ResNode* strip = nullptr;
  ASSERT_EQ(0, ResCreateLineStrip(&strip, "Wire", 5, 3, points, uvs, colours, "rope", 2.5f));
  // Created as "Wire" and found as "wire": the lookup does not depend on case.
  EXPECT_EQ(strip, ResFind(nullptr, "wire", RESSUB_DISP5, nullptr));
  EXPECT_EQ(5u, strip->sceneMask);
  EXPECT_EQ(1, ResParamInt(strip, "linestrip", 0));
  EXPECT_EQ(1, ResParamInt(strip, "blend", 0));

  DispPayloadView v;
  ASSERT_EQ(0, DispPayloadRead(strip, &v));
  EXPECT_EQ(3u, v.vertexCount);
  // One vertex is 12 bytes of position, 8 of uv and 16 of colour. In memory the uv comes before
  // the colour (offsets 12 and 20), although the colour is stream 1 and the uv stream 2.
  EXPECT_EQ(36u, v.vertexStride);
  EXPECT_EQ(0u, v.indexCount);
  EXPECT_EQ(3u, v.streamComponents[0]);
  EXPECT_EQ(4u, v.streamComponents[1]);
  EXPECT_EQ(20u, v.streamOffsets[1]);
  EXPECT_EQ(2u, v.streamComponents[2]);
  EXPECT_EQ(12u, v.streamOffsets[2]);
  EXPECT_EQ(77u, v.textures[0]);
  EXPECT_FLOAT_EQ(2, v.centre.x);  // box (0, -2, 0) .. (4, 2, 6)
  EXPECT_FLOAT_EQ(3, v.centre.z);
  // The radius reaches from the centre to a corner of the box, whose half extents are 2, 2 and 3.
  EXPECT_FLOAT_EQ(sqrtf(4 + 4 + 9), v.radius);
  EXPECT_FLOAT_EQ(0.5f, packfmt::GetF32(v.vertices + 36 + 12));       // second point's u
  EXPECT_FLOAT_EQ(0.5f, packfmt::GetF32(v.vertices + 72 + 20 + 12));  // third point's alpha

  // A display object draws it as one strip of three points, unindexed, at its line width.
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreate(&obj, strip, nullptr, "wire", OBJ_PLACE_APPEND));
  ObjDispResSetupMaterial(obj);
  const ObjDrawState& d = reinterpret_cast<ObjDispRes*>(obj)->draw;
  EXPECT_EQ(3u, d.primitive);
  EXPECT_EQ(0u, d.indexed);
  // With no indices, indexCount carries the number of vertices to draw.
  EXPECT_EQ(3u, d.indexCount);
  EXPECT_FLOAT_EQ(2.5f, d.lineWidth);

  // Positions alone make a 12-byte vertex; bad arguments and a taken name are refused.
  ResNode* bare = nullptr;
  ASSERT_EQ(0, ResCreateLineStrip(&bare, "bare", 1, 1, points, nullptr, nullptr, nullptr, 1));
  ASSERT_EQ(0, DispPayloadRead(bare, &v));
  EXPECT_EQ(12u, v.vertexStride);
  EXPECT_EQ(0u, v.streamComponents[1] + v.streamComponents[2] + v.textures[0]);
  EXPECT_FLOAT_EQ(0, v.radius);
  ResNode* none = nullptr;
  EXPECT_EQ(-1, ResCreateLineStrip(&none, nullptr, 1, 3, points, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(-1, ResCreateLineStrip(&none, "x", 1, 3, nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(-1, ResCreateLineStrip(&none, "x", 1, 0, points, nullptr, nullptr, nullptr, 1));
  // The arguments are valid here, so the refusal comes from the name, which clashes with "Wire"
  // despite the different case. It has its own code, -2.
  EXPECT_EQ(-2, ResCreateLineStrip(&none, "WIRE", 1, 3, points, nullptr, nullptr, nullptr, 1));
  // A refused call leaves the caller's pointer alone, and the strip that already held the name is
  // still the one found.
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(strip, ResFind(nullptr, "wire", RESSUB_DISP5, nullptr));
}

// A display payload with two vertices at x -1 and 1 and one instance record placing them: turned
// a quarter about z and moved to (10, 0, 0), with a sphere and two sub-spheres of its own.
packwrite::Bytes InstancedPayload(Vec3 scale) {
  using namespace packfmt;
  // The parts follow one another: header, two 32-byte vertices, one instance record, two
  // sub-spheres. The buffer is zero-filled, so only the non-zero values are written below.
  const int vertsAt = kDispSize, instAt = vertsAt + 64, partsAt = instAt + kSubSize;
  packwrite::Bytes b(partsAt + 2 * kSubPartSize, 0);
  uint8_t* p = b.data();
  PutU32(p + kDispVertexCount, 2);
  PutU32(p + kDispVertexStride, 32);
  PutU32(p + kDispVertexBytes, 64);
  // Offsets are stored relative to the field that holds them, so the field's own position is
  // subtracted. The record's sub-sphere offset further down works the same way, counted from
  // inside the record.
  PutU32(p + kDispVertices, vertsAt - kDispVertices);
  PutF32(p + vertsAt, -1);
  PutF32(p + vertsAt + 32, 1);
  PutU32(p + kDispSubCount, 1);
  PutU32(p + kDispSubs, instAt - kDispSubs);
  uint8_t* inst = p + instAt;
  PutU32(inst + kSubVertexCount, 2);
  PutF32(inst + kSubPosition, 10);
  // Each row is where one axis ends up: x goes to +y, y to -x, and z stays. A vertex at (1, 0, 0)
  // therefore lands on (0, 1, 0) before the move.
  const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 9; k++) PutF32(inst + kSubRotation + 4 * k, quarter[k]);
  PutF32(inst + kSubCentre, 1);  // centre (1, 0, 0), radius 2
  PutF32(inst + kSubRadius, 2);
  PutF32(inst + kSubScale, scale.x);
  PutF32(inst + kSubScale + 4, scale.y);
  PutF32(inst + kSubScale + 8, scale.z);
  PutU32(inst + kSubPartCount, 2);
  PutU32(inst + kSubParts, partsAt - (instAt + kSubParts));
  PutF32(p + partsAt + 4, 2);  // (0, 2, 0), radius 1
  PutF32(p + partsAt + 12, 1);
  PutF32(p + partsAt + kSubPartSize + 8, 3);  // (0, 0, 3), radius 0.5
  PutF32(p + partsAt + kSubPartSize + 12, 0.5f);
  return b;
}

TEST_F(ResTest, GlobalSpaceCullMovesInstanceBoundsIntoTheWorldOnce) {
  // The largest scale, 3, is neither the first nor the last, so the radius factor of 1.5 x 3 = 4.5
  // comes out only if the maximum is picked.
  ResNode* res = MakeRes(RESSUB_DISP5, "trees", InstancedPayload({1, 3, 2}));
  ASSERT_EQ(0, ResGlobalSpaceCull(res));
  const uint8_t* p = static_cast<uint8_t*>(res->data);
  const uint8_t* inst = p + packfmt::kDispSize + 64;
  const uint8_t* parts = inst + packfmt::kSubSize;
  struct Sphere {
    const uint8_t* at;
    float x, y, z, r;
  } expected[] = {
      {inst + packfmt::kSubCentre, 10, 1, 0, 9},  // radius 2 x 1.5 x 3
      {parts, 8, 0, 0, 4.5f},
      {parts + packfmt::kSubPartSize, 10, 0, 3, 2.25f},
  };
  for (const Sphere& s : expected) {
    EXPECT_FLOAT_EQ(s.x, packfmt::GetF32(s.at)) << s.r;
    EXPECT_FLOAT_EQ(s.y, packfmt::GetF32(s.at + 4)) << s.r;
    EXPECT_FLOAT_EQ(s.z, packfmt::GetF32(s.at + 8)) << s.r;
    EXPECT_FLOAT_EQ(s.r, packfmt::GetF32(s.at + 12)) << s.r;
  }
  // The resource's bounds now hold the placed vertices: (10, -1, 0) and (10, 1, 0).
  EXPECT_FLOAT_EQ(10, packfmt::GetF32(p + packfmt::kDispCentre));
  EXPECT_FLOAT_EQ(1, packfmt::GetF32(p + packfmt::kDispRadius));
  EXPECT_EQ(1, ResParamInt(res, "GlobalSpaceCull", 0));
  // Done once: a second call changes nothing and gives the parameter.
  EXPECT_EQ(1, ResGlobalSpaceCull(res));
  // A second pass would have multiplied the radius by 4.5 again, giving 40.5.
  EXPECT_FLOAT_EQ(9, packfmt::GetF32(inst + packfmt::kSubRadius));

  // Negative scales give radius 0; a table reaching past the payload is refused untouched.
  ResNode* flipped = MakeRes(RESSUB_DISP5, "flipped", InstancedPayload({-1, -2, -3}));
  // The largest of these scales is -1, and 2 x 1.5 x -1 would give a radius of -3.
  ASSERT_EQ(0, ResGlobalSpaceCull(flipped));
  EXPECT_FLOAT_EQ(0, packfmt::GetF32(static_cast<uint8_t*>(flipped->data) + packfmt::kDispSize +
                                     64 + packfmt::kSubRadius));
  packwrite::Bytes cut = InstancedPayload({1, 1, 1});
  // Claims 1000 records where the payload has room for one.
  packfmt::PutU32(cut.data() + packfmt::kDispSubCount, 1000);
  ResNode* bad = MakeRes(RESSUB_DISP5, "bad", cut);
  EXPECT_EQ(-1, ResGlobalSpaceCull(bad));
  EXPECT_EQ(0, ResParamInt(bad, "GlobalSpaceCull", 0));
  // The first record lies inside the payload, so its unchanged radius shows that the whole table
  // is checked before any record is rewritten.
  EXPECT_FLOAT_EQ(2, packfmt::GetF32(static_cast<uint8_t*>(bad->data) + packfmt::kDispSize + 64 +
                                     packfmt::kSubRadius));
  EXPECT_EQ(-1, ResGlobalSpaceCull(nullptr));
  EXPECT_EQ(-1, ResGlobalSpaceCull(MakeRes(RESSUB_DISP5, "empty")));
}

// The triangle sort and the bounds read one layout of the instance record: the sort's group
// centre is the centre the cull placed, the bounds come from the same placement.
TEST_F(ResTest, TriangleSortAndBoundsAgreeOnTheInstanceRecord) {
  packwrite::Bytes payload = InstancedPayload({1, 1, 1});
  const int facesAt = static_cast<int>(payload.size());
  payload.resize(payload.size() + packfmt::kFaceSize + 6, 0);  // one face, three u16 indices
  // Taken after the resize, which may move the storage and would leave an earlier pointer
  // dangling.
  uint8_t* p = payload.data();
  packfmt::PutU32(p + packfmt::kDispFaceCount, 1);
  packfmt::PutU32(p + packfmt::kDispFaces, facesAt - packfmt::kDispFaces);
  packfmt::PutU32(p + packfmt::kDispIndexCount, 3);
  packfmt::PutU32(p + packfmt::kDispIndexBytes, 6);
  packfmt::PutU32(p + packfmt::kDispIndices, facesAt + packfmt::kFaceSize - packfmt::kDispIndices);
  uint8_t* inst = p + packfmt::kDispSize + 64;
  packfmt::PutU32(inst + packfmt::kSubFaceCount, 1);
  ResNode* res = MakeRes(RESSUB_DISP5, "sorted", payload);
  // The cull has to run before the record is copied for the sort, since it replaces the local
  // centre (1, 0, 0) with the placed one.
  ASSERT_EQ(0, ResGlobalSpaceCull(res));
  DispPayloadView v;
  ASSERT_EQ(0, DispPayloadRead(res, &v));
  // Vertices x -1 and 1, turned a quarter and moved by 10: the box around (10, 0, 0).
  EXPECT_FLOAT_EQ(10, v.centre.x);
  EXPECT_FLOAT_EQ(0, v.centre.y);
  EXPECT_FLOAT_EQ(1, v.radius);
  // The record's centre (1, 0, 0) placed the same way: (10, 1, 0), which the sort takes.
  std::vector<TriSortSubMesh> groups(1);
  // The sort works on this copy and writes its view centre there, so the payload's record stays
  // available for the comparison.
  memcpy(groups[0].bytes, v.subs, packfmt::kSubSize);
  std::vector<TriSortFace> faces(1);
  memcpy(static_cast<void*>(faces.data()), v.faces, sizeof(TriSortFace));
  uint16_t out[3] = {};
  uint32_t count = 0;
  TriSortMesh mesh{};
  mesh.sourceIndices = v.indices;
  mesh.sourceIndexCount = 3;
  mesh.indexSize = 2;
  mesh.faces = faces.data();
  mesh.faceCount = 1;
  mesh.groups = groups.data();
  mesh.groupCount = 1;
  mesh.indices = out;
  mesh.indexCapacity = 3;
  mesh.indexCount = &count;
  Camera cam;
  memset(static_cast<void*>(&cam), 0, sizeof cam);
  // With both the camera and the world matrix as identity at the origin, view space equals world
  // space, and the group's view centre can be compared directly with the record's centre.
  cam.view.rot.m[0] = cam.view.rot.m[4] = cam.view.rot.m[8] = 1.0f;
  Mat34 world{};
  world.rot.m[0] = world.rot.m[4] = world.rot.m[8] = 1.0f;
  ASSERT_EQ(0, TriSortMeshRun(&mesh, &cam, &world, 0));
  const uint8_t* g = groups[0].bytes;
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(packfmt::GetF32(v.subs + packfmt::kSubCentre + 4 * k),
                    packfmt::GetF32(g + packfmt::kSubViewCentre + 4 * k))
        << k;
  }
  // An unplaced centre would have y = 0, so this rules out both sides agreeing on the wrong value.
  EXPECT_FLOAT_EQ(1, packfmt::GetF32(g + packfmt::kSubViewCentre + 4));
  EXPECT_EQ(3u, count);  // the record's one face
}

TEST(ResLookupTextureTest, SpecularTablesFollowTheirFormulas) {
  std::vector<uint8_t> specular(RES_SPECTEX_W * RES_SPECTEX_H);
  std::vector<uint8_t> aniso(RES_ANISOTEX_W * RES_ANISOTEX_H);
  ResSpecTexPixels(specular.data());
  ResAnisoSpecTexPixels(aniso.data());
  for (int j = 0; j < RES_SPECTEX_W; j++) EXPECT_EQ(255, specular[j]);
  for (int i = 1; i < RES_SPECTEX_H; i++) EXPECT_EQ(0, specular[i * RES_SPECTEX_W]);
  // Column 23 stands for 23/32 = 0.71875. Squared and scaled by 255 that is 131.7, which is cut
  // down to 131, not rounded.
  EXPECT_EQ(static_cast<int>(255 * 0.71875 * 0.71875), specular[1 * RES_SPECTEX_W + 23]);
  EXPECT_EQ(255, aniso[0]);
  EXPECT_EQ(255, aniso[5 * RES_ANISOTEX_W]);  // column 0: sqrt(1)^n
}

TEST(SaveTgaTest, WritesTheHeaderAndPixelsAndRemovesAFailedFile) {
  testenv::TempDir dir;
  const std::string path = dir.path() + "/out.tga";
  const uint8_t px[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(0, save_tga(path.c_str(), px, 2, 2, 3));
  const std::string bytes = testenv::ReadFile(path);
  // 18 bytes of header plus 2 x 2 pixels of 3 bytes.
  ASSERT_EQ(18u + 12u, bytes.size());
  EXPECT_EQ(2, bytes[2]);
  EXPECT_EQ(2, bytes[12]);
  EXPECT_EQ(24, bytes[16]);
  EXPECT_EQ(8, bytes[17]);
  // The last byte in the file is the last one passed in. Swapping red and blue would put 10 here,
  // and flipping the rows would put 6.
  EXPECT_EQ(12, bytes[29]);

  // A file-size limit makes the pixel write fail.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that save_tga can handle.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The 18-byte header fits within 20 bytes but the pixels do not. Only the soft limit is lowered,
  // so the process may raise it again afterwards.
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string failed = dir.path() + "/fail.tga";
  const int rc = save_tga(failed.c_str(), px, 2, 2, 3);
  // The limit applies to the whole process, so it is restored before the checks, whose own output
  // might go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_LT(rc, 0);
  EXPECT_NE(0, access(failed.c_str(), F_OK));
  EXPECT_EQ(-1, save_tga(path.c_str(), nullptr, 2, 2, 3));
}

TEST(ResCompareFloatDescTest, OrdersLargestFirst) {
  const float a = 1, b = 2;
  // A positive result puts the first argument after the second, as qsort expects, so the smaller
  // value goes last.
  EXPECT_EQ(1, ResCompareFloatDesc(&a, &b));
  EXPECT_EQ(-1, ResCompareFloatDesc(&b, &a));
  EXPECT_EQ(0, ResCompareFloatDesc(&a, &a));
  EXPECT_EQ(0, ResCompareFloatDesc(nullptr, nullptr));
  // A null pointer sorts ahead of any value, and two nulls are equal, which keeps the order
  // consistent when the arguments are swapped.
  EXPECT_EQ(-1, ResCompareFloatDesc(nullptr, &a));
  EXPECT_EQ(1, ResCompareFloatDesc(&a, nullptr));
}

}  // namespace

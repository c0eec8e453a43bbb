// RESSUB_PHYS records: the bind step hands the ".bullet" bytes to the physics layer and keeps
// the parsed file's handle at byte 72; the release frees it. Damaged records bind nothing.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <string>

#include "media/imgres.h"
#include "objects/physics3d.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/packwrite.h"

namespace {

using packwrite::Bytes;

// Assembles the value byte by byte, lowest byte first, so neither the host's byte order nor the
// alignment of the offset matters: bytes 08 00 00 00 read as 8. There is no bounds check; the
// caller must know that four bytes exist at the offset.
uint32_t U32(const void* data, size_t at) {
  const uint8_t* p = static_cast<const uint8_t*>(data) + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

Bytes ChassisFile() {
  btBoxShape shape(btVector3(1, 0.5f, 2));
  btRigidBody body(10, nullptr, &shape, btVector3(1, 1, 1));
  btDefaultSerializer s;
  s.startSerialization();
  shape.serializeSingleShape(&s);
  body.serializeSingleObject(&s);
  s.finishSerialization();
  const uint8_t* p = s.getBufferPointer();
  // The buffer belongs to the serializer, so the bytes are copied out before it goes out of scope.
  return Bytes(p, p + s.getCurrentBufferSize());
}

class PhysRes : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ImgResInstallServices(ResGetServices());
    Physics3D_Enable();
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    ResTest::TearDown();
    // Counted after the base teardown and before the physics shutdown, so a file that outlived its
    // test's resources fails here.
    EXPECT_EQ(0, Physics3D_BulletFileCount());
    Physics3D_Shutdown();
    Physics3D_Disable();
  }
};

TEST_F(PhysRes, APackedBulletRecordBindsAHandleAndItsReleaseFreesIt) {
  ResNode* r = MakeRes(RESSUB_PHYS, "chassis", packwrite::PhysPayload(ChassisFile()));
  ASSERT_EQ(PHYS_PAYLOAD_SIZE, ResBindPhys(r, nullptr));
  EXPECT_NE(0u, U32(r->data, 72));
  EXPECT_EQ(8u, U32(r->data, 68));
  EXPECT_EQ(1, Physics3D_BulletFileCount());
  ASSERT_EQ(0, ResFreeData(r));
  EXPECT_EQ(0u, U32(r->data, 72));
  EXPECT_EQ(0, Physics3D_BulletFileCount());
}

TEST_F(PhysRes, DamagedRecordsBindNoFile) {
  const Bytes good = ChassisFile();
  // Overwrites only the length field at bytes 64 to 67, lowest byte first, and leaves the file
  // bytes alone, so the stated length no longer matches them: 0x0102 is stored as 02 01 00 00.
  auto withLength = [&](uint32_t length) {
    Bytes b = packwrite::PhysPayload(good);
    for (int i = 0; i < 4; i++) b[64 + i] = static_cast<uint8_t>(length >> (8 * i));
    return b;
  };
  Bytes wrongHeader = packwrite::PhysPayload(good);
  wrongHeader[76] = 'X';
  // A result of -1 means the record itself is refused; PHYS_PAYLOAD_SIZE means the bind succeeds
  // although the file is rejected, which leaves the handle 0.
  struct Case {
    const char* what;
    Bytes payload;
    int result;
    const char* log;
  } const cases[] = {
      {"cut short", Bytes(40, 0), -1, "is malformed"},
      {"a length beyond the record", withLength(static_cast<uint32_t>(good.size()) + 1), -1,
       "is malformed"},
      {"length 0", withLength(0), PHYS_PAYLOAD_SIZE, "shorter than its header"},
      {"wrong header", wrongHeader, PHYS_PAYLOAD_SIZE, "not a .bullet header"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that a message from an earlier case can't satisfy the search
    // below.
    testenv::TruncateGameLog();
    ResNode* r = MakeRes(RESSUB_PHYS, "bad", c.payload);
    EXPECT_EQ(c.result, ResBindPhys(r, nullptr)) << c.what;
    // A refused record may be too short to hold a handle: the first case has 40 bytes, and the
    // read starts at 72.
    if (c.result > 0) {
      EXPECT_EQ(0u, U32(r->data, 72)) << c.what;
    }
    EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(c.log)) << c.what;
    EXPECT_EQ(0, Physics3D_BulletFileCount()) << c.what;
  }
  testenv::Mutator mutate(55);
  const Bytes clean = packwrite::PhysPayload(good);
  for (int i = 0; i < 200; i++) {
    const std::string damaged = mutate(std::string(clean.begin(), clean.end()));
    ResNode* r = MakeRes(RESSUB_PHYS, "m", Bytes(damaged.begin(), damaged.end()));
    // The result is ignored because a mutated record may still bind; what counts is that the
    // release leaves no file behind.
    ResBindPhys(r, nullptr);
    ResFreeData(r);
  }
  EXPECT_EQ(0, Physics3D_BulletFileCount());
}

}  // namespace

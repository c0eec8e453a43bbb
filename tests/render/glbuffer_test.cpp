// A display resource's GL buffers built on the recording GL table: an upload that GL refuses
// (out of memory, a bad size) fails the build and leaves no buffer behind, a table without
// buffers fails it too, and only a whole build is counted.
#include <gtest/gtest.h>

#include <string>

#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "render/glbuffer.h"
#include "render/renderstats.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// glGetError answers gError right after a call whose text starts with gFailAfter.
GLRecorder* gRecorder;
GLenum gError;
std::string gFailAfter;

class GLBufferTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    gRecorder = &gl_;
    gError = GL_NO_ERROR;
    gFailAfter.clear();
    gl_.api.GetError = []() -> GLenum {
      const auto& calls = gRecorder->calls;
      const bool now = !gFailAfter.empty() && !calls.empty() && calls.back().find(gFailAfter) == 0;
      return now ? gError : GL_NO_ERROR;
    };
    ResServices* svc = ResGetServices();
    svc->genBuffers = RenderGenBuffers;
    svc->deleteBuffer = RenderDeleteBuffer;
  }
  void TearDown() override {
    gRecorder = nullptr;
    ResTest::TearDown();
  }
  ResNode* Box(const char* name) {
    return MakeRes(RESSUB_DISP5, name,
                   packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name));
  }
  static uint32_t Buffer(ResNode* res, int field) {
    return packfmt::GetU32(static_cast<uint8_t*>(res->data) + field);
  }
  GLRecorder gl_;
};

TEST_F(GLBufferTest, AnUploadGLRefusesFailsTheBuildAndLeavesNoBuffer) {
  const uint32_t vertexBytes = 24 * 32, indexBytes = 36 * 2;
  const struct {
    const char* what;
    std::string failAfter;  // the upload after which GL reports the error
    GLenum error;
    int rc;
    int deleted;
  } cases[] = {
      {"vertices out of memory", "BufferData(" + std::to_string(GL_ARRAY_BUFFER), GL_OUT_OF_MEMORY,
       -6, 1},
      {"indices out of memory", "BufferData(" + std::to_string(GL_ELEMENT_ARRAY_BUFFER),
       GL_OUT_OF_MEMORY, -6, 2},
      {"vertices of a bad size", "BufferData(" + std::to_string(GL_ARRAY_BUFFER), GL_INVALID_VALUE,
       -6, 1},
      {"another error is no failed upload", "BufferData(" + std::to_string(GL_ARRAY_BUFFER),
       GL_INVALID_ENUM, 0, 0},
      {"no error", "", GL_NO_ERROR, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResNode* res = Box(("box" + std::to_string(n++)).c_str());
    gFailAfter = c.failAfter;
    gError = c.error;
    gl_.Clear();
    const RenderBufferStats before = *RenderBufferStatsGet();
    testenv::TruncateGameLog();
    EXPECT_EQ(c.rc, ResBuildVbo(res));
    EXPECT_EQ(c.deleted, gl_.Count("DeleteBuffers("));
    const bool built = c.rc == 0;
    EXPECT_EQ(built, Buffer(res, packfmt::kDispVertexBuffer) != 0);
    EXPECT_EQ(built, Buffer(res, packfmt::kDispIndexBuffer) != 0);
    EXPECT_EQ(before.meshes + (built ? 1u : 0u), RenderBufferStatsGet()->meshes);
    EXPECT_EQ(before.bytes + (built ? vertexBytes + indexBytes : 0u),
              RenderBufferStatsGet()->bytes);
    EXPECT_EQ(!built, testenv::ReadGameLog().find("VBO Build Error: -6 (" + std::string(res->name) +
                                                  ")") != std::string::npos);
  }
  // A GL table without buffers: no name, -5.
  gl_.api.GenBuffers = nullptr;
  ResNode* res = Box("nogl");
  EXPECT_EQ(-5, ResBuildVbo(res));
  EXPECT_EQ(0u, Buffer(res, packfmt::kDispVertexBuffer));
}

}  // namespace

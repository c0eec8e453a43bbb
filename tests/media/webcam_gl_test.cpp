// The webcam's textures on a real GL window (Mesa's software renderer on the run's X server),
// fed by the simulated camera: the stream texture read back holds the converted picture, pixel
// for pixel, and a streaming step replaces it with the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/proc.h"
#include "media/webcam.h"
#include "tests/support/gl_window.h"
#include "tests/support/testenv.h"
#include "tests/support/webcam_sim.h"

namespace {

constexpr int kW = 640, kH = 480;

class WebcamPixels : public testing::Test {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ProcInit();
    WebcamSetDeviceFolder(dir_.path().c_str());
    WebcamSetUdevProgram((dir_ / "absent").c_str());
    testenv::WriteFile(dir_ / "video0", "");
  }
  void TearDown() override {
    WebcamClose();
    // The stream texture outlives the webcam: give it back so later tests start without one.
    if (texture_) glDeleteTextures(1, &texture_);
    WebcamSetStreamTextureId(0);
    WebcamStopStreamTexture();
    WebcamSetDeviceFolder(nullptr);
    WebcamSetUdevProgram(nullptr);
    ProcInit();
  }
  // The texture's RGB pixels as GL holds them.
  static std::vector<uint8_t> ReadBack(uint32_t texture) {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    return rgb;
  }
  testenv::TempDir dir_;
  GLuint texture_ = 0;
};

TEST_F(WebcamPixels, StreamTextureHoldsTheConvertedFrames) {
  webcamsim::Camera cam;
  // Grey levels that differ along each row and from row to row (U = V = 128 keeps them grey), so
  // that a wrong stride or pixel order shows.
  cam.frameSource = [](uint8_t* yuyv, int width, int height) {
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x += 2) {
        uint8_t* g = yuyv + (size_t(y) * width + x) * 2;
        g[0] = static_cast<uint8_t>(x + 3 * y);
        g[1] = 128;
        g[2] = static_cast<uint8_t>(x + 1 + 3 * y);
        g[3] = 128;
      }
    }
  };
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, WebcamOpen());
  testing::internal::GetCapturedStdout();
  cam.pending = 1;
  const uint32_t tex = texture_ = WebcamGetStreamTexture();
  ASSERT_NE(0u, tex);
  const std::vector<uint8_t> first = ReadBack(tex);
  int wrong = 0;
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) {
      const uint8_t* p = &first[(size_t(y) * kW + x) * 3];
      const uint8_t grey = static_cast<uint8_t>(x + 3 * y);
      wrong += p[0] != grey || p[1] != grey || p[2] != grey;
    }
  }
  EXPECT_EQ(0, wrong) << "pixels off the camera's picture";

  // Streaming: the step converts the next frame, (81, 90, 240), into the same texture.
  ASSERT_EQ(0, WebcamSetStream(1));
  cam.Flat(81, 90, 240);
  cam.pending = 1;
  WebcamUpdateStep();
  ASSERT_EQ(1, WebcamIsOpen());
  EXPECT_EQ(tex, WebcamGetStreamTexture());
  const std::vector<uint8_t> next = ReadBack(tex);
  for (size_t at : {size_t(0), next.size() / 2 + 3 * 17, next.size() - 3}) {
    EXPECT_EQ(std::vector<uint8_t>({238, 14, 13}),
              std::vector<uint8_t>(next.begin() + at, next.begin() + at + 3))
        << "pixel " << at / 3;
  }
  EXPECT_EQ(0, WebcamSetStream(0));
}

}  // namespace

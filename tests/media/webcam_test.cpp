// The webcam against the simulated camera: opening and its failures, the negotiated size,
// streaming, capture failures, the retry timer, the controls, the USB ids through the udev
// program, and the colour conversion.
#include "media/webcam.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/proc.h"
#include "io/usbdev.h"
#include "io/usbsim.h"
#include "tests/support/io_simdevice.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/testenv.h"
#include "tests/support/webcam_sim.h"

namespace {

class WebcamTest : public testing::Test {
 protected:
  void SetUp() override {
    ProcInit();
    WebcamSetDeviceFolder(dir_.path().c_str());
    // A udev program that answers with the ids of a known model.
    udev_ = dir_ / "udevadm";
    testenv::WriteFile(udev_,
                       "#!/bin/sh\necho \"E: ID_VENDOR_ID=058f\"\necho \"E: ID_MODEL_ID=3823\"\n"
                       "echo \"E: ID_SERIAL=x\"\n");
    chmod(udev_.c_str(), 0755);
    WebcamSetUdevProgram(udev_.c_str());
  }
  void TearDown() override {
    WebcamClose();
    // The stream texture outlives the webcam (it is this test's GL recorder's): later tests start
    // without one.
    WebcamSetStreamTextureId(0);
    WebcamStopStreamTexture();
    WebcamSetDeviceFolder(nullptr);
    WebcamSetUdevProgram(nullptr);
    ProcInit();
  }
  void Device(const char* name = "video0") { testenv::WriteFile(dir_ / name, ""); }
  std::string Open() {
    testing::internal::CaptureStdout();
    rc_ = WebcamOpen();
    return testing::internal::GetCapturedStdout();
  }
  testenv::TempDir dir_;
  std::string udev_;
  int rc_ = 0;
  GLRecorder gl_;
};

TEST(WebcamColour, YuyvConvertsToRgb) {
  struct {
    uint8_t y, u, v, r, g, b;
  } cases[] = {{16, 128, 128, 16, 16, 16},
               {235, 128, 128, 235, 235, 235},
               {81, 90, 240, 238, 14, 13},
               {255, 255, 255, 255, 120, 255},
               {0, 0, 0, 0, 135, 0}};
  for (const auto& c : cases) {
    const uint8_t yuyv[4] = {c.y, c.u, c.y, c.v};
    uint8_t rgb[6];
    WebcamYuyvToRgb(yuyv, rgb, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>({c.r, c.g, c.b, c.r, c.g, c.b}),
              std::vector<uint8_t>(rgb, rgb + 6))
        << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
}

// Every chroma pair with dark, mid and bright lumas, as whole frames and as runs of pixels that
// end inside a group of sixteen or on an odd pixel, against the per-pixel formula.
TEST(WebcamColour, FramesMatchThePixelFormula) {
  const uint8_t lumas[] = {0, 1, 16, 127, 128, 235, 254, 255};
  std::vector<uint8_t> yuyv;
  for (int u = 0; u < 256; u++) {
    for (int v = 0; v < 256; v++) {
      const int k = u * 256 + v;
      yuyv.insert(yuyv.end(), {lumas[k % 8], uint8_t(u), lumas[(k / 8 + k) % 8], uint8_t(v)});
    }
  }
  auto clamp = [](int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
  for (size_t pixels : {yuyv.size() / 2, size_t(31), size_t(17), size_t(15), size_t(1)}) {
    std::vector<uint8_t> want, got(pixels * 3 + 16, 0xEE);
    for (size_t i = 0; i < pixels; i++) {
      const uint8_t* g = &yuyv[i / 2 * 4];
      const int y = g[(i & 1) * 2], u = g[1] - 128, v = (i | 1) < pixels ? g[3] - 128 : 0;
      want.insert(want.end(),
                  {clamp((y * 256 + 359 * v) >> 8), clamp((y * 256 - 88 * u - 183 * v) >> 8),
                   clamp((y * 256 + 454 * u) >> 8)});
    }
    // An odd run as one row of an odd width.
    WebcamYuyvToRgb(yuyv.data(), got.data(), static_cast<int>(pixels), 1);
    EXPECT_EQ(want, std::vector<uint8_t>(got.begin(), got.begin() + pixels * 3)) << pixels;
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(got.end() - 16, got.end()))
        << pixels;
  }
  // An odd run ends on its last pixel's Y and U: the byte after it is never read.
  std::vector<uint8_t> run(yuyv.begin(), yuyv.begin() + 4 * 8 + 2), first(9 * 3), second(9 * 3);
  run.push_back(0);
  WebcamYuyvToRgb(run.data(), first.data(), 9, 1);
  run.back() = 255;
  WebcamYuyvToRgb(run.data(), second.data(), 9, 1);
  EXPECT_EQ(first, second);
}

TEST_F(WebcamTest, NoDeviceStaysClosed) {
  webcamsim::Camera cam;
  EXPECT_EQ("Webcam: ERROR opening V4L interface Webcam: Init v4L2 failed !! exit fatal ", Open());
  EXPECT_EQ(-1, rc_);
  EXPECT_EQ(0, WebcamIsOpen());
  EXPECT_EQ(0, cam.opens);
  EXPECT_EQ(0, WebcamClose());
  EXPECT_EQ(0u, WebcamGetStreamTexture());
  EXPECT_EQ(nullptr, WebcamGetFrame(nullptr, nullptr, nullptr, 0));
}

TEST_F(WebcamTest, DeviceTenKeepsItsWholePathAndUdevSeesTheName) {
  webcamsim::Camera cam;
  Device("video10");
  // The udev program gets the name as one argument: write it where the test can see it.
  testenv::WriteFile(udev_,
                     "#!/bin/sh\nprintf '%s' \"$2\" > \"" + dir_ / "arg" +
                         "\"\necho \"E: ID_VENDOR_ID=090c\"\necho \"E: ID_MODEL_ID=037c\"\n");
  Open();
  ASSERT_EQ(0, rc_);
  EXPECT_EQ(dir_ / "video10", cam.devicePath);
  EXPECT_EQ("--name=" + dir_ / "video10", testenv::ReadFile(dir_ / "arg"));
  EXPECT_EQ(1, WebcamModel());
}

TEST_F(WebcamTest, DeviceNamesNeverReachAShell) {
  webcamsim::Camera cam;
  Device("video0;touch pwned");
  // A shell would run the touch in the working folder: the test's folder for this call.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  Open();
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(0, rc_);
  EXPECT_NE(0, access((dir_ / "pwned").c_str(), F_OK));
  EXPECT_EQ(0x058f, WebcamVendorId());
  EXPECT_EQ(0x3823, WebcamModelId());
  EXPECT_EQ(0, WebcamModel());
  WebcamSetUdevProgram((dir_ / "absent").c_str());
  uint16_t v = 1, m = 1;
  WebcamReadUsbIds("/dev/video0", &v, &m);
  EXPECT_EQ(0, v);
  EXPECT_EQ(0, m);
}

// Every failing set-up request leaves the webcam closed with nothing held.
TEST_F(WebcamTest, SetUpFailuresFreeEverything) {
  Device();
  struct {
    unsigned long request;
    const char* message;
  } cases[] = {{VIDIOC_QUERYCAP, "unable to query device"},
               {VIDIOC_S_FMT, "Webcam: Unable to set format: 5.\n"},
               {VIDIOC_REQBUFS, "Webcam: Unable to allocate buffers: 5.\n"},
               {VIDIOC_QUERYBUF, "Webcam: Unable to query buffer (5).\n"}};
  for (const auto& c : cases) {
    webcamsim::Camera cam;
    cam.failWith[c.request] = EIO;
    const std::string out = Open();
    EXPECT_EQ(-1, rc_);
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    EXPECT_NE(std::string::npos, out.find("Webcam: Init v4L2 failed !! exit fatal ")) << out;
    EXPECT_EQ(0, WebcamIsOpen());
    EXPECT_EQ(cam.opens, cam.closes);
    EXPECT_EQ(cam.maps, cam.unmaps);
  }
  webcamsim::Camera noStreaming;
  noStreaming.streamingIo = false;
  EXPECT_NE(std::string::npos, Open().find("does not support streaming i/o"));
  EXPECT_EQ(0, WebcamIsOpen());
}

TEST_F(WebcamTest, SmallerCameraStreamsAtItsOwnSize) {
  webcamsim::Camera cam;
  cam.width = 320;
  cam.height = 240;
  cam.Flat(81, 90, 240);
  Device();
  EXPECT_EQ("Webcam: format asked unavailable get width 320 height 240 \n", Open());
  ASSERT_EQ(0, rc_);
  EXPECT_EQ(16, cam.maps);
  cam.pending = 1;
  const uint32_t tex = WebcamGetStreamTexture();
  EXPECT_NE(0u, tex);
  EXPECT_EQ(1, gl_.Count("TexImage2D(3553,0,6407,320,240"));
  int w = 0, h = 0, size = 0;
  const uint8_t* rgb = WebcamGetFrame(&w, &h, &size, 0);
  ASSERT_NE(nullptr, rgb);
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
  EXPECT_EQ(320 * 240 * 3, size);
  EXPECT_EQ(std::vector<uint8_t>({238, 14, 13}), std::vector<uint8_t>(rgb, rgb + 3));

  // Streaming: one process however often it is asked for; each step uploads a frame.
  EXPECT_EQ(0, WebcamSetStream(1));
  EXPECT_EQ(0, WebcamSetStream(1));
  EXPECT_EQ(1, ProcIsRunning("WebcamUpdateProc"));
  EXPECT_EQ(1, cam.streamOns);
  cam.Flat(235, 128, 128);
  cam.pending = 1;
  gl_.Clear();
  WebcamUpdateStep();
  EXPECT_EQ(1, gl_.Count("TexSubImage2D(3553,0,0,0,320,240"));
  EXPECT_EQ(235, WebcamGetFrame(nullptr, nullptr, nullptr, 0)[0]);
  WebcamUpdateStep();  // no new frame (EAGAIN): still open
  EXPECT_EQ(1, WebcamIsOpen());
  // Without the stream texture the step keeps the luminance.
  WebcamStopStreamTexture();
  cam.Flat(100, 128, 128);
  cam.pending = 1;
  WebcamUpdateStep();
  EXPECT_EQ(100, WebcamGetFrame(nullptr, nullptr, &size, 1)[320 * 240 - 1]);
  EXPECT_EQ(320 * 240, size);
  EXPECT_EQ(0, WebcamSetStream(0));
  EXPECT_EQ(0, ProcIsRunning("WebcamUpdateProc"));
  EXPECT_EQ(1, WebcamClose());
  EXPECT_EQ(16, cam.unmaps);
  EXPECT_EQ(cam.opens, cam.closes);
}

// A capture starts streaming when it is off; no new frame keeps the last one; a failed dequeue
// is reported. Nothing is captured while the webcam is closed.
TEST_F(WebcamTest, CaptureStartsStreamingAndTakesOneFrame) {
  EXPECT_EQ(-1, WebcamStartCapture());
  EXPECT_EQ(-1, WebcamCaptureFrame());
  webcamsim::Camera cam;
  cam.Flat(81, 90, 240);
  Device();
  Open();
  ASSERT_EQ(0, rc_);
  EXPECT_EQ(0, WebcamCaptureFrame());  // no frame yet
  EXPECT_EQ(1, cam.streamOns);
  cam.pending = 1;
  EXPECT_EQ(0, WebcamCaptureFrame());
  EXPECT_EQ(1, cam.streamOns);
  cam.failWith[VIDIOC_DQBUF] = EIO;
  cam.pending = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, WebcamCaptureFrame());
  EXPECT_EQ("Webcam: Unable to dequeue buffer (5).\n", testing::internal::GetCapturedStdout());
}

// A failed dequeue, an index past the 16 buffers or more bytes than mapped: the capture fails
// and the webcam closes.
TEST_F(WebcamTest, BadCapturesCloseTheWebcam) {
  Device();
  for (int fault = 0; fault < 3; fault++) {
    SCOPED_TRACE(fault);
    webcamsim::Camera cam;
    Open();
    ASSERT_EQ(0, rc_);
    WebcamSetStream(1);
    cam.pending = 1;
    if (fault == 0) cam.failWith[VIDIOC_DQBUF] = EIO;
    if (fault == 1) cam.badIndex = 16;
    if (fault == 2) cam.extraBytes = 1;
    testing::internal::CaptureStdout();
    WebcamUpdateStep();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, WebcamIsOpen());
    EXPECT_EQ(cam.maps, cam.unmaps);
    EXPECT_EQ(cam.opens, cam.closes);
    ProcInit();
  }
}

TEST_F(WebcamTest, RetryOpensAboutEveryMinuteAndStops) {
  webcamsim::Camera cam;
  testing::internal::CaptureStdout();
  // The timer is the program's: a minute at once makes the first try (the first failure, the
  // timer back at 0) whatever an earlier open left on it. Nothing else in the program fails one.
  EXPECT_EQ(0, WebcamRetryOpen(60000, 1));
  int frames = 0, result = 0;
  for (; frames < 100000 && !result; frames++) result = WebcamRetryOpen(16, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, result);                     // from the tenth failure on
  EXPECT_NEAR(540.0, frames * 0.016, 1.0);  // nine more, a minute apart
  EXPECT_EQ(1, WebcamRetryOpen(16, 1));

  webcamsim::Camera later;
  Device();
  WebcamClose();
  // (a fresh count needs a fresh program; here the camera appears and the next try opens it)
  EXPECT_EQ(1, WebcamRetryOpen(60000, 1));
}

TEST_F(WebcamTest, RetryAfterSuccessDoesNotReopen) {
  webcamsim::Camera cam;
  Device();
  int frames = 0, result = 0;
  for (; frames < 10000 && !result; frames++) result = WebcamRetryOpen(16, 1);
  EXPECT_EQ(1, result);
  EXPECT_EQ(1, WebcamIsOpen());
  for (int i = 0; i < 10000; i++) EXPECT_EQ(1, WebcamRetryOpen(16, 1));
  EXPECT_EQ(1, cam.opens);
}

// Presence asks the bus for the USB device of the ids read at the last open; availability (-1)
// tells a tried open that left the webcam closed.
TEST_F(WebcamTest, PresenceFollowsTheUsbIdsOfTheLastOpen) {
  usbdev_exit();
  ASSERT_EQ(0, usbdev_backend_select("simulated"));
  usbsim_clear();
  {
    iotest::SimPacketDevice board(0x058f, 0x3823);
    webcamsim::Camera cam;
    Device();
    WebcamSetUdevProgram((dir_ / "absent").c_str());  // no ids
    Open();
    ASSERT_EQ(0, rc_);
    EXPECT_EQ(0, WebcamIsPresent());
    EXPECT_EQ(0, WebcamIsAvailable(0));
    EXPECT_EQ(0, WebcamIsAvailable(-1));
    WebcamClose();
    EXPECT_EQ(1, WebcamIsAvailable(-1));

    WebcamSetUdevProgram(udev_.c_str());  // 058f:3823
    Open();
    EXPECT_EQ(1, WebcamIsPresent());
    EXPECT_EQ(1, WebcamIsAvailable(3));
    EXPECT_EQ(0, WebcamIsAvailable(-1));
    usbsim_fail(board.slot(), USBSIM_FAIL_RESET);
    EXPECT_EQ(0, WebcamIsPresent());
    EXPECT_EQ(0, WebcamIsAvailable(0));
    WebcamClose();
  }
  usbdev_exit();
  usbsim_clear();
}

TEST_F(WebcamTest, ControlsStayInTheirRanges) {
  webcamsim::Camera cam;
  Device();
  Open();
  ASSERT_EQ(0, rc_);
  int lo = -5, hi = -5;
  WebcamGetControlRange(0, &lo, &hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(255, hi);
  WebcamSetControl(0, 200);
  EXPECT_EQ(200, cam.controls[0x980900].value);
  WebcamSetControl(0, 256);
  WebcamSetControl(10, 1);
  WebcamSetControl(-1, 1);
  EXPECT_EQ(200, cam.controls[0x980900].value);
  int value = 0;
  EXPECT_EQ(0, WebcamResetControl(0, &value));
  EXPECT_EQ(128, value);
  EXPECT_EQ(-1, WebcamResetControl(10, &value));
  // A disabled control and one the camera lacks are left alone.
  cam.controls[0x980901].flags = V4L2_CTRL_FLAG_DISABLED;
  testing::internal::CaptureStdout();
  WebcamSetControl(1, 10);
  WebcamSetControl(2, 10);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(50, cam.controls[0x980901].value);
  EXPECT_NE(std::string::npos, out.find("disabled"));
  EXPECT_NE(std::string::npos, out.find("Webcam: ioctl querycontrol error 22"));
}

}  // namespace

// Tests on a real GL window (Mesa's software renderer on the run's X server).
#include <gtest/gtest.h>
#include <SDL/SDL.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>

#include "render/present.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"
#include "tests/support/gl_window.h"

namespace {

using testenv::OpenGLWindow;

TEST(GLWindow, OpensTheConfiguredSizeAndNamesTheDriver) {
  OpenGLWindow();
  EXPECT_TRUE(WndGetRecord()->open);
  EXPECT_EQ(WndGetRecord()->width, 64);
  EXPECT_EQ(WndGetRecord()->height, 48);
  EXPECT_FALSE(testenv::GLWindowInfo().at("SysInfoVideoCard").empty());
  EXPECT_NE(testenv::GLWindowInfo().at("SysInfoVideoDriver").find('.'), std::string::npos);
}

TEST(GLWindow, CacheDrivesTheContextAndThePictureReadsBack) {
  OpenGLWindow();
  ASSERT_EQ(RStateInit(), 0);
  EXPECT_GT(RStateGet()->bindingPoints, 8);
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  RStateSetBlend(2);
  // Asks the driver, not the cache: mode 2 must have switched blending on with a destination
  // factor of GL_ONE, and mode 0 must switch it off again.
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  GLint dst = 0;
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(dst, GL_ONE);
  RStateSetBlend(0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  // The middle of the 64 by 48 window. A channel may be off by up to 7 of 255: 0 to 7 passes as no
  // red, 248 to 255 as full green.
  glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_LT(pixel[0], 8);
  EXPECT_GT(pixel[1], 247);
  VidShowInitStep("WndInit");  // draws and presents the boot screen
  RenderPresent();
  // GL holds an error until it is queried, so this check also covers calls made well before the
  // present.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// The GUI layout system over a temporary install folder and a fresh object system: image sets
// and layout files written by the test, the built-in record types plus "GuiData", and the store
// started and shut down around each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fileaccess_roots.h"
#include "tests/support/objects_fixture.h"
#include "ui/czqguistore.h"

namespace guifix {

// An image set of a 256 x 128 atlas "atlas.tga": "solo" (normal centre 40 x 20 at 10, 20),
// "frame" (all nine normal pieces: corners 8 x 6, edges and centre from x 64), "noleft" (normal
// centre, "tl" 5 x 4 and "r" 7 x 3, no "l") and "btn" (normal and hover centres).
extern const char* const kImageSet;

class GuiTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void ImageSet(const std::string& file, const std::string& xml);
  void Layout(const std::string& file, const std::string& xml);
  std::string LayoutPath(const std::string& file) const;
  // czqgui_Init over what was written.
  int Start();
  // Copies the data set's image sets and layout files into the install folder.
  void UseDataSetGui();
  testenv::DataRoots roots;
};

}  // namespace guifix

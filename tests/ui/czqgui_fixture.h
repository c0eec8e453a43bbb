// The GUI layout system over a temporary install folder and a fresh object system: image sets
// and layout files written by the test, the built-in record types plus "GuiData", and the store
// started and shut down around each test.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/support/fileaccess_roots.h"
#include "tests/support/objects_fixture.h"
#include "ui/czqguistore.h"

namespace guifix {

// An image set of a 256 x 128 atlas "atlas.tga": "solo" (normal centre 40 x 20 at 10, 20),
// "frame" (all nine normal pieces: corners 8 x 6, edges and centre from x 64), "noleft" (normal
// centre, "tl" 5 x 4 and "r" 7 x 3, no "l") and "btn" (normal and hover centres).
extern const char* const kImageSet;

// A bitmap font resource made in memory (resources started): glyphs 'A' to 'Z', each 10 wide and
// 12 high with u from i / 32 to (i + 1) / 32 and v from 0 (top) to 1 (bottom), a space 10 wide,
// no letter spacing, texture 9.
void MakeBitmapFont(const char* name);
// A translation of the key in that font at scale 1 (hAlign 0: left).
void AddFontText(const char* key, const wchar_t* text, const char* font, char hAlign = 0);

class GuiTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void ImageSet(const std::string& file, const std::string& xml);
  void Layout(const std::string& file, const std::string& xml);
  std::string LayoutPath(const std::string& file) const;
  // czqgui_Init over what was written.
  int Start();
  // Copies folders of the project's data set (paths under data/) into the install folder.
  void CopyDataFolders(std::initializer_list<const char*> folders);
  // Copies the data set's image sets and layout files into the install folder.
  void UseDataSetGui();
  testenv::DataRoots roots;
};

}  // namespace guifix

/*
 * Puts GUI files into a temporary install folder and runs the layout system over them, with fonts
 * and translations made in memory instead of loaded. SetUp brings up the object system and the
 * record types but not the GUI: a test first writes its image sets and layouts, then calls Start,
 * which reads what is there at that moment. TearDown stops the GUI before the record types and
 * object system beneath it.
 */
#include "tests/ui/czqgui_fixture.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <vector>

#include "app/services.h"
#include "core/proc.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/translation.h"
#include "tests/support/testenv.h"

namespace guifix {

const char* const kImageSet =
    "<body><Imageset Imagefile=\"atlas.tga\" NativeHorzRes=\"256\" NativeVertRes=\"128\">"
    "<Image Name=\"solo.normal.c\" XPos=\"10\" YPos=\"20\" Width=\"40\" Height=\"20\"/>"
    "<Image Name=\"frame.normal.tl\" XPos=\"0\" YPos=\"0\" Width=\"8\" Height=\"6\"/>"
    "<Image Name=\"frame.normal.t\" XPos=\"8\" YPos=\"0\" Width=\"16\" Height=\"6\"/>"
    "<Image Name=\"frame.normal.tr\" XPos=\"24\" YPos=\"0\" Width=\"8\" Height=\"6\"/>"
    "<Image Name=\"frame.normal.l\" XPos=\"0\" YPos=\"6\" Width=\"8\" Height=\"16\"/>"
    "<Image Name=\"frame.normal.c\" XPos=\"8\" YPos=\"6\" Width=\"16\" Height=\"16\"/>"
    "<Image Name=\"frame.normal.r\" XPos=\"24\" YPos=\"6\" Width=\"8\" Height=\"16\"/>"
    "<Image Name=\"frame.normal.bl\" XPos=\"0\" YPos=\"22\" Width=\"8\" Height=\"6\"/>"
    "<Image Name=\"frame.normal.b\" XPos=\"8\" YPos=\"22\" Width=\"16\" Height=\"6\"/>"
    "<Image Name=\"frame.normal.br\" XPos=\"24\" YPos=\"22\" Width=\"8\" Height=\"6\"/>"
    "<Image Name=\"noleft.normal.c\" XPos=\"0\" YPos=\"0\" Width=\"4\" Height=\"4\"/>"
    "<Image Name=\"noleft.normal.tl\" XPos=\"0\" YPos=\"0\" Width=\"5\" Height=\"4\"/>"
    "<Image Name=\"noleft.normal.r\" XPos=\"0\" YPos=\"0\" Width=\"7\" Height=\"3\"/>"
    "<Image Name=\"btn.normal.c\" XPos=\"0\" YPos=\"64\" Width=\"32\" Height=\"16\"/>"
    "<Image Name=\"btn.hover.c\" XPos=\"32\" YPos=\"64\" Width=\"32\" Height=\"16\"/>"
    "</Imageset></body>";

void MakeBitmapFont(const char* name) {
  using packfmt::PutF32;
  using packfmt::PutU16;
  using packfmt::PutU32;
  // One header followed by 26 glyph records. The zero fill matters: whatever is not written below
  // stays 0, such as the top v of each glyph.
  std::vector<uint8_t> p(BITMAPFONT_SIZE + 26 * BITMAPFONT_GLYPH_SIZE, 0);
  PutU16(&p[BITMAPFONT_GLYPH_COUNT], 26);
  PutU32(&p[BITMAPFONT_TEXTURE], 9);
  PutF32(&p[BITMAPFONT_SPACE], 10);
  PutF32(&p[BITMAPFONT_LINE_HEIGHT], 12);
  PutU32(&p[BITMAPFONT_GLYPHS], 4);
  // Each glyph takes one of 32 equal columns of the texture: 'C' is i = 2, so u runs from 2/32 =
  // 0.0625 to 3/32 = 0.09375.
  for (int i = 0; i < 26; i++) {
    uint8_t* g = &p[BITMAPFONT_SIZE + BITMAPFONT_GLYPH_SIZE * i];
    PutU16(g, 'A' + i);
    PutF32(g + 4, i / 32.0f);
    PutF32(g + 12, (i + 1) / 32.0f);
    PutF32(g + 16, 1.0f);
    PutF32(g + 20, 10);
  }
  ResNode* r = nullptr;
  // The node and the font record share one allocation, so its size must cover both. The assertion
  // returns from this helper only; the calling test goes on.
  ASSERT_EQ(0, ResCreate(&r, RESSUB_FONT, sizeof(ResNode) + p.size(), 0, name, 1));
  memcpy(r + 1, p.data(), p.size());
  // The record starts directly behind the node header, where the copy above put it.
  r->data = r + 1;
}

void AddFontText(const char* key, const wchar_t* text, const char* font, char hAlign) {
  TextParams t;
  // Also terminates a long text: wcsncpy writes no terminator when the source has TEXT_CHARS - 1
  // characters or more.
  memset(&t, 0, sizeof t);
  snprintf(t.key, sizeof t.key, "%s", key);
  wcsncpy(t.text, text, TEXT_CHARS - 1);
  snprintf(t.fontName, sizeof t.fontName, "%s", font);
  t.hAlign = hAlign;
  t.scaleX = t.scaleY = 1.0f;
  ASSERT_GE(localizationAddText(&t), 0);
}

void GuiTest::SetUp() {
  ObjectsTest::SetUp();
  ASSERT_EQ(0, CoreRTDT_Init());
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;  // processes take typed parameters
  // Three fields of 4 bytes: a at offset 0, b at 4, f at 8. Tests that read a data block as ints
  // rely on this 12-byte layout.
  ASSERT_EQ(0,
            RTDT_ParseHeader(&gRTDTParser, "typedef struct { int a; int b; float f; } GuiData;\n"));
}

void GuiTest::TearDown() {
  czqgui_Shutdown();
  czqgui_FailTableCreation(0, 0);
  CoreRTDT_Shutdown();
  ObjectsTest::TearDown();
}

void GuiTest::ImageSet(const std::string& file, const std::string& xml) {
  testenv::WriteFile(roots.data("prod/czqgui/imagesets/" + file), xml);
}

void GuiTest::Layout(const std::string& file, const std::string& xml) {
  testenv::WriteFile(LayoutPath(file), xml);
}

std::string GuiTest::LayoutPath(const std::string& file) const {
  return roots.data("prod/czqgui/layouts/" + file);
}

// Returns what czqgui_Init returns, which is the number of image set files handled when it
// succeeds; tests with no interest in the count check for at least 0. Files written later are not
// seen until a reload or an explicit load.
int GuiTest::Start() {
  AppBindGuiImages();
  return czqgui_Init();
}

void GuiTest::CopyDataFolders(std::initializer_list<const char*> folders) {
  const std::string source = testenv::SourceDataDir() + "/";
  for (const char* folder : folders) {
    // A folder that cannot be opened ends the copy here, but not the caller, which has to wrap the
    // call in ASSERT_NO_FATAL_FAILURE if it must stop too.
    DIR* dir = opendir((source + folder).c_str());
    ASSERT_NE(nullptr, dir) << folder;
    while (dirent* e = readdir(dir)) {
      // Skips "." and ".." along with hidden files. Everything else is read as a plain file, so
      // the folders given must not contain subfolders.
      if (e->d_name[0] == '.') continue;
      const std::string rel = std::string(folder) + "/" + e->d_name;
      testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + rel));
    }
    closedir(dir);
  }
}

void GuiTest::UseDataSetGui() { CopyDataFolders({"prod/czqgui/imagesets", "prod/czqgui/layouts"}); }

}  // namespace guifix

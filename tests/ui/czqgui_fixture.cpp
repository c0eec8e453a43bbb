#include "tests/ui/czqgui_fixture.h"

#include <dirent.h>

#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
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

void GuiTest::SetUp() {
  ObjectsTest::SetUp();
  ASSERT_EQ(0, CoreRTDT_Init());
  ASSERT_EQ(0, RTDT_ParseHeader(&gRTDTParser,
                                "typedef struct { int a; int b; float f; } GuiData;\n"));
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

int GuiTest::Start() { return czqgui_Init(); }

void GuiTest::UseDataSetGui() {
  const std::string source = testenv::SourceDataDir() + "/";
  for (const char* folder : {"prod/czqgui/imagesets", "prod/czqgui/layouts"}) {
    DIR* dir = opendir((source + folder).c_str());
    ASSERT_NE(nullptr, dir) << folder;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const std::string rel = std::string(folder) + "/" + e->d_name;
      testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + rel));
    }
    closedir(dir);
  }
}

}  // namespace guifix

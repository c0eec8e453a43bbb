// The data set's scene "panes" played in the whole cabinet: two overlapping panes of one blended
// mesh that sorts its triangles, the red one in front of the blue one and written first in its
// file. Seen through the pack's camera in slot 0, the nearer red pane covers the blue one where
// they overlap: the frame draws the mesh's triangles back to front. Its picture is "panes-sorted"
// in the screens folder.
#include <gtest/gtest.h>

#include <string>

#include "core/strcopy.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "tests/support/cabinet.h"

namespace {

// The picture's pixel where a world point of the panes shows (through camera slot 0).
struct PanePoint {
  const char* what;
  Vec3 world;
  bool red;  // red shows there, else blue
};

TEST(CabinetPanesScene, TheNearerPaneCoversTheFartherWhereTheyOverlap) {
  cabinet::Options options;
  options.prefix = "panes-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!cabinet::PlayScene(run, "panes")) return;
        char before[OBJ_NAME_SIZE] = "cam2d";
        run.OnMainThread([&before] {
          const ObjCamera* slot = reinterpret_cast<const ObjCamera*>(ObjGetCam(0));
          if (slot && slot->resource) StrCopyN(before, slot->resource->name, sizeof before);
          ObjCamSetFromRes("panes_cam", 0);
        });
        run.Frames(5);
        run.Picture("panes-sorted",
                    "the scene \"panes\": the red pane in front of the blue one, drawn back to "
                    "front",
                    "panes");
        const cabinet::Pixels p = run.LastPicture();
        // The middle of the overlap, the blue pane right of the red one, the red pane left of it.
        const PanePoint points[] = {{"the overlap", {3000, 0, -3020.5f}, true},
                                    {"the blue pane alone", {3004, 0, -3021}, false},
                                    {"the red pane alone", {2996, 0, -3020}, true}};
        for (const PanePoint& point : points) {
          Vec3 screen{0, 0, 0};
          run.OnMainThread([&point, &screen] { CamWorldToScreen(0, &point.world, &screen); });
          const int x = static_cast<int>(screen.x * p.width);
          const int y = p.height - 1 - static_cast<int>(screen.y * p.height);
          if (x < 0 || x >= p.width || y < 0 || y >= p.height) {
            run.Fail(std::string(point.what) + " lies off the picture");
            continue;
          }
          const uint8_t* c = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
          const bool red = c[0] > 150 && c[2]<100, blue = c[2]> 150 && c[0] < 100;
          if (point.red ? !red : !blue)
            run.Fail(std::string(point.what) + " shows (" + std::to_string(c[0]) + ", " +
                     std::to_string(c[1]) + ", " + std::to_string(c[2]) + "), not " +
                     (point.red ? "red" : "blue"));
        }
        run.OnMainThread([&before] {
          ObjCamSetFromRes(before, 0);
          SceneManagerUnload("panes");
        });
        run.Frames(2);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

}  // namespace

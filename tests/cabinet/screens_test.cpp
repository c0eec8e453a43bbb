// Every screen the cabinet shows, as a picture in <build>/screens/ (listed in index.txt): a paid
// game from the coin to the tickets, and every page of the operator menus. The cabinet runs the
// data set's own start-up, game loop and menus in a child process (tests/support/cabinet.h).
// Each picture's texts are checked against the game's own objects (tests/support/screen_texts.h):
// inside the screen and their frame, apart from each other, and visibly drawn; the road's
// pictures show what a player reads there: the top award and the credit in attract, the cost and
// the credit on the coin page, the coins, the floor and the time of the game (its play area in the
// middle of the screen, every floor in view drawn as the floor grid holds it), the award of the
// rack-up; the title page after the menus, the "You can win" page and the notice of tickets owed
// likewise, and the attract's demo game its play area. The operator menus' root page shows the
// jackpot plaque beside its entry, and no other page does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include "core/proc.h"
#include "game/floormap.h"
#include "game/gamerules.h"
#include "game/gametimer.h"
#include "game/jackpot.h"
#include "game/runner.h"
#include "io/devboard.h"
#include "io/viosim.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objxform.h"
#include "objects/scenemgr.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/diag.h"
#include "operator/filetest.h"
#include "operator/resets.h"
#include "operator/systests.h"
#include "operator/tickets.h"
#include "operator/videotests.h"
#include "render/camera.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/support/cabinet.h"
#include "tests/support/screen_texts.h"
#include "tests/support/testenv.h"
#include "ui/czqguiimage.h"
#include "ui/keyboard.h"
#include "ui/menu.h"

namespace {

// The game's own pages: their texts may lie on the scene itself.
void CheckRoad(cabinet::Run& run, const std::string& picture) {
  screentexts::Options options;
  options.framed = false;
  screentexts::CheckScreen(run, picture, options);
}

// The picture just taken shows a text of the key that holds `holds` (when not empty), where
// CheckRoad finds it drawn; otherwise the step fails, naming the page, the text and what is wrong.
void ExpectText(cabinet::Run& run, const std::string& page, const std::string& key,
                const std::string& holds) {
  screentexts::Screen screen;
  run.OnMainThread([&screen] { screen = screentexts::Read(nullptr); });
  const screentexts::Text* t = screen.Find(key);
  if (!t) {
    run.Fail(page + ": no text \"" + key + "\" on the screen");
  } else if (!holds.empty() && t->text.find(holds) == std::string::npos) {
    run.Fail(page + ": " + t->path + " (" + key + " \"" + t->text + "\"): does not show \"" +
             holds + "\"");
  } else if (!t->drawn) {
    run.Fail(page + ": " + t->path + " (" + key + " \"" + t->text + "\"): not drawn");
  }
}

// A wide text (a money amount as the game formats it) as the texts on the screen hold it.
std::string Narrow(const wchar_t* text) {
  std::string s;
  for (const wchar_t* p = text; *p; p++) s += static_cast<char>(*p < 0x80 ? *p : '?');
  return s;
}

// Frames until the attract loop runs; else the run fails.
bool AttractStarted(cabinet::Run& run) {
  if (run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) return true;
  run.Fail("attract did not start");
  return false;
}

// Frames (at most maxFrames) until the attract page of the scene runs; else the run fails.
bool PageShown(cabinet::Run& run, const std::string& scene, int maxFrames) {
  if (run.Until(
          [&scene] {
            Scene* s = SceneManagerFind(scene.c_str());
            return s && s->state == SCENE_RUNNING;
          },
          maxFrames)) {
    return true;
  }
  run.Fail("the page of the scene \"" + scene + "\" did not come up");
  return false;
}

// Coins up to the game's cost, then the start key; false (the run failed, the page named) when
// no game started.
bool StartAGame(cabinet::Run& run, const std::string& page) {
  const float cost = Adj_GetFloat("playerCost", "gameCost");
  for (int coins = 0; CashBox_GetCredit() < cost && coins < 40; coins++) {
    const float before = CashBox_GetCredit();
    run.Tap(SDLK_5);
    run.Until([before] { return CashBox_GetCredit() > before; }, 300);
  }
  run.Key(SDLK_1, true);
  const bool started = run.Until([] { return ProcIsRunning("GameFlowProc") > 0; }, 300);
  run.Key(SDLK_1, false);
  if (!started) {
    run.Fail(page + ": the start key started no game (credit " +
             std::to_string(CashBox_GetCredit()) + ")");
  }
  return started;
}

// The slab pieces' colour (game.txt's col_slab) as the screen shows it.
bool SlabColour(const uint8_t* c) {
  return abs(c[0] - 90) <= 6 && abs(c[1] - 70) <= 6 && abs(c[2] - 60) <= 6;
}

// The floors of picture p against the floor grid the runner reads: on every floor of the map
// wholly on the screen, each of the building's columns (0 to 15) shows slab where the grid holds
// slab and none where it holds a gap. A cell's face is its column (x 10.5 i - 84 to 10.5 i -
// 73.5) by the slab's 8 units (y 50 q - 4 to 50 q + 4) at the pieces' front (z -48: they are 4
// deep, centred 50 behind their object), placed on the screen by camera 0. Its pixels are sampled
// 1.5 pixels in from each edge, clear of the edges' blur. The runner, guards, bulldogs, coins,
// texts and the beam are drawn in front of slabs and cover part of a cell now and then, so a slab
// cell passes with a third of its samples in slab colour, and a gap cell fails only when more
// than half of them are.
void ExpectFloorsAsTheGridHoldsThem(cabinet::Run& run, const std::string& page,
                                    const cabinet::Pixels& p) {
  struct Cell {
    float x0, y0, x1, y1;  // pixels, from the picture's top left
    uint8_t grid;
  };
  struct Floor {
    int q;
    Cell cells[16];
  };
  std::vector<Floor> floors;
  int mapFloors = 0;
  bool placed = true;
  run.OnMainThread([&] {
    mapFloors = FloorMapFloors();
    const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
    for (int q = 0; q < mapFloors && placed; q++) {
      Floor f{q, {}};
      bool inView = true;
      for (int i = 0; i < 16; i++) {
        const Vec3 a{10.5f * i - 84.0f, 50.0f * q + 4.0f, -48.0f};
        const Vec3 b{10.5f * i - 73.5f, 50.0f * q - 4.0f, -48.0f};
        Vec3 sa{}, sb{};
        if (CamWorldToScreen(0, &a, &sa) != 0 || CamWorldToScreen(0, &b, &sb) != 0) {
          placed = false;
          break;
        }
        Cell& c = f.cells[i];
        c.x0 = std::min(sa.x, sb.x) * w;
        c.x1 = std::max(sa.x, sb.x) * w;
        c.y0 = (1.0f - std::max(sa.y, sb.y)) * h;
        c.y1 = (1.0f - std::min(sa.y, sb.y)) * h;
        c.grid = FloorGridCell(i, q);
        inView = inView && c.x0 >= 0 && c.y0 >= 0 && c.x1 <= w && c.y1 <= h;
      }
      if (placed && inView) floors.push_back(f);
    }
  });
  if (!placed) {
    run.Fail(page + ": camera 0 does not place the floors' slabs");
    return;
  }
  if (floors.empty()) {
    run.Fail(page + ": none of the map's " + std::to_string(mapFloors) +
             " floors lies wholly on the screen");
    return;
  }
  for (const Floor& f : floors) {
    std::string wrong;
    for (int i = 0; i < 16; i++) {
      const Cell& c = f.cells[i];
      int samples = 0, slab = 0;
      for (int y = static_cast<int>(ceilf(c.y0 + 1.0f)); y + 0.5f <= c.y1 - 1.5f; y++) {
        for (int x = static_cast<int>(ceilf(c.x0 + 1.0f)); x + 0.5f <= c.x1 - 1.5f; x++) {
          samples++;
          slab += SlabColour(&p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]);
        }
      }
      const bool isSlab = c.grid == FLOOR_CELL_SLAB;
      if (samples == 0 || (isSlab ? 3 * slab < samples : 2 * slab > samples)) {
        char cell[160];
        snprintf(cell, sizeof cell,
                 "; column %d (x %.0f to %.0f) holds %s (%d), the picture shows slab colour in "
                 "%d of its %d samples",
                 i, c.x0, c.x1, isSlab ? "slab" : "a gap", c.grid, slab, samples);
        wrong += cell;
      }
    }
    if (!wrong.empty()) {
      char where[96];
      snprintf(where, sizeof where, "floor %d (y %.0f to %.0f on the screen)", f.q, f.cells[0].y0,
               f.cells[0].y1);
      run.Fail(page + ": " + where + " does not show what the floor grid holds" + wrong);
    }
  }
}

// The play area in the middle of the picture just taken. The building's walls stand at x -84
// and 84 (the outer sides of the runner's columns 0 and 15), where camera 0 puts them on the
// screen at the depth of the slabs. The walls are centred on the screen, no slab shows outside
// them, the leftmost slab lies at the left wall, the laser's beam (when `beam`: the paid game)
// spans the building from wall to wall, and every floor in view shows its slabs and gaps as the
// floor grid holds them.
void ExpectPlayAreaCentred(cabinet::Run& run, const std::string& page, bool beam) {
  const cabinet::Pixels p = run.LastPicture();
  float walls[2] = {0.0f, 0.0f};
  bool placed = false;
  run.OnMainThread([&walls, &placed, &p] {
    Obj* cam = ObjGetCam(0);
    Vec3 at{};
    if (!cam || ObjGetWorldTransform(0, cam, nullptr, &at, nullptr, nullptr) < 0) return;
    placed = true;
    for (int k = 0; k < 2; k++) {
      const Vec3 side{k ? 84.0f : -84.0f, at.y, -50.0f};
      Vec3 s{};
      placed = placed && CamWorldToScreen(0, &side, &s) == 0;
      walls[k] = s.x * static_cast<float>(p.width);
    }
  });
  if (!placed) {
    run.Fail(page + ": camera 0 does not place the building's walls");
    return;
  }
  int beamLeft = p.width, beamRight = -1, slabLeft = p.width, slabRight = -1;
  int outside = 0, outsideLeft = p.width, outsideRight = -1;
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      const uint8_t* c = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      if (c[0] > 240 && c[1] < 20 && c[2] < 20) {
        beamLeft = std::min(beamLeft, x);
        beamRight = std::max(beamRight, x);
      }
      if (SlabColour(c)) {
        slabLeft = std::min(slabLeft, x);
        slabRight = std::max(slabRight, x);
        // A pixel spans x to x + 1: one that reaches past a wall by more than an edge's blur.
        if (x + 1 < walls[0] - 1.5f || x > walls[1] + 1.5f) {
          outside++;
          outsideLeft = std::min(outsideLeft, x);
          outsideRight = std::max(outsideRight, x);
        }
      }
    }
  }
  char spans[256];
  snprintf(spans, sizeof spans,
           "the walls stand at x %.1f and %.1f, the slabs span x %d to %d, the beam x %d to %d, "
           "the screen's middle is %d",
           walls[0], walls[1], slabLeft, slabRight, beamLeft, beamRight, p.width / 2);
  if ((beam && beamRight < 0) || slabRight < 0) {
    run.Fail(page + ": no laser beam or no slab on the screen (" + spans + ")");
    return;
  }
  if (fabsf((walls[0] + walls[1]) * 0.5f - p.width * 0.5f) > 3.0f)
    run.Fail(page + ": the building is off the middle of the screen: " + spans);
  if (outside > 0) {
    run.Fail(page + ": " + std::to_string(outside) + " slab pixels outside the walls, at x " +
             std::to_string(outsideLeft) + " to " + std::to_string(outsideRight) + ": " + spans);
  }
  if (fabsf(slabLeft - walls[0]) > 3.0f)
    run.Fail(page + ": the leftmost slab is not at the left wall: " + spans);
  if (beam && (fabsf(beamLeft - walls[0]) > 3.0f || fabsf(beamRight + 1 - walls[1]) > 3.0f))
    run.Fail(page + ": the laser's beam does not span the building: " + spans);
  ExpectFloorsAsTheGridHoldsThem(run, page, p);
}

int Paid() { return DevBoard() ? DevBoard()->TicketsPaid(0) + DevBoard()->TicketsPaid(1) : 0; }

// The picture list has a line a picture, whatever ran before: a picture taken again (by the same
// test run again in the build folder) replaces its line; the lines of other pictures stay, a
// picture whose name begins with another's among them.
TEST(CabinetScreens, APictureTakenAgainKeepsOneLineInTheList) {
  testenv::TempDir dir;
  cabinet::ListPicture(dir.path(), "road-1-boot", "boot", "");
  cabinet::ListPicture(dir.path(), "road-1", "a picture named as the start of another", "x");
  cabinet::ListPicture(dir.path(), "road-1-boot", "boot again", "root/a");
  cabinet::ListPicture(dir.path(), "road-1-boot", "boot once more", "root/b");
  EXPECT_EQ(testenv::ReadFile(dir / "index.txt"),
            "road-1.png\ta picture named as the start of another\tx\n"
            "road-1-boot.png\tboot once more\troot/b\n");
}

// Coin, start, the data set's game played to its end unsteered, its award owed and paid.
TEST(CabinetScreens, RoadFromCoinToTickets) {
  cabinet::Options options;
  options.prefix = "road-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        auto step = [&run](const char* name, const char* what) {
          run.Frames(20);  // settled
          run.Picture(name, what, "road");
          CheckRoad(run, name);
        };
        // Before any frame: the window still shows what the start-up left on it.
        run.Picture("road-1-boot", "boot screen", "road");
        if (!run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) {
          run.Fail("road-2-attract: attract did not start");
          return;
        }
        // The start maps the staged wind noise: nothing is baked.
        if (run.GameLog().find("Pre-baking smooth noise") != std::string::npos)
          run.Fail("road-2-attract: the start baked the wind noise (the staged file is missing)");
        run.Frames(120);
        run.Picture("road-2-attract", "attract", "road");
        CheckRoad(run, "road-2-attract");
        // The title page's top award and the credit on its money-in strip.
        ExpectText(run, "road-2-attract", "BonusVal", "");
        ExpectText(run, "road-2-attract", "MoneyInVal", "");
        run.Tap(SDLK_5);
        if (!run.Until([] { return CashBox_GetCredit() > 0.0f; }, 300)) {
          run.Fail("road-3-coin: a coin key booked no credit");
          return;
        }
        step("road-3-coin", "credit shown");
        {
          // The cost and the credit on the coin page.
          wchar_t credit[64], cost[64];
          CurrencyFormatValue(CashBox_GetCredit(), credit, 64);
          CurrencyFormatValue(Adj_GetFloat("playerCost", "gameCost"), cost, 64);
          ExpectText(run, "road-3-coin", "MoneyInVal", Narrow(credit));
          ExpectText(run, "road-3-coin", "InsCoins", Narrow(cost));
        }
        const int awarded = Rdm_GetTicketsAwarded(0);
        if (!StartAGame(run, "road-4-game")) return;
        run.Frames(62);  // a second into the game
        run.Picture("road-4-game", "game, a second in", "road");
        CheckRoad(run, "road-4-game");
        ExpectPlayAreaCentred(run, "road-4-game", true);
        // The score line: the coins, the floor the runner is on, the time left.
        ExpectText(run, "road-4-game", "tally_val", std::to_string(GameGetRecord()->coinScore));
        ExpectText(run, "road-4-game", "floor_val", std::to_string(RunnerShared()->floor));
        ExpectText(run, "road-4-game", "time_val", "");
        if (!run.Until([awarded] { return Rdm_GetTicketsAwarded(0) > awarded; }, 20000)) {
          run.Fail("road-5-award: the game awarded no tickets");
          return;
        }
        const int award = Rdm_GetTicketsAwarded(0) - awarded;
        // The rack-up counts the award up before the tickets go to the dispensers.
        if (!run.Until([award] { return GameRackupGet(RACKUP_TICKETS)->shown == award; }, 600)) {
          run.Fail("road-5-award: the rack-up did not count up to the award of " +
                   std::to_string(award));
        }
        run.Frames(10);
        run.Picture("road-5-award", "award, " + std::to_string(award) + " tickets owed", "road");
        CheckRoad(run, "road-5-award");
        ExpectText(run, "road-5-award", "tix_val", std::to_string(award));
        if (!run.Until([award] { return Paid() >= award && Rdm_GetTicketsOwed(0) == 0; },
                       award * 10 + 1200)) {
          run.Fail("road-6-paid: paid " + std::to_string(Paid()) + " of " + std::to_string(award) +
                   ", owed " + std::to_string(Rdm_GetTicketsOwed(0)));
          return;
        }
        run.Frames(20);
        run.Picture("road-6-paid", "paid, owed 0", "road");
        CheckRoad(run, "road-6-paid");
        if (Paid() != award)
          run.Fail("paid " + std::to_string(Paid()) + " of " + std::to_string(award));
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

// Both dispensers jammed: after the game the tickets it won stay owed, and the notice of tickets
// owed tells the player how many and to call an attendant, clear of the rack-up's panel.
TEST(CabinetScreens, TicketsOwedAreShownWhileTheDispensersCannotPay) {
  cabinet::Options options;
  options.prefix = "owed-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!AttractStarted(run)) return;
        if (!DevBoard()) {
          run.Fail("owed-notice: no development board");
          return;
        }
        DevBoard()->Jam(0);
        DevBoard()->Jam(1);
        if (!StartAGame(run, "owed-notice")) return;
        if (!run.Until([] { return Rdm_TicketErrorPending(0); }, 30000)) {
          run.Fail("owed-notice: no tickets owed with both dispensers jammed (owed " +
                   std::to_string(Rdm_GetTicketsOwed(0)) + ")");
          return;
        }
        run.Frames(20);
        run.Picture("owed-notice", std::to_string(Rdm_GetTicketsOwed(0)) + " tickets owed", "owed");
        CheckRoad(run, "owed-notice");
        ExpectText(run, "owed-notice", "tktErrTxt", std::to_string(Rdm_GetTicketsOwed(0)));
        // It stays over the attract pages that follow the game.
        if (!run.Until([] { return ProcIsRunning("AtProc") > 0; }, 3000)) {
          run.Fail("owed-attract: attract did not come back after the game");
          return;
        }
        run.Frames(120);
        run.Picture("owed-attract", "attract, tickets owed", "owed");
        CheckRoad(run, "owed-attract");
        ExpectText(run, "owed-attract", "tktErrTxt", std::to_string(Rdm_GetTicketsOwed(0)));
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

// The lens of a camera slot as a page sees it: orthographic or not, and its half extents.
std::string Lens(int slot) {
  const Camera* cam = CamGet(slot);
  if (!cam) return "no camera";
  char s[96];
  snprintf(s, sizeof s, "%s %.1f x %.1f", (cam->flags & CAM_ORTHO) ? "orthographic" : "perspective",
           cam->orthoHalfW, cam->orthoHalfH);
  return s;
}

// The operator menus opened while an attract page looks through a camera of its own, then left:
// attract starts again with the title page, seen through the cameras it had before (the page's
// camera does not stay on slot 0, the menus' does not stay on slot 1), its texts drawn.
TEST(CabinetScreens, AttractAfterTheMenusLooksThroughItsOwnCameras) {
  cabinet::Options options;
  options.prefix = "attract-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!AttractStarted(run)) return;
        run.Frames(20);
        const std::string world = Lens(0), gui = Lens(1);
        // The page "demo_sky" looks through the demo pack's camera.
        if (!PageShown(run, "demo_sky", 3000)) return;
        run.Frames(30);
        run.Tap(SDLK_F2);
        if (!run.Until([] { return DiagProcRunning() != 0; }, 300)) {
          run.Fail("F2 did not open the operator menus");
          return;
        }
        run.Frames(20);
        run.Tap(SDLK_9);
        if (!run.Until([] { return !DiagProcRunning() && ProcIsRunning("AtProc") > 0; }, 300)) {
          run.Fail("9 at the root did not leave the operator menus for attract");
          return;
        }
        run.Frames(60);
        run.Picture("attract-after-menus", "the title page after the operator menus", "attract");
        CheckRoad(run, "attract-after-menus");
        if (Lens(0) != world) {
          run.Fail("attract-after-menus: camera 0 is " + Lens(0) + ", was " + world);
        }
        if (Lens(1) != gui)
          run.Fail("attract-after-menus: camera 1 is " + Lens(1) + ", was " + gui);
        ExpectText(run, "attract-after-menus", "BonusVal", "");
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

// With tickets paid out (Ticket Mode 1), the attract loop shows the "You can win" page: its scene
// loads and its panel shows the top award and what it is counted in.
TEST(CabinetScreens, TheYouCanWinPageShowsTheTopAward) {
  cabinet::Options options;
  options.prefix = "attract-youcanwin";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!AttractStarted(run)) return;
        run.OnMainThread([] { Adj_SetInt("tickets", "ticketMode", 1); });
        if (!PageShown(run, "at_youcanwin", 12000)) return;
        run.Frames(60);
        run.Picture("attract-youcanwin", "the \"You can win\" page, tickets paid out", "attract");
        CheckRoad(run, "attract-youcanwin");
        ExpectText(run, "attract-youcanwin", "ycw_title", "");
        ExpectText(run, "attract-youcanwin", "ycw_tixval", std::to_string(GameTopAward()));
        ExpectText(run, "attract-youcanwin", "ycw_award", "");
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

// The attract loop's demo game, three seconds in: its building in the middle of the screen as
// in a paid game, whichever way its runner has run.
TEST(CabinetScreens, TheDemoGameShowsTheBuildingInTheMiddle) {
  cabinet::Options options;
  options.prefix = "attract-gamedemo";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        if (!AttractStarted(run)) return;
        if (!PageShown(run, "gamedemo", 6000)) return;
        run.Frames(180);
        run.Picture("attract-gamedemo", "the demo game, three seconds in", "attract");
        CheckRoad(run, "attract-gamedemo");
        ExpectPlayAreaCentred(run, "attract-gamedemo", false);
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

// ---- Every operator page ------------------------------------------------------------------

std::string Top() {
  MenuStackEntry* e = MenuGetCurrent();
  return e && e->menu ? e->menu->name : "";
}

// The menu stack, root first.
std::string Stack() {
  std::string s;
  for (int i = 0; i <= MenuGetDepth(); i++) {
    MenuStackEntry* e = MenuGetStackEntry(i);
    if (e && e->menu) s += std::string(s.empty() ? "" : " > ") + e->menu->name;
  }
  return s.empty() ? "(no menu open)" : s;
}

std::vector<std::string> Children(const char* menuName) {
  std::vector<std::string> names;
  MenuDef* menu = MenuFind(menuName);
  for (ListNode* n = menu ? menu->children.head : nullptr; n; n = n->next) {
    names.push_back(static_cast<MenuDef*>(n->data)->name);
  }
  return names;
}

// The calibration screen: the grey ramp runs from black at its left end to white at its right
// (along the row through its middle, every step as light as the one before), and the
// checkerboard's edges are sharp (a row through the top squares holds no grey beyond a pixel at
// each edge between a dark and a light square).
void CheckCalibration(cabinet::Run& run, const std::string& picture) {
  // The ramp's box on the screen, from its display object and the corners of its mesh.
  screentexts::Box ramp;
  run.OnMainThread([&ramp] {
    ObjWalkMain(
        [](Obj* obj, void* user) {
          const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
          DispPayloadView v;
          if (obj->lnk.sub != OBJSUB_DISPRES || d->kind != DISPRES_KIND_MESH || !d->res ||
              strcmp(d->res->name, "cal_ramp") != 0 || DispPayloadRead(d->res, &v) != 0 ||
              !v.vertices || v.vertexCount == 0) {
            return 0;
          }
          float lo[3], hi[3];
          for (uint32_t i = 0; i < v.vertexCount; i++) {
            float p[3];
            memcpy(p, v.vertices + i * v.vertexStride + v.streamOffsets[0], sizeof p);
            for (int k = 0; k < 3; k++) {
              lo[k] = i == 0 ? p[k] : std::min(lo[k], p[k]);
              hi[k] = i == 0 ? p[k] : std::max(hi[k], p[k]);
            }
          }
          auto* box = static_cast<screentexts::Box*>(user);
          screentexts::ScreenPoint(obj, lo[0], lo[1], hi[2], &box->x0, &box->y1);
          screentexts::ScreenPoint(obj, hi[0], hi[1], hi[2], &box->x1, &box->y0);
          return 0;
        },
        &ramp, 0, OBJ_WALK_SKIP_DEAD);
  });
  const cabinet::Pixels p = run.LastPicture();
  auto at = [&p](int x, int y) { return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]; };
  const int y = static_cast<int>((ramp.y0 + ramp.y1) / 2);
  const int left = static_cast<int>(ramp.x0) + 2, right = static_cast<int>(ramp.x1) - 3;
  if (p.width <= 0 || ramp.Width() < 16 || y < 0 || y >= p.height || left < 0 || right >= p.width) {
    run.Fail(picture + ": the ramp \"cal_ramp\" is not on the screen");
    return;
  }
  int falls = 0;
  for (int i = left + 1; i <= right; i++) falls += at(i, y)[0] + 2 < at(i - 1, y)[0];
  if (at(left, y)[0] > 24 || at(right, y)[0] < 231 || falls > 0) {
    run.Fail(picture + ": the ramp does not run from black to white across (" +
             std::to_string(at(left, y)[0]) + " at its left end, " +
             std::to_string(at(right, y)[0]) + " at its right, " + std::to_string(falls) +
             " steps darker)");
  }
  const int row = p.height / 20;
  int greys = 0, edges = 0, last = -1;
  for (int i = 0; i < p.width; i++) {
    const int v = at(i, row)[0];
    const int kind = v < 40 ? 0 : v > 215 ? 1 : -1;
    if (kind < 0) {
      greys++;
    } else {
      edges += last >= 0 && kind != last;
      last = kind;
    }
  }
  if (edges == 0 || greys > 2 * edges) {
    run.Fail(picture + ": the checkerboard's edges are blurred (" + std::to_string(greys) +
             " grey pixels at " + std::to_string(edges) + " edges along a row)");
  }
}

// Every navigation button an operator page shows has its look in the image set, and a button
// without a label shows a mark of its own (its centre is not the plain button's).
void CheckButtons(cabinet::Run& run) {
  std::vector<std::string> problems;
  run.OnMainThread([&problems] {
    const CzqguiImage* plain = czqgui_FindImage("button");
    std::vector<std::string> todo{DIAG_MENU_MAIN}, seen;
    while (!todo.empty()) {
      MenuDef* menu = MenuFind(todo.back().c_str());
      todo.pop_back();
      if (!menu || std::find(seen.begin(), seen.end(), menu->name) != seen.end()) continue;
      seen.push_back(menu->name);
      for (const std::string& child : Children(menu->name)) todo.push_back(child);
      const MenuType* type = MenuGetMenuType(menu);
      for (int k = 0; type && k < 4; k++) {
        if (!type->buttons[k]) continue;
        const MenuNavButton& b = menu->buttons[k];
        const std::string which =
            std::string(menu->name) + ": button " + std::to_string(k + 1) + " (" + b.image + ")";
        const CzqguiImage* image = czqgui_FindImage(b.image);
        if (!image) {
          problems.push_back(which + ": its look is not in the image set");
          continue;
        }
        if (strcmp(b.label, "DiagEmptyString") != 0 || !plain) continue;
        const CzqguiImagePiece& c = image->states[0].pieces[CZQG_PIECE_C];
        const CzqguiImagePiece& p = plain->states[0].pieces[CZQG_PIECE_C];
        if (c.leftU == p.leftU && c.topV == p.topV) {
          problems.push_back(which + ": shows neither a label nor a mark of its own");
        }
      }
    }
  });
  for (const std::string& p : problems) run.Fail(p);
}

// The root page shows the jackpot plaque beside its entry "Jackpot Mode": on a panel of its own
// right of the entry's row and level with it, the jackpot's name over the top award.
void CheckJackpotPlaque(cabinet::Run& run, const std::string& page) {
  screentexts::Screen screen;
  run.OnMainThread([&screen] { screen = screentexts::Read(nullptr); });
  const screentexts::Text* entry = screen.Find("DiagMenuJackpotMode_NAME");
  const screentexts::Text* title = screen.Find("jm_plaq");
  const screentexts::Text* award = screen.Find("ycw_tixval");
  if (!entry) {
    run.Fail(page + ": no entry \"Jackpot Mode\" on the page");
  } else if (!title || !award) {
    run.Fail(page + ": no jackpot plaque (jm_diag_plaq) beside the entry \"Jackpot Mode\"");
  } else {
    const screentexts::Box& row = entry->holderBox;
    const float rowMiddle = (row.y0 + row.y1) / 2;
    for (const screentexts::Text* t : {title, award}) {
      if (t->holder.find("jm_diag_plaq/") != 0) {
        run.Fail(page + ": " + t->path + " lies on " +
                 (t->holder.empty() ? std::string("nothing") : t->holder) +
                 ", not on the plaque's panel");
      } else if (t->holderBox.x0 < row.x1 || t->holderBox.y0 > rowMiddle ||
                 t->holderBox.y1 < rowMiddle) {
        run.Fail(page + ": the jackpot plaque (" + t->holder + ") is not beside the row of " +
                 "\"Jackpot Mode\" (" + entry->holder + ")");
      }
    }
    if (award->text != std::to_string(GameTopAward())) {
      run.Fail(page + ": the jackpot plaque shows \"" + award->text + "\", not the top award " +
               std::to_string(GameTopAward()));
    }
  }
}

// The plaque goes with the root page: none on any other page of the operator menus.
void CheckNoJackpotPlaque(cabinet::Run& run, const std::string& page) {
  bool shown = false;
  run.OnMainThread([&shown] { shown = screentexts::Read(nullptr).Find("jm_plaq") != nullptr; });
  if (shown) run.Fail(page + ": the jackpot plaque of the root page is still shown");
}

// The walk: every page under the root in child-list order, each reached with the arrows,
// selected, checked on top of the stack, pictured, and left with "9".
class Walk {
 public:
  explicit Walk(cabinet::Run& run) : run_(run) {}

  bool InDiag(const std::string& menu) { return DiagProcRunning() && Top() == menu; }

  // A key tapped until done holds (a few tries).
  bool Press(SDLKey key, const std::function<bool()>& done, int frames = 90) {
    for (int tries = 0; tries < 3; tries++) {
      run_.Tap(key);
      if (run_.Until(done, frames)) return true;
    }
    return false;
  }

  bool OpenDiag() {
    if (!run_.Until([] { return ProcIsRunning("AtProc") > 0 || DiagProcRunning(); }, 900)) {
      return false;
    }
    return Press(
        SDLK_F2, [this] { return InDiag(DIAG_MENU_MAIN); }, 120);
  }

  // The selection of the top menu moved to entry i with the arrows.
  bool Reach(int i) {
    for (int steps = 0; steps < 64; steps++) {
      MenuStackEntry* e = MenuGetCurrent();
      if (!e) return false;
      if (e->selected == i) return true;
      const int from = e->selected;
      const SDLKey key = from < i ? SDLK_DOWN : SDLK_UP;
      run_.Key(key, true);
      run_.Until([from] { return MenuGetCurrent() && MenuGetCurrent()->selected != from; }, 30);
      run_.Key(key, false);
      run_.Frames(3);
    }
    return false;
  }

  void Failed(const std::string& name, const std::string& path, const std::string& why) {
    run_.Fail(name + " (" + path + "): " + why + "; menu stack: " + Stack());
    run_.Picture("menu-" + name + "-FAILED", name, path, true);
    failed_.push_back(name);
  }

  // Back to parent (diagnostics reopened there when a page left them).
  bool Back(const std::string& parent, const std::vector<std::string>& trail) {
    if (InDiag(parent)) return true;
    if (DiagProcRunning() && Press(SDLK_9, [&] { return InDiag(parent); })) return true;
    // Out of diagnostics: open them again and go down the trail.
    if (!DiagProcRunning() && !OpenDiag()) return false;
    while (DiagProcRunning() && MenuGetDepth() > 1 && Top() != parent) {
      if (!Press(SDLK_9, [d = MenuGetDepth()] { return MenuGetDepth() < d; })) break;
    }
    for (size_t t = 1; t < trail.size(); t++) {
      if (Top() == trail[t]) continue;
      const auto kids = Children(Top().c_str());
      int index = -1;
      for (size_t k = 0; k < kids.size(); k++) {
        if (kids[k] == trail[t]) index = static_cast<int>(k);
      }
      if (index < 0 || !Reach(index) ||
          !Press(
              SDLK_2, [&] { return InDiag(trail[t]); }, 120)) {
        return false;
      }
    }
    return InDiag(parent);
  }

  // The page pictured and its texts checked: those of the open menu's screen, or, for a page
  // that plays outside the menus (the video tests, the jackpot page) and for the root page with
  // the jackpot plaque beside its list, every text shown. The plaque shows on the root page only.
  void Picture(const std::string& menu, const std::string& path) {
    char name[128];
    snprintf(name, sizeof name, "menu-%03d-%s", count_++, menu.c_str());
    run_.Picture(name, menu, path, menu == "DiagMenuSolidColorTest");
    screentexts::Options options;
    if (InDiag(menu) && menu != DIAG_MENU_MAIN) {
      options.root = [] {
        MenuStackEntry* e = MenuGetCurrent();
        return e && e->layoutObject ? ObjGetById(e->layoutObject) : nullptr;
      };
    }
    screentexts::CheckScreen(run_, name, options);
    if (menu == DIAG_MENU_MAIN) {
      CheckJackpotPlaque(run_, name);
    } else if (InDiag(menu)) {
      CheckNoJackpotPlaque(run_, name);
    }
  }

  // The pages under parent; trail is the path of menus from the root to parent.
  void Pages(const std::vector<std::string>& trail) {
    const std::string parent = trail.back();
    std::string path;
    for (const std::string& t : trail) path += (path.empty() ? "" : "/") + t;
    const auto kids = Children(parent.c_str());
    for (size_t i = 0; i < kids.size(); i++) {
      const std::string& page = kids[i];
      if (page == DIAG_MENU_BACK || page == DIAG_MENU_EXIT) continue;
      const std::string where = path + "/" + page;
      if (!InDiag(parent) && !Back(parent, trail)) {
        Failed(page, where, "cannot get back to " + parent);
        return;
      }
      if (!Reach(static_cast<int>(i))) {
        Failed(page, where, "the arrows do not reach entry " + std::to_string(i));
        continue;
      }
      Enter(page, where, trail);
    }
  }

  // A page whose layout is missing still comes up, without it: the game log tells. So does a
  // page that runs a memory pool out ("MMS_Alloc: <block size>"), and one whose texts are given
  // values their formats do not take.
  void CheckLog(const std::string& page, const std::string& where, size_t logFrom) {
    const std::string log = run_.GameLog();
    size_t at = std::string::npos;
    for (const char* problem :
         {"Cannot find czqgui layout", "MMS_Alloc:", "does not fit the values it is given"}) {
      const size_t found = log.size() > logFrom ? log.find(problem, logFrom) : std::string::npos;
      if (found < at) at = found;
    }
    if (at == std::string::npos) return;
    const size_t from = log.rfind('\n', at);
    const size_t to = log.find('\n', at);
    const size_t begin = from == std::string::npos ? 0 : from + 1;
    Failed(page, where,
           "the game log says \"" +
               log.substr(begin, to == std::string::npos ? std::string::npos : to - begin) + "\"");
  }

  void Enter(const std::string& page, const std::string& where,
             const std::vector<std::string>& trail) {
    const std::string parent = trail.back();
    const bool leaves = parent == VIDEO_TESTS_MENU;
    const bool jackpot = page == "DiagMenuJackpotMode";
    const size_t logFrom = run_.GameLog().size();
    run_.Tap(SDLK_2);
    bool opened;
    if (leaves) {
      opened = run_.Until([] { return VideoTestsRunning() != 0; }, 240);
    } else if (jackpot) {
      opened = run_.Until([] { return JackpotModeProcRunning() != 0; }, 240);
    } else {
      opened = run_.Until([&] { return Top() == page; }, 240);
    }
    if (!opened) {
      Failed(page, where, "the page did not come up");
      Back(parent, trail);
      return;
    }
    if (page == WATCHDOG_TEST_MENU) {
      // Left at once: the test would let the board reset the cabinet.
      Picture(page, where);
      CheckLog(page, where, logFrom);
      run_.Tap(SDLK_9);
    } else if (page == FILETEST_MENU) {
      run_.Until(
          [] {
            const FileTestCounts c = FileTestGetCounts();
            return c.tested >= c.total;
          },
          3000);
      run_.Frames(10);
      Picture(page, where);
      CheckLog(page, where, logFrom);
      run_.Tap(SDLK_9);
    } else if (page == SWITCH_TEST_MENU) {
      run_.Frames(20);
      Picture(page, where);
      CheckLog(page, where, logFrom);
      for (int k = 0; k < 5; k++) {
        run_.Tap(SDLK_F2);
        run_.Frames(4);
      }
    } else if (leaves) {
      // The test plays outside the menus: pictured, then ended as an operator ends it.
      run_.Frames(30);
      Picture(page, where);
      if (page == "DiagMenuDisplayCalScreen") CheckCalibration(run_, page);
      CheckLog(page, where, logFrom);
      const bool solid = ProcIsRunning(SOLID_COLOR_TEST_PROC) > 0;
      for (int k = 0; k < 8 && VideoTestsRunning(); k++) {
        run_.Tap(solid ? SDLK_1 : SDLK_F2);
        run_.Frames(20);
      }
      if (VideoTestsRunning()) Failed(page, where, "the test does not end");
      CheckLog(page, where, logFrom);
    } else if (jackpot) {
      // The page picks the mode already set.
      run_.Frames(30);
      Picture(page, where);
      CheckLog(page, where, logFrom);
      // The arrows move the highlight as on every other page: up the page, then down again to
      // the mode set.
      for (const SDLKey key : {SDLK_UP, SDLK_DOWN}) {
        const int from = JackpotPageState()->entry;
        const float fromY = JackpotRowY(from);
        run_.Tap(key);
        run_.Frames(4);
        const int to = JackpotPageState()->entry;
        const float toY = JackpotRowY(to);
        if (to == from || fromY < 0 || toY < 0 || (key == SDLK_UP ? toY >= fromY : toY <= fromY)) {
          Failed(page, where,
                 std::string("the ") + (key == SDLK_UP ? "up" : "down") +
                     " arrow moved the highlight from entry " + std::to_string(from + 1) +
                     " to entry " + std::to_string(to + 1) + ", not " +
                     (key == SDLK_UP ? "up" : "down") + " the page");
        }
      }
      run_.Tap(SDLK_F2);
      run_.Until([] { return JackpotPageState()->waiting == JACKPOT_WAIT_CONFIRM; }, 120);
      run_.Tap(SDLK_1);
      run_.Until([] { return !JackpotModeProcRunning(); }, 240);
    } else {
      run_.Frames(20);
      Picture(page, where);
      CheckLog(page, where, logFrom);
      const auto grandChildren = Children(page.c_str());
      if (!grandChildren.empty()) {
        std::vector<std::string> deeper = trail;
        deeper.push_back(page);
        Pages(deeper);
      }
      if (InDiag(page)) run_.Tap(SDLK_9);
    }
    if (!run_.Until([&] { return InDiag(parent); }, 240) && !Back(parent, trail)) {
      Failed(page, where, "cannot get back to " + parent);
    }
  }

  // The screen row (pixels from the top) of the jackpot page's entry (0-based): its text's
  // anchor; -1 when it is not shown.
  float JackpotRowY(int entry) {
    float y = -1;
    run_.OnMainThread([&] {
      const std::string row = "JmRow" + std::to_string(entry + 1) + "/";
      for (const screentexts::Text& t : screentexts::Read(nullptr).texts) {
        if (t.path.find(row) != std::string::npos) y = t.anchorY;
      }
    });
    return y;
  }

  const std::vector<std::string>& failed() const { return failed_; }

 private:
  cabinet::Run& run_;
  int count_ = 0;
  std::vector<std::string> failed_;
};

// The bytes of the money and ticket audits, as the books hold them.
std::string Books() {
  std::string s;
  if (auto* box = Aud_GetRecord("cashbox"))
    s.append(static_cast<const char*>(box), sizeof(CashBoxAudits));
  if (auto* t = Aud_GetRecord("tickets"))
    s.append(static_cast<const char*>(t), sizeof(rdmTicketAudit_T));
  return s;
}

TEST(CabinetScreens, EveryOperatorPage) {
  cabinet::Options options;
  options.prefix = "menu-";
  options.renderEvery = 0;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        Walk walk(run);
        if (!walk.OpenDiag()) {
          run.Fail(std::string("F2 did not open ") + DIAG_MENU_MAIN + "; menu stack: " + Stack());
          return;
        }
        CheckButtons(run);
        const int64_t credit = CashBox_GetCreditUnits();
        const std::string books = Books();
        const int resets = DevBoard() ? DevBoard()->CabinetResets() : 0;
        run.Frames(20);
        walk.Picture(DIAG_MENU_MAIN, DIAG_MENU_MAIN);
        walk.Pages({DIAG_MENU_MAIN});
        // The name-entry keyboard, which nothing in the game starts, over the root page.
        static wchar_t entry[32];
        keyboard_setup_data_t setup;
        bool started = false;
        run.OnMainThread([&] {
          memset(&setup, 0, sizeof setup);
          strcpy(setup.layoutName, "Keyboard");
          setup.text = KeyboardRefText(entry);
          setup.maxLength = 32;
          started = KeyboardStart(&setup) == 1;
        });
        if (!started) {
          run.Fail("menu-keyboard: KeyboardStart did not start");
        } else {
          run.Frames(20);
          run.Picture("menu-keyboard", "name-entry keyboard", "KeyboardStart");
          run.OnMainThread([] { KeyboardStopAndRemove(); });
          run.Frames(5);
        }
        // Out of the operator menus through the root's exit entry.
        if (!walk.InDiag(DIAG_MENU_MAIN) || !walk.Reach(0) ||
            !walk.Press(
                SDLK_2, [] { return !DiagProcRunning(); }, 240)) {
          run.Fail("the root's exit entry did not leave the operator menus; menu stack: " +
                   Stack());
        } else {
          run.Frames(5);
          CheckNoJackpotPlaque(run, "after the operator menus");
        }
        if (CashBox_GetCreditUnits() != credit) run.Fail("the walk changed the credit");
        if (Books() != books) run.Fail("the walk changed the \"cashbox\" or \"tickets\" audit");
        if (DevBoard() && DevBoard()->CabinetResets() != resets) {
          run.Fail("the board counted a cabinet reset during the walk");
        }
        if (!walk.failed().empty()) {
          std::string names;
          for (const std::string& n : walk.failed()) names += " " + n;
          run.Fail("pages that failed:" + names);
        }
      },
      options);
  EXPECT_TRUE(failures.empty()) << cabinet::Joined(failures);
}

}  // namespace

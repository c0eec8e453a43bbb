// The data set of the game title: every program loads against its class, names only actions of
// that class and jumps only to labels it holds; every scene loads with the programs its actors
// and dispatchers run, and each actor shows a model of the scene's packs or a layout of the GUI
// store. A bad file of the data set fails here.
#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/services.h"
#include "core/frameclock.h"
#include "datatypes/programs.h"
#include "datatypes/psm.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gametimer.h"
#include "game/runner.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/scenemgr.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"
#include "ui/czqguistore.h"

namespace {

namespace fs = std::filesystem;

// The names of a folder's entries (files or sub-folders), sorted.
std::vector<std::string> Entries(const std::string& dir, bool folders) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory() == folders) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The data set's scenes, programs, layouts and packs in a temporary install folder, with the
// typed records, the engine's and the game's classes, the triggers and the scene manager.
class GameDataSet : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    const std::string source = testenv::SourceDataDir();
    for (const char* folder : {"scenes", "programs"}) {
      fs::copy(source + "/" + folder, roots_.data(folder), fs::copy_options::recursive);
    }
    for (const std::string& manifest : Entries(source + "/src/packs", false)) {
      ASSERT_NO_FATAL_FAILURE(BuildDataPack(manifest.substr(0, manifest.size() - 4)));
    }
    ASSERT_NO_FATAL_FAILURE(scenefix::StartScenes(roots_));
    ASSERT_EQ(0, GameStateMachinesInit());
  }
  void TearDown() override {
    // A game played to its end leaves the game timer paused for its rack-up; the next test
    // finds it as at power-up.
    *GameTimerGet() = GameTimer{};
    czqgui_Shutdown();
    GameStateMachinesShutdown();
    scenefix::StopScenes();
    ResTest::TearDown();
  }
  // The data set's floor maps as the build makes them (the target "floormaps"), in the install
  // folder's "prod/conf/floormaps", where a game start picks one.
  void StageFloorMaps() {
    std::vector<std::string> maps = Entries(FLOORMAPS, false);
    maps.erase(
        std::remove_if(maps.begin(), maps.end(),
                       [](const std::string& f) { return fs::path(f).extension() != ".tga"; }),
        maps.end());
    ASSERT_FALSE(maps.empty()) << "no floor maps in " << FLOORMAPS << " (the target floormaps)";
    for (const std::string& file : maps) {
      const std::string out = roots_.data("prod/conf/floormaps/" + file);
      fs::create_directories(fs::path(out).parent_path());
      fs::copy_file(std::string(FLOORMAPS) + "/" + file, out, fs::copy_options::overwrite_existing);
    }
  }
};

// The label an instruction jumps to, or null when its action does not jump.
const char* JumpLabel(const PSM_StateMachine* set, const PSM_Instruction* ins) {
  static const std::set<std::string> kLabelTypes = {"SM_Label", "SM_UpdateLaser_Params",
                                                    "SM_Restart_Params"};
  const PSM_Action* action =
      PSM_StateMachineFindAction(const_cast<PSM_StateMachine*>(set), ins->actionName);
  if (!action || !ins->params) return nullptr;
  const bool jumps = strcmp(action->name, "GOTO") == 0 || strcmp(action->name, "GOSUB") == 0 ||
                     kLabelTypes.count(action->paramsType) > 0;
  return jumps ? static_cast<const char*>(ins->params) : nullptr;
}

// Every fault of one program: its action names and jump labels.
std::vector<std::string> ProgramFaults(PSM_Program* program) {
  std::vector<std::string> faults;
  PSM_StateMachine* set = PSM_StateMachineFindByName(program->stateMachineName);
  if (!set) return {std::string("no class ") + program->stateMachineName};
  auto check = [&](const PSM_Instruction* ins, const char* where) {
    if (!PSM_StateMachineFindAction(set, ins->actionName)) {
      faults.push_back(std::string(where) + " names no action: " + ins->actionName);
      return;
    }
    const char* label = JumpLabel(set, ins);
    if (label && PSM_ProgramFindLabel(program, label) < 0) {
      faults.push_back(std::string(where) + " " + ins->actionName +
                       " to a missing label: " + label);
    }
  };
  for (ListNode* n = program->instructions.head; n; n = n->next) {
    check(static_cast<const PSM_Instruction*>(n->data), "instruction");
  }
  for (ListNode* n = program->eventActions.head; n; n = n->next) {
    const PSM_EventAction* ea = static_cast<const PSM_EventAction*>(n->data);
    check(&ea->instruction, (std::string("event ") + ea->event).c_str());
  }
  return faults;
}

TEST_F(GameDataSet, EveryProgramNamesItsActionsAndLabels) {
  const std::string root = testenv::SourceDataDir() + "/programs";
  std::vector<std::pair<std::string, std::string>> files;  // folder ("" the root), name
  for (const std::string& f : Entries(root, false)) files.emplace_back("", f);
  for (const std::string& dir : Entries(root, true)) {
    for (const std::string& f : Entries(root + "/" + dir, false)) files.emplace_back(dir, f);
  }
  ASSERT_FALSE(files.empty());
  for (const auto& [folder, file] : files) {
    const std::string name = file.substr(0, file.rfind('.'));
    PSM_Program* program = nullptr;
    ASSERT_EQ(0, ProgramLoad(&program, name.c_str(), folder.empty() ? nullptr : folder.c_str(),
                             nullptr, 1, nullptr))
        << folder << "/" << file;
    ASSERT_NE(nullptr, program);
    EXPECT_GT(program->instructions.count, 0) << folder << "/" << file;
    for (const std::string& fault : ProgramFaults(program)) {
      ADD_FAILURE() << folder << "/" << file << ": " << fault;
    }
  }
  // The programs the game code starts by name lie in the permanent folder.
  EXPECT_NE(nullptr, ProgramFind("FastBlink"));
}

// The check itself finds the faults it is there for.
TEST_F(GameDataSet, ProgramCheckFindsUnknownActionsAndLabels) {
  const std::string dir = roots_.data("programs/broken");
  testenv::WriteFile(dir + "/bad.txt",
                     "STATEMACHINE GameCommon\n"
                     "EVENTACTION GAME_OVER GOTO nowhere\n"
                     "LABEL here\n"
                     "QY_UPDATE_LASER elsewhere\n"
                     "QY_UPDATE_TARVOO\n"
                     "GOTO here\n");
  PSM_Program* program = nullptr;
  ASSERT_EQ(0, ProgramLoad(&program, "bad", "broken", nullptr, 1, nullptr));
  const std::vector<std::string> faults = ProgramFaults(program);
  ASSERT_EQ(3u, faults.size());
  EXPECT_NE(std::string::npos, faults[0].find("missing label: elsewhere"));
  EXPECT_NE(std::string::npos, faults[1].find("no action: QY_UPDATE_TARVOO"));
  EXPECT_NE(std::string::npos, faults[2].find("missing label: nowhere"));
}

TEST_F(GameDataSet, EveryScenePlaysWithItsProgramsModelsAndLayouts) {
  AppBindGuiImages();
  ASSERT_GE(czqgui_Init(), 0);
  ASSERT_EQ(0, ProgramLoadAll("perm", 1, nullptr) < 0 ? -1 : 0);
  const std::vector<std::string> scenes = Entries(testenv::SourceDataDir() + "/scenes", true);
  for (const char* wanted : {"attract_2d", "coinpage", "money_in", "transition", "game_2d",
                             "gameloop", "gamedemo", "at_youcanwin"}) {
    EXPECT_NE(scenes.end(), std::find(scenes.begin(), scenes.end(), wanted)) << wanted;
  }
  testenv::TruncateGameLog();
  for (const std::string& name : scenes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(0, SceneManagerLoadNow(name.c_str())) << testenv::ReadGameLog();
    EXPECT_EQ(0, SceneManagerVerify(name.c_str())) << testenv::ReadGameLog();
    Scene* scene = SceneManagerFind(name.c_str());
    ASSERT_NE(nullptr, scene);
    for (ListNode* n = scene->actors.head; n; n = n->next) {
      const SceneActor* a = static_cast<const SceneActor*>(n->data);
      if (a->objType == SCENE_OBJ_LAYOUT) {
        ASSERT_GT(strlen(a->objName), 4u) << a->name;
        EXPECT_EQ(1, czqgui_LayoutExists(a->objName + 4)) << a->name << " " << a->objName;
        continue;
      }
      EXPECT_TRUE(a->objType == SCENE_OBJ_DISPGROUP || a->objType == SCENE_OBJ_DISP3 ||
                  a->objType == SCENE_OBJ_LIGHT)
          << a->name;
      const char* dot = strchr(a->objName, '.');
      ASSERT_NE(nullptr, dot) << a->name;
      const int kind = a->objType == SCENE_OBJ_LIGHT ? RESSUB_LIGHT : RESSUB_DISP5;
      EXPECT_NE(nullptr, ResFind(nullptr, dot + 1, kind, nullptr)) << a->name << " " << a->objName;
    }
    EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("did not load"))
        << testenv::ReadGameLog();
  }
  // The layouts the game code instantiates by name.
  EXPECT_EQ(1, czqgui_LayoutExists("tix_owed_lyt_V"));
}

// The text keys that the layouts of the GUI store place in their text parts.
std::set<std::string> PlacedTextKeys() {
  std::set<std::string> keys;
  HashTableForEach(
      czqgui_GetLayoutTable(),
      [](HashEntry* entry, void* user) {
        const CzqguiLayout* layout = static_cast<const CzqguiLayout*>(entry->value);
        for (ListNode* n = layout->items.head; n; n = n->next) {
          const CzqguiItem* item = static_cast<const CzqguiItem*>(n->data);
          List* parts = czqgui_GetItemDef(item->nameSpace, item->name);
          for (ListNode* p = parts ? parts->head : nullptr; p; p = p->next) {
            const CzqguiItemPart* part = static_cast<const CzqguiItemPart*>(p->data);
            if (part->kind == CZQG_PART_TEXT)
              static_cast<std::set<std::string>*>(user)->insert(part->res);
          }
        }
        return 0;
      },
      &keys);
  return keys;
}

// Every text a player reads that the game's text callbacks fill (each language's texts of the
// game title that name one of them) is placed by some layout of the data set.
TEST_F(GameDataSet, EveryTextOfTheGamesCallbacksIsPlacedByALayout) {
  AppBindGuiImages();
  ASSERT_GE(czqgui_Init(), 0);
  const std::set<std::string> placed = PlacedTextKeys();
  const std::set<std::string> callbacks = {"AtTextCallback", "textCallback_GamePlayText",
                                           "timerTextCallback"};
  const std::string root = testenv::SourceDataDir() + "/src/translation";
  int texts = 0;
  for (const std::string& language : Entries(root, true)) {
    std::ifstream in(root + "/" + language + "/game.csv");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::string key = line.substr(0, line.find(','));
      const std::string callback = line.substr(line.rfind(',') + 1);
      if (!callbacks.count(callback)) continue;
      texts++;
      EXPECT_TRUE(placed.count(key))
          << language << ": \"" << key << "\" (" << callback << ") is in no layout";
    }
  }
  EXPECT_GT(texts, 20);
}

// The scenes the attract pages name are in the data set, and no coin page names the coin page's
// own scene "coinpage": the attract loop shows that over the page already, and playing it again
// as the page's scene would start it afresh and take away its layout.
TEST_F(GameDataSet, TheAttractPagesNameScenesOfTheDataSet) {
  const std::string pages = testenv::SourceDataDir() + "/prod/attract/atpages";
  const std::vector<std::string> scenes = Entries(testenv::SourceDataDir() + "/scenes", true);
  auto has = [&](const std::string& scene) {
    return std::find(scenes.begin(), scenes.end(), scene) != scenes.end();
  };
  int count = 0;
  for (const std::string& file : Entries(pages, false)) {
    std::ifstream in(pages + "/" + file);
    bool coinPage = false;
    std::vector<std::string> named;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("isCoinPage = ", 0) == 0) coinPage = line != "isCoinPage = 0";
      if (line.rfind("scene = ", 0) == 0 || line.rfind("scenes[", 0) == 0) {
        named.push_back(line.substr(line.find("= ") + 2));
      }
    }
    for (const std::string& scene : named) {
      EXPECT_TRUE(has(scene)) << file << " names the scene \"" << scene << "\"";
      EXPECT_FALSE(coinPage && scene == "coinpage") << file;
    }
    count += static_cast<int>(named.size());
  }
  EXPECT_GT(count, 4);
}

// The attract page's demo game: its runner picks its way down the building by itself for the
// page's twenty seconds, never standing still for a second (a wall turns it round).
TEST_F(GameDataSet, TheDemoRunnerMoves) {
  ASSERT_NO_FATAL_FAILURE(StageFloorMaps());
  ASSERT_EQ(0, ProgramLoadAll("perm", 1, nullptr) < 0 ? -1 : 0);
  srand(1);
  ASSERT_EQ(0, SceneManagerPlay("gamedemo")) << testenv::ReadGameLog();
  FrameClock = FrameClockRecord{};
  for (int i = 0; i < 10; i++) scenefix::StepFrame();
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind(nullptr, "thief", &id)) << testenv::ReadGameLog();
  Obj* thief = ObjGetById(id);
  ASSERT_NE(nullptr, thief);
  const ObjVel* vel = reinterpret_cast<const ObjVel*>(ObjFindChildVel(thief));
  ASSERT_NE(nullptr, vel);
  const float top = vel->position.y;
  int still = 0, longestStill = 0;
  for (int i = 0; i < 20000 / 16; i++) {
    const Vec3 before = vel->position;
    scenefix::StepFrame();
    still = vel->position.x == before.x && vel->position.y == before.y ? still + 1 : 0;
    longestStill = std::max(longestStill, still);
  }
  EXPECT_LT(longestStill, 60) << "frames standing still at x " << vel->position.x;
  EXPECT_LT(vel->position.y, top - 10 * 50.0f) << "ten floors down";
}

// A player's hands on a paid game: standing on a floor (or before the start), the start button on
// the side of the floor's gap is held (the held flags are what the button watcher sets; its
// process does not run here); falling, the button stays as it was.
void HoldTheButtonTowardsTheGap(RunnerState* s) {
  if (s->state != RUNNER_PREGAME && s->state != RUNNER_ONFLOOR) return;
  const bool right = FloorGapRight(s->floor, s->column) || !FloorGapLeft(s->floor, s->column);
  s->rightHeld = right ? 1 : 0;
  s->leftHeld = right ? 0 : 1;
}

// The velocity channel of a scene's actor, or null while the actor is not made.
ObjVel* ActorChannel(const char* actor) {
  uint32_t id = 0;
  if (SceneManagerActorFind(nullptr, actor, &id) != 0 || id == 0) return nullptr;
  Obj* obj = ObjGetById(id);
  return obj ? reinterpret_cast<ObjVel*>(ObjFindChildVel(obj)) : nullptr;
}

// A paid game ends where the laser takes the runner ("velmora"), or where it reaches the ground
// floor; its step is skipped from then on, and the runner stands where the laser took it, or on
// the ground floor, through the rack-up, inside the building's walls, whatever it was doing:
// running right on a floor, falling through a gap, falling onto the ground floor.
TEST_F(GameDataSet, ThePaidGamesRunnerStopsWhereTheGameEnds) {
  ASSERT_NO_FATAL_FAILURE(StageFloorMaps());
  ASSERT_EQ(0, ProgramLoadAll("perm", 1, nullptr) < 0 ? -1 : 0);
  enum End { TAKEN_RUNNING_RIGHT, TAKEN_FALLING, GROUND_FLOOR };
  const struct {
    const char* name;
    End end;
  } kCases[] = {
      {"the laser takes it running right on a floor", TAKEN_RUNNING_RIGHT},
      {"the laser takes it falling through a gap", TAKEN_FALLING},
      {"it falls onto the ground floor", GROUND_FLOOR},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    srand(1);
    ASSERT_EQ(0, SceneManagerPlay("gameloop")) << testenv::ReadGameLog();
    FrameClock = FrameClockRecord{};
    RunnerState* s = RunnerGet(RUNNER_TARVO);
    // Played down the building as a player does until the runner does what the case needs with
    // the laser on (from its first landing) and before the laser's plaque on floor 95.
    ObjVel* runner = nullptr;
    ObjVel* laser = nullptr;
    bool ready = false;
    for (int i = 0; i < 20000 / 16 && !ready; i++) {
      HoldTheButtonTowardsTheGap(s);
      scenefix::StepFrame();
      runner = ActorChannel("velmora");
      laser = ActorChannel("laser");
      if (!runner || !laser || s->floor <= 95) continue;
      switch (k.end) {
        case TAKEN_RUNNING_RIGHT:
          ready =
              s->state == RUNNER_ONFLOOR && runner->velocity.x > 0.1f && runner->position.x < 40.0f;
          break;
        case TAKEN_FALLING: ready = s->state == RUNNER_FALLING && runner->velocity.y < -0.2f; break;
        case GROUND_FLOOR: ready = s->state == RUNNER_ONFLOOR; break;
      }
    }
    ASSERT_TRUE(ready) << "floor " << s->floor << ", state " << s->state;
    if (k.end == GROUND_FLOOR) {
      // Down the building at once: falling from floor 1 at the middle of a gap's column.
      int gap = 0;
      while (gap < 16 && FloorIsSlab(1, gap)) gap++;
      ASSERT_LT(gap, 16) << "floor 1 has no gap";
      runner->position.x = gap * 10.5f - 78.75f;
      runner->position.y = 60.0f;
      runner->velocity = Vec3{0.0f, -0.25f, 0.0f};
      runner->acceleration = Vec3{0.0f, -0.0003f, 0.0f};
      s->state = RUNNER_FALLING;
      for (int i = 0; i < 100 && s->state != RUNNER_WON; i++) scenefix::StepFrame();
      ASSERT_EQ(RUNNER_WON, s->state);
    } else {
      // The laser just below the runner's height passes it in its next step.
      laser->position.y = runner->position.y - 1.0f;
      scenefix::StepFrame();
      ASSERT_EQ(RUNNER_DEAD, s->state);
    }
    const Vec3 end = runner->position;
    for (int i = 0; i < 3000 / 16; i++) scenefix::StepFrame();
    runner = ActorChannel("velmora");
    ASSERT_NE(nullptr, runner);
    const Vec3 later = runner->position;
    EXPECT_NEAR(end.x, later.x, 0.5f) << "at y " << end.y << ", 3 s later at y " << later.y;
    // The ground floor is reached falling, above the height the runner stands at there (20).
    const float standing = k.end == GROUND_FLOOR ? 20.0f : end.y;
    EXPECT_NEAR(standing, later.y, 0.5f) << "at x " << end.x << ", 3 s later at x " << later.x;
    EXPECT_LE(fabsf(later.x), 78.75f) << "past a wall";
    ASSERT_EQ(0, SceneManagerEnd("gameloop", 1));
    ObjFreeKilled();
  }
}

// Whether a frame's move from `before` to `after` took the runner down through a floor's slab
// (its top at 50 x the floor) in a column that is slab on that floor, where it was and where it
// is.
int SlabsCrossed(const Vec3& before, const Vec3& after) {
  int crossed = 0;
  for (int f = static_cast<int>(floorf(after.y / 50.0f)) + 1; f * 50.0f <= before.y; f++) {
    if (f >= 0 && f <= 100 && FloorIsSlab(f, RunnerColumnOf(before.x)) &&
        FloorIsSlab(f, RunnerColumnOf(after.x)))
      crossed++;
  }
  return crossed;
}

// The laser's plaque on floor 95 holds a paid game's runner for a second and a half. Floor 95 is
// reached falling, above the height the runner stands at there: held, the runner stays where the
// hold found it, and when the hold ends its fall goes on (steered by a held button, as any fall):
// onto floor 95 over a slab, or on down through a gap, never through a slab. A seeded game for
// each, played as a player does; in one the player lets go of the buttons at the plaque, held
// over a slab, where only the fall's own pull can bring the runner down.
struct PlaqueCase {
  const char* name;
  int seed;
  bool letGo;      // the buttons let go when the hold begins
  bool landsOn95;  // or falls on through a gap of floor 95
};
void PrintTo(const PlaqueCase& k, std::ostream* os) { *os << k.name << ", seed " << k.seed; }
class PlaqueHold : public GameDataSet, public ::testing::WithParamInterface<PlaqueCase> {};

TEST_P(PlaqueHold, TheRunnerHangsStillThenItsFallGoesOn) {
  const PlaqueCase k = GetParam();
  ASSERT_NO_FATAL_FAILURE(StageFloorMaps());
  ASSERT_EQ(0, ProgramLoadAll("perm", 1, nullptr) < 0 ? -1 : 0);
  srand(k.seed);
  ASSERT_EQ(0, SceneManagerPlay("gameloop")) << testenv::ReadGameLog();
  FrameClock = FrameClockRecord{};
  RunnerState* s = RunnerGet(RUNNER_TARVO);
  ObjVel* runner = nullptr;
  Vec3 last{}, held{};
  float moved = 0.0f;
  int crossed = 0, holdFrames = 0, after = -1;
  bool landed = false, fellOn = false;
  for (int i = 0; i < 30000 / 16 && after < 3000 / 16 && !landed && !fellOn; i++) {
    HoldTheButtonTowardsTheGap(s);
    scenefix::StepFrame();
    const bool first = !runner;
    runner = ActorChannel("velmora");
    if (!runner) continue;
    if (!first) crossed += SlabsCrossed(last, runner->position);
    last = runner->position;
    if (s->state == RUNNER_LASER_PAUSE) {
      if (holdFrames++ == 0) held = runner->position;
      if (k.letGo) s->leftHeld = s->rightHeld = 0;
      moved = std::max(moved, hypotf(runner->position.x - held.x, runner->position.y - held.y));
    } else if (holdFrames > 0) {
      after++;
      landed = s->state == RUNNER_ONFLOOR && s->floor == 95;
      fellOn = s->floor < 95;
    }
  }
  ASSERT_GT(holdFrames, 0) << "the runner never reached the plaque: floor " << s->floor;
  const std::string at = "held at (" + std::to_string(held.x) + ", " + std::to_string(held.y) + ")";
  EXPECT_GE(holdFrames * 16, 1400) << "the hold ended early; " << at;
  EXPECT_LT(moved, 1.0f) << at;
  EXPECT_EQ(0, crossed) << "slab levels crossed in slab columns; " << at;
  ASSERT_TRUE(landed || fellOn) << "3 s after the hold: y " << runner->position.y << ", state "
                                << s->state << ", floor " << s->floor << "; " << at;
  EXPECT_EQ(k.landsOn95, landed) << at << "; the seed no longer plays this case";
}

INSTANTIATE_TEST_SUITE_P(
    GameDataSet, PlaqueHold,
    ::testing::Values(PlaqueCase{"LandsOnFloor95", 1, false, true},
                      PlaqueCase{"FallsOnThroughAGap", 12, false, false},
                      PlaqueCase{"LandsOnItsSlabWithTheButtonsLetGo", 2, true, true}),
    [](const ::testing::TestParamInfo<PlaqueCase>& info) { return std::string(info.param.name); });

}  // namespace

// Malformed params for every family: a table of cases with the results they must give, and a
// seeded run of every handler of the general and scene tables with damaged params (or none) on
// live, missing, dead and other kinds of owners: no crash, no read past a record (the records
// are heap blocks of their exact size, so a sanitizer build sees any), a clear line where the
// action refuses a value.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "actions/actobject.h"
#include "actions/actparams.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "datatypes/psmsets.h"
#include "media/sound.h"
#include "objects/dispres.h"
#include "objects/objgui.h"
#include "objects/objprogram.h"
#include "render/camdrift.h"
#include "render/present.h"
#include "render/renderview.h"
#include "render/scenelook.h"
#include "tests/actions/act_fixture.h"
#include "objects/hitfx.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

enum OwnerKind { kDisplay, kFolder, kLayout, kMissing, kDead, kOwnerKinds };

class BadInputTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    Program("hold", "LABEL w\nMSLEEP 1000\nGOTO w\n");
    Program("scene_hold", "LABEL w\nMSLEEP 1000\nGOTO w\n", "CoreSceneDispatch");
  }
  void TearDown() override {
    SoundShutdown();  // the banks SOUND_LOAD_BANK entered
    *FrameGetScales() = FrameScales{1.0f, 1.0f, 1.0f};
    ActPauseReset();
    VidSetMinFrameTime(0);
    CamDriftReset();
    RenderSceneLookReset();
    memset(RenderGetScreenGrab(), 0, sizeof(ScreenGrab));
    ActionsTest::TearDown();
  }
  Obj* MakeOwner(OwnerKind kind) {
    switch (kind) {
      case kDisplay: return Display("target");
      case kFolder: return Owner("target");
      case kLayout: {
        Obj* obj = Make(OBJSUB_CZQGUIRES, nullptr, sizeof(ObjCzqguiRes));
        reinterpret_cast<ObjCzqguiRes*>(obj)->isLayout = 1;
        return obj;
      }
      case kDead: {
        Obj* obj = Display("gone");
        ObjKill(obj);
        return obj;
      }
      default: return nullptr;
    }
  }
  // Runs the action's handler once, directly, on a fresh instance whose head names the owner.
  // params (size bytes, copied into a heap block of exactly that size) may be null. The result.
  int32_t Call(const PSM_Action* action, bool scene, OwnerKind kind, const void* params,
               size_t size, void* eventArg = nullptr) {
    Obj* host = Owner("host");
    Obj* instance = Run(program_ ? program_ : scene ? "scene_hold" : "hold", host);
    if (!instance) return -100;
    Obj* owner = MakeOwner(kind);
    PSM_ExeContext* c = &reinterpret_cast<ObjExeContext*>(instance)->context;
    SM_ParamsHead* head = static_cast<SM_ParamsHead*>(c->paramsBlock);
    head->owner = kind == kMissing ? 987654u : owner ? owner->oid : 0;
    void* block = nullptr;
    if (params) {
      block = malloc(size ? size : 1);
      memcpy(block, params, size);
    }
    c->instrParams = block;
    c->instrParamsSize = params ? static_cast<int32_t>(size) : 0;
    c->eventArg = eventArg;
    int32_t slice = 16;
    const int32_t rc =
        action->handler ? action->handler(c, c->paramsBlock, block, 0, 0, &slice) : PSM_NEXT;
    // Nothing may keep pointing into the block; a trace file named by junk is dropped.
    if (c->instrParams == block) {
      c->instrParams = nullptr;
      c->instrParamsSize = 0;
    }
    c->traceFile[0] = 0;
    c->eventArg = nullptr;
    free(block);
    ObjKill(host);
    if (owner) ObjKill(owner);
    ObjFreeKilled();
    return rc;
  }
  const char* program_ = nullptr;  // another set's instance than the general or scene one
  PSM_StateMachine* Set(bool scene) {
    return PSM_StateMachineFindByName(scene ? "CoreSceneDispatch" : "GeneralPurpose");
  }
  const PSM_Action* Find(const char* name, bool* scene) {
    for (bool s : {false, true}) {
      if (PSM_Action* a = PSM_StateMachineFindAction(Set(s), name)) {
        *scene = s;
        return a;
      }
    }
    return nullptr;
  }
};

// A record of the action's type with some fields set.
struct Record {
  std::vector<uint8_t> bytes;
  explicit Record(size_t size) : bytes(size, 0) {}
  Record& Text(size_t at, const std::string& text) {
    memcpy(bytes.data() + at, text.data(), text.size());
    return *this;
  }
  Record& Int(size_t at, int32_t v) {
    memcpy(bytes.data() + at, &v, 4);
    return *this;
  }
  Record& Float(size_t at, float v) {
    memcpy(bytes.data() + at, &v, 4);
    return *this;
  }
};

TEST_F(BadInputTest, MalformedParamsOfEachFamilyGiveTheirResults) {
  const std::string longName(SM_NAME_SIZE, 'x');  // fills the field: no terminator
  struct Case {
    const char* action;
    Record record;
    OwnerKind owner;
    int32_t result;
    const char* logLine;  // a line the case writes, or null
  };
  const Case kCases[] = {
      // Program control.
      {"RUN_PROGRAM", Record(76).Text(0, longName).Int(64, 1), kFolder, PSM_NEXT, nullptr},
      {"RUN_PROGRAM", Record(76), kMissing, -1, nullptr},
      {"SWITCH_PROGRAM", Record(64), kFolder, -1, nullptr},
      {"SWITCH_PROGRAM", Record(64).Text(0, longName), kFolder, PSM_NEXT, nullptr},
      {"SLEEP_RND", Record(8).Int(0, 2147483647).Int(4, 2147483600), kFolder, PSM_AGAIN, nullptr},
      {"SLEEP_RND", Record(8).Int(0, -9).Int(4, -2), kFolder, PSM_NEXT, nullptr},
      {"MSLEEP_TIMER", Record(24).Int(0, -5), kFolder, PSM_NEXT, nullptr},
      {"GOSUB_RND", Record(640).Text(0, "nowhere").Text(64, "nor"), kFolder, PSM_AGAIN, nullptr},
      {"SEND_ACTOR_EVENT", Record(128).Text(0, "(null)").Text(64, "x"), kFolder, -1, nullptr},
      {"DROP_EVENT_ACTION", Record(64), kFolder, -1, nullptr},
      // Triggers, waits and branches.
      {"SETTRIGGER", Record(64), kFolder, -2, nullptr},
      {"SETTRIGGER", Record(64).Text(0, longName), kFolder, PSM_NEXT, nullptr},
      {"WAITFOR_TRIGGER", Record(72).Float(64, -1.0f), kFolder, PSM_STAY, nullptr},
      {"BR_ONFLAG", Record(324).Text(0, "[100]").Text(260, "x"), kFolder, PSM_NEXT, nullptr},
      {"BR_ONFLAG", Record(324).Text(0, std::string(256, 'a')), kFolder, PSM_NEXT, nullptr},
      {"WAITFOR_ACTOR", Record(652).Float(640, -1.0f), kFolder, PSM_NEXT, nullptr},
      // Objects and clocks.
      {"GAME_SPEED_BLEND", Record(28).Int(0, 1).Float(12, 0.5f).Int(16, -10), kFolder, PSM_NEXT,
       nullptr},
      {"GAME_SPEED", Record(4).Float(0, NAN), kFolder, PSM_NEXT, nullptr},
      {"KILL_BY_NAME", Record(64), kFolder, -1, nullptr},
      {"HIDE", Record(0), kMissing, -1, nullptr},
      // Scene dispatch.
      {"PARTICLE_LIGHTGROUP", Record(4).Int(0, -1), kFolder, -1, "light group -1 is not one of"},
      {"PARTICLE_LIGHTGROUP", Record(4).Int(0, 256), kFolder, -1, "light group 256 is not one of"},
      {"TIMERWATCH", Record(4).Int(0, -3), kFolder, PSM_STAY, nullptr},
      {"PLAY_SCENE", Record(68), kFolder, -1, nullptr},
      {"SWAP_LIGHTGROUPS", Record(8).Int(0, 256).Int(4, -1), kFolder, PSM_NEXT, nullptr},
      // Sound, video and layouts.
      {"SOUND_CHANNEL_SELECT", Record(4).Int(0, -7), kFolder, PSM_NEXT, nullptr},
      {"SOUND_WAITFOR_LABEL", Record(68).Text(0, longName).Float(64, -2.0f), kFolder, PSM_NEXT,
       nullptr},
      {"LAYOUT_ITEM_KILL", Record(132), kDisplay, -1, nullptr},  // not a layout
      // A negative duration sets the colour at once.
      {"TIMED_COLOR_SET", Record(60).Float(32, -100.0f), kDisplay, PSM_NEXT, nullptr},
      {"BTTN_THROB", Record(252).Int(128, -5), kDisplay, PSM_STAY, nullptr},
      // Render state.
      {"SWAP_TEX", Record(68).Text(0, "img").Int(64, 8), kDisplay, PSM_NEXT,
       "SWAP_TEX: texture slot 8 is not one of 0 to 7"},
      {"USE_ACTOR_TEX", Record(72).Text(0, "nobody").Int(64, -1), kDisplay, PSM_NEXT, nullptr},
      {"ZBUFFER", Record(8).Int(0, 1), kFolder, -1, nullptr},  // not a display object
      {"SET_MINFRAMETIME", Record(4).Float(0, -5.0f), kFolder, PSM_NEXT, nullptr},
      {"BLEND_3DSETTINGS", Record(68), kFolder, -1, nullptr},
  };
  for (const Case& k : kCases) {
    testenv::TruncateGameLog();
    bool scene = false;
    const PSM_Action* action = Find(k.action, &scene);
    ASSERT_NE(nullptr, action) << k.action;
    const void* params = k.record.bytes.empty() ? nullptr : k.record.bytes.data();
    EXPECT_EQ(k.result, Call(action, scene, k.owner, params, k.record.bytes.size())) << k.action;
    if (k.logLine) {
      EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(k.logLine)) << k.action;
    }
  }
  // The video actions without params say so on standard output.
  for (const char* name : {"VIDEO_GOTO_FRAME", "VIDEO_LOOP", "VIDEO_SET_SPEED"}) {
    bool isScene = false;
    const PSM_Action* video = Find(name, &isScene);
    ASSERT_NE(nullptr, video);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, Call(video, isScene, kDisplay, nullptr, 0)) << name;
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string expected =
        strcmp(name, "VIDEO_GOTO_FRAME") == 0 ? "SM_Video_GotoFrame(): null data"
        : strcmp(name, "VIDEO_LOOP") == 0     ? "SM_Video_Loop(): null data"
                                              : "SM_Video_SetSpeed(): null data";
    EXPECT_NE(std::string::npos, out.find(expected)) << out;
  }
  // A parameter question with a negative length or no destination changes nothing.
  bool scene = false;
  const PSM_Action* ask = Find("EA_GET_SM_PARAM", &scene);
  ASSERT_NE(nullptr, ask);
  SMParamQuery q;
  memset(&q, 0, sizeof q);
  StrCopyN(q.path, "state", sizeof q.path);
  q.length = -4;
  EXPECT_EQ(PSM_NEXT, Call(ask, scene, kFolder, nullptr, 0, &q));
}

// The motion, path, camera, attachment and travel rows: missing children and owners, views
// outside the table, values that are not finite.
TEST_F(BadInputTest, MalformedParamsOfTheMotionFamiliesGiveTheirResults) {
  struct Case {
    const char* action;
    Record record;
    OwnerKind owner;
    int32_t result;
  };
  const Case kCases[] = {
      {"KILL_ATTACHMENTS", Record(0), kMissing, PSM_NEXT},
      {"TRANS", Record(44).Int(0, 1).Float(4, NAN), kFolder, PSM_STAY},  // no velocity child
      {"TRANS", Record(8), kFolder, -1},                                 // cut short
      {"MOVE", Record(24).Float(12, 1), kFolder, -1},
      {"MOVE_TO_EASE", Record(40), kFolder, -1},
      {"MOVE_TO_2", Record(128), kDisplay, -1},
      {"TRANS_WAIT", Record(64).Int(60, -4), kFolder, PSM_STAY},
      {"CAMREL_TRANS_BR", Record(160), kFolder, PSM_STAY},
      {"SNAP_TO_GROUND", Record(0), kFolder, -1},
      {"SPLINE_BLEND", Record(96).Text(0, "nopath").Int(88, 1).Float(92, -1), kFolder, PSM_NEXT},
      {"SPLINE_TO_VEL", Record(0), kFolder, -1},
      {"SPLINEWATCH", Record(8).Int(0, -5).Int(4, 1), kFolder, PSM_NEXT},
      {"UVANIM_RANDOMIZE_FIRST", Record(0), kDisplay, PSM_NEXT},
      {"VEL_CHANNEL_ADD", Record(132), kMissing, -1},
      {"CAM_TEX_SET", Record(16).Int(0, 1), kMissing, -1},
      {"CAM_TEX_USE", Record(16), kDisplay, -1},  // no target named
      {"SPLIT_SCREEN_ENABLE", Record(16).Int(0, 1).Int(8, 8), kFolder, PSM_NEXT},
      {"SPLIT_SCREEN_ENABLE", Record(16).Int(0, 1).Int(12, -1), kFolder, PSM_NEXT},
      {"ATTACH_TO_ACTOR", Record(328).Text(0, "nobody"), kFolder, PSM_NEXT},
      {"ATTACHMENT_TO_VEL", Record(132), kFolder, PSM_NEXT},
      {"TRAVEL", Record(640), kDisplay, PSM_NEXT},  // no path child
  };
  uint32_t views[RENDER_VIEW_COUNT] = {};
  for (int v = 0; v < RENDER_VIEW_COUNT; v++) views[v] = RenderViewGet(v)->flags;
  for (const Case& k : kCases) {
    bool scene = false;
    const PSM_Action* action = Find(k.action, &scene);
    ASSERT_NE(nullptr, action) << k.action;
    const void* params = k.record.bytes.empty() ? nullptr : k.record.bytes.data();
    EXPECT_EQ(k.result, Call(action, scene, k.owner, params, k.record.bytes.size())) << k.action;
  }
  // The split screen of views outside the table left every view as it was.
  for (int v = 0; v < RENDER_VIEW_COUNT; v++) EXPECT_EQ(views[v], RenderViewGet(v)->flags) << v;
}

TEST_F(BadInputTest, EveryHandlerSurvivesDamagedParamsOnEveryKindOfOwner) {
  testing::internal::CaptureStdout();  // the actions' own warnings about the damage
  for (bool scene : {false, true}) {
    PSM_StateMachine* set = Set(scene);
    ASSERT_NE(nullptr, set);
    int handlers = 0;
    for (ListNode* n = set->actions.head; n; n = n->next) {
      const PSM_Action* action = static_cast<const PSM_Action*>(n->data);
      // The core rows are the engine's; the scene run takes the scene rows only.
      if (action->id < PSM_CORE_ACTION_COUNT || (scene && action->id < 305)) continue;
      handlers++;
      testenv::Mutator mutate(action->id * 7919u + (scene ? 1u : 0u));
      for (int kind = 0; kind < kOwnerKinds; kind++) {
        for (int round = 0; round < 6; round++) {
          std::string bytes(action->paramsSize, '\0');
          if (round % 3 == 1) {
            for (char& b : bytes) b = static_cast<char>(rand());
          }
          bytes = mutate(bytes);
          const bool none = round == 5;
          Call(action, scene, static_cast<OwnerKind>(kind), none ? nullptr : bytes.data(),
               none ? 0 : bytes.size());
        }
      }
    }
    EXPECT_EQ(scene ? 25 : 289, handlers);  // every general row
  }
  fflush(stdout);
  testing::internal::GetCapturedStdout();
}

// The effect-group and destruct rows, run on instances of their own sets; PROJ_HIT also with a
// hit on the owner or on nothing.
TEST_F(BadInputTest, TheEffectGroupAndDestructRowsSurviveDamagedParams) {
  testing::internal::CaptureStdout();
  const struct {
    const char* set;
    int rows;
  } sets[] = {{"FXGroups", 11}, {"Destructable", 3}};
  for (const auto& s : sets) {
    const std::string hold = std::string(s.set) + "_hold";
    Program(hold, "LABEL w\nMSLEEP 1000\nGOTO w\n", s.set);
    program_ = hold.c_str();
    PSM_StateMachine* set = PSM_StateMachineFindByName(s.set);
    ASSERT_NE(nullptr, set);
    int handlers = 0;
    for (ListNode* n = set->actions.head; n; n = n->next) {
      const PSM_Action* action = static_cast<const PSM_Action*>(n->data);
      if (action->id < 305) continue;
      handlers++;
      testenv::Mutator mutate(action->id * 104729u + static_cast<uint32_t>(s.rows));
      for (int kind = 0; kind < kOwnerKinds; kind++) {
        for (int round = 0; round < 6; round++) {
          std::string bytes(action->paramsSize, '\0');
          if (round % 3 == 1) {
            for (char& b : bytes) b = static_cast<char>(rand());
          }
          bytes = mutate(bytes);
          ObjProjectileHit hit{};
          hit.object = round % 2 ? Display("struck") : nullptr;
          const bool none = round == 5;
          Call(action, false, static_cast<OwnerKind>(kind), none ? nullptr : bytes.data(),
               none ? 0 : bytes.size(), round < 4 ? &hit : nullptr);
          if (hit.object) ObjKill(hit.object);
          ObjFreeKilled();
        }
      }
    }
    EXPECT_EQ(s.rows, handlers) << s.set;
  }
  program_ = nullptr;
  fflush(stdout);
  testing::internal::GetCapturedStdout();
}

}  // namespace

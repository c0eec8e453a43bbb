// Sound, video, webcam and layout actions: plays by name, channel and label on the dummy audio
// driver (volumes, priorities, the selected channel, label slots and waits), the video and
// webcam messages while those subsystems are missing, the throb of a button and clip boxes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "actions/actmedia.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

const char kIdle[] = "LABEL w\nMSLEEP 1000\nGOTO w\n";

class SoundActionTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    ASSERT_TRUE(testenv::WriteToneWav(roots_.data("snd/test/sounds/long.wav"), 10000, 44100, 2));
    SoundSetConfig(2, 32, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
    SoundSetNextPlayId(0);
    ASSERT_EQ(1, SoundLoadBank("test", 1));
  }
  void TearDown() override {
    SoundShutdown();
    ActionsTest::TearDown();
  }
  // The channels that play: (index, volume, priority).
  static const SoundChannel* Playing(int index) {
    const SoundChannel* ch = SoundGetChannel(index);
    return ch && ch->playId >= 0 ? ch : nullptr;
  }
  static int Busy() { return SoundCountByMask(-1); }
};

TEST_F(SoundActionTest, PlaysTakeTheirVolumeAndPriority) {
  static const struct {
    const char* line;
    float volume;
    int priority;
  } kCases[] = {
      {"SOUND_PLAY long,0", 100.0f, 128},                   // volume 0 plays at 100
      {"SOUND_PLAY long,40,0,1", 40.0f, 256},               // high priority
      {"SOUND_PLAY long,40,0,1,0,1", 40.0f, 16},            // low wins over high
      {"SOUND_LABEL_PLAY l,long,50", 50.0f, 256},           // a labelled play is kept first
      {"SOUND_LABEL_PLAY l,long,50,0,0,0,1", 50.0f, 256},   // high never lowers it
      {"SOUND_LABEL_PLAY l,long,50,0,0,0,1,1", 50.0f, 16},  // low
  };
  int i = 0;
  for (const auto& k : kCases) {
    SoundStopByMask(-1);
    SoundUpdate();
    const std::string name = "s" + std::to_string(i++);
    Program(name, std::string(k.line) + "\nEXIT\n");
    Run(name, Owner());
    Frame();
    ASSERT_EQ(1, Busy()) << k.line;
    const SoundChannel* ch = nullptr;
    for (int c = 0; c < 32 && !ch; c++) ch = Playing(c);
    ASSERT_NE(nullptr, ch);
    EXPECT_FLOAT_EQ(k.volume, ch->volume) << k.line;
    EXPECT_EQ(k.priority, ch->priority) << k.line;
  }
}

TEST_F(SoundActionTest, ChannelActionsActOnlyOnASelectedChannel) {
  Program("none", "SOUND_CHANNEL_SELECT 40\nSOUND_CHANNEL_PLAY long,100\n" + std::string(kIdle));
  Run("none", Owner());
  Frame();
  EXPECT_EQ(0, Busy());  // no channel was selected: nothing plays
  Program("five",
          "SOUND_CHANNEL_SELECT 5\nSOUND_CHANNEL_PLAY long,100,1\n"
          "SOUND_WAITFOR_CHANNEL 5,2\nSETTRIGGER WAITED\n" +
              std::string(kIdle));
  Run("five", Owner("f"));
  Frame();
  ASSERT_NE(nullptr, Playing(5));
  EXPECT_EQ(1, Busy());
  // Other sounds do not take the selected channel.
  for (int n = 0; n < 31; n++) SoundPlay("long", -1, 100.0f, 0, 128, 0);
  EXPECT_EQ(-1, SoundPlay("long", 1 << 5, 100.0f, 0, 999, 0));
  // The wait ends after its time-out of 2 s although the channel still plays (made current in
  // the first frame, it counts from the second).
  for (int n = 0; n < 125; n++) Frame();  // 2000 ms on the wait
  EXPECT_FALSE(Fired("WAITED"));
  Frame();
  EXPECT_TRUE(Fired("WAITED"));
  EXPECT_NE(nullptr, Playing(5));
}

// Label slots: when none is free, the slots of plays that have ended go and the others keep
// their order.
TEST_F(SoundActionTest, LabelSlotsOfEndedPlaysAreReused) {
  std::string body;
  for (int i = 0; i < 64; i++) body += "SOUND_LABEL_PLAY n" + std::to_string(i) + ",long,50\n";
  body += "SOUND_LABEL_PLAY late,long,50\nSOUND_LABEL_VOLUME late,20\n" + std::string(kIdle);
  Program("many", body);
  Obj* instance = Run("many", Owner());
  Frame();
  const SM_ParamsHead* head = Head(instance);
  int late = -1, last = -1;
  for (int i = 0; i < SM_SOUND_LABELS; i++) {
    const SM_SoundLabel& slot = head->soundLabels[i];
    if (!slot.label[0]) continue;
    EXPECT_GT(slot.playId, last) << i;  // in the order they were played
    last = slot.playId;
    if (strcmp(slot.label, "late") == 0) late = i;
    EXPECT_NE(0, SoundCountById(slot.playId)) << slot.label;  // no ended play kept
  }
  ASSERT_GE(late, 0);
  const int channel = SoundChannelOfId(head->soundLabels[late].playId);
  ASSERT_GE(channel, 0);
  EXPECT_FLOAT_EQ(20.0f, SoundGetChannel(channel)->volume);
}

class MediaTest : public actfix::ActionsTest {};

TEST_F(MediaTest, VideoActionsReportWhatIsMissingAndAFailedPlayKillsTheOwner) {
  Program("v", "VIDEO_SET_SPEED 2\nWEBCAM_SET_STREAM 1\nVIDEO_PLAY clip\n" + std::string(kIdle));
  Obj* owner = Display("screen");
  const uint32_t id = owner->oid;
  Run("v", owner);
  testing::internal::CaptureStdout();
  Frame();
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(
      std::string::npos,
      out.find("SM_Video_SetSpeed(): Movie does not exist (oid: " + std::to_string(id) + ")"));
  EXPECT_NE(std::string::npos, out.find("SM_WebcamSetStream(): WARNING - Webcam not available!"));
  EXPECT_EQ(nullptr, ObjGetById(id));  // killed, and freed at the frame's end
}

TEST_F(MediaTest, ThrobWaveRunsUpDownAndBack) {
  static const struct {
    float phase, wave;
  } kCases[] = {{0.0f, 0.0f},   {0.125f, 0.5f}, {0.25f, 1.0f}, {0.5f, 0.0f},
                {0.75f, -1.0f}, {1.0f, 0.0f},   {1.25f, 1.0f}, {-3.0f, 0.0f}};
  for (const auto& k : kCases) EXPECT_NEAR(k.wave, ActThrobWave(k.phase), 1e-5f) << k.phase;
}

// With a positive duration the throb runs until the time on it exceeds the duration, then
// restores the colour and scale it saved.
TEST_F(MediaTest, ThrobWithADurationEndsAfterItAndRestores) {
  Obj* owner = Display("button");
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
  d->colour[0] = d->colour[1] = d->colour[2] = 1.0f;
  ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
  StrCopyN(vel->name, "base", sizeof vel->name);
  vel->scale = Vec3{1.0f, 1.0f, 1.0f};
  // layout, item, duration 100, trigger, while-fired, rate, scale flag, low, high, colour flag,
  // low, high.
  Program("t",
          "BTTN_THROB ,,100,,0,0.005,1,1,2,1,0.5,1\nSETTRIGGER THROBBED\n" + std::string(kIdle));
  Run("t", owner);
  Frames(3);  // 48 ms: a quarter wave, scale 1.5 x ... at its height
  EXPECT_FALSE(Fired("THROBBED"));
  EXPECT_GT(vel->scale.x, 1.2f);
  Frames(3);  // 96 ms
  EXPECT_FALSE(Fired("THROBBED"));
  Frame();  // 112 ms: past the duration
  EXPECT_TRUE(Fired("THROBBED"));
  EXPECT_FLOAT_EQ(1.0f, vel->scale.x);
  EXPECT_FLOAT_EQ(1.0f, d->colour[0]);
}

TEST_F(MediaTest, ClipBoxesAreMadeOnceAndThenMoved) {
  Program("c", "SET_CLIPBOX 1,2,0,3,4\nSET_CLIPBOX 5,6,0,7,8\n" + std::string(kIdle));
  Obj* owner = Display("panel");
  Run("c", owner);
  Frame();
  std::vector<const ObjClipRegion*> clips;
  for (IListNode* n = ObjGetMainRoot()->next; n != ObjGetMainRoot(); n = n->next) {
    if (n->type == OBJ_NODE_OBJECT && n->sub == OBJSUB_CLIP_REGION) {
      clips.push_back(reinterpret_cast<const ObjClipRegion*>(n));
    }
  }
  ASSERT_EQ(1u, clips.size());
  EXPECT_EQ(owner->oid, clips[0]->target);
  EXPECT_FLOAT_EQ(5.0f, clips[0]->cornerA.x);
  EXPECT_FLOAT_EQ(8.0f, clips[0]->cornerB.y);
}

}  // namespace

// The sound layer on SDL's dummy audio driver: banks from a temporary install folder with
// synthesised WAV files, channel choice, playlists, volumes, offsets, 3D maths, ramps on the fake
// frame clock and sounds that follow objects.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/frameclock.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/dispres.h"
#include "objects/objxform.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"
#include "tools/wavsynth.h"

namespace {

const char* gCabinetType = nullptr;
const char* CabinetInfo(const char* key) {
  return strcmp(key, "SysInfoGameCabinetType") == 0 ? gCabinetType : nullptr;
}

// A WAV file of the given length (44.1 kHz stereo, so no conversion changes its byte count).
void WriteWav(const std::string& path, int lengthMs, int channels = 2) {
  ASSERT_TRUE(testenv::WriteToneWav(path, lengthMs, 44100, channels));
}

class SoundTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    gCabinetType = nullptr;
    SoundGetServices()->systemInfoGet = CabinetInfo;
    SoundSetMasterVolume(100.0f);
    SoundResetRange();
    SoundSetNextPlayId(0);
  }
  void TearDown() override {
    SoundShutdown();
    *SoundGetServices() = SoundServices{};
    objfix::ObjectsTest::TearDown();
  }
  // Opens the mixer with n channels (stereo, 44.1 kHz, unless the cabinet asks for mono).
  void Open(int channels, int outputs = 2) {
    SoundSetConfig(outputs, channels, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
  }
  // Puts an object at p with a transform child; the object.
  Obj* PlaceAt(Obj* obj, Vec3 p) {
    Obj* at = Make(OBJSUB_TRANSFORM, obj, sizeof(ObjTransform));
    Mat34 m;
    Mat34Compose(&m, nullptr, &p, nullptr);
    ObjTransformSet(at, &m);
    return obj;
  }
  // The bank "test": "long" (10 s), "short" (0.5 s), "a" and "b" in a sub-folder, a playlist
  // "ab" of a and b, "one" of a, "none" empty, and a default volume for "short".
  void WriteBank() {
    WriteWav(roots_.data("snd/test/sounds/long.wav"), 10000);
    WriteWav(roots_.data("snd/test/sounds/short.wav"), 500);
    WriteWav(roots_.data("snd/test/sounds/more/a.wav"), 10000);
    WriteWav(roots_.data("snd/test/sounds/more/b.x.wav"), 10000);
    testenv::WriteFile(roots_.data("snd/test/sounds/broken.wav"), "RIFF....WAVEnope");
    testenv::WriteFile(roots_.data("snd/test/playlists/ab.txt"), "# two\n a\r\nb\n\n");
    testenv::WriteFile(roots_.data("snd/test/playlists/one.txt"), "a\n");
    testenv::WriteFile(roots_.data("snd/test/playlists/none.txt"), "# nothing\n");
    testenv::WriteFile(roots_.data("snd/test/default_volume.txt"), "short = 40\n");
  }
  testenv::DataRoots roots_;
};

TEST_F(SoundTest, BanksLoadSoundsPlaylistsAndVolumesAndKeepTheirOwners) {
  WriteBank();
  Open(4);
  ASSERT_EQ(1, SoundLoadBank("Test", 0x10));
  EXPECT_EQ(1, SoundBankIsLoaded("test"));
  EXPECT_EQ(1, SoundLoadBank("TEST", 0x1));  // only adds owner bits
  List names, masks;
  ListInit(&names);
  ListInit(&masks);
  ASSERT_EQ(1, SoundListBanks(&names, &masks));
  EXPECT_STREQ("test", ListStringAt(&names, 0));
  EXPECT_EQ(0x11u, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ListDataAt(&masks, 0))));
  ListClear(&names);
  ListClear(&masks);
  EXPECT_EQ(-1, SoundListBanks(nullptr, nullptr));

  // Sub-folder files, names cut at the first '.', and an undecodable file that never plays.
  for (const char* name : {"long", "short", "a", "b"}) {
    EXPECT_GE(SoundPlay(name, -1, 100, 0, 1, 0), 0) << name;
  }
  SoundStopByMask(-1);
  EXPECT_EQ(-1, SoundPlay("broken", -1, 100, 0, 1, 0));
  EXPECT_EQ(1, SoundMaskIsIdle(-1));
  EXPECT_EQ(-1, SoundPlay("nothing", -1, 100, 0, 1, 0));
  EXPECT_EQ(-1, SoundPlay(nullptr, -1, 100, 0, 1, 0));
  EXPECT_NE(nullptr, strstr(SoundDebugBanks(), "            test (00000011) -   5        3\n"));

  // Owners released: the world reset frees the bank and stops its sounds.
  int id = SoundPlay("long", -1, 100, -1, 1, 0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(0, SoundBankReleaseOwner("test", 0x10));
  EXPECT_EQ(-1, SoundBankReleaseOwner("nope", 0x1));
  SoundReset();
  EXPECT_EQ(1, SoundBankIsLoaded("test"));
  EXPECT_EQ(0, SoundReleaseOwnerAll(0xfffffffe));
  SoundReset();
  EXPECT_EQ(1, SoundBankIsLoaded("test"));
  SoundReleaseOwnerAll(0xffffffff);
  SoundReset();
  EXPECT_EQ(0, SoundBankIsLoaded("test"));
  EXPECT_EQ(0, SoundCountById(id));
  EXPECT_EQ(-1, SoundUnloadBank("test"));
  EXPECT_EQ(-1, SoundReloadBank("test"));
}

TEST_F(SoundTest, ReloadKeepsOwnersAndAMissingFolderGivesAnEmptyBank) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 0x4);
  EXPECT_EQ(1, SoundReloadBank("test"));
  List names, masks;
  ListInit(&names);
  ListInit(&masks);
  SoundListBanks(&names, &masks);
  EXPECT_EQ(0x4u, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ListDataAt(&masks, 0))));
  ListClear(&names);
  ListClear(&masks);
  EXPECT_EQ(1, SoundLoadBank("absent", 0));
  EXPECT_EQ(1, SoundBankIsLoaded("absent"));
  EXPECT_GE(SoundPlay("long", -1, 100, 0, 1, 0), 0);
}

TEST_F(SoundTest, ChannelChoiceStealsByPriorityThenByAge) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  for (int i = 0; i < 4; i++) ASSERT_EQ(i, SoundPlay("long", -1, 100, -1, 128, 0));
  // Channel 2 and 3 have played longest (one more frame each than 0 and 1).
  for (int i = 0; i < 2; i++) SoundGetChannel(i)->frames = 5;
  for (int i = 2; i < 4; i++) SoundGetChannel(i)->frames = 6;
  struct Case {
    int priority;
    int channel;  // -1: refused
  } cases[] = {{129, 0}, {128, 3}, {127, -1}};
  for (const Case& c : cases) {
    const int id = SoundPlay("long", -1, 100, -1, c.priority, 0);
    EXPECT_EQ(c.channel, SoundChannelOfId(id)) << c.priority;
    if (c.channel >= 0) SoundGetChannel(c.channel)->priority = 128;
  }

  // A reserved channel is only used by an explicit channel play and by a play at a point.
  SoundStopByMask(-1);
  SoundSelectChannels(0x1, 1);
  EXPECT_EQ(1, SoundChannelOfId(SoundPlay("long", 0x3, 100, 0, 500, 0)));
  EXPECT_EQ(-1, SoundPlay("long", 0x1, 100, 0, 500, 0));
  EXPECT_EQ(0, SoundChannelOfId(SoundPlayOnChannel("long", 0, 100, 0, 1, 0)));
  SoundStop(0);
  EXPECT_EQ(1, SoundGetChannel(0)->reserved);  // survives the release
  EXPECT_EQ(0, SoundChannelOfId(SoundPlayAt("long", 0x1, 100, 0, 1, 0, 0, 0)));
  EXPECT_EQ(-1, SoundPlayOnChannel("long", 4, 100, 0, 1, 0));
  EXPECT_EQ(-1, SoundPlayOnChannel("long", -1, 100, 0, 1, 0));

  // Play ids wrap after 0x7ffffffe.
  SoundSetNextPlayId(0x7ffffffe);
  EXPECT_EQ(0x7ffffffe, SoundPlayOnChannel("short", 2, 100, 0, 1, 0));
  EXPECT_EQ(0, SoundPlayOnChannel("short", 3, 100, 0, 1, 0));
}

TEST_F(SoundTest, PlaylistsVolumesAndLoops) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  srand(7);
  std::vector<std::string> picks;
  for (int i = 0; i < 6; i++) picks.push_back(SoundPlaylistPick("ab"));
  EXPECT_EQ((std::vector<std::string>{"b", "a", "b", "a", "b", "a"}), picks);
  EXPECT_STREQ("a", SoundPlaylistPick("one"));
  EXPECT_STREQ("a", SoundPlaylistPick("one"));
  EXPECT_EQ(nullptr, SoundPlaylistPick("none"));
  EXPECT_STREQ("long", SoundPlaylistPick("long"));
  // A play through a playlist runs the picked sound; its name stops nothing, the sound's does.
  const int id = SoundPlay("one", -1, 100, 0, 1, 0);
  SoundStopByName("one");
  EXPECT_EQ(1, SoundCountById(id));
  SoundStopByName("a");
  EXPECT_EQ(0, SoundCountById(id));

  struct Case {
    const char* name;
    float asked;
    float stored;
    int mixer;
  } cases[] = {{"long", -1.0f, 100.0f, 128},
               {"short", -1.0f, 40.0f, 52},
               {"long", 150.0f, 100.0f, 128},
               {"long", 50.0f, 50.0f, 64}};
  for (const Case& c : cases) {
    for (int channel = 0; channel < 2; channel++) {
      const int pid = channel == 0 ? SoundPlay(c.name, -1, c.asked, 0, 1, 0)
                                   : SoundPlayOnChannel(c.name, 3, c.asked, 0, 1, 0);
      SoundChannel* ch = SoundGetChannel(SoundChannelOfId(pid));
      ASSERT_NE(nullptr, ch);
      EXPECT_EQ(c.stored, ch->volume) << c.name << " " << c.asked;
      EXPECT_EQ(c.mixer, Mix_Volume(SoundChannelOfId(pid), -1)) << c.name << " " << c.asked;
      SoundStopById(pid);
    }
  }
  SoundSetMasterVolume(50.0f);
  const int half = SoundPlay("long", -1, 100.0f, 0, 1, 0);
  EXPECT_EQ(64, Mix_Volume(SoundChannelOfId(half), -1));

  // Loops -2 with an offset: the first pass starts 3 s in, the passes after it are whole.
  const int looped = SoundPlayOnChannel("long", 2, 100, -2, 1, 3.7f);
  SoundChannel* ch = SoundGetChannel(2);
  ASSERT_EQ(looped, ch->playId);
  EXPECT_EQ(-1, ch->loops);
  EXPECT_EQ(3 * 176400u, ch->saved.alen - ch->playing.alen);
  EXPECT_EQ(ch->saved.abuf + 3 * 176400, ch->playing.abuf);
  SoundUpdate();
  EXPECT_EQ(ch->saved.alen, ch->playing.alen);
  EXPECT_EQ(ch->saved.abuf, ch->playing.abuf);
  // An offset at or past the end plays from the start; loops other than -1, -2 play once.
  SoundPlayOnChannel("short", 1, 100, 5, 1, 1.0f);
  EXPECT_EQ(SoundGetChannel(1)->saved.alen, SoundGetChannel(1)->playing.alen);
  EXPECT_EQ(0, SoundGetChannel(1)->loops);
}

// The start offset counts the bytes of the format the mixer opened: a mono cabinet skips 3 s, not
// 6 s, for an offset of 3.
TEST_F(SoundTest, MonoCabinetOpensOneChannelAndOffsetsCountItsBytes) {
  WriteBank();
  gCabinetType = "11";
  Open(4);
  int frequency = 0, channels = 0;
  uint16_t format = 0;
  ASSERT_EQ(1, SoundQuerySpec(&frequency, &format, &channels));
  EXPECT_EQ(1, channels);
  EXPECT_EQ(88200, SoundBytesPerSecond());
  SoundLoadBank("test", 1);
  SoundPlayOnChannel("long", 0, 100, 0, 1, 3.0f);
  SoundChannel* ch = SoundGetChannel(0);
  EXPECT_EQ(3 * 88200u, ch->saved.alen - ch->playing.alen);
}

TEST_F(SoundTest, StartUpFailuresAreLoggedAndLeaveNoTable) {
  SoundSetConfig(2, -1, 44100, 1024, 0x8010);
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, SoundInit());
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find(" - Tried to open -1 channels, but opened "));
  EXPECT_EQ(0, SoundGetChannelCount());
  EXPECT_EQ(-1, SoundPlay("long", -1, 100, 0, 1, 0));
  EXPECT_EQ(-1, SoundSetPanByMask(-1, 50));
  EXPECT_EQ(0, SoundCountByMask(-1));
  EXPECT_EQ(0, SoundMaskIsIdle(-1));
  EXPECT_EQ(0, SoundUpdate());
  Mix_CloseAudio();
}

TEST_F(SoundTest, ByChannelOperationsIgnoreIndicesOutsideTheTable) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  SoundPlay("long", -1, 100, -1, 1, 0);
  for (int bad : {-1, 4, 1000, -100000}) {
    SoundStop(bad);
    SoundAttachObject(bad, 7);
    SoundSetVolume(bad, 10, 0);
    SoundSet3D(bad);
    SoundSet3DOff(bad);
    SoundSetPosition(bad, 1, 2, 3);
    EXPECT_EQ(-1, SoundSetPan(bad, 30)) << bad;
    SoundChannelMarkFinished(bad);
  }
  EXPECT_EQ(1, SoundCountByMask(-1));
  EXPECT_EQ(100.0f, SoundGetChannel(0)->volume);
  EXPECT_EQ(0, SoundGetChannel(0)->attached);
  // The id -1 of a failed play changes and counts nothing.
  SoundStopById(-1);
  SoundSetVolumeById(-1, 5, 0);
  EXPECT_EQ(0, SoundCountById(-1));
  EXPECT_EQ(-1, SoundSetPanById(-1, 10));
  EXPECT_EQ(1, SoundCountByMask(-1));
  // The mixer's end-of-sound mark releases the record at the next step.
  SoundChannelFinished(0);
  EXPECT_EQ(1, SoundCountByMask(-1));
  SoundUpdate();
  EXPECT_EQ(0, SoundCountByMask(-1));
}

TEST_F(SoundTest, AttenuationAndPanTables) {
  struct Dist {
    float d;
    float a;
  } dists[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {75.5f, 0.5f}, {150.0f, 0.0f}, {400.0f, 0.0f}};
  for (const Dist& c : dists) EXPECT_FLOAT_EQ(c.a, SoundAttenuation(c.d)) << c.d;

  SoundSetRange(100, 150, 50, 50, 2, 0.9f);
  struct Pan {
    float x;
    int left, right;
  } pans[] = {{-50, 255, 0}, {0, 127, 128}, {50, 0, 255}, {-80, 255, 0}, {90, 0, 255}};
  for (const Pan& c : pans) {
    int l = -1, r = -1;
    SoundPanLevels(c.x, SoundAttenuation(fabsf(c.x)), &l, &r);
    EXPECT_EQ(c.left, l) << c.x;
    EXPECT_EQ(c.right, r) << c.x;
  }
  // Towards far the level moves to the middle.
  int l = -1, r = -1;
  SoundPanLevels(-50, 0.0f, &l, &r);
  EXPECT_EQ(127, l);

  struct Fixed {
    float pan;
    int left, right;
  } fixed[] = {{50, 128, 127}, {0, 0, 255}, {100, 255, 0}, {-1, 0, 255}};
  for (const Fixed& c : fixed) {
    SoundFixedPanLevels(c.pan, &l, &r);
    EXPECT_EQ(c.left, l) << c.pan;
    EXPECT_EQ(c.right, r) << c.pan;
  }

  // A range of 0 (far = near) is full volume within near and silent beyond, never NaN.
  SoundSetRange(10, 10, 50, 50, 2, 0.9f);
  EXPECT_EQ(1.0f, SoundAttenuation(10.0f));
  EXPECT_EQ(0.0f, SoundAttenuation(10.5f));
  SoundSetRange(10, 5, 50, 50, -3, 4);
  EXPECT_EQ(1.0f, SoundAttenuation(7.0f));
  EXPECT_EQ(0.0f, SoundAttenuation(11.0f));
}

TEST_F(SoundTest, PositionalSoundsFollowTheCameraObjectsAndRamps) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  testenv::FakeFrameClock clock;
  // No camera: the listener stands at the origin.
  const int far = SoundPlayAt("long", -1, 100, -1, 128, 75.5f, 0, 0);
  SoundUpdate();
  SoundChannel* ch = SoundGetChannel(SoundChannelOfId(far));
  EXPECT_FLOAT_EQ(25.0f, ch->effVolume);
  EXPECT_EQ(32, Mix_Volume(SoundChannelOfId(far), -1));
  SoundSetPositionById(far, 200, 0, 0);
  EXPECT_EQ(0.0f, ch->effVolume);
  EXPECT_EQ(1, SoundCountById(far));  // silent, still playing
  SoundSet3DOffById(far);
  SoundUpdate();
  EXPECT_EQ(100.0f, ch->effVolume);

  // A camera moved to x = 100 hears a sound at x = 175.5 as it heard 75.5 at the origin.
  Obj* cam = PlaceAt(Make(OBJSUB_CAM, nullptr, sizeof(ObjCamera)), Vec3{100, 0, 0});
  ASSERT_EQ(0, ObjSetCamSlot(0, cam, cam, cam));
  SoundSetPositionById(far, 175.5f, 0, 0);
  EXPECT_FLOAT_EQ(25.0f, ch->effVolume);

  // An attached sound follows its object and stops within a frame of the object's end.
  Obj* thing = PlaceAt(Folder("thing"), Vec3{101, 0, 0});
  const int near = SoundPlay("long", -1, 80, -1, 128, 0);
  SoundAttachObjectById(near, thing->oid);
  SoundChannel* nch = SoundGetChannel(SoundChannelOfId(near));
  EXPECT_FLOAT_EQ(80.0f, nch->effVolume);
  EXPECT_FLOAT_EQ(101.0f, nch->position.x);
  EXPECT_EQ(near, SoundFindByObject(thing->oid, 0));
  EXPECT_EQ(-1, SoundFindByObject(thing->oid, 1));
  ObjKill(thing);
  ObjFreeKilled();
  SoundUpdate();
  EXPECT_EQ(0, SoundCountById(near));

  // A 2000 ms ramp at half game speed takes 4000 ms of real time.
  SoundSetVolumeById(far, 0, 2000);
  int realMs = 0;
  while (ch->volume > 0.0f && realMs < 10000) {
    clock.Frame(8, 16);
    realMs += 16;
    SoundUpdate();
  }
  EXPECT_EQ(4000, realMs);
  EXPECT_EQ(-1.0f, ch->ramp.to);
  // A volume at once cancels a running ramp and reaches the mixer at the next step.
  SoundSetVolumeById(far, 100, 1000);
  clock.Frame(16, 16);
  SoundUpdate();
  SoundSetVolumeById(far, 30, 0);
  SoundUpdate();
  EXPECT_EQ(30.0f, ch->volume);
  EXPECT_EQ(10, Mix_Volume(SoundChannelOfId(far), -1));  // a quarter of 30 % of 128
}

// A sound on a model's display object is where the model's mesh is: the centre the object keeps,
// not its transform's origin. Other objects, and the parts of a model group, go by the transform.
TEST_F(SoundTest, ASoundOnAModelIsAtTheCentreTheModelKeeps) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  Obj* model = PlaceAt(Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes)), Vec3{10, 0, 0});
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  d->draw.boundCentre = Vec3{40, 0, 0};
  const int id = SoundPlay("long", -1, 100, -1, 128, 0);
  SoundAttachObjectById(id, model->oid);
  SoundChannel* ch = SoundGetChannel(SoundChannelOfId(id));
  EXPECT_FLOAT_EQ(10.0f, ch->position.x);  // not made by the model builder
  d->modelCentre = 1;
  SoundUpdate();
  EXPECT_FLOAT_EQ(40.0f, ch->position.x);
  d->flags |= DISPRES_GROUP_MEMBER;
  SoundUpdate();
  EXPECT_FLOAT_EQ(10.0f, ch->position.x);
}

// The frame step hands the mixer a channel's volume only when it changes; a new start on the
// channel gives the mixer the start's own volume, so the step after it hands its volume over
// again, even the one the step before the start had given.
TEST_F(SoundTest, MixerVolumeFollowsEveryStart) {
  WriteBank();
  Open(1);
  SoundLoadBank("test", 1);
  testenv::FakeFrameClock clock;
  const int first = SoundPlayAt("long", -1, 100, -1, 128, 75.5f, 0, 0);
  SoundUpdate();
  SoundUpdate();
  EXPECT_EQ(32, Mix_Volume(0, -1));                           // a quarter of 128
  const int second = SoundPlay("long", -1, 100, -1, 128, 0);  // takes the only channel
  ASSERT_EQ(0, SoundCountById(first));
  ASSERT_EQ(0, SoundChannelOfId(second));
  EXPECT_EQ(128, Mix_Volume(0, -1));
  SoundSetPositionById(second, 75.5f, 0, 0);
  SoundUpdate();
  EXPECT_EQ(32, Mix_Volume(0, -1));
}

TEST_F(SoundTest, PlayAtObjectStealsTheFarthestChannelOnlyWhenFartherThanTheObject) {
  WriteBank();
  Open(2);
  SoundLoadBank("test", 1);
  Obj* cam = Make(OBJSUB_CAM, nullptr, sizeof(ObjCamera));
  ASSERT_EQ(0, ObjSetCamSlot(0, cam, cam, cam));
  Obj* thing = PlaceAt(Folder("thing"), Vec3{0, 0, 40});
  SoundPlayAt("long", -1, 100, -1, 50, 0, 0, 60);  // channel 0, farther than the object
  SoundPlayAt("long", -1, 100, -1, 50, 0, 0, 10);  // channel 1, nearer
  const int id = SoundPlayAtObject("long", -1, 100, -1, 50, thing->oid, 0);
  EXPECT_EQ(0, SoundChannelOfId(id));
  SoundChannel* ch = SoundGetChannel(0);
  EXPECT_EQ(50, ch->priority);
  EXPECT_EQ(1, ch->attached);
  EXPECT_EQ(thing->oid, ch->objectId);
  EXPECT_FLOAT_EQ(40.0f, ch->position.z);
  // Now both are at most as far as the object: nothing is stolen.
  EXPECT_EQ(-1, SoundPlayAtObject("long", -1, 100, -1, 50, thing->oid, 0));
  // A lower priority is taken by the play one level down.
  SoundGetChannel(1)->priority = 10;
  EXPECT_EQ(1, SoundChannelOfId(SoundPlayAtObject("long", -1, 100, -1, 50, thing->oid, 0)));
  EXPECT_EQ(-1, SoundPlayAtObject("long", -1, 100, -1, 50, 999999, 0));
}

TEST_F(SoundTest, PanSetPathAndDumps) {
  WriteBank();
  Open(4);
  SoundLoadBank("test", 1);
  const int id = SoundPlay("long", -1, 100, -1, 7, 0);
  EXPECT_EQ(0, SoundSetPanById(id, 30));
  EXPECT_EQ(-1, SoundSetPanByMask(0x2, 30));  // free channel
  EXPECT_EQ(0, SoundSetPathByName("long", "", 0, 0, 0, 0));
  EXPECT_EQ(0, SoundSetPathByName(nullptr, "path", 0, 0, 0, 0));
  EXPECT_EQ(0, SoundSetPathByName("long", "nopath", 0, 1, 2, 3));
  SoundChannel* ch = SoundGetChannel(0);
  EXPECT_EQ(1, ch->attached);
  EXPECT_NE(nullptr, ObjGetById(ch->objectId));
  SoundSetListenerByName("long", 3);
  EXPECT_EQ(3, ch->listener);
  const std::string dump = SoundDebugChannels();
  EXPECT_EQ(0u, dump.find("SOUND CHANNEL DEBUG INFO | MASTER VOL: 100.000000\n\n"));
  EXPECT_NE(std::string::npos, dump.find("00 : 100 "));
  EXPECT_NE(std::string::npos, dump.find(" 0000 long\n01 : \n"));
  // Many banks: the text is cut at the buffer's end.
  for (int i = 0; i < 120; i++) SoundLoadBank(("bank" + std::to_string(i)).c_str(), 0);
  EXPECT_EQ(SOUND_DUMP_SIZE - 1u, strlen(SoundDebugBanks()));
}

// Damaged sound files and playlists: logged or skipped, never a crash; the bank still loads.
TEST_F(SoundTest, DamagedFilesAreSkipped) {
  Open(2);
  wavsynth::Desc d;
  d.lengthMs = 50;
  const std::vector<uint8_t> good = wavsynth::WavBytes(wavsynth::Render(d), d.rate, d.channels);
  const std::string base(good.begin(), good.end());
  const std::vector<std::string> malformed = {
      "",
      "RIFF",
      base.substr(0, 30),
      base.substr(0, 44),
      std::string(base).replace(22, 2, std::string("\0\0", 2)),              // no channels
      std::string(base).replace(34, 2, std::string("\x07\0", 2)),            // 7-bit samples
      std::string(base).replace(40, 4, std::string("\xff\xff\xff\x7f", 4)),  // data past the end
  };
  for (size_t i = 0; i < malformed.size(); i++) {
    testenv::WriteFile(roots_.data("snd/bad/sounds/m" + std::to_string(i) + ".wav"), malformed[i]);
  }
  testenv::Mutator mutator(20261214);
  for (int i = 0; i < 40; i++) {
    testenv::WriteFile(roots_.data("snd/bad/sounds/x" + std::to_string(i) + ".wav"), mutator(base));
  }
  testenv::WriteFile(roots_.data("snd/bad/playlists/odd.txt"), std::string(2000, 'x') + "\n\0\n");
  ASSERT_EQ(1, SoundLoadBank("bad", 1));
  for (int i = 0; i < 40; i++) {
    const int id = SoundPlay(("x" + std::to_string(i)).c_str(), -1, 100, 0, 1, 0);
    if (id >= 0) SoundStopById(id);
  }
  EXPECT_EQ(-1, SoundPlay("m0", -1, 100, 0, 1, 0));
  EXPECT_EQ(1, SoundUnloadBank("bad"));
}

}  // namespace

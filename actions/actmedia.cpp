/*
 * Carries out the program instructions that play and steer sounds, video textures and the webcam,
 * change GUI layouts, and animate or clip display objects. The table near the end ties each
 * instruction id to a handler. A handler reads its typed parameters and, where it needs them, the
 * program's head and owner object; it answers -1 when something it requires is missing, PSM_NEXT
 * when finished and PSM_STAY to be called again. Sound instructions work by name, by the channel
 * kept in the program's head, or by label through the head's slot list, so a select or labelled
 * play has to come before the instructions that rely on it. Throbs and timed colours keep their
 * starting values in the instruction's own parameters from the first call on.
 */
#include "actions/actmedia.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "actions/actshared.h"
#include "core/gamelog.h"
#include "core/ramp.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "media/webcam.h"
#include "media/videotex.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/dispappear.h"
#include "objects/scenemgr.h"
#include "ui/czqguiinst.h"

namespace {

typedef int32_t Result;
// Gives the handlers one signature, so that they all fit the function column of the table. In the
// handlers that use them, calls is 0 on the first run of an instruction and ms is the time already
// spent on it.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// As a 32-bit mask, -1 has every bit set, so the same constant serves as "no particular channel"
// for SoundPlay and as "all channels" for SoundStopByMask.
enum { kEveryChannel = -1, kChannels = 32 };

// The subtype tag is tested before the cast, so null or an object of another kind gives null and
// never a wrongly typed pointer.
ObjDispRes* Display(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}
ObjCzqguiRes* Layout(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_CZQGUIRES ? reinterpret_cast<ObjCzqguiRes*>(obj) : nullptr;
}

// Turns a float time into whole milliseconds without an overflowing cast. The negated test sends
// NaN to 0 along with zero and negatives. The limit literal rounds to 2147483648 as a float, and
// the next float below it, 2147483520, still fits an int.
int RampMs(float ms) {
  if (!(ms > 0.0f)) return 0;
  return ms >= 2147483647.0f ? INT32_MAX : static_cast<int>(ms);
}

// ---- Sounds by name ----------------------------------------------------------------------------

HANDLER(SM_SoundPlay) {
  UNUSED_ARGS;
  SM_SoundPlay_Params* p = ActParams<SM_SoundPlay_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->soundName);
  if (name.empty()) return PSM_NEXT;
  // A volume of zero or less means 100 here, so this action cannot start a silent play. The
  // channel and label plays treat volume differently.
  const float volume = p->volume > 0.0f ? p->volume : 100.0f;
  // Low priority wins when both flags are set: low gives 16, high alone 256, neither 128.
  const int priority = p->lowPriority ? 16 : p->highPriority ? 256 : 128;
  const int id = SoundPlay(name, kEveryChannel, volume, ActSoundLoops(p->loop, p->offset), priority,
                           p->offset);
  Obj* owner = ActOwner(c, block);
  // A negative id means there is no play to attach. A missing owner only skips the attachment; the
  // sound plays on.
  if (p->attach && owner && id >= 0) SoundAttachObjectById(id, owner->oid);
  return PSM_NEXT;
}

HANDLER(SM_SoundStop) {
  (void)block, UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  // The name is always tried as a sound first. "ALL", in any letter case, then stops every channel
  // as well.
  SoundStopByName(name);
  if (StrCaseCompare(name, "ALL") == 0) SoundStopByMask(kEveryChannel);
  return PSM_NEXT;
}

HANDLER(SM_SoundSetVolume) {
  (void)block, UNUSED_ARGS;
  SM_SoundSetVol_Params* p = ActParams<SM_SoundSetVol_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->soundName);
  // Capped before the cast, so a very long ramp cannot turn into a negative int.
  const int ramp = p->rampMs > INT32_MAX ? INT32_MAX : static_cast<int>(p->rampMs);
  SoundSetVolumeByName(name, p->volume, ramp);
  return PSM_NEXT;
}

HANDLER(SM_SoundSetPan) {
  (void)block, UNUSED_ARGS;
  SM_SoundSetPan_Params* p = ActParams<SM_SoundSetPan_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->soundName);
  SoundSetPanByName(name, p->pan);
  return PSM_NEXT;
}

HANDLER(SM_SoundSetPosition) {
  (void)block, UNUSED_ARGS;
  SM_SoundSetPos_Params* p = ActParams<SM_SoundSetPos_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->soundName), path(p->path);
  // The highest-numbered flag wins: cam1 and cam3 together give 3, and no flag gives 0. The number
  // is used only when a path is named.
  const int camera = p->cam4 ? 4 : p->cam3 ? 3 : p->cam2 ? 2 : p->cam1 ? 1 : 0;
  if (!path.empty())
    SoundSetPathByName(name, path, camera, p->pos[0], p->pos[1], p->pos[2]);
  else
    SoundSetPositionByName(name, p->pos[0], p->pos[1], p->pos[2]);
  // Needed after both branches: the position or path is set first, then the sound is switched to
  // 3D.
  SoundSet3DByName(name);
  return PSM_NEXT;
}

HANDLER(SM_SoundSetRange) {
  (void)block, UNUSED_ARGS;
  SM_SoundSetRange_Params* p = ActParams<SM_SoundSetRange_Params>(c, params);
  if (!p) return -1;
  // The far distance is stored as a span beyond the near one: near 10 and span 40 pass 10 and 50.
  // One parameter, rangeD, fills both the third and fourth arguments.
  SoundSetRange(p->rangeNear, p->rangeNear + p->rangeSpan, p->rangeD, p->rangeD, p->rangeC,
                p->rangeE);
  return PSM_NEXT;
}

// The owner is required here, so its absence gives -1, whereas the attach flag of SOUND_PLAY and
// the channel and label versions let the program go on.
HANDLER(SM_SoundAttachToPrime) {
  UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const ActText name(p->name);
  SoundAttachObjectByName(name, owner->oid);
  SoundSet3DByName(name);
  return PSM_NEXT;
}

HANDLER(SM_SoundLoadBank) {
  (void)block, UNUSED_ARGS;
  SM_SoundLoadBank_Params* p = ActParams<SM_SoundLoadBank_Params>(c, params);
  if (!p) return -1;
  const ActText bank(p->bank);
  if (!bank.empty()) SoundLoadBank(bank, 0);
  return PSM_NEXT;
}

// ---- Sounds on the selected channel ------------------------------------------------------------

// The selected channel (0..31), or -1 when the program has none.
int Selected(PSM_ExeContext* c, void* block) {
  SM_ParamsHead* head = ActHead(c, block);
  if (!head || head->soundChannel < 0 || head->soundChannel >= kChannels) return -1;
  return head->soundChannel;
}

// Shifting an unsigned 1 lets channel 31 reach the top bit without signed overflow. Channel 3
// gives 8. The & 31 keeps the shift count legal for any int, so numbers outside 0..31 wrap round:
// 35 gives the same mask as 3.
int32_t MaskOf(int channel) { return static_cast<int32_t>(1u << (channel & 31)); }

HANDLER(SM_SoundChannelSelect) {
  UNUSED_ARGS;
  SM_SoundChannelSelect_Params* p = ActParams<SM_SoundChannelSelect_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  // An out-of-range number is ignored and the program goes on with whatever channel it had
  // selected before.
  if (p->channel < 0 || p->channel >= kChannels) return PSM_NEXT;
  // The head remembers the channel for the later channel actions, which fetch it through Selected;
  // the sound layer is told separately by mask.
  head->soundChannel = p->channel;
  SoundSelectChannels(MaskOf(p->channel), 1);
  return PSM_NEXT;
}

HANDLER(SM_SoundChannelRelease) {
  UNUSED_ARGS;
  SM_SoundChannelRelease_Params* p = ActParams<SM_SoundChannelRelease_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (head->soundChannel < kChannels) {
    // The channel's sounds are stopped before its selection is withdrawn from the sound layer.
    SoundStopByMask(MaskOf(p->channel));
    SoundSelectChannels(MaskOf(p->channel), 0);
  }
  return PSM_NEXT;
}

// Without a selected channel this does nothing and the program moves on; the volume, pan, attach
// and play actions for the channel behave the same way.
HANDLER(SM_SoundChannelSoundStop) {
  (void)params, UNUSED_ARGS;
  const int channel = Selected(c, block);
  if (channel >= 0) SoundStopByMask(MaskOf(channel));
  return PSM_NEXT;
}

HANDLER(SM_SoundChannelVolume) {
  UNUSED_ARGS;
  SM_SoundChannelVolume_Params* p = ActParams<SM_SoundChannelVolume_Params>(c, params);
  if (!p) return -1;
  const int channel = Selected(c, block);
  if (channel >= 0) SoundSetVolumeByMask(MaskOf(channel), p->volume, RampMs(p->rampMs));
  return PSM_NEXT;
}

HANDLER(SM_SoundChannelPan) {
  UNUSED_ARGS;
  SM_SoundChannelPan_Params* p = ActParams<SM_SoundChannelPan_Params>(c, params);
  if (!p) return -1;
  const int channel = Selected(c, block);
  if (channel >= 0) SoundSetPanByMask(MaskOf(channel), p->pan);
  return PSM_NEXT;
}

HANDLER(SM_SoundChannelAttachToPrime) {
  (void)params, UNUSED_ARGS;
  const int channel = Selected(c, block);
  Obj* owner = ActOwner(c, block);
  if (channel >= 0 && owner) SoundAttachObjectByMask(MaskOf(channel), owner->oid);
  return PSM_NEXT;
}

HANDLER(SM_SoundChannelPlay) {
  UNUSED_ARGS;
  SM_SoundChannelPlay_Params* p = ActParams<SM_SoundChannelPlay_Params>(c, params);
  if (!p) return -1;
  const int channel = Selected(c, block);
  const ActText name(p->soundName);
  // A volume of exactly 0 skips the play altogether, unlike SOUND_PLAY, which would use 100.
  if (channel < 0 || name.empty() || p->volume == 0.0f) return PSM_NEXT;
  // Priority 300 lies above the 256 that named and labelled plays can reach. ActSoundLoops gets
  // the raw offset, because a negative one turns looping off, while the play itself starts from 0
  // in that case.
  SoundPlayOnChannel(name, channel, p->volume, ActSoundLoops(p->loop, p->offset), 300,
                     static_cast<float>(p->offset > 0 ? p->offset : 0));
  return PSM_NEXT;
}

// ---- Sounds by label ---------------------------------------------------------------------------

bool SlotIs(const SM_SoundLabel& slot, const char* label) {
  // The comparison respects letter case and is bounded by the slot's field. A free slot holds an
  // empty label, which is why the callers turn away empty labels first: one would match every free
  // slot.
  return strncmp(slot.label, label, sizeof slot.label) == 0;
}

// The first free slot; when none is free, the slots of plays that have ended are dropped
// (the others keep their order) and the first free one is taken. Null when every play still
// sounds.
SM_SoundLabel* FreeSlot(SM_ParamsHead* head) {
  // Ended plays keep their slots until the list is full; only then is it compacted. With three
  // slots A, B, C of which B has ended, A stays, C moves to index 1, index 2 is cleared and
  // returned.
  for (SM_SoundLabel& slot : head->soundLabels) {
    if (!slot.label[0]) return &slot;
  }
  int kept = 0;
  for (int i = 0; i < SM_SOUND_LABELS; i++) {
    // A count of 0 means the play no longer sounds, so its slot is not carried over.
    if (SoundCountById(head->soundLabels[i].playId) == 0) continue;
    if (kept != i) head->soundLabels[kept] = head->soundLabels[i];
    kept++;
  }
  // The tail still holds old copies of slots that moved down. Left in place, they would match
  // their label a second time and would not count as free.
  for (int i = kept; i < SM_SOUND_LABELS; i++)
    memset(&head->soundLabels[i], 0, sizeof(SM_SoundLabel));
  return kept < SM_SOUND_LABELS ? &head->soundLabels[kept] : nullptr;
}

HANDLER(SM_SoundLabelPlay) {
  UNUSED_ARGS;
  SM_SoundLabelPlay_Params* p = ActParams<SM_SoundLabelPlay_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  const ActText label(p->label), name(p->soundName);
  if (label.empty() || name.empty()) return PSM_NEXT;
  // A labelled play has priority 256 (SOUND_PLAY's high one) unless it asks for low priority (16);
  // the high-priority flag never lowers it.
  const int priority = p->lowPriority ? 16 : 256;
  // The sound starts before a slot is looked for, so a full list costs only the label: the play
  // goes on and the log says so. The volume is passed as given, with no default of 100.
  const int id = SoundPlay(name, kEveryChannel, p->volume, ActSoundLoops(p->loop, p->offset),
                           priority, p->offset > 0 ? p->offset : 0);
  // A label already in use is not replaced. The new play takes a further slot, and one label can
  // then stand for several plays.
  SM_SoundLabel* slot = FreeSlot(head);
  if (!slot) {
    GameLog("SOUND_LABEL_PLAY: no free label slot, the play of %s is not labelled %s\n", name.text,
            label.text);
    return PSM_NEXT;
  }
  memset(slot, 0, sizeof *slot);
  StrCopyN(slot->label, label, sizeof slot->label);
  slot->playId = id;
  return PSM_NEXT;
}

HANDLER(SM_SoundLabelVolume) {
  UNUSED_ARGS;
  SM_SoundLabelVolume_Params* p = ActParams<SM_SoundLabelVolume_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  const ActText label(p->label);
  if (label.empty()) return PSM_NEXT;
  // Every play under the label is changed, not just the latest. A label with no slot changes
  // nothing.
  for (const SM_SoundLabel& slot : head->soundLabels) {
    if (SlotIs(slot, label)) SoundSetVolumeById(slot.playId, p->volume, RampMs(p->rampMs));
  }
  return PSM_NEXT;
}

// Shared by the two label attach actions, which differ only in where the object id comes from. All
// plays with the label are attached.
void AttachLabel(SM_ParamsHead* head, const char* label, uint32_t objectId) {
  for (const SM_SoundLabel& slot : head->soundLabels) {
    if (SlotIs(slot, label)) SoundAttachObjectById(slot.playId, objectId);
  }
}

HANDLER(SM_SoundLabelAttachToPrime) {
  UNUSED_ARGS;
  SM_SoundLabelAttachToPrime_Params* p = ActParams<SM_SoundLabelAttachToPrime_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  const ActText label(p->label);
  Obj* owner = ActOwner(c, block);
  if (owner && !label.empty()) AttachLabel(head, label, owner->oid);
  return PSM_NEXT;
}

HANDLER(SM_SoundLabelAttachToActor) {
  UNUSED_ARGS;
  SM_SoundLabelAttachToActor_Params* p = ActParams<SM_SoundLabelAttachToActor_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  const ActText label(p->label), actor(p->actor);
  if (label.empty() || actor.empty()) return PSM_NEXT;
  uint32_t id = 0;
  // The actor counts as found only with a return of 0 and a nonzero id. Otherwise nothing is
  // attached and the program still goes on.
  if (SceneManagerActorFind(nullptr, actor, &id) == 0 && id) AttachLabel(head, label, id);
  return PSM_NEXT;
}

// The timeout is in seconds and ms in milliseconds: a timeout of 2.5 has not passed at 2500 but
// has at 2501. Zero or less means no limit. Doubles hold every int32 exactly, which floats do not.
bool TimedOut(float timeout, int32_t ms) {
  return timeout > 0.0f && static_cast<double>(ms) > static_cast<double>(timeout) * 1000.0;
}

// Runs again until the channel has no sound left or the timeout passes. The channel comes from the
// instruction's own parameters, not from the program's selection.
HANDLER(SM_SoundWaitForChannel) {
  (void)block, (void)calls, (void)slice;
  SM_SoundWaitForChannel_Params* p = ActParams<SM_SoundWaitForChannel_Params>(c, params);
  if (!p) return -1;
  if (TimedOut(p->timeout, ms)) return PSM_NEXT;
  return SoundCountByMask(MaskOf(p->channel)) != 0 ? PSM_STAY : PSM_NEXT;
}

HANDLER(SM_SoundWaitForLabel) {
  (void)calls, (void)slice;
  SM_SoundWaitForLabel_Params* p = ActParams<SM_SoundWaitForLabel_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  const ActText label(p->label);
  if (label.empty() || TimedOut(p->timeout, ms)) return PSM_NEXT;
  // When several plays share the label, only the last slot counts. FreeSlot fills slots from the
  // front and keeps their order when compacting, so that one is the newest play. An unknown label
  // ends the wait at once.
  const SM_SoundLabel* last = nullptr;
  for (const SM_SoundLabel& slot : head->soundLabels) {
    if (SlotIs(slot, label)) last = &slot;
  }
  return last && SoundCountById(last->playId) != 0 ? PSM_STAY : PSM_NEXT;
}

// ---- Videos ------------------------------------------------------------------------------------

Obj* Movie(Obj* owner) { return owner ? ObjFindChildBySub(owner, OBJSUB_GLCGZVIDTEX) : nullptr; }
Obj* OggMovie(Obj* owner) {
  return owner ? ObjFindChildBySub(owner, OBJSUB_OGGPLAYERVIDTEX) : nullptr;
}
// Also fills info as a side effect. A null video or a failed query counts as not open.
bool Open(Obj* video, VideoTexInfo* info) {
  return video && VideoTexGetInfo(video, info) == 0 && info->open;
}
// Widens the id to match the %lu of the messages and prints 0 when there is no owner.
unsigned long IdOf(const Obj* obj) { return obj ? static_cast<unsigned long>(obj->oid) : 0ul; }

HANDLER(SM_VideoPlay) {
  UNUSED_ARGS;
  SM_Video_Play_Params* p = ActParams<SM_Video_Play_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const ActText name(p->name);
  // The second call runs only if the first returns a negative value, so GLCGZ is preferred and Ogg
  // is the fallback. If neither can play the name, the owner object itself is killed.
  if (VideoTexPlayGlcgz(owner, name, 1.0f, p->loop, p->videoValue, p->videoFlag, p->texSlot) < 0 &&
      VideoTexPlayOgg(owner, name, 1.0f, p->loop, p->videoValue, p->videoFlag, p->texSlot) < 0) {
    ObjKill(owner);
  }
  return PSM_NEXT;
}

HANDLER(SM_VideoStop) {
  (void)params, UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  if (!owner) return -1;
  // Stops one video at most: the Ogg child is looked at only when no GLCGZ child exists.
  if (Obj* movie = Movie(owner))
    VideoTexStopGlcgz(movie);
  else if (Obj* ogg = OggMovie(owner))
    VideoTexStopOgg(ogg);
  return PSM_NEXT;
}

HANDLER(SM_VideoWatch) {
  UNUSED_ARGS;
  SM_Frame* p = ActParams<SM_Frame>(c, params);
  if (!p) return -1;
  Obj* owner = ActOwner(c, block);
  // Either video can end the wait, by having ended or by reaching the requested frame. With frames
  // at 0 or below only the end counts. A video that is absent or cannot be queried is skipped, and
  // if that holds for both, the action keeps waiting.
  for (Obj* video : {Movie(owner), OggMovie(owner)}) {
    VideoTexInfo info;
    if (!video || VideoTexGetInfo(video, &info) != 0) continue;
    if (info.state == VIDEOTEX_ENDED) return PSM_NEXT;
    if (p->frames > 0 && info.frame >= p->frames) return PSM_NEXT;
  }
  return PSM_STAY;
}

HANDLER(SM_VideoGotoFrame) {
  UNUSED_ARGS;
  SM_Video_GotoFrame_Params* p = ActParams<SM_Video_GotoFrame_Params>(c, params);
  if (!p) {
    printf("SM_Video_GotoFrame(): null data\n");
    return -1;
  }
  Obj* owner = ActOwner(c, block);
  VideoTexInfo info;
  int rc = 0;
  // An Ogg video is tried when the GLCGZ one is absent or not open. With neither open, rc stays 0
  // and nothing is printed. The extra value goes to the GLCGZ player only.
  if (Obj* movie = Movie(owner); Open(movie, &info)) {
    rc = VideoTexGotoFrameGlcgz(movie, p->frame, p->value);
  } else if (Obj* ogg = OggMovie(owner); Open(ogg, &info)) {
    rc = VideoTexGotoFrameOgg(ogg, p->frame);
  }
  if (rc < 0) {
    printf("SM_Video_GotoFrame(): Failed to set video to frame (oid: %lu, ec: %i)\n", IdOf(owner),
           rc);
  }
  return PSM_NEXT;
}

HANDLER(SM_VideoLoop) {
  UNUSED_ARGS;
  SM_VideoLoop_Params* p = ActParams<SM_VideoLoop_Params>(c, params);
  if (!p) {
    printf("SM_Video_Loop(): null data\n");
    return -1;
  }
  Obj* owner = ActOwner(c, block);
  // Looping is changed on a GLCGZ child only; an owner with just an Ogg child gets the message.
  if (Obj* movie = Movie(owner))
    VideoTexSetLoop(movie, p->loop);
  else
    printf("SM_Video_Loop(): GLCGZ movie does not exist (oid: %lu)\n", IdOf(owner));
  return PSM_NEXT;
}

HANDLER(SM_VideoSetSpeed) {
  UNUSED_ARGS;
  SM_Speed* p = ActParams<SM_Speed>(c, params);
  if (!p) {
    printf("SM_Video_SetSpeed(): null data\n");
    return -1;
  }
  Obj* owner = ActOwner(c, block);
  VideoTexInfo info;
  Obj* movie = Movie(owner);
  Obj* ogg = OggMovie(owner);
  // The choice rests on which child exists, not on which is open: a GLCGZ child that is not open
  // gives a message, and the Ogg child is not tried.
  if (movie) {
    if (Open(movie, &info))
      VideoTexSetSpeed(movie, p->speed);
    else
      printf("SM_Video_SetSpeed(): GLCGZ movie does not exist (oid: %lu)\n", IdOf(owner));
  } else if (ogg) {
    if (Open(ogg, &info))
      VideoTexSetSpeed(ogg, p->speed);
    else
      printf("SM_Video_SetSpeed(): Ogg movie does not exist (oid: %lu)\n", IdOf(owner));
  } else {
    printf("SM_Video_SetSpeed(): Movie does not exist (oid: %lu)\n", IdOf(owner));
  }
  return PSM_NEXT;
}

// ---- Webcam ------------------------------------------------------------------------------------

HANDLER(SM_WebcamSetStream) {
  (void)block, UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  // The camera is checked before the parameters, and missing parameters only skip the call, so
  // this action never fails the program.
  if (!WebcamIsOpen()) {
    printf("SM_WebcamSetStream(): WARNING - Webcam not available!\n");
    return PSM_NEXT;
  }
  if (p) WebcamSetStream(p->on);
  return PSM_NEXT;
}

HANDLER(SM_WebcamTakeSnapshot) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  if (WebcamIsOpen())
    WebcamTakeSnapshot();
  else
    printf("SM_WebcamTakeSnapshot(): WARNING - Webcam not available!\n");
  return PSM_NEXT;
}

// ---- Layouts and display objects ---------------------------------------------------------------

// The owner as a GUI layout object, or null (the layout actions then fail).
Obj* LayoutOwner(PSM_ExeContext* c, void* block) {
  Obj* owner = ActOwner(c, block);
  // The check is on the layout type, but the plain object is returned because the czqgui calls
  // take that.
  return Layout(owner) ? owner : nullptr;
}

HANDLER(SM_LayoutItemSwapRes) {
  UNUSED_ARGS;
  SM_LayoutSwapRes_Params* p = ActParams<SM_LayoutSwapRes_Params>(c, params);
  Obj* owner = LayoutOwner(c, block);
  if (!p || !owner) return -1;
  const ActText layout(p->layoutName), item(p->itemName), res(p->resName);
  czqgui_SetItemText(owner, layout, item, res);
  return PSM_NEXT;
}

HANDLER(SM_LayoutItemKill) {
  UNUSED_ARGS;
  SM_LayoutSetAlpha_Params* p = ActParams<SM_LayoutSetAlpha_Params>(c, params);
  Obj* owner = LayoutOwner(c, block);
  if (!p || !owner) return -1;
  const ActText layout(p->layoutName), item(p->itemName);
  // An empty item name kills the owner, whatever layout name was given. A named item that is not
  // found leaves everything alone. The alpha in the shared parameter type is not used here.
  if (item.empty())
    ObjKill(owner);
  else if (Obj* found = czqgui_FindSubItemObject(owner, layout, item))
    ObjKill(found);
  return PSM_NEXT;
}

const float kKeep = NAN;  // a colour component ObjSetRGBA leaves as it is

HANDLER(SM_LayoutItemSetAlpha) {
  UNUSED_ARGS;
  SM_LayoutSetAlpha_Params* p = ActParams<SM_LayoutSetAlpha_Params>(c, params);
  Obj* owner = LayoutOwner(c, block);
  if (!p || !owner) return -1;
  const ActText layout(p->layoutName), item(p->itemName);
  // An empty item name addresses the whole layout object. Its red, green and blue are passed as
  // kKeep, so only the alpha changes.
  if (!item.empty()) {
    czqgui_SetItemAlpha(owner, layout, item, p->alpha);
  } else if (Obj* found = czqgui_FindLayoutObject(owner, layout)) {
    ObjSetRGBA(found, 0, kKeep, kKeep, kKeep, p->alpha);
  }
  return PSM_NEXT;
}

HANDLER(SM_LayoutItemSetColor) {
  UNUSED_ARGS;
  SM_LayoutSetColor_Params* p = ActParams<SM_LayoutSetColor_Params>(c, params);
  Obj* owner = LayoutOwner(c, block);
  if (!p || !owner) return -1;
  const ActText layout(p->layoutName), item(p->itemName);
  // The cast cannot give null here, since LayoutOwner has already checked the type. Kind 1 goes
  // through the layout setters and may colour the whole layout; kind 0 needs an item name and
  // writes into that item's display object, leaving its alpha alone.
  const uint32_t kind = Layout(owner)->isLayout;
  if (kind == 1) {
    if (!item.empty()) {
      czqgui_SetItemColor(owner, layout, item, p->r, p->g, p->b);
    } else if (Obj* found = czqgui_FindLayoutObject(owner, layout)) {
      ObjSetRGBA(found, 0, p->r, p->g, p->b, kKeep);
    }
  } else if (kind == 0) {
    if (item.empty()) return PSM_NEXT;
    ObjDispRes* d = Display(czqgui_FindSubItemObject(owner, layout, item));
    if (d) {
      d->colour[0] = p->r;
      d->colour[1] = p->g;
      d->colour[2] = p->b;
    } else {
      printf("SM_Layout_SetColor: subitem %s not found!\n", item.text);
    }
  } else {
    printf("SM_Layout_SetColor: CZQGUI type not supported!\n");
  }
  return PSM_NEXT;
}

HANDLER(SM_BttnThrob) {
  (void)slice;
  SM_BttnThrob_Params* p = ActParams<SM_BttnThrob_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  Obj* owner = ActOwner(c, block);
  // The target: a layout's item and its velocity object, the owner display object and the
  // program's velocity object, or that velocity object alone.
  ObjDispRes* target = nullptr;
  Obj* velObj = nullptr;
  if (Layout(owner)) {
    const ActText layout(p->layoutName), item(p->itemName);
    if (Obj* found = czqgui_FindSubItemObject(owner, layout, item)) {
      target = Display(found);
      velObj = ObjFindChildVel(found);
    }
  }
  // Reached also when a layout's named item is not found. The owner is then no display object, so
  // target stays null and only the program's velocity object can throb.
  if (!target && !velObj) {
    target = Display(owner);
    velObj = ObjGetById(head->vel);
  }
  // The object may come from a stored id, so its subtype is checked before the cast.
  ObjVel* vel =
      velObj && velObj->lnk.sub == OBJSUB_VEL ? reinterpret_cast<ObjVel*>(velObj) : nullptr;
  // The originals are saved once. Later calls multiply these and not the current values; otherwise
  // the factors would pile up from call to call, and there would be nothing to restore at the end.
  if (calls == 0) {
    if (target) memcpy(p->savedColor, target->colour, sizeof p->savedColor);
    if (vel) {
      p->savedScale[0] = vel->scale.x;
      p->savedScale[1] = vel->scale.y;
      p->savedScale[2] = vel->scale.z;
    }
  }
  auto restore = [&]() {
    if (target) memcpy(target->colour, p->savedColor, sizeof p->savedColor);
    if (vel) {
      vel->scale = Vec3{p->savedScale[0], p->savedScale[1], p->savedScale[2]};
      ObjVelBuildMatrix(vel);
    }
  };
  // With a positive duration the throb ends once the time on it exceeds the duration.
  if (p->duration > 0 && ms > p->duration) {
    restore();
    return PSM_NEXT;
  }
  // The rate is in cycles per millisecond, and d maps the wave from -1..1 to 0..1. At rate 0.001,
  // d is 0.5 at 0 ms, 1 at 250 ms, 0 at 750 ms and 0.5 again at 1000 ms, so a throb starts halfway
  // between low and high.
  float phase = static_cast<float>(ms) * p->rate;
  const float d = (ActThrobWave(phase) + 1.0f) * 0.5f;
  if (p->scaleFlag && vel) {
    const float f = LerpClamped(p->scaleLow, p->scaleHigh, d);
    vel->scale = Vec3{p->savedScale[0] * f, p->savedScale[1] * f, p->savedScale[2] * f};
    // The flag is set and the matrix rebuilt after each scale change, so that the matrix follows
    // the new scale.
    vel->flags |= OBJVEL_SCALE;
    ObjVelBuildMatrix(vel);
  }
  if (p->colorFlag && target) {
    const float f = LerpClamped(p->colorLow, p->colorHigh, d);
    for (int i = 0; i < 3; i++) target->colour[i] = p->savedColor[i] * f;
  }
  const ActText trigger(p->trigger);
  // Without a trigger name only the duration can end the throb; with no positive duration either,
  // it goes on.
  if (trigger.empty()) return PSM_STAY;
  const bool fired = TriggerIsFired(0, trigger) > 0;
  // With whileFired set, the throb lasts as long as the trigger is fired; otherwise it lasts until
  // the trigger fires. Both ways out restore the saved colour and scale.
  if (p->whileFired ? fired : !fired) return PSM_STAY;
  restore();
  return PSM_NEXT;
}

HANDLER(SM_TextSetMaxSize) {
  UNUSED_ARGS;
  SM_TextSize_Params* p = ActParams<SM_TextSize_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  ObjDispRes* d = Display(ActOwner(c, block));
  // Waits, and does not fail, until the owner is a display object carrying the text flag.
  if (!d || !(d->flags & DISPRES_TEXT)) return PSM_STAY;
  if (p->widthFlag) d->maxTextSize[0] = static_cast<float>(p->maxWidth);
  if (p->heightFlag) d->maxTextSize[1] = static_cast<float>(p->maxHeight);
  return PSM_NEXT;
}

HANDLER(SM_TimedColorSet) {
  (void)slice;
  SM_TimedColorChangeParams* p = ActParams<SM_TimedColorChangeParams>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return -1;
  // The pointers lead into the instruction's parameters, so what the first call works out is still
  // there on later calls.
  float* target[4] = {&p->r, &p->g, &p->b, &p->a};
  const int32_t use[4] = {p->useR, p->useG, p->useB, p->useA};
  if (calls == 0) {
    if (ObjGetRGBA(owner, &p->start[0], &p->start[1], &p->start[2], &p->start[3]) != 0) return -1;
    // Turns a relative colour into an absolute target once. From a start of 0.5, a value of 0.25
    // becomes 0.75 with add and 0.125 with multiply; add wins if both are set.
    for (int i = 0; i < 4; i++) {
      if (p->add)
        *target[i] += p->start[i];
      else if (p->multiply)
        *target[i] *= p->start[i];
    }
  }
  float v[4];
  // A duration of 0 (or below) sets the colour at once.
  const float f = p->duration > 0.0f ? static_cast<float>(ms) / p->duration : 1.0f;
  // Written as a negation so that a NaN fraction also counts as finished and the action cannot
  // wait forever.
  const bool done = !(f < 1.0f);
  for (int i = 0; i < 4; i++) {
    // A component not in use is held at its starting value. At the end the target itself is taken,
    // free of rounding error. For example, from 0.2 to 0.6 with duration 1000, the value at ms 250
    // is 0.3.
    const float to = use[i] ? *target[i] : p->start[i];
    v[i] = done ? to : p->start[i] + f * (to - p->start[i]);
  }
  ObjSetRGBA(owner, 0, v[0], v[1], v[2], v[3]);
  return done ? PSM_NEXT : PSM_STAY;
}

HANDLER(SM_SetClipBox) {
  UNUSED_ARGS;
  SM_SetClipBox_Params* p = ActParams<SM_SetClipBox_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  // The owner's clip region: a child, or the sibling after it that ObjCreateClipRegion made.
  Obj* found = ObjFindChildBySub(owner, OBJSUB_CLIP_REGION);
  // The walk ends at the first node that is not an object. The target check matters because a
  // sibling clip region may belong to a different object.
  for (IListNode* n = owner->lnk.next; !found && n && n->type == OBJ_NODE_OBJECT; n = n->next) {
    if (n->sub == OBJSUB_CLIP_REGION &&
        reinterpret_cast<ObjClipRegion*>(ObjFromNode(n))->target == owner->oid) {
      found = ObjFromNode(n);
    }
  }
  if (found) {
    ObjClipRegion* clip = reinterpret_cast<ObjClipRegion*>(found);
    // An existing region is resized in place, so repeating the action does not stack up regions.
    clip->cornerA = Vec3{p->x0, p->y0, 0.0f};
    clip->cornerB = Vec3{p->x1, p->y1, 0.0f};
  } else {
    ObjCreateClipRegion(owner, p->x0, p->y0, p->x1, p->y1, 0);
  }
  return PSM_NEXT;
}

// The type text names the parameter struct and should agree with the one the handler passes to
// ActParams, since the compiler does not compare the two. The remaining columns are the same for
// every row here.
#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// Rows stand in ascending id order, with gaps in the numbering.
const PSM_Action kRows[] = {
    ROW(140, "WEBCAM_SET_STREAM", "SM_OnOff", SM_WebcamSetStream),
    ROW(141, "WEBCAM_TAKE_SNAPSHOT", "NULL", SM_WebcamTakeSnapshot),
    ROW(148, "TIMED_COLOR_SET", "SM_TimedColorChangeParams", SM_TimedColorSet),
    ROW(158, "SOUND_PLAY", "SM_SoundPlay_Params", SM_SoundPlay),
    ROW(159, "SOUND_STOP", "SM_Name", SM_SoundStop),
    ROW(160, "SOUND_SET_VOLUME", "SM_SoundSetVol_Params", SM_SoundSetVolume),
    ROW(161, "SOUND_SET_PAN", "SM_SoundSetPan_Params", SM_SoundSetPan),
    ROW(162, "SOUND_SET_RANGE", "SM_SoundSetRange_Params", SM_SoundSetRange),
    ROW(163, "SOUND_SET_POSITION", "SM_SoundSetPos_Params", SM_SoundSetPosition),
    ROW(164, "SOUND_ATTACH_TO_PRIME", "SM_Name", SM_SoundAttachToPrime),
    ROW(165, "SOUND_LOAD_BANK", "SM_SoundLoadBank_Params", SM_SoundLoadBank),
    ROW(166, "SOUND_CHANNEL_SELECT", "SM_SoundChannelSelect_Params", SM_SoundChannelSelect),
    ROW(167, "SOUND_CHANNEL_PLAY", "SM_SoundChannelPlay_Params", SM_SoundChannelPlay),
    ROW(168, "SOUND_CHANNEL_VOLUME", "SM_SoundChannelVolume_Params", SM_SoundChannelVolume),
    ROW(169, "SOUND_CHANNEL_PAN", "SM_SoundChannelPan_Params", SM_SoundChannelPan),
    ROW(170, "SOUND_CHANNEL_SOUND_STOP", "NULL", SM_SoundChannelSoundStop),
    ROW(171, "SOUND_CHANNEL_RELEASE", "SM_SoundChannelRelease_Params", SM_SoundChannelRelease),
    ROW(172, "SOUND_CHANNEL_ATTACH_TO_PRIME", "SM_SoundChannelAttachToPrime_Params",
        SM_SoundChannelAttachToPrime),
    ROW(173, "SOUND_LABEL_PLAY", "SM_SoundLabelPlay_Params", SM_SoundLabelPlay),
    ROW(174, "SOUND_LABEL_VOLUME", "SM_SoundLabelVolume_Params", SM_SoundLabelVolume),
    ROW(175, "SOUND_LABEL_ATTACH_TO_PRIME", "SM_SoundLabelAttachToPrime_Params",
        SM_SoundLabelAttachToPrime),
    ROW(176, "SOUND_LABEL_ATTACH_TO_ACTOR", "SM_SoundLabelAttachToActor_Params",
        SM_SoundLabelAttachToActor),
    ROW(177, "SOUND_WAITFOR_CHANNEL", "SM_SoundWaitForChannel_Params", SM_SoundWaitForChannel),
    ROW(178, "SOUND_WAITFOR_LABEL", "SM_SoundWaitForLabel_Params", SM_SoundWaitForLabel),
    ROW(203, "SET_CLIPBOX", "SM_SetClipBox_Params", SM_SetClipBox),
    ROW(204, "VIDEO_PLAY", "SM_Video_Play_Params", SM_VideoPlay),
    ROW(205, "VIDEO_STOP", "SM_Name", SM_VideoStop),
    ROW(206, "VIDEO_WATCH", "SM_Frame", SM_VideoWatch),
    ROW(207, "VIDEO_GOTO_FRAME", "SM_Video_GotoFrame_Params", SM_VideoGotoFrame),
    ROW(208, "VIDEO_SET_SPEED", "SM_Speed", SM_VideoSetSpeed),
    ROW(209, "VIDEO_LOOP", "SM_VideoLoop_Params", SM_VideoLoop),
    ROW(220, "LAYOUT_ITEM_SWAPRES", "SM_LayoutSwapRes_Params", SM_LayoutItemSwapRes),
    ROW(221, "LAYOUT_ITEM_SETALPHA", "SM_LayoutSetAlpha_Params", SM_LayoutItemSetAlpha),
    ROW(222, "LAYOUT_ITEM_KILL", "SM_LayoutSetAlpha_Params", SM_LayoutItemKill),
    ROW(223, "LAYOUT_ITEM_SETCOLOR", "SM_LayoutSetColor_Params", SM_LayoutItemSetColor),
    ROW(224, "BTTN_THROB", "SM_BttnThrob_Params", SM_BttnThrob),
    ROW(226, "TEXT_SET_MAXSIZE", "SM_TextSize_Params", SM_TextSetMaxSize),
};
#undef ROW

}  // namespace

// Turns the loop flag and start offset into the loop count for the play calls. No loop gives 0;
// with loop set, offset 0 gives -1, a positive offset -2, and a negative offset 0, so that the
// sound is not looped.
int ActSoundLoops(int loop, int offset) {
  if (!loop) return 0;
  if (offset > 0) return -2;
  return offset == 0 ? -1 : 0;
}

// A triangle wave with period 1: 0 at phase 0, 1 at 0.25, 0 at 0.5, -1 at 0.75 and 0 again at 1.
// Larger phases keep only their fraction, so 2.25 gives 1. Negative, infinite or NaN phases count
// as 0.
float ActThrobWave(float phase) {
  if (!isfinite(phase) || phase < 0.0f) phase = 0.0f;
  if (phase > 1.0f) phase -= floorf(phase);
  if (phase < 0.25f) return phase * 4.0f;
  if (phase < 0.75f) return 1.0f - (phase - 0.25f) * 4.0f;
  return -1.0f + (phase - 0.75f) * 4.0f;
}

// The table is static, so the caller must not free it. A null count is allowed and skips the size.
const PSM_Action* ActMediaRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

/*
 * Describes the parameter structs of the actions as data and has the engine's core check that
 * description. Each struct gets a list of its members, closed by an empty entry, and each list is
 * then tied to a type name and a sizeof in one table of types. That table goes to
 * CoreRTDT_CheckMirrors in a single call, and its answer is the answer of the function. Control
 * runs straight through, with no branch or loop here, and no state is kept beyond constant tables.
 * A struct changed in the header needs its list changed here as well, since only the sizes follow
 * by themselves.
 */
#include "actions/actparams.h"

#include "datatypes/rtdtcore.h"

// Returns the int of CoreRTDT_CheckMirrors unchanged, so the meaning of the result is set there
// and not here. The tables are static const locals: they are set up once, later calls use the same
// ones, and pointers to them stay valid after the return. A new struct needs two additions, a
// member list above and a row in kTypes below. With only the list, the code still compiles but the
// struct is not checked.
int ActParamsCheckMirrors() {
// Shortens the entries, and lives only until the #undef after the last list. The struct is named
// again in every entry because nothing else links an entry to its struct, so a list pasted from
// another one must have the struct changed in each M.
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  // The trailing {} is an entry with all fields zero or null, and it marks the end of the list. A
  // row of kTypes carries only a pointer to the list and no length, so without the {} a reader
  // could not tell where to stop and would run past the array. This list therefore has two
  // elements for one member. New members go before the {}, as anything after it lies beyond the
  // end mark.
  static const RTDTMirrorMember kSMName[] = {M(SM_Name, name), {}};
  static const RTDTMirrorMember kSMLabel[] = {M(SM_Label, label), {}};
  // The flags on and off are two members of the struct and not one with two values, so each has
  // its own entry.
  static const RTDTMirrorMember kSMOnOff[] = {M(SM_OnOff, on), M(SM_OnOff, off), {}};
  static const RTDTMirrorMember kSMFrame[] = {M(SM_Frame, frames), {}};
  static const RTDTMirrorMember kSMSpeed[] = {M(SM_Speed, speed), {}};
  static const RTDTMirrorMember kSMTime[] = {M(SM_Time, ms), {}};
  // List names follow the struct name with a k in front and the later underscores dropped:
  // SM_PostFx_Params gives kSMPostFxParams. The strings in kTypes keep the underscores, so a
  // search for one spelling does not find the other.
  static const RTDTMirrorMember kSMPostFxParams[] = {
      M(SM_PostFx_Params, name), M(SM_PostFx_Params, time), {}};
  // The member called unused is listed like the rest. It still takes up room in the struct, and
  // the sizeof in kTypes counts that room, so removing it from the struct as clutter would change
  // the size that is checked.
  static const RTDTMirrorMember kSMUseGlowParams[] = {
      M(SM_UseGlow_Params, color), M(SM_UseGlow_Params, glowA),   M(SM_UseGlow_Params, unused),
      M(SM_UseGlow_Params, glowB), M(SM_UseGlow_Params, emitter), {}};
  // The size of this array is left to the compiler, four members and the end entry making five
  // elements, so adding a member needs no count to be changed.
  static const RTDTMirrorMember kSMRunProgramParams[] = {M(SM_RunProgram_Params, program),
                                                         M(SM_RunProgram_Params, wait),
                                                         M(SM_RunProgram_Params, sequential),
                                                         M(SM_RunProgram_Params, instanceId),
                                                         {}};
  // Shares program, wait, sequential and instanceId with SM_RunProgram_Params, but free and params
  // stand before instanceId here. The two structs are described separately, and a member added to
  // one is not picked up by the other.
  static const RTDTMirrorMember kSMRunProgWithParamsPtrParams[] = {
      M(SM_RunProgWithParamsPtr_Params, program),
      M(SM_RunProgWithParamsPtr_Params, wait),
      M(SM_RunProgWithParamsPtr_Params, sequential),
      M(SM_RunProgWithParamsPtr_Params, free),
      M(SM_RunProgWithParamsPtr_Params, params),
      M(SM_RunProgWithParamsPtr_Params, instanceId),
      {}};
  // The order of the entries is actor, then program. Both names also occur in other structs of
  // this file, so a wrong struct name inside M would not have to fail to compile.
  static const RTDTMirrorMember kSMActorProgramParams[] = {
      M(SM_ActorProgram_Params, actor), M(SM_ActorProgram_Params, program), {}};
  static const RTDTMirrorMember kSMSleepRndParams[] = {
      M(SM_SleepRnd_Params, sleepMin), M(SM_SleepRnd_Params, sleepMax), {}};
  // One entry stands for a member as a whole, whatever its type. If labels holds several values,
  // they are still covered by this single entry and are not listed one by one.
  static const RTDTMirrorMember kSMGosubRndParams[] = {M(SM_GosubRnd_Params, labels), {}};
  // The double M in the list name is no slip: the first belongs to SM and the second to MSleep.
  // Four separate flags name the clocks here, useReal among them, whereas SM_GameSpeedBlend_Params
  // has no useReal.
  static const RTDTMirrorMember kSMMSleepTimerParams[] = {M(SM_MSleep_Timer_Params, ms),
                                                          M(SM_MSleep_Timer_Params, useGame),
                                                          M(SM_MSleep_Timer_Params, useReal),
                                                          M(SM_MSleep_Timer_Params, useAlt),
                                                          M(SM_MSleep_Timer_Params, usePhys),
                                                          M(SM_MSleep_Timer_Params, elapsed),
                                                          {}};
  static const RTDTMirrorMember kSMProgramFlagsParams[] = {M(SM_ProgramFlags_Params, realTime), {}};
  // Here unused lies between enable and event in the list, so a reader matching this list against
  // the struct should expect a member there that carries no meaning in its name.
  static const RTDTMirrorMember kSMSetEventActionParams[] = {M(SM_SetEventAction_Params, enable),
                                                             M(SM_SetEventAction_Params, unused),
                                                             M(SM_SetEventAction_Params, event),
                                                             {}};
  // The event comes first and is followed by six separate flags for the receivers. A further kind
  // of receiver would be a new member and so needs its own entry before the {}.
  static const RTDTMirrorMember kSMLocalEventParams[] = {
      M(SM_LocalEvent_Params, event),          M(SM_LocalEvent_Params, toOwner),
      M(SM_LocalEvent_Params, toChildren),     M(SM_LocalEvent_Params, toSiblings),
      M(SM_LocalEvent_Params, toParent),       M(SM_LocalEvent_Params, toAttached),
      M(SM_LocalEvent_Params, toAttachTarget), {}};
  static const RTDTMirrorMember kSMSendActorEventParams[] = {
      M(SM_SendActorEvent_Params, actor), M(SM_SendActorEvent_Params, event), {}};
  static const RTDTMirrorMember kSMTwoTrigParams[] = {
      M(SM_TwoTrig_Params, trigger), M(SM_TwoTrig_Params, fire), {}};
  // The trigger, the timeout and the flag fireOnTimeout appear again in SM_WaitForBr_Params, but
  // each struct has its own copy of them. Changing the type of one leaves the other as it was.
  static const RTDTMirrorMember kSMWaitForTriggerParams[] = {
      M(SM_WaitForTrigger_Params, trigger),
      M(SM_WaitForTrigger_Params, timeout),
      M(SM_WaitForTrigger_Params, fireOnTimeout),
      {}};
  // Of the three branch structs, this one and SM_BrOnAdj_Params have a gosub member beside the
  // label, while SM_BrOnFlag_Params has none. A gosub entry copied into the flag list would name a
  // member that its list does not show.
  static const RTDTMirrorMember kSMBrOnTrigParams[] = {M(SM_BrOnTrig_Params, trigger),
                                                       M(SM_BrOnTrig_Params, label),
                                                       M(SM_BrOnTrig_Params, gosub),
                                                       {}};
  static const RTDTMirrorMember kSMBrOnAdjParams[] = {M(SM_BrOnAdj_Params, group),
                                                      M(SM_BrOnAdj_Params, adjName),
                                                      M(SM_BrOnAdj_Params, label),
                                                      M(SM_BrOnAdj_Params, gosub),
                                                      {}};
  static const RTDTMirrorMember kSMBrOnFlagParams[] = {M(SM_BrOnFlag_Params, member),
                                                       M(SM_BrOnFlag_Params, value),
                                                       M(SM_BrOnFlag_Params, label),
                                                       {}};
  // Has the same four member names as the next list, but names comes before timeout here and after
  // it there. Since both structs have all four, an M line pasted from one list to the other with
  // the wrong struct name, such as M(SM_WaitForActor_Params, timeout) in kSMWaitForParams, still
  // names a real member and compiles. The mistake would then describe the wrong struct.
  static const RTDTMirrorMember kSMWaitForActorParams[] = {M(SM_WaitForActor_Params, names),
                                                           M(SM_WaitForActor_Params, timeout),
                                                           M(SM_WaitForActor_Params, killOnTimeout),
                                                           M(SM_WaitForActor_Params, killed),
                                                           {}};
  static const RTDTMirrorMember kSMWaitForParams[] = {M(SM_WaitFor_Params, timeout),
                                                      M(SM_WaitFor_Params, names),
                                                      M(SM_WaitFor_Params, killOnTimeout),
                                                      M(SM_WaitFor_Params, killed),
                                                      {}};
  // Begins like SM_WaitFor_Params with timeout and names, then puts the two labels and the trigger
  // in front of killOnTimeout. The members from killOnTimeout on thus do not stand at the same
  // place in both lists, and one list cannot serve for both structs.
  static const RTDTMirrorMember kSMWaitForBrParams[] = {M(SM_WaitForBr_Params, timeout),
                                                        M(SM_WaitForBr_Params, names),
                                                        M(SM_WaitForBr_Params, doneLabel),
                                                        M(SM_WaitForBr_Params, trigger),
                                                        M(SM_WaitForBr_Params, triggerLabel),
                                                        M(SM_WaitForBr_Params, killOnTimeout),
                                                        M(SM_WaitForBr_Params, fireOnTimeout),
                                                        M(SM_WaitForBr_Params, killed),
                                                        {}};
  // The struct name is general on purpose of the list: it says nothing about which action reads
  // it, so a change to names has to be followed through each user of SM_ActorNames_Params and not
  // only through one action.
  static const RTDTMirrorMember kSMActorNamesParams[] = {M(SM_ActorNames_Params, names), {}};
  static const RTDTMirrorMember kSMActorGhostParams[] = {M(SM_ActorGhost_Params, actor), {}};
  // Has flags for the game, alternate and physics clocks, the three whose scales the object
  // actions handle. The members start and elapsed are listed beside the target and duration, as
  // they are part of the same struct and count in its size.
  static const RTDTMirrorMember kSMGameSpeedBlendParams[] = {
      M(SM_GameSpeedBlend_Params, useGame),  M(SM_GameSpeedBlend_Params, useAlt),
      M(SM_GameSpeedBlend_Params, usePhys),  M(SM_GameSpeedBlend_Params, target),
      M(SM_GameSpeedBlend_Params, duration), M(SM_GameSpeedBlend_Params, start),
      M(SM_GameSpeedBlend_Params, elapsed),  {}};
  static const RTDTMirrorMember kSMPlayScene[] = {
      M(SM_PlayScene, scene), M(SM_PlayScene, startArg), {}};
  // The three channels are separate members, so each has an entry. Other structs with r, g and b,
  // such as SM_GlobalAmbient_Params and SM_LayoutSetColor_Params, hold their own channels as
  // direct members and do not go through SM_RGB, so a change of type here does not reach them.
  static const RTDTMirrorMember kSMRGB[] = {M(SM_RGB, r), M(SM_RGB, g), M(SM_RGB, b), {}};
  static const RTDTMirrorMember kSMLambda[] = {M(SM_Lambda, lambda), {}};
  // The four grab modes are four members and not one number, and the list opens with unused. With
  // the rectangle of x, y, width and height that makes nine members, so ten elements with the end
  // entry.
  static const RTDTMirrorMember kSMScreenGrabParams[] = {
      M(SM_ScreenGrab_Params, unused),    M(SM_ScreenGrab_Params, grabMode1),
      M(SM_ScreenGrab_Params, grabMode2), M(SM_ScreenGrab_Params, grabMode3),
      M(SM_ScreenGrab_Params, grabMode4), M(SM_ScreenGrab_Params, x),
      M(SM_ScreenGrab_Params, y),         M(SM_ScreenGrab_Params, width),
      M(SM_ScreenGrab_Params, height),    {}};
  static const RTDTMirrorMember kSMWaterPlaneParams[] = {M(SM_WaterPlane_Params, name),
                                                         M(SM_WaterPlane_Params, reflectScale),
                                                         M(SM_WaterPlane_Params, reflectColor),
                                                         {}};
  static const RTDTMirrorMember kSMWindParams[] = {M(SM_Wind_Params, name), {}};
  static const RTDTMirrorMember kSMGlobalAmbientParams[] = {
      M(SM_GlobalAmbient_Params, ambientOn), M(SM_GlobalAmbient_Params, r),
      M(SM_GlobalAmbient_Params, g),         M(SM_GlobalAmbient_Params, b),
      M(SM_GlobalAmbient_Params, intensity), {}};
  // The list keeps the lower-case i of the type name, and the string in kTypes does too. Case
  // matters in both the identifier and the text.
  static const RTDTMirrorMember kSMintAB[] = {M(SM_intAB, a), M(SM_intAB, b), {}};
  // Two sets of three members, the second with alt in its names, follow the on flag. A value added
  // to one set needs its own entry, and a partner in the other set needs another.
  static const RTDTMirrorMember kSMCamGMotionParams[] = {M(SM_Cam_GMotion_Params, on),
                                                         M(SM_Cam_GMotion_Params, rangeX),
                                                         M(SM_Cam_GMotion_Params, rangeY),
                                                         M(SM_Cam_GMotion_Params, driftSpeed),
                                                         M(SM_Cam_GMotion_Params, altRangeX),
                                                         M(SM_Cam_GMotion_Params, altRangeY),
                                                         M(SM_Cam_GMotion_Params, altDriftSpeed),
                                                         {}};
  // The place of unused differs between the sound structs: here it lies between highPriority and
  // lowPriority, in SM_SoundLabelPlay_Params it comes before both, and SM_SoundChannelPlay_Params
  // has no priorities at all. Check the struct itself before copying an entry order from one to
  // the next.
  static const RTDTMirrorMember kSMSoundPlayParams[] = {M(SM_SoundPlay_Params, soundName),
                                                        M(SM_SoundPlay_Params, volume),
                                                        M(SM_SoundPlay_Params, loop),
                                                        M(SM_SoundPlay_Params, highPriority),
                                                        M(SM_SoundPlay_Params, unused),
                                                        M(SM_SoundPlay_Params, lowPriority),
                                                        M(SM_SoundPlay_Params, attach),
                                                        M(SM_SoundPlay_Params, offset),
                                                        {}};
  static const RTDTMirrorMember kSMSoundSetVolParams[] = {M(SM_SoundSetVol_Params, soundName),
                                                          M(SM_SoundSetVol_Params, volume),
                                                          M(SM_SoundSetVol_Params, rampMs),
                                                          {}};
  static const RTDTMirrorMember kSMSoundSetPanParams[] = {
      M(SM_SoundSetPan_Params, soundName), M(SM_SoundSetPan_Params, pan), {}};
  // The four camera flags are numbered from 1 to 4 and are separate members, so none of them can
  // be reached by index through this table.
  static const RTDTMirrorMember kSMSoundSetPosParams[] = {M(SM_SoundSetPos_Params, soundName),
                                                          M(SM_SoundSetPos_Params, pos),
                                                          M(SM_SoundSetPos_Params, path),
                                                          M(SM_SoundSetPos_Params, unused),
                                                          M(SM_SoundSetPos_Params, cam1),
                                                          M(SM_SoundSetPos_Params, cam2),
                                                          M(SM_SoundSetPos_Params, cam3),
                                                          M(SM_SoundSetPos_Params, cam4),
                                                          {}};
  // Five members are described one by one although their names form a series. Only the names tell
  // them apart here, so a swap of two entries is easy to miss when reading.
  static const RTDTMirrorMember kSMSoundSetRangeParams[] = {
      M(SM_SoundSetRange_Params, rangeNear), M(SM_SoundSetRange_Params, rangeSpan),
      M(SM_SoundSetRange_Params, rangeC),    M(SM_SoundSetRange_Params, rangeD),
      M(SM_SoundSetRange_Params, rangeE),    {}};
  static const RTDTMirrorMember kSMSoundLoadBankParams[] = {M(SM_SoundLoadBank_Params, bank), {}};
  static const RTDTMirrorMember kSMSoundChannelSelectParams[] = {
      M(SM_SoundChannelSelect_Params, channel), {}};
  static const RTDTMirrorMember kSMSoundChannelReleaseParams[] = {
      M(SM_SoundChannelRelease_Params, channel), {}};
  // This struct has no channel member, unlike those for select and release. The same holds for the
  // pan and play structs of the channels, so none of the three can say by itself which channel is
  // meant.
  static const RTDTMirrorMember kSMSoundChannelVolumeParams[] = {
      M(SM_SoundChannelVolume_Params, volume), M(SM_SoundChannelVolume_Params, rampMs), {}};
  static const RTDTMirrorMember kSMSoundChannelPanParams[] = {M(SM_SoundChannelPan_Params, pan),
                                                              {}};
  static const RTDTMirrorMember kSMSoundChannelPlayParams[] = {
      M(SM_SoundChannelPlay_Params, soundName), M(SM_SoundChannelPlay_Params, volume),
      M(SM_SoundChannelPlay_Params, loop),      M(SM_SoundChannelPlay_Params, unused),
      M(SM_SoundChannelPlay_Params, offset),    {}};
  // Differs from SM_SoundChannelPlay_Params by more than the label in front: offset comes before
  // unused here and after it there, and the two priority flags follow.
  static const RTDTMirrorMember kSMSoundLabelPlayParams[] = {
      M(SM_SoundLabelPlay_Params, label),
      M(SM_SoundLabelPlay_Params, soundName),
      M(SM_SoundLabelPlay_Params, volume),
      M(SM_SoundLabelPlay_Params, loop),
      M(SM_SoundLabelPlay_Params, offset),
      M(SM_SoundLabelPlay_Params, unused),
      M(SM_SoundLabelPlay_Params, highPriority),
      M(SM_SoundLabelPlay_Params, lowPriority),
      {}};
  static const RTDTMirrorMember kSMSoundLabelVolumeParams[] = {
      M(SM_SoundLabelVolume_Params, label),
      M(SM_SoundLabelVolume_Params, volume),
      M(SM_SoundLabelVolume_Params, rampMs),
      {}};
  static const RTDTMirrorMember kSMSoundLabelAttachToPrimeParams[] = {
      M(SM_SoundLabelAttachToPrime_Params, label), {}};
  static const RTDTMirrorMember kSMSoundLabelAttachToActorParams[] = {
      M(SM_SoundLabelAttachToActor_Params, label), M(SM_SoundLabelAttachToActor_Params, actor), {}};
  // Waiting for a channel and waiting for a label have the same shape, one key and a timeout, but
  // the key has another name in each. They stay two structs with two lists, because every M is
  // bound to one struct.
  static const RTDTMirrorMember kSMSoundWaitForChannelParams[] = {
      M(SM_SoundWaitForChannel_Params, channel), M(SM_SoundWaitForChannel_Params, timeout), {}};
  static const RTDTMirrorMember kSMSoundWaitForLabelParams[] = {
      M(SM_SoundWaitForLabel_Params, label), M(SM_SoundWaitForLabel_Params, timeout), {}};
  // The struct names of the video group are not formed alike: SM_Video_Play_Params and
  // SM_Video_GotoFrame_Params have an underscore after Video, SM_VideoLoop_Params has not. The
  // strings in kTypes copy this exactly.
  static const RTDTMirrorMember kSMVideoPlayParams[] = {
      M(SM_Video_Play_Params, name),      M(SM_Video_Play_Params, loop),
      M(SM_Video_Play_Params, videoFlag), M(SM_Video_Play_Params, videoValue),
      M(SM_Video_Play_Params, texSlot),   {}};
  static const RTDTMirrorMember kSMVideoGotoFrameParams[] = {
      M(SM_Video_GotoFrame_Params, frame), M(SM_Video_GotoFrame_Params, value), {}};
  static const RTDTMirrorMember kSMVideoLoopParams[] = {M(SM_VideoLoop_Params, loop), {}};
  // The member unused parts the two corners: x0 and y0 stand before it, x1 and y1 after it. The
  // four coordinates are thus not one unbroken run in this list.
  static const RTDTMirrorMember kSMSetClipBoxParams[] = {
      M(SM_SetClipBox_Params, x0), M(SM_SetClipBox_Params, y0), M(SM_SetClipBox_Params, unused),
      M(SM_SetClipBox_Params, x1), M(SM_SetClipBox_Params, y1), {}};
  // This list and the next three all start with layoutName and itemName. The shared start is
  // repeated in each struct and not taken from a common base, so a change to it has to be made
  // four times, in the structs and in these lists.
  static const RTDTMirrorMember kSMLayoutSwapResParams[] = {M(SM_LayoutSwapRes_Params, layoutName),
                                                            M(SM_LayoutSwapRes_Params, itemName),
                                                            M(SM_LayoutSwapRes_Params, resName),
                                                            {}};
  static const RTDTMirrorMember kSMLayoutSetAlphaParams[] = {
      M(SM_LayoutSetAlpha_Params, layoutName),
      M(SM_LayoutSetAlpha_Params, itemName),
      M(SM_LayoutSetAlpha_Params, alpha),
      {}};
  static const RTDTMirrorMember kSMLayoutSetColorParams[] = {
      M(SM_LayoutSetColor_Params, layoutName), M(SM_LayoutSetColor_Params, itemName),
      M(SM_LayoutSetColor_Params, r),          M(SM_LayoutSetColor_Params, g),
      M(SM_LayoutSetColor_Params, b),          {}};
  // The longest list here, with fourteen members and fifteen elements. The scale and the color
  // each have a flag, a low and a high value, and savedColor and savedScale close the list in the
  // opposite order, color first.
  static const RTDTMirrorMember kSMBttnThrobParams[] = {M(SM_BttnThrob_Params, layoutName),
                                                        M(SM_BttnThrob_Params, itemName),
                                                        M(SM_BttnThrob_Params, duration),
                                                        M(SM_BttnThrob_Params, trigger),
                                                        M(SM_BttnThrob_Params, whileFired),
                                                        M(SM_BttnThrob_Params, rate),
                                                        M(SM_BttnThrob_Params, scaleFlag),
                                                        M(SM_BttnThrob_Params, scaleLow),
                                                        M(SM_BttnThrob_Params, scaleHigh),
                                                        M(SM_BttnThrob_Params, colorFlag),
                                                        M(SM_BttnThrob_Params, colorLow),
                                                        M(SM_BttnThrob_Params, colorHigh),
                                                        M(SM_BttnThrob_Params, savedColor),
                                                        M(SM_BttnThrob_Params, savedScale),
                                                        {}};
  static const RTDTMirrorMember kSMTextSizeParams[] = {M(SM_TextSize_Params, widthFlag),
                                                       M(SM_TextSize_Params, maxWidth),
                                                       M(SM_TextSize_Params, heightFlag),
                                                       M(SM_TextSize_Params, maxHeight),
                                                       {}};
  // Each channel has a use flag directly before its value, so the entries alternate: useR, r,
  // useG, g and so on to a. The type name has no underscore before Params, unlike its neighbours,
  // and the string in kTypes must keep it that way.
  static const RTDTMirrorMember kSMTimedColorChangeParams[] = {
      M(SM_TimedColorChangeParams, useR),
      M(SM_TimedColorChangeParams, r),
      M(SM_TimedColorChangeParams, useG),
      M(SM_TimedColorChangeParams, g),
      M(SM_TimedColorChangeParams, useB),
      M(SM_TimedColorChangeParams, b),
      M(SM_TimedColorChangeParams, useA),
      M(SM_TimedColorChangeParams, a),
      M(SM_TimedColorChangeParams, duration),
      M(SM_TimedColorChangeParams, multiply),
      M(SM_TimedColorChangeParams, add),
      M(SM_TimedColorChangeParams, start),
      {}};
  // Works with one target member where SM_TimedColorChangeParams has four channels with flags.
  // Both have duration and start, so those two entries are alike except for the struct in M.
  static const RTDTMirrorMember kSMColorBlendParams[] = {M(SM_ColorBlend_Params, target),
                                                         M(SM_ColorBlend_Params, duration),
                                                         M(SM_ColorBlend_Params, start),
                                                         {}};
  static const RTDTMirrorMember kSMBlendParams[] = {M(SM_Blend_Params, unused),
                                                    M(SM_Blend_Params, alpha),
                                                    M(SM_Blend_Params, addAlpha),
                                                    M(SM_Blend_Params, kinds),
                                                    {}};
  static const RTDTMirrorMember kSMZBufferParams[] = {
      M(SM_ZBuffer_Params, zOn), M(SM_ZBuffer_Params, zOff), {}};
  static const RTDTMirrorMember kSMDepthBlendThresParams[] = {
      M(SM_DepthBlendThres_Params, threshold), {}};
  // The entry values stands for the whole member, like labels in kSMGosubRndParams. If its size
  // changes, the sizeof in kTypes follows without an edit, while the entry stays the same.
  static const RTDTMirrorMember kSMSetOutlineParams[] = {M(SM_SetOutline_Params, on),
                                                         M(SM_SetOutline_Params, eighth),
                                                         M(SM_SetOutline_Params, values),
                                                         {}};
  static const RTDTMirrorMember kSMSwapTexParams[] = {
      M(SM_SwapTex_Params, image), M(SM_SwapTex_Params, slot), {}};
  // The five colors are five separate members. Nothing in this table says that only one may be
  // set, so such a rule has to be kept by the code that reads the struct.
  static const RTDTMirrorMember kSMUseSolidTexParams[] = {
      M(SM_UseSolidTex_Params, white), M(SM_UseSolidTex_Params, black),
      M(SM_UseSolidTex_Params, red),   M(SM_UseSolidTex_Params, green),
      M(SM_UseSolidTex_Params, blue),  {}};
  static const RTDTMirrorMember kSMUseActorTexParams[] = {M(SM_UseActorTex_Params, actor),
                                                          M(SM_UseActorTex_Params, actorSlot),
                                                          M(SM_UseActorTex_Params, ownerSlot),
                                                          {}};
  static const RTDTMirrorMember kSMBlend3dSettingsParams[] = {
      M(SM_Blend3dSettings_Params, name), M(SM_Blend3dSettings_Params, time), {}};
  // Repeats on and off from SM_OnOff and adds adaptive. It is a type of its own, and its list has
  // to be kept up by hand if SM_OnOff changes.
  static const RTDTMirrorMember kSMOnOffSmart[] = {
      M(SM_OnOffSmart, on), M(SM_OnOffSmart, off), M(SM_OnOffSmart, adaptive), {}};
  // The digits in these member names are part of the identifiers and are not read by the table. A
  // change of the value behind one of them needs no edit here, but a rename does.
  static const RTDTMirrorMember kSMSetRenderOptionsParams[] = {
      M(SM_SetRenderOptions_Params, unused),
      M(SM_SetRenderOptions_Params, mode4096),
      M(SM_SetRenderOptions_Params, mode8192),
      M(SM_SetRenderOptions_Params, keep100000),
      M(SM_SetRenderOptions_Params, bit20),
      M(SM_SetRenderOptions_Params, bit40),
      {}};
  static const RTDTMirrorMember kSMSetRenderflagsParams[] = {M(SM_SetRenderflags_Params, flag), {}};
  static const RTDTMirrorMember kSMForceSortOrderParams[] = {M(SM_ForceSortOrder_Params, clear),
                                                             M(SM_ForceSortOrder_Params, mode1000),
                                                             M(SM_ForceSortOrder_Params, mode2000),
                                                             M(SM_ForceSortOrder_Params, sortKey),
                                                             {}};
#undef M
  // One row for each list above, in the same order, 78 of each, which makes a missing row easy to
  // find. The string, the sizeof and the list in a row must belong to the same struct, but nothing
  // ties them together: a copied row with one part left unchanged still compiles and pairs the
  // size of one struct with the members of another. The lists have to be defined before this table
  // because the rows point to them.
  static const RTDTMirrorType kTypes[] = {
      {"SM_Name", sizeof(SM_Name), kSMName},
      {"SM_Label", sizeof(SM_Label), kSMLabel},
      {"SM_OnOff", sizeof(SM_OnOff), kSMOnOff},
      {"SM_Frame", sizeof(SM_Frame), kSMFrame},
      {"SM_Speed", sizeof(SM_Speed), kSMSpeed},
      {"SM_Time", sizeof(SM_Time), kSMTime},
      {"SM_PostFx_Params", sizeof(SM_PostFx_Params), kSMPostFxParams},
      {"SM_UseGlow_Params", sizeof(SM_UseGlow_Params), kSMUseGlowParams},
      {"SM_RunProgram_Params", sizeof(SM_RunProgram_Params), kSMRunProgramParams},
      {"SM_RunProgWithParamsPtr_Params", sizeof(SM_RunProgWithParamsPtr_Params),
       kSMRunProgWithParamsPtrParams},
      {"SM_ActorProgram_Params", sizeof(SM_ActorProgram_Params), kSMActorProgramParams},
      {"SM_SleepRnd_Params", sizeof(SM_SleepRnd_Params), kSMSleepRndParams},
      {"SM_GosubRnd_Params", sizeof(SM_GosubRnd_Params), kSMGosubRndParams},
      {"SM_MSleep_Timer_Params", sizeof(SM_MSleep_Timer_Params), kSMMSleepTimerParams},
      {"SM_ProgramFlags_Params", sizeof(SM_ProgramFlags_Params), kSMProgramFlagsParams},
      {"SM_SetEventAction_Params", sizeof(SM_SetEventAction_Params), kSMSetEventActionParams},
      {"SM_LocalEvent_Params", sizeof(SM_LocalEvent_Params), kSMLocalEventParams},
      {"SM_SendActorEvent_Params", sizeof(SM_SendActorEvent_Params), kSMSendActorEventParams},
      {"SM_TwoTrig_Params", sizeof(SM_TwoTrig_Params), kSMTwoTrigParams},
      {"SM_WaitForTrigger_Params", sizeof(SM_WaitForTrigger_Params), kSMWaitForTriggerParams},
      {"SM_BrOnTrig_Params", sizeof(SM_BrOnTrig_Params), kSMBrOnTrigParams},
      {"SM_BrOnAdj_Params", sizeof(SM_BrOnAdj_Params), kSMBrOnAdjParams},
      {"SM_BrOnFlag_Params", sizeof(SM_BrOnFlag_Params), kSMBrOnFlagParams},
      {"SM_WaitForActor_Params", sizeof(SM_WaitForActor_Params), kSMWaitForActorParams},
      {"SM_WaitFor_Params", sizeof(SM_WaitFor_Params), kSMWaitForParams},
      {"SM_WaitForBr_Params", sizeof(SM_WaitForBr_Params), kSMWaitForBrParams},
      {"SM_ActorNames_Params", sizeof(SM_ActorNames_Params), kSMActorNamesParams},
      {"SM_ActorGhost_Params", sizeof(SM_ActorGhost_Params), kSMActorGhostParams},
      {"SM_GameSpeedBlend_Params", sizeof(SM_GameSpeedBlend_Params), kSMGameSpeedBlendParams},
      {"SM_PlayScene", sizeof(SM_PlayScene), kSMPlayScene},
      {"SM_RGB", sizeof(SM_RGB), kSMRGB},
      {"SM_Lambda", sizeof(SM_Lambda), kSMLambda},
      {"SM_ScreenGrab_Params", sizeof(SM_ScreenGrab_Params), kSMScreenGrabParams},
      {"SM_WaterPlane_Params", sizeof(SM_WaterPlane_Params), kSMWaterPlaneParams},
      {"SM_Wind_Params", sizeof(SM_Wind_Params), kSMWindParams},
      {"SM_GlobalAmbient_Params", sizeof(SM_GlobalAmbient_Params), kSMGlobalAmbientParams},
      {"SM_intAB", sizeof(SM_intAB), kSMintAB},
      {"SM_Cam_GMotion_Params", sizeof(SM_Cam_GMotion_Params), kSMCamGMotionParams},
      {"SM_SoundPlay_Params", sizeof(SM_SoundPlay_Params), kSMSoundPlayParams},
      {"SM_SoundSetVol_Params", sizeof(SM_SoundSetVol_Params), kSMSoundSetVolParams},
      {"SM_SoundSetPan_Params", sizeof(SM_SoundSetPan_Params), kSMSoundSetPanParams},
      {"SM_SoundSetPos_Params", sizeof(SM_SoundSetPos_Params), kSMSoundSetPosParams},
      {"SM_SoundSetRange_Params", sizeof(SM_SoundSetRange_Params), kSMSoundSetRangeParams},
      {"SM_SoundLoadBank_Params", sizeof(SM_SoundLoadBank_Params), kSMSoundLoadBankParams},
      {"SM_SoundChannelSelect_Params", sizeof(SM_SoundChannelSelect_Params),
       kSMSoundChannelSelectParams},
      {"SM_SoundChannelRelease_Params", sizeof(SM_SoundChannelRelease_Params),
       kSMSoundChannelReleaseParams},
      {"SM_SoundChannelVolume_Params", sizeof(SM_SoundChannelVolume_Params),
       kSMSoundChannelVolumeParams},
      {"SM_SoundChannelPan_Params", sizeof(SM_SoundChannelPan_Params), kSMSoundChannelPanParams},
      {"SM_SoundChannelPlay_Params", sizeof(SM_SoundChannelPlay_Params), kSMSoundChannelPlayParams},
      {"SM_SoundLabelPlay_Params", sizeof(SM_SoundLabelPlay_Params), kSMSoundLabelPlayParams},
      {"SM_SoundLabelVolume_Params", sizeof(SM_SoundLabelVolume_Params), kSMSoundLabelVolumeParams},
      {"SM_SoundLabelAttachToPrime_Params", sizeof(SM_SoundLabelAttachToPrime_Params),
       kSMSoundLabelAttachToPrimeParams},
      {"SM_SoundLabelAttachToActor_Params", sizeof(SM_SoundLabelAttachToActor_Params),
       kSMSoundLabelAttachToActorParams},
      {"SM_SoundWaitForChannel_Params", sizeof(SM_SoundWaitForChannel_Params),
       kSMSoundWaitForChannelParams},
      {"SM_SoundWaitForLabel_Params", sizeof(SM_SoundWaitForLabel_Params),
       kSMSoundWaitForLabelParams},
      {"SM_Video_Play_Params", sizeof(SM_Video_Play_Params), kSMVideoPlayParams},
      {"SM_Video_GotoFrame_Params", sizeof(SM_Video_GotoFrame_Params), kSMVideoGotoFrameParams},
      {"SM_VideoLoop_Params", sizeof(SM_VideoLoop_Params), kSMVideoLoopParams},
      {"SM_SetClipBox_Params", sizeof(SM_SetClipBox_Params), kSMSetClipBoxParams},
      {"SM_LayoutSwapRes_Params", sizeof(SM_LayoutSwapRes_Params), kSMLayoutSwapResParams},
      {"SM_LayoutSetAlpha_Params", sizeof(SM_LayoutSetAlpha_Params), kSMLayoutSetAlphaParams},
      {"SM_LayoutSetColor_Params", sizeof(SM_LayoutSetColor_Params), kSMLayoutSetColorParams},
      {"SM_BttnThrob_Params", sizeof(SM_BttnThrob_Params), kSMBttnThrobParams},
      {"SM_TextSize_Params", sizeof(SM_TextSize_Params), kSMTextSizeParams},
      {"SM_TimedColorChangeParams", sizeof(SM_TimedColorChangeParams), kSMTimedColorChangeParams},
      {"SM_ColorBlend_Params", sizeof(SM_ColorBlend_Params), kSMColorBlendParams},
      {"SM_Blend_Params", sizeof(SM_Blend_Params), kSMBlendParams},
      {"SM_ZBuffer_Params", sizeof(SM_ZBuffer_Params), kSMZBufferParams},
      {"SM_DepthBlendThres_Params", sizeof(SM_DepthBlendThres_Params), kSMDepthBlendThresParams},
      {"SM_SetOutline_Params", sizeof(SM_SetOutline_Params), kSMSetOutlineParams},
      {"SM_SwapTex_Params", sizeof(SM_SwapTex_Params), kSMSwapTexParams},
      {"SM_UseSolidTex_Params", sizeof(SM_UseSolidTex_Params), kSMUseSolidTexParams},
      {"SM_UseActorTex_Params", sizeof(SM_UseActorTex_Params), kSMUseActorTexParams},
      {"SM_Blend3dSettings_Params", sizeof(SM_Blend3dSettings_Params), kSMBlend3dSettingsParams},
      {"SM_OnOffSmart", sizeof(SM_OnOffSmart), kSMOnOffSmart},
      {"SM_SetRenderOptions_Params", sizeof(SM_SetRenderOptions_Params), kSMSetRenderOptionsParams},
      {"SM_SetRenderflags_Params", sizeof(SM_SetRenderflags_Params), kSMSetRenderflagsParams},
      {"SM_ForceSortOrder_Params", sizeof(SM_ForceSortOrder_Params), kSMForceSortOrderParams},
  };
  // This table has no {} at its end, so its length is passed instead. The division gives the
  // number of rows, 78 as it stands, and grows with each new row. It works only because kTypes is
  // an array in this scope; through a pointer, sizeof would give the size of the pointer. The cast
  // turns the unsigned size into the int that is passed.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

/*
 * Checks that the C++ parameter records still match the type registry's description of them. One
 * static table per record lists its members and ends in an empty entry; kTypes then ties each
 * table to the record's registered name and its compiled size, and a single call hands the whole
 * set to CoreRTDT_CheckMirrors. The result of that call is returned unchanged. Nothing is built at
 * run time beyond these constant tables, so a change to a record means changing its struct and its
 * member table together.
 */
#include "actions/actmotionparams.h"

#include "datatypes/rtdtcore.h"

// The tables are function-local statics, so the pointers kTypes keeps to them stay valid after the
// return, and a second call reuses the same data.
int ActMotionParamsCheckMirrors() {
// M is a shorthand for the rows below and is undefined again after the last member table. Since it
// takes the type and the member as written, a renamed or removed member stops the build here and
// does not go stale unnoticed.
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  // SM_OV_Params is the one record here that is declared in objects/objxform.h, so an edit over
  // there has to be carried into this list. Each table decays to a bare pointer in kTypes and
  // loses its length, which is why the closing empty entry must stay last.
  static const RTDTMirrorMember kSMOVParams[] = {
      M(SM_OV_Params, useX),        M(SM_OV_Params, x),        M(SM_OV_Params, useY),
      M(SM_OV_Params, y),           M(SM_OV_Params, useZ),     M(SM_OV_Params, z),
      M(SM_OV_Params, add),         M(SM_OV_Params, mul),      M(SM_OV_Params, camSpace),
      M(SM_OV_Params, camRelative), M(SM_OV_Params, objSpace), {}};
  // The two flags fill bytes 0 to 7, so x, y and z sit at 8, 12 and 16 and the record takes 20
  // bytes.
  static const RTDTMirrorMember kSMOVBoundsParams[] = {
      M(SM_OV_Bounds_Params, lower), M(SM_OV_Bounds_Params, upper), M(SM_OV_Bounds_Params, x),
      M(SM_OV_Bounds_Params, y),     M(SM_OV_Bounds_Params, z),     {}};
  // Seven 32-bit words put all at byte 24 and make 28 bytes. Swapping two of them, say rot and
  // rotVel, would leave that size unchanged, so the size in kTypes cannot reveal such a mistake.
  static const RTDTMirrorMember kSMBoundsTypesParams[] = {
      M(SM_BoundsTypes_Params, trans), M(SM_BoundsTypes_Params, transVel),
      M(SM_BoundsTypes_Params, rot),   M(SM_BoundsTypes_Params, rotVel),
      M(SM_BoundsTypes_Params, scale), M(SM_BoundsTypes_Params, scaleVel),
      M(SM_BoundsTypes_Params, all),   {}};
  // This 16-byte component has its own table because SM_OVRand_Params names x, y and z only as
  // whole members and does not list what is inside them.
  static const RTDTMirrorMember kSMOVRandComp[] = {M(SM_OVRand_Comp, use),
                                                   M(SM_OVRand_Comp, randSign),
                                                   M(SM_OVRand_Comp, min),
                                                   M(SM_OVRand_Comp, max),
                                                   {}};
  // Three 16-byte components come first, so add lands at 48, mul at 52 and camSpace at 56. The
  // unused word at 60 still counts: it holds objSpace at 64.
  static const RTDTMirrorMember kSMOVRandParams[] = {
      M(SM_OVRand_Params, x),      M(SM_OVRand_Params, y),        M(SM_OVRand_Params, z),
      M(SM_OVRand_Params, add),    M(SM_OVRand_Params, mul),      M(SM_OVRand_Params, camSpace),
      M(SM_OVRand_Params, unused), M(SM_OVRand_Params, objSpace), {}};
  // Four flags and then limit at byte 16 make 20 bytes. The wait record and both branch records
  // embed this type, so growing it by one word would shift whatever follows the tests in all of
  // them.
  static const RTDTMirrorMember kSMOVTest[] = {M(SM_OV_Test, use),   M(SM_OV_Test, greater),
                                               M(SM_OV_Test, less),  M(SM_OV_Test, equal),
                                               M(SM_OV_Test, limit), {}};
  // Three tests of 20 bytes put timeout at 3 * 20 = 60, and its four bytes bring the record to 64.
  static const RTDTMirrorMember kSMOVWaitParams[] = {M(SM_OV_Wait_Params, x),
                                                     M(SM_OV_Wait_Params, y),
                                                     M(SM_OV_Wait_Params, z),
                                                     M(SM_OV_Wait_Params, timeout),
                                                     {}};
  // The start is laid out like the wait record, but byte 60 holds the label text here instead of a
  // timeout. The label takes 64 bytes, so gosub follows at 124.
  static const RTDTMirrorMember kSMOVBrParams[] = {
      M(SM_OV_Br_Params, x),     M(SM_OV_Br_Params, y),     M(SM_OV_Br_Params, z),
      M(SM_OV_Br_Params, label), M(SM_OV_Br_Params, gosub), {}};
  // The unused member is an array of two words and gets one row as a whole. It pushes test to byte
  // 8, and the block is 8 + 20 = 28 bytes long.
  static const RTDTMirrorMember kSMOVBrBlock[] = {
      M(SM_OV_Br_Block, unused), M(SM_OV_Br_Block, test), {}};
  // Three blocks of 28 bytes end at 84. Two more unused words lead to label at 92, and gosub comes
  // at 92 + 64 = 156. These unused words belong to the record itself and are separate from the
  // pair inside each block.
  static const RTDTMirrorMember kSMOVBrParamsfmt[] = {M(SM_OV_Br_Params_fmt, screenX),
                                                      M(SM_OV_Br_Params_fmt, screenY),
                                                      M(SM_OV_Br_Params_fmt, dist),
                                                      M(SM_OV_Br_Params_fmt, unused),
                                                      M(SM_OV_Br_Params_fmt, label),
                                                      M(SM_OV_Br_Params_fmt, gosub),
                                                      {}};
  // Six words make 24 bytes. The absolute flag at 16 stands between two floats, speed at 12 and
  // dist at 20, so the order here is easy to get wrong when editing.
  static const RTDTMirrorMember kSMMoveParams[] = {M(SM_Move_Params, x),
                                                   M(SM_Move_Params, y),
                                                   M(SM_Move_Params, z),
                                                   M(SM_Move_Params, speed),
                                                   M(SM_Move_Params, absolute),
                                                   M(SM_Move_Params, dist),
                                                   {}};
  // Position, frame count and two ease words reach byte 24, where the unused word sits. The start
  // position follows at 28, 32 and 36 as three separate floats, so it needs three rows, unlike the
  // Vec3 starts of SM_MoveTo_Params.
  static const RTDTMirrorMember kSMMoveToEaseParams[] = {M(SM_MoveToEase_Params, x),
                                                         M(SM_MoveToEase_Params, y),
                                                         M(SM_MoveToEase_Params, z),
                                                         M(SM_MoveToEase_Params, frames),
                                                         M(SM_MoveToEase_Params, easeIn),
                                                         M(SM_MoveToEase_Params, easeOut),
                                                         M(SM_MoveToEase_Params, unused),
                                                         M(SM_MoveToEase_Params, startX),
                                                         M(SM_MoveToEase_Params, startY),
                                                         M(SM_MoveToEase_Params, startZ),
                                                         {}};
  // Position, rotation and scale each take seven words in the same order: use flag, three values,
  // frames, ease in, ease out. The groups therefore begin at 0, 28 and 56, usePivot lands at 84,
  // and the three Vec3 starts at 92, 104 and 116 are one row each.
  static const RTDTMirrorMember kSMMoveToParams[] = {M(SM_MoveTo_Params, usePos),
                                                     M(SM_MoveTo_Params, posX),
                                                     M(SM_MoveTo_Params, posY),
                                                     M(SM_MoveTo_Params, posZ),
                                                     M(SM_MoveTo_Params, posFrames),
                                                     M(SM_MoveTo_Params, posEaseIn),
                                                     M(SM_MoveTo_Params, posEaseOut),
                                                     M(SM_MoveTo_Params, useRot),
                                                     M(SM_MoveTo_Params, rotX),
                                                     M(SM_MoveTo_Params, rotY),
                                                     M(SM_MoveTo_Params, rotZ),
                                                     M(SM_MoveTo_Params, rotFrames),
                                                     M(SM_MoveTo_Params, rotEaseIn),
                                                     M(SM_MoveTo_Params, rotEaseOut),
                                                     M(SM_MoveTo_Params, useScale),
                                                     M(SM_MoveTo_Params, scaleX),
                                                     M(SM_MoveTo_Params, scaleY),
                                                     M(SM_MoveTo_Params, scaleZ),
                                                     M(SM_MoveTo_Params, scaleFrames),
                                                     M(SM_MoveTo_Params, scaleEaseIn),
                                                     M(SM_MoveTo_Params, scaleEaseOut),
                                                     M(SM_MoveTo_Params, usePivot),
                                                     M(SM_MoveTo_Params, unused),
                                                     M(SM_MoveTo_Params, startPos),
                                                     M(SM_MoveTo_Params, startRot),
                                                     M(SM_MoveTo_Params, startScale),
                                                     {}};
  // SM_MoveTo_E_Params is a typedef of SM_MoveTo_Params, so these rows describe the same layout
  // under a second name. The copy lets that second name be checked too, and a member added to the
  // struct must be added to both tables.
  static const RTDTMirrorMember kSMMoveToEParams[] = {M(SM_MoveTo_E_Params, usePos),
                                                      M(SM_MoveTo_E_Params, posX),
                                                      M(SM_MoveTo_E_Params, posY),
                                                      M(SM_MoveTo_E_Params, posZ),
                                                      M(SM_MoveTo_E_Params, posFrames),
                                                      M(SM_MoveTo_E_Params, posEaseIn),
                                                      M(SM_MoveTo_E_Params, posEaseOut),
                                                      M(SM_MoveTo_E_Params, useRot),
                                                      M(SM_MoveTo_E_Params, rotX),
                                                      M(SM_MoveTo_E_Params, rotY),
                                                      M(SM_MoveTo_E_Params, rotZ),
                                                      M(SM_MoveTo_E_Params, rotFrames),
                                                      M(SM_MoveTo_E_Params, rotEaseIn),
                                                      M(SM_MoveTo_E_Params, rotEaseOut),
                                                      M(SM_MoveTo_E_Params, useScale),
                                                      M(SM_MoveTo_E_Params, scaleX),
                                                      M(SM_MoveTo_E_Params, scaleY),
                                                      M(SM_MoveTo_E_Params, scaleZ),
                                                      M(SM_MoveTo_E_Params, scaleFrames),
                                                      M(SM_MoveTo_E_Params, scaleEaseIn),
                                                      M(SM_MoveTo_E_Params, scaleEaseOut),
                                                      M(SM_MoveTo_E_Params, usePivot),
                                                      M(SM_MoveTo_E_Params, unused),
                                                      M(SM_MoveTo_E_Params, startPos),
                                                      M(SM_MoveTo_E_Params, startRot),
                                                      M(SM_MoveTo_E_Params, startScale),
                                                      {}};
  // The name buffer fills the first 64 bytes, so speed is at 64 and the four flags follow from 68
  // to 80, ending the record at 84.
  static const RTDTMirrorMember kSMSplineParams[] = {M(SM_Spline_Params, name),
                                                     M(SM_Spline_Params, speed),
                                                     M(SM_Spline_Params, loop),
                                                     M(SM_Spline_Params, groundFollow),
                                                     M(SM_Spline_Params, killOwner),
                                                     M(SM_Spline_Params, killSelf),
                                                     {}};
  // The first six members repeat SM_Spline_Params in the same order, so they have the same
  // offsets. The blend's own part starts where that record ends: useTime at 84, useSpeed at 88 and
  // value at 92.
  static const RTDTMirrorMember kSMSplineBlendParams[] = {
      M(SM_SplineBlend_Params, name),      M(SM_SplineBlend_Params, speed),
      M(SM_SplineBlend_Params, loop),      M(SM_SplineBlend_Params, groundFollow),
      M(SM_SplineBlend_Params, killOwner), M(SM_SplineBlend_Params, killSelf),
      M(SM_SplineBlend_Params, useTime),   M(SM_SplineBlend_Params, useSpeed),
      M(SM_SplineBlend_Params, value),     {}};
  // Both members are floats of the same width, so swapping them would change neither the record's
  // size of 8 bytes nor its types. Only the names tell speed at 0 from time at 4.
  static const RTDTMirrorMember kSMSpeedChange[] = {
      M(SM_Speed_Change, speed), M(SM_Speed_Change, time), {}};
  // A signed frame comes first and the stop flag follows at 4, for 8 bytes in all.
  static const RTDTMirrorMember kSMSplineWatchParams[] = {
      M(SM_SplineWatch_Params, frame), M(SM_SplineWatch_Params, stop), {}};
  // The number comes before the text here, so label starts at byte 4, whereas the path records
  // open with their name. The whole record is 4 + 64 = 68 bytes.
  static const RTDTMirrorMember kSMBrOnSplineFrameParams[] = {
      M(SM_BrOnSplineFrame_Params, frame), M(SM_BrOnSplineFrame_Params, label), {}};
  // Two floats, ahead at 0 and behind at 4. As with the speed change, exchanging them would still
  // give 8 bytes.
  static const RTDTMirrorMember kSMSplineGColParams[] = {
      M(SM_Spline_GCol_Params, ahead), M(SM_Spline_GCol_Params, behind), {}};
  // The unused word lies between on and time. Dropping it would pull time from byte 8 to byte 4
  // and shrink the record from 12 bytes to 8.
  static const RTDTMirrorMember kSMSplineGColBlendParams[] = {
      M(SM_Spline_GCol_Blend_Params, on),
      M(SM_Spline_GCol_Blend_Params, unused),
      M(SM_Spline_GCol_Blend_Params, time),
      {}};
  // Two 64-byte texts are split by three words: actor at 0, toTrack at 64, trackKey at 68, toKan
  // at 72 and kanName at 76. The two loss flags then stand at 140 and 144, and the record ends at
  // 148.
  static const RTDTMirrorMember kSMAnimSyncToActorParams[] = {
      M(SM_AnimSyncToActor_Params, actor),      M(SM_AnimSyncToActor_Params, toTrack),
      M(SM_AnimSyncToActor_Params, trackKey),   M(SM_AnimSyncToActor_Params, toKan),
      M(SM_AnimSyncToActor_Params, kanName),    M(SM_AnimSyncToActor_Params, holdOnLoss),
      M(SM_AnimSyncToActor_Params, killOnLoss), {}};
  // Actor and path fill 128 bytes, so speed is at 128 and the flags run from 132 to 140. The flags
  // stop at killOwner; there is no killSelf as in SM_Spline_Params, so the two tails are not
  // interchangeable.
  static const RTDTMirrorMember kSMActorSplineParams[] = {M(SM_ActorSpline_Params, actor),
                                                          M(SM_ActorSpline_Params, path),
                                                          M(SM_ActorSpline_Params, speed),
                                                          M(SM_ActorSpline_Params, loop),
                                                          M(SM_ActorSpline_Params, groundFollow),
                                                          M(SM_ActorSpline_Params, killOwner),
                                                          {}};
  // Even a record of one member needs the closing empty entry, because the table is found through
  // a pointer alone.
  static const RTDTMirrorMember kSMChannel[] = {M(SM_Channel, channel), {}};
  // After the name come two floats at 64 and 68 and then five flag words from 72. The unused one
  // at 76 sits between loopAnim and noBlend and keeps the last three at 80, 84 and 88.
  static const RTDTMirrorMember kSMBANParams[] = {
      M(SM_BAN_Params, name),     M(SM_BAN_Params, speed),     M(SM_BAN_Params, blendFrames),
      M(SM_BAN_Params, loopAnim), M(SM_BAN_Params, unused),    M(SM_BAN_Params, noBlend),
      M(SM_BAN_Params, keepPos),  M(SM_BAN_Params, trackFlag), {}};
  // weight is a signed integer and time a float. Both are four bytes wide, so a wrong type here
  // would not show in the size of 8.
  static const RTDTMirrorMember kSMBanBlendParams[] = {
      M(SM_BanBlend_Params, weight), M(SM_BanBlend_Params, time), {}};
  // The unused word leads this record, so mode1 is at byte 4, not 0, and mode3 ends it at 12.
  static const RTDTMirrorMember kSMBlendMode[] = {M(SM_BlendMode, unused),
                                                  M(SM_BlendMode, mode1),
                                                  M(SM_BlendMode, mode2),
                                                  M(SM_BlendMode, mode3),
                                                  {}};
  // The append flag stands between two texts: name at 0, append at 64 and ref at 68, which gives
  // 64 + 4 + 64 = 132 bytes.
  static const RTDTMirrorMember kSMVelSplAddParams[] = {M(SM_VelSpl_Add_Params, name),
                                                        M(SM_VelSpl_Add_Params, append),
                                                        M(SM_VelSpl_Add_Params, ref),
                                                        {}};
  // Five flag words, 20 bytes in all. SM_AttachCamToActor_Params opens with the same five names in
  // the same order, but declares them again instead of embedding this record.
  static const RTDTMirrorMember kSMCameraSelParams[] = {
      M(SM_CameraSel_Params, cam0), M(SM_CameraSel_Params, cam1), M(SM_CameraSel_Params, cam2),
      M(SM_CameraSel_Params, cam3), M(SM_CameraSel_Params, cam4), {}};
  // This shares its first 68 bytes, name and speed, with the other camera and path records that
  // start that way; keepMotion at 68 is what differs.
  static const RTDTMirrorMember kSMCameraParams[] = {
      M(SM_Camera_Params, name), M(SM_Camera_Params, speed), M(SM_Camera_Params, keepMotion), {}};
  // An unsigned time sits at 4 between two floats, focal at 0 and start at 8, so the members are
  // not of one type although all are four bytes wide.
  static const RTDTMirrorMember kSMCameraFocalLenParams[] = {M(SM_CameraFocalLen_Params, focal),
                                                             M(SM_CameraFocalLen_Params, time),
                                                             M(SM_CameraFocalLen_Params, start),
                                                             {}};
  // After name and speed, loop is at 68 and after at 72, which makes the record 76 bytes, one word
  // longer than SM_Camera_Params.
  static const RTDTMirrorMember kSMCamSpline2Params[] = {M(SM_CamSpline2_Params, name),
                                                         M(SM_CamSpline2_Params, speed),
                                                         M(SM_CamSpline2_Params, loop),
                                                         M(SM_CamSpline2_Params, after),
                                                         {}};
  // Four equal words, 16 bytes. Aux1 is at byte 0, so the number in a name is one more than its
  // word index: aux3 is word 2, at byte 8.
  static const RTDTMirrorMember kSMCamToTexParams[] = {M(SM_CamToTex_Params, aux1),
                                                       M(SM_CamToTex_Params, aux2),
                                                       M(SM_CamToTex_Params, aux3),
                                                       M(SM_CamToTex_Params, aux4),
                                                       {}};
  // The unused word at 4 keeps viewA at 8 and viewB at 12. The views are signed, while the two
  // words before them are unsigned.
  static const RTDTMirrorMember kSMSetSplitScreenParams[] = {M(SM_SetSplitScreen_Params, enable),
                                                             M(SM_SetSplitScreen_Params, unused),
                                                             M(SM_SetSplitScreen_Params, viewA),
                                                             M(SM_SetSplitScreen_Params, viewB),
                                                             {}};
  // This record mixes texts, flags, floats and vectors, so one misplaced member moves a long tail.
  // Joint, offsetPath and joint2 start at 64, 148 and 256; the vectors offsetPos and offsetRot
  // start at 216 and 236. The two words between those vectors, killOnLoss and bake, explain the
  // gap: 216 + 12 + 8 = 236.
  static const RTDTMirrorMember kSMAttachToActorParams[] = {M(SM_AttachToActor_Params, actor),
                                                            M(SM_AttachToActor_Params, joint),
                                                            M(SM_AttachToActor_Params, jointSet2),
                                                            M(SM_AttachToActor_Params, posOnly),
                                                            M(SM_AttachToActor_Params, param),
                                                            M(SM_AttachToActor_Params, opt4),
                                                            M(SM_AttachToActor_Params, opt8),
                                                            M(SM_AttachToActor_Params, offsetPath),
                                                            M(SM_AttachToActor_Params, useOffset),
                                                            M(SM_AttachToActor_Params, offsetPos),
                                                            M(SM_AttachToActor_Params, killOnLoss),
                                                            M(SM_AttachToActor_Params, bake),
                                                            M(SM_AttachToActor_Params, offsetRot),
                                                            M(SM_AttachToActor_Params, mode1),
                                                            M(SM_AttachToActor_Params, mode2),
                                                            M(SM_AttachToActor_Params, joint2),
                                                            M(SM_AttachToActor_Params, joint2Set2),
                                                            M(SM_AttachToActor_Params, opt80),
                                                            {}};
  // Five camera flags and an unused word take 24 bytes, so the vectors start at 24 and 36, and
  // opt4 and opt8 at 48 and 52. Here offsetRot follows offsetPos directly, unlike in
  // SM_AttachToActor_Params.
  static const RTDTMirrorMember kSMAttachCamToActorParams[] = {
      M(SM_AttachCamToActor_Params, cam0),
      M(SM_AttachCamToActor_Params, cam1),
      M(SM_AttachCamToActor_Params, cam2),
      M(SM_AttachCamToActor_Params, cam3),
      M(SM_AttachCamToActor_Params, cam4),
      M(SM_AttachCamToActor_Params, unused),
      M(SM_AttachCamToActor_Params, offsetPos),
      M(SM_AttachCamToActor_Params, offsetRot),
      M(SM_AttachCamToActor_Params, opt4),
      M(SM_AttachCamToActor_Params, opt8),
      {}};
  // One text and one flag: negate is at 64 and the record is 68 bytes.
  static const RTDTMirrorMember kSMAttachToTxtActorParams[] = {
      M(SM_AttachToTxtActor_Params, actor), M(SM_AttachToTxtActor_Params, negate), {}};
  // The layout is text, flag, text, so newVel is at 64 and velName at 68. Placing the flag after
  // both texts would keep the size of 132 but move velName to 64.
  static const RTDTMirrorMember kSMAttachToVelParams[] = {M(SM_AttachToVel_Params, attachment),
                                                          M(SM_AttachToVel_Params, newVel),
                                                          M(SM_AttachToVel_Params, velName),
                                                          {}};
  // Collection and trigger use the wider 256-byte text, while collName uses the ordinary name
  // size. The arrays sample and ids have one row each, so their element counts matter as much as
  // their place: ids runs from 540 to 572, followed by phase and then collName at 576.
  static const RTDTMirrorMember kSMTravelParams[] = {
      M(SM_Travel_Params, collection), M(SM_Travel_Params, blendIn),
      M(SM_Travel_Params, endFrame),   M(SM_Travel_Params, sample),
      M(SM_Travel_Params, keepPhase),  M(SM_Travel_Params, trigger),
      M(SM_Travel_Params, ids),        M(SM_Travel_Params, phase),
      M(SM_Travel_Params, collName),   {}};
#undef M
  // Each row joins a registered name, the size the compiler gives the struct and its member table.
  // The name is plain text that the compiler cannot compare with the type beside it, so all three
  // columns need care when a row is copied. A member table left out of this list would never be
  // reached by the check.
  static const RTDTMirrorType kTypes[] = {
      {"SM_OV_Params", sizeof(SM_OV_Params), kSMOVParams},
      {"SM_OV_Bounds_Params", sizeof(SM_OV_Bounds_Params), kSMOVBoundsParams},
      {"SM_BoundsTypes_Params", sizeof(SM_BoundsTypes_Params), kSMBoundsTypesParams},
      {"SM_OVRand_Comp", sizeof(SM_OVRand_Comp), kSMOVRandComp},
      {"SM_OVRand_Params", sizeof(SM_OVRand_Params), kSMOVRandParams},
      {"SM_OV_Test", sizeof(SM_OV_Test), kSMOVTest},
      {"SM_OV_Wait_Params", sizeof(SM_OV_Wait_Params), kSMOVWaitParams},
      {"SM_OV_Br_Params", sizeof(SM_OV_Br_Params), kSMOVBrParams},
      {"SM_OV_Br_Block", sizeof(SM_OV_Br_Block), kSMOVBrBlock},
      {"SM_OV_Br_Params_fmt", sizeof(SM_OV_Br_Params_fmt), kSMOVBrParamsfmt},
      {"SM_Move_Params", sizeof(SM_Move_Params), kSMMoveParams},
      {"SM_MoveToEase_Params", sizeof(SM_MoveToEase_Params), kSMMoveToEaseParams},
      {"SM_MoveTo_Params", sizeof(SM_MoveTo_Params), kSMMoveToParams},
      {"SM_MoveTo_E_Params", sizeof(SM_MoveTo_E_Params), kSMMoveToEParams},
      {"SM_Spline_Params", sizeof(SM_Spline_Params), kSMSplineParams},
      {"SM_SplineBlend_Params", sizeof(SM_SplineBlend_Params), kSMSplineBlendParams},
      {"SM_Speed_Change", sizeof(SM_Speed_Change), kSMSpeedChange},
      {"SM_SplineWatch_Params", sizeof(SM_SplineWatch_Params), kSMSplineWatchParams},
      {"SM_BrOnSplineFrame_Params", sizeof(SM_BrOnSplineFrame_Params), kSMBrOnSplineFrameParams},
      {"SM_Spline_GCol_Params", sizeof(SM_Spline_GCol_Params), kSMSplineGColParams},
      {"SM_Spline_GCol_Blend_Params", sizeof(SM_Spline_GCol_Blend_Params),
       kSMSplineGColBlendParams},
      {"SM_AnimSyncToActor_Params", sizeof(SM_AnimSyncToActor_Params), kSMAnimSyncToActorParams},
      {"SM_ActorSpline_Params", sizeof(SM_ActorSpline_Params), kSMActorSplineParams},
      {"SM_Channel", sizeof(SM_Channel), kSMChannel},
      {"SM_BAN_Params", sizeof(SM_BAN_Params), kSMBANParams},
      {"SM_BanBlend_Params", sizeof(SM_BanBlend_Params), kSMBanBlendParams},
      {"SM_BlendMode", sizeof(SM_BlendMode), kSMBlendMode},
      {"SM_VelSpl_Add_Params", sizeof(SM_VelSpl_Add_Params), kSMVelSplAddParams},
      {"SM_CameraSel_Params", sizeof(SM_CameraSel_Params), kSMCameraSelParams},
      {"SM_Camera_Params", sizeof(SM_Camera_Params), kSMCameraParams},
      {"SM_CameraFocalLen_Params", sizeof(SM_CameraFocalLen_Params), kSMCameraFocalLenParams},
      {"SM_CamSpline2_Params", sizeof(SM_CamSpline2_Params), kSMCamSpline2Params},
      {"SM_CamToTex_Params", sizeof(SM_CamToTex_Params), kSMCamToTexParams},
      {"SM_SetSplitScreen_Params", sizeof(SM_SetSplitScreen_Params), kSMSetSplitScreenParams},
      {"SM_AttachToActor_Params", sizeof(SM_AttachToActor_Params), kSMAttachToActorParams},
      {"SM_AttachCamToActor_Params", sizeof(SM_AttachCamToActor_Params), kSMAttachCamToActorParams},
      {"SM_AttachToTxtActor_Params", sizeof(SM_AttachToTxtActor_Params), kSMAttachToTxtActorParams},
      {"SM_AttachToVel_Params", sizeof(SM_AttachToVel_Params), kSMAttachToVelParams},
      {"SM_Travel_Params", sizeof(SM_Travel_Params), kSMTravelParams},
  };
  // The row count is worked out from the array itself, 39 rows at present, so adding a row needs
  // no other edit. The outer array has no closing empty entry, unlike the member tables.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

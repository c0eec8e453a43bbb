// Path, animation and channel actions: paths on the program's key-animation child (start, blend,
// speed, skips, holds, watches, ground following, hand-over to the velocity child, slaving),
// skeletal animations on its track-animation child, the texture animation's random start, and
// the motion channels of the owner (add, select, remove).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "actions/actmovement.h"
#include "actions/actmotionparams.h"
#include "actions/actshared.h"
#include "actions/actspline.h"
#include "core/strcopy.h"
#include "core/strformat.h"
#include "objects/trackanim.h"
#include "objects/aniaction.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/objmotion.h"
#include "objects/res.h"
#include "objects/resholder.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "objects/scenemgr.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// The callers cast the result to the struct of that subtype, so an object of another kind has to
// count as missing, just like id 0 or an object that is gone.
Obj* ChildOf(uint32_t id, int sub) {
  Obj* obj = id ? ObjGetById(id) : nullptr;
  return obj && obj->lnk.sub == sub ? obj : nullptr;
}
Obj* KanObj(SM_ParamsHead* head) { return head ? ChildOf(head->kan, OBJSUB_KAN) : nullptr; }
// The cast relies on the Obj being the first member of ObjKeyAnim; SM_SplineBlend goes the other
// way with &k->obj.
ObjKeyAnim* Kan(SM_ParamsHead* head) { return reinterpret_cast<ObjKeyAnim*>(KanObj(head)); }
Obj* Tracks(SM_ParamsHead* head) { return head ? ChildOf(head->trackAnim, OBJSUB_TRACKANIM) : 0; }

// 0, negative and NaN speeds all become 1, so a record with an unset speed still moves.
// SM_SplineSpeed and SM_BanSpeed have their own rules, because there 0 is a valid speed.
float SpeedOrOne(float speed) { return speed > 0 ? speed : 1.0f; }
// Any non-zero field sets its flag: loop 1 and groundFollow 1 give OBJKAN_LOOP | OBJKAN_GROUND.
uint32_t PathMode(uint32_t loop, uint32_t killOwner, uint32_t groundFollow, uint32_t killSelf) {
  return (loop ? OBJKAN_LOOP : 0) | (killOwner ? OBJKAN_KILL_PARENT : 0) |
         (groundFollow ? OBJKAN_GROUND : 0) | (killSelf ? OBJKAN_KILL_SELF : 0);
}

// The owner's child of that subtype named so (exact name rules of the object search), or null.
Obj* NamedChild(Obj* owner, int sub, const char* name) {
  // An empty name finds nothing, which ChannelAdd relies on for a record without a reference
  // child.
  if (!owner || !name || !name[0]) return nullptr;
  IListNode* head = ObjChildList(owner);
  // An owner without children has no object after the list head, so there is nothing the search
  // could start from.
  if (!ObjIsObject(head->next)) return nullptr;
  return ObjFindByName(head->next, sub, name, 0);
}

// The master of a sync: the camera above the owner for exactly "camera", else the actor.
Obj* SyncMaster(Obj* owner, const char* actor) {
  // The comparison is exact and respects case: "Camera" is looked up as an actor.
  if (strcmp(actor, "camera") == 0) return ObjFindOwnerCam(owner);
  uint32_t id = 0;
  if (SceneManagerActorFind(nullptr, actor, &id) < 0 || id == 0) return nullptr;
  return ObjGetById(id);
}

void Rebind(PSM_ExeContext* c, SM_ParamsHead* head) {
  // ChannelSelect calls this after it has changed a channel name in the head. The instance is
  // found through its own id, and if it is gone nothing is bound.
  if (Obj* self = head->self ? ObjGetById(head->self) : nullptr) ObjExeContextBind(self);
  (void)c;
}

// ---- Paths -----------------------------------------------------------------------------------

HANDLER(SM_Spline) {
  UNUSED_ARGS;
  SM_Spline_Params* p = ActParams<SM_Spline_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  // Noted before the child is looked up, so the recovery point moves here even when there is no
  // path to start.
  head->recoveryPc = c->pc;
  if (Obj* kan = KanObj(head)) {
    const ActText name(p->name);
    ObjKanSetResByName(kan, name, 0);
    ObjKanSetSpeed(kan, SpeedOrOne(p->speed), 0);
    ObjKanSetFlags(kan, PathMode(p->loop, p->killOwner, p->groundFollow, p->killSelf));
    // The last argument tells a place from a step: with 0 the first one is a place on the path, as
    // in SPLINE_SKIPTO, so the new path is put at its start.
    ObjKanAdvance(kan, 0, 0);
  }
  return PSM_NEXT;
}

HANDLER(SM_ActorOnSpline) {
  UNUSED_ARGS;
  SM_ActorSpline_Params* p = ActParams<SM_ActorSpline_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  const ActText actor(p->actor);
  // Refused before the create call, so that no actor without a name is asked for.
  if (actor.empty()) return -1;
  Obj* obj = nullptr;
  const int rc = SceneManagerActorCreate(nullptr, actor, &obj);
  // An error of the creation is passed on unchanged, and -2 stands for a success that brought no
  // object. An actor without a key-animation child is no error: it is left without a path and the
  // program goes on.
  if (rc < 0) return rc;
  if (!obj) return -2;
  if (Obj* kan = ObjFindChildKan(obj)) {
    const ActText path(p->path);
    ObjKanSetResByName(kan, path, 0);
    ObjKanSetSpeed(kan, SpeedOrOne(p->speed), 0);
    ObjKanSetFlags(kan, PathMode(p->loop, p->killOwner, p->groundFollow, 0));
    ObjKanAdvance(kan, 0, 0);
  }
  return PSM_NEXT;
}

// Leads the owner from where it stands to the first key of the named path. SM_SplineBlendPath
// makes a path of two keys for the way there, which plays at once, while the named path waits in
// the queued fields with its own speed and flags. SM_SplineWatch holds the program as long as
// OBJKAN_QUEUED is set.
HANDLER(SM_SplineBlend) {
  UNUSED_ARGS;
  SM_SplineBlend_Params* p = ActParams<SM_SplineBlend_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjKeyAnim* k = Kan(head);
  if (!k || k->mode != OBJKAN_MODE_PATH) return PSM_NEXT;
  Obj* kan = &k->obj;
  ObjKanSetFlags(kan, OBJKAN_QUEUED);
  const ActText name(p->name);
  ResNode* target = ResFind(nullptr, name, RESSUB_KAN, nullptr);
  // A path without keys has no first key to lead to.
  if (!target || !target->data || ResKanKeyCount(target->data) == 0) return PSM_NEXT;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  ResKanKey first;
  ResKanReadKey(target->data, 0, &first);
  Vec3 pos, rot, scale;
  ObjGetWorldTransform(0, owner, nullptr, &pos, &rot, &scale);
  // The 0 stands for no duration of its own: if the record asks for neither time nor speed,
  // SM_SplineBlendPath gets 0 and takes the value found in the holder's key data.
  const float duration = SM_SplineBlendDuration(p, VecDistance(&pos, &first.position), 0);
  ResNode* path = SM_SplineBlendPath(owner, name, pos, rot, scale, first, duration);
  if (!path) return PSM_NEXT;
  ObjKanSetRes(kan, path);
  k->length = ResKanLength(path->data);
  // The made path already has the wanted duration as its length, so it plays at speed 1; the speed
  // in the record belongs to the queued path.
  ObjKanSetSpeed(kan, 1, 0);
  ObjKanAdvance(kan, 0, 0);
  // Assigned, not added: the lead-in must not loop, kill or follow the ground. The modes asked for
  // wait in queuedFlags.
  k->flags = OBJKAN_QUEUED;
  StrCopyN(k->queuedPath, name, sizeof k->queuedPath);
  k->queuedSpeed = SpeedOrOne(p->speed);
  k->queuedFlags = PathMode(p->loop, p->killOwner, p->groundFollow, p->killSelf);
  return PSM_NEXT;
}

HANDLER(SM_SplineSpeed) {
  UNUSED_ARGS;
  SM_Speed_Change* p = ActParams<SM_Speed_Change>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  // 0 is let through, so a path can be slowed to a stand; a negative speed becomes 1.
  if (Obj* kan = KanObj(head)) ObjKanSetSpeed(kan, p->speed >= 0 ? p->speed : 1.0f, p->time);
  return PSM_NEXT;
}

HANDLER(SM_SplineGColParams) {
  UNUSED_ARGS;
  SM_Spline_GCol_Params* p = ActParams<SM_Spline_GCol_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (ObjKeyAnim* k = Kan(head)) {
    k->groundFront = p->ahead;
    k->groundBack = p->behind;
  }
  return PSM_NEXT;
}

HANDLER(SM_SplineGColBlend) {
  UNUSED_ARGS;
  SM_Spline_GCol_Blend_Params* p = ActParams<SM_Spline_GCol_Blend_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (ObjKeyAnim* k = Kan(head)) {
    // A path that already follows the ground but has no blend value yet counts as fully blended
    // in. Without this, a blend to off would begin at 0 and have nothing to take away.
    if (k->groundBlend == 0 && (k->flags & OBJKAN_GROUND)) k->groundBlend = 1;
    k->groundBlendDir = p->on ? 1 : -1;
    k->groundBlendTime = p->time;
    // Only when both distances are 0 does the one behind get 3; anything set by SPLINE_GCOL_PARAMS
    // is kept.
    if (k->groundFront == 0 && k->groundBack == 0) k->groundBack = 3;
    // Set for both directions, so a blend to off also leaves the ground flag on here.
    k->flags |= OBJKAN_GROUND;
  }
  return PSM_NEXT;
}

template <int Kind>  // 0 skip, 1 skip to, 2 step
Result Skip(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_ParamsHead* head = ActHead(c, block);
  SM_Frame* p = ActParams<SM_Frame>(c, params);
  // The step row has no params record, so a null p is an error only for the other two kinds.
  if (!head || (Kind != 2 && !p)) return -1;
  if (Obj* kan = KanObj(head)) {
    // A frame is 16 units of path time. With 10 frames a skip moves 160 on from the present place,
    // while a skip to goes to 160 itself.
    if (Kind == 0) ObjKanAdvance(kan, p->frames * 16.0, 1);
    if (Kind == 1) ObjKanAdvance(kan, p->frames * 16.0, 0);
    if (Kind == 2) ObjKanAdvance(kan, 16.0, 1);
  }
  return PSM_NEXT;
}

template <bool Hold>
Result HoldRun(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  if (Obj* kan = KanObj(head)) {
    if (Hold)
      ObjKanAddFlags(kan, OBJKAN_HOLD);
    else
      ObjKanClearFlags(kan, OBJKAN_HOLD);
  }
  return PSM_NEXT;
}

HANDLER(SM_SplineWatch) {
  (void)ms, (void)slice;
  SM_SplineWatch_Params* p = ActParams<SM_SplineWatch_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  head->recoveryPc = c->pc;
  ObjKeyAnim* k = Kan(head);
  // Without a key animation nothing would ever end the wait, so the program goes on.
  if (!k) return PSM_NEXT;
  // The lead-in of a SPLINE_BLEND is still playing. The frame in the record is meant for the
  // queued path, so it is not compared with the position on the lead-in.
  if (k->flags & OBJKAN_QUEUED) return PSM_STAY;
  return SM_WatchKan(k, p, calls);
}

HANDLER(SM_BrOnSplineFrame) {
  UNUSED_ARGS;
  SM_BrOnSplineFrame_Params* p = ActParams<SM_BrOnSplineFrame_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  ObjKeyAnim* k = Kan(head);
  // Tested once, without waiting: for frame 30 the branch is taken from position 480 on, else the
  // program goes to the next instruction. To catch the frame, the program has to come by here
  // again.
  if (k && k->pathPosition >= p->frame * 16.0f) {
    char label[SM_NAME_SIZE];
    memcpy(label, p->label, sizeof label);
    // The field may use all its bytes without a terminator, and SM_Branch reads the label as a
    // string.
    label[SM_NAME_SIZE - 1] = 0;
    return SM_Branch(c, label, 0);
  }
  return PSM_NEXT;
}

// SPLINE_TO_VEL (track false) and ANIM_TO_VEL (track true).
template <bool Track>
Result ToVel(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  SM_ParamsHead* head = ActHead(c, block);
  Obj* owner = ActOwner(c, block);
  if (!head || !owner) return -1;
  Obj* source = Track ? ObjTrackAnimFindByChannel(Tracks(head), head->animChannel) : KanObj(head);
  if (!source) return -1;
  Obj* vel = ChildOf(head->vel, OBJSUB_VEL);
  // The velocity child the program already has is used again; a new one is made only if that is
  // missing. If none can be made, the animation is left running as it was.
  if (!vel) {
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) return PSM_NEXT;
    ObjAppendChild(owner, vel);
  }
  // The motion has to be taken over before the source is reset below, since the reset is what ends
  // the animation's part in it.
  ObjVelSetFromKan(source, vel);
  if (Track)
    ObjTrackAnimResetChannel(Tracks(head), head->animChannel);
  else
    ObjKanReset(source);
  return PSM_NEXT;
}

template <bool Track>
Result SyncToActor(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_AnimSyncToActor_Params* p = ActParams<SM_AnimSyncToActor_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  Obj* owner = ActOwner(c, block);
  if (!p || !head || !owner) return -1;
  Obj* slave = Track ? Tracks(head) : KanObj(head);
  if (!slave) return -1;
  const ActText actor(p->actor), kanName(p->kanName);
  Obj* master = SyncMaster(owner, actor);
  // -2 tells a master that was not found from the -1 of missing params, owner or slave.
  if (!master) return -2;
  const uint32_t mode = OBJKAN_SLAVED | (p->holdOnLoss ? OBJKAN_SLAVE_HOLD : 0) |
                        (p->killOnLoss ? OBJKAN_SLAVE_KILL : 0);
  int rc = 0;
  // If both fields are set, the track animation wins. If neither is, nothing is slaved and the
  // handler still succeeds.
  if (p->toTrack) {
    rc = Track ? ObjTrackAnimSyncToTrackAnim(slave, 0, head->animChannel, master, p->trackKey, 0,
                                             mode)
               : ObjKanSyncToTrackAnim(slave, nullptr, master, p->trackKey, 0, mode);
  } else if (p->toKan) {
    rc = Track ? ObjTrackAnimSyncToKan(slave, 0, head->animChannel, master, kanName, mode)
               : ObjKanSyncToKan(slave, nullptr, master, kanName, mode);
  }
  return rc < 0 ? rc : PSM_NEXT;
}

// ---- Skeletal animations ---------------------------------------------------------------------

HANDLER(SM_AnimChannel) {
  UNUSED_ARGS;
  SM_Channel* p = ActParams<SM_Channel>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  // The channel stays in the head, so the ANIM, BAN and ANIMWATCH instructions that follow act on
  // it until another ANIM_CHANNEL.
  head->animChannel = p->channel;
  return PSM_NEXT;
}

HANDLER(SM_AnimChannelReset) {
  (void)params, UNUSED_ARGS;
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  if (Obj* tracks = Tracks(head)) ObjTrackAnimResetChannel(tracks, head->animChannel);
  return PSM_NEXT;
}

HANDLER(SM_Anim) {
  UNUSED_ARGS;
  SM_BAN_Params* p = ActParams<SM_BAN_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  head->recoveryPc = c->pc;
  Obj* tracks = Tracks(head);
  if (!tracks) return PSM_NEXT;
  ObjTrackAnim* t = ObjTrackAnimOf(tracks);
  // Only ever switched on here: a record without trackFlag leaves the flag as an earlier ANIM set
  // it.
  if (p->trackFlag) t->flags |= TRACKANIM_REAL_TIME;
  // A first animation (the first entry free: nothing plays) starts at full weight at once.
  const bool playing = t->count > 0 && t->entries[0].active;
  // Frames become milliseconds at 16 each: 10 frames blend over 160 ms, and 0 or fewer fall back
  // to 384 ms, which is 24 frames. With noBlend, or with nothing playing, the blend takes no time.
  const float blendMs = p->noBlend || !playing ? 0 : p->blendFrames > 0 ? p->blendFrames * 16 : 384;
  // The old position must be read before ObjTrackAnimPlay starts the new animation on the same
  // channel.
  Obj* previous = p->keepPos ? ObjTrackAnimFindByChannel(tracks, head->animChannel) : nullptr;
  const double keep = previous ? reinterpret_cast<ObjKeyAnim*>(previous)->position : 0;
  const ActText name(p->name);
  uint32_t id = 0;
  if (ObjTrackAnimPlay(tracks, "sm track", &id, name, head->animChannel, p->loopAnim ? 1 : 0,
                       SpeedOrOne(p->speed), 1, blendMs, 0) != 0) {
    return -1;
  }
  if (p->keepPos) {
    // The new entry is found by the id that the play call returned, not by channel, so the kept
    // position cannot go to the old animation while both are blending. Without an old one, keep is
    // 0, the start.
    if (Obj* entry = ObjTrackAnimFindById(tracks, id)) ObjKanAdvance(entry, keep, 0);
  }
  return PSM_NEXT;
}

HANDLER(SM_BanSpeed) {
  UNUSED_ARGS;
  SM_Speed_Change* p = ActParams<SM_Speed_Change>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  // A negative speed stops the channel here, while in ANIM it would become 1.
  if (Obj* tracks = Tracks(head))
    ObjTrackAnimChannelRampSpeed(tracks, head->animChannel, p->speed > 0 ? p->speed : 0, p->time);
  return PSM_NEXT;
}

HANDLER(SM_BanBlend) {
  UNUSED_ARGS;
  SM_BanBlend_Params* p = ActParams<SM_BanBlend_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (Obj* tracks = Tracks(head))
    ObjTrackAnimChannelSetWeight(tracks, head->animChannel, static_cast<float>(p->weight), p->time);
  return PSM_NEXT;
}

HANDLER(SM_BanBlendMode) {
  UNUSED_ARGS;
  SM_BlendMode* p = ActParams<SM_BlendMode>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  Obj* tracks = Tracks(head);
  if (!tracks) return -1;
  // The first field set wins: mode1 together with mode3 gives 1, and none of them gives 0.
  const int mode = p->mode1 ? 1 : p->mode2 ? 2 : p->mode3 ? 3 : 0;
  ObjTrackAnimChannelSetBlendMode(tracks, head->animChannel, mode);
  return PSM_NEXT;
}

HANDLER(SM_AnimWatch) {
  (void)ms, (void)slice;
  SM_SplineWatch_Params* p = ActParams<SM_SplineWatch_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  head->recoveryPc = c->pc;
  // A track entry is a key animation too, so the wait follows the same rules as SPLINEWATCH. An
  // empty channel ends it at once, as nothing would ever reach the frame.
  Obj* entry = ObjTrackAnimFindByChannel(Tracks(head), head->animChannel);
  if (!entry) return PSM_NEXT;
  return SM_WatchKan(reinterpret_cast<ObjKeyAnim*>(entry), p, calls);
}

HANDLER(SM_AnimSkipTo) {
  UNUSED_ARGS;
  SM_Frame* p = ActParams<SM_Frame>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  if (Obj* entry = ObjTrackAnimFindByChannel(Tracks(head), head->animChannel))
    ObjKanAdvance(entry, p->frames * 16.0, 0);
  return PSM_NEXT;
}

HANDLER(SM_UvAnimRandomizeFirst) {
  (void)params, UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  // Owners of another kind, or without a texture animation, are passed over and are no error, so
  // the instruction can stand in a program used by different objects.
  if (!owner || owner->lnk.sub != OBJSUB_DISPRES) return PSM_NEXT;
  Obj* uv = ObjFindChildBySub(owner, OBJSUB_UVANIM);
  float rate = 0;
  int32_t frames = 0;
  if (!uv || ObjUvAnimGetCounts(uv, &rate, &frames) != 0) return PSM_NEXT;
  float time = 0;
  int32_t frame = 0;
  SM_UvAnimRandomStart(frames, rate, &time, &frame);
  ObjUvAnimSetStart(uv, time, frame);
  return PSM_NEXT;
}

// ---- Motion channels -------------------------------------------------------------------------

template <int Sub>
Result ChannelAdd(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_VelSpl_Add_Params* p = ActParams<SM_VelSpl_Add_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const ActText name(p->name), ref(p->ref);
  // A channel of this kind and name is kept as it is, so running the instruction again, as in a
  // loop, does not pile up children. This holds for named channels only, since an empty name is
  // never found.
  if (NamedChild(owner, Sub, name)) return PSM_NEXT;
  Obj* obj = nullptr;
  if (Sub == OBJSUB_VEL) {
    const int rc = ObjCreateUnlinked(&obj, OBJSUB_VEL, sizeof(ObjVel));
    if (rc < 0) return rc;
    if (!obj) return PSM_NEXT;
    ObjVel* v = reinterpret_cast<ObjVel*>(obj);
    // The matrix is built from the fields, so the unit scale has to be set first.
    v->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(v);
    StrCopyN(v->name, name, sizeof v->name);
  } else {
    if (ObjCreateKan(&obj, OBJKAN_MODE_PATH, nullptr, nullptr) != 0 || !obj) return PSM_NEXT;
    StrCopyN(reinterpret_cast<ObjKeyAnim*>(obj)->name, name, OBJ_NAME_SIZE);
  }
  IListNode* head = ObjChildList(owner);
  Obj* at = NamedChild(owner, 0, ref);
  // With children A, B and the reference B, append gives A, new, B and no append gives A, B, new.
  // Without a reference found, append gives A, B, new and no append gives new, A, B. So append
  // means in front of the reference, but at the end of the whole list.
  if (at)
    IListInsertAfter(p->append ? at->lnk.prev : &at->lnk, &obj->lnk);
  else if (p->append)
    IListAppend(head, &obj->lnk);
  else
    IListInsertAfter(head, &obj->lnk);
  return PSM_NEXT;
}

template <int Sub>
Result ChannelRemove(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const ActText name(p->name);
  // The search is limited to the one subtype: removing a velocity channel leaves a path channel of
  // the same name alone. A name that is not found is no error.
  if (Obj* child = NamedChild(owner, Sub, name)) ObjKill(child);
  return PSM_NEXT;
}

template <int Sub>
Result ChannelSelect(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  char* field = Sub == OBJSUB_VEL ? head->velName : head->kanName;
  // The name is stored whether or not the owner has such a child, and it must be written before
  // the instance is bound again. The temporary ActText lives until the copy is done.
  StrCopyN(field, ActText(p->name), SM_NAME_SIZE);
  Rebind(c, head);
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The params types are plain strings, so the compiler does not compare them with the type a
// handler passes to ActParams; when a record changes, keep both in step. Several rows share a
// template and differ only in its argument.
const PSM_Action kRows[] = {
    ROW(38, "BR_ON_SPLINEFRAME", "SM_BrOnSplineFrame_Params", SM_BrOnSplineFrame),
    ROW(71, "SPLINE", "SM_Spline_Params", SM_Spline),
    ROW(72, "SPLINE_BLEND", "SM_SplineBlend_Params", SM_SplineBlend),
    ROW(73, "SPLINE_SPEED", "SM_Speed_Change", SM_SplineSpeed),
    ROW(74, "SPLINE_GCOL_PARAMS", "SM_Spline_GCol_Params", SM_SplineGColParams),
    ROW(75, "SPLINE_GCOL_BLEND", "SM_Spline_GCol_Blend_Params", SM_SplineGColBlend),
    ROW(76, "SPLINE_SKIP", "SM_Frame", Skip<0>),
    ROW(77, "SPLINE_SKIPTO", "SM_Frame", Skip<1>),
    ROW(78, "SPLINE_HOLD", "NULL", HoldRun<true>),
    ROW(79, "SPLINE_RUN", "NULL", HoldRun<false>),
    ROW(80, "SPLINE_STEP", "NULL", Skip<2>),
    ROW(81, "SPLINEWATCH", "SM_SplineWatch_Params", SM_SplineWatch),
    ROW(82, "SPLINE_TO_VEL", "NULL", ToVel<false>),
    ROW(83, "SPLINE_SYNC_TO_ACTOR", "SM_AnimSyncToActor_Params", SyncToActor<false>),
    ROW(84, "ANIM_CHANNEL", "SM_Channel", SM_AnimChannel),
    ROW(85, "ANIM_CHANNEL_RESET", "NULL", SM_AnimChannelReset),
    ROW(86, "ANIM", "SM_BAN_Params", SM_Anim),
    ROW(87, "BAN_SPEED", "SM_Speed_Change", SM_BanSpeed),
    ROW(88, "BAN_BLEND", "SM_BanBlend_Params", SM_BanBlend),
    ROW(89, "BAN_BLENDMODE", "SM_BlendMode", SM_BanBlendMode),
    ROW(90, "ANIMWATCH", "SM_SplineWatch_Params", SM_AnimWatch),
    ROW(91, "ANIM_SKIPTO", "SM_Frame", SM_AnimSkipTo),
    ROW(92, "ANIM_SYNC_TO_ACTOR", "SM_AnimSyncToActor_Params", SyncToActor<true>),
    ROW(93, "ANIM_TO_VEL", "NULL", ToVel<true>),
    ROW(213, "VEL_CHANNEL_ADD", "SM_VelSpl_Add_Params", ChannelAdd<OBJSUB_VEL>),
    ROW(214, "VEL_CHANNEL_SELECT", "SM_Name", ChannelSelect<OBJSUB_VEL>),
    ROW(215, "VEL_CHANNEL_REMOVE", "SM_Name", ChannelRemove<OBJSUB_VEL>),
    ROW(217, "SPLINE_CHANNEL_ADD", "SM_VelSpl_Add_Params", ChannelAdd<OBJSUB_KAN>),
    ROW(218, "SPLINE_CHANNEL_SELECT", "SM_Name", ChannelSelect<OBJSUB_KAN>),
    ROW(219, "SPLINE_CHANNEL_REMOVE", "SM_Name", ChannelRemove<OBJSUB_KAN>),
    ROW(227, "UVANIM_RANDOMIZE_FIRST", "NULL", SM_UvAnimRandomizeFirst),
    ROW(296, "ACTOR_ON_SPLINE", "SM_ActorSpline_Params", SM_ActorOnSpline),
};
#undef ROW

}  // namespace

// The table is static and stays owned here; count may be null.
const PSM_Action* ActSplineRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Decides for one call whether a wait on a key animation goes on; SPLINEWATCH and ANIMWATCH both
// end here. With frame 20 and a length of 800 the program stays until position 320; with frame 60,
// which would be 960, the end at 800 releases it.
int32_t SM_WatchKan(ObjKeyAnim* k, const SM_SplineWatch_Params* p, int32_t calls) {
  if (!k || !p) return PSM_NEXT;
  // Tested first, so that a frame beyond the end cannot hold the program for ever.
  if (k->pathPosition >= k->length) return PSM_NEXT;
  const float f = p->frame * 16.0f;
  // The mark is set on the first call only, and only while it lies ahead: an animation that is
  // already past it is not asked to stop there.
  if (calls == 0 && p->stop && f > k->pathPosition) {
    k->flags |= OBJKAN_STOP_AT_MARK;
    k->mark = f;
    return PSM_STAY;
  }
  // Without a frame the wait is for the end of the path, which the length test above reports.
  if (p->frame <= 0) return PSM_STAY;
  return k->pathPosition >= f ? PSM_NEXT : PSM_STAY;
}

float SM_SplineBlendDuration(const SM_SplineBlend_Params* p, float distance, float own) {
  if (!p) return own;
  // The time wins if both fields are set. A negative or non-finite time becomes 0, not own, and
  // SM_SplineBlendPath then takes its own fallback.
  if (p->useTime) return isfinite(p->value) && p->value > 0 ? p->value : 0;
  if (p->useSpeed) {
    // A speed of 0 or less gives no length: the path keeps its own duration.
    if (!(p->value > 0) || !isfinite(distance)) return own;
    // A distance of 300 at speed 1.5 gives 200. A very small speed can overflow the quotient to
    // infinity, so the result is tested as well.
    const float d = distance / p->value;
    return isfinite(d) ? d : own;
  }
  return own;
}

ResNode* SM_SplineBlendPath(Obj* owner, const char* name, const Vec3& pos, const Vec3& rot,
                            const Vec3& scale, const ResKanKey& to, float duration) {
  if (!owner) return nullptr;
  // Kills the path holder found from an earlier blend; otherwise each SPLINE_BLEND would leave one
  // more child on the owner.
  if (Obj* old = ObjFindChildResOfType(owner, RESSUB_KAN)) ObjKill(old);
  Obj* holder = nullptr;
  // kKanKeys is the offset of the first key, so this is the header and room for exactly the two
  // keys written below.
  const size_t bytes = packfmt::kKanKeys + 2 * packfmt::kKanKeySize;
  // The holder is put into the owner's child list, and the returned resource belongs to that
  // holder: callers must not free it.
  if (ObjCreateResHolder(&holder, RESSUB_KAN, bytes, ObjChildList(owner)) != 0 || !holder)
    return nullptr;
  ResNode* res = ObjResHolderGetRes(holder);
  if (!res || !res->data) return nullptr;
  StrFormat(res->name, static_cast<int>(sizeof res->name), "blend_to_%s", name);
  uint8_t* d = static_cast<uint8_t*>(res->data);
  d[packfmt::kKanFlags] = 0;
  packfmt::PutU16(d + packfmt::kKanCount, 2);
  // Has to be read before the loop below writes over the first key.
  const float own = packfmt::GetF32(d + packfmt::kKanKeys);
  const float length = duration > 0 ? duration : own;
  packfmt::PutF32(d + packfmt::kKanLength, length);
  // Each key is its duration, a 0, then rotation, position and scale. The first key carries the
  // whole length and the second none, so the durations add up to the length in the header: for 200
  // they are 200 and 0.
  const float keys[2][11] = {
      {length, 0, rot.x, rot.y, rot.z, pos.x, pos.y, pos.z, scale.x, scale.y, scale.z},
      {0, 0, to.rotation.x, to.rotation.y, to.rotation.z, to.position.x, to.position.y,
       to.position.z, to.scale.x, to.scale.y, to.scale.z}};
  for (int k = 0; k < 2; k++) {
    for (int i = 0; i < 11; i++)
      packfmt::PutF32(d + packfmt::kKanKeys + k * packfmt::kKanKeySize + 4 * i, keys[k][i]);
  }
  return res;
}

void SM_UvAnimRandomStart(int32_t frameCount, float rate, float* time, int32_t* frame) {
  // The whole part of frames / rate and the frame count are divisors: below 1 the field is 0.
  const float span = frameCount > 0 && rate != 0 ? static_cast<float>(frameCount) / rate : 0;
  // 10 frames at rate 4 give a span of 2.5 and a whole part of 2, so the time is 0 or 1. The upper
  // bound keeps the cast defined where long has 32 bits, and a negative rate ends at 0.
  const long whole =
      isfinite(span) && span >= 1 && span < 2147483647.0f ? static_cast<long>(span) : 0;
  // Both numbers are drawn whatever the input, so each call moves the shared rand() sequence on by
  // two.
  const int r1 = rand();
  if (time) *time = whole >= 1 ? static_cast<float>(r1 % whole) : 0;
  const int r2 = rand();
  // The remainder keeps the frame in range: 10 frames give 0 to 9.
  if (frame) *frame = frameCount > 0 ? r2 % frameCount : 0;
}

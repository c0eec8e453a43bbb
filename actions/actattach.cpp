// Attachment and travel actions: the owner made to follow an actor, a camera or a text actor
// (and the reverse), an attachment frozen into a velocity child, attachments removed, collision
// switched off and on, the velocity child put on the ground, and the walk along a path with
// blended travel animations.
#include "actions/actattach.h"

#include <math.h>
#include <string.h>

#include "actions/actmovement.h"
#include "actions/actshared.h"
#include "core/strcopy.h"
#include "core/ramp.h"
#include "core/strformat.h"
#include "core/trigger.h"
#include "objects/trackanim.h"
#include "objects/animcoll.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/res.h"
#include "objects/ground.h"
#include "objects/obj.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/restype.h"
#include "objects/scenemgr.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// Turns an object id kept in the params head into an object of a known kind. An id of 0, an object
// that is gone and an object of another kind all give null, so a caller that has tested for null
// can cast the result without looking at its kind again.
Obj* ChildOf(uint32_t id, int sub) {
  Obj* obj = id ? ObjGetById(id) : nullptr;
  return obj && obj->lnk.sub == sub ? obj : nullptr;
}

// The other object of an attachment by name: the camera above the owner for exactly "camera",
// else the actor of that name in any scene.
Obj* ActorOrCamera(Obj* owner, const char* actor) {
  if (strcmp(actor, "camera") == 0) return ObjFindOwnerCam(owner);
  uint32_t id = 0;
  if (SceneManagerActorFind(nullptr, actor, &id) < 0 || id == 0) return nullptr;
  return ObjGetById(id);
}

// The option bits of an ATTACH_TO_ACTOR record.
uint32_t Options(const SM_AttachToActor_Params* p) {
  // Each flag sets its own bit, so they combine freely: killOnLoss with posOnly gives 0x12, and
  // posOnly with bake gives 0x50. SM_AttachCamToMe takes another record and builds its own smaller
  // set of bits.
  return (p->killOnLoss ? 0x2u : 0u) | (p->opt4 ? 0x4u : 0u) | (p->opt8 ? 0x8u : 0u) |
         (p->posOnly ? 0x10u : 0u) | (p->bake ? 0x40u : 0u) | (p->opt80 ? 0x80u : 0u);
}

// The text display of a text actor: the actor itself when it is a display object with display
// flag 0x10000000, or for a GUI object the first such display among the children of its GUI
// children.
Obj* TextDisplay(Obj* actor) {
  auto isText = [](Obj* o) {
    return o && o->lnk.sub == OBJSUB_DISPRES &&
           (reinterpret_cast<ObjDispRes*>(o)->flags & 0x10000000u) != 0;
  };
  if (isText(actor)) return actor;
  if (!actor || actor->lnk.sub != OBJSUB_CZQGUIRES) return nullptr;
  // The search goes two levels down: the GUI children of the actor, then the children of each. A
  // text display that hangs directly under a GUI actor is passed over, and with several matches
  // the first in list order wins.
  IListNode* list = ObjChildList(actor);
  for (IListNode* n = list->next; ObjIsObject(n); n = n->next) {
    Obj* gui = ObjFromNode(n);
    if (gui->lnk.sub != OBJSUB_CZQGUIRES) continue;
    IListNode* inner = ObjChildList(gui);
    for (IListNode* m = inner->next; ObjIsObject(m); m = m->next) {
      if (isText(ObjFromNode(m))) return ObjFromNode(m);
    }
  }
  return nullptr;
}

// Creates the attachment of an ATTACH_TO_ACTOR record among the follower's children.
int CreateFromRecord(Obj** out, const SM_AttachToActor_Params* p, Obj* follower, Obj* target) {
  // The record can name two joints. For each, the code passed on is 0 for an empty name, 1 for a
  // name, and 2 for a name whose second flag is set as well. A joint "arm" with jointSet2 passes 2
  // and its text; an empty joint passes 0 and null whatever its flag says. mode2 wins over mode1.
  // The target is given by id, while the follower supplies the list that the new attachment joins.
  const ActText joint(p->joint), joint2(p->joint2), path(p->offsetPath);
  const int jointSet = joint.empty() ? 0 : p->jointSet2 ? 2 : 1;
  const int secondUse = p->mode2 ? 2 : p->mode1 ? 1 : 0;
  const int secondSet = joint2.empty() ? 0 : p->joint2Set2 ? 2 : 1;
  return ObjCreateAttachment(out, nullptr, target->oid, jointSet, 0,
                             joint.empty() ? nullptr : joint.text, secondUse, secondSet, 0,
                             joint2.empty() ? nullptr : joint2.text, p->useOffset ? 1 : 0,
                             path.empty() ? 0 : 1, ObjChildList(follower));
}

// Steps 3 to 6 of ATTACH_TO_ACTOR on a new attachment: its offsets, and with bake its placement
// frozen into a transform object.
void Finish(Obj* att, const SM_AttachToActor_Params* p) {
  // The offset angles of this record are degrees, so 90 is stored as about 1.5708. The matrix is
  // built once both fields are written, because it is derived from them and would otherwise still
  // describe the old placement.
  if (p->useOffset) {
    if (Obj* v = ObjFindChildVel(att)) {
      ObjVel* vel = reinterpret_cast<ObjVel*>(v);
      vel->position = p->offsetPos;
      const float k = 3.14159265358979f / 180;
      vel->rotation = Vec3{p->offsetRot.x * k, p->offsetRot.y * k, p->offsetRot.z * k};
      ObjVelBuildMatrix(vel);
    }
  }
  if (p->offsetPath[0]) {
    if (Obj* kan = ObjFindChildKan(att)) ObjKanSetResByName(kan, ActText(p->offsetPath), 0);
  }
  // Baking comes last, since it freezes the placement that the offsets and options before it
  // produce. The callers do not touch a baked attachment afterwards.
  ObjAttachmentSetOptions(att, Options(p), p->param);
  if (p->bake) ActAttachmentBake(att);
}

// Here the owner is the follower and the named actor is the target. Only missing params or a
// missing head give -1; with no owner, no such actor or an attachment that cannot be made, the
// program goes on to its next instruction.
HANDLER(SM_AttachToActor) {
  UNUSED_ARGS;
  SM_AttachToActor_Params* p = ActParams<SM_AttachToActor_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  Obj* target = ActorOrCamera(owner, ActText(p->actor));
  if (!target) return PSM_NEXT;
  Obj* att = nullptr;
  if (CreateFromRecord(&att, p, owner, target) != 0 || !att) return PSM_NEXT;
  Finish(att, p);
  return PSM_NEXT;
}

// The reverse of SM_AttachToActor with the same record: the named actor follows and the owner is
// the target, so the attachment hangs among the actor's children, not the owner's.
HANDLER(SM_AttachActorToMe) {
  UNUSED_ARGS;
  SM_AttachToActor_Params* p = ActParams<SM_AttachToActor_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  const ActText actor(p->actor);
  Obj* follower = nullptr;
  // The actor is asked for through SceneManagerActorCreate, where SM_AttachToActor only looks for
  // an existing one. A negative result from it is returned as the result of the action; a camera
  // that is not found just lets the program go on.
  if (strcmp(actor, "camera") == 0) {
    follower = ObjFindOwnerCam(owner);
  } else {
    const int rc = SceneManagerActorCreate(nullptr, actor, &follower);
    if (rc < 0) return rc;
  }
  if (!follower) return PSM_NEXT;
  Obj* att = nullptr;
  if (CreateFromRecord(&att, p, follower, owner) != 0 || !att) return PSM_NEXT;
  Finish(att, p);
  // An attachment that stays live is updated at once, so the follower does not have to wait for a
  // later update to take its place. A baked one has already been turned into a transform object.
  if (!p->bake) ObjAttachmentUpdate(att);
  return PSM_NEXT;
}

HANDLER(SM_AttachCamToMe) {
  UNUSED_ARGS;
  SM_AttachCamToActor_Params* p = ActParams<SM_AttachCamToActor_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  // When several flags are set the highest camera wins, and with none set it is camera 0: cam1 and
  // cam3 together give slot 3.
  const int slot = p->cam4 ? 4 : p->cam3 ? 3 : p->cam2 ? 2 : p->cam1 ? 1 : 0;
  Obj* cam = ObjGetCam(slot);
  Obj* owner = ActOwner(c, block);
  if (!cam || !owner) return PSM_NEXT;
  // The attachment is made before the camera's own motion goes, so that a camera whose
  // attachment cannot be made keeps its motion.
  Obj* att = nullptr;
  if (ObjCreateAttachment(&att, "attachToActor", owner->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 1, 0,
                          ObjChildList(cam)) != 0 ||
      !att) {
    return PSM_NEXT;
  }
  // Clears the camera's own movers so that the attachment alone places it. The new attachment is
  // in this same list but is of another kind, so it survives, as do older attachments; its offset
  // velocity is a child of the attachment and is not met here. The next node is read before the
  // kill, because a killed object may leave the list.
  IListNode* list = ObjChildList(cam);
  for (IListNode* n = list->next; ObjIsObject(n);) {
    IListNode* next = n->next;
    const int sub = ObjFromNode(n)->lnk.sub;
    if (sub == OBJSUB_VEL || sub == OBJSUB_TRANSFORM || sub == OBJSUB_KAN) ObjKill(ObjFromNode(n));
    n = next;
  }
  if (Obj* v = ObjFindChildVel(att)) {
    ObjVel* vel = reinterpret_cast<ObjVel*>(v);
    vel->position = p->offsetPos;
    vel->rotation = p->offsetRot;  // radians as given
    ObjVelBuildMatrix(vel);
  }
  // This record carries only two of the option bits, and the attachment parameter is 0.
  ObjAttachmentSetOptions(att, (p->opt4 ? 0x4u : 0u) | (p->opt8 ? 0x8u : 0u), 0);
  return PSM_NEXT;
}

HANDLER(SM_AttachToTxtActor) {
  UNUSED_ARGS;
  SM_AttachToTxtActor_Params* p = ActParams<SM_AttachToTxtActor_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  uint32_t id = 0;
  const ActText actor(p->actor);
  if (SceneManagerActorFind(nullptr, actor, &id) < 0 || id == 0) return PSM_NEXT;
  Obj* target = ObjGetById(id);
  if (!target) return PSM_NEXT;
  Obj* att = nullptr;
  // The attachment is made first and shifted afterwards. When the target has no text display, no
  // velocity child or no measurable width, the attachment still stands, just without the shift.
  if (ObjCreateAttachment(&att, nullptr, target->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 1, 0,
                          ObjChildList(owner)) != 0 ||
      !att) {
    return PSM_NEXT;
  }
  Obj* text = TextDisplay(target);
  Obj* textVel = text ? ObjFindChildVel(text) : nullptr;
  Obj* offset = ObjFindChildVel(att);
  float width = 0;
  if (textVel && offset && ObjDispResTextWidth(text, &width) == 0) {
    // The width is scaled by the text's own x scale, so the follower sits at the end of the text
    // as drawn: a width of 200 at scale 0.5 gives x = 100, or -100 with negate.
    float w = width * reinterpret_cast<ObjVel*>(textVel)->scale.x;
    if (p->negate) w = -w;
    reinterpret_cast<ObjVel*>(offset)->position = Vec3{w, 0, 0};
    ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(offset));
  }
  return PSM_NEXT;
}

HANDLER(SM_AttachmentToVel) {
  UNUSED_ARGS;
  SM_AttachToVel_Params* p = ActParams<SM_AttachToVel_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  const ActText name(p->attachment), velName(p->velName), headVel(head->velName);
  IListNode* list = ObjChildList(owner);
  // The search by name starts from a child and runs along its siblings, so an owner without
  // children has nowhere to start and counts as having no attachment. With an empty name the
  // owner's attachment child is taken instead.
  Obj* first = ObjIsObject(list->next) ? ObjFromNode(list->next) : nullptr;
  Obj* att = name.empty() ? ObjFindChildAttachment(owner)
             : first      ? ObjFindByName(&first->lnk, OBJSUB_ATTACHMENT, name, 0)
                          : nullptr;
  if (!att) return PSM_NEXT;
  Obj* velObj = nullptr;
  // A new velocity child gets scale 1 before its matrix is built, because that matrix is
  // multiplied with the attachment's below and a zero scale would flatten the result. It is linked
  // right behind the attachment and so takes over its place in the owner's list.
  if (p->newVel) {
    ObjCreateUnlinked(&velObj, OBJSUB_VEL, sizeof(ObjVel));
    if (!velObj) return PSM_NEXT;
    ObjVel* v = reinterpret_cast<ObjVel*>(velObj);
    v->scale = Vec3{1, 1, 1};
    ObjVelBuildMatrix(v);
    StrCopyN(v->name, velName, sizeof v->name);
    IListInsertAfter(&att->lnk, &velObj->lnk);
  } else {
    // An existing velocity child is looked up by the attachment's name, or by the head's velocity
    // name when the record names no attachment. If that finds nothing, the owner's velocity child
    // is used. The record's velName serves only to name a new child.
    const char* byName = !name.empty() ? name.text : !headVel.empty() ? headVel.text : nullptr;
    if (byName && first) velObj = ObjFindByName(&first->lnk, OBJSUB_VEL, byName, 0);
    if (!velObj) velObj = ObjFindChildVel(owner);
    if (!velObj) return PSM_NEXT;
  }
  ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
  Mat34 m;
  // The combined matrix is taken apart into position, angles and scale, and the velocity matrix is
  // then rebuilt from these fields, so that both agree. All of this has to happen before the
  // attachment is killed, since its matrix is one of the two factors.
  Mat34Mul(&m, &vel->motion.matrix, &reinterpret_cast<ObjMotion*>(att)->motion.matrix);
  vel->position = m.pos;
  Mat3ToEuler(&m.rot, &vel->rotation);
  Mat3GetScale(&m.rot, &vel->scale);
  ObjVelBuildMatrix(vel);
  ObjKill(att);
  return PSM_NEXT;
}

HANDLER(SM_KillAttachments) {
  (void)params, UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;  // no owner: nothing to read
  IListNode* list = ObjChildList(owner);
  // Only direct children are removed; attachments deeper in the tree, or those of other objects
  // that follow this owner, stay. The next node is read before the kill.
  for (IListNode* n = list->next; ObjIsObject(n);) {
    IListNode* next = n->next;
    if (ObjFromNode(n)->lnk.sub == OBJSUB_ATTACHMENT) ObjKill(ObjFromNode(n));
    n = next;
  }
  return PSM_NEXT;
}

template <bool On>
Result Collision(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  // One body serves COL_ON and COL_OFF, with the direction fixed by the template argument. An
  // owner that is gone is no error.
  if (!ActHead(c, block)) return -1;
  if (Obj* owner = ActOwner(c, block)) {
    if (On)
      ObjColOn(owner);
    else
      ObjColOff(owner);
  }
  return PSM_NEXT;
}

HANDLER(SM_SnapToGround) {
  (void)params, UNUSED_ARGS;
  SM_ParamsHead* head = ActHead(c, block);
  Obj* v = head ? ChildOf(head->vel, OBJSUB_VEL) : nullptr;
  if (!v) return -1;
  ObjVel* vel = reinterpret_cast<ObjVel*>(v);
  // The hit is read only when the probe reports 1, as it is not set before that. Only the height
  // changes, and a height that is not finite is refused because it would spoil the position for
  // good.
  Vec3 hit;
  if (ObjGroundProbe(&vel->position, &hit, nullptr, nullptr, 1) == 1 && isfinite(hit.y))
    vel->position.y = hit.y;
  return PSM_NEXT;
}

// ---- Travel ----------------------------------------------------------------------------------

HANDLER(SM_Travel) {
  // The first call adds eight looping track entries, one for each corner of the slope, speed and
  // turn blend. Every call then samples the path, picks the corner animations, moves the shared
  // phase on and writes the weights. PSM_STAY keeps the instruction running until the path's end,
  // the end frame or the trigger.
  SM_Travel_Params* p = ActParams<SM_Travel_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return PSM_NEXT;
  Obj* owner = ActOwner(c, block);
  Obj* kanObj = ChildOf(head->kan, OBJSUB_KAN);
  Obj* tracks = ChildOf(head->trackAnim, OBJSUB_TRACKANIM);
  if (!owner || owner->lnk.sub != OBJSUB_DISPRES || !reinterpret_cast<ObjDispRes*>(owner)->res ||
      !kanObj || !tracks) {
    return PSM_NEXT;
  }
  ObjKeyAnim* kan = reinterpret_cast<ObjKeyAnim*>(kanObj);
  if (!kan->resource || kan->pathPosition >= kan->length) return PSM_NEXT;
  if (calls == 0) {
    // Nothing plays yet: the travel animations start at full weight.
    if (!ObjTrackAnimFindByChannel(tracks, 0)) p->blendIn = -1;
    // All ids are cleared before the first entry is added. If adding fails halfway, the ids not
    // yet filled are 0, and SM_TravelLeave releases only the entries that were really made.
    for (int i = 0; i < SM_TRAVEL_TRACKS; i++) p->ids[i] = 0;
    for (int i = 0; i < SM_TRAVEL_TRACKS; i++) {
      uint32_t id = 0;
      if (ObjTrackAnimAddEntry(tracks, "travel", &id) != 0) return -1;
      ObjTrackAnimSetFlags(tracks, id, TRACKENTRY_KEEP);
      ObjTrackAnimSetPlayFlags(tracks, id, OBJKAN_LOOP);
      p->ids[i] = static_cast<int32_t>(id);
    }
    // The spans are converted in place, so this belongs to the first call only: run again on the
    // same values, 10 frames would become 160 ms and then 2560.
    SM_TravelSpans(p->sample);
    // The phase is also stored in the head on every call, which lets one travel instruction carry
    // on the stride of the one before it.
    if (p->keepPhase) p->phase = head->travelPhase;
    if (!isfinite(p->phase)) p->phase = 0;
  }
  // The path around the model: its speed (times the path's own speed), its turn and the
  // ground's pitch under it.
  float speed = 0, turn = 0;
  ResKanSamplePath(kan->resource, kan->pathPosition, p->sample[0], p->sample[1], p->sample[2],
                   p->sample[3], &speed, &turn);
  speed *= kan->speed;
  float slope = kan->channelCount && kan->channels ? kan->channels[0].groundPitch : 0;
  // Values that are not finite are replaced here, before they reach the corner pick, the weights
  // and the phase, which is kept from call to call.
  if (!isfinite(speed)) speed = 0;
  if (!isfinite(turn)) turn = 0;
  if (!isfinite(slope)) slope = 0;
  float blend = 1;
  if (p->blendIn >= 0) {
    // Fades the travel in over blendIn frames of 16 ms, with 0 standing for 24 frames. At 96 ms
    // the default gives 96 / 384 = 0.25. A negative blendIn skips the fade.
    const float frames = p->blendIn == 0 ? 24 : p->blendIn;
    blend = fminf(static_cast<float>(ms > 0 ? ms : 0) / (frames * 16), 1);
  }
  // The collection: once resolved (an alias list draws one of its collections), kept by the
  // name of the collection found.
  if (!p->collName[0]) {
    char name[SM_NAME_SIZE];
    SM_TravelCollectionName(owner, p->collection, name);
    if (TravelAnimCollection* found = AnimTravelCollectionGet(name))
      StrCopyN(p->collName, found->name, sizeof p->collName);
  }
  TravelAnimCollection* collection = AnimTravelCollectionGet(ActText(p->collName));
  TravelAnimEntry* corners[SM_TRAVEL_TRACKS];
  if (!collection || AnimTravelPick(collection, slope, speed, turn, corners) != 0) return -1;
  SM_TravelBlend mix;
  SM_TravelBlendOf(corners, slope, speed, turn, &mix);
  p->phase = SM_TravelPhaseAdvance(p->phase, static_cast<float>(slice ? *slice : 0),
                                   mix.cycleFrames, mix.speedRatio);
  head->travelPhase = p->phase;
  for (int i = 0; i < SM_TRAVEL_TRACKS; i++) {
    const uint32_t id = static_cast<uint32_t>(p->ids[i]);
    ObjTrackEntry* e = ObjTrackAnimFindEntry(tracks, id);
    if (!e) continue;
    // Bound again only when the corner's animation changes.
    char anim[sizeof corners[i]->name + 1];
    // The buffer is one byte larger than the name field, so a name that fills the field keeps its
    // last character.
    StrCopyN(anim, corners[i]->name, sizeof anim);
    if (!e->anim.resource || strcmp(e->anim.resource->name, anim) != 0)
      ObjTrackAnimSetResByName(tracks, id, anim);
    // All corners share one phase but have their own lengths: at phase 0.25, animations of 800 and
    // 640 stand at 200 and 160, so their strides stay matched. This follows the binding above
    // because the length belongs to the bound animation.
    ObjKanAdvance(&e->anim.obj, static_cast<double>(p->phase) * e->anim.length, 0);
    ObjTrackAnimSetWeight(tracks, id, blend * mix.layered[i], 0);
  }
  const float at = kan->pathPosition;
  if (at >= kan->length || (p->endFrame > 0 && at >= p->endFrame * 16)) {
    // The entries let go and walk on at the path's pace until a newer animation covers them.
    for (int i = 0; i < SM_TRAVEL_TRACKS; i++) {
      const uint32_t id = static_cast<uint32_t>(p->ids[i]);
      ObjTrackAnimClearFlags(tracks, id, TRACKENTRY_KEEP);
      ObjTrackAnimRampSpeed(tracks, id, mix.speedRatio, 0);
    }
    return PSM_NEXT;
  }
  // An empty trigger name means that only the path or the end frame ends the travel.
  if (p->trigger[0]) {
    char trigger[SM_TRAVEL_TEXT_SIZE];
    StrCopyN(trigger, p->trigger, sizeof trigger);
    if (TriggerIsFired(0, trigger) > 0) return PSM_NEXT;
  }
  return PSM_STAY;
}

// Left however the instruction is left: the eight track entries go.
void SM_TravelLeave(PSM_ExeContext* c, void* block, void* params) {
  SM_Travel_Params* p = ActParams<SM_Travel_Params>(c, params);
  if (!p) return;
  SM_ParamsHead* head = ActHead(c, block);
  Obj* tracks = head ? ChildOf(head->trackAnim, OBJSUB_TRACKANIM) : nullptr;
  // Takes the keep flag off each entry; the weights are left as they are. Clearing the ids makes a
  // second leave do nothing.
  for (int i = 0; i < SM_TRAVEL_TRACKS; i++) {
    if (p->ids[i] != 0)
      ObjTrackAnimClearFlags(tracks, static_cast<uint32_t>(p->ids[i]), TRACKENTRY_KEEP);
    p->ids[i] = 0;
  }
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// TRAVEL is written out in full because it alone has a leave function; ROW leaves that field null.
// ATTACH_TO_ACTOR and ATTACH_ACTOR_TO_ME share one params type and differ only in who follows
// whom.
const PSM_Action kRows[] = {
    ROW(47, "KILL_ATTACHMENTS", "NULL", SM_KillAttachments),
    ROW(181, "ATTACH_TO_ACTOR", "SM_AttachToActor_Params", SM_AttachToActor),
    ROW(183, "ATTACH_ACTOR_TO_ME", "SM_AttachToActor_Params", SM_AttachActorToMe),
    ROW(185, "ATTACHMENT_TO_VEL", "SM_AttachToVel_Params", SM_AttachmentToVel),
    ROW(186, "ATTACH_TO_TXT_ACTOR", "SM_AttachToTxtActor_Params", SM_AttachToTxtActor),
    ROW(187, "ATTACH_CAM_TO_ME", "SM_AttachCamToActor_Params", SM_AttachCamToMe),
    ROW(190, "COL_OFF", "NULL", Collision<false>),
    ROW(191, "COL_ON", "NULL", Collision<true>),
    {199, "TRAVEL", "SM_Travel_Params", 0, 0, SM_Travel, SM_TravelLeave},
    ROW(253, "SNAP_TO_GROUND", "NULL", SM_SnapToGround),
};
#undef ROW

}  // namespace

const PSM_Action* ActAttachRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

void SM_TravelSpans(float sample[4]) {
  static const float kDefault[4] = {256, 256, 16, 320};
  // The test comes after the multiplication, so a span that overflows to infinity also gets its
  // default. The defaults are already in ms: 256 is 16 frames and 320 is 20. A negative span is
  // kept.
  for (int i = 0; i < 4; i++) {
    sample[i] *= 16;
    if (sample[i] == 0 || !isfinite(sample[i])) sample[i] = kDefault[i];
  }
}

float SM_TravelPhaseAdvance(float phase, float sliceMs, float cycleFrames, float speedRatio) {
  // A cycle of no length cannot be walked: the phase stays as it was.
  if (!(cycleFrames > 0) || !isfinite(cycleFrames) || !isfinite(sliceMs)) return phase;
  // A ratio that is negative or not finite counts as 0, so the stride can stop but not run
  // backwards through it. With 32 ms, a cycle of 20 frames and ratio 1.5, the phase grows by 32 /
  // 320 * 1.5 = 0.15.
  const float ratio = isfinite(speedRatio) && speedRatio > 0 ? speedRatio : 0;
  phase += sliceMs / (16.0f * cycleFrames) * ratio;
  if (phase > 100) phase -= 100.0f * static_cast<float>(static_cast<long>(floorf(phase)) % 100);
  return phase;
}

void SM_TravelBlendOf(TravelAnimEntry* const corners[8], float slope, float speed, float turn,
                      SM_TravelBlend* out) {
  const TravelAnimEntry& a0 = *corners[0];
  const float s = InvLerpClamped(slope, a0.angle, corners[4]->angle);
  const float v = InvLerpClamped(speed, a0.speed, corners[2]->speed);
  const float t = InvLerpClamped(turn, a0.curvature, corners[1]->curvature);
  // Corner i lies on the upper side of the turn with bit 0x1, of the speed with 0x2, of the
  // slope with 0x4.
  float w[8];
  // The three fractions give eight weights that add up to 1. With s = 0, v = 0.5 and t = 0.25,
  // corners 0 to 3 get 0.375, 0.125, 0.375 and 0.125, and corners 4 to 7 get 0.
  for (int i = 0; i < 8; i++)
    w[i] = ((i & 4) ? s : 1 - s) * ((i & 2) ? v : 1 - v) * ((i & 1) ? t : 1 - t);
  ProbToConditional(8, w, out->layered);
  out->cycleFrames = a0.frames + v * (corners[2]->frames - a0.frames);
  // The corners' own pace at this speed: the path's speed over it (1 for corners that stand).
  const float pace = a0.speed + v * (corners[2]->speed - a0.speed);
  // Inside the corners' speed range the blend already matches the path and the ratio is 1. Above
  // it the fraction stops at 1: corners of speed 2 and 4 with a path speed of 6 give a pace of 4
  // and a ratio of 1.5, so the steps quicken instead of sliding.
  const float ratio = pace > 0 ? speed / pace : 1;
  out->speedRatio = isfinite(ratio) && ratio > 0 ? ratio : 0;
}

void SM_TravelCollectionName(Obj* owner, const char* suffix, char out[SM_NAME_SIZE]) {
  // The output is a valid string on every way out. An owner that is no display object, or has no
  // resource, counts as an empty model name, so the suffix "run" alone gives "_run", while a model
  // "m01" gives "m01_run".
  out[0] = 0;
  const ObjDispRes* d = owner && owner->lnk.sub == OBJSUB_DISPRES
                            ? reinterpret_cast<const ObjDispRes*>(owner)
                            : nullptr;
  const char* model = d && d->res ? d->res->name : "";
  char text[SM_TRAVEL_TEXT_SIZE];
  StrCopyN(text, suffix ? suffix : "", sizeof text);
  if (text[0])
    StrFormat(out, SM_NAME_SIZE, "%s_%s", model, text);
  else
    StrFormat(out, SM_NAME_SIZE, "%s", model);
}

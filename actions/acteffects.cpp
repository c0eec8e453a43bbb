/*
 * Fills two action tables: kRows for maps, post effects, swipes, glow and the making of effect
 * groups, kFxRows for steering the emitters of an effect group. A handler reads its typed params
 * with ActParams, takes its target from ActOwner or from global state, applies the change and
 * returns. The swipes and GLOWMAP_PLAY return PSM_STAY until their time has run; the others finish
 * in one call. Emitter tweaks pass through ForEmitters, which picks children of the owner by
 * definition name, to the ActTweak functions at the end.
 */
#include "actions/acteffects.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "actions/actfxparams.h"
#include "actions/actshared.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "effects/particle.h"
#include "effects/comicoutline.h"
#include "effects/postfx.h"
#include "effects/ssao.h"
#include "effects/tonemap.h"
#include "effects/skybox.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/objattach.h"
#include "objects/objdispgui.h"
#include "objects/fxemitter.h"
#include "objects/hitfx.h"
#include "objects/objfx.h"
#include "objects/objgroup.h"
#include "objects/objhit.h"
#include "objects/objmotion.h"
#include "objects/obj.h"
#include "objects/objcolact.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objkan.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "render/imm.h"
#include "render/renderview.h"
#include "render/shaderops.h"

namespace {

typedef int32_t Result;
// Gives a handler the signature that the table rows expect. ms is the time the instruction has
// been running and calls is 0 on its first run; handlers that need neither silence them with
// UNUSED_ARGS.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

ObjDispRes* Display(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

// An effect group's flag word gets bits (OBJFX_REAL_TIME: its emitters on the real-time clock).
void FxAddFlags(Obj* fx, uint32_t bits) {
  if (fx && fx->lnk.sub == OBJSUB_FXGROUP) reinterpret_cast<ObjFxGroup*>(fx)->flags |= bits;
}

// ---- Environment maps, sky, presets ------------------------------------------------------------

Result SetObjectMap(PSM_ExeContext* c, void* block, void* params, int slot) {
  // Slot 2 takes the sphere map and slot 4 the cube map. An owner that is not a display object is
  // left alone, which is no error.
  SM_SetSphereMap_Params* p = ActParams<SM_SetSphereMap_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  if (Obj* owner = Display(ActOwner(c, block)) ? ActOwner(c, block) : nullptr) {
    ObjDispResSetTex(owner, slot, ActText(p->image));
  }
  return PSM_NEXT;
}
HANDLER(SM_EnvMapSetSphereMap) {
  UNUSED_ARGS;
  return SetObjectMap(c, block, params, 2);
}
HANDLER(SM_EnvMapSetCubeMap) {
  UNUSED_ARGS;
  return SetObjectMap(c, block, params, 4);
}
Result SetGlobalMap(PSM_ExeContext* c, void* block, void* params, int cube) {
  SM_SetSphereMap_Params* p = ActParams<SM_SetSphereMap_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  uint32_t texture = 0;
  // The lookup's result is not tested: texture starts at 0, and that is what the global map gets
  // if the lookup writes nothing.
  ResImgFindByName(ActText(p->image), nullptr, &texture);
  if (cube)
    ShaderOpsSetGlobalCubeMap(texture);
  else
    ShaderOpsSetGlobalSphereMap(texture);
  return PSM_NEXT;
}
HANDLER(SM_EnvMapSetGSphere) {
  UNUSED_ARGS;
  return SetGlobalMap(c, block, params, 0);
}
HANDLER(SM_EnvMapSetGCube) {
  UNUSED_ARGS;
  return SetGlobalMap(c, block, params, 1);
}
HANDLER(SM_EnvMapSetProxy) {
  UNUSED_ARGS;
  SM_SetProxyMap_Params* p = ActParams<SM_SetProxyMap_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  // Three proxy slots; a missing image changes nothing either.
  if (p->index < 0 || p->index >= DECAL_SHEETS) return PSM_NEXT;
  ResNode* res = nullptr;
  uint32_t texture = 0;
  int width = 0, height = 0;
  // Both lookups must succeed, because the proxy map is set together with the image's size.
  if (ResImgFindByName(ActText(p->image), &res, &texture) != 0 ||
      ResImgGetSize(res, &width, &height) != 0) {
    return PSM_NEXT;
  }
  RenderSetProxyMap(p->index, texture, static_cast<float>(width), static_cast<float>(height));
  return PSM_NEXT;
}
HANDLER(SM_SkyboxSet) {
  UNUSED_ARGS;
  SM_SkyboxSet_Params* p = ActParams<SM_SkyboxSet_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  SkyboxEnable(p->enable);
  if (p->enable) SkyboxSetTexture(ActText(p->image));
  return PSM_NEXT;
}
HANDLER(SM_SsaoSet) {
  (void)block, UNUSED_ARGS;
  // No owner is needed: this sets a global preset, so only missing params give -1. The same holds
  // for the tone, post-effect and outline actions below.
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  SSAO_SetPreset(ActText(p->name));
  return PSM_NEXT;
}
HANDLER(SM_ToneMappingBlend) {
  (void)block, UNUSED_ARGS;
  SM_ToneMapping_Params* p = ActParams<SM_ToneMapping_Params>(c, params);
  if (!p) return -1;
  ToneMappingBlendTo(ActText(p->name), p->ms);
  return PSM_NEXT;
}
HANDLER(SM_PostFx) {
  (void)block, UNUSED_ARGS;
  SM_PostFx_Params* p = ActParams<SM_PostFx_Params>(c, params);
  if (!p) return -1;
  // "RESTORE" cross-fades back to the remembered base preset (the last one without "flash").
  const ActText text(p->name);
  const char* name = text;
  if (strcmp(name, "RESTORE") == 0) name = PostFxGetLive()->name;
  // The time goes through int32_t first, so a stored 0xFFFFFFFF arrives as -1 and not as about
  // 4.29 billion.
  PostFxSetPreset(name, static_cast<float>(static_cast<int32_t>(p->time)));
  return PSM_NEXT;
}
HANDLER(SM_PostFxComicOutline) {
  (void)block, UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  ComicOutlineSetPreset(ActText(p->name));
  return PSM_NEXT;
}
HANDLER(SM_PostFxParamBlend) {
  (void)block, UNUSED_ARGS;
  SM_PostFx_BlendParam_Params* p = ActParams<SM_PostFx_BlendParam_Params>(c, params);
  if (!p) return -1;
  PostFxBlendParam(ActText(p->param), p->ms, p->value, 0);
  return PSM_NEXT;
}
HANDLER(SM_PostFxParamReturn) {
  (void)block, UNUSED_ARGS;
  SM_PostFx_Params* p = ActParams<SM_PostFx_Params>(c, params);
  if (!p) return -1;
  // Here name holds a parameter name, not a preset as in POSTFX. The value 0.0f and the last
  // argument 1 set this call apart from the blend above, which passes its own value and 0.
  PostFxBlendParam(ActText(p->name), static_cast<int32_t>(p->time), 0.0f, 1);
  return PSM_NEXT;
}
HANDLER(SM_ComicOutlineEnable) {
  (void)block, UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  if (!p) return -1;
  RenderView* view = nullptr;
  // The first of views 0 to 7 named "RL_MAIN" is taken. Bit 0x8000000 changes only if that view
  // also has 0x2000; with no such view the action does nothing and still returns PSM_NEXT.
  for (int i = 0; i < 8 && !view; i++) {
    RenderView* v = RenderViewGet(i);
    if (v && strcmp(v->name, "RL_MAIN") == 0) view = v;
  }
  if (view && (view->flags & 0x2000)) {
    if (p->on)
      view->flags |= 0x8000000u;
    else
      view->flags &= ~0x8000000u;
  }
  return PSM_NEXT;
}

// ---- Swipes and glow ---------------------------------------------------------------------------

float SwipeFraction(int32_t instrMs, int32_t frames) {
  // In floats: a damaged frame count times 16 overflows an int.
  return frames <= 0 ? 1.0f : static_cast<float>(instrMs) / (static_cast<float>(frames) * 16.0f);
}
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

HANDLER(SM_FxSwipe) {
  (void)calls, (void)slice;
  SM_Swipe_Params* p = ActParams<SM_Swipe_Params>(c, params);
  ObjDispRes* d = Display(ActOwner(c, block));
  if (!d) return -2;
  if (!p) return -1;
  float e = SwipeFraction(ms, p->frames);
  // With an extent, time moves a line from -extent/2 to +extent/2, and the fraction is how far it
  // has crossed the mesh's radius. Extent 10 and radius 2: e 0.3 gives t -2 and 0, e 0.6 gives t 1
  // and 0.75, e 0.7 gives t 2 and 1, so the swipe ends before its frames do. Since e is not capped
  // here, a small extent lasts longer instead: extent 2 with the same radius needs e 1.5.
  if (p->extent != 0.0f && d->res) {
    DispPayloadView view;
    const float g = DispPayloadRead(d->res, &view) == 0 ? view.radius : 0.0f;
    if (g != 0.0f) {
      const float t = e * p->extent - 0.5f * p->extent;
      e = t < -g ? 0.0f : t > g ? 1.0f : (t + g) / (2.0f * g);
    }
  }
  const int ch = p->channel ? 1 : 0;
  // The reset covers both channels, so a swipe on the other channel is lost too; it must come
  // before the writes below.
  ActSwipeReset(d, 0);
  d->draw.swipe[ACT_SWIPE_VALUE + ch] = p->value;
  d->draw.swipe[ACT_SWIPE_DIRECTION + ch] = p->reverse ? -1.0f : 1.0f;
  if (e > 1.0f) {
    d->draw.swipe[ACT_SWIPE_FRACTION + ch] = 1.0f;
    return PSM_NEXT;
  }
  d->draw.swipe[ACT_SWIPE_FRACTION + ch] = e;
  return e == 1.0f ? PSM_NEXT : PSM_STAY;
}
HANDLER(SM_FxSwipe2) {
  (void)calls, (void)slice;
  SM_Swipe2_Params* p = ActParams<SM_Swipe2_Params>(c, params);
  ObjDispRes* d = Display(ActOwner(c, block));
  if (!d || !p) return -1;
  const float e = SwipeFraction(ms, p->frames);
  const int ch = p->channel ? 1 : 0;
  ActSwipeReset(d, 0);
  // From 0.2 to 0.8 at half time writes 0.5. The blend factor is capped at 1 and the sum clamped
  // again, since from and to may lie outside 0 to 1.
  d->draw.swipe[ACT_SWIPE_FRACTION + ch] =
      Clamp01(p->from + (e > 1.0f ? 1.0f : e) * (p->to - p->from));
  d->draw.swipe[ACT_SWIPE_VALUE + ch] = p->value;
  d->draw.swipe[ACT_SWIPE_DIRECTION + ch] = p->reverse ? -1.0f : 1.0f;
  // The end is tested on time, not on the written fraction, so a swipe that stops at 0.8 ends too.
  return e >= 1.0f ? PSM_NEXT : PSM_STAY;
}
HANDLER(SM_FxSwipe3) {
  (void)calls, (void)slice;
  SM_Swipe3_Params* p = ActParams<SM_Swipe3_Params>(c, params);
  ObjDispRes* d = Display(ActOwner(c, block));
  if (!d || !p) return -1;
  const float e = SwipeFraction(ms, p->frames);
  const int ch = p->channel ? 1 : 0;
  // The 1 also clears the second value, which this swipe writes below and the other two leave
  // alone.
  ActSwipeReset(d, 1);
  d->draw.swipe[ACT_SWIPE_FRACTION + ch] =
      Clamp01(p->from + (e > 1.0f ? 1.0f : e) * (p->to - p->from));
  d->draw.swipe[ACT_SWIPE_VALUE + ch] = p->value;
  d->draw.swipe[ACT_SWIPE_DIRECTION + ch] = 1.0f;
  d->draw.swipe[ACT_SWIPE_SECOND + ch] = p->value2;
  // These two have no channel offset, so both channels share them. A swipeValue4 below 0.001, such
  // as 0, becomes 1.
  d->draw.swipe[ACT_SWIPE_VALUE3] = p->swipeValue3;
  d->draw.swipe[ACT_SWIPE_VALUE4] = p->swipeValue4 < 0.001f ? 1.0f : p->swipeValue4;
  return e >= 1.0f ? PSM_NEXT : PSM_STAY;
}

HANDLER(SM_GlowMapPlay) {
  (void)slice;
  SM_GlowMapPlay_Params* p = ActParams<SM_GlowMapPlay_Params>(c, params);
  ObjDispRes* d = Display(ActOwner(c, block));
  if (!d || !p) return PSM_NEXT;
  // The start values are kept in the params on the first call, so later calls blend from where the
  // glow stood and not from their own last result.
  if (calls == 0) {
    p->startA = d->draw.glowParams[0];
    p->startB = d->draw.glowParams[1];
  }
  // A duration of 0 or less sets the targets at once.
  float f = p->ms <= 0 ? 1.0f : static_cast<float>(ms) / static_cast<float>(p->ms);
  if (f > 1.0f) f = 1.0f;
  if (f < 0.0f) f = 0.0f;
  // From 0.2 to 1.0, 500 of 1000 ms give 0.6. A value not in use stays untouched, though its start
  // was stored too.
  if (p->useA) d->draw.glowParams[0] = p->startA + f * (p->targetA - p->startA);
  if (p->useB) d->draw.glowParams[1] = p->startB + f * (p->targetB - p->startB);
  return f < 1.0f ? PSM_STAY : PSM_NEXT;
}

HANDLER(SM_FurParamsSet) {
  UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  SM_Name* p = ActParams<SM_Name>(c, params);
  ObjDispRes* d = Display(ActOwner(c, block));
  if (d && p) StrCopyN(d->draw.furParams, ActText(p->name), sizeof d->draw.furParams);
  return PSM_NEXT;
}

HANDLER(SM_UseGlowOnParticles) {
  UNUSED_ARGS;
  SM_UseGlow_Params* p = ActParams<SM_UseGlow_Params>(c, params);
  if (!p) return -1;
  Obj* owner = ActOwner(c, block);
  if (!Display(owner)) return PSM_NEXT;
  // The owner and the members of its display group glow.
  const uint32_t texture = ActGlowTexture(p->color);
  ObjDispResSetGlow(owner, texture, p->glowA, p->glowB);
  ObjDispResSetProgram("shaderD12", owner);
  return PSM_NEXT;
}

HANDLER(SM_DisableTovkParticleMode) {
  (void)params, UNUSED_ARGS;
  if (!ActHead(c, block)) return -1;
  // Only mode 1 is moved on to 2; other modes stay, so a second call changes nothing.
  if (gParticleMode == 1) gParticleMode = 2;
  return PSM_NEXT;
}

// ---- Effect groups (general table) -------------------------------------------------------------

int JointMode(const char* joint, int32_t jointMode) { return !joint[0] ? 0 : jointMode ? 2 : 1; }

HANDLER(SM_AttachFxGroup) {
  UNUSED_ARGS;
  SM_AttachFXGroup_Params* p = ActParams<SM_AttachFXGroup_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  // The joint text is kept in a local because its emptiness also picks the mode: 0 without a
  // joint, else 2 or 1 by jointMode.
  const ActText joint(p->joint);
  const Vec3 offset = {p->x, p->y, p->z};
  ObjAttachFxGroup(owner, ActText(p->fxGroup), JointMode(joint, p->jointMode), joint, 0,
                   p->useOffset ? &offset : nullptr, p->noDetach ? 2u : 32u);
  return PSM_NEXT;
}
HANDLER(SM_KillFxGroup) {
  (void)block, UNUSED_ARGS;
  SM_KillFXGroup_Params* p = ActParams<SM_KillFXGroup_Params>(c, params);
  if (!p) return -1;
  ObjKillFxGroupByName(ActText(p->fxGroup));
  return PSM_NEXT;
}
HANDLER(SM_CreateFxGroup) {
  UNUSED_ARGS;
  SM_CreateFXGroup_Params* p = ActParams<SM_CreateFXGroup_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  // An owner that is not a display object leaves the place at the origin. The place is copied
  // once, so this action does not tie the group to the owner's later movement.
  Vec3 at = {0.0f, 0.0f, 0.0f};
  if (ObjDispRes* d = Display(owner)) {
    at = d->draw.world.pos;
  }
  Obj* fx = nullptr;
  if (ObjCreateFxGroup(ActText(p->fxGroup), nullptr, &fx, 0, 8, nullptr, 1) != 0 || !fx)
    return PSM_NEXT;
  if (p->realTime) FxAddFlags(fx, 0x4);
  // The place goes into the group's velocity channel; without that channel it is not applied.
  if (Obj* vel = ObjFindChildBySub(fx, OBJSUB_VEL)) reinterpret_cast<ObjVel*>(vel)->position = at;
  return PSM_NEXT;
}
// Steps 2 to 5 of ATTACH_FXGROUP_TO_ME: the attachment that makes the effect group follow the
// owner (first among the group's children), its flags, value, offset and offset path; null when
// it could not be made.
Obj* AttachFxToOwner(Obj* fx, Obj* owner, const SM_AttachFXToActor_Params* p) {
  const ActText joint(p->joint), target2(p->target2), anim(p->anim);
  Obj* att = nullptr;
  // The attachment refers to the owner by id, not by pointer. modeD wins over modeB when both are
  // set, and an empty joint or second target is passed as null with its mode at 0.
  ObjCreateAttachment(&att, nullptr, owner->oid, JointMode(joint, p->jointMode), 0,
                      joint.empty() ? nullptr : joint.text,
                      p->modeD   ? 2
                      : p->modeB ? 1
                                 : 0,
                      JointMode(target2, p->target2Mode), 0,
                      target2.empty() ? nullptr : target2.text, p->useOffset ? 1 : 0,
                      anim.empty() ? 0 : 1, ObjChildList(fx));
  if (!att) return nullptr;
  const uint32_t flags = (p->attachFlag10 ? 0x10u : 0u) | (p->attachFlag2 ? 0x2u : 0u) |
                         (p->attachFlag8 ? 0x8u : 0u) | (p->attachFlag4 ? 0x4u : 0u) |
                         (p->placeOnce ? 0x40u : 0u);
  ObjAttachmentSetOptions(att, flags, p->attachValue);
  if (p->useOffset) {
    // The offset lives in the attachment's velocity channel; without that channel it is dropped.
    // The params give degrees and the channel takes radians: 90 becomes about 1.5708. The matrix
    // is built after both place and turn are written.
    if (Obj* v = ObjFindChildVel(att)) {
      ObjVel* vel = reinterpret_cast<ObjVel*>(v);
      const float k = 3.14159265358979f / 180;
      vel->position = Vec3{p->x, p->y, p->z};
      vel->rotation = Vec3{p->rx * k, p->ry * k, p->rz * k};
      ObjVelBuildMatrix(vel);
    }
  }
  if (!anim.empty()) ObjKanChildSetResByName(att, anim);
  return att;
}

// Step 8: the effect group's own velocity channel goes last among its children and drifts on
// with the owner's motion: the owner's key animation's place and rates (when it has one), then
// the place, turn and scale cleared and the owner's velocity channel's velocity added.
void InheritOwnerMotion(Obj* fx, Obj* owner) {
  Obj* v = ObjFindChildBySub(fx, OBJSUB_VEL);
  if (!v) return;
  // The channel must leave the list before it is appended again, or the links of its old
  // neighbours would break.
  IListUnlink(&v->lnk);
  ObjAppendChild(fx, v);
  // Of the motion taken over here, only the linear velocity outlives the lines below; place, turn,
  // scale and their rates are reset.
  if (Obj* kan = ObjFindChildKan(owner)) ObjVelSetFromKan(kan, v);
  ObjVel* vel = reinterpret_cast<ObjVel*>(v);
  vel->rotation = vel->position = Vec3{0, 0, 0};
  // The neutral scale: a scale of 0 would fold the effect into a point while the scale bit,
  // which the key animation may have set, is on.
  vel->scale = Vec3{1, 1, 1};
  vel->flags &= ~static_cast<uint32_t>(OBJVEL_SCALE);
  vel->angularVelocity = vel->scaleVelocity = Vec3{0, 0, 0};
  if (Obj* o = ObjFindChildVel(owner)) {
    // The velocities add up: 1 from the key animation and 2 from the owner's channel give 3.
    // Without a key animation the group's own starting velocity is the base.
    const Vec3& add = reinterpret_cast<ObjVel*>(o)->velocity;
    vel->velocity = Vec3{vel->velocity.x + add.x, vel->velocity.y + add.y, vel->velocity.z + add.z};
  }
  ObjVelBuildMatrix(vel);
}

HANDLER(SM_AttachFxGroupToMe) {
  UNUSED_ARGS;
  SM_AttachFXToActor_Params* p = ActParams<SM_AttachFXToActor_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  Obj* fx = nullptr;
  // The group is created in the owner's child list. A velocity channel is asked for only when
  // motion is to be inherited, because InheritOwnerMotion at the end returns without doing
  // anything if there is none.
  if (ObjCreateFxGroup(ActText(p->fxGroup), ObjChildList(owner), &fx, 0,
                       p->inheritMotion ? uint32_t{OBJFX_CREATE_VEL} : 0u, nullptr, 1) != 0 ||
      !fx) {
    return PSM_NEXT;
  }
  if (p->realTime) FxAddFlags(fx, OBJFX_REAL_TIME);
  Obj* att = AttachFxToOwner(fx, owner, p);
  const ActText program(p->program);
  if (!program.empty()) {
    Obj* instance = nullptr;
    ObjRunProgram(&instance, fx, program, nullptr);
  }
  if (att && p->placeOnce) ActAttachmentBake(att);
  if (p->inheritMotion) InheritOwnerMotion(fx, owner);
  return PSM_NEXT;
}
HANDLER(SM_FxGroupEmitFromMe) {
  UNUSED_ARGS;
  SM_EmitFromMe_Params* p = ActParams<SM_EmitFromMe_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  // Only collision and display objects can emit this way; another owner is passed over with
  // PSM_NEXT, while a failed creation below is an error.
  if (!p || !owner || (owner->lnk.sub != OBJSUB_COLRES && owner->lnk.sub != OBJSUB_DISPRES)) {
    return PSM_NEXT;
  }
  Obj* emitter = nullptr;
  const uint32_t options = (p->optionA ? 1u : 0u) + (p->optionB ? 2u : 0u);
  if (ObjFxGroupEmitterCreate(&emitter, ActText(p->fxGroup), p->valueA, 0, p->valueC,
                              ObjChildList(owner), options) != 0 ||
      !emitter) {
    return -1;
  }
  const Vec3 offset = {p->x, p->y, p->z};
  ObjFxGroupEmitterSetup(emitter, owner->oid, p->valueB, p->valueE, &offset, ActEmitCone(p->angle),
                         p->valueD);
  return PSM_NEXT;
}
HANDLER(SM_ProjectileSet) {
  UNUSED_ARGS;
  SM_Projectile_Params* p = ActParams<SM_Projectile_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  Obj* actor = nullptr;
  // The modes choose what the projectile can hit (hit boxes, collision meshes, both, or with
  // neither everything); the owner follows its actor and dies with it.
  const uint32_t targets = (p->modeA ? uint32_t{OBJCOLACT_KIND_BOXES} : 0u) |
                           (p->modeB ? uint32_t{OBJCOLACT_KIND_MESHES} : 0u);
  // HitFX_ProjectileHit is handed over as the hit callback, so the name, owner and event written
  // below have to be in place before a hit is reported. A lifeMs of 0 is turned into 1000.
  ObjProjectileCreate(&actor, owner, 1, 0, targets, ActProjectileLife(p->lifeMs), 0, 0, 0, 0,
                      HitFX_ProjectileHit);
  if (actor) {
    // The hit effects read the projectile's name, who fired it and the event it sends them.
    ObjColActSetProjectileName(actor, ActText(p->name));
    ObjColAct* a = reinterpret_cast<ObjColAct*>(actor);
    a->ownerId = owner->oid;
    StrCopyN(a->hitEventName, ActText(p->name2), sizeof a->hitEventName);
  }
  return PSM_NEXT;
}

// ---- The fx-group table ------------------------------------------------------------------------

// Each particle-emitter child of the owner whose definition carries that name (all when name is
// null), with its definition (null for the time-source action, which needs none).
template <typename Fn>
void ForEmitters(Obj* owner, const char* name, Fn fn) {
  if (!owner) return;
  for (Obj* child = ObjFirstChild(owner); child; child = ObjNextSibling(child)) {
    if (child->lnk.sub != OBJSUB_PARTEMITTER) continue;
    ParticleEmitter* def = ParticleEmitterGetDef(child);
    // The comparison stops at the size of the name field, so that field need not be terminated.
    // With a name given, an emitter without a definition is passed over; an empty name is not null
    // and so does not select all emitters.
    if (name && (!def || strncmp(def->name, name, sizeof def->name) != 0)) continue;
    fn(child, def);
  }
}

HANDLER(SM_LaunchParticles) {
  (void)params, UNUSED_ARGS;
  if (Obj* owner = ActOwner(c, block)) FXGroupLaunch(owner);
  return PSM_NEXT;
}
HANDLER(SM_AgeParticles) {
  UNUSED_ARGS;
  SM_Time* p = ActParams<SM_Time>(c, params);
  if (!p) return PSM_NEXT;
  const float whole = static_cast<float>(static_cast<int32_t>(p->ms));
  ForEmitters(ActOwner(c, block), nullptr, [whole](Obj* e, ParticleEmitter*) {
    // The whole time goes into one update: 3000 ms is a single step of 3000.0f, not many small
    // ones.
    ParticleEmitterUpdate(&reinterpret_cast<ObjParticleEmitter*>(e)->emitter, whole);
  });
  return PSM_NEXT;
}
HANDLER(SM_KillParticles) {
  (void)params, UNUSED_ARGS;
  ForEmitters(ActOwner(c, block), nullptr, [](Obj* e, ParticleEmitter*) { ObjKill(e); });
  return PSM_NEXT;
}
HANDLER(SM_ParticlesTime) {
  UNUSED_ARGS;
  SM_UpdateTime_Params* p = ActParams<SM_UpdateTime_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!ActHead(c, block) || !owner || !p) return -1;
  // Sources 0 to 2 (game, real time, alternate clock); another changes nothing.
  if (p->source < 0 || p->source > 2) return PSM_NEXT;
  ForEmitters(owner, nullptr, [p](Obj* e, ParticleEmitter*) {
    reinterpret_cast<ObjParticleEmitter*>(e)->emitter.realtime = static_cast<uint8_t>(p->source);
  });
  // A source other than the game clock also marks the group; source 0 leaves the group's flags as
  // they are.
  if (p->source != 0) FxAddFlags(owner, 0x4);
  return PSM_NEXT;
}
HANDLER(SM_FxGroupSetEmitMesh) {
  UNUSED_ARGS;
  SM_FXGEmitMesh_Params* p = ActParams<SM_FXGEmitMesh_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner || owner->lnk.sub != OBJSUB_FXGROUP) return PSM_NEXT;
  if (Obj* target = ObjFindNamed(ActText(p->object), 0, nullptr)) {
    ObjFxGroupSetEmitMesh(owner, target->oid);
  }
  return PSM_NEXT;
}
HANDLER(SM_FxGroupEmitFromAttachMesh) {
  (void)params, UNUSED_ARGS;
  Obj* owner = ActOwner(c, block);
  if (!owner || owner->lnk.sub != OBJSUB_FXGROUP) return PSM_NEXT;
  // A group made by ATTACH_FXGROUP_TO_ME has such an attachment among its children, made with the
  // owner's id, so it then emits from that owner.
  if (Obj* attachment = ObjFindChildBySub(owner, OBJSUB_ATTACHMENT)) {
    ObjFxGroupSetEmitMesh(owner, ObjAttachmentTargetId(attachment));
  }
  return PSM_NEXT;
}

// Ties a params type to its ActTweak function at compile time, so the five handlers below differ
// only in their template arguments. The change is written to the definition that
// ParticleEmitterGetDef returns; finding no matching emitter is not an error.
template <typename T, void (*Apply)(ParticleEmitter*, const T*)>
Result Tweak(PSM_ExeContext* c, void* block, void* params) {
  T* p = ActParams<T>(c, params);
  if (!p) return PSM_NEXT;
  const ActText name(p->emitter);
  ForEmitters(ActOwner(c, block), name, [p](Obj*, ParticleEmitter* def) {
    if (def) Apply(def, p);
  });
  return PSM_NEXT;
}
HANDLER(SM_TweekEmitterRate) {
  UNUSED_ARGS;
  return Tweak<SM_TweekEmitterEject_Params, ActTweakEmitterRate>(c, block, params);
}
HANDLER(SM_TweekEmitterImg) {
  UNUSED_ARGS;
  return Tweak<SM_TweekEmitterImg_Params, ActTweakEmitterImg>(c, block, params);
}
HANDLER(SM_TweekEmitterPosVel) {
  UNUSED_ARGS;
  return Tweak<SM_TweekEmitterPosVel_Params, ActTweakEmitterPosVel>(c, block, params);
}
HANDLER(SM_TweekEmitterDynamics) {
  UNUSED_ARGS;
  return Tweak<SM_TweekEmitterDynamics_Params, ActTweakEmitterDynamics>(c, block, params);
}
HANDLER(SM_TweekEmitterColor) {
  UNUSED_ARGS;
  return Tweak<SM_TweekEmitterColor_Params, ActTweakEmitterColor>(c, block, params);
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type text names the struct for the params, and the handler has to read the same layout. The
// cube map rows name SM_SetCubeMap_Params while their handlers read SM_SetSphereMap_Params, so
// those two must stay alike.
const PSM_Action kRows[] = {
    ROW(133, "USE_GLOW_ON_PARTICLES", "SM_UseGlow_Params", SM_UseGlowOnParticles),
    ROW(182, "ATTACH_FXGROUP", "SM_AttachFXGroup_Params", SM_AttachFxGroup),
    ROW(184, "ATTACH_FXGROUP_TO_ME", "SM_AttachFXToActor_Params", SM_AttachFxGroupToMe),
    ROW(188, "Kill_FXGROUP", "SM_KillFXGroup_Params", SM_KillFxGroup),
    ROW(189, "CREATE_FXGROUP", "SM_CreateFXGroup_Params", SM_CreateFxGroup),
    ROW(192, "FUR_PARAMS_SET", "SM_Name", SM_FurParamsSet),
    ROW(193, "COMIC_OUTLINE_ENABLE", "SM_OnOff", SM_ComicOutlineEnable),
    ROW(194, "POSTFX", "SM_PostFx_Params", SM_PostFx),
    ROW(195, "POSTFX_COMIC_OUTLINE", "SM_Name", SM_PostFxComicOutline),
    ROW(196, "POSTFX_PARAM_BLEND", "SM_PostFx_BlendParam_Params", SM_PostFxParamBlend),
    ROW(197, "POSTFX_PARAM_RETURN", "SM_PostFx_Params", SM_PostFxParamReturn),
    ROW(210, "FX_SWIPE", "SM_Swipe_Params", SM_FxSwipe),
    ROW(211, "FX_SWIPE2", "SM_Swipe2_Params", SM_FxSwipe2),
    ROW(212, "FX_SWIPE3", "SM_Swipe3_Params", SM_FxSwipe3),
    ROW(243, "ENVMAP_SET_SPHEREMAP", "SM_SetSphereMap_Params", SM_EnvMapSetSphereMap),
    ROW(244, "ENVMAP_SET_GSPHERE", "SM_SetSphereMap_Params", SM_EnvMapSetGSphere),
    ROW(245, "ENVMAP_SET_CUBEMAP", "SM_SetCubeMap_Params", SM_EnvMapSetCubeMap),
    ROW(246, "ENVMAP_SET_GCUBE", "SM_SetCubeMap_Params", SM_EnvMapSetGCube),
    ROW(247, "ENVMAP_SET_PROXY", "SM_SetProxyMap_Params", SM_EnvMapSetProxy),
    ROW(248, "SKYBOX_SET", "SM_SkyboxSet_Params", SM_SkyboxSet),
    ROW(249, "GLOWMAP_PLAY", "SM_GlowMapPlay_Params", SM_GlowMapPlay),
    ROW(250, "SSAO_SET", "SM_Name", SM_SsaoSet),
    ROW(251, "PROJECTILE_SET", "SM_Projectile_Params", SM_ProjectileSet),
    ROW(252, "FXGROUP_EMIT_FROM_ME", "SM_EmitFromMe_Params", SM_FxGroupEmitFromMe),
    ROW(301, "DISABLE_TOVK_PARTICLE_MODE", "NULL", SM_DisableTovkParticleMode),
    ROW(302, "TONE_MAPPING_BLEND", "SM_ToneMapping_Params", SM_ToneMappingBlend),
};
// Ids 305 to 307 also appear in the destruct table with other actions, so an id has a meaning only
// together with its table.
const PSM_Action kFxRows[] = {
    ROW(305, "LAUNCH_PARTICLES", "NULL", SM_LaunchParticles),
    ROW(306, "AGE_PARTICLES", "SM_Time", SM_AgeParticles),
    ROW(307, "KILL_PARTICLES", "NULL", SM_KillParticles),
    ROW(308, "PARTICLES_TIME", "SM_UpdateTime_Params", SM_ParticlesTime),
    ROW(309, "FXGROUP_SET_EMIT_MESH", "SM_FXGEmitMesh_Params", SM_FxGroupSetEmitMesh),
    ROW(310, "FXGROUP_EMIT_FROM_ATTACH_MESH", "NULL", SM_FxGroupEmitFromAttachMesh),
    ROW(311, "TWEEK_EMITTER_RATE", "SM_TweekEmitterEject_Params", SM_TweekEmitterRate),
    ROW(312, "TWEEK_EMITTER_IMG", "SM_TweekEmitterImg_Params", SM_TweekEmitterImg),
    ROW(313, "TWEEK_EMITTER_POSVEL", "SM_TweekEmitterPosVel_Params", SM_TweekEmitterPosVel),
    ROW(314, "TWEEK_EMITTER_DYNAMICS", "SM_TweekEmitterDynamics_Params", SM_TweekEmitterDynamics),
    ROW(315, "TWEEK_EMITTER_COLOR", "SM_TweekEmitterColor_Params", SM_TweekEmitterColor),
};
#undef ROW

}  // namespace

// Puts both channels at rest: fraction 1, value and direction 0. With second at 0 the second
// values are left standing. Callers write their own channel afterwards, and d must not be null.
void ActSwipeReset(ObjDispRes* d, int second) {
  for (int ch = 0; ch < 2; ch++) {
    d->draw.swipe[ACT_SWIPE_FRACTION + ch] = 1.0f;
    d->draw.swipe[ACT_SWIPE_VALUE + ch] = 0.0f;
    d->draw.swipe[ACT_SWIPE_DIRECTION + ch] = 0.0f;
    if (second) d->draw.swipe[ACT_SWIPE_SECOND + ch] = 0.0f;
  }
}

// 90 degrees gives 0 and 45 gives 0.5. An angle of 0 would give 1 and is turned into -1, the value
// that 180 gives too.
float ActEmitCone(float angle) {
  const float cone = 1.0f - angle / 90.0f;
  return cone == 1.0f ? -1.0f : cone;
}
// A negative life wraps round to a very long one: -1 becomes 4294967295.
uint32_t ActProjectileLife(int32_t lifeMs) {
  return lifeMs == 0 ? 1000u : static_cast<uint32_t>(lifeMs);
}

void ActTweakEmitterRate(ParticleEmitter* d, const SM_TweekEmitterEject_Params* p) {
  if (p->useRate) d->ejectionRate = p->ejectionRate;
  if (p->useMax) d->maxParticles = p->maxParticles;
  if (p->useTotal) d->totalParticles = p->totalParticles;
}
void ActTweakEmitterPosVel(ParticleEmitter* d, const SM_TweekEmitterPosVel_Params* p) {
  const SM_TweekEmitterVec* from[6] = {&p->pos,    &p->posVar, &p->vel,
                                       &p->velVar, &p->acc,    &p->accVar};
  // The two lists pair up by position, so their order must match. The copy takes the size of the
  // source, so a target must be at least as large.
  float* to[6] = {d->pos, d->posVar, d->vel, d->velVar, d->acc, d->accVar};
  for (int i = 0; i < 6; i++) {
    if (from[i]->use) memcpy(to[i], from[i]->value, sizeof from[i]->value);
  }
}
void ActTweakEmitterDynamics(ParticleEmitter* d, const SM_TweekEmitterDynamics_Params* p) {
  if (p->useSize) {
    d->size = p->size, d->xsize = p->xsize, d->ysize = p->ysize, d->sizeVar = p->sizeVar;
  }
  if (p->useSizeVel) d->sizeVel = p->sizeVel, d->sizeVelVar = p->sizeVelVar;
  if (p->useLifetime) d->lifetime = p->lifetime, d->lifetimeVar = p->lifetimeVar;
}
void ActTweakEmitterColor(ParticleEmitter* d, const SM_TweekEmitterColor_Params* p) {
  d->blendColor = p->blendColor;
  // The second component comes from c3 and the third from c2: c1 1, c2 0.5 and c3 0 are stored as
  // 1, 0, 0.5. There is no use switch, so each call overwrites the colour and blendColor.
  d->color[0] = p->c1, d->color[1] = p->c3, d->color[2] = p->c2, d->color[3] = p->alpha;
  if (p->blendColor > 0) {
    d->colorb[0] = p->b1, d->colorb[1] = p->b3, d->colorb[2] = p->b2, d->colorb[3] = p->balpha;
  }
}
void ActTweakEmitterImg(ParticleEmitter* d, const SM_TweekEmitterImg_Params* p) {
  if (p->useImages) {
    // The name fields are 68 bytes and perhaps unterminated: at most 63 characters are taken.
    char name[64];
    StrCopyN(name, p->res_name, sizeof name);
    // An empty name keeps the image that the definition already has.
    if (name[0]) StrCopyN(d->res_name, name, sizeof d->res_name);
    StrCopyN(name, p->normals_res_name, sizeof name);
    if (name[0]) StrCopyN(d->normals_res_name, name, sizeof d->normals_res_name);
  }
  if (p->useFrames && p->frames[0]) {
    // One byte more than the field, so that a full field without a terminator still ends before it
    // is parsed.
    char text[sizeof p->frames + 1];
    memcpy(text, p->frames, sizeof p->frames);
    text[sizeof p->frames] = 0;
    // Cleared first, so a shorter list leaves no frames of the old one behind the new count. A
    // negative parse result is stored as a count of 0.
    memset(d->frames, 0, sizeof d->frames);
    const int n = StrParseIntList(text, d->frames, PARTICLE_FRAMES_MAX);
    d->numFrames = n < 0 ? 0 : n;
  }
  // A negative width or height refuses both, so the pair is not half replaced.
  if (p->useFrameDim && p->frameW >= 0 && p->frameH >= 0) {
    d->frameDim[0] = p->frameW, d->frameDim[1] = p->frameH;
  }
}

const PSM_Action* ActEffectsRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}
const PSM_Action* ActFxGroupRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kFxRows / sizeof kFxRows[0]);
  return kFxRows;
}

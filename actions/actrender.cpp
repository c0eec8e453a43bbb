/*
 * Carries out the actions that change how an object is drawn, what textures and program it uses,
 * and a few screen-wide settings. A handler gets its parameters through ActParams and, where it
 * works on an object, the owner from the action block; missing ones end in -1. DisplayOwner
 * narrows the owner to a display object, and changes then go into that object's draw state, its
 * flags or the ObjDispRes calls. Handlers that write the draw state directly first have the
 * material set-up run, because it would otherwise undo them. The row table ties ids and names to
 * the handlers, and ActRenderRows hands it out.
 */
#include "actions/actrender.h"

#include <math.h>
#include <string.h>

#include "actions/actshared.h"
#include "core/gamelog.h"
#include "effects/particle.h"
#include "effects/stereo3d.h"
#include "media/webcam.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/dispappear.h"
#include "objects/objattach.h"
#include "objects/objdispgui.h"
#include "objects/scenemgr.h"
#include "render/present.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/video.h"

namespace {

typedef int32_t Result;
// One signature for all handlers, so that each fits the function pointer in a PSM_Action row; a
// handler that ignores the timing arguments says so with UNUSED_ARGS.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// These bits belong to different flag words: the first three to a display object's own flags,
// kViewDeferred to a render view's, kLayoutBillboardY to a layout's. None of them may be put into
// draw.renderFlags.
enum {
  kSortFirst = 0x1000,  // display flags of FORCE_SORT_ORDER
  kSortLast = 0x2000,
  kResort = 0x200000,  // SET_RENDERFLAGS
  kViewDeferred = 0x20,
  kLayoutBillboardY = 0x1,
};

// The cast is valid only after the subtype check. Null and objects of other kinds both give null,
// so callers can pass the result of a lookup straight in.
ObjDispRes* Display(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

// A bad slot is logged with the action's name and not treated as a failure: the callers leave the
// textures alone and the sequence goes on.
bool SlotOk(int32_t slot, const char* action) {
  if (slot >= 0 && slot < DISP_TEXTURE_SLOTS) return true;
  GameLog("%s: texture slot %d is not one of 0 to %d\n", action, slot, DISP_TEXTURE_SLOTS - 1);
  return false;
}

// The display object an action works on: the params block and an owner are needed (else
// *fail), and only a display object is worked on.
ObjDispRes* DisplayOwner(PSM_ExeContext* c, void* block, bool* fail) {
  Obj* owner = ActOwner(c, block);
  *fail = !ActHead(c, block) || !owner;
  // Null with *fail clear means that the owner exists but is of another kind, which is different
  // from having no owner at all.
  return Display(owner);
}

// The draw state is built by the material set-up; an action that changes it makes sure the
// set-up has run, so that the set-up does not undo the change.
void Prepared(ObjDispRes* d) { ObjDispResApplyMaterial(&d->obj, 0); }

HANDLER(SM_Blend) {
  UNUSED_ARGS;
  SM_Blend_Params* p = ActParams<SM_Blend_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  // Works on an owner of any kind, so there is no cast to a display object here. ActBlendKind
  // turns the flags into one kind number.
  ObjSetAlpha(owner, ActBlendKind(p), p->alpha, p->addAlpha, 1);
  return PSM_NEXT;
}

HANDLER(SM_ZBuffer) {
  UNUSED_ARGS;
  SM_ZBuffer_Params* p = ActParams<SM_ZBuffer_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  // An owner that is not a display object gives -1 here, while the other handlers built on
  // DisplayOwner pass over it with PSM_NEXT.
  if (!p || !d) return -1;
  Prepared(d);
  // With both switches set the second test wins and depth writes end up off; with neither set the
  // flag stays as it was.
  if (p->zOn) d->draw.renderFlags |= DRAW_DEPTH_WRITE;
  if (p->zOff) d->draw.renderFlags &= ~static_cast<uint32_t>(DRAW_DEPTH_WRITE);
  return PSM_NEXT;
}

HANDLER(SM_SetBlendDepthThres) {
  UNUSED_ARGS;
  SM_DepthBlendThres_Params* p = ActParams<SM_DepthBlendThres_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  Prepared(d);
  // A NaN or infinite threshold is dropped and the earlier one stays in force.
  if (isfinite(p->threshold)) d->draw.depthBlendThreshold = p->threshold;
  return PSM_NEXT;
}

HANDLER(SM_SetOutline) {
  UNUSED_ARGS;
  SM_SetOutline_Params* p = ActParams<SM_SetOutline_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  // Switching off still hands over the values array, but forces the last number to 0.
  ObjDispResSetOutline(&d->obj, p->on ? 1 : 0, p->values, p->on ? p->eighth : 0.0f);
  return PSM_NEXT;
}

HANDLER(SM_SwapRes) {
  UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  const ActText name(p->name);
  // An empty name is no failure: the object keeps its resource and the sequence goes on.
  if (d && !name.empty()) ObjDispResSwapRes(name, &d->obj);
  return PSM_NEXT;
}

HANDLER(SM_SwapShader) {
  UNUSED_ARGS;
  SM_Name* p = ActParams<SM_Name>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  const ActText name(p->name);
  if (d && !name.empty()) ObjDispResSetProgram(name, &d->obj);
  return PSM_NEXT;
}

HANDLER(SM_SwapTex) {
  UNUSED_ARGS;
  SM_SwapTex_Params* p = ActParams<SM_SwapTex_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  const ActText image(p->image);
  // The slot is tested last, so a bad slot is logged only when there is an object and an image to
  // put in it.
  if (!d || image.empty() || !SlotOk(p->slot, "SWAP_TEX")) return PSM_NEXT;
  ObjDispResSetTex(&d->obj, p->slot, image);
  return PSM_NEXT;
}

HANDLER(SM_UseSolidTex) {
  UNUSED_ARGS;
  SM_UseSolidTex_Params* p = ActParams<SM_UseSolidTex_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  Prepared(d);
  // An object that already has OBJ_FLAG_BOUND is not prepared again. Slot 0 is written after both
  // set-up steps.
  if (!(d->obj.lnk.flags & OBJ_FLAG_BOUND)) ObjDispResPrepare(&d->obj, 1);
  const int which = ActSolidTexture(p);
  // White is number 0, so "no colour chosen" has to be -1 and is tested as negative. Blue, for
  // example, gives 4 and takes RenderDefaultTexture(4); no colour gives texture 0.
  d->draw.textures[0] = which < 0 ? 0 : RenderDefaultTexture(which);
  return PSM_NEXT;
}

HANDLER(SM_UseScreenGrabTex) {
  (void)params, UNUSED_ARGS;
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (fail) return -1;
  if (!d) return PSM_NEXT;
  Prepared(d);
  ObjDispResPrepare(&d->obj, 0);
  // The texture handle is copied now; the slot does not follow if the screen grab is given another
  // texture later.
  d->draw.textures[0] = RenderGetScreenGrab()->texture;
  return PSM_NEXT;
}

HANDLER(SM_UseBlankTex) {
  UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  // Both branches work on slot 0, so switching off brings back the texture of the slot that
  // switching on blanked.
  if (p->on)
    ObjDispResSetBlankTex(&d->obj, 0);
  else
    ObjDispResRestoreTex(&d->obj, 0);
  return PSM_NEXT;
}

HANDLER(SM_UseActorTex) {
  UNUSED_ARGS;
  SM_UseActorTex_Params* p = ActParams<SM_UseActorTex_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  const ActText actor(p->actor);
  // The second actor goes from name to id to object to display object. An empty name, or an actor
  // that is no display object, leaves null and the action changes nothing.
  ObjDispRes* from = actor.empty() ? nullptr : Display(ObjGetById(SceneManagerActorGetId(actor)));
  // The owner's slot is checked before the actor's, and the first bad one stops the test, so at
  // most one message is logged.
  if (!d || !from || !SlotOk(p->ownerSlot, "USE_ACTOR_TEX") ||
      !SlotOk(p->actorSlot, "USE_ACTOR_TEX")) {
    return PSM_NEXT;
  }
  ObjDispResCopyTex(&d->obj, p->ownerSlot, &from->obj, p->actorSlot);
  return PSM_NEXT;
}

HANDLER(SM_WebcamUseTex) {
  UNUSED_ARGS;
  int32_t* snapshot = ActParams<int32_t>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!snapshot || fail) return -1;
  if (!d) return PSM_NEXT;
  Prepared(d);
  ObjDispResPrepare(&d->obj, 0);
  const uint32_t texture = *snapshot ? WebcamGetSnapshotTexture() : WebcamGetStreamTexture();
  if (texture) d->draw.textures[0] = texture;  // no webcam: the slot keeps what it shows
  return PSM_NEXT;
}

HANDLER(SM_UseVertColors) {
  UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  ObjDispResPrepare(&d->obj, 0);
  ObjDispResApplyMaterial(&d->obj, 0);
  // Switching on needs data in vertex stream 1. If that stream has no components the flag stays as
  // it is, since the draw would have no colours to read.
  if (!p->on)
    d->draw.renderFlags &= ~static_cast<uint32_t>(DRAW_VERTEX_COLOURS);
  else if (d->draw.streams[1].components)
    d->draw.renderFlags |= DRAW_VERTEX_COLOURS;
  return PSM_NEXT;
}

HANDLER(SM_UseBillboardY) {
  UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !ActHead(c, block) || !owner) return -1;
  // Two kinds of owner have this switch: a display object keeps it in its draw state, a layout in
  // its own flags. Other kinds are passed over without failure.
  if (ObjDispRes* d = Display(owner)) {
    ObjDispResPrepare(owner, 0);
    ObjDispResApplyMaterial(owner, 0);
    if (p->on)
      d->draw.renderFlags |= DRAW_BILLBOARD_Y;
    else
      d->draw.renderFlags &= ~static_cast<uint32_t>(DRAW_BILLBOARD_Y);
  } else if (owner->lnk.sub == OBJSUB_CZQGUIRES) {
    ObjCzqguiRes* layout = reinterpret_cast<ObjCzqguiRes*>(owner);
    if (p->on)
      layout->flags |= kLayoutBillboardY;
    else
      layout->flags &= ~static_cast<uint32_t>(kLayoutBillboardY);
  }
  return PSM_NEXT;
}

HANDLER(SM_UseGlow) {
  UNUSED_ARGS;
  SM_UseGlow_Params* p = ActParams<SM_UseGlow_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d) return PSM_NEXT;
  // A negative index means that no camera was found for the owner; the view is then null and the
  // forward program is chosen.
  const int camera = ObjFindOwnerCamIndex(&d->obj);
  const RenderView* view = camera >= 0 ? RenderViewGet(camera) : nullptr;
  const bool deferred = view && (view->flags & kViewDeferred);
  const uint32_t texture = ActGlowTexture(p->color);
  if (!texture) return PSM_NEXT;
  // A result of 255 ends the action before the program and the emitters are touched, so the object
  // keeps its present shader.
  if (ObjDispResSetGlow(&d->obj, texture, p->glowA, p->glowB) == 255) return PSM_NEXT;
  ObjDispResSetProgram(deferred ? "shaderD12" : "shader12", &d->obj);
  // The forward glow program draws fogged.
  if (!deferred) d->draw.renderFlags |= DRAW_FOG;
  const ActText emitter(p->emitter);
  if (emitter.empty()) return PSM_NEXT;
  // The effect groups among the owner's siblings that follow it start again with the name.
  const uint32_t ownerId = d->obj.oid;
  // The walk starts behind the owner and ends at a null link or back at the owner, so it also ends
  // on a ring. The type and subtype are tested before the node is used as an object.
  for (IListNode* n = d->obj.lnk.next; n && n != &d->obj.lnk; n = n->next) {
    if (n->type != OBJ_NODE_OBJECT || n->sub != OBJSUB_FXGROUP) continue;
    Obj* fx = ObjFromNode(n);
    Obj* attachment = ObjFindChildAttachment(fx);
    // Only a group whose attachment targets this owner is restarted; effects attached to other
    // objects in the same list keep running.
    if (!attachment || ObjAttachmentTargetId(attachment) != ownerId) continue;
    FXGroupLaunch(fx);
    FXGroupSetEmitterName(fx, emitter);
  }
  return PSM_NEXT;
}

// FORCE_SORT_ORDER on one display object.
void SortOrder(ObjDispRes* d, const SM_ForceSortOrder_Params* p) {
  // Clearing comes first and wins over both modes. It removes the two order bits and the key, so
  // the object is no longer forced.
  if (p->clear) {
    d->flags &= ~static_cast<uint32_t>(kSortFirst | kSortLast);
    d->forcedSort = 0;
    return;
  }
  // mode1000 wins when both modes are set. With neither set the object is left alone, and the sort
  // key is not stored either.
  const uint32_t mode = p->mode1000 ? kSortFirst : p->mode2000 ? kSortLast : 0;
  if (!mode) return;
  d->flags |= mode;
  d->forcedSort = static_cast<uint32_t>(p->sortKey);
}

// Every display object in a layout and the layouts nested in it.
void SortLayout(Obj* layout, const SM_ForceSortOrder_Params* p, int depth) {
  // Bounds the recursion. The owner's layout is depth 0, so layouts down to depth 24 are walked,
  // 25 levels in all.
  if (depth > 24) return;
  for (Obj* child = ObjFirstChild(layout); child; child = ObjNextSibling(child)) {
    if (ObjDispRes* d = Display(child))
      SortOrder(d, p);
    else if (child->lnk.sub == OBJSUB_CZQGUIRES)
      SortLayout(child, p, depth + 1);
  }
}

HANDLER(SM_ForceSortOrder) {
  UNUSED_ARGS;
  SM_ForceSortOrder_Params* p = ActParams<SM_ForceSortOrder_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !ActHead(c, block) || !owner) return -1;
  if (ObjDispRes* d = Display(owner))
    SortOrder(d, p);
  else if (owner->lnk.sub == OBJSUB_CZQGUIRES)
    SortLayout(owner, p, 0);
  return PSM_NEXT;
}

HANDLER(SM_RenderSetOptions) {
  UNUSED_ARGS;
  SM_SetRenderOptions_Params* p = ActParams<SM_SetRenderOptions_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !ActHead(c, block) || !owner) return -1;
  // The two modes exclude each other: 4096 wins when both are set, and 0 is passed when neither
  // is.
  const uint32_t mode = p->mode4096 ? 4096u : p->mode8192 ? 8192u : 0u;
  // The keep100000 switch is passed inverted: the argument is true when the parameter is 0.
  ObjDispResSetRenderOptions(owner, mode, p->keep100000 == 0, p->bit20 != 0, p->bit40 != 0);
  return PSM_NEXT;
}

HANDLER(SM_SetRenderFlags) {
  UNUSED_ARGS;
  SM_SetRenderflags_Params* p = ActParams<SM_SetRenderflags_Params>(c, params);
  bool fail = false;
  ObjDispRes* d = DisplayOwner(c, block, &fail);
  if (!p || fail) return -1;
  if (!d || !p->flag) return PSM_NEXT;
  // The flag is set before the object is taken out of its camera's render list and added again, so
  // the new entry is made with the flag in place.
  d->flags |= kResort;
  const int camera = ObjFindOwnerCamIndex(&d->obj);
  // The camera index counts from 0 while the render list calls take one more: camera 0 becomes 1.
  // Without a camera only the flag changes.
  if (camera >= 0) {
    ObjRenderRemove(&d->obj, camera + 1);
    ObjRenderAdd(&d->obj, camera + 1);
  }
  return PSM_NEXT;
}

HANDLER(SM_SetVSync) {
  (void)block, UNUSED_ARGS;
  SM_OnOffSmart* p = ActParams<SM_OnOffSmart>(c, params);
  if (!p) return -1;
  // The first switch set decides, in the order on, off, adaptive; with none set the swap interval
  // stays as it is.
  if (p->on)
    VidSetVSync(1);
  else if (p->off)
    VidSetVSync(0);
  else if (p->adaptive)
    VidSetVSync(2);
  return PSM_NEXT;
}

HANDLER(SM_SetMinFrameTime) {
  (void)block, UNUSED_ARGS;
  SM_Time* p = ActParams<SM_Time>(c, params);
  if (!p) return -1;
  uint64_t wait = 0;
  // The limit is tested before the cast, so a huge time is held at the largest 32-bit value.
  // Fractions are cut: 16.7 becomes 16. Zero, negative and NaN times fail the first test and pass
  // 0.
  if (p->ms > 0.0f) wait = p->ms >= 4294967295.0f ? 4294967295u : static_cast<uint64_t>(p->ms);
  VidSetMinFrameTime(wait);
  return PSM_NEXT;
}

HANDLER(SM_Blend3dSettings) {
  (void)block, UNUSED_ARGS;
  SM_Blend3dSettings_Params* p = ActParams<SM_Blend3dSettings_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  // Unlike the swap actions, an empty name fails here.
  if (name.empty()) return -1;
  Stereo3dBlendTo(name, p->time);
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type text in a row must name the struct that its handler passes to ActParams; change both
// together. "NULL" marks the actions that take no parameters.
const PSM_Action kRows[] = {
    ROW(23, "SET_OUTLINE", "SM_SetOutline_Params", SM_SetOutline),
    ROW(126, "BLEND", "SM_Blend_Params", SM_Blend),
    ROW(127, "ZBUFFER", "SM_ZBuffer_Params", SM_ZBuffer),
    ROW(128, "SWAP_RES", "SM_Name", SM_SwapRes),
    ROW(129, "SWAP_SHADER", "SM_Name", SM_SwapShader),
    ROW(130, "SWAP_TEX", "SM_SwapTex_Params", SM_SwapTex),
    ROW(131, "USE_ACTOR_TEX", "SM_UseActorTex_Params", SM_UseActorTex),
    ROW(132, "USE_GLOW", "SM_UseGlow_Params", SM_UseGlow),
    ROW(134, "USE_SOLID_TEX", "SM_UseSolidTex_Params", SM_UseSolidTex),
    ROW(135, "USE_SCREENGRAB_TEX", "NULL", SM_UseScreenGrabTex),
    ROW(136, "USE_BLANK_TEX", "SM_OnOff", SM_UseBlankTex),
    ROW(137, "USE_VERT_COLORS", "SM_OnOff", SM_UseVertColors),
    ROW(138, "USE_BILLBOARD_Y", "SM_OnOff", SM_UseBillboardY),
    ROW(139, "WEBCAM_USE_TEX", "int", SM_WebcamUseTex),
    ROW(144, "SET_BLEND_DEPTH_THRES", "SM_DepthBlendThres_Params", SM_SetBlendDepthThres),
    ROW(145, "SET_VSYNC", "SM_OnOffSmart", SM_SetVSync),
    ROW(146, "SET_MINFRAMETIME", "SM_Time", SM_SetMinFrameTime),
    ROW(147, "BLEND_3DSETTINGS", "SM_Blend3dSettings_Params", SM_Blend3dSettings),
    ROW(254, "RENDER_SET_OPTIONS", "SM_SetRenderOptions_Params", SM_RenderSetOptions),
    ROW(303, "SET_RENDERFLAGS", "SM_SetRenderflags_Params", SM_SetRenderFlags),
    ROW(304, "FORCE_SORT_ORDER", "SM_ForceSortOrder_Params", SM_ForceSortOrder),
};
#undef ROW

}  // namespace

int ActBlendKind(const SM_Blend_Params* p) {
  if (!p) return 1;
  // Byte position of the flag (12 + 4 i) and the kind it gives, in the order they are tried.
  static const struct {
    // The index counts entries of kinds, not bytes: index 2 is byte 20. It is tried before index
    // 1, so with both set the result is kind 2 and not 7.
    int index;
    int kind;
  } kOrder[] = {{0, 1}, {2, 2}, {1, 7}, {3, 5}, {4, 12}, {5, 13}, {8, 15}, {6, 16}, {7, 14}};
  for (const auto& o : kOrder) {
    if (p->kinds[o.index]) return o.kind;
  }
  return 1;
}

int ActSolidTexture(const SM_UseSolidTex_Params* p) {
  if (!p) return -1;
  // The order decides when several colours are set: black and red together give 1.
  if (p->black) return 1;
  if (p->blue) return 4;
  if (p->green) return 3;
  if (p->red) return 2;
  if (p->white) return 0;
  return -1;
}

const PSM_Action* ActRenderRows(int* count) {
  // The count is taken from the array itself, so a new row needs no other change here. A caller
  // that wants only the table may pass null.
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

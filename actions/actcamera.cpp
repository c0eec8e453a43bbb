// Camera actions: the program's camera slot, set-up from a camera resource, camera 0's paths
// and focal length, control of a camera by the program's motion actions, one camera glued to
// another, cameras rendered into the auxiliary targets and shown on display objects, and the
// split screen.
#include <math.h>
#include <string.h>

#include "actions/actmotionparams.h"
#include "actions/actmovement.h"
#include "actions/actshared.h"
#include "actions/actspline.h"
#include "objects/objattach.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "render/rendertarget.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// The kind check stands in front of the cast, so an empty slot or an object that is not a camera
// comes out as null.
Camera* Cam(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_CAM ? reinterpret_cast<Camera*>(obj) : nullptr;
}
// Reads the slot that SM_CameraSelect stored in the head. The spline and focal length actions do
// not use it: they work on camera 0 whatever slot is selected.
Camera* SlotCam(SM_ParamsHead* head) { return head ? Cam(ObjGetCam(head->camIndex)) : nullptr; }
Obj* Cam0Path() {
  Obj* cam = ObjGetCam(0);
  return cam ? ObjFindChildKan(cam) : nullptr;
}

// The lowest flag wins here, while SM_CameraSelect lets the highest win: cam1 and cam3 together
// give 1 here and 3 there. With no flag set the result is -1, so the caller can tell "none" from
// camera 0.
int FirstSlot(const SM_CameraSel_Params* p) {  // cam0 first
  const uint32_t flags[5] = {p->cam0, p->cam1, p->cam2, p->cam3, p->cam4};
  for (int i = 0; i < 5; i++) {
    if (flags[i]) return i;
  }
  return -1;
}

// The index is added to RT_AUX1, so aux3 stands for RT_AUX1 + 2. SM_CamTexSet and SM_CamTexUse
// share this mapping, and so the same flag names the same target when drawing and when showing.
int AuxIndex(const SM_CamToTex_Params* p) {
  return p->aux1 ? 0 : p->aux2 ? 1 : p->aux3 ? 2 : p->aux4 ? 3 : -1;
}

void Rebind(SM_ParamsHead* head) {
  if (Obj* self = head->self ? ObjGetById(head->self) : nullptr) ObjExeContextBind(self);
}

HANDLER(SM_CameraSelect) {
  UNUSED_ARGS;
  SM_CameraSel_Params* p = ActParams<SM_CameraSel_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  // Only the number is stored. Whether a camera exists in that slot is checked by the actions that
  // use it later.
  head->camIndex = p->cam4 ? 4 : p->cam3 ? 3 : p->cam2 ? 2 : p->cam1 ? 1 : 0;
  return PSM_NEXT;
}

HANDLER(SM_Camera) {
  UNUSED_ARGS;
  SM_Camera_Params* p = ActParams<SM_Camera_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  if (Camera* cam = SlotCam(head)) {
    const ActText name(p->name);
    // An empty name and a name that is not found both hand a null resource to the set-up. A speed
    // that is negative or not a number is passed as 0.
    ResNode* res = name.empty() ? nullptr : ResFind(nullptr, name, RESSUB_CAM, nullptr);
    CamSetup(&cam->obj, res, 0, p->speed > 0 ? p->speed : 0, p->keepMotion ? 1 : 0);
  }
  return PSM_NEXT;
}

HANDLER(SM_CameraSplineWatch) {
  (void)ms, (void)slice;
  SM_SplineWatch_Params* p = ActParams<SM_SplineWatch_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* kan = Cam0Path();
  if (!kan) return PSM_NEXT;
  // The call count is passed through and the answer handed back, so the wait itself is run by
  // SM_WatchKan. A camera without a path does not wait at all.
  return SM_WatchKan(reinterpret_cast<ObjKeyAnim*>(kan), p, calls);
}

template <bool Hold>
Result CameraHoldRun(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  if (!ActHead(c, block)) return -1;
  if (Obj* kan = Cam0Path()) {
    if (Hold)
      ObjKanAddFlags(kan, OBJKAN_HOLD);
    else
      ObjKanClearFlags(kan, OBJKAN_HOLD);
  }
  return PSM_NEXT;
}

HANDLER(SM_CameraSplineSpeed) {
  UNUSED_ARGS;
  SM_Speed_Change* p = ActParams<SM_Speed_Change>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  // A negative speed stands for the normal speed of 1, while 0 is passed on as 0.
  if (Obj* kan = Cam0Path()) ObjKanSetSpeed(kan, p->speed < 0 ? 1.0f : p->speed, p->time);
  return PSM_NEXT;
}

HANDLER(SM_CameraSplineSkipTo) {
  UNUSED_ARGS;
  SM_Frame* p = ActParams<SM_Frame>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  // Frames become path time at 16 ms each: frame 30 is position 480.
  if (Obj* kan = Cam0Path()) ObjKanAdvance(kan, p->frames * 16.0, 0);
  return PSM_NEXT;
}

HANDLER(SM_CameraSpline2) {
  UNUSED_ARGS;
  SM_CamSpline2_Params* p = ActParams<SM_CamSpline2_Params>(c, params);
  if (!p) return PSM_NEXT;
  if (!ActHead(c, block)) return -1;
  Obj* k = Cam0Path();
  if (!ActOwner(c, block) || !k) return PSM_NEXT;
  Obj* kan = nullptr;
  if (ObjCreateKan(&kan, OBJKAN_MODE_PATH, nullptr, nullptr) != 0 || !kan) return PSM_NEXT;
  // The new path becomes a child of camera 0 by being linked next to the path it already has;
  // without such a path there is no place for it and the action does nothing. Inserting behind the
  // old path's predecessor puts it directly in front of the old one.
  IListInsertAfter(p->after ? &k->lnk : k->lnk.prev, &kan->lnk);
  const ActText name(p->name);
  ObjKanSetResByName(kan, name, 0);
  ObjKanSetSpeed(kan, p->speed, 0);
  ObjKanSetFlags(kan, p->loop ? OBJKAN_LOOP : 0);
  ObjKanClearFlags(kan, OBJKAN_GROUND);
  return PSM_NEXT;
}

HANDLER(SM_CameraControl) {
  UNUSED_ARGS;
  SM_OnOff* p = ActParams<SM_OnOff>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  // The instance is bound again after the flag is written, so that the binding sees the new value.
  // If the instance is no longer found, only the flag changes.
  head->ownerIsCam = p->on ? 1 : 0;
  Rebind(head);
  return PSM_NEXT;
}

HANDLER(SM_CameraMatch) {
  UNUSED_ARGS;
  SM_CameraSel_Params* p = ActParams<SM_CameraSel_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head) return -1;
  Camera* cam = SlotCam(head);
  const int slot = FirstSlot(p);
  Camera* other = slot >= 0 ? Cam(ObjGetCam(slot)) : nullptr;
  if (!cam || !other) return PSM_NEXT;
  // The selected camera loses its old attachments before it is tied to the other one, so that two
  // do not compete for its placement. The next node is read before each kill.
  IListNode* list = ObjChildList(&cam->obj);
  for (IListNode* n = list->next; ObjIsObject(n);) {
    IListNode* next = n->next;
    if (ObjFromNode(n)->lnk.sub == OBJSUB_ATTACHMENT) ObjKill(ObjFromNode(n));
    n = next;
  }
  Obj* att = nullptr;
  ObjCreateAttachment(&att, "CamAttachToCam", other->obj.oid, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0,
                      list);
  return PSM_NEXT;
}

HANDLER(SM_CameraFocalLen) {
  (void)slice;
  SM_CameraFocalLen_Params* p = ActParams<SM_CameraFocalLen_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Camera* cam = Cam(ObjGetCam(0));
  if (!cam) return -1;
  // The starting length is kept from the first call, because the camera's own value changes on
  // every later one. From 50 to 30 over 1000 ms, the call at 250 ms gives 50 + 0.25 * (30 - 50) =
  // 45.
  if (calls == 0) p->start = cam->focalLength;
  if (!isfinite(p->focal)) return PSM_NEXT;
  // No time means an immediate change, and it also keeps the division below away from 0. At the
  // end the target is written directly, so no rounding is left over.
  if (p->time == 0) {
    cam->focalLength = p->focal;
    return PSM_NEXT;
  }
  const float t = static_cast<float>(ms < 0 ? 0 : ms) / static_cast<float>(p->time);
  if (t >= 1) {
    cam->focalLength = p->focal;
    return PSM_NEXT;
  }
  cam->focalLength = p->start + t * (p->focal - p->start);
  return PSM_STAY;
}

HANDLER(SM_CamTexSet) {
  UNUSED_ARGS;
  SM_CamToTex_Params* p = ActParams<SM_CamToTex_Params>(c, params);
  SM_ParamsHead* head = ActHead(c, block);
  if (!p || !head || !ActOwner(c, block)) return -1;
  // Camera 0 is left alone: it cannot be sent to an auxiliary target by this action.
  if (head->camIndex == 0) return PSM_NEXT;
  Camera* cam = SlotCam(head);
  if (!cam) return PSM_NEXT;  // an empty slot: nothing to render
  cam->flags |= CAM_RENDER_TARGET;
  const int aux = AuxIndex(p);
  if (aux < 0) return -1;
  cam->renderTarget = RT_AUX1 + aux;
  return PSM_NEXT;
}

HANDLER(SM_CamTexDisable) {
  (void)params, UNUSED_ARGS;
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  // Only the flag goes; the target number stays in the camera.
  if (Camera* cam = SlotCam(head)) cam->flags &= ~static_cast<uint32_t>(CAM_RENDER_TARGET);
  return PSM_NEXT;
}

HANDLER(SM_CamTexUse) {
  UNUSED_ARGS;
  SM_CamToTex_Params* p = ActParams<SM_CamToTex_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner || owner->lnk.sub != OBJSUB_DISPRES) return -1;
  const int aux = AuxIndex(p);
  if (aux < 0) return -1;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
  ObjDispResPrepare(owner, 0);
  // A target that does not exist or has no texture yet leaves the display with the texture it had.
  if (RenderTarget* t = RenderTargetGet(RT_AUX1 + aux)) {
    if (t->textures[0]) d->draw.textures[0] = t->textures[0];
  }
  return PSM_NEXT;
}

HANDLER(SM_SplitScreenEnable) {
  (void)block, UNUSED_ARGS;
  SM_SetSplitScreen_Params* p = ActParams<SM_SetSplitScreen_Params>(c, params);
  if (!p) return -1;
  // Views outside the table: nothing changes.
  if (p->viewA < 0 || p->viewA >= RENDER_VIEW_COUNT || p->viewB < 0 ||
      p->viewB >= RENDER_VIEW_COUNT) {
    return PSM_NEXT;
  }
  RenderView* a = RenderViewGet(p->viewA);
  RenderView* b = RenderViewGet(p->viewB);
  if (!a || !b) return PSM_NEXT;
  // Switching on adds one side to each view. Switching off clears both sides on both views, so it
  // works even when the two views are given in the other order.
  if (p->enable) {
    a->flags |= RV_SPLIT_LEFT;
    b->flags |= RV_SPLIT_RIGHT;
  } else {
    a->flags &= ~static_cast<uint32_t>(RV_SPLIT_LEFT | RV_SPLIT_RIGHT);
    b->flags &= ~static_cast<uint32_t>(RV_SPLIT_LEFT | RV_SPLIT_RIGHT);
  }
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// CAMERA_SPLINEHOLD and CAMERA_SPLINERUN are two forms of one template. CAMERA_SELECT comes before
// CAMERA, CAMERA_MATCH and the CAM_TEX rows in a program, because these act on the slot it stored.
const PSM_Action kRows[] = {
    ROW(56, "CAMERA_SELECT", "SM_CameraSel_Params", SM_CameraSelect),
    ROW(57, "CAMERA", "SM_Camera_Params", SM_Camera),
    ROW(58, "CAMERA_SPLINEWATCH", "SM_SplineWatch_Params", SM_CameraSplineWatch),
    ROW(59, "CAMERA_SPLINEHOLD", "NULL", CameraHoldRun<true>),
    ROW(60, "CAMERA_FOCAL_LEN", "SM_CameraFocalLen_Params", SM_CameraFocalLen),
    ROW(61, "CAMERA_SPLINERUN", "NULL", CameraHoldRun<false>),
    ROW(62, "CAMERA_SPLINESPEED", "SM_Speed_Change", SM_CameraSplineSpeed),
    ROW(63, "CAMERA_SPLINESKIPTO", "SM_Frame", SM_CameraSplineSkipTo),
    ROW(64, "CAMERA_SPLINE2", "SM_CamSpline2_Params", SM_CameraSpline2),
    ROW(65, "CAMERA_CONTROL", "SM_OnOff", SM_CameraControl),
    ROW(66, "CAMERA_MATCH", "SM_CameraSel_Params", SM_CameraMatch),
    ROW(198, "SPLIT_SCREEN_ENABLE", "SM_SetSplitScreen_Params", SM_SplitScreenEnable),
    ROW(200, "CAM_TEX_SET", "SM_CamToTex_Params", SM_CamTexSet),
    ROW(201, "CAM_TEX_DISABLE", "NULL", SM_CamTexDisable),
    ROW(202, "CAM_TEX_USE", "SM_CamToTex_Params", SM_CamTexUse),
};
#undef ROW

}  // namespace

const PSM_Action* ActCameraRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

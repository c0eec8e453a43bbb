// GUI layout instantiation and item operations.
#include "ui/czqguiinst.h"

#include <stdio.h>
#include <string.h>

#include "core/hashtable.h"

#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "io/inputids.h"
#include "objects/dispres.h"
#include "objects/objdata.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objprogram.h"
#include "objects/objvel.h"
#include "objects/objmodel.h"
#include "render/camera.h"

// Builds live object trees from stored GUI definitions and works on those trees afterwards. A
// layout becomes a GUI root object, its items become GUI objects below that root, and the parts of
// an item become the item's children. The later operations keep no state of their own: they walk
// the children again and match the names given at creation. The aim tests turn a player's input
// axes into a world point and try it against the parts whose hit-mesh flag was set when they were
// built. Typed item data hangs below a GUI object and is reached through the id stored there.
static const char* const kDataObjectName = "gui_data";

// Null gives false here and in IsDisplay, so callers can test a lookup result directly. AsGui and
// AsDisp only cast, so the kind must be known before either is used.
static bool IsGui(const Obj* obj) { return obj && obj->lnk.sub == OBJSUB_CZQGUIRES; }
static bool IsDisplay(const Obj* obj) { return obj && obj->lnk.sub == OBJSUB_DISPRES; }
static ObjCzqguiRes* AsGui(Obj* obj) { return reinterpret_cast<ObjCzqguiRes*>(obj); }
static ObjDispRes* AsDisp(Obj* obj) { return reinterpret_cast<ObjDispRes*>(obj); }

// The velocity channel an object was made with ("base").
static ObjVel* BaseVel(Obj* obj) {
  return reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL));
}

// Position (a z of exactly 0 takes the running depth, which then grows by step), scale (only
// when a factor is non-zero) and rotation on the object's velocity channel.
static void Place(Obj* obj, const Vec3& position, const Vec3& rotation, const Vec3& scale,
                  float* depth, float step) {
  // Without a velocity channel nothing is placed and the running depth does not advance.
  ObjVel* vel = BaseVel(obj);
  if (!vel) return;
  vel->position = position;
  // With a step of 0.01, parts whose z is 0, 0, 5, 0 end up at 0, 0.01, 5 and 0.02: an explicit z
  // neither uses nor moves the running depth.
  if (position.z == 0.0f) {
    vel->position.z = *depth;
    *depth += step;
  }
  // All zeros means that no scale was given, and the channel keeps its own. One non-zero factor
  // stores all three, so (2, 0, 0) also writes the two zeros.
  if (scale.x != 0.0f || scale.y != 0.0f || scale.z != 0.0f) {
    vel->flags |= OBJVEL_SCALE;
    vel->scale = scale;
  }
  vel->rotation = rotation;
  // Comes last because the matrix has to reflect the position, scale and rotation set above.
  ObjVelBuildMatrix(vel);
}

// A "gui_data" object of one record of the type under the object; its id, 0 when none.
static uint32_t AddDataObject(Obj* obj, const char* type, const void* block, int32_t length) {
  Obj* data = nullptr;
  if (ObjCreateRtdtData(&data, kDataObjectName, type, 1, ObjChildList(obj)) < 0 || !data) return 0;
  // The block is copied only when its length is exactly the size of the type, for example 24 bytes
  // for a 24-byte record. Any other length leaves the record as it was created, so a block made
  // for another shape of the type cannot overrun it.
  if (block && length > 0 &&
      static_cast<uint32_t>(length) == RTDT_GetTypeSize(&gRTDTParser, type)) {
    memcpy(reinterpret_cast<ObjRtdtData*>(data)->data, block, static_cast<size_t>(length));
  }
  // The owner keeps the id and not the pointer, so czqgui_GetItemData can notice later that the
  // object has gone.
  return data->oid;
}

// The creation codes are dropped. A null result stands for a failed creation as well as for a kind
// that has no case here, and the caller skips the part.
static Obj* CreatePart(CzqguiItemPart* part, Obj* item) {
  Obj* obj = nullptr;
  switch (part->kind) {
    case CZQG_PART_IMAGE:
      ObjDispResCreateImage(part->name, part->res, 0, part->width, part->height, part->alignFlags,
                            0x1 | 0x8, OBJGUI_CREATE_VEL, item, part->shader, nullptr, &obj);
      break;
    case CZQG_PART_MODEL:
      ObjModelCreate(0, part->name, part->res, nullptr, 0, part->skel ? 11 : 8, ObjChildList(item),
                     part->shader, part->lightgrp, nullptr, nullptr, &obj);
      break;
    case CZQG_PART_TEXT:
      // A scrolling text keeps its size: its window shows the part's width of it at a time.
      ObjDispResCreateText(part->name, part->res, 0, OBJGUI_CREATE_VEL, item, part->shader, nullptr,
                           &obj, part->scroll ? 0.0f : part->width);
      break;
    default: break;
  }
  return obj;
}

// Colour, hit testing, blend, and the text's fit box or scrolling window of a display part.
static void SetUpDisplayPart(ObjDispRes* disp, const CzqguiItemPart* part) {
  memcpy(disp->colour, part->color, sizeof disp->colour);
  // Hit testing is switched off first and comes back only for parts with col set, so a part with
  // col 0 is never reported by the aim tests.
  disp->flags &= ~(DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW | DISPRES_HIT_MESH);
  if (part->col) disp->flags |= DISPRES_HIT_MESH;
  if (part->blend && (disp->flags & (DISPRES_IMAGE | DISPRES_TEXT)) && disp->res) {
    // A name parameter of the quad's own resource, so that the material set-up keeps it
    // whenever it runs again.
    char blend[16];
    // Sixteen bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the
    // terminator.
    snprintf(blend, sizeof blend, "%d", static_cast<int>(part->blend));
    HashTableSetString(&disp->res->params, "blend", blend);
  }
  // The draw state is set directly too, which also covers display parts that are neither image nor
  // text or have no resource.
  if (part->blend) disp->draw.blend = part->blend;
  DispTextScroll* scroll = ObjDispResGetTextScroll(&disp->obj);
  // Only a scrolling part with a scroll record gets a window, and only a part that does not scroll
  // gets the fit box.
  if (part->scroll && scroll) {
    scroll->enabled = 1;
    scroll->axis = 0;
    scroll->window = part->width;
    scroll->margin = part->scrollBorder;
    // The sign is turned round: a part speed of 0.025 is stored as -0.025.
    scroll->speed = -part->scrollSpeed;
    // The remaining pause starts at the full pause, and the offset below at 0, so the text begins
    // from its start position.
    scroll->pause = scroll->pauseLeft = static_cast<float>(part->scrollPause);
    scroll->offset = 0.0f;
  } else if (!part->scroll) {
    disp->maxTextSize[0] = part->width;
    disp->maxTextSize[1] = part->height;
  }
}

int czqgui_InstantiateItem(const char* ns, const char* def, const char* objName,
                           CzqguiUpdateFn update, Obj* parent, Obj** out) {
  // Cleared before anything can fail, so a caller never sees an old pointer after an error.
  if (out) *out = nullptr;
  List* parts = czqgui_GetItemDef(ns ? ns : "", def);
  if (!parts) return -1;
  Obj* item = nullptr;
  int rc = ObjCreateGuiRes(objName, 0, update, OBJGUI_CREATE_VEL,
                           parent ? ObjChildList(parent) : nullptr, nullptr, &item);
  // A negative code is passed on; a creation that reports success but yields no object becomes -1.
  if (rc < 0 || !item) return rc < 0 ? rc : -1;
  float depth = 0.0f;
  for (ListNode* n = parts->head; n; n = n->next) {
    CzqguiItemPart* part = static_cast<CzqguiItemPart*>(n->data);
    // This writes into the stored definition, so the fallback name stays there for later instances
    // too.
    if (!part->shader[0]) strcpy(part->shader, "shader0");
    if (part->kind == CZQG_PART_CLIP) continue;
    Obj* obj = CreatePart(part, item);
    // A part that cannot be made is left out and the rest of the item is still built; the function
    // returns 0 all the same.
    if (!obj || (obj->lnk.flags & OBJ_FLAG_DEAD)) continue;
    obj->state |= OBJ_STATE_RELATIVE;
    if (IsDisplay(obj)) SetUpDisplayPart(AsDisp(obj), part);
    Place(obj, part->position, part->rotation, part->scale, &depth, 0.01f);
    // The program is started after set-up and placement, so it finds the part's colour, flags and
    // position already in effect.
    if (part->program[0]) ObjRunProgram(nullptr, obj, part->program, nullptr);
  }
  // Clip regions come last among the item's children, so that they clip its texts after these
  // were laid out in the same frame.
  for (ListNode* n = parts->head; n; n = n->next) {
    const CzqguiItemPart* part = static_cast<const CzqguiItemPart*>(n->data);
    if (part->kind != CZQG_PART_CLIP) continue;
    const float x = part->position.x, y = part->position.y;
    // The y axis points up and the region hangs down from its position: a part at (10, 50) of size
    // 200 by 30 gives the corners (10, 50) and (210, 20).
    ObjCreateClipRegion(item, x, y, x + part->width, y - part->height, 1);
  }
  if (out) *out = item;
  return 0;
}

int czqgui_InstantiateLayout(const char* name, const char* instanceName, CzqguiUpdateFn update,
                             uint32_t createFlags, Obj* parent, Obj** out) {
  if (out) *out = nullptr;
  CzqguiLayout* layout = czqgui_GetLayout(name, 0);
  if (!layout) return -1;
  // The caller's function wins; the one named in the layout is only the fallback, and an unknown
  // name leaves null.
  if (!update) update = czqgui_GetUpdateFunc(layout->updateFunc);
  Obj* root = nullptr;
  int rc = ObjCreateGuiRes(instanceName, 1, update, createFlags | OBJGUI_CREATE_VEL,
                           parent ? ObjChildList(parent) : nullptr, nullptr, &root);
  if (rc < 0) return rc;
  if (!root) return -1;
  // Started before any item exists, so at this point the program cannot find items below the root.
  if (layout->program[0]) ObjRunProgram(nullptr, root, layout->program, nullptr);
  if (layout->dataType[0]) {
    AsGui(root)->dataId = AddDataObject(root, layout->dataType, nullptr, 0);
  }
  // A root made without an instance name takes the layout's name, so that czqgui_FindLayoutObject
  // can find it among its parent's children.
  if (!instanceName) strcpy(AsGui(root)->name, layout->name);

  float depth = 0.0f;
  for (ListNode* n = layout->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    Obj* item = nullptr;
    // The object is named after the item's definition, which is the name the find functions
    // compare. An item that fails is skipped without using up depth.
    if (czqgui_InstantiateItem(it->nameSpace, it->name, it->name,
                               czqgui_GetUpdateFunc(it->updateFunc), root, &item) < 0 ||
        !item) {
      continue;
    }
    item->state |= OBJ_STATE_RELATIVE;
    if (it->program[0]) ObjRunProgram(nullptr, item, it->program, nullptr);
    if (it->dataType[0]) {
      AsGui(item)->dataId = AddDataObject(item, it->dataType, it->data, it->dataLength);
    }
    // Items step by 0.1 and their parts by 0.01, so ten parts with z 0 (0 to 0.09) fit before the
    // depth of the next item. An eleventh would reach it.
    Place(item, it->position, it->rotation, it->scale, &depth, 0.1f);
  }
  if (out) *out = root;
  return 0;
}

// ---- Finding parts ----------------------------------------------------------------------------

static Obj* FindChild(Obj* node, const char* name, bool gui) {
  // Searches direct children only and returns the first live match, so of two items with the same
  // name the later one is not found. The kind is part of the test: a GUI object and a display
  // object may share a name.
  if (!node || !name) return nullptr;
  for (Obj* c = ObjFirstChild(node); c; c = ObjNextSibling(c)) {
    if (c->lnk.type != OBJ_NODE_OBJECT || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    if (gui && IsGui(c) && strcmp(AsGui(c)->name, name) == 0) return c;
    if (!gui && IsDisplay(c) && strcmp(AsDisp(c)->name, name) == 0) return c;
  }
  return nullptr;
}

Obj* czqgui_FindLayoutObject(Obj* node, const char* name) { return FindChild(node, name, true); }
Obj* czqgui_FindItemObject(Obj* node, const char* name) { return FindChild(node, name, false); }

Obj* czqgui_FindSubItemObject(Obj* node, const char* layout, const char* part) {
  if (!part) return nullptr;
  // An empty layout name searches the node itself. If the named object is missing, node becomes
  // null, and the next search answers null for it.
  if (layout && layout[0]) node = czqgui_FindLayoutObject(node, layout);
  return czqgui_FindItemObject(node, part);
}

int czqgui_SetItemText(Obj* node, const char* layout, const char* part, const char* textKey) {
  Obj* obj = czqgui_FindSubItemObject(node, layout, part);
  return obj ? ObjDispResSwapRes(textKey, obj) : -1;
}

int czqgui_SetItemColor(Obj* node, const char* layout, const char* part, float r, float g,
                        float b) {
  Obj* obj = czqgui_FindSubItemObject(node, layout, part);
  if (!obj) return -1;
  float* c = AsDisp(obj)->colour;
  // Alpha, the fourth component, is left as it is.
  c[0] = r, c[1] = g, c[2] = b;
  return 0;
}

// Alpha with the blend kind: a display object that did not blend starts to.
static void SetAlpha(Obj* obj, float alpha) {
  ObjDispRes* disp = AsDisp(obj);
  disp->colour[3] = alpha;
  disp->draw.blend = 1;
}

int czqgui_SetItemAlpha(Obj* node, const char* layout, const char* part, float alpha) {
  Obj* obj = czqgui_FindSubItemObject(node, layout, part);
  if (!obj) return -1;
  SetAlpha(obj, alpha);
  return 0;
}

int czqgui_RunItemProgram(Obj* node, const char* layout, const char* part, const char* program) {
  Obj* obj = czqgui_FindSubItemObject(node, layout, part);
  return obj ? ObjRunProgram(nullptr, obj, program, nullptr) : -1;
}

int czqgui_SetItemsState(Obj* node, int state) {
  if (!node) return -1;
  for (Obj* c = ObjFirstChild(node); c; c = ObjNextSibling(c)) {
    CzqguiImageGeometry* g = ObjDispResGetGuiImage(c);
    // Size and flags are passed back unchanged so that only the state differs; pictures already in
    // that state are not rebuilt.
    if (g && g->state != state) ObjDispResSetGuiImage(c, state, g->width, g->height, g->flags);
  }
  return 0;
}

int czqgui_SetAlphaTree(Obj* node, float alpha) {
  if (!node) return -1;
  for (Obj* c = ObjFirstChild(node); c; c = ObjNextSibling(c)) {
    // Recursion goes through GUI objects only. Children of other kinds, and whatever lies below
    // them, keep their alpha.
    if (IsGui(c)) {
      czqgui_SetAlphaTree(c, alpha);
    } else if (IsDisplay(c)) {
      SetAlpha(c, alpha);
    }
  }
  return 0;
}

void* czqgui_GetItemData(Obj* obj) {
  if (!IsGui(obj) || !AsGui(obj)->dataId) return nullptr;
  // The id is resolved on each call and the kind checked again, so data that has been removed
  // gives null. The pointer returned belongs to the data object and must not be kept beyond its
  // life.
  Obj* data = ObjGetById(AsGui(obj)->dataId);
  if (!data || data->lnk.sub != OBJSUB_RTDTDATA || (data->lnk.flags & OBJ_FLAG_DEAD)) {
    return nullptr;
  }
  return reinterpret_cast<ObjRtdtData*>(data)->data;
}

// ---- Aim tests --------------------------------------------------------------------------------

struct Aim {
  // Valid only when GetAim has returned true.
  Vec3 world;
  int value;  // ms the trigger is held
};

// The player's aim point through a camera slot or a camera object; false without one.
static bool GetAim(int player, int camIndex, Obj* camera, Aim* aim) {
  if (player < 0 || player > 3) return false;
  // The inputs of a player lie one stride apart: player 0 uses the base ids, player 2 the base ids
  // plus two strides.
  const InputId x = INPUT_AIM_X + INPUT_PLAYER_STRIDE * player,
                y = INPUT_AIM_Y + INPUT_PLAYER_STRIDE * player,
                trigger = INPUT_TRIGGER + INPUT_PLAYER_STRIDE * player;
  InputAxis* ax = InputGetAxis(x);
  InputAxis* ay = InputGetAxis(y);
  InputButton* button = InputGetButton(trigger);
  // A missing axis counts as 0 and does not make the aim fail; only the conversion to world space
  // decides that.
  Vec3 screen{ax ? ax->value : 0.0f, ay ? ay->value : 0.0f, 0.0f};
  // A camera object takes precedence, and camIndex is then ignored.
  int rc = camera
               ? CamScreenToWorldRec(reinterpret_cast<const Camera*>(camera), &screen, &aim->world)
               : CamScreenToWorld(camIndex, &screen, &aim->world);
  aim->value = button ? static_cast<int>(button->heldMs) : 0;
  return rc >= 0;
}

// A point exactly on a triangle's edge is no hit, and a quad's two triangles share a diagonal:
// an aim at a square item's exact centre misses it.
static bool Hits(Obj* obj, const Vec3& point) {
  return IsDisplay(obj) && (AsDisp(obj)->flags & DISPRES_HIT_MESH) &&
         ObjHitTestPoint(obj, nullptr, &point) == 1;
}

static bool AnyChildHit(Obj* item, const Vec3& point) {
  for (Obj* c = ObjFirstChild(item); c; c = ObjNextSibling(c)) {
    if (Hits(c, point)) return true;
  }
  return false;
}

int czqgui_IsAimedAt(Obj* item, int player, int camIndex) {
  if (!item || (IsGui(item) && AsGui(item)->isLayout)) return 0;
  Aim aim;
  if (!GetAim(player, camIndex, nullptr, &aim)) return 0;
  // The result carries both hit and trigger time: 0 is no hit, 1 a hit with the trigger up, and
  // 251 a hit with the trigger held for 250 ms.
  return AnyChildHit(item, aim.world) ? aim.value + 1 : 0;
}

static bool TreeHit(Obj* obj, const Vec3& point) {
  if (IsDisplay(obj)) return Hits(obj, point);
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    // Only GUI objects and groups are descended into; display children are tested directly by the
    // next line.
    if ((IsGui(c) || c->lnk.sub == OBJSUB_GROUP) && TreeHit(c, point)) return true;
    if (Hits(c, point)) return true;
  }
  return false;
}

int czqgui_IsAimedAtTree(Obj* obj, int player, Obj* camera) {
  if (!obj) return 0;
  // The camera of the slot the object lies in, found at its first update.
  if (!camera && obj->camIndex > 0) camera = ObjGetCam(obj->camIndex - 1);
  if (!camera) return 0;
  Aim aim;
  if (!GetAim(player, 0, camera, &aim)) return 0;
  return TreeHit(obj, aim.world) ? aim.value + 1 : 0;
}

int czqgui_HoverUpdate(Obj* item) {
  if (!item || (IsGui(item) && AsGui(item)->isLayout)) return 0;
  Aim aim;
  // The order matters: aim is filled by GetAim, so its fields may be read only after that call has
  // succeeded. Hovering is tested for player 0 through camera slot 1.
  bool hovered = GetAim(0, 1, nullptr, &aim) && AnyChildHit(item, aim.world) && aim.value != -1;
  const int state = hovered ? 1 : 0;
  for (Obj* c = ObjFirstChild(item); c; c = ObjNextSibling(c)) {
    CzqguiImageGeometry* g = ObjDispResGetGuiImage(c);
    // Runs on every update, so the picture is rebuilt only when the state changes. A picture in
    // state 2 or 3 is also set back to 0 or 1.
    if (g && g->state != state) ObjDispResSetGuiImage(c, state, g->width, g->height, g->flags);
  }
  return 0;
}

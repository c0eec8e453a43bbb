// Display-object appearance and collision switches.
#include "objects/dispappear.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/obj_lib.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

namespace {

// Changes how display objects look and whether they take part in collision: colour, alpha, texture
// slots, shader program, outline, render options and hit flags. Entry points narrow an Obj by its
// lnk.sub tag, and some then walk the child links, with a depth limit, to reach display objects
// below it. Changes that can move an object to another render list go through Relisted; the rest
// write their fields directly. Collision state sits in two places, hit flags on the display object
// and a hidden flag on its collision children, and switching collision on a display object writes
// both.
enum { kSubtreeLevels = 8, kWalkLevels = 24 };

// The tag test is what makes the cast valid. Null and an object of another kind both give null, so
// callers need one check for both.
ObjDispRes* AsDisp(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}

ObjColRes* AsCol(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_COLRES ? reinterpret_cast<ObjColRes*>(obj) : nullptr;
}

bool SlotOk(int slot) { return slot >= 0 && slot < DISP_TEXTURE_SLOTS; }

// The first display object depth-first below obj (levels deep at most), or null.
ObjDispRes* FirstDispBelow(Obj* obj, int levels) {
  if (levels <= 0) return nullptr;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    // A child is tested before its subtree, and its subtree before the next sibling.
    if (ObjDispRes* d = AsDisp(c)) return d;
    if (ObjDispRes* d = FirstDispBelow(c, levels - 1)) return d;
  }
  return nullptr;
}

// Calls fn on every display object below obj (levels deep at most), parents first.
template <typename Fn>
void ForEachDispBelow(Obj* obj, int levels, Fn&& fn) {
  if (levels <= 0) return;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (ObjDispRes* d = AsDisp(c)) fn(d);
    // The walk goes on below a display object too, so nested display objects are also visited.
    ForEachDispBelow(c, levels - 1, fn);
  }
}

// The members of a display-group owner: the display objects in its group folder.
template <typename Fn>
void ForEachMember(ObjDispRes* owner, Fn&& fn) {
  // An owner of any other kind has no members, so callers may pass any display object without
  // testing its kind.
  if (owner->kind != DISPRES_KIND_GROUP) return;
  Obj* folder = ObjFindChildGroup(&owner->obj);
  for (Obj* c = folder ? ObjFirstChild(folder) : nullptr; c; c = ObjNextSibling(c)) {
    if (ObjDispRes* d = AsDisp(c)) fn(d);
  }
}

// A display object in the render lists leaves its view's lists and joins them again, so that
// the lists are chosen anew for what changed in between.
template <typename Fn>
void Relisted(ObjDispRes* d, Fn&& change) {
  // The change must come before the relist, which chooses lists from the object's new state.
  change();
  ObjRenderRelist(&d->obj);
}

// An opaque display object that becomes blended takes its lists anew when the renderer asks for
// it (deferred lighting draws blended objects in other lists).
void BecomeBlended(ObjDispRes* d, int blend) {
  const int was = d->draw.blend;
  ObjRenderServices* r = ObjGetRenderServices();
  // Only the step from 0 to non-zero can relist, and only if the renderer supplies relistOnBlend
  // and it answers yes. Other steps, such as 1 to 0, just store the mode.
  if (was == 0 && blend != 0 && r->relistOnBlend && r->relistOnBlend()) {
    Relisted(d, [&] { d->draw.blend = blend; });
  } else {
    d->draw.blend = blend;
  }
}

// Results are not clamped. With have 0.5 and arg 0.25, ADD gives 0.75, SUB 0.25, MUL 0.125 and DIV
// 2.0; the default case, which serves OBJ_COLOUR_SET, gives 0.25.
float Combine(int kind, float have, float arg) {
  switch (kind) {
    case OBJ_COLOUR_ADD: return have + arg;
    case OBJ_COLOUR_SUB: return have - arg;
    case OBJ_COLOUR_MUL: return have * arg;
    case OBJ_COLOUR_DIV: return have / arg;
    default: return arg;
  }
}

void SetRGBAOne(ObjDispRes* d, int kind, const float args[4]) {
  // Blending is decided from the alpha argument itself, not from the combined result. An alpha of
  // 1 or more leaves the blend mode as it was.
  if (args[3] < 1.0f) BecomeBlended(d, 1);
  for (int i = 0; i < 4; i++) {
    if (args[i] != OBJ_COLOUR_UNCHANGED) d->colour[i] = Combine(kind, d->colour[i], args[i]);
  }
}

bool IsGroupLike(const Obj* obj) {
  return obj->lnk.sub == OBJSUB_GROUP || obj->lnk.sub == OBJSUB_CZQGUIRES;
}

}  // namespace

// ---- Colour ------------------------------------------------------------------------------------

int ObjGetRGBA(Obj* obj, float* r, float* g, float* b, float* a) {
  if (!obj) return -1;
  ObjDispRes* d = AsDisp(obj);
  // A group has no colour of its own, so it reports that of the first display object found below
  // it.
  if (!d && IsGroupLike(obj)) d = FirstDispBelow(obj, kSubtreeLevels);
  if (!d) return -1;
  if (r) *r = d->colour[0];
  if (g) *g = d->colour[1];
  if (b) *b = d->colour[2];
  // An opaque object reports alpha 1 whatever its colour array holds, since the stored alpha may
  // differ while blending is off.
  if (a) *a = d->draw.blend == 0 ? 1.0f : d->colour[3];
  return 0;
}

int ObjSetRGBA(Obj* obj, int kind, float r, float g, float b, float a) {
  // The range test relies on OBJ_COLOUR_SET being the lowest kind and OBJ_COLOUR_DIV the highest.
  if (!obj || kind < OBJ_COLOUR_SET || kind > OBJ_COLOUR_DIV) return -1;
  const float args[4] = {r, g, b, a};
  if (ObjDispRes* d = AsDisp(obj)) {
    SetRGBAOne(d, kind, args);
    return 0;
  }
  if (!IsGroupLike(obj)) return -1;
  // A group succeeds even when nothing below it is a display object. A display object passed
  // directly changes alone, without its children.
  ForEachDispBelow(obj, kSubtreeLevels, [&](ObjDispRes* d) { SetRGBAOne(d, kind, args); });
  return 0;
}

int ObjSetAlpha(Obj* obj, int blendKind, float alpha, int add, int recurse) {
  if (!obj) return 0;
  auto one = [&](ObjDispRes* d) {
    // With add set, alpha is an offset: 0.75 stored and -0.25 passed gives 0.5. It is stored
    // first, so a relist in BecomeBlended already sees the new alpha.
    d->colour[3] = add ? d->colour[3] + alpha : alpha;
    BecomeBlended(d, blendKind);
  };
  if (ObjDispRes* d = AsDisp(obj)) one(d);
  // The walk starts at the children, so obj itself, handled just above, does not get an added
  // alpha twice.
  if (recurse) ForEachDispBelow(obj, kWalkLevels, one);
  return 0;
}

int ObjSetRGB(Obj* obj, const float rgb[3], int recurse) {
  if (!obj || !rgb) return 0;
  // Copies three floats only; alpha and the blend mode stay as they are.
  auto one = [&](ObjDispRes* d) { memcpy(d->colour, rgb, 3 * sizeof(float)); };
  if (ObjDispRes* d = AsDisp(obj)) one(d);
  if (recurse) ForEachDispBelow(obj, kWalkLevels, one);
  return 0;
}

// ---- Texture slots -----------------------------------------------------------------------------

int ObjDispResSetTex(Obj* obj, int slot, const char* imageName) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !imageName || !SlotOk(slot)) return -1;
  ObjDispResPrepare(obj, 0);
  // Starting from 0 gives the slot a defined value if the lookup writes nothing. The slot is
  // written whatever the lookup returns, and its code goes back to the caller.
  uint32_t texture = 0;
  const int rc = ResImgFindByName(imageName, nullptr, &texture);
  d->draw.textures[slot] = texture;
  // A text's mesh holds texture fields of its own, so the new texture has to be written there as
  // well as in the draw slot.
  if ((d->flags & DISPRES_TEXT) && ObjDispResGetTextRes(obj)) {
    DispMesh* mesh = static_cast<DispMesh*>(ObjDispResGetTextRes(obj)->data);
    if (slot == 0) {
      // A rasterised text's own texture goes (with the buffers, made again at the next draw)
      // before the text borrows the image's: the release of the text must not delete a texture
      // that is not its own.
      if (mesh->ownsTexture && DispResGetServices()->releaseMesh) {
        DispResGetServices()->releaseMesh(mesh);
      }
      mesh->ownsTexture = 0;
      mesh->texture = texture;
      mesh->imageKey = 0;
    } else {
      mesh->materialTextures[slot] = texture;
    }
  }
  return rc;
}

int ObjDispResSetBlankTex(Obj* obj, int slot) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !SlotOk(slot)) return -1;
  ObjDispResPrepare(obj, 0);
  uint32_t texture = 0;
  ResImgFindByName("blank", nullptr, &texture);
  d->draw.textures[slot] = texture;
  return 0;
}

int ObjDispResRestoreTex(Obj* obj, int slot) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !SlotOk(slot)) return -1;
  ObjDispResPrepare(obj, 0);
  DispPayloadView v;
  // A missing or unreadable payload returns -2, apart from the -1 for bad arguments, and leaves
  // the slot unchanged. The view is used only after a successful read.
  if (!d->res || !d->res->data || DispPayloadRead(d->res, &v) != 0) return -2;
  d->draw.textures[slot] = v.textures[slot];
  return 0;
}

int ObjDispResCopyTex(Obj* dst, int dstSlot, Obj* src, int srcSlot) {
  ObjDispRes* to = AsDisp(dst);
  ObjDispRes* from = AsDisp(src);
  if (!to || !from || !SlotOk(dstSlot) || !SlotOk(srcSlot)) return -1;
  ObjDispResPrepare(dst, 0);
  ObjDispResPrepare(src, 0);
  to->draw.textures[dstSlot] = from->draw.textures[srcSlot];
  return 0;
}

// ---- Program -----------------------------------------------------------------------------------

int ObjDispResSingledOutProgram(const ResNode* program) {
  static const char* const kNames[] = {"shader7", "shader7_sk", "shader37", "shader37_sk"};
  if (!program) return 0;
  for (const char* n : kNames) {
    // The whole name must match, ignoring case: "Shader7_SK" counts, "shader70" does not.
    if (strcasecmp(program->name, n) == 0) return 1;
  }
  return 0;
}

int ObjDispResSetProgram(const char* name, Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!name || !d) return -1;
  char full[OBJ_NAME_SIZE];
  // Skinned objects need the skinned variant, so "shader7" becomes "shader7_sk". A name that
  // already contains "_sk" is taken as given.
  if ((d->flags & DISPRES_SKINNED) && !strstr(name, "_sk")) {
    snprintf(full, sizeof full, "%s_sk", name);
  } else {
    StrCopyN(full, name, sizeof full);
  }
  ResNode* program = nullptr;
  // An unknown program leaves the object untouched and still returns 0, so 0 does not prove that
  // the program changed.
  if (ResGetByName(full, RESSUB_SHADERPROGRAM, &program) != 0 || !program) return 0;
  const uint32_t bits = DISPRES_PRELIGHT | DISPRES_FUR;
  // The program and the two flags that follow from it change within one relist, so the lists are
  // never chosen from a half-made change.
  Relisted(d, [&] {
    d->program = program;
    if (ObjDispResSingledOutProgram(program)) {
      d->flags |= bits;
    } else {
      d->flags &= ~bits;
    }
  });
  return 0;
}

uint32_t ObjDispResGetPayloadWord(Obj* obj) {
  ObjDispRes* d = AsDisp(obj);
  if (!d || !d->res || d->res->lnk.sub != RESSUB_DISP5 || !d->res->data ||
      (d->res->rflags & RES_RFLAG_MESH)) {
    return 0;
  }
  // A non-zero dataSize must cover the four bytes read at kDispText; a dataSize of 0 skips this
  // test.
  if (d->res->dataSize && d->res->dataSize < static_cast<size_t>(packfmt::kDispText) + 4) return 0;
  return packfmt::GetU32(static_cast<const uint8_t*>(d->res->data) + packfmt::kDispText);
}

// ---- Outline and render options ----------------------------------------------------------------

int ObjDispResSetOutline(Obj* obj, int on, const float values2to8[7], float value1) {
  ObjDispRes* d = AsDisp(obj);
  if (!d) return -1;
  Relisted(d, [&] {
    if (on) {
      // v[0] is the width, v[1] to v[4] the outline colour and v[5] to v[8] the fill colour. The
      // initialiser zeroes the rest, so a null values2to8 gives all-zero colours.
      float v[9] = {value1};
      if (values2to8) memcpy(v + 1, values2to8, 7 * sizeof(float));
      d->outlineWidth = v[0];
      memcpy(d->outlineColour, v + 1, sizeof d->outlineColour);
      memcpy(d->fillColour, v + 5, sizeof d->fillColour);  // the fill alpha is v[8] = 0
      d->flags |= DISPRES_OUTLINE;
    } else {
      // Switching off clears only the flag; the width and colours keep their last values.
      d->flags &= ~static_cast<uint32_t>(DISPRES_OUTLINE);
    }
  });
  return 0;
}

static void SetOptions(ObjDispRes* d, uint32_t mode, int b, int c, int e) {
  // Only the 0x3000 bits of mode are taken: a mode of 0x1234 contributes 0x1000. Flags not named
  // in this function pass through unchanged.
  uint32_t f = (d->flags & ~0x3000u) | (mode & 0x3000u);
  f = b ? f | 0x100000u : f & ~0x100000u;
  f = c ? f | DISPRES_CASTS_SHADOW : f & ~static_cast<uint32_t>(DISPRES_CASTS_SHADOW);
  f = e ? f | DISPRES_RECEIVES_SHADOW : f & ~static_cast<uint32_t>(DISPRES_RECEIVES_SHADOW);
  d->flags = f;
}

static int SetOptionsBelow(Obj* obj, uint32_t mode, int b, int c, int e, int levels) {
  if (levels <= 0) return 0;
  int n = 0;
  for (Obj* child = ObjFirstChild(obj); child; child = ObjNextSibling(child)) {
    if (ObjDispRes* d = AsDisp(child)) {
      SetOptions(d, mode, b, c, e);
      n++;
    } else {
      // Only children that are not display objects are descended into, so display objects nested
      // under another one are neither changed nor counted.
      n += SetOptionsBelow(child, mode, b, c, e, levels - 1);
    }
  }
  return n;
}

int ObjDispResSetRenderOptions(Obj* obj, uint32_t mode, int b, int c, int d) {
  if (!obj) return 0;
  if (ObjDispRes* disp = AsDisp(obj)) {
    SetOptions(disp, mode, b, c, d);
    return 1;
  }
  return SetOptionsBelow(obj, mode, b, c, d, kWalkLevels);
}

// ---- Collision ---------------------------------------------------------------------------------

static void SetDisabled(ObjColRes* c, bool disabled) {
  if (disabled) {
    c->flags |= COLRES_HIDDEN_BY_GROUP;
  } else {
    c->flags &= static_cast<uint16_t>(~COLRES_HIDDEN_BY_GROUP);
  }
}

template <typename Fn>
static void ForEachColChild(Obj* obj, Fn&& fn) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (ObjColRes* col = AsCol(c)) fn(col);
  }
}

static void ClearHitFlags(ObjDispRes* d) {
  ForEachMember(d, [](ObjDispRes* m) { m->flags &= ~static_cast<uint32_t>(0x3); });
  d->flags &= ~static_cast<uint32_t>(DISPRES_HIT_SKELETON | DISPRES_HIT_COLRES);
}

// Returns how many direct collision children ObjKill accepted, that is, answered with 0.
int ObjKillColRes(Obj* obj) {
  if (!obj) return 0;
  if (ObjDispRes* d = AsDisp(obj)) ClearHitFlags(d);
  int n = 0;
  ForEachColChild(obj, [&](ObjColRes* c) {
    if (ObjKill(&c->obj) == 0) n++;
    SetDisabled(c, true);
  });
  return n;
}

int ObjColOff(Obj* obj) {
  if (!obj) return -1;
  if (ObjDispRes* d = AsDisp(obj)) {
    ClearHitFlags(d);
  } else if (ObjColRes* c = AsCol(obj)) {
    SetDisabled(c, true);
  } else {
    return -1;
  }
  // Runs for display and collision objects alike, and reaches direct children only.
  ForEachColChild(obj, [](ObjColRes* c) { SetDisabled(c, true); });
  return 0;
}

// A payload that cannot be read reports kind 0.
static int PayloadKind(ObjColRes* c) {
  ColPayloadView v;
  return ColPayloadRead(c->res, &v, nullptr) == 0 ? v.kind : 0;
}

static void ColOnDisp(ObjDispRes* d) {
  // The hit flags are rebuilt from what the children's payloads hold, and a display object with
  // both kinds gets both flags. Each collision child is enabled whatever its kind.
  ForEachColChild(&d->obj, [&](ObjColRes* c) {
    const int kind = PayloadKind(c);
    if (kind == COL_PAYLOAD_MESH) d->flags |= DISPRES_HIT_COLRES;
    if (kind == COL_PAYLOAD_HITBOXES) d->flags |= DISPRES_HIT_SKELETON;
    SetDisabled(c, false);
  });
}

int ObjColOn(Obj* obj) {
  if (!obj) return -1;
  if (ObjDispRes* d = AsDisp(obj)) {
    ColOnDisp(d);
    // Each member of a group has collision children of its own, so its hit flags are worked out
    // from those and not from the owner's.
    ForEachMember(d, [](ObjDispRes* m) { ColOnDisp(m); });
    return 0;
  }
  ObjColRes* c = AsCol(obj);
  if (!c) return -1;
  SetDisabled(c, false);
  ForEachColChild(obj, [](ObjColRes* child) { SetDisabled(child, false); });
  return 0;
}

static void SetPartFlag(ObjColRes* c, const char* partName, uint8_t value) {
  ColPayloadView v;
  if (!c->groupBytes || ColPayloadRead(c->res, &v, nullptr) != 0 ||
      v.kind != COL_PAYLOAD_HITBOXES) {
    return;
  }
  ColGroupView g;
  // groupCount keeps the write inside groupBytes, and the walk also ends as soon as the payload
  // yields no further group.
  for (uint32_t i = 0; i < c->groupCount && ColPayloadGroup(&v, i, &g) == 1; i++) {
    // The comparison stops at OBJ_NAME_SIZE, so a name that fills its field without a terminator
    // is not read past it. The first match wins; later groups of the same name keep their byte.
    if (strncmp(reinterpret_cast<const char*>(g.record + packfmt::kColGroupName), partName,
                OBJ_NAME_SIZE) == 0) {
      c->groupBytes[i] = value;
      return;
    }
  }
}

int ObjColResSetPartFlag(Obj* obj, const char* partName, uint8_t value) {
  if (!obj || !partName) return -1;
  if (ObjColRes* c = AsCol(obj)) {
    SetPartFlag(c, partName, value);
    return 0;
  }
  ObjDispRes* d = AsDisp(obj);
  if (!d) return -1;
  ForEachColChild(obj, [&](ObjColRes* c) { SetPartFlag(c, partName, value); });
  // Going back through the public function lets a member that is itself a group pass the value on
  // to its own members. The result is 0 even if no part has the name.
  ForEachMember(d, [&](ObjDispRes* m) { ObjColResSetPartFlag(&m->obj, partName, value); });
  return 0;
}

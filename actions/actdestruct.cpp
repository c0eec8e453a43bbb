/*
 * Counts projectile hits per part of a model and turns them into damage levels. INIT fills the
 * state block from the owner's display resource and the hit-effect table, then ties the "shot"
 * event to PROJ_HIT. PROJ_HIT (from hits) and SETDAM (from a given level) work out a part's new
 * level and hand it to ApplyLevel, which swaps the damage model, tints or destroys. The state
 * between calls lives in the SM_DestructSM_Params block, so INIT has to run first: with a part
 * count of 0 the other two change nothing.
 */
#include "actions/actdestruct.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "actions/actfxparams.h"
#include "actions/actshared.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "core/strcopy.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/hitfx.h"
#include "objects/res.h"

namespace {

typedef int32_t Result;
// The id of the PROJ_HIT row below, which INIT puts into the "shot" event action; the two must
// stay equal.
enum { kDestructPI = 306 };

ObjDispRes* Display(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(obj) : nullptr;
}
SM_DestructSM_Params* Block(PSM_ExeContext* c, void* block) {
  if (!c || !block || !c->stateMachine) return nullptr;
  // A params block smaller than the struct is refused, since members would lie past its end.
  if (c->stateMachine->paramsSize < sizeof(SM_DestructSM_Params)) return nullptr;
  return static_cast<SM_DestructSM_Params*>(block);
}
// Gives an empty text, not null, for a missing resource, table or name, so callers test the first
// character.
const char* ParamText(ResNode* res, const char* name) {
  if (!res || !res->params.buckets) return "";
  return HashTableGetStringOr(&res->params, name, "");
}

// The effect of a damage step (dmg) or of a destroyed part (die) at the hit.
void PlayEffect(const SM_DestructSM_Params* p, Obj* model, const ObjProjectileHit* hit, bool die) {
  (void)p;
  if (!hit) return;
  ObjDispRes* d = Display(model);
  Obj* col = ObjFindChildBySub(model, OBJSUB_COLRES);
  const char* key = "";
  if (col) key = ParamText(reinterpret_cast<ObjColRes*>(col)->res, "hitfx");
  if (!key[0] && d && d->res) key = d->res->name;
  const char* category = die ? "DIEFX" : "DMGFX";
  // The turn and the attach switch for the shooter's gun ("<key>.<category>.gun<n>.rot"), as
  // the effect itself is looked up for it first.
  char gun[HITFX_GUN_PART_SIZE];
  HitFX_GunPart(hit->gun, gun);
  const char* effect = HitFX_GetValue(key, category, 7, hit);
  int rot = HitFX_GetRotSpace(key, category, gun);
  int attach = HitFX_GetAttach(key, category, gun);
  if (!effect || !effect[0]) {
    effect = HitFX_GetValue(key, category, 5, hit);
    rot = HitFX_GetRotSpace(key, category, nullptr);
    attach = HitFX_GetAttach(key, category, nullptr);
  }
  // The effect starts a quarter unit further along the flight: a hit at z 10 with direction z 1
  // spawns at 10.25. The copy leaves the event's own hit as it was.
  ObjProjectileHit at = *hit;
  at.position.x += 0.25f * hit->direction.x;
  at.position.y += 0.25f * hit->direction.y;
  at.position.z += 0.25f * hit->direction.z;
  if (effect && effect[0]) HitFX_Spawn(effect, model, &at, col, rot, attach);
}

void RandomTint(Obj* obj) {
  if (ObjDispRes* d = Display(obj)) {
    // rand() % 177 + 50 gives 50 to 226, so a component ends between about 0.196 and 0.886.
    for (float& v : d->colour) v = static_cast<float>(rand() % 177 + 50) / 255.0f;
  }
}

// The collision object of a swapped-in damage model: the one the resource names, unless the
// model's collision child already uses it. The old ones go with the model's hit-test flags; the
// new one, first among the children with the old one's flag word, sets the flag of its kind.
void SwapCollision(Obj* model, ResNode* newRes) {
  char fallback[RES_NAME_SIZE + 8];
  const char* colName = ParamText(newRes, "colname");
  if (!colName[0]) {
    // Without a "colname" text the name is derived: "crate_s2" looks for "crate_s2_col".
    snprintf(fallback, sizeof fallback, "%s_col", newRes->name);
    colName = fallback;
  }
  uint16_t flags = COLRES_DESTRUCT;
  if (Obj* current = ObjFindChildBySub(model, OBJSUB_COLRES)) {
    const ObjColRes* old = reinterpret_cast<ObjColRes*>(current);
    if (old->res && strcmp(old->res->name, colName) == 0) return;
    flags = old->flags;
  }
  // The flags were copied above because this removes the object they came from. If the new
  // resource is missing or unreadable, the model is left with no collision object.
  ObjKillColRes(model);
  ResNode* col = ResFind(nullptr, colName, RESSUB_COL, nullptr);
  ColPayloadView view;
  if (!col || ColPayloadRead(col, &view, nullptr) != 0) return;
  Obj* c = nullptr;
  ObjColResCreate(&c, col);
  if (!c) return;
  reinterpret_cast<ObjColRes*>(c)->flags = flags;
  IListInsertAfter(ObjChildList(model), &c->lnk);
  ObjColResBuildTris(c);
  if (ObjDispRes* d = Display(model)) {
    d->flags |= view.kind == COL_PAYLOAD_HITBOXES ? DISPRES_HIT_SKELETON : DISPRES_HIT_COLRES;
  }
}

// A part destroyed: counted, and the model killed when every part is.
void PartDestroyed(SM_DestructSM_Params* p, Obj* model, int partCount) {
  p->destroyedParts++;
  if (p->destroyedParts >= partCount && !p->keepModel) ObjKill(model);
}

// Part i of the model moves from level `from` to `to` (the damage model of level L has the
// suffix L + 1). hitObj: the object hit (the part). Plays the effects when hit is given. Without
// a damage model for the level a hit tints the part when the model asks for random tints; a level
// set directly (SETDAM, tint false) tints nothing: the part is destroyed unless the model is kept.
void ApplyLevel(SM_DestructSM_Params* p, Obj* model, Obj* hitObj, int from, int to,
                const ObjProjectileHit* hit, int partCount, bool tint) {
  ObjDispRes* d = Display(model);
  char name[RES_NAME_SIZE * 2 + 16];
  if (d && d->kind == DISPRES_KIND_GROUP) {
    // The suffix is one above the level: level 1 of "tank" looks for the group "tank_s2", and the
    // part is swapped only if that group holds a mesh of its name.
    snprintf(name, sizeof name, "%s_s%d", p->baseName, to + 1);
    ResNode* group = ResFind(nullptr, name, RESSUB_GROUP, nullptr);
    const char* partName = Display(hitObj) ? Display(hitObj)->name : "";
    if (group && partName[0] && ResFind(group, partName, RESSUB_DISP5, nullptr)) {
      ObjDamagePartSet(model, 1, partName, partName);
      char display[RES_NAME_SIZE * 3 + 16];
      snprintf(display, sizeof display, "%s_s%d.%s", p->baseName, to + 1, partName);
      ObjDamagePartSet(model, 0, partName, display);
      PlayEffect(p, model, hit, false);
    } else if (tint && p->randomTint) {
      RandomTint(hitObj);
      PlayEffect(p, model, hit, false);
    } else if (p->keepModel) {
      PlayEffect(p, model, hit, false);
    } else {
      PlayEffect(p, model, hit, true);
      PartDestroyed(p, model, partCount);
    }
    return;
  }
  ResNode* found = nullptr;
  snprintf(name, sizeof name, "%s_s%d", p->baseName, to + 1);
  found = ResFind(nullptr, name, RESSUB_DISP5, nullptr);
  // A weighted hit can pass several levels. From 0 to 3 with no "_s4", the loop tries "_s2" and
  // "_s3" and keeps the last one found, so the model shows the highest level that exists.
  if (!found && to - from > 1) {
    for (int level = from + 2; level <= to; level++) {
      char n2[sizeof name];
      snprintf(n2, sizeof n2, "%s_s%d", p->baseName, level);
      if (ResNode* r = ResFind(nullptr, n2, RESSUB_DISP5, nullptr)) found = r;
    }
  }
  if (found) {
    ObjDispResSwapRes(found->name, model);
    SwapCollision(model, found);
    PlayEffect(p, model, hit, false);
  } else if (tint && p->randomTint) {
    RandomTint(model);
    PlayEffect(p, model, hit, false);
  } else if (!p->keepModel) {
    PlayEffect(p, model, hit, true);
    PartDestroyed(p, model, partCount);
  }
}

Result ProjHit(PSM_ExeContext* c, void* block, float count) {
  SM_DestructSM_Params* p = Block(c, block);
  if (!p || !c->eventArg) return -1;
  const ObjProjectileHit* hit = static_cast<const ObjProjectileHit*>(c->eventArg);
  Obj* hitObj = hit->object;
  if (!hitObj) return -1;
  // A hit on a part of a group model leads up to the group's owner; a hit object without such an
  // owner is its own model.
  Obj* model = ObjFindDispGroupOwner(hitObj);
  if (!model) model = hitObj;
  const int parts = ActDestructPartCount(p);
  if (parts == 0) return PSM_NEXT;
  int i = 0;
  // A single part needs no name: index 0 takes the hit. With more parts, the struck object's
  // resource name has to be in partNames.
  if (parts >= 2) {
    ObjDispRes* hd = Display(hitObj);
    i = hd && hd->res ? StrTableFind64(hd->res->name, &p->partNames[0].name, parts) : -1;
    if (i < 0) return PSM_NEXT;
  }
  p->totalHits += count;
  const float g = p->partHits[i] + count;
  const float h = p->hitsPerLevel[i];
  // With 0 hits per level the hits pile up but no level is reached; the test also keeps the
  // division below from dividing by 0.
  if (h == 0.0f || g < h) {
    p->partHits[i] = g;
    return PSM_NEXT;
  }
  // With 3 hits per level, 1 hit stored and a weight of 6, g is 7: two levels up and 1 hit left
  // towards the next.
  const int steps = static_cast<int>(floorf(g / h));
  const int from = p->partLevel[i];
  const int to = from + steps;
  // Level and rest are stored before ApplyLevel, which may kill the model; the block is not used
  // after it.
  p->partLevel[i] = to;
  p->partHits[i] = g - static_cast<float>(steps) * h;
  ApplyLevel(p, model, hitObj, from, to, hit, parts, true);
  return PSM_NEXT;
}

Result SM_Destruct_Init(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  SM_DestructSM_Params* p = Block(c, block);
  if (!p) return -1;
  ObjDispRes* d = Display(ActOwner(c, block));
  if (!d) return -1;
  if (!d->res) return -1;
  if (Obj* self = ObjGetById(p->head.self)) {
    if (self->lnk.sub == OBJSUB_EXECONTEXT) {
      reinterpret_cast<ObjExeContext*>(self)->programFlags |= 1;
    }
  }
  // Names and parts are taken from the model only when neither was given, so preset values and
  // those of an earlier INIT stay.
  if (p->partCount == 0 && !p->baseName[0]) {
    StrCopyN(p->baseName, d->res->name, sizeof p->baseName);
    // "crate_s1" becomes "crate", the stem to which ApplyLevel adds "_s2" and up.
    if (char* cut = strstr(p->baseName, "_s1")) *cut = 0;
    if (d->kind == DISPRES_KIND_GROUP) {
      Obj* group = ObjFindChildGroup(&d->obj);
      int n = 0;
      for (Obj* part = group ? ObjFirstChild(group) : nullptr; part && n < SM_DESTRUCT_PARTS;
           part = ObjNextSibling(part)) {
        if (ObjDispRes* pd = Display(part))
          StrCopyN(p->partNames[n++].name, pd->name, SM_NAME_SIZE);
      }
      p->partCount = n;
    } else {
      p->partCount = 1;
      StrCopyN(p->partNames[0].name, d->res->name, SM_NAME_SIZE);
    }
  }
  if (!p->destructKey[0]) {
    const char* key = ParamText(d->res, "destruct");
    StrCopyN(p->destructKey, key[0] ? key : "default", sizeof p->destructKey);
  }
  const ActText key(p->destructKey);
  // A text the table lacks leaves the block's value in place, for the hits as for the three effect
  // names.
  ActDestructTakeHits(p, HitFX_GetValue(key, "HITS", 0, nullptr));
  if (const char* v = HitFX_GetValue(key, "DMGFX", 0, nullptr)) StrCopyN(p->dmgFx, v, SM_NAME_SIZE);
  if (const char* v = HitFX_GetValue(key, "HITFX", 0, nullptr)) StrCopyN(p->hitFx, v, SM_NAME_SIZE);
  if (const char* v = HitFX_GetValue(key, "DIEFX", 0, nullptr)) StrCopyN(p->dieFx, v, SM_NAME_SIZE);
  // The old "shot" action goes first, so that running INIT twice does not count a hit twice.
  PSM_ExeContextRemoveEventAction(c, "shot");
  PSM_EventAction shot;
  memset(&shot, 0, sizeof shot);
  StrCopyN(shot.event, "shot", sizeof shot.event);
  StrCopyN(shot.instruction.actionName, "PROJ_HIT", sizeof shot.instruction.actionName);
  shot.instruction.actionId = kDestructPI;
  PSM_ExeContextAddEventActions(c, &shot, 1);
  return PSM_NEXT;
}

Result SM_Destruct_ProjHit(PSM_ExeContext* c, void* block, void*, int32_t, int32_t, int32_t*) {
  return ProjHit(c, block, 1.0f);
}

Result SM_Destruct_SetDam(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t,
                          int32_t*) {
  SM_DestructSM_Params* p = Block(c, block);
  SM_Destruct_SetDam_Params* s = ActParams<SM_Destruct_SetDam_Params>(c, params);
  if (!p || !s) return -1;
  const int parts = ActDestructPartCount(p);
  if (p->destroyedParts >= parts && !p->keepModel) return PSM_NEXT;
  if (s->level <= 0 || parts == 0) return PSM_NEXT;
  const ActText part(s->part);
  const int i = StrTableFind64(part, &p->partNames[0].name, parts);
  if (i < 0) return PSM_NEXT;
  const int given = s->level;
  const int b = --s->level;
  // Given levels count from 1, stored ones from 0: a given 3 is stored as 2 and looks for "_s3", a
  // given 1 changes nothing. SETDAM can only raise a part, and not one with 0 hits per level.
  if (p->partLevel[i] >= b || p->hitsPerLevel[i] == 0.0f) return PSM_NEXT;
  Obj* model = ActOwner(c, block);
  if (!model) return PSM_NEXT;
  const int from = p->partLevel[i];
  p->partHits[i] = 0.0f;
  p->partLevel[i] = b;
  // The part object of a group model, by name; the model itself for a single mesh.
  Obj* partObj = model;
  if (Display(model) && Display(model)->kind == DISPRES_KIND_GROUP) {
    Obj* group = ObjFindChildGroup(model);
    partObj = group ? ObjFindNamed(part, OBJSUB_DISPRES, ObjChildList(group)) : nullptr;
    if (!partObj) partObj = model;
  }
  (void)given;
  // No hit is passed, so PlayEffect returns at once and the level changes without an effect.
  ApplyLevel(p, model, partObj, from, b, nullptr, parts, false);
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// Ids hold within this table: the fx-group table uses 305 to 307 for other actions.
const PSM_Action kRows[] = {
    ROW(305, "INIT", "NULL", SM_Destruct_Init),
    ROW(306, "PROJ_HIT", "NULL", SM_Destruct_ProjHit),
    ROW(307, "SETDAM", "SM_Destruct_SetDam_Params", SM_Destruct_SetDam),
};
#undef ROW

}  // namespace

void ActDestructTakeHits(SM_DestructSM_Params* p, const char* text) {
  if (!p || !text) return;
  // Leading digits count, so "4 hits" gives 4; a text without a number gives 0 and is refused
  // below.
  const long n = strtol(text, nullptr, 10);
  // No hits, or fewer, would never move a level (or move it backwards).
  if (n <= 0) return;
  for (float& h : p->hitsPerLevel) h = static_cast<float>(n);
}

int ActDestructPartCount(const SM_DestructSM_Params* p) {
  if (!p || p->partCount <= 0) return 0;
  // Callers search partNames up to this count, so a damaged count of 40 becomes 32 and the search
  // stays inside the array.
  return p->partCount > SM_DESTRUCT_PARTS ? SM_DESTRUCT_PARTS : p->partCount;
}

int32_t SM_Destruct_ProjHitN(PSM_ExeContext* c, void* block, void* params, int32_t calls,
                             int32_t instrMs, int32_t* slice, uint32_t hits) {
  (void)params, (void)calls, (void)instrMs, (void)slice;
  return ProjHit(c, block, static_cast<float>(hits));
}

const PSM_Action* ActDestructRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Scrolling lists and clip boxes.
#include "objects/scrolllist.h"

#include <math.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/ramp.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objxform.h"

namespace {

// Moves a container along one axis in steps of whole units and clips what it shows. Each frame
// ObjScrollListUpdate looks the container up by id, lets Scroll set the velocity of its ObjVel
// channel and close a finished step, then turns the list's clip box into world space and writes it
// to the display objects below the container. Scroll does not integrate the motion; it changes a
// position only when a step ends. Progress is kept in the list's stepStart, pauseLeft and
// stepCount.
float& On(Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

ObjVel* Channel(Obj* obj) {
  Obj* vel = ObjFindChildVel(obj);
  return vel ? reinterpret_cast<ObjVel*>(vel) : nullptr;
}

// Takes the item furthest along the direction of travel and puts it behind the others, so a fixed
// set of items can scroll without end. Children without a velocity channel are not counted. With
// spacing 100, downward travel and items at 0, 100, 200 and 300, the item at 0 moves by 4 * 100 to
// 400. The shift fits only while the items lie one spacing apart.
void Wrap(ObjScrollList* l, Obj* target, int a) {
  const bool down = On(l->baseVelocity, a) < 0.0f;
  int count = 0;
  ObjVel* pick = nullptr;
  float best =
      down ? static_cast<float>(SCROLL_ITEM_LIMIT) : -static_cast<float>(SCROLL_ITEM_LIMIT);
  for (Obj* c = ObjFirstChild(target); c; c = ObjNextSibling(c)) {
    ObjVel* v = Channel(c);
    if (!v) continue;
    count++;
    const float p = On(v->position, a);
    if (down ? p < best : p > best) {
      best = p;
      pick = v;
    }
  }
  if (count < 2) {
    On(l->baseVelocity, a) = 0.0f;  // too few items to wrap: the list stops
    return;
  }
  if (pick) {
    On(pick->position, a) += (down ? 1.0f : -1.0f) * static_cast<float>(l->spacing) * count;
    ObjVelBuildMatrix(pick);
  }
}

void EndAction(ObjScrollList* l, ObjVel* v, Obj* target, int a) {
  switch (l->endAction) {
    case SCROLL_END_REVERSE: On(l->baseVelocity, a) = -On(l->baseVelocity, a); break;
    // The position changes here without a new matrix; Scroll rebuilds it after a reset.
    case SCROLL_END_RESET:
      On(v->position, a) = 0.0f;
      l->stepStart = 0;
      break;
    case SCROLL_END_STOP: On(l->baseVelocity, a) = 0.0f; break;
    case SCROLL_END_WRAP: Wrap(l, target, a); break;
    default: break;
  }
}

// One step of the channel's motion along the axis.
void Scroll(ObjScrollList* l, ObjVel* v, Obj* target) {
  static const float kSpeed[] = {1.0f, 0.0f, 2.0f, 3.0f, 0.5f};
  // The velocity is written afresh from baseVelocity each frame because the easing below scales it
  // in place. A speedMode outside 0 to 4 leaves the channel's own velocity.
  if (l->speedMode >= SCROLL_SPEED_BASE && l->speedMode <= SCROLL_SPEED_HALF) {
    const float m = kSpeed[l->speedMode];
    v->velocity = Vec3{l->baseVelocity.x * m, l->baseVelocity.y * m, l->baseVelocity.z * m};
  }
  if (l->spacing < 1) return;
  // Brings negative axis numbers into 0 to 2 as well: 4 gives 1 and -1 gives 2.
  const int a = ((l->axis % 3) + 3) % 3;
  if (l->pauseLeft != 0) {
    // With 100 ms left and frames of 16 ms the list rests for six frames (84 down to 4) and goes
    // on in the seventh, at -12.
    l->pauseLeft -= FrameClock.gameMs;
    if (l->pauseLeft > 0) {
      On(v->velocity, a) = 0.0f;
      return;
    }
    l->pauseLeft = 0;
  }
  const int p = static_cast<int>(On(v->position, a));  // towards zero
  // Until a whole unit is covered the velocity stays unscaled, so the list leaves the start of a
  // step whatever the curve gives at 0.
  if (p == l->stepStart) return;
  const float vel = On(v->velocity, a);
  const float spacing = static_cast<float>(l->spacing);
  bool complete;
  if (vel < 0.0f) {
    // The curve is read at the share of the step already covered: from 0 with spacing 100,
    // position -40.6 truncates to -40 and gives 0.4.
    On(v->velocity, a) = vel * EaseCurve((l->stepStart - p) / spacing, l->easeA, l->easeB);
    complete = p <= l->stepStart - l->spacing;
  } else if (vel > 0.0f) {
    On(v->velocity, a) = vel * EaseCurve((p - l->stepStart) / spacing, l->easeA, l->easeB);
    complete = p >= l->stepStart + l->spacing;
  } else {
    return;
  }
  if (!complete) return;
  const float base = On(l->baseVelocity, a);
  const int s =
      base < 0.0f ? l->stepStart - l->spacing : (base > 0.0f ? l->stepStart + l->spacing : p);
  // Removes the overshoot of the last frame: a step from 0 to -100 that ended at -103 goes back to
  // -100. With keepMoving 1 the position stays, but stepStart still moves by exactly one spacing,
  // so overshoots do not add up.
  if (l->keepMoving != 1) {
    On(v->velocity, a) = 0.0f;
    On(v->position, a) = static_cast<float>(s);
    ObjVelBuildMatrix(v);
  }
  // Set before the end action, because a reset puts stepStart back to 0.
  l->stepStart = s;
  l->pauseLeft = l->pauseTime;
  if (l->stepLimit > 0) {
    // A limit of 3 counts 1, then 2, and the third step runs the end action and restarts at 0.
    // Wrapping happens on every completed step, with or without a limit.
    if (l->stepCount + 1 < l->stepLimit) {
      l->stepCount++;
      if (l->endAction == SCROLL_END_WRAP) Wrap(l, target, a);
    } else {
      l->stepCount = 0;
      EndAction(l, v, target, a);
      if (l->endAction == SCROLL_END_RESET) ObjVelBuildMatrix(v);
    }
  } else if (l->endAction == SCROLL_END_WRAP) {
    Wrap(l, target, a);
  }
  if (l->callback) l->callback(l);
}

// Rotates without translating, since size and border are extents and not points.
Vec3 Direction(const Mat34& m, const Vec3& d) {
  const float* r = m.rot.m;
  return Vec3{r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
              r[2] * d.x + r[5] * d.y + r[8] * d.z};
}

// Descends through objects of other kinds too, so a display object is reached at any depth.
void SetClipBelow(Obj* obj, const Vec3& origin, const Vec3& size, const Vec3& border,
                  uint32_t world) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_DISPRES) {
      ObjDrawState& d = reinterpret_cast<ObjDispRes*>(c)->draw;
      d.clipWorld = world;
      d.clipOrigin = origin;
      d.clipSize = size;
      d.clipBorder = border;
    }
    SetClipBelow(c, origin, size, border, world);
  }
}

}  // namespace

// params must hold at least four words. A null group leaves its vector as the creation made it,
// and the axis, spacing and other step settings are not set here.
int ObjScrollListCreate(const uint32_t* params, const float* group1, const float* group2,
                        const float* group3, const float* group4, IListNode* parentList,
                        Obj** out) {
  if (out) *out = nullptr;
  if (!params) return -1;
  Obj* obj = nullptr;
  const int rc = ObjCreateUnlinked(&obj, OBJSUB_SCROLLINGLIST, sizeof(ObjScrollList));
  if (!obj) return rc;
  if (parentList) IListInsertAfter(parentList, &obj->lnk);
  ObjScrollList* l = reinterpret_cast<ObjScrollList*>(obj);
  l->target = params[3];
  auto put = [](Vec3* to, const float* from) {
    if (from) *to = Vec3{from[0], from[1], from[2]};
  };
  put(&l->clipOrigin, group1);
  put(&l->clipSize, group2);
  put(&l->clipBorder, group3);
  put(&l->baseVelocity, group4);
  l->easeA = l->easeB = 0;
  if (out) *out = obj;
  return 0;
}

int ObjScrollListUpdate(Obj* list) {
  if (!list || list->lnk.sub != OBJSUB_SCROLLINGLIST) return -1;
  ObjScrollList* l = reinterpret_cast<ObjScrollList*>(list);
  Obj* target = ObjGetById(l->target);
  if (!target) return -2;
  // A container without a velocity channel does not scroll but still gets its clip box.
  if (ObjVel* v = Channel(target)) Scroll(l, v, target);
  Mat34 w;
  // The list's transform places the box, not the container's, so the container can move through
  // it.
  ObjGetWorldTransform(OBJ_MOTION_WORLD, list, &w, nullptr, nullptr, nullptr);
  const Vec3 o = l->clipOrigin;
  const Vec3 origin = Vec3{w.rot.m[0] * o.x + w.rot.m[3] * o.y + w.rot.m[6] * o.z + w.pos.x,
                           w.rot.m[1] * o.x + w.rot.m[4] * o.y + w.rot.m[7] * o.z + w.pos.y,
                           w.rot.m[2] * o.x + w.rot.m[5] * o.y + w.rot.m[8] * o.z + w.pos.z};
  const Vec3 size = Direction(w, l->clipSize);
  const Vec3 border = Direction(w, l->clipBorder);
  // Written again on each update, so items added to the container since the last one are clipped
  // too.
  ObjDispResSetClipBox(target, &origin, &size, &border, 1, 1);
  return 0;
}

void ObjScrollListStep(Obj* obj, Obj*, int) { ObjScrollListUpdate(obj); }

void ObjDispResSetClipBox(Obj* obj, const Vec3* origin, const Vec3* size, const Vec3* border,
                          uint32_t world, int subtree) {
  if (!obj || !origin || !size || !border) return;
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    ObjDrawState& d = reinterpret_cast<ObjDispRes*>(obj)->draw;
    d.clipWorld = world;
    d.clipOrigin = *origin;
    d.clipSize = *size;
    d.clipBorder = *border;
  }
  if (subtree) SetClipBelow(obj, *origin, *size, *border, world);
}

int ObjCreatePxCoFunc(Obj* parent, void* value) {
  if (!parent) return -1;
  Obj* obj = nullptr;
  const int rc = ObjCreateUnlinked(&obj, OBJSUB_FUNC, sizeof(ObjFunc));
  if (!obj) return rc;
  ObjFunc* f = reinterpret_cast<ObjFunc*>(obj);
  StrCopyN(f->name, "PxCo", OBJ_NAME_SIZE);
  f->callKind = 8;
  f->function = value;
  ObjAppendChild(parent, obj);
  return rc;
}

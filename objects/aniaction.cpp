// Animation actions and UV animations: frame events of the animation on channel 0, and the
// flip-book texture transform.
#include "objects/aniaction.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/strcopy.h"
#include "objects/animcoll.h"
#include "objects/objfx.h"
#include "objects/res.h"
#include "objects/trackanim.h"

namespace {
// Entries may be null; each is tested before it is called.
AnimEventServices gServices;

// Null for a null object or another subtype, so callers need only one test before using the
// derived fields.
ObjAniAction* Aa(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_ANIACTION ? reinterpret_cast<ObjAniAction*>(obj) : nullptr;
}
ObjUvAnim* Uv(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_UVANIM ? reinterpret_cast<ObjUvAnim*>(obj) : nullptr;
}

// Copies text[from, stop) into out (size bytes at most); the index of the stop character.
int ReadUntil(const char* text, int from, const char* stops, char* out, int size) {
  int i = from, n = 0;
  while (text[i] && !strchr(stops, text[i])) {
    // Text that does not fit is cut, but the index still runs to the stop character, so the parser
    // stays in step.
    if (n < size - 1) out[n++] = text[i];
    i++;
  }
  out[n] = 0;
  return i;
}
}  // namespace

AnimEventServices* AnimEventGetServices() { return &gServices; }

int ObjAniActionCreate(Obj** out, Obj* obj, IListNode* after) {
  if (!out) return -1;
  *out = nullptr;
  if (!obj) return -1;
  const int r = ObjCreateUnlinked(out, OBJSUB_ANIACTION, sizeof(ObjAniAction));
  if (r != 0 || !*out) return r;
  // Without a node to follow, the new object stays unlinked and the caller has to place it.
  if (after) IListInsertAfter(after, &(*out)->lnk);
  // Kept as an id, not a pointer, so the update can notice that the object is gone.
  Aa(*out)->trackAnimId = obj->oid;
  return 0;
}

// Runs a comma-separated list of actions: SOUND(name:volume), the same with :D before the bracket,
// and FXGROUP(effect:joint:x,y,z). Muted actions are still parsed, so those after them are found.
// No blanks are skipped: a keyword must follow its comma directly.
void AnimEventRun(const char* text, ObjAniAction* aa) {
  if (!text || !aa) return;
  // Looked for in the whole text, so one such ending makes all its sounds play at the owner.
  const bool atOwner = strstr(text, ":D)") != nullptr;
  int i = 0;
  while (text[i]) {
    char keyword[64];
    i = ReadUntil(text, i, "(", keyword, sizeof keyword);
    if (text[i] == '(') i++;
    if (strcmp(keyword, "SOUND") == 0) {
      char name[64], number[32];
      i = ReadUntil(text, i, ":", name, sizeof name);
      if (text[i] == ':') i++;
      // Stops at a colon or bracket: "90:D)" and "90)" both give a volume of 90.
      i = ReadUntil(text, i, ":)", number, sizeof number);
      const float volume = static_cast<float>(strtol(number, nullptr, 10));
      if (!(aa->mute & ANIACTION_MUTE_SOUND)) {
        if (!atOwner) {
          if (gServices.play) gServices.play(name, -1, volume, 0, 128, 0);
        } else if (ObjGetById(aa->ownerId) && gServices.playAtObject) {
          const int id = gServices.playAtObject(name, -1, volume, 0, 128, aa->ownerId, 0);
          if (id >= 0 && gServices.setListener) gServices.setListener(id, 0);
        }
      }
    } else if (strcmp(keyword, "FXGROUP") == 0) {
      char effect[64], joint[64], offset[96];
      i = ReadUntil(text, i, ":", effect, sizeof effect);
      if (text[i] == ':') i++;
      i = ReadUntil(text, i, ":", joint, sizeof joint);
      if (text[i] == ':') i++;
      // Read up to the bracket, so the commas inside the offset are not taken for separators
      // between actions.
      i = ReadUntil(text, i, ")", offset, sizeof offset);
      Vec3 at = {0, 0, 0};
      // Components that are missing stay 0.
      sscanf(offset, "%f,%f,%f", &at.x, &at.y, &at.z);
      ObjFxServices* fx = ObjFxGetServices();
      if (!(aa->mute & ANIACTION_MUTE_FX) && fx->spawnAtBone) {
        fx->spawnAtBone(effect, joint, &at, aa->ownerId);
      }
    }
    while (text[i] && text[i] != ',') i++;
    if (text[i] == ',') i++;
  }
}

// Runs the events of the whole frames passed since the last call, so a slow game frame skips none
// between the two positions.
void ObjAniActionUpdate(Obj* obj) {
  ObjAniAction* aa = Aa(obj);
  if (!aa || !aa->trackAnimId) return;
  Obj* tracks = ObjGetById(aa->trackAnimId);
  if (!tracks || tracks->lnk.sub != OBJSUB_TRACKANIM) {
    ObjKill(obj);
    return;
  }
  ObjTrackEntry* e = ObjTrackAnimFindEntryByChannel(tracks, 0);
  if (!e) return;
  // A changed animation rebuilds the key prefix "group.name" and starts again from frame 0.
  if (e->anim.resource != aa->lastAnim) {
    aa->lastAnim = e->anim.resource;
    if (!aa->lastAnim) return;
    IListNode* parent = ObjTreeParent(&aa->lastAnim->lnk);
    const char* group =
        parent && parent->type == OBJ_NODE_RESOURCE ? ResFromNode(parent)->name : "";
    snprintf(aa->animKey, sizeof aa->animKey, "%s.%s", group, aa->lastAnim->name);
    aa->lastFrame = 0;
  }
  if (!aa->lastAnim) return;
  const float c = e->anim.pathFrame;
  const float d = aa->lastFrame;
  int from;
  // The position went back, by a loop or a seek, so counting restarts at 0. At exactly 0 nothing
  // runs yet; frame 0 follows once the position moves on.
  if (d > c) {
    aa->lastFrame = 0;
    if (c == 0.0f) return;
    from = 0;
  } else if (d < c) {
    // A last position of 0 means frame 0 has not run. Otherwise, from 3.7 to 6.2 frames 4, 5 and 6
    // run, and from 6.2 to 6.8 none.
    from = d == 0.0f ? 0 : static_cast<int>(d) + 1;
  } else {
    return;
  }
  const int to = static_cast<int>(c);
  for (int j = from; j <= to; j++) {
    char key[300];
    snprintf(key, sizeof key, "%s.%d", aa->animKey, j);
    AnimEventRun(AnimActionText(key), aa);
  }
  aa->lastFrame = c;
}

int ObjUvAnimCreate(Obj** out, Obj* display, uint32_t rows, uint32_t columns, float frameRate,
                    const uint32_t* frameList, uint32_t n, int32_t loopLimit) {
  if (out) *out = nullptr;
  if (!display) return -1;
  if (!frameList) n = 0;
  // A display object keeps one live UV animation, so the earlier one is killed first.
  for (Obj* c = ObjFirstChild(display); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_UVANIM && !(c->lnk.flags & OBJ_FLAG_DEAD)) {
      ObjKill(c);
      break;
    }
  }
  Obj* obj = nullptr;
  // The frame list sits directly behind the object in the same allocation and needs no freeing of
  // its own.
  const int r = ObjCreateUnlinked(&obj, OBJSUB_UVANIM, sizeof(ObjUvAnim) + sizeof(uint32_t) * n);
  if (r != 0 || !obj) return r;
  ObjUvAnim* uv = Uv(obj);
  uv->motion.key = OBJ_MOTION_TEXTURE;
  Mat34Compose(&uv->motion.matrix, nullptr, nullptr, nullptr);
  uv->rows = rows;
  uv->columns = columns;
  uv->frameRate = frameRate;
  uv->loopLimit = loopLimit;
  if (n) {
    uv->frameList = reinterpret_cast<uint32_t*>(uv + 1);
    memcpy(uv->frameList, frameList, sizeof(uint32_t) * n);
    uv->frameCount = n;
  } else {
    uv->frameCount = (rows ? rows : 1) * (columns ? columns : 1);
  }
  ObjAppendChild(display, obj);
  // A step of 0 ms sets the matrix to the first frame before anything is drawn.
  ObjUvAnimUpdate(obj, 0);
  if (out) *out = obj;
  return 0;
}

int ObjUvAnimUpdate(Obj* obj, int elapsedMs) {
  ObjUvAnim* uv = Uv(obj);
  if (!uv) return -1;
  uv->time += static_cast<float>(elapsedMs);
  // Time is in milliseconds, so frameRate counts frames per millisecond: 8 frames at 0.01 last 800
  // ms, and a time of 830 becomes loop 1 at 30.
  if (uv->frameRate > 0.0f && uv->time * uv->frameRate > static_cast<float>(uv->frameCount)) {
    uv->loops++;
    uv->time -= static_cast<float>(uv->frameCount) / uv->frameRate;
  }
  uint32_t f;
  if (uv->loopLimit <= 0 || uv->loops < static_cast<uint32_t>(uv->loopLimit)) {
    const float t = uv->frameRate * uv->time;
    f = t > 0.0f ? static_cast<uint32_t>(t) : 0;
  } else {
    // Once the loop limit is reached the last frame is held.
    f = uv->frameCount ? uv->frameCount - 1 : 0;
  }
  // Wraps what one subtraction left over, and a time exactly at the end.
  if (uv->frameCount) f %= uv->frameCount;
  if (uv->frameList) f = uv->frameList[f < uv->frameCount ? f : 0];
  uv->frame = f;
  float uScale = 1.0f, uOffset = 0.0f, vScale = 1.0f;
  // Frames run along the rows: with 4 columns and 2 rows, frame 6 is column 2 of row 1, so both
  // offsets are 0.5.
  if (uv->columns > 0) {
    uScale = 1.0f / static_cast<float>(uv->columns);
    uOffset = uScale * static_cast<float>(f % uv->columns);
    f /= uv->columns;
  } else {
    f = 0;
  }
  if (uv->rows > 0) {
    f %= uv->rows;
    vScale = 1.0f / static_cast<float>(uv->rows);
  }
  const float vOffset = vScale * static_cast<float>(f);
  Mat34& m = uv->motion.matrix;
  m.pos = Vec3{uOffset, vOffset, 0.0f};
  memset(&m.rot, 0, sizeof m.rot);
  m.rot.m[0] = uScale;
  m.rot.m[4] = vScale;
  m.rot.m[8] = 1.0f;
  return 0;
}

int ObjUvAnimGetCounts(Obj* obj, float* rate, int32_t* frameCount) {
  ObjUvAnim* uv = Uv(obj);
  if (!uv) return -1;
  if (rate) *rate = uv->frameRate;
  if (frameCount) *frameCount = static_cast<int32_t>(uv->frameCount);
  return 0;
}

int ObjUvAnimSetStart(Obj* obj, float time, int32_t frame) {
  ObjUvAnim* uv = Uv(obj);
  if (!uv) return -1;
  uv->time = time;
  // The next update works the frame out again from the time.
  uv->frame = static_cast<uint32_t>(frame);
  return 0;
}

void ObjAniActionStep(Obj* obj, Obj*, int) { ObjAniActionUpdate(obj); }
// Uses the game clock instead of the time passed in.
void ObjUvAnimStep(Obj* obj, Obj*, int) { ObjUvAnimUpdate(obj, FrameClock.gameMs); }

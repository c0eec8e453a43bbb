// Particle emitter definitions and FX groups: the definition table, the particle file reader and
// writer, and the particle system's start-up.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/asyncfile.h"
#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "core/vecmath.h"
#include "effects/particle.h"

// Turns particle text into a ParticleDefTable and back again. Text is read line by line through a
// per-thread line buffer, an element's lines are gathered in a keyword table, and field tables of
// keyword, kind and offset copy the values into the record. Records live in the table's two lists,
// and two hash indexes by name point into those lists, so a definition pointer lasts as long as
// its table. Lookups go through one current table, which start-up and reload set to the built-in
// one. Saving checks all texts first, writes a complete set into a dated folder and then copies
// the group files into use.
Mat3 gParticleQuarterTurn;  // read by the streak side direction

namespace {

ParticleDefTable gBuiltin;
// True while gBuiltin holds an initialised table. Start-up, reload and shutdown test it before
// freeing, so that a table that was not set up is not walked.
bool gBuiltinMade = false;
// The table that ParticleDefFind and FXGroupFind search. It is a borrowed pointer, null before
// start-up and after shutdown.
ParticleDefTable* gCurrent = nullptr;
ParticleBatch gBatch;
bool gBatchMade = false;

enum Kind { K_INT, K_FLOAT, K_VEC3, K_RGBA, K_TEXT, K_U8 };
// One keyword and where its value goes. ReadField writes through the offset without type checks,
// so the kind must match the member's size: 4 bytes for K_INT, 1 for K_U8, 12 for K_VEC3 and 16
// for K_RGBA.
struct Field {
  const char* key;
  Kind kind;
  size_t offset;
};
// The stringised member name is also the keyword in the file, so renaming a member in the struct
// changes the file format. A new entry needs its line in the writer as well, or a save would drop
// the value.
#define F(key, kind) \
  { #key, kind, offsetof(ParticleEmitter, key) }
// The keywords read into the emitter block, in block order (the special ones are handled apart).
const Field kEmitterFields[] = {
    F(group, K_TEXT),
    F(res_name, K_TEXT),
    F(normals_res_name, K_TEXT),
    F(program_res, K_TEXT),
    F(shader, K_TEXT),
    F(dispersionMode, K_INT),
    F(sortType, K_INT),
    F(pos, K_VEC3),
    F(posVar, K_VEC3),
    F(vel, K_VEC3),
    F(velVar, K_VEC3),
    F(acc, K_VEC3),
    F(accVar, K_VEC3),
    F(size, K_FLOAT),
    F(sizeVar, K_FLOAT),
    F(sizeVel, K_FLOAT),
    F(sizeVelVar, K_FLOAT),
    F(sizeVelEnd, K_FLOAT),
    F(lifetime, K_FLOAT),
    F(lifetimeVar, K_FLOAT),
    F(lifetimeVel, K_FLOAT),
    F(lifetimeVelType, K_INT),
    F(thetaVel, K_FLOAT),
    F(thetaVelVar, K_FLOAT),
    F(alphaIn, K_FLOAT),
    F(alphaOut, K_FLOAT),
    F(ejectionMode, K_INT),
    F(ejectionRate, K_FLOAT),
    F(scale, K_FLOAT),
    F(scaleAttack, K_FLOAT),
    F(scaleDecay, K_FLOAT),
    F(disp2rvel, K_VEC3),
    F(disp2rvelvar, K_VEC3),
    F(blendColor, K_INT),
    F(color, K_RGBA),
    F(colorb, K_RGBA),
    F(simStartTime, K_INT),
    F(maxParticles, K_INT),
    F(totalParticles, K_INT),
    F(looping, K_INT),
    F(blendmode, K_INT),
    F(anim_useFrames, K_INT),
    F(numFrames, K_INT),
    F(frameTimeMS, K_INT),
    F(uv_randflipx, K_INT),
    F(uv_randflipy, K_INT),
    F(uv_flipx, K_INT),
    F(uv_flipy, K_INT),
    F(type, K_INT),
    F(orientation, K_INT),
    F(shaderFX, K_INT),
    F(groundCol, K_INT),
    F(noFaceCull, K_INT),
    F(forceveldir, K_INT),
    F(useCameraIVM, K_INT),
    F(physicsSim, K_INT),
    F(physicsRadius, K_FLOAT),
    F(physicsMass, K_FLOAT),
    F(physicsMaterial, K_TEXT),
    F(physicsVelMul, K_FLOAT),
    F(randtheta, K_INT),
    F(randthetavelsign, K_INT),
    F(lightgroup, K_INT),
    F(blendThreshold, K_FLOAT),
    F(vm_mode, K_INT),
    F(collision_type, K_TEXT),
    F(collision_flags, K_U8),
    F(collision_noKill, K_U8),
    F(collision_orientToNormal, K_U8),
    F(realtime, K_U8),
    F(rotToEmitMeshNrms, K_U8),
    F(rot, K_FLOAT),
    F(shadcast, K_INT),
    F(shadreceive, K_INT),
};
#undef F
#define M(key, kind) \
  { #key, kind, offsetof(FXGroupMember, key) }
// Keywords of one effect element. They are looked up in a key table of their own, so they cannot
// mix with the name and group of the FX group around them.
const Field kMemberFields[] = {
    M(emitter, K_TEXT),
    M(soundname, K_TEXT),
    M(soundvolume, K_INT),
    M(soundloop, K_INT),
    M(soundchanmask, K_INT),
    M(soundpri, K_INT),
    M(soundvolswing, K_FLOAT),
    M(soundNonPositional, K_INT),
    M(delay, K_INT),
    M(scale, K_FLOAT),
    M(pos, K_VEC3),
    M(pvar, K_VEC3),
    M(vel, K_VEC3),
    M(vvar, K_VEC3),
    M(acc, K_VEC3),
    M(rvel, K_VEC3),
    M(forceveldir, K_INT),
};
#undef M

// Converts one value text and stores it at the field's offset with memcpy, which needs no typed
// pointer into the record. Numbers are read up to the first character that does not fit: "12abc"
// gives 12, and a text without a leading number gives 0.
void ReadField(const Field& f, const char* text, void* record) {
  char* at = static_cast<char*>(record) + f.offset;
  switch (f.kind) {
    case K_INT: {
      const int32_t v = static_cast<int32_t>(strtol(text, nullptr, 10));
      memcpy(at, &v, sizeof v);
      break;
    }
    case K_U8: {
      // The cast keeps the low 8 bits, so 256 is stored as 0 and 257 as 1.
      const uint8_t v = static_cast<uint8_t>(strtol(text, nullptr, 10));
      memcpy(at, &v, sizeof v);
      break;
    }
    case K_FLOAT: {
      const float v = strtof(text, nullptr);
      memcpy(at, &v, sizeof v);
      break;
    }
    case K_VEC3:
    case K_RGBA: {
      // Components missing from the text stay 0 and are still written: "1 2" read as K_VEC3 stores
      // 1, 2, 0 over whatever the record held.
      float v[4] = {0, 0, 0, 0};
      if (f.kind == K_VEC3) {
        sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
      } else {
        sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
      }
      memcpy(at, v, (f.kind == K_VEC3 ? 3 : 4) * sizeof(float));
      break;
    }
    // The copy is bounded by PARTICLE_NAME_SIZE and not by the member's own size, so a member
    // listed as K_TEXT must be at least that large.
    case K_TEXT: StrCopyN(at, text, PARTICLE_NAME_SIZE); break;
  }
}

// The key table of one element: keyword -> value text.
struct Keys {
  // Tied to the scope of one element: the destructor clears the table on each way out, including
  // the early continue in ParticleFileParse. Pass it by pointer, since a copy would clear the same
  // table a second time.
  FlagHashTable table;
  Keys() {
    memset(&table, 0, sizeof table);
    FlagHashTableCreate(&table, 100, MemAllocParticles, MemFree);
  }
  ~Keys() { FlagHashTableClear(&table); }
};

// The value text of a keyword, or null.
const char* Key(FlagHashTable* keys, const char* key) { return FlagHashTableGetString(keys, key); }

// Copies the values of the keywords that are present. An absent keyword leaves its member
// untouched, so the caller has to zero the record or set its defaults beforehand.
void FillFields(const Field* fields, size_t n, FlagHashTable* keys, void* record) {
  for (size_t i = 0; i < n; i++) {
    const char* v = Key(keys, fields[i].key);
    if (v) ReadField(fields[i], v, record);
  }
}

int ToInt(const char* v) { return v ? static_cast<int>(strtol(v, nullptr, 10)) : 0; }

// The line the reader is at (cut at 1023 characters): XmlLineSplit splits it.
enum { LINE_SIZE = 1024, TAG_SIZE = 128, VALUE_SIZE = 256 };
// Shared by NextLine, KeepLine, XmlLineSplit and the tag searches of the parsers. Each call of
// NextLine replaces it, so a parser must finish its tests on a line before reading on. Being per
// thread, it lets two threads parse at once without overwriting each other's line.
thread_local char tLine[LINE_SIZE];

// The next line of text into the current line; the text after it.
const char* NextLine(const char* text) {
  const char* end = strchr(text, '\n');
  const char* stop = end ? end : text + strlen(text);
  size_t n = static_cast<size_t>(stop - text);
  // Only the copy is cut: the return value still steps over the whole line, so the tail of a 1500
  // character line is dropped and not taken for a new line. At the end of the text the result
  // points at the terminating null, which ends the callers' loops.
  if (n > LINE_SIZE - 1) n = LINE_SIZE - 1;
  memcpy(tLine, text, n);
  tLine[n] = 0;
  return end ? end + 1 : stop;
}

// The current line's tag and value into keys (a line without a tag adds nothing).
void KeepLine(Keys* keys) {
  char tag[TAG_SIZE], value[VALUE_SIZE];
  XmlLineSplit(tag, value);
  if (tag[0]) FlagHashTableSetString(&keys->table, tag, value, 0);
}

// Reads lines into keys until one contains the closing text (included) or the text ends.
const char* ReadElement(const char* text, const char* close, Keys* keys) {
  while (*text) {
    text = NextLine(text);
    // The line is kept before the closing text is looked for, so a value on the same line as the
    // closing tag still counts. The line with the opening tag was consumed by the caller, so a
    // value standing there is not read.
    KeepLine(keys);
    if (strstr(tLine, close)) break;
  }
  return text;
}

void FreeGroup(FXGroup* g) { FlagListClear(&g->members); }

// Takes over the group's member list in all cases: it either passes into the table with the copied
// record or is freed here. The caller must not free it afterwards. The first group of a name
// stays, and a later one with the same name is dropped.
void AddGroup(ParticleDefTable* t, FXGroup* g) {
  if (FlagHashTableGet(&t->fxGroupIndex, g->name, nullptr)) {
    FreeGroup(g);
    return;
  }
  FlagListNode* node = FlagListPushBack(&t->fxGroups, g, sizeof *g, 0);
  if (!node) {
    FreeGroup(g);
    return;
  }
  // The index gets the list's own record and not g, which is a local of ParseGroup and gone once
  // that returns.
  FlagHashTableInsert(&t->fxGroupIndex, g->name, node->data, 0, 0);
}

// Reads from the line after "<fxgroup>" to "</fxgroup>". Lines outside the effect list go into
// keys, and each effect inside it becomes a member in file order. Name and group are taken from
// keys after the loop, so they may stand before or after the effect list.
const char* ParseGroup(ParticleDefTable* t, const char* text) {
  FXGroup g;
  memset(&g, 0, sizeof g);
  FlagListInit(&g.members);
  FlagListSetAllocator(&g.members, MemAllocParticles, MemFree);
  Keys keys;
  while (*text) {
    text = NextLine(text);
    if (strstr(tLine, "<effectList>")) {
      while (*text) {
        text = NextLine(text);
        if (strstr(tLine, "<effect>")) {
          Keys mk;
          text = ReadElement(text, "</effect>", &mk);
          FXGroupMember m;
          // FXGroupMemberParse fills in just the keywords it finds, so without this the others
          // would hold stack garbage.
          memset(&m, 0, sizeof m);
          FXGroupMemberParse(&mk.table, &m);
          FlagListPushBack(&g.members, &m, sizeof m, 0);
        } else if (strstr(tLine, "</effectList>")) {
          break;
        }
      }
      // The current line is now the one that ended the effect list. Going on to the next line
      // keeps that closing tag out of the group's own keys.
      continue;
    }
    KeepLine(&keys);
    if (strstr(tLine, "</fxgroup>")) break;
  }
  char pair[2][PARTICLE_NAME_SIZE];
  FXParseNameGroup(&keys.table, pair);
  memcpy(g.name, pair[0], sizeof g.name);
  memcpy(g.group, pair[1], sizeof g.group);
  g.owner = t;
  AddGroup(t, &g);
  return text;
}

int WalkLoad(const char* path, void* table) { return ParticleDefsFileCallback(path, table); }

}  // namespace

// ---- Lines and text -----------------------------------------------------------------------------

int ParticleEmitterDefParse(FlagHashTable* keys, ParticleEmitterDef* d) {
  if (!keys || !d) return 0;
  memset(d, 0, sizeof *d);
  ParticleEmitter* b = &d->block;
  // Set before the keywords are read, so an emitter without xsize or ysize gets a factor of 1
  // where the memset would have left 0.
  b->xsize = b->ysize = 1.0f;
  const char* v;
  if ((v = Key(keys, "name"))) {
    // The name is stored twice: the index, the lookups and the writer use the definition's copy,
    // while ParticleDefForEachInGroup hands out the block's. Code that renames an emitter has to
    // change both and then call ParticleDefTableReindex.
    StrCopyN(d->name, v, sizeof d->name);
    StrCopyN(b->name, v, sizeof b->name);
  }
  if ((v = Key(keys, "trigger"))) StrCopyN(d->trigger, v, sizeof d->trigger);
  if ((v = Key(keys, "offTrigger"))) StrCopyN(d->offTrigger, v, sizeof d->offTrigger);
  FillFields(kEmitterFields, sizeof kEmitterFields / sizeof kEmitterFields[0], keys, b);
  if ((v = Key(keys, "xsize"))) b->xsize = strtof(v, nullptr);
  if ((v = Key(keys, "ysize"))) b->ysize = strtof(v, nullptr);
  // Two keywords lead to the same member here, and again for anim_endType below. The later test
  // wins when both are present: "animating" 1 with "imagemode" 2 gives 2. Any nonzero "killondone"
  // becomes 1, while "anim_endType" is stored as read.
  if ((v = Key(keys, "animating"))) b->imagemode = ToInt(v);
  if ((v = Key(keys, "imagemode"))) b->imagemode = ToInt(v);
  if ((v = Key(keys, "killondone"))) b->anim_endType = ToInt(v) != 0 ? 1 : 0;
  if ((v = Key(keys, "anim_endType"))) b->anim_endType = ToInt(v);
  if ((v = Key(keys, "frameDim"))) sscanf(v, "%d %d", &b->frameDim[0], &b->frameDim[1]);
  if ((v = Key(keys, "streakLen"))) b->streakLen = ToInt(v);
  if ((v = Key(keys, "frames"))) {
    char text[128];
    StrCopyN(text, v, sizeof text);
    if (char* lt = strchr(text, '<')) *lt = 0;
    memset(b->frames, 0, sizeof b->frames);
    const int n = StrParseIntList(text, b->frames, PARTICLE_FRAMES_MAX);
    // With imagemode 0 the length of the list replaces the numFrames keyword: numFrames 10 with a
    // list of four frames ends as 4. In the other modes the keyword's count stays. This is why
    // imagemode has to be read before the frames.
    if (b->imagemode == 0) b->numFrames = n < 0 ? 0 : n;
  }
  // An absent keyword leaves 0, so 8 is the default length, and an explicit 1 is raised to it as
  // well.
  if (b->streakLen == 0 || b->streakLen == 1) b->streakLen = 8;
  // The frame list holds 128 entries: a larger count would read past it.
  if (b->numFrames > PARTICLE_FRAMES_MAX) b->numFrames = PARTICLE_FRAMES_MAX;
  if (b->numFrames < 0) b->numFrames = 0;
  // The share of the texture that one frame covers along each axis: frameDim "4 2" gives 0.25 and
  // 0.5. A dimension of 0 or 1 counts as a single frame and gives 1, which also avoids dividing by
  // zero.
  b->frameUScale = static_cast<uint32_t>(b->frameDim[0]) < 2 ? 1.0f : 1.0f / b->frameDim[0];
  b->frameVScale = static_cast<uint32_t>(b->frameDim[1]) < 2 ? 1.0f : 1.0f / b->frameDim[1];
  // Orientation is kept for billboards alone. The value is cleared in the block itself, so a later
  // save writes 0 for the other types.
  if (b->type != PARTICLE_TYPE_BILLBOARD) b->orientation = 0;
  // The milliseconds simulated ahead on the first update: none below 0.
  if (b->simStartTime < 0) {
    GameLog("ParticleDefsParseText(): emitter \"%s\": simStartTime %d is below 0, 0 is used\n",
            d->name, b->simStartTime);
    b->simStartTime = 0;
  }
  return 0;
}

// Does not clear the member first, unlike ParticleEmitterDefParse, so the caller passes in a
// zeroed one. The result is 0 for null arguments too and tells nothing about success.
int FXGroupMemberParse(FlagHashTable* keys, FXGroupMember* m) {
  if (!keys || !m) return 0;
  FillFields(kMemberFields, sizeof kMemberFields / sizeof kMemberFields[0], keys, m);
  return 0;
}

// Puts the name into pair[0] and the group into pair[1]. An absent keyword gives an empty text, so
// both can be copied without a test.
int FXParseNameGroup(FlagHashTable* keys, char (*pair)[PARTICLE_NAME_SIZE]) {
  if (!keys || !pair) return 0;
  pair[0][0] = pair[1][0] = 0;
  const char* v;
  if ((v = Key(keys, "name"))) StrCopyN(pair[0], v, PARTICLE_NAME_SIZE);
  if ((v = Key(keys, "group"))) StrCopyN(pair[1], v, PARTICLE_NAME_SIZE);
  return 0;
}

// Splits this thread's current line, so it has a meaning only after a line has been read on the
// same thread. The sizes are not passed in: tag must have room for TAG_SIZE (128) characters and
// value for VALUE_SIZE (256).
void XmlLineSplit(char* tag, char* value) {
  if (!tag || !value) return;
  XmlLineSplitSized(tLine, tag, TAG_SIZE, value, VALUE_SIZE);
}

// "<size>2.5</size>" gives the tag "size" and the value "2.5". Everything between the brackets
// belongs to the tag, attributes included, and the name in the closing tag is not compared. Null
// means that the line has no complete tag. A tag without a "</" after it, such as "<effect>",
// returns an empty value instead.
const char* XmlLineSplitSized(const char* line, char* tag, int tagSize, char* value,
                              int valueSize) {
  if (!line || !tag || !value || tagSize <= 0 || valueSize <= 0) return nullptr;
  tag[0] = value[0] = 0;
  const char* open = strchr(line, '<');
  if (!open) return nullptr;
  const char* close = strchr(open + 1, '>');
  if (!close) return nullptr;
  StrCopyRangeN(tag, open + 1, close, tagSize);
  const char* body = close + 1;
  const char* end = strstr(body, "</");
  if (end) StrCopyRangeN(value, body, end, valueSize);
  return value;
}

int ParticleDefsParseText(ParticleDefTable* table, const char* text) {
  if (!text || !table) return -1;
  return ParticleFileParse(table, text);
}

// Adds the text's emitters and FX groups to what the table already holds. The search texts include
// the closing bracket, which keeps "<partemitters_list>" from being taken for "<partemitter>".
// Once a list's closing tag has been seen, further elements of that kind in the same text are
// ignored; the flags start anew with the next text.
int ParticleFileParse(ParticleDefTable* table, const char* text) {
  if (!text || !table) return 0;
  bool emittersDone = false, groupsDone = false;
  while (*text) {
    text = NextLine(text);
    if (!emittersDone) {
      if (strstr(tLine, "<partemitter>")) {
        Keys keys;
        text = ReadElement(text, "</partemitter>", &keys);
        ParticleEmitterDef* d =
            static_cast<ParticleEmitterDef*>(MemAllocParticles(sizeof(ParticleEmitterDef)));
        // The text has already moved past the element, so a failed allocation loses this one
        // emitter and reading goes on with the next.
        if (!d) continue;
        ParticleEmitterDefParse(&keys.table, d);
        // The first definition of a name stays, across files as well, since they all go into the
        // same table. A later one is dropped without a message.
        if (!FlagHashTableGet(&table->emitterIndex, d->name, nullptr)) {
          FlagListNode* node = FlagListPushBack(&table->emitters, d, sizeof *d, 0);
          if (node) FlagHashTableInsert(&table->emitterIndex, d->name, node->data, 0, 0);
        }
        // The index was given the list's record, not d, so this working copy can go whether or not
        // the emitter was added.
        MemFree(d);
        continue;
      }
      if (strstr(tLine, "</partemitters_list>")) emittersDone = true;
    }
    if (!groupsDone) {
      if (strstr(tLine, "<fxgroup>")) {
        text = ParseGroup(table, text);
      } else if (strstr(tLine, "</fxgroups_list>")) {
        groupsDone = true;
      }
    }
  }
  return 0;
}

// ---- The table ----------------------------------------------------------------------------------

int ParticleDefTableInit(ParticleDefTable* t) {
  if (!t) return -1;
  memset(t, 0, sizeof *t);
  FlagListInit(&t->emitters);
  FlagListSetAllocator(&t->emitters, MemAllocParticles, MemFree);
  FlagListInit(&t->fxGroups);
  FlagListSetAllocator(&t->fxGroups, MemAllocParticles, MemFree);
  FlagHashTableCreate(&t->emitterIndex, 256, MemAllocParticles, MemFree);
  FlagHashTableCreate(&t->fxGroupIndex, 256, MemAllocParticles, MemFree);
  return 0;
}

int ParticleDefTableFree(ParticleDefTable* t) {
  if (!t) return -1;
  // Each group has a member list of its own, which clearing the outer list does not reach, so
  // these go first while the groups can still be walked.
  for (FlagListNode* n = t->fxGroups.head; n; n = n->next)
    FreeGroup(static_cast<FXGroup*>(n->data));
  FlagListClear(&t->fxGroups);
  FlagListClear(&t->emitters);
  FlagHashTableClear(&t->emitterIndex);
  FlagHashTableClear(&t->fxGroupIndex);
  return 0;
}

// Builds both indexes again from the lists, as is needed after names were edited or elements were
// added or removed directly in them. The lists are left alone, so pointers to definitions stay
// valid.
int ParticleDefTableReindex(ParticleDefTable* t) {
  if (!t) return -1;
  FlagHashTableClear(&t->emitterIndex);
  FlagHashTableClear(&t->fxGroupIndex);
  FlagHashTableCreate(&t->emitterIndex, 256, MemAllocParticles, MemFree);
  FlagHashTableCreate(&t->fxGroupIndex, 256, MemAllocParticles, MemFree);
  for (FlagListNode* n = t->emitters.head; n; n = n->next) {
    FlagHashTableInsert(&t->emitterIndex, static_cast<ParticleEmitterDef*>(n->data)->name, n->data,
                        0, 0);
  }
  for (FlagListNode* n = t->fxGroups.head; n; n = n->next) {
    FlagHashTableInsert(&t->fxGroupIndex, static_cast<FXGroup*>(n->data)->name, n->data, 0, 0);
  }
  return 0;
}

// The table is neither copied nor owned: it must outlive its time as the current one.
// ParticleDefsReload and ParticleSysInit put the built-in table back.
void ParticleDefTableSetCurrent(ParticleDefTable* t) { gCurrent = t; }
ParticleDefTable* ParticleDefTableGetCurrent() { return gCurrent; }
ParticleDefTable* ParticleDefTableBuiltin() { return &gBuiltin; }

// Returns the table's own record, not a copy. A reload or shutdown frees it, so look it up again
// afterwards and do not hold the pointer across either.
ParticleEmitterDef* ParticleDefFind(const char* name) {
  if (!gCurrent || !name) return nullptr;
  return static_cast<ParticleEmitterDef*>(FlagHashTableGet(&gCurrent->emitterIndex, name, nullptr));
}

// Returns -1 without an out pointer, -2 without a current table and -3 when the name is null or
// unknown. With a valid out, the result is cleared before the other tests, so a failure leaves
// null there and no old pointer.
int FXGroupFind(const char* name, FXGroup** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!gCurrent) return -2;
  FXGroup* g = name
                   ? static_cast<FXGroup*>(FlagHashTableGet(&gCurrent->fxGroupIndex, name, nullptr))
                   : nullptr;
  if (!g) return -3;
  *out = g;
  return 0;
}

// ---- Editing ------------------------------------------------------------------------------------

namespace {

const char* EmitterGroup(const void* d) {
  return static_cast<const ParticleEmitterDef*>(d)->block.group;
}
const char* FXGroupGroup(const void* g) { return static_cast<const FXGroup*>(g)->group; }

// Calls fn with (group, 0) whenever an element's group differs from the one named last (the
// first against ""); without fn it only walks.
void WalkGroupNames(FlagList* list, const char* (*groupOf)(const void*), ParticleDefNameFn fn) {
  if (!list) return;
  const char* last = "";
  for (FlagListNode* n = list->head; n; n = n->next) {
    const char* group = groupOf(n->data);
    // Only neighbours are compared, so a group whose elements are not adjacent is named again: a,
    // a, b, a calls fn with a, b, a. Elements without a group at the head of the list cause no
    // call.
    if (strcmp(group, last) == 0) continue;
    // Points into the element's own record, so fn must not free that element or change its group
    // while the walk runs.
    last = group;
    if (fn) fn(last, 0);
  }
}

int AnyInGroup(FlagList* list, const char* (*groupOf)(const void*), const char* group) {
  if (!list || !group) return 0;
  for (FlagListNode* n = list->head; n; n = n->next) {
    if (strcmp(groupOf(n->data), group) == 0) return 1;
  }
  return 0;
}

}  // namespace

void ParticleDefForEachGroupName(ParticleDefNameFn fn, FlagList* emitters) {
  WalkGroupNames(emitters, EmitterGroup, fn);
}

void ParticleDefForEachInGroup(ParticleDefNameFn fn, FlagList* emitters, const char* group) {
  if (!fn || !emitters || !group) return;
  for (FlagListNode* n = emitters->head; n; n = n->next) {
    const ParticleEmitterDef* d = static_cast<const ParticleEmitterDef*>(n->data);
    if (strcmp(d->block.group, group) == 0) fn(d->block.name, 0);
  }
}

int ParticleDefGroupExists(FlagList* emitters, const char* group) {
  return AnyInGroup(emitters, EmitterGroup, group);
}

void FXGroupForEachGroupName(ParticleDefNameFn fn, FlagList* fxGroups) {
  WalkGroupNames(fxGroups, FXGroupGroup, fn);
}

void FXGroupForEachInGroup(FXGroupFn fn, FlagList* fxGroups, const char* group) {
  if (!fn || !fxGroups || !group) return;
  for (FlagListNode* n = fxGroups->head; n; n = n->next) {
    const FXGroup* g = static_cast<const FXGroup*>(n->data);
    if (strcmp(g->group, group) == 0) fn(g, 0);
  }
}

int FXGroupGroupExists(FlagList* fxGroups, const char* group) {
  return AnyInGroup(fxGroups, FXGroupGroup, group);
}

// ---- Files --------------------------------------------------------------------------------------

int ParticleDefsLoadFile(ParticleDefTable* table, const char* path) {
  if (!table) return -1;
  if (!path) {
    return FileAccess_WalkFiles("PARTICLES", nullptr, FILEACCESS_RESULT_PATH, WalkLoad, table);
  }
  void* text = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath("PARTICLES", path, &text, &length, MemAllocFile, MemFree, 1);
  if (rc < 0 || !text) return rc < 0 ? rc : -1;
  // The parser is not given the length and reads up to a terminating null, so the loaded text has
  // to end with one. It copies what it keeps into the records, which is why the buffer can be
  // freed right after.
  ParticleDefsParseText(table, static_cast<const char*>(text));
  MemFree(text);
  return 0;
}

// Reports 0 to the file walk even when this file could not be loaded, so that error does not show
// in the result of ParticleDefsLoadAll.
int ParticleDefsFileCallback(const char* path, void* table) {
  if (path && table) ParticleDefsLoadFile(static_cast<ParticleDefTable*>(table), path);
  return 0;
}

// Adds to the built-in table without emptying it, so the table must have been initialised. On a
// filled table, names already present keep their old definitions; ParticleDefsReload is the way to
// pick up edits.
int ParticleDefsLoadAll() {
  return FileAccess_WalkFiles("PARTICLES", nullptr, FILEACCESS_RESULT_PATH, WalkLoad, &gBuiltin);
}

// Frees all built-in definitions, so pointers from earlier lookups become invalid. The built-in
// table also becomes the current one again, whichever was set before. The FX group lists are
// reloaded even after a failed load, and the first error is the one returned.
int ParticleDefsReload() {
  if (gBuiltinMade) ParticleDefTableFree(&gBuiltin);
  ParticleDefTableInit(&gBuiltin);
  gBuiltinMade = true;
  gCurrent = &gBuiltin;
  int first = 0;
  const int rc = ParticleDefsLoadAll();
  if (rc < 0) first = rc;
  const int lists = FXGroupListsReload();
  if (lists < 0 && first == 0) first = lists;
  return first;
}

// ---- Batch and start-up -------------------------------------------------------------------------

int ParticleBatchReset() {
  gBatch.count = 0;
  gBatch.texId = gBatch.normalsTexId = gBatch.specTexId = 0;
  gBatch.blendmode = gBatch.shaderFX = gBatch.noFaceCull = 0;
  gBatch.blendThreshold = 0;
  gBatch.flip = 0;
  return 0;
}

ParticleBatch* ParticleGetBatch() { return gBatchMade ? &gBatch : nullptr; }

// May be called again: the batch buffer is then kept and the definitions are loaded afresh. A
// negative result from loading leaves the batch and the table in place, so ParticleSysShutdown is
// still needed to release them.
int ParticleSysInit() {
  // 1.57 radians is slightly less than pi / 2, so the terms that would be 0 in an exact quarter
  // turn come out near 0.0008.
  Mat3FromEulerZYX(&gParticleQuarterTurn, 0.0f, 0.0f, 1.57f);
  if (!gBatchMade) {
    const int bytes = PARTICLE_BATCH_CAPACITY * static_cast<int>(sizeof(ParticleQuad));
    ParticleQuad* buffer =
        static_cast<ParticleQuad*>(MemAllocParticles(static_cast<size_t>(bytes)));
    // Leaves before the definitions are touched, and gBatchMade stays false, so ParticleGetBatch
    // gives null and a later call tries the allocation again.
    if (!buffer) return -1;
    memset(&gBatch, 0, sizeof gBatch);
    gBatch.buffer = buffer;
    gBatch.capacity = PARTICLE_BATCH_CAPACITY;
    gBatch.bufferBytes = bytes;
    gBatchMade = true;
  }
  ParticleBatchReset();
  if (gBuiltinMade) ParticleDefTableFree(&gBuiltin);
  ParticleDefTableInit(&gBuiltin);
  gBuiltinMade = true;
  gCurrent = &gBuiltin;
  const int rc = ParticleDefsLoadAll();
  if (rc < 0) return rc;
  FXGroupListsLoad(1);
  return 0;
}

// Can be called twice or without a start-up, as far as the table and the batch go, because both
// flags are tested and then cleared. Afterwards lookups find nothing and ParticleGetBatch returns
// null.
void ParticleSysShutdown() {
  if (gBuiltinMade) ParticleDefTableFree(&gBuiltin);
  gBuiltinMade = false;
  gCurrent = nullptr;
  if (gBatchMade) MemFree(gBatch.buffer);
  memset(&gBatch, 0, sizeof gBatch);
  gBatchMade = false;
  FXGroupListsFree();
}

// ---- The writer ---------------------------------------------------------------------------------

namespace {

// O_LU and O_INT both stand for 4 byte members; O_LU writes them unsigned.
enum OutKind { O_TEXT, O_FLOAT, O_INT, O_LU, O_VEC3, O_RGBA, O_U8 };
struct OutField {
  const char* tag;
  OutKind kind;
  size_t offset;
};
#define O(key, kind) \
  { #key, kind, offsetof(ParticleEmitter, key) }
// The lines of an emitter element between "offTrigger" and "frames", in file order.
const OutField kOutFields[] = {
    O(pos, O_VEC3),
    O(posVar, O_VEC3),
    O(vel, O_VEC3),
    O(velVar, O_VEC3),
    O(acc, O_VEC3),
    O(accVar, O_VEC3),
    O(size, O_FLOAT),
    O(sizeVar, O_FLOAT),
    O(sizeVel, O_FLOAT),
    O(sizeVelVar, O_FLOAT),
    O(sizeVelEnd, O_FLOAT),
    O(xsize, O_FLOAT),
    O(ysize, O_FLOAT),
    O(blendThreshold, O_FLOAT),
    O(lifetime, O_FLOAT),
    O(lifetimeVar, O_FLOAT),
    O(lifetimeVel, O_FLOAT),
    O(lifetimeVelType, O_INT),
    O(thetaVel, O_FLOAT),
    O(thetaVelVar, O_FLOAT),
    O(randtheta, O_INT),
    O(randthetavelsign, O_INT),
    O(rot, O_FLOAT),
    O(alphaIn, O_FLOAT),
    O(alphaOut, O_FLOAT),
    O(scale, O_FLOAT),
    O(scaleAttack, O_FLOAT),
    O(scaleDecay, O_FLOAT),
    O(disp2rvel, O_VEC3),
    O(disp2rvelvar, O_VEC3),
    O(ejectionRate, O_FLOAT),
    O(ejectionMode, O_LU),
    O(blendColor, O_INT),
    O(color, O_RGBA),
    O(colorb, O_RGBA),
    O(simStartTime, O_INT),
    O(maxParticles, O_INT),
    O(totalParticles, O_INT),
    O(streakLen, O_INT),
    O(looping, O_INT),
    O(type, O_INT),
    O(orientation, O_INT),
    O(shaderFX, O_INT),
    O(groundCol, O_INT),
    O(noFaceCull, O_INT),
    O(sortType, O_LU),
    O(vm_mode, O_INT),
    O(blendmode, O_INT),
    O(dispersionMode, O_LU),
    O(forceveldir, O_INT),
    O(useCameraIVM, O_INT),
    O(physicsSim, O_INT),
    O(physicsRadius, O_FLOAT),
    O(physicsMass, O_FLOAT),
    O(physicsMaterial, O_TEXT),
    O(physicsVelMul, O_FLOAT),
    O(imagemode, O_INT),
    O(uv_randflipx, O_INT),
    O(uv_randflipy, O_INT),
    O(uv_flipx, O_INT),
    O(uv_flipy, O_INT),
    O(shadcast, O_INT),
    O(shadreceive, O_INT),
    O(numFrames, O_INT),
};
// These follow "frames" and "frameDim". The order matters just for the look of the file, since the
// reader finds values by keyword.
const OutField kOutTail[] = {
    O(frameTimeMS, O_INT), O(anim_endType, O_INT),   O(anim_useFrames, O_INT),
    O(lightgroup, O_INT),  O(collision_flags, O_U8),
};
#undef O

// A file being written: every write is checked; ok stays true only while all succeeded.
struct Out {
  FILE* f = nullptr;
  bool ok = true;
  // The attribute lets the compiler check the arguments against the format. The format is number 2
  // because the hidden this pointer counts as 1.
  void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!f) return;
    va_list args;
    va_start(args, format);
    if (vfprintf(f, format, args) < 0) ok = false;
    va_end(args);
  }
  bool Close() {
    if (!f) return false;
    // Output is buffered, so a full disk may show up only when the buffer is flushed or the file
    // closed. Without these tests a file cut short would count as written.
    if (fflush(f) != 0 || ferror(f)) ok = false;
    if (fclose(f) != 0) ok = false;
    f = nullptr;
    return ok;
  }
};

void PutField(Out* o, const OutField& f, const void* record) {
  const char* at = static_cast<const char*>(record) + f.offset;
  float v[4];
  int32_t i;
  switch (f.kind) {
    case O_TEXT: o->Put("\t\t<%s>%s</%s>\n", f.tag, at, f.tag); break;
    case O_FLOAT:
      memcpy(v, at, sizeof(float));
      // %f writes six decimals, so finer digits are lost in a save: 0.0000004 comes back as 0.
      o->Put("\t\t<%s>%f</%s>\n", f.tag, static_cast<double>(v[0]), f.tag);
      break;
    case O_INT:
      memcpy(&i, at, sizeof i);
      o->Put("\t\t<%s>%i</%s>\n", f.tag, i, f.tag);
      break;
    case O_LU:
      memcpy(&i, at, sizeof i);
      // The step through uint32_t prevents sign extension where long has 64 bits: a stored -1 is
      // written as 4294967295 and not as 18446744073709551615.
      o->Put("\t\t<%s>%lu</%s>\n", f.tag, static_cast<unsigned long>(static_cast<uint32_t>(i)),
             f.tag);
      break;
    case O_U8:
      o->Put("\t\t<%s>%i</%s>\n", f.tag, static_cast<int>(static_cast<uint8_t>(*at)), f.tag);
      break;
    case O_VEC3:
      memcpy(v, at, 3 * sizeof(float));
      o->Put("\t\t<%s>%f %f %f</%s>\n", f.tag, double(v[0]), double(v[1]), double(v[2]), f.tag);
      break;
    case O_RGBA:
      memcpy(v, at, 4 * sizeof(float));
      o->Put("\t\t<%s>%f %f %f %f</%s>\n", f.tag, double(v[0]), double(v[1]), double(v[2]),
             double(v[3]), f.tag);
      break;
  }
}

// The texts of an emitter element that follow its name, in file order: their tags and values.
enum { HEAD_TEXTS = 7 };
// Used by both PutEmitter and AllTextsReadBack, so a text added here is written and checked alike.
// The caller provides HEAD_TEXTS rows, and the pointers refer to the definition's own members, so
// they last as long as it does.
void HeadTexts(const ParticleEmitterDef* d, const char* (*texts)[2]) {
  const ParticleEmitter* e = &d->block;
  const char* all[HEAD_TEXTS][2] = {{"group", e->group},
                                    {"res_name", e->res_name},
                                    {"normals_res_name", e->normals_res_name},
                                    {"program_res", e->program_res},
                                    {"shader", e->shader},
                                    {"trigger", d->trigger},
                                    {"offTrigger", d->offTrigger}};
  memcpy(texts, all, sizeof all);
}

// Each value goes on a line of its own because the reader takes one tag per line.
void PutEmitter(Out* o, const ParticleEmitterDef* d) {
  const ParticleEmitter* e = &d->block;
  o->Put("\t<partemitter>\n");
  o->Put("\t\t<name>%s</name>\n", d->name);
  const char* texts[HEAD_TEXTS][2];
  HeadTexts(d, texts);
  for (auto& t : texts) o->Put("\t\t<%s>%s</%s>\n", t[0], t[1], t[0]);
  for (const OutField& f : kOutFields) PutField(o, f, e);
  // The list is written for imagemode 0, and for imagemode 1 if anim_useFrames is set. Otherwise
  // the tag stays empty, which does no harm to the count on reading, since numFrames is taken from
  // the list in imagemode 0 alone.
  if (e->imagemode == 0 || (e->imagemode == 1 && e->anim_useFrames)) {
    char list[256];
    // The parser limits the count too, but a record may have been changed since; the limit here
    // keeps the formatter within the frame array.
    const int n = e->numFrames < PARTICLE_FRAMES_MAX ? e->numFrames : PARTICLE_FRAMES_MAX;
    StrFormatIntList(list, e->frames, n > 0 ? n : 0, sizeof list);
    o->Put("\t\t<frames>%s</frames>\n", list);
  } else {
    o->Put("\t\t<frames></frames>\n");
  }
  o->Put("\t\t<frameDim>%i %i</frameDim>\n", e->frameDim[0], e->frameDim[1]);
  for (const OutField& f : kOutTail) PutField(o, f, e);
  // With no collision flags these three are left out, so their values do not survive a save and
  // read back as empty or 0. AllTextsReadBack tests the same condition before it checks
  // collision_type.
  if (e->collision_flags != 0) {
    o->Put("\t\t<collision_type>%s</collision_type>\n", e->collision_type);
    o->Put("\t\t<collision_noKill>%i</collision_noKill>\n", e->collision_noKill);
    o->Put("\t\t<collision_orientToNormal>%i</collision_orientToNormal>\n",
           e->collision_orientToNormal);
  }
  o->Put("\t\t<realtime>%i</realtime>\n", e->realtime);
  o->Put("\t\t<rotToEmitMeshNrms>%i</rotToEmitMeshNrms>\n", e->rotToEmitMeshNrms);
  o->Put("\t</partemitter>\n");
}

void PutGroup(Out* o, const FXGroup* g) {
  o->Put("\t<fxgroup>\n\t\t<name>%s</name>\n\t\t<group>%s</group>\n\t\t<effectList>\n", g->name,
         g->group);
  for (FlagListNode* n = g->members.head; n; n = n->next) {
    const FXGroupMember* m = static_cast<const FXGroupMember*>(n->data);
    o->Put("\t\t\t<effect>\n");
    if (m->emitter[0]) o->Put("\t\t\t\t<emitter>%s</emitter>\n", m->emitter);
    // The sound settings depend on a sound name: a member without one loses its volume, loop and
    // other sound values in a save, and they read back as 0.
    if (m->soundname[0]) {
      o->Put("\t\t\t\t<soundname>%s</soundname>\n", m->soundname);
      o->Put("\t\t\t\t<soundloop>%d</soundloop>\n", m->soundloop);
      // Written unsigned so that a mask with its top bit set does not appear as a negative number.
      o->Put("\t\t\t\t<soundchanmask>%u</soundchanmask>\n",
             static_cast<unsigned>(m->soundchanmask));
      o->Put("\t\t\t\t<soundpri>%d</soundpri>\n", m->soundpri);
      o->Put("\t\t\t\t<soundvolume>%d</soundvolume>\n", m->soundvolume);
      o->Put("\t\t\t\t<soundvolswing>%f</soundvolswing>\n", double(m->soundvolswing));
      o->Put("\t\t\t\t<soundNonPositional>%d</soundNonPositional>\n", m->soundNonPositional);
    }
    o->Put("\t\t\t\t<delay>%i</delay>\n", m->delay);
    o->Put("\t\t\t\t<scale>%f</scale>\n", double(m->scale));
    const std::pair<const char*, const float*> vecs[] = {{"pos", m->pos}, {"pvar", m->pvar},
                                                         {"vel", m->vel}, {"vvar", m->vvar},
                                                         {"acc", m->acc}, {"rvel", m->rvel}};
    for (auto& v : vecs) {
      o->Put("\t\t\t\t<%s>%f %f %f</%s>\n", v.first, double(v.second[0]), double(v.second[1]),
             double(v.second[2]), v.first);
    }
    o->Put("\t\t\t\t<forceveldir>%i</forceveldir>\n", m->forceveldir);
    o->Put("\t\t\t</effect>\n");
  }
  o->Put("\t\t</effectList>\n\t</fxgroup>\n");
}

// The reader takes a line's first "<...>" as its tag and its value up to the next "</", and
// finds the ends of elements by their tags anywhere in a line: a text with "<" or ">" in it
// would read back cut short or as markup of its own (an emitter named "a</partemitter>b" ends
// its element there and loses every line after its name), and one with a line break would be cut
// at it.
bool ReadsBack(const std::string& text) {
  return text.find_first_of("<>\r\n") == std::string::npos;
}

// A text as a log line shows it: its line breaks as "\n" and "\r".
std::string Shown(const char* text) {
  std::string out;
  for (const char* c = text; *c; c++) {
    if (*c == '\n') {
      out += "\\n";
    } else if (*c == '\r') {
      out += "\\r";
    } else {
      out += *c;
    }
  }
  return out;
}

// True when every text the writer puts between tags (the names of emitters, FX groups and
// members' emitters, and the other texts of emitters and members) reads back as written; else
// the first that does not is logged.
bool AllTextsReadBack(ParticleDefTable* table) {
  // The tested text goes through Shown because it may hold the very line breaks that failed it,
  // which would split the log line.
  auto check = [](const char* what, const char* owner, const char* text) {
    if (ReadsBack(text)) return true;
    GameLog(
        "ParticleDefsSave(): the %s \"%s\"%s%s would not read back from its file; nothing is "
        "saved\n",
        what, Shown(text).c_str(), owner ? " of " : "", owner ? owner : "");
    return false;
  };
  for (FlagListNode* n = table->emitters.head; n; n = n->next) {
    const ParticleEmitterDef* d = static_cast<ParticleEmitterDef*>(n->data);
    if (!check("emitter name", nullptr, d->name)) return false;
    const char* texts[HEAD_TEXTS][2];
    HeadTexts(d, texts);
    // The name has just passed its own check, so it contains no line break and can stand in the
    // message as it is.
    const std::string owner = std::string("the emitter \"") + d->name + "\"";
    for (auto& t : texts) {
      if (!check(t[0], owner.c_str(), t[1])) return false;
    }
    if (!check("physicsMaterial", owner.c_str(), d->block.physicsMaterial)) return false;
    if (d->block.collision_flags != 0 &&
        !check("collision_type", owner.c_str(), d->block.collision_type)) {
      return false;
    }
  }
  for (FlagListNode* n = table->fxGroups.head; n; n = n->next) {
    const FXGroup* g = static_cast<FXGroup*>(n->data);
    // The group's own group text is not checked here, as ParticleDefsSave has already tested all
    // group names when this runs.
    if (!check("FX group name", nullptr, g->name)) return false;
    const std::string owner = std::string("the FX group \"") + g->name + "\"";
    for (FlagListNode* m = g->members.head; m; m = m->next) {
      const FXGroupMember* member = static_cast<const FXGroupMember*>(m->data);
      if (!check("member's emitter", owner.c_str(), member->emitter) ||
          !check("member's soundname", owner.c_str(), member->soundname)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Returns 0 when everything was written and published, -1 without a table, folder or master file,
// -2 when the master or some group file failed and -3 when a text refuses the save. The -3 tests
// come before any folder or file is made. The master pemitters.xml stays in the swatch folder;
// group files are also copied to PARTICLES.
int ParticleDefsSave(ParticleDefTable* table) {
  if (!table) return -1;
  // The swatch folder is named for the local time of the save, read from the wall clock.
  time_t now = TimeNowSec();
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  asctime_r(&local, stamp);
  if (char* nl = strchr(stamp, '\n')) *nl = 0;
  // asctime_r gives "Www Mmm dd hh:mm:ss yyyy" and a line break. Skipping 4 characters drops the
  // weekday, and the loop below turns the rest into Mmm_dd_hh_mm_ss_yyyy. Two saves within the
  // same second therefore share a folder, and the later one overwrites the earlier.
  char* s = strlen(stamp) > 4 ? stamp + 4 : stamp;
  for (char* c = s; *c; c++) {
    if (*c == ':' || *c == ' ') *c = '_';
  }
  char particles[512], swatchRoot[512], swatch[600];
  if (FileAccess_GetFolder("PARTICLES", particles, sizeof particles) != 0 ||
      FileAccess_GetFolder("PARTICLES_SWATCH", swatchRoot, sizeof swatchRoot) != 0) {
    return -1;
  }
  // Group names: those of the emitters in list order, then those of the FX groups.
  std::vector<std::string> groups;
  // Keeps the first appearance of each name, so groups a, b, a give a, b. A group's position in
  // this list is also the position of its file in files further down.
  auto addGroup = [&](const char* g) {
    for (const std::string& x : groups) {
      if (x == g) return;
    }
    groups.emplace_back(g);
  };
  for (FlagListNode* n = table->emitters.head; n; n = n->next) {
    addGroup(static_cast<ParticleEmitterDef*>(n->data)->block.group);
  }
  for (FlagListNode* n = table->fxGroups.head; n; n = n->next) {
    addGroup(static_cast<FXGroup*>(n->data)->group);
  }
  // A group file is named for its group: a group named as the master would be written over it,
  // and one with "/" or ".." would be written outside the folders. The name is also written
  // as it stands into the master's group list, where a "<" or ">" would read back as a tag of its
  // own (a "<fxgroup>" there swallows the emitter list), and into its emitters and FX groups,
  // which a line break would take out of their group. Nothing is written then.
  for (const std::string& g : groups) {
    if (g == "pemitters" || g.find('/') != std::string::npos || g.find("..") != std::string::npos ||
        !ReadsBack(g)) {
      GameLog(
          "ParticleDefsSave(): the group name \"%s\" cannot name a group file; nothing is "
          "saved\n",
          Shown(g.c_str()).c_str());
      return -3;
    }
  }
  // Every other text is written as it stands too: one that would not read back refuses the save
  // in the same way.
  if (!AllTextsReadBack(table)) return -3;
  DirCreate(particles, 1);
  snprintf(swatch, sizeof swatch, "%s/%s", swatchRoot, s);
  // The result is not tested here: if the folder is missing, opening the master in it fails and
  // the save returns -1.
  DirCreate(swatch, 1);
  Out master;
  const std::string masterPath = std::string(swatch) + "/pemitters.xml";
  master.f = fopen(masterPath.c_str(), "wt");
  if (!master.f) return -1;
  master.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n");
  master.Put("<!--\n\t\tVANTORE2 PARTICLE EMITTERS FILE\n");
  master.Put("-->\n\n<body>\n\n");
  master.Put("<partemitters_groups>\n");
  for (const std::string& g : groups) master.Put("\t<group>%s</group>\n", g.c_str());
  master.Put("</partemitters_groups>\n\n");
  // Sized once and not grown later, because fileOf hands out pointers into it.
  std::vector<Out> files(groups.size());
  for (size_t i = 0; i < groups.size(); i++) {
    const std::string path = std::string(swatch) + "/" + groups[i] + ".xml";
    files[i].f = fopen(path.c_str(), "wt");
    // One file that cannot be opened does not stop the save: its writes do nothing, Close returns
    // false for it, and the last loop logs it and goes on with the others.
    if (!files[i].f) files[i].ok = false;
    files[i].Put("<body>\n");
    files[i].Put("<partemitters_list>\n");
  }
  master.Put("<partemitters_list>\n");
  // Elements without a group go to the master. Any other group is found in the list, since the
  // names were gathered from the same two lists that are walked below.
  auto fileOf = [&](const char* group) -> Out* {
    if (!group[0]) return &master;
    for (size_t i = 0; i < groups.size(); i++) {
      if (groups[i] == group) return &files[i];
    }
    return &master;
  };
  // All files are open at the same time, so one walk spreads the emitters over them and keeps the
  // table's order within each. The emitter lists have to be closed in all files before the FX
  // group lists are opened.
  for (FlagListNode* n = table->emitters.head; n; n = n->next) {
    const ParticleEmitterDef* d = static_cast<ParticleEmitterDef*>(n->data);
    PutEmitter(fileOf(d->block.group), d);
  }
  master.Put("</partemitters_list>\n\n");
  for (Out& f : files) f.Put("</partemitters_list>\n");
  master.Put("<fxgroups_list>\n");
  for (Out& f : files) f.Put("<fxgroups_list>\n");
  for (FlagListNode* n = table->fxGroups.head; n; n = n->next) {
    const FXGroup* g = static_cast<FXGroup*>(n->data);
    PutGroup(fileOf(g->group), g);
  }
  master.Put("</fxgroups_list>\n\n");
  for (Out& f : files) f.Put("</fxgroups_list>\n");
  master.Put("</body>\n\n");
  // A failed master makes the result -2 but does not hold back the group files, which are still
  // published one by one below.
  bool allOk = master.Close();
  for (size_t i = 0; i < groups.size(); i++) {
    files[i].Put("</body>\n");
    // Closing comes before the checksum and the copy, which read the file by its path and would
    // otherwise miss what is still buffered.
    const bool written = files[i].Close();
    if (!written) {
      // A group file cut short is never published over the one in use.
      GameLog("ParticleDefsSave(): could not write the group file %s.xml\n", groups[i].c_str());
      allOk = false;
      continue;
    }
    const std::string from = std::string(swatch) + "/" + groups[i] + ".xml";
    char to[600];
    if (FileAccess_GetPath("PARTICLES", nullptr, (groups[i] + ".xml").c_str(), to, sizeof to) !=
        0) {
      allOk = false;
      continue;
    }
    // The copy is made only when the checksums differ, so a group file whose content has not
    // changed is left untouched.
    if (FileCrc32(from.c_str()) != FileCrc32(to) && FileCopy(from.c_str(), to) != 0) {
      GameLog("ParticleDefsSave(): could not publish %s\n", to);
      allOk = false;
    }
  }
  // After -2 some group files may already have been replaced, as each is published on its own and
  // nothing is rolled back.
  return allOk ? 0 : -2;
}

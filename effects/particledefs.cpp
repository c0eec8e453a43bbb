// Particle emitter definitions and FX groups: the definition table, the particle file reader and
// writer, and the particle system's start-up.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/alloc.h"
#include "core/asyncfile.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "core/vecmath.h"
#include "effects/particle.h"

Mat3 gParticleQuarterTurn;  // read by the streak side direction

namespace {

ParticleDefTable gBuiltin;
bool gBuiltinMade = false;
ParticleDefTable* gCurrent = nullptr;
ParticleBatch gBatch;
bool gBatchMade = false;

enum Kind { K_INT, K_FLOAT, K_VEC3, K_RGBA, K_TEXT, K_U8 };
struct Field {
  const char* key;
  Kind kind;
  size_t offset;
};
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

void ReadField(const Field& f, const char* text, void* record) {
  char* at = static_cast<char*>(record) + f.offset;
  switch (f.kind) {
    case K_INT: {
      const int32_t v = static_cast<int32_t>(strtol(text, nullptr, 10));
      memcpy(at, &v, sizeof v);
      break;
    }
    case K_U8: {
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
      float v[4] = {0, 0, 0, 0};
      if (f.kind == K_VEC3) {
        sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
      } else {
        sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
      }
      memcpy(at, v, (f.kind == K_VEC3 ? 3 : 4) * sizeof(float));
      break;
    }
    case K_TEXT: StrCopyN(at, text, PARTICLE_NAME_SIZE); break;
  }
}

// The key table of one element: keyword -> value text.
struct Keys {
  FlagHashTable table;
  Keys() {
    memset(&table, 0, sizeof table);
    FlagHashTableCreate(&table, 100, MemAllocParticles, MemFree);
  }
  ~Keys() { FlagHashTableClear(&table); }
  const char* Get(const char* key) { return FlagHashTableGetString(&table, key); }
};

void FillFields(const Field* fields, size_t n, Keys* keys, void* record) {
  for (size_t i = 0; i < n; i++) {
    const char* v = keys->Get(fields[i].key);
    if (v) ReadField(fields[i], v, record);
  }
}

int ToInt(const char* v) { return v ? static_cast<int>(strtol(v, nullptr, 10)) : 0; }

void ParseEmitter(Keys* keys, ParticleEmitterDef* d) {
  memset(d, 0, sizeof *d);
  ParticleEmitter* b = &d->block;
  b->xsize = b->ysize = 1.0f;
  const char* v;
  if ((v = keys->Get("name"))) {
    StrCopyN(d->name, v, sizeof d->name);
    StrCopyN(b->name, v, sizeof b->name);
  }
  if ((v = keys->Get("trigger"))) StrCopyN(d->trigger, v, sizeof d->trigger);
  if ((v = keys->Get("offTrigger"))) StrCopyN(d->offTrigger, v, sizeof d->offTrigger);
  FillFields(kEmitterFields, sizeof kEmitterFields / sizeof kEmitterFields[0], keys, b);
  if ((v = keys->Get("xsize"))) b->xsize = strtof(v, nullptr);
  if ((v = keys->Get("ysize"))) b->ysize = strtof(v, nullptr);
  if ((v = keys->Get("animating"))) b->imagemode = ToInt(v);
  if ((v = keys->Get("imagemode"))) b->imagemode = ToInt(v);
  if ((v = keys->Get("killondone"))) b->anim_endType = ToInt(v) != 0 ? 1 : 0;
  if ((v = keys->Get("anim_endType"))) b->anim_endType = ToInt(v);
  if ((v = keys->Get("frameDim"))) sscanf(v, "%d %d", &b->frameDim[0], &b->frameDim[1]);
  if ((v = keys->Get("streakLen"))) b->streakLen = ToInt(v);
  if ((v = keys->Get("frames"))) {
    char text[128];
    StrCopyN(text, v, sizeof text);
    if (char* lt = strchr(text, '<')) *lt = 0;
    memset(b->frames, 0, sizeof b->frames);
    const int n = StrParseIntList(text, b->frames, PARTICLE_FRAMES_MAX);
    if (b->imagemode == 0) b->numFrames = n < 0 ? 0 : n;
  }
  if (b->streakLen == 0 || b->streakLen == 1) b->streakLen = 8;
  // The frame list holds 128 entries: a larger count would read past it.
  if (b->numFrames > PARTICLE_FRAMES_MAX) b->numFrames = PARTICLE_FRAMES_MAX;
  if (b->numFrames < 0) b->numFrames = 0;
  b->frameUScale = static_cast<uint32_t>(b->frameDim[0]) < 2 ? 1.0f : 1.0f / b->frameDim[0];
  b->frameVScale = static_cast<uint32_t>(b->frameDim[1]) < 2 ? 1.0f : 1.0f / b->frameDim[1];
  if (b->type != PARTICLE_TYPE_BILLBOARD) b->orientation = 0;
}

// The next line of text (cut at 1023 characters) into line; the text after it.
const char* NextLine(const char* text, char* line, int size) {
  const char* end = strchr(text, '\n');
  const char* stop = end ? end : text + strlen(text);
  int n = static_cast<int>(stop - text);
  if (n > size - 1) n = size - 1;
  memcpy(line, text, static_cast<size_t>(n));
  line[n] = 0;
  return end ? end + 1 : stop;
}

// Reads lines into keys until one contains the closing text (included) or the text ends.
const char* ReadElement(const char* text, const char* close, Keys* keys) {
  char line[1024], tag[128], value[256];
  while (*text) {
    text = NextLine(text, line, sizeof line);
    if (XmlLineSplitSized(line, tag, sizeof tag, value, sizeof value) && tag[0]) {
      FlagHashTableSetString(&keys->table, tag, value, 0);
    }
    if (strstr(line, close)) break;
  }
  return text;
}

void FreeGroup(FXGroup* g) { FlagListClear(&g->members); }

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
  FlagHashTableInsert(&t->fxGroupIndex, g->name, node->data, 0, 0);
}

const char* ParseGroup(ParticleDefTable* t, const char* text) {
  FXGroup g;
  memset(&g, 0, sizeof g);
  FlagListInit(&g.members);
  FlagListSetAllocator(&g.members, MemAllocParticles, MemFree);
  Keys keys;
  char line[1024], tag[128], value[256];
  while (*text) {
    text = NextLine(text, line, sizeof line);
    if (strstr(line, "<effectList>")) {
      while (*text) {
        text = NextLine(text, line, sizeof line);
        if (strstr(line, "<effect>")) {
          Keys mk;
          text = ReadElement(text, "</effect>", &mk);
          FXGroupMember m;
          memset(&m, 0, sizeof m);
          FillFields(kMemberFields, sizeof kMemberFields / sizeof kMemberFields[0], &mk, &m);
          FlagListPushBack(&g.members, &m, sizeof m, 0);
        } else if (strstr(line, "</effectList>")) {
          break;
        }
      }
      continue;
    }
    if (XmlLineSplitSized(line, tag, sizeof tag, value, sizeof value) && tag[0]) {
      FlagHashTableSetString(&keys.table, tag, value, 0);
    }
    if (strstr(line, "</fxgroup>")) break;
  }
  const char* v;
  if ((v = keys.Get("name"))) StrCopyN(g.name, v, sizeof g.name);
  if ((v = keys.Get("group"))) StrCopyN(g.group, v, sizeof g.group);
  g.owner = t;
  AddGroup(t, &g);
  return text;
}

int WalkLoad(const char* path, void* table) { return ParticleDefsFileCallback(path, table); }

}  // namespace

// ---- Lines and text -----------------------------------------------------------------------------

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
  bool emittersDone = false, groupsDone = false;
  char line[1024];
  while (*text) {
    text = NextLine(text, line, sizeof line);
    if (!emittersDone) {
      if (strstr(line, "<partemitter>")) {
        Keys keys;
        text = ReadElement(text, "</partemitter>", &keys);
        ParticleEmitterDef* d =
            static_cast<ParticleEmitterDef*>(MemAllocParticles(sizeof(ParticleEmitterDef)));
        if (!d) continue;
        ParseEmitter(&keys, d);
        if (!FlagHashTableGet(&table->emitterIndex, d->name, nullptr)) {
          FlagListNode* node = FlagListPushBack(&table->emitters, d, sizeof *d, 0);
          if (node) FlagHashTableInsert(&table->emitterIndex, d->name, node->data, 0, 0);
        }
        MemFree(d);
        continue;
      }
      if (strstr(line, "</partemitters_list>")) emittersDone = true;
    }
    if (!groupsDone) {
      if (strstr(line, "<fxgroup>")) {
        text = ParseGroup(table, text);
      } else if (strstr(line, "</fxgroups_list>")) {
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
  for (FlagListNode* n = t->fxGroups.head; n; n = n->next)
    FreeGroup(static_cast<FXGroup*>(n->data));
  FlagListClear(&t->fxGroups);
  FlagListClear(&t->emitters);
  FlagHashTableClear(&t->emitterIndex);
  FlagHashTableClear(&t->fxGroupIndex);
  return 0;
}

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

void ParticleDefTableSetCurrent(ParticleDefTable* t) { gCurrent = t; }
ParticleDefTable* ParticleDefTableGetCurrent() { return gCurrent; }
ParticleDefTable* ParticleDefTableBuiltin() { return &gBuiltin; }

ParticleEmitterDef* ParticleDefFind(const char* name) {
  if (!gCurrent || !name) return nullptr;
  return static_cast<ParticleEmitterDef*>(FlagHashTableGet(&gCurrent->emitterIndex, name, nullptr));
}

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
  ParticleDefsParseText(table, static_cast<const char*>(text));
  MemFree(text);
  return 0;
}

int ParticleDefsFileCallback(const char* path, void* table) {
  if (path && table) ParticleDefsLoadFile(static_cast<ParticleDefTable*>(table), path);
  return 0;
}

int ParticleDefsLoadAll() {
  return FileAccess_WalkFiles("PARTICLES", nullptr, FILEACCESS_RESULT_PATH, WalkLoad, &gBuiltin);
}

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

int ParticleSysInit() {
  Mat3FromEulerZYX(&gParticleQuarterTurn, 0.0f, 0.0f, 1.57f);
  if (!gBatchMade) {
    const int bytes = PARTICLE_BATCH_CAPACITY * static_cast<int>(sizeof(ParticleQuad));
    ParticleQuad* buffer =
        static_cast<ParticleQuad*>(MemAllocParticles(static_cast<size_t>(bytes)));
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

void ParticleSysShutdown() {
  if (gBuiltinMade) ParticleDefTableFree(&gBuiltin);
  gBuiltinMade = false;
  gCurrent = nullptr;
  if (gBatchMade) MemFree(gBatch.buffer);
  memset(&gBatch, 0, sizeof gBatch);
  gBatchMade = false;
}

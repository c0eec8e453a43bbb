// Animation collections: the read-only registries that choose animations by name. Per-model
// travel animations chosen by angle, speed and curvature; death animations chosen by hit zone
// and limits; hit-animation tables; animation lists drawn at random without repeating the last
// draw per object; and the animation-action texts fired at animation frames. AnimInit fills them
// at start-up from the data categories "ANIMLIST", "TRAVEL_ANIM", "DIE_ANIM", "HIT_ANIM",
// "ANIACTION" and the model folders of "MODEL_CONFS".
// Depends on: core (files and data categories, hash tables, lists, random, the game log),
// datatypes (typed records: "TravelAnimCollection", "DieAnimCollection"), objects/res.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ResNode;

// Mirrors of the record types of the data set's type headers (32-bit layout).
struct TravelAnimEntry {
  char name[32];  // empty: a free slot
  float distance;
  float frames;  // 0 reads as 30
  float radius;
  float speed;      // derived: distance / (frames x 16)
  float curvature;  // derived: 1 / radius (0 for radius 0)
  float angle;      // degrees in the file, radians once loaded
};
enum { TRAVEL_ANIM_ENTRIES = 256 };
struct TravelAnimCollection {
  char name[64];
  int32_t count;  // used entries, sorted first
  TravelAnimEntry entries[TRAVEL_ANIM_ENTRIES];
};
static_assert(sizeof(TravelAnimEntry) == 56, "travel entry layout");
static_assert(offsetof(TravelAnimCollection, entries) == 68, "travel collection layout");

struct DieAnimEntry {
  char zone[32];  // hit-zone key; empty: a free slot
  char anim[64];
  float limit;
  float distance;
  float frames;
  float spare;
  float speed2;
  float distance2;
  float frames2;
  uint32_t word124;
  uint32_t word128;
  float speed;
  float top;
  float range;  // derived: top - speed
  uint8_t kind;
  uint8_t pad[3];
};
enum { DIE_ANIM_ENTRIES = 128 };
struct DieAnimCollection {
  int32_t count;
  int32_t number;
  uint8_t reserved0[44];
  char text[64];
  float factor;
  uint32_t word120;
  uint32_t word124;
  uint32_t word128;
  uint8_t reserved1[80];
  int32_t word212;
  DieAnimEntry entries[DIE_ANIM_ENTRIES];
};
static_assert(sizeof(DieAnimEntry) == 148, "death entry layout");
static_assert(offsetof(DieAnimEntry, kind) == 144, "death entry layout");
static_assert(offsetof(DieAnimCollection, text) == 52, "death header layout");
static_assert(offsetof(DieAnimCollection, factor) == 116, "death header layout");
static_assert(offsetof(DieAnimCollection, word212) == 212, "death header layout");
static_assert(offsetof(DieAnimCollection, entries) == 216, "death collection layout");

// Start-up: 0 or the first negative step's code.
int AnimInit();
// Checks the mirrors above against the record types: 0, -1 (a logged lockup).
int AnimCheckMirrors();

// Animation lists.
int AnimListsLoad();
int AnimListLoadFile(const char* path);
// A list name draws one member for the object (never the one it drew last); any other name is
// itself; then the RESSUB_GROUP resource of that name, or null.
ResNode* AnimListPick(uint32_t objectId, const char* name);
// The name the list draws (null when name is no list or an empty one).
const char* AnimListDraw(uint32_t objectId, const char* name);
int AnimListReset();
void AnimListSeed(uint32_t seed);
void AnimListsFree();
int AnimListsReload();

// Collections and tables: one file under a name (null: the file name up to its first '.').
int AnimTravelLoad(const char* name, const char* path);
int AnimDieLoad(const char* name, const char* path);
int AnimHitLoad(const char* name, const char* path);
int AnimActionFileLoad(const char* path);
int AnimTravelLoadAll();
int AnimDieLoadAll();
int AnimHitLoadAll();

TravelAnimCollection* AnimTravelCollectionGet(const char* name);
// Eight entries bracketing the angle, speed and curvature (algorithm in animcoll.cpp); a
// collection without used entries gives eight nulls and -1.
int AnimTravelPick(TravelAnimCollection* c, float angle, float speed, float curvature,
                   TravelAnimEntry* out[8]);
// The one-field bracket over count entries (sorted by that field within the run): the lower and
// upper entries (indices, -1 when count is 0) and their run lengths.
int AnimTravelBracketAngle(TravelAnimEntry* entries, int count, float value, int* lower,
                           int* lowerRun, int* upper, int* upperRun);
int AnimTravelBracketSpeed(TravelAnimEntry* entries, int count, float value, int* lower,
                           int* lowerRun, int* upper, int* upperRun);
int AnimTravelBracketCurvature(TravelAnimEntry* entries, int count, float value, int* lower,
                               int* lowerRun, int* upper, int* upperRun);

const char* AnimDiePick(const char* name, const char* zone, int kind, float speedLimit, float limit,
                        DieAnimEntry** outEntry);
DieAnimCollection* AnimDieGet(const char* name);
const char* AnimDieGetText(const char* name);
float AnimDieGetFactor(const char* name);
int AnimDieGetNumber(const char* name);
int AnimDieGetHeader(const char* name, const char** text, float* factor, uint32_t* word120,
                     uint32_t* word124, uint32_t* word128, int32_t* word212);
const char* AnimHitGet(const char* name, const char* key);
// The action text of an animation-action key ("<group>.<animation>.<frame>"), or null.
const char* AnimActionText(const char* key);

int AnimTravelInit();
int AnimTravelReload();
int AnimDieInit();
int AnimDieReload();
int AnimHitInit();
int AnimHitReload();
int AnimActionsLoad();
int AnimActionsReload();
int AnimReloadAll();

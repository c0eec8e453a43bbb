// Bone and terrain effects: a model's joints start effect groups (footsteps, dust, splashes)
// where they touch the ground. Bone-action templates per model ("MODEL_CONFS", folder
// "<model>/boneeffects") name a joint, an offset and a collision mode and give the action a
// type word; terrain-effect sets per terrain, model and type ("TERRAIN_CONFS", folders
// "boneeffects/<terrain>/<model>/<type>") say which effect groups start on touching, while
// touching or on leaving the ground, and at which speeds. Bone-action objects
// (OBJSUB_BONEACTION) under a skinned display object watch their joint each frame.
// Depends on: core (tables, lists, files, maths, the game log), objects (the object tree,
// skeletons, ground probes, key animations, velocity channels, effect groups through
// ObjFxServices, attachments).
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "core/vecmath.h"
#include "objects/obj.h"

enum { BONE_TEXT_SIZE = 64 };

// Offset types, collision modes.
enum { BONE_OFFSET_BINDSPACE = 0, BONE_OFFSET_JOINTSPACE = 1, BONE_OFFSET_NONE = 2 };
enum { BONE_COLLISION_GROUNDCOL = 0, BONE_COLLISION_LOCALSPACE = 1 };

// The body of OBJSUB_BONEACTION; a template has the same layout (header zeroed but for the
// subtype byte 30).
struct ObjBoneAction {
  Obj obj;
  int32_t offsetType;
  int32_t collisionMode;
  char jointName[BONE_TEXT_SIZE];
  int32_t jointIndex;  // objects only: resolved at creation
  Vec3 offset;
  float threshold;
  char type[BONE_TEXT_SIZE];
  uint32_t touching;
  uint32_t lastGroundId;
  List effects;  // BoneActionEffect records of the effects it keeps running
};
struct BoneActionEffect {
  uint32_t id;
  int32_t attachMode;
  int32_t emitLocation;
};

// Terrain effects.
enum { TERRAIN_ONSTARTTOUCH = 1, TERRAIN_ONENDTOUCH = 2, TERRAIN_WHILETOUCHING = 4 };
enum {
  TERRAIN_ORIENT_SPLINE = 0,
  TERRAIN_ORIENT_BONE = 1,
  TERRAIN_ORIENT_GROUND = 2,
  TERRAIN_ORIENT_NONE = 3,
};
enum { TERRAIN_ATTACH_NONE = 0, TERRAIN_ATTACH_BONE = 1 };
enum { TERRAIN_AT_GROUND = 0, TERRAIN_AT_TESTPOINT = 1 };
struct TerrainEffect {
  int32_t trigger;
  List groups;  // effect-group names
  int32_t orientation;
  int32_t attachMode;
  int32_t emitLocation;
  float maxSpeed;  // units per ms; 0: no upper bound
  float minSpeed;
};
struct TerrainEffectSet {
  char terrain[BONE_TEXT_SIZE];
  char model[BONE_TEXT_SIZE];
  char type[BONE_TEXT_SIZE];
  List entries;  // TerrainEffect
};

// Reads every bone-action template and terrain-effect file; 0 or a listing's negative code.
int BoneEffectsLoad();
// One template file for a model; 0, -1 for a null argument, or the read's code.
int BoneEffectTemplateLoad(const char* path, const char* model);
// Appends a copy of the template to the model's list; 0, -1 null argument, -2 no list.
int BoneEffectTemplateAdd(const char* model, const ObjBoneAction* templ);
// The model's templates (null when it has none).
List* BoneEffectTemplates(const char* model);
// The set of (model, type, terrain), made empty when absent and create is set; or null.
TerrainEffectSet* TerrainEffectGet(const char* model, const char* type, const char* terrain,
                                   int create);
// One terrain-effect file into the set of (model, type, terrain); 0, -1, or the read's code.
int TerrainEffectFileLoad(const char* path, const char* model, const char* type,
                          const char* terrain);
// Appends a zeroed entry with an empty effect-group list; null without memory.
TerrainEffect* TerrainEffectEntryAdd(TerrainEffectSet* set);
// Frees the template and terrain tables with every list in them.
void HitFX_FreeBoneEffects();

// Bone-action objects for the model's templates, last among the display object's children;
// 0, -1 no templates or no skeleton child.
int ObjBoneEffectsCreate(const char* model, Obj* display);
// The per-frame update of a bone action; 0.
int ObjBoneActionUpdate(Obj* boneAction);
// Starts the terrain effects of (model, type, terrain) that the touch state calls for.
void ObjBoneActionFire(ObjBoneAction* ba, const char* model, const char* type, const char* terrain,
                       int create, float speed, int touching, const Vec3* testPoint,
                       const Vec3* groundPoint, const Mat34* world, const Vec3* groundNormal,
                       Obj* owner, Obj* skeleton, int fresh);
// Fires the terrain effects once as a touch start at a point.
void BoneEffectFireAt(const char* model, const char* type, const char* terrain, const Vec3* point,
                      float speed, Obj* owner);
// The subtype table's entries of OBJSUB_BONEACTION (step, release).
void ObjBoneActionRegister();

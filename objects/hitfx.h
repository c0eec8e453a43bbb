// Hit effects: which effect group shows where a projectile hits something, how it is turned,
// whether it sticks to the target and whether the projectile passes through. The choice is
// data: a key table filled from the damage-template files ("prefix.CATEGORY.third[.fourth]" =
// value), looked up with the hit object's model or collision name, a category, the projectile's
// name and gun, falling back to "default". Also the hit callback that projectiles get.
// Depends on: core (key table, files, maths, the game log), objects (the object tree, effect
// groups, display and collision objects, attachments, velocity channels, world transforms,
// programs' events), objects/boneeffects (loaded first by HitFX_Init).
#pragma once
#include <stdint.h>

#include "core/flaghash.h"
#include "core/vecmath.h"

struct Obj;

// A projectile's hit: the object hit, where and from which direction, the shooter's gun; what a
// collision actor's hit record adds (zero in the "shot" event's record of the program actions).
struct ObjProjectileHit {
  Obj* object;
  Vec3 position;
  Vec3 direction;
  uint16_t gun;
  uint32_t jointHit = 0;  // the hit is on a hit box of a skeleton joint
  Vec3 normal = {0, 0, 0};
  int32_t joint = 0;
  Vec3 jointPoint = {0, 0, 0};       // the hit point in the joint's space
  const char* projectile = nullptr;  // the projectile's name (null: "default")
  const char* part = nullptr;        // the name of the hit box or mesh part hit (null: none)
};

// Rotation spaces of a hit effect.
enum { HITFX_ROT_BONE = 0, HITFX_ROT_ROOT = 1, HITFX_ROT_OBJ = 2, HITFX_ROT_CAM = 3 };
// Lookup flags of HitFX_GetValue.
enum { HITFX_KEY_PART = 0x1, HITFX_KEY_PROJECTILE = 0x2, HITFX_KEY_GUN = 0x4 };
enum { HITFX_KEY_MAX = 255 };

// The key table (created on first use).
FlagHashTable* HitFX_Keys();

// Start-up step: bone and terrain effects, then every damage template; 0 or a negative code.
int HitFX_Init();
// One template file (0, -1 null path, or the read's code); every template file of the
// category "HITFX_DAMAGE_TEMPLATES" (0, or the listing's code).
int HitFX_LoadTemplateFile(const char* path);
int HitFX_LoadTemplates();
// Empties the key table and the bone and terrain effects and loads them again.
int HitFX_Reload();
void HitFX_FreeKeys();

// A value of the key table, null when absent. With a hit: the third part is the projectile
// name (flag 2) or "default"; flag 4 tries ".gun<n>" first, flag 1 then ".<part>", then the
// three-part key. Without a hit: "prefix.category.default".
const char* HitFX_GetValue(const char* prefix, const char* category, int flags,
                           const ObjProjectileHit* hit);
// The third key part of a gun's entries: "gun<n>".
enum { HITFX_GUN_PART_SIZE = 12 };
const char* HitFX_GunPart(uint16_t gun, char out[HITFX_GUN_PART_SIZE]);
// The rotation space (0..3), the attach and the penetrate switches (0, 1) of a key, with a null
// third part from the two-part key; then from the "default" key.
int HitFX_GetRotSpace(const char* prefix, const char* category, const char* third);
int HitFX_GetAttach(const char* prefix, const char* category, const char* third);
int HitFX_GetPenetrate(const char* prefix, const char* category, const char* third);
// Creates the effect at the hit on target (or placed freely by other): 0, -1, -2.
int HitFX_Spawn(const char* effect, Obj* target, const ObjProjectileHit* hit, Obj* other,
                int rotSpace, int attach);
// The hit callback of projectiles (event 2 a hit): 1 the projectile goes on, 0 it was
// consumed, -1 another event.
int HitFX_ProjectileHit(int event, Obj* actor, void* a, void* b);

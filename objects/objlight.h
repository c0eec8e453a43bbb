// The light object record (OBJSUB_LIGHTRES): one light of the scene in one of the 256 light
// groups. The record only: the light's set-up, actions and per-frame update come with the light
// module; the render lists, the light upload and the light passes read these fields.
// Depends on: objects/obj, core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;

// Light kinds.
enum {
  LIGHT_AMBIENT = 1,
  LIGHT_DIRECTIONAL = 2,
  LIGHT_POINT = 4,
  LIGHT_SPOT = 8,
  LIGHT_HEMI = 16,
};

// Light flags.
enum {
  LIGHT_FLAG_GLOBAL = 0x1,
  LIGHT_FLAG_FROM_RES = 0x2,
  LIGHT_FLAG_OFF = 0x4,  // partner only: not lit itself
  LIGHT_FLAG_NO_SPECULAR = 0x8,
  LIGHT_FLAG_NO_DIFFUSE = 0x10,
  LIGHT_FLAG_ANIMATED = 0x20,
  LIGHT_FLAG_GROUP_SHADOW = 0x40,
  LIGHT_FLAG_SHADOWED = 0x80,
  LIGHT_FLAG_SHADOW_PASS = 0x100,
};

struct ObjLightRes {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  char groupName[OBJ_NAME_SIZE];
  uint8_t applied;
  int32_t kind;
  int32_t group;
  ResNode* resource;
  uint32_t flags;
  uint32_t partnerId;
  float color[3], colorAlpha;
  float specularColor[3], specularAlpha;
  float intensity;
  float specularIntensity;
  float shadowIntensity;
  float ambientColor[3], ambientAlpha;
  float ambientIntensity;
  float diffuse[4];   // derived
  float specular[4];  // derived
  float ambient[4];   // derived
  Mat34 matrix;
  Vec3 position;
  Vec3 rotation;
  Vec3 direction;
  float spotAngle, spotExponent, spotRadius, spotFalloff;
  uint32_t projTexture;
  float attConstant, attLinear, attQuadratic;
  uint32_t ownTransform;
  float shadowRange;
  float shadowSplit;
  float pointRadius, pointFalloff;
  float hemiParamA, hemiParamB;
  float spotShadowParam;
  float pointRange;     // derived
  float spotConeAngle;  // derived, degrees
  float spotRange;      // derived
  float pointBound;     // derived: the culling radius of a point light
  float spotBound;      // derived
};

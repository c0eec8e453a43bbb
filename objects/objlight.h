// Light objects (OBJSUB_LIGHTRES): one light of the scene (ambient, directional, point, spot or
// hemisphere) in one of the 256 light groups: a child of the folder "light_group<n>" and an item
// of the renderer's light-group list n. Set up from a light resource (RESSUB_LIGHT) or by the
// light actions; each frame the update derives its colours, place, direction and effective reach,
// which the light upload, the culling and the light passes read.
// Depends on: objects/obj (tree, folders, the renderer's services), objects/res (resources and
// their name parameters), objects/objxform (world transforms), objects/objquery (velocity and
// key-animation children), objects/objkan, core (maths, the game log).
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
  LIGHT_FLAG_KEEP_CHANNEL = 0x200,  // the light actions do not move its velocity channel
};

// The light resource payload (RESSUB_LIGHT, little-endian): kind byte, flag byte, position,
// direction, colour, intensity, shadow intensity, shadow range, four kind-specific floats, and
// the offset of the name text (from its own field) at LIGHT_RES_TEXT.
enum {
  LIGHT_RES_KIND = 0,
  LIGHT_RES_FLAGS = 1,
  LIGHT_RES_POSITION = 4,
  LIGHT_RES_DIRECTION = 16,
  LIGHT_RES_COLOUR = 28,
  LIGHT_RES_INTENSITY = 40,
  LIGHT_RES_SHADOW_INTENSITY = 44,
  LIGHT_RES_SHADOW_RANGE = 48,
  LIGHT_RES_PARAMS = 52,  // spot: cone angle, exponent, linear, quadratic; point: linear, quadratic
  LIGHT_RES_TEXT = 104,
  LIGHT_RES_SIZE = 108,
};
// Payload flag bits: 0x1 global (light group 31), 0x2, 0x4, 0x8, 0x10 as the object flags, 0x20
// the group's shadow intensity (object flag 0x40).
enum { LIGHT_RES_FLAG_GLOBAL = 0x1, LIGHT_RES_FLAG_GROUP_SHADOW = 0x20 };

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

// Light groups are 0 to 255; every group number is clamped so.
inline int ObjLightClampGroup(int group) { return group < 0 ? 0 : (group > 255 ? 255 : group); }

// Creates a light bound to a RESSUB_LIGHT resource (null: one the actions set up), unlinked, with
// its name (null: the resource's), group name and group, then places it in its group's folder;
// 0 with *out set (left alone when memory ran out), -1 for a null out.
int ObjLightCreate(Obj** out, ResNode* res, const char* name, const char* groupName, int group);
// Derives pointRange, spotConeAngle and spotRange from the attenuation so that a light ends where
// its contribution falls to 0.01 (with discretisation on: the nominal values). Never negative, the
// cone never NaN: a light whose brightest component is below 0.01 reaches nothing.
void ObjLightComputeRanges(ObjLightRes* light);
// Inserts the light (unlinked first) into its group's folder, ordered by resource name; an
// applied light also moves to its group's list.
void ObjLightJoinGroup(ObjLightRes* light);
// Out of every light-group list, into its group's; marks it as in the lists.
void ObjLightMoveGroup(ObjLightRes* light);
// The set-up from the resource (nothing for null, applied or resource-less lights).
void ObjLightApplyRes(ObjLightRes* light);
// The per-frame update (the OBJSUB_LIGHTRES step): set-up when not applied, then the refresh.
void ObjLightUpdate(ObjLightRes* light);
// The derived values: transform, direction, colour products, ranges and culling bounds.
void ObjLightRefresh(ObjLightRes* light);

// The parameters of the light actions: colours as 0..255 integers; angles in degrees. Positions
// and direction angles come already brought into the world by the program's vector rules.
struct ObjLightActionParams {
  Vec3 position;
  Vec3 angles;
  int color[3];
  float intensity;
  int separateSpecular;
  int specularColor[3];
  int specularIntensitySwitch;
  float specularIntensity;
  float radius, falloff;
  float spotAngle, spotExponent;
  float spotShadowParam;
  int shadow, sun;
  float shadowIntensity;
  int shadowRangeSwitch;
  float shadowRange;
  float shadowSplit;
  const char* projTexture;
  int ambientColor[3];
  float ambientIntensity;
  float hemiParamA, hemiParamB;
};
int ObjLightSetPoint(ObjLightRes* light, Obj* velocity, const ObjLightActionParams* p);
int ObjLightSetSpot(ObjLightRes* light, Obj* velocity, const ObjLightActionParams* p);
int ObjLightSetAmbient(ObjLightRes* light, const ObjLightActionParams* p);
int ObjLightSetHemi(ObjLightRes* light, const ObjLightActionParams* p);
int ObjLightSetDirectional(ObjLightRes* light, Obj* velocity, const ObjLightActionParams* p);
// Kills what the 257 light-group folders hold: with null everything, with a name the lights of
// that group name and every object there that is not a light; 0.
int ObjLightWipe(const char* groupName);
// Installs the light's step in the subtype table.
void ObjLightRegister();

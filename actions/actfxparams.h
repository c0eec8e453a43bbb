// The instruction params of the light, environment-map and screen-effect, effect-group,
// destruction and physics actions, and the destructible models' params block: C++ mirrors of the
// record types of data/prod/headers/core_statemachines_datatypes.h at their byte positions.
// ActFxParamsCheckMirrors compares them with the type registry once at start-up.
// Depends on: actions/actparams (the shared records), datatypes/psmsets (the params-block head).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "actions/actparams.h"
#include "datatypes/psmsets.h"

// Fixes the length of the four per-part arrays in SM_DestructSM_Params. Raising it by one grows
// the block by 76 bytes, a 64-byte name and three 4-byte values, and shifts the fields behind the
// names, so the offset asserts there stop the build.
enum { SM_DESTRUCT_PARTS = 32 };

// ---- Lights ------------------------------------------------------------------------------------

struct SM_BlendAmbientLight_Params {
  // The blend records pair a switch with its target: a zero switch leaves that property of the
  // light as it is. This one covers r, g and b together, whose targets are in steps of 1/255, so
  // 255 is written to the light as 1.0.
  int32_t useColor;
  int32_t r;
  int32_t g;
  int32_t b;
  int32_t useIntensity;
  float intensity;
  // Length of the blend in milliseconds. Zero or less makes the first call finish it.
  int32_t ms;
  // The start fields are scratch space, not input. The handler fills them from the light on its
  // first call and interpolates from them on the later ones, so the record has to stay writable
  // while the blend runs.
  int32_t startR;
  int32_t startG;
  int32_t startB;
  float startIntensity;
};
// The size check catches a field that is added, dropped or resized, here 11 words of 4 bytes for
// 44. It cannot see two fields of equal size change places, so the order needs care of its own.
static_assert(sizeof(SM_BlendAmbientLight_Params) == 44, "SM_BlendAmbientLight_Params");

// Carries two sets of colour, intensity and value. The light keeps the second set's colour and
// intensity in its specular fields, so r2, g2, b2 and intensity2 end up there.
struct SM_BlendHemiAmbientLight_Params {
  int32_t useColor1;
  int32_t r1;
  int32_t g1;
  int32_t b1;
  int32_t useIntensity1;
  float intensity1;
  // Switch for the light's hemiParamA. useValueB below does the same for hemiParamB.
  int32_t useValueA;
  float valueA;
  int32_t useColor2;
  int32_t r2;
  int32_t g2;
  int32_t b2;
  int32_t useIntensity2;
  float intensity2;
  int32_t useValueB;
  float valueB;
  int32_t ms;
  // Start colours are held as whole steps of 1/255, while the start intensities stay floats. A
  // light channel of 0.5 is therefore remembered as 127.
  int32_t startColor1[3];
  float startIntensity1;
  float startValueA;
  int32_t startColor2[3];
  float startIntensity2;
  float startValueB;
};
static_assert(sizeof(SM_BlendHemiAmbientLight_Params) == 108, "SM_BlendHemiAmbientLight_Params");

// Position is kept in the light's velocity object and the remaining targets in the light itself,
// so the blend needs both to exist.
struct SM_BlendPointLight_Params {
  int32_t usePos;
  // Non-zero makes x, y and z an offset from startPos. With a start x of 10 and x set to 5, the
  // blend ends at 15 instead of 5.
  int32_t relative;
  float x;
  float y;
  float z;
  int32_t useDiffuse;
  int32_t dr;
  int32_t dg;
  int32_t db;
  int32_t useDiffuseIntensity;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  // valueA is the target for the light's radius, and valueB below the one for its falloff.
  int32_t useValueA;
  float valueA;
  int32_t useValueB;
  float valueB;
  int32_t ms;
  // The third colour is the light's ambient colour, and thirdIntensity the target for its ambient
  // intensity.
  int32_t useThird;
  int32_t tr;
  int32_t tg;
  int32_t tb;
  int32_t useThirdIntensity;
  float thirdIntensity;
  float startPos[3];
  int32_t startDiffuse[3];
  float startDiffuseIntensity;
  int32_t startSpecular[3];
  float startSpecularIntensity;
  int32_t startThird[3];
  int32_t startThirdIntensity;
  float startValueA;
  float startValueB;
};
static_assert(sizeof(SM_BlendPointLight_Params) == 180, "SM_BlendPointLight_Params");

// Extends the point light's set of targets with a rotation and four cone values. The fields do not
// line up with SM_BlendPointLight_Params after z, so the two records cannot share a pointer.
struct SM_BlendSpotLight_Params {
  int32_t usePos;
  int32_t relative;
  float x;
  float y;
  float z;
  int32_t useRot;
  // Non-zero adds the start rotation to the target. The targets rx, ry and rz are in degrees,
  // while startRot holds the radians read from the velocity object.
  int32_t rotRelative;
  float rx;
  float ry;
  float rz;
  int32_t useDiffuse;
  int32_t dr;
  int32_t dg;
  int32_t db;
  int32_t useDiffuseIntensity;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  // First of four switch and target pairs, in order the light's angle, exponent, radius and
  // falloff. startSpot keeps the starting values in the same order.
  int32_t useSpot1;
  float spot1;
  int32_t useSpot2;
  float spot2;
  int32_t useSpot3;
  float spot3;
  int32_t useSpot4;
  float spot4;
  int32_t ms;
  int32_t useThird;
  int32_t tr;
  int32_t tg;
  int32_t tb;
  int32_t useThirdIntensity;
  float thirdIntensity;
  float startPos[3];
  float startRot[3];
  int32_t startDiffuse[3];
  float startDiffuseIntensity;
  int32_t startSpecular[3];
  float startSpecularIntensity;
  int32_t startThird[3];
  int32_t startThirdIntensity;
  float startSpot[4];
};
static_assert(sizeof(SM_BlendSpotLight_Params) == 236, "SM_BlendSpotLight_Params");

// Has no position, only a rotation, and no third colour.
struct SM_BlendDirectionalLight_Params {
  int32_t useRot;
  int32_t rotRelative;
  float rx;
  float ry;
  float rz;
  int32_t useDiffuse;
  int32_t dr;
  int32_t dg;
  int32_t db;
  int32_t useDiffuseIntensity;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  int32_t ms;
  // Switch and target in one for the light's shadowSplit. 0 leaves the split as it is, so a blend
  // to exactly 0 cannot be asked for, and targets are whole numbers.
  int32_t value;
  float startRot[3];
  int32_t startDiffuse[3];
  float startDiffuseIntensity;
  int32_t startSpecular[3];
  float startSpecularIntensity;
  float startValue;
};
static_assert(sizeof(SM_BlendDirectionalLight_Params) == 124, "SM_BlendDirectionalLight_Params");

// One channel's switch and target. The value goes to the light undivided, so 1.0 here equals 255
// in the blend records.
struct SM_LightColorPart {
  int32_t use;
  float value;
};
static_assert(sizeof(SM_LightColorPart) == 8, "SM_LightColorPart");

// The eight parts stand in the order the handler walks them, and start uses the same index:
// start[3] belongs to diffuseIntensity and start[7] to specularIntensity.
struct SM_SetLightColor_Params {
  SM_LightColorPart diffuseR;
  SM_LightColorPart diffuseG;
  SM_LightColorPart diffuseB;
  SM_LightColorPart diffuseIntensity;
  SM_LightColorPart specularR;
  SM_LightColorPart specularG;
  SM_LightColorPart specularB;
  SM_LightColorPart specularIntensity;
  uint32_t ms;
  // mul and add make the eight values relative to what the light holds on the first call, and add
  // wins when both are set. For an intensity of 0.5 and a value of 0.2, add aims at 0.7 and mul at
  // 0.1.
  int32_t mul;
  int32_t add;
  float start[8];
};
static_assert(sizeof(SM_SetLightColor_Params) == 108, "SM_SetLightColor_Params");

// A create record has no start fields, because its handler applies it in a single call. Apart from
// the two specular switches the values have no switch, so a zero is set rather than skipped.
struct SM_CreatePointLight_Params {
  float x;
  float y;
  float z;
  int32_t r;
  int32_t g;
  int32_t b;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  // Becomes the light's radius, and valueB its falloff. tr, tg, tb and thirdIntensity become the
  // ambient colour and intensity.
  float valueA;
  float valueB;
  int32_t tr;
  int32_t tg;
  int32_t tb;
  float thirdIntensity;
};
static_assert(sizeof(SM_CreatePointLight_Params) == 76, "SM_CreatePointLight_Params");

struct SM_CreateSpotLight_Params {
  float x;
  float y;
  float z;
  float rx;
  float ry;
  float rz;
  int32_t r;
  int32_t g;
  int32_t b;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  // Angle, exponent, radius and falloff, in the order of spot1 to spot4 in the blend record.
  float spot[4];
  int32_t shadow;
  // Name of the projected texture. As a char array it needs no alignment, but its 64 bytes keep
  // the integers behind it on 4-byte positions.
  char image[SM_NAME_SIZE];
  int32_t tr;
  int32_t tg;
  int32_t tb;
  float thirdIntensity;
  float spotValue5;
};
static_assert(sizeof(SM_CreateSpotLight_Params) == 168, "SM_CreateSpotLight_Params");

struct SM_CreateAmbientLight_Params {
  int32_t r;
  int32_t g;
  int32_t b;
  float intensity;
};
static_assert(sizeof(SM_CreateAmbientLight_Params) == 16, "SM_CreateAmbientLight_Params");

// The second colour and intensity2 are handed on as the light's specular ones, matching the fields
// that SM_BlendHemiAmbientLight_Params later blends.
struct SM_CreateHemiAmbientLight_Params {
  int32_t r1;
  int32_t g1;
  int32_t b1;
  float intensity1;
  float valueA;
  int32_t r2;
  int32_t g2;
  int32_t b2;
  float intensity2;
  float valueB;
};
static_assert(sizeof(SM_CreateHemiAmbientLight_Params) == 40, "SM_CreateHemiAmbientLight_Params");

// The handler for this record fails without a velocity object, while the point and spot ones
// accept a light that has none.
struct SM_CreateDirectionalLight_Params {
  float rx;
  float ry;
  float rz;
  int32_t r;
  int32_t g;
  int32_t b;
  float diffuseIntensity;
  int32_t useSpecular;
  int32_t sr;
  int32_t sg;
  int32_t sb;
  int32_t useSpecularIntensity;
  float specularIntensity;
  int32_t shadow;
  int32_t sun;
  // Becomes the shadow intensity. directionalValue at the end becomes the shadow split, the value
  // that the directional blend can change later.
  float shadowValue;
  int32_t useShadowRange;
  float shadowRange;
  float directionalValue;
};
static_assert(sizeof(SM_CreateDirectionalLight_Params) == 76, "SM_CreateDirectionalLight_Params");

struct SM_LightGroupSetShadIntensity_Params {
  // 0 to 255 name one group, and 256 sets the default for the groups without their own value. A
  // higher group, or an intensity outside 0 to 1, is ignored.
  uint32_t group;
  float intensity;
};
static_assert(sizeof(SM_LightGroupSetShadIntensity_Params) == 8,
              "SM_LightGroupSetShadIntensity_Params");

struct SM_LightGroup_Params {
  int32_t group;
};
static_assert(sizeof(SM_LightGroup_Params) == 4, "SM_LightGroup_Params");

struct SM_LightsDiscretize_Params {
  int32_t on;
  // A negative count makes the handler leave the current setting alone, whatever the on field
  // says.
  int32_t steps;
};
static_assert(sizeof(SM_LightsDiscretize_Params) == 8, "SM_LightsDiscretize_Params");

// light names a light resource and joint a joint of the owner. The new light becomes the owner's
// child.
struct SM_AttachLight_Params {
  char light[SM_NAME_SIZE];
  char joint[SM_NAME_SIZE];
  // Speed for the light's key animation. Zero or less keeps the speed the animation already has.
  float speed;
};
static_assert(sizeof(SM_AttachLight_Params) == 132, "SM_AttachLight_Params");

struct SM_SetProjShad_Params {
  uint32_t on;
  // The height of the shadow's plane, then the three parts of its colour. They are read only when
  // the shadow goes from off to on.
  float values[4];
};
static_assert(sizeof(SM_SetProjShad_Params) == 20, "SM_SetProjShad_Params");

// ---- Environment maps, sky, screen effects -----------------------------------------------------

struct SM_SetSphereMap_Params {
  char image[SM_NAME_SIZE];
};
static_assert(sizeof(SM_SetSphereMap_Params) == 64, "SM_SetSphereMap_Params");

struct SM_SetCubeMap_Params {
  char image[SM_NAME_SIZE];
};
static_assert(sizeof(SM_SetCubeMap_Params) == 64, "SM_SetCubeMap_Params");

struct SM_SetProxyMap_Params {
  char image[SM_NAME_SIZE];
  int32_t index;
};
static_assert(sizeof(SM_SetProxyMap_Params) == 68, "SM_SetProxyMap_Params");

struct SM_SkyboxSet_Params {
  uint8_t enable;
  // Written out because a char array has an alignment of 1: without these bytes image would start
  // at offset 1 instead of 4, and the size would be 65.
  uint8_t pad[3];
  char image[SM_NAME_SIZE];
};
static_assert(sizeof(SM_SkyboxSet_Params) == 68, "SM_SkyboxSet_Params");

// Same size as SM_SetProxyMap_Params, with a time where that one has an index, so a size check
// cannot tell the two apart.
struct SM_ToneMapping_Params {
  char name[SM_NAME_SIZE];
  int32_t ms;
};
static_assert(sizeof(SM_ToneMapping_Params) == 68, "SM_ToneMapping_Params");

struct SM_PostFx_BlendParam_Params {
  char param[SM_NAME_SIZE];
  float value;
  int32_t ms;
};
static_assert(sizeof(SM_PostFx_BlendParam_Params) == 72, "SM_PostFx_BlendParam_Params");

// The three swipe records are not extensions of each other. frames is at offset 0 here but at 8 in
// the other two, so a handler must use the exact type.
struct SM_Swipe_Params {
  int32_t frames;
  float value;
  int32_t channel;
  int32_t reverse;
  float extent;
};
static_assert(sizeof(SM_Swipe_Params) == 20, "SM_Swipe_Params");

struct SM_Swipe2_Params {
  float from;
  float to;
  int32_t frames;
  float value;
  int32_t channel;
  int32_t reverse;
};
static_assert(sizeof(SM_Swipe2_Params) == 24, "SM_Swipe2_Params");

struct SM_Swipe3_Params {
  float from;
  float to;
  int32_t frames;
  // value2 comes before value, which moves value to offset 16, while SM_Swipe2_Params has it at
  // 12.
  float value2;
  float value;
  int32_t channel;
  float swipeValue3;
  float swipeValue4;
};
static_assert(sizeof(SM_Swipe3_Params) == 32, "SM_Swipe3_Params");

// Has the shape of the light blends: two switch and target pairs, the time, then a start slot for
// each pair.
struct SM_GlowMapPlay_Params {
  int32_t useA;
  float targetA;
  int32_t useB;
  float targetB;
  int32_t ms;
  float startA;
  float startB;
};
static_assert(sizeof(SM_GlowMapPlay_Params) == 28, "SM_GlowMapPlay_Params");

// ---- Effect groups and particles ---------------------------------------------------------------

struct SM_AttachFXGroup_Params {
  char fxGroup[SM_NAME_SIZE];
  char joint[SM_NAME_SIZE];
  int32_t useOffset;
  int32_t jointMode;
  float x;
  float y;
  float z;
  int32_t noDetach;
};
static_assert(sizeof(SM_AttachFXGroup_Params) == 152, "SM_AttachFXGroup_Params");

struct SM_KillFXGroup_Params {
  char fxGroup[SM_NAME_SIZE];
};
static_assert(sizeof(SM_KillFXGroup_Params) == 64, "SM_KillFXGroup_Params");

// Begins like SM_KillFXGroup_Params and adds one word behind the name.
struct SM_CreateFXGroup_Params {
  char fxGroup[SM_NAME_SIZE];
  int32_t realTime;
};
static_assert(sizeof(SM_CreateFXGroup_Params) == 68, "SM_CreateFXGroup_Params");

// The longest of the effect-group records, with five 64-byte names between its words. anim starts
// at 148, target2 at 256 and program at 332, so a word added early shifts all three.
struct SM_AttachFXToActor_Params {
  char fxGroup[SM_NAME_SIZE];
  char joint[SM_NAME_SIZE];
  int32_t jointMode;
  int32_t attachFlag10;
  float attachValue;
  int32_t attachFlag4;
  int32_t attachFlag8;
  char anim[SM_NAME_SIZE];
  int32_t useOffset;
  float x;
  float y;
  float z;
  int32_t attachFlag2;
  int32_t placeOnce;
  float rx;
  float ry;
  float rz;
  int32_t modeB;
  int32_t modeD;
  char target2[SM_NAME_SIZE];
  int32_t target2Mode;
  int32_t realTime;
  int32_t inheritMotion;
  char program[SM_NAME_SIZE];
};
static_assert(sizeof(SM_AttachFXToActor_Params) == 396, "SM_AttachFXToActor_Params");

// One name followed by eleven words: 64 + 11 * 4 = 108.
struct SM_EmitFromMe_Params {
  char fxGroup[SM_NAME_SIZE];
  float x;
  float y;
  float z;
  float angle;
  int32_t optionA;
  int32_t optionB;
  int32_t valueA;
  int32_t valueB;
  float valueC;
  int32_t valueD;
  int32_t valueE;
};
static_assert(sizeof(SM_EmitFromMe_Params) == 108, "SM_EmitFromMe_Params");

struct SM_Projectile_Params {
  char name[SM_NAME_SIZE];
  int32_t lifeMs;
  int32_t modeA;
  int32_t modeB;
  // Sits at offset 76, behind the first name and three words.
  char name2[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Projectile_Params) == 140, "SM_Projectile_Params");

struct SM_UpdateTime_Params {
  // Holds its place so that source stays at offset 4.
  int32_t unused;
  int32_t source;
};
static_assert(sizeof(SM_UpdateTime_Params) == 8, "SM_UpdateTime_Params");

struct SM_FXGEmitMesh_Params {
  char object[SM_NAME_SIZE];
};
static_assert(sizeof(SM_FXGEmitMesh_Params) == 64, "SM_FXGEmitMesh_Params");

// The unused words in the emitter records are part of the layout. Dropping unused0 here would move
// the emitter name from offset 4 to 0 and every later field with it.
struct SM_TweekEmitterEject_Params {
  int32_t unused0;
  char emitter[SM_NAME_SIZE];
  int32_t unused1[2];
  int32_t useRate;
  float ejectionRate;
  int32_t useMax;
  int32_t maxParticles;
  int32_t useTotal;
  int32_t totalParticles;
};
static_assert(sizeof(SM_TweekEmitterEject_Params) == 100, "SM_TweekEmitterEject_Params");

// A switch, three values and two words that only fill the record up to 24 bytes, the stride of the
// six vectors in SM_TweekEmitterPosVel_Params.
struct SM_TweekEmitterVec {
  int32_t use;
  float value[3];
  int32_t unused[2];
};
static_assert(sizeof(SM_TweekEmitterVec) == 24, "SM_TweekEmitterVec");

// The vectors start at offset 80 and follow each other every 24 bytes: pos at 80, posVar at 104,
// vel at 128, up to accVar at 200.
struct SM_TweekEmitterPosVel_Params {
  int32_t unused0;
  char emitter[SM_NAME_SIZE];
  int32_t unused1[3];
  SM_TweekEmitterVec pos;
  SM_TweekEmitterVec posVar;
  SM_TweekEmitterVec vel;
  SM_TweekEmitterVec velVar;
  SM_TweekEmitterVec acc;
  SM_TweekEmitterVec accVar;
};
static_assert(sizeof(SM_TweekEmitterPosVel_Params) == 224, "SM_TweekEmitterPosVel_Params");

// Three groups, each opened by its switch: size at 80, size velocity at 112 and lifetime at 136.
// The unused words between them make up these distances.
struct SM_TweekEmitterDynamics_Params {
  int32_t unused0;
  char emitter[SM_NAME_SIZE];
  int32_t unused1[3];
  int32_t useSize;
  float size;
  float xsize;
  float ysize;
  float sizeVar;
  int32_t unused2[3];
  int32_t useSizeVel;
  float sizeVel;
  float sizeVelVar;
  int32_t unused3[3];
  int32_t useLifetime;
  float lifetime;
  float lifetimeVar;
};
static_assert(sizeof(SM_TweekEmitterDynamics_Params) == 148, "SM_TweekEmitterDynamics_Params");

// The emitter name is at offset 0 here, not at 4 as in the other emitter records, so code cannot
// read the name of any emitter record through one common type.
struct SM_TweekEmitterColor_Params {
  char emitter[SM_NAME_SIZE];
  int32_t blendColor;
  float c1;
  float c2;
  float c3;
  float alpha;
  float b1;
  float b2;
  float b3;
  float balpha;
};
static_assert(sizeof(SM_TweekEmitterColor_Params) == 100, "SM_TweekEmitterColor_Params");

struct SM_TweekEmitterImg_Params {
  int32_t unused0;
  char emitter[SM_NAME_SIZE];
  int32_t unused1[3];
  int32_t useImages;
  // Both resource names are 68 bytes long, four more than SM_NAME_SIZE, so a copy bounded by that
  // constant does not fill them.
  char res_name[68];
  char normals_res_name[68];
  int32_t useFrameDim;
  int32_t frameW;
  int32_t frameH;
  int32_t unused2[2];
  int32_t useFrames;
  char frames[256];
};
static_assert(sizeof(SM_TweekEmitterImg_Params) == 500, "SM_TweekEmitterImg_Params");

// ---- Destruction

struct SM_DestructSM_Params {
  // The head comes first, so a pointer to this block is also a pointer to its SM_ParamsHead. It
  // takes up the 4528 bytes before destructKey.
  SM_ParamsHead head;
  char destructKey[SM_NAME_SIZE];
  int32_t keepModel;
  int32_t randomTint;
  char baseName[SM_NAME_SIZE];
  char hitFx[SM_NAME_SIZE];
  char dmgFx[SM_NAME_SIZE];
  char dieFx[SM_NAME_SIZE];
  // The arrays behind it have room for SM_DESTRUCT_PARTS entries, so a larger count would index
  // past their end.
  int32_t partCount;
  // Each name takes 64 bytes, so the array spans 2048: from offset 4860 up to hitsPerLevel at
  // 6908. The three arrays of 128 bytes that follow end at 7292, where totalHits sits.
  SM_Name partNames[SM_DESTRUCT_PARTS];
  float hitsPerLevel[SM_DESTRUCT_PARTS];
  int32_t partLevel[SM_DESTRUCT_PARTS];
  float partHits[SM_DESTRUCT_PARTS];
  float totalHits;
  int32_t destroyedParts;
};
// The offsets are checked as well as the size, because two errors that cancel out, such as a
// longer head and a dropped name, would leave the total of 7300 unchanged.
static_assert(offsetof(SM_DestructSM_Params, destructKey) == 4528, "destruct params");
static_assert(offsetof(SM_DestructSM_Params, partCount) == 4856, "destruct params");
static_assert(offsetof(SM_DestructSM_Params, hitsPerLevel) == 6908, "destruct params");
static_assert(offsetof(SM_DestructSM_Params, destroyedParts) == 7296, "destruct params");
static_assert(sizeof(SM_DestructSM_Params) == 7300, "destruct params");

struct SM_Destruct_SetDam_Params {
  char part[SM_NAME_SIZE];
  int32_t level;
};
static_assert(sizeof(SM_Destruct_SetDam_Params) == 68, "SM_Destruct_SetDam_Params");

// ---- Physics -----------------------------------------------------------------------------------

struct SM_Phys2d_SetCam_Params {
  // Keeps cam1 at offset 4.
  uint32_t unused;
  uint32_t cam1;
  uint32_t cam2;
  uint32_t cam3;
  uint32_t cam4;
};
static_assert(sizeof(SM_Phys2d_SetCam_Params) == 20, "SM_Phys2d_SetCam_Params");

struct SM_Phys2d_Init_Params {
  uint32_t dynamic;
  uint32_t inherit;
};
static_assert(sizeof(SM_Phys2d_Init_Params) == 8, "SM_Phys2d_Init_Params");

// The 2D shapes have their mass as the last field, while the 3D sphere and box have it first.
struct SM_Phys2d_AddCircle_Params {
  float radius;
  float offsetX;
  float offsetY;
  float mass;
};
static_assert(sizeof(SM_Phys2d_AddCircle_Params) == 16, "SM_Phys2d_AddCircle_Params");

struct SM_Phys2d_AddLineSegment_Params {
  float ax;
  float ay;
  float bx;
  float by;
  float radius;
  float mass;
};
static_assert(sizeof(SM_Phys2d_AddLineSegment_Params) == 24, "SM_Phys2d_AddLineSegment_Params");

struct SM_Phys2d_AddPolygon_Params {
  char model[SM_NAME_SIZE];
  float mass;
};
static_assert(sizeof(SM_Phys2d_AddPolygon_Params) == 68, "SM_Phys2d_AddPolygon_Params");

struct SM_Phys2d_AddBox_Params {
  float width;
  float height;
  float mass;
};
static_assert(sizeof(SM_Phys2d_AddBox_Params) == 12, "SM_Phys2d_AddBox_Params");

// The 2D joint records that name an actor all open with name and actor, so their own values begin
// at offset 128.
struct SM_Phys2d_PinJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float anchorA[2];
  float anchorB[2];
};
static_assert(sizeof(SM_Phys2d_PinJoint_Params) == 144, "SM_Phys2d_PinJoint_Params");

struct SM_Phys2d_SlideJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float anchorA[2];
  float anchorB[2];
  float distance;
};
static_assert(sizeof(SM_Phys2d_SlideJoint_Params) == 148, "SM_Phys2d_SlideJoint_Params");

struct SM_Phys2d_PivotJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float pivot[2];
};
static_assert(sizeof(SM_Phys2d_PivotJoint_Params) == 136, "SM_Phys2d_PivotJoint_Params");

// The first vector is anchorB, at the offset where the pin, slide and spring records keep anchorA.
struct SM_Phys2d_GrooveJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float anchorB[2];
  float grooveA[2];
  float grooveB[2];
};
static_assert(sizeof(SM_Phys2d_GrooveJoint_Params) == 152, "SM_Phys2d_GrooveJoint_Params");

// Matches the pin joint up to anchorB and adds three floats from offset 144.
struct SM_Phys2d_SpringJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float anchorA[2];
  float anchorB[2];
  float restLength;
  float stiffness;
  float damping;
};
static_assert(sizeof(SM_Phys2d_SpringJoint_Params) == 156, "SM_Phys2d_SpringJoint_Params");

// Has no anchors, so restAngle, stiffness and damping follow the actor name directly, 16 bytes
// earlier than the spring joint's three values.
struct SM_Phys2d_RotSpringJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float restAngle;
  float stiffness;
  float damping;
};
static_assert(sizeof(SM_Phys2d_RotSpringJoint_Params) == 140, "SM_Phys2d_RotSpringJoint_Params");

// The limit, ratchet and gear records are each 136 bytes with two floats at the end. Only the type
// a row names tells them apart.
struct SM_Phys2d_RotLimitJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float min;
  float max;
};
static_assert(sizeof(SM_Phys2d_RotLimitJoint_Params) == 136, "SM_Phys2d_RotLimitJoint_Params");

struct SM_Phys2d_RatchetJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float phase;
  float ratchet;
};
static_assert(sizeof(SM_Phys2d_RatchetJoint_Params) == 136, "SM_Phys2d_RatchetJoint_Params");

struct SM_Phys2d_GearJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float phase;
  float ratio;
};
static_assert(sizeof(SM_Phys2d_GearJoint_Params) == 136, "SM_Phys2d_GearJoint_Params");

struct SM_Phys2d_MotorJoint_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
  float rate;
};
static_assert(sizeof(SM_Phys2d_MotorJoint_Params) == 132, "SM_Phys2d_MotorJoint_Params");

struct SM_Phys2d_SetJointErrorBias_Params {
  char name[SM_NAME_SIZE];
  float bias;
};
static_assert(sizeof(SM_Phys2d_SetJointErrorBias_Params) == 68,
              "SM_Phys2d_SetJointErrorBias_Params");

// Names a joint but no actor, so its anchors begin at 64 and not at 128 as in the joint records.
struct SM_Phys2d_SetPivotAnchors_Params {
  char name[SM_NAME_SIZE];
  float anchorA[2];
  float anchorB[2];
};
static_assert(sizeof(SM_Phys2d_SetPivotAnchors_Params) == 80, "SM_Phys2d_SetPivotAnchors_Params");

struct SM_Phys2d_SetGroup_Params {
  uint32_t group;
};
static_assert(sizeof(SM_Phys2d_SetGroup_Params) == 4, "SM_Phys2d_SetGroup_Params");

struct SM_Phys2d_SetFriction_Params {
  float friction;
};
static_assert(sizeof(SM_Phys2d_SetFriction_Params) == 4, "SM_Phys2d_SetFriction_Params");

struct SM_Phys2d_SetElasticity_Params {
  float elasticity;
};
static_assert(sizeof(SM_Phys2d_SetElasticity_Params) == 4, "SM_Phys2d_SetElasticity_Params");

struct SM_Phys2d_SetGravity_Params {
  float x;
  float y;
};
static_assert(sizeof(SM_Phys2d_SetGravity_Params) == 8, "SM_Phys2d_SetGravity_Params");

struct SM_Phys2d_SetDamping_Params {
  float damping;
};
static_assert(sizeof(SM_Phys2d_SetDamping_Params) == 4, "SM_Phys2d_SetDamping_Params");

struct SM_Phys2d_SetIterations_Params {
  int32_t iterations;
};
static_assert(sizeof(SM_Phys2d_SetIterations_Params) == 4, "SM_Phys2d_SetIterations_Params");

// These three words also open SM_Phys3d_InitFromRes_Params, which adds two names from offset 12.
struct SM_Phys3d_Init_Params {
  uint32_t unused;
  uint32_t isStatic;
  uint32_t kinematic;
};
static_assert(sizeof(SM_Phys3d_Init_Params) == 12, "SM_Phys3d_Init_Params");

struct SM_Phys3d_InitFromRes_Params {
  uint32_t unused;
  uint32_t isStatic;
  uint32_t kinematic;
  char res[SM_NAME_SIZE];
  char world[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_InitFromRes_Params) == 140, "SM_Phys3d_InitFromRes_Params");

struct SM_Phys3d_InitVehicle_Params {
  char vehicle[SM_NAME_SIZE];
  char world[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_InitVehicle_Params) == 128, "SM_Phys3d_InitVehicle_Params");

// offset is at 8 here but at 16 in the box record, which has three sizes in place of one radius.
struct SM_Phys3d_AddSphere_Params {
  float mass;
  float radius;
  float offset[3];
};
static_assert(sizeof(SM_Phys3d_AddSphere_Params) == 20, "SM_Phys3d_AddSphere_Params");

struct SM_Phys3d_AddBox_Params {
  float mass;
  float sizeX;
  float sizeY;
  float sizeZ;
  float offset[3];
};
static_assert(sizeof(SM_Phys3d_AddBox_Params) == 28, "SM_Phys3d_AddBox_Params");

struct SM_Phys3D_AddStaticMesh_Params {
  char model[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3D_AddStaticMesh_Params) == 64, "SM_Phys3D_AddStaticMesh_Params");

struct SM_Phys3d_Launch_Params {
  char world[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Launch_Params) == 64, "SM_Phys3d_Launch_Params");

struct SM_Phys3d_SetMaterial_Params {
  char material[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_SetMaterial_Params) == 64, "SM_Phys3d_SetMaterial_Params");

// The vector comes before the world name, so the name starts at offset 12.
struct SM_Phys3d_SetGravity_Params {
  float gravity[3];
  char world[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_SetGravity_Params) == 76, "SM_Phys3d_SetGravity_Params");

// This and the hinge, slider, cone-twist and 6DOF records share one layout of two names. They stay
// separate types so that each action can name its own.
struct SM_Phys3d_Joint_Point2point_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Joint_Point2point_Params) == 128,
              "SM_Phys3d_Joint_Point2point_Params");

struct SM_Phys3d_Joint_Hinge_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Joint_Hinge_Params) == 128, "SM_Phys3d_Joint_Hinge_Params");

struct SM_Phys3d_Joint_Slider_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Joint_Slider_Params) == 128, "SM_Phys3d_Joint_Slider_Params");

struct SM_Phys3d_Joint_ConeTwist_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Joint_ConeTwist_Params) == 128, "SM_Phys3d_Joint_ConeTwist_Params");

struct SM_Phys3d_Joint_6DOF_Params {
  char name[SM_NAME_SIZE];
  char actor[SM_NAME_SIZE];
};
static_assert(sizeof(SM_Phys3d_Joint_6DOF_Params) == 128, "SM_Phys3d_Joint_6DOF_Params");

// 0 when every record above agrees with the registry (or the registry lacks it), else -1 after
// the lockup of the first that differs.
int ActFxParamsCheckMirrors();

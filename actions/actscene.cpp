/*
 * Carries out the actions that work on a whole scene: loading and starting things, the scene
 * timer, the camera drift, fog, water and clear colour, the lights and the letterbox bars. Most of
 * the state they change is shared by everything drawn, such as the scene look, the clear colour
 * and the light groups, so the owner object plays no part. The timer is the exception: INIT or
 * ZEROTIMER stores a start time in the scene's parameters, and TIMERWATCH measures from it, so one
 * of them has to come first. A handler returns -1 when what it needs is missing and PSM_NEXT when
 * done; TIMERWATCH alone can answer PSM_STAY.
 */
#include "actions/actscene.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "actions/actshared.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/ilist.h"
#include "core/strcopy.h"
#include "effects/particle.h"
#include "effects/water.h"
#include "effects/wind.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/respack.h"
#include "objects/scenemgr.h"
#include "render/camdrift.h"
#include "render/fog.h"
#include "render/renderview.h"
#include "render/scenelook.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// A name from the params, or null (no params, or an empty name).
template <typename T>
bool NameOf(PSM_ExeContext* c, void* params, ActText* out) {
  // The parameter block is read as text from its first byte, so T must be a struct that begins
  // with its name.
  T* p = ActParams<T>(c, params);
  if (!p) return false;
  *out = ActText(reinterpret_cast<const char*>(p));
  return !out->empty();
}

// Keeps NaN and infinity out of shared state; the caller picks the fallback, either the present
// value or zero.
float Finite(float v, float fallback) { return isfinite(v) ? v : fallback; }

// ---- Resources and scenes ----------------------------------------------------------------------

HANDLER(SM_Init) {
  (void)params, UNUSED_ARGS;
  SM_Scene_Params* sp = ActSceneParams(c, block);
  if (!sp) return -1;
  // The timer is only a start mark on the game clock; nothing has to tick or be stopped.
  sp->timerStart = FrameClock.gameTotalMs;
  return PSM_NEXT;
}

HANDLER(SM_Create) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  return PSM_NEXT;
}

HANDLER(SM_Load) {
  (void)block, UNUSED_ARGS;
  ActText name("");
  if (!NameOf<SM_Name>(c, params, &name)) return -1;
  ResNode* group = nullptr;
  // The group pointer that ResLoad fills in is local and is dropped on return; this action uses
  // only the result code.
  return ResLoad(&group, name, 1) < 0 ? -1 : PSM_NEXT;
}

HANDLER(SM_Add) {
  (void)block, UNUSED_ARGS;
  ActText name("");
  if (!NameOf<SM_Name>(c, params, &name)) return -1;
  return ResInstantiate(name, nullptr, 0, nullptr) < 0 ? -1 : PSM_NEXT;
}

HANDLER(SM_PlaySceneAction) {
  (void)block, UNUSED_ARGS;
  SM_PlayScene* p = ActParams<SM_PlayScene>(c, params);
  if (!p) return -1;
  const ActText name(p->scene);
  if (name.empty()) return -1;
  const int rc =
      SceneManagerFind(name) ? SceneManagerStart(name, p->startArg) : SceneManagerPlay(name);
  // A scene that the manager already finds is started with the start argument; otherwise
  // SceneManagerPlay gets the name alone, and the argument is not used.
  return rc < 0 ? -1 : PSM_NEXT;
}

HANDLER(SM_WipeLights) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  ObjKillLights(nullptr);
  return PSM_NEXT;
}

HANDLER(SM_LoadShader) {
  (void)block, UNUSED_ARGS;
  ActText name("");
  if (!NameOf<SM_Name>(c, params, &name)) return -1;
  return ResLoadShaderProgram(nullptr, name, 0) < 0 ? -1 : PSM_NEXT;
}

// ---- The scene timer ---------------------------------------------------------------------------

HANDLER(SM_TimerWatch) {
  UNUSED_ARGS;
  SM_Frame* p = ActParams<SM_Frame>(c, params);
  SM_Scene_Params* sp = ActSceneParams(c, block);
  if (!p || !sp) return -1;
  // A count of zero or less holds the sequence at this action, however much time has passed.
  if (p->frames <= 0) return PSM_STAY;
  const uint32_t passed = FrameClock.gameTotalMs - sp->timerStart;
  // A frame counts as 16 ms, so 60 frames end after 960 ms. The product is formed in 64 bits
  // because a large count times 16 would not fit in 32.
  return static_cast<uint64_t>(passed) < static_cast<uint64_t>(p->frames) * 16u ? PSM_STAY
                                                                                : PSM_NEXT;
}

// ---- The scene's look --------------------------------------------------------------------------

HANDLER(SM_CamGMotion) {
  (void)block, UNUSED_ARGS;
  SM_Cam_GMotion_Params* p = ActParams<SM_Cam_GMotion_Params>(c, params);
  if (!p) return -1;
  ObjCamera* camera = reinterpret_cast<ObjCamera*>(ObjGetCam(0));
  // Switching off only clears the camera's flag. The drift ranges and speeds stay as last set, and
  // switching on replaces them all.
  if (!p->on) {
    if (camera) camera->flags &= ~0x8u;
    return PSM_NEXT;
  }
  // The drift settings are not kept in the camera, so they are set even when there is no camera 0.
  if (camera) camera->flags |= 0x8u;
  CamDriftSetRange(p->rangeX, p->rangeY, 0.0f);
  CamDriftSetRangeAlt(p->altRangeX, p->altRangeY, 0.0f);
  p->driftSpeed /= 16.0f;
  p->altDriftSpeed /= 16.0f;
  CamDriftSetSpeed(p->driftSpeed, p->driftSpeed, 0.0f);
  CamDriftSetSpeedAlt(p->altDriftSpeed, p->altDriftSpeed, 0.0f);
  return PSM_NEXT;
}

HANDLER(SM_ClearColor) {
  (void)block, UNUSED_ARGS;
  SM_RGB* p = ActParams<SM_RGB>(c, params);
  if (!p) return -1;
  // This points at the live clear colour, so the writes below take effect directly. A component
  // that is not finite keeps its present value.
  float* colour = RenderClearColour();
  colour[0] = Finite(p->r, colour[0]);
  colour[1] = Finite(p->g, colour[1]);
  colour[2] = Finite(p->b, colour[2]);
  return PSM_NEXT;
}

HANDLER(SM_Wind) {
  (void)block, UNUSED_ARGS;
  ActText name("");
  if (!NameOf<SM_Wind_Params>(c, params, &name)) return -1;
  WindSetPreset(name);
  return PSM_NEXT;
}

HANDLER(SM_Fog) {
  (void)block, UNUSED_ARGS;
  ActText name("");
  if (!NameOf<SM_Name>(c, params, &name)) return -1;
  VidFogSetPreset(name);
  return PSM_NEXT;
}

HANDLER(SM_FogBlend) {
  (void)block, UNUSED_ARGS;
  SM_PostFx_Params* p = ActParams<SM_PostFx_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  const float t = Finite(p->time, 0.0f);
  // The limit is tested before the cast, because a float of 2^31 or more does not fit in an int. A
  // time that is not finite has already become 0, so an infinite time does not turn into the
  // longest blend.
  VidFogBlend(name, t >= 2147483647.0f ? INT32_MAX : static_cast<int>(t));
  return PSM_NEXT;
}

HANDLER(SM_WaterPlane) {
  (void)block, UNUSED_ARGS;
  SM_WaterPlane_Params* p = ActParams<SM_WaterPlane_Params>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  WaterSetPlane(name);
  RenderSceneLook* look = RenderGetSceneLook();
  // Only a scale above 0 and up to 1 is taken. Others, NaN included, leave the earlier scale in
  // place.
  if (p->reflectScale > 0.0f && p->reflectScale <= 1.0f) look->reflectScale = p->reflectScale;
  for (int i = 0; i < 3; i++) {
    // Colours come in as 0 to 255 and are stored as fractions: 51 becomes 0.2. A component that is
    // not finite becomes 0 and does not keep the old value.
    look->reflectClear[i] = Finite(p->reflectColor[i], 0.0f) / 255.0f;
  }
  return PSM_NEXT;
}

HANDLER(SM_ShadSplit) {
  (void)block, UNUSED_ARGS;
  SM_Lambda* p = ActParams<SM_Lambda>(c, params);
  if (!p) return -1;
  RenderGetSceneLook()->shadowLambda = Finite(p->lambda, RenderGetSceneLook()->shadowLambda);
  return PSM_NEXT;
}

HANDLER(SM_ScreenGrab) {
  (void)block, UNUSED_ARGS;
  SM_ScreenGrab_Params* p = ActParams<SM_ScreenGrab_Params>(c, params);
  if (!p) return -1;
  // The highest mode set wins: with 2 and 3 both set the grab uses 3. With none set, mode 0 is
  // still requested.
  const int mode = p->grabMode4 ? 4 : p->grabMode3 ? 3 : p->grabMode2 ? 2 : p->grabMode1 ? 1 : 0;
  RenderRequestScreenGrab(mode, static_cast<float>(p->x), static_cast<float>(p->y),
                          static_cast<float>(p->width), static_cast<float>(p->height));
  return PSM_NEXT;
}

HANDLER(SM_ParticleLightGroup) {
  (void)block, UNUSED_ARGS;
  int32_t* group = ActParams<int32_t>(c, params);
  if (!group) return -1;
  // A group out of range fails the action, so the particles keep their earlier group.
  // SWAP_LIGHTGROUPS, by contrast, passes over bad numbers and goes on.
  if (*group < 0 || *group >= OBJ_LIGHT_GROUPS) {
    GameLog("PARTICLE_LIGHTGROUP: light group %d is not one of 0 to %d\n", *group,
            OBJ_LIGHT_GROUPS - 1);
    return -1;
  }
  ParticleSetLightGroup(*group);
  return PSM_NEXT;
}

HANDLER(SM_MoveCamera) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  return PSM_NEXT;
}

// ---- Lights ------------------------------------------------------------------------------------

HANDLER(SM_GlobalAmbient) {
  (void)block, UNUSED_ARGS;
  SM_GlobalAmbient_Params* p = ActParams<SM_GlobalAmbient_Params>(c, params);
  if (!p) return -1;
  // Group -1 is a list apart from the numbered groups, which start at 0; the ambient light made
  // below is put into it.
  IListNode* head = ObjGetLightGroup(-1);
  if (!head || !head->next) return PSM_NEXT;
  ObjLightRes* light = nullptr;
  for (IListNode* n = head->next; n && n != head; n = n->next) {
    // Dead lights are skipped, so a light already marked for removal is not picked up again. The
    // type tests must come before the cast.
    if (n->type != OBJ_NODE_OBJECT || n->sub != OBJSUB_LIGHTRES || (n->flags & OBJ_FLAG_DEAD)) {
      continue;
    }
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(n);
    if (strcmp(l->name, "gambient") == 0) light = l;  // the last one
  }
  // The light is made only when none was found. It gets the name that the search looks for, so the
  // next call changes this light and adds no second one.
  if (!light) {
    Obj* obj = nullptr;
    ObjCreate(&obj, OBJSUB_LIGHTRES, sizeof(ObjLightRes), 0x60);
    if (!obj) return PSM_NEXT;
    IListInsertAfter(head, &obj->lnk);
    light = reinterpret_cast<ObjLightRes*>(obj);
    StrCopyN(light->name, "gambient", sizeof light->name);
    light->kind = LIGHT_AMBIENT;
    light->group = -1;
  }
  light->color[0] = Finite(p->r, 0.0f);
  light->color[1] = Finite(p->g, 0.0f);
  light->color[2] = Finite(p->b, 0.0f);
  light->intensity = Finite(p->intensity, 0.0f);
  // The light stores an "off" bit, so the switch is inverted: on clears the bit, off sets it.
  // Colour and intensity are set either way.
  if (p->ambientOn)
    light->flags &= ~static_cast<uint32_t>(LIGHT_FLAG_OFF);
  else
    light->flags |= LIGHT_FLAG_OFF;
  return PSM_NEXT;
}

HANDLER(SM_SceneLightsOn) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  RenderGetSceneLook()->sceneLightsOff = 0;
  return PSM_NEXT;
}

HANDLER(SM_SceneLightsOff) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  RenderGetSceneLook()->sceneLightsOff = 1;
  return PSM_NEXT;
}

// Moves every member of the list from to the end of the list to (in order); lights take the
// group they joined.
void MoveMembers(IListNode* from, IListNode* to, int group) {
  // Each turn takes the first member off, so the loop ends when the head points at itself. A list
  // that was never set up has a null next and is left alone.
  while (from->next && from->next != from) {
    IListNode* n = from->next;
    IListUnlink(n);
    IListAppend(to, n);
    if (n->type == OBJ_NODE_OBJECT && n->sub == OBJSUB_LIGHTRES) {
      reinterpret_cast<ObjLightRes*>(n)->group = group;
    }
  }
}

HANDLER(SM_SwapLightGroups) {
  (void)block, UNUSED_ARGS;
  SM_intAB* p = ActParams<SM_intAB>(c, params);
  if (!p) return -1;
  const int a = p->a, b = p->b;
  // Equal groups are left out early, as a swap with itself would change nothing.
  if (a < 0 || a >= OBJ_LIGHT_GROUPS || b < 0 || b >= OBJ_LIGHT_GROUPS || a == b) return PSM_NEXT;
  IListNode* ga = ObjGetLightGroup(a);
  IListNode* gb = ObjGetLightGroup(b);
  if (!ga || !gb || !ga->next || !gb->next) return PSM_NEXT;
  // The third list keeps the two sets of lights apart; moving one group straight into the other
  // would mix them for good. It lives on the stack and must be empty again before the return,
  // which the last move sees to.
  IListNode temp;
  memset(&temp, 0, sizeof temp);
  IListInit(&temp);
  // The first group's lights already take number b here, though they only wait in the temporary
  // list; the last move sets the same number again. With groups 0 and 3, the lights of 0 end in
  // list 3 with group 3.
  MoveMembers(ga, &temp, b);
  MoveMembers(gb, ga, a);
  MoveMembers(&temp, gb, b);
  return PSM_NEXT;
}

// ---- Letterbox ---------------------------------------------------------------------------------

HANDLER(SM_Letterbox) {
  (void)c, (void)block, (void)params, UNUSED_ARGS;
  // Old bars go first, so repeating the action does not pile up a second pair. The pattern covers
  // both names created below.
  ObjKillDispResByName("blackbar*");
  // The insert point is set before the models are made, since ObjModelCreate is given no camera
  // here.
  ObjSetInsertPointCam(1, 0);
  for (const char* bar : {"blackbar1", "blackbar2"}) {
    Obj* model = nullptr;
    ObjModelCreate(MODEL_KIND_PART, nullptr, bar, nullptr, 0, MODEL_VELOCITY, nullptr, "shader0", 0,
                   nullptr, nullptr, &model);
    Obj* vel = model ? ObjFindChildVel(model) : nullptr;
    if (vel) {
      // The position is changed directly, so the matrix has to be built again or it would still
      // hold the old place. A bar without a model or a velocity child is skipped, and the other is
      // still made.
      reinterpret_cast<ObjVel*>(vel)->position.z = -50.0f;
      ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(vel));
    }
  }
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 1, fn, nullptr }
// INIT and ZEROTIMER share one handler, so a change to SM_Init affects both. The type text must
// match the struct that the handler reads.
const PSM_Action kRows[] = {
    ROW(305, "INIT", "NULL", SM_Init),
    ROW(306, "CREATE", "SM_Create_Params", SM_Create),
    ROW(307, "LOAD", "SM_Name", SM_Load),
    ROW(308, "ADD", "SM_Name", SM_Add),
    ROW(309, "PLAY_SCENE", "SM_PlayScene", SM_PlaySceneAction),
    ROW(310, "WIPE_LIGHTS", "NULL", SM_WipeLights),
    ROW(311, "LOADSHADER", "SM_Name", SM_LoadShader),
    ROW(313, "ZEROTIMER", "NULL", SM_Init),
    ROW(314, "TIMERWATCH", "SM_Frame", SM_TimerWatch),
    ROW(315, "CAM_GMOTION", "SM_Cam_GMotion_Params", SM_CamGMotion),
    ROW(316, "CLEAR_COLOR", "SM_RGB", SM_ClearColor),
    ROW(317, "WIND", "SM_Wind_Params", SM_Wind),
    ROW(318, "FOG", "SM_Name", SM_Fog),
    ROW(319, "FOG_BLEND", "SM_PostFx_Params", SM_FogBlend),
    ROW(320, "WATER_PLANE", "SM_WaterPlane_Params", SM_WaterPlane),
    ROW(321, "SHADSPLIT", "SM_Lambda", SM_ShadSplit),
    ROW(322, "SCREEN_GRAB", "SM_ScreenGrab_Params", SM_ScreenGrab),
    ROW(323, "PARTICLE_LIGHTGROUP", "int", SM_ParticleLightGroup),
    ROW(324, "MOVE_CAMERA", "SM_MoveCamera_Params", SM_MoveCamera),
    ROW(326, "GLOBAL_AMBIENT", "SM_GlobalAmbient_Params", SM_GlobalAmbient),
    ROW(327, "SCENELIGHTS_ON", "NULL", SM_SceneLightsOn),
    ROW(328, "SCENELIGHTS_OFF", "NULL", SM_SceneLightsOff),
    ROW(329, "SWAP_LIGHTGROUPS", "SM_intAB", SM_SwapLightGroups),
    ROW(335, "LETTERBOX", "NULL", SM_Letterbox),
};
#undef ROW

}  // namespace

const PSM_Action* ActSceneRows(int* count) {
  // The rows are static, so the returned pointer stays valid for the whole run. The count is
  // optional.
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

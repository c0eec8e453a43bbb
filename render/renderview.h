// Render views and the render frame: eight views, each a camera copy and sixteen render lists
// with fixed roles (main, forward, pre-light, first pass, outlines, decals, blended, shadow
// casters, reflection, shadow projection), built from a static definition table masked by the
// pipeline features. Display objects join and leave the lists of their camera's view while the
// object update runs, each list with the shader program chosen for it. RenderFrame draws the
// views in order, takes the pending screen grab and presents the frame.
// Depends on: render/renderlist (the lists), render/trisort (their triangle sort), render/camera,
// render/rendertarget (features and targets), render/rstate, render/present, render/fog,
// render/video, objects (the object tree, display objects, resources), core/gamelog; the passes
// of other modules (stereo eyes, shadows, composite, debug overlay, grab registration) through
// RenderViewServices.
#pragma once
#include <stdint.h>

#include "render/camera.h"
#include "render/renderlist.h"

struct Obj;
struct ResNode;

enum { RENDER_VIEW_COUNT = 8, RENDER_VIEW_LISTS = 16 };

// View flags.
enum {
  RV_CULL = 0x1,
  RV_DEPTH_SORT = 0x2,
  RV_DEBUG = 0x4,
  RV_SHADOWS = 0x8,
  RV_REFLECT = 0x10,
  RV_PRELIGHT = 0x20,
  RV_FIRST_PASS = 0x40,
  RV_BLENDED = 0x80,
  RV_DECALS = 0x100,
  RV_CLEAR_COLOUR = 0x200,
  RV_CLEAR_DEPTH = 0x400,
  RV_CLEAR_STENCIL = 0x800,
  RV_FOG = 0x1000,
  RV_DEFERRED = 0x2000,
  RV_SKYBOX = 0x4000,
  RV_SPLIT_LEFT = 0x20000,
  RV_SPLIT_RIGHT = 0x40000,
  RV_BLOOM = 0x100000,
  RV_GLOW = 0x200000,
  RV_FOCUS = 0x400000,
  RV_LEVELS = 0x800000,
  RV_CANVAS = 0x1000000,
  RV_OUTLINES = 0x2000000,
  RV_COMIC = 0x8000000,
  RV_SWIZZLE = 0x10000000,
};

// List roles.
enum {
  RL_MAIN_LIST = 0,
  RL_FORWARD = 1,
  RL_PRELIGHT_LIST = 2,
  RL_FIRST = 3,
  RL_OUTLINE = 4,
  RL_DECAL = 5,
  RL_BLEND = 6,
  RL_EXTRA = 7,
  RL_SHADOW0 = 8,
  RL_SHADOW_ALT0 = 11,
  RL_REFLECTION = 14,
  RL_PROJ_SHADOW = 15,
};

struct RenderViewDef {
  char name[64];
  int32_t mode;  // render-target row 0-14, else the default frame buffer
  float widthScale, heightScale;
  uint32_t flags;
};
// Row 0..7 of the definition table (null above 7).
RenderViewDef* RenderViewDefGet(int index);
// Puts the definition table back as the program starts it (tests).
void RenderViewDefsDefault();

struct RenderView {
  char name[64];
  Camera camera;
  Camera prevCamera;
  uint32_t flags;
  int32_t mode;
  float widthScale, heightScale;
  RenderList lists[RENDER_VIEW_LISTS];
  int32_t index;
};
RenderView* RenderViewGet(int index);

int RenderViewsBuild();
int RenderViewBuild(int index);
int RenderViewReset(RenderView* view, int mode, uint32_t flags);
int RenderViewInitLists(RenderView* view);
int RenderViewSetCamera(RenderView* view, const Camera* cam);
// The lists an object belongs to under view flags (out[16]: 1 selected, 0 not).
void RenderViewSelectLists(const Obj* obj, uint32_t viewFlags, int out[RENDER_VIEW_LISTS]);
// The name of the program an object is drawn with in list `list` under view flags (the
// object's own program name for lists that keep it).
const char* RenderViewProgramName(const Obj* obj, uint32_t viewFlags, int list);
// The same as a program resource (ResFind of the name; the own program when it keeps it).
ResNode* RenderViewProgramForList(const Obj* obj, uint32_t viewFlags, int list);
// Adds the object to / removes it from the lists of view `view` (0..7); 0, -1 for a bad view
// or a null object.
int RenderViewAddObject(int view, Obj* obj);
int RenderViewRemoveObject(int view, Obj* obj);
// Takes the object out of every view's lists and, for a light, out of the light groups.
void RenderViewsRemoveEverywhere(Obj* obj);
int RenderViewDraw(RenderView* view, uint32_t passFlags);

// Definition setters: -1 for an index above 7 (a mode above 14), else 0.
int RenderViewDefSet(int index, int mode, float widthScale, float heightScale, uint32_t flags);
int RenderViewDefSetMode(int index, int mode);
int RenderViewDefSetFlags(int index, uint32_t bits);
int RenderViewDefClearFlags(int index, uint32_t bits);

// Item draw operations for display-object items (the item's program is current).
void RenderDrawItem(Obj* obj, int flags);
void RenderDrawGroupItem(Obj* obj, int flags);
void RenderDrawGroupOutlined(Obj* obj, int flags);
void RenderApplyDepthMode(const Camera* cam);

// The screen-grab request.
struct ScreenGrab {
  char name[64];
  int32_t requested;
  int32_t view;
  int32_t x, y, width, height;
  uint32_t texture;
  int32_t textureWidth, textureHeight;
};
ScreenGrab* RenderGetScreenGrab();
int RenderRequestScreenGrab(int view, float x, float y, float width, float height);
void RenderScreenGrabStep(ScreenGrab* grab, int view);

// The frame. RenderFrame returns 0. With the frames-per-second switch on (gShowFps) it draws the
// frames of the last second at the top left. It draws the views from RenderFirstShownView on.
int RenderFrame(int flag);
// The first view the frame draws: the last view drawn to the window whose first item is an opaque
// page over the whole window (a GUI image of a texture without alpha, unfaded, drawn with
// "shader0"); the views before it cannot show. 0 when there is none, in stereo, and while a
// screen grab waits for a view before it.
int RenderFirstShownView();
// Every seconds (on the monotonic clock) RenderFrame saves the finished picture as a numbered TGA
// screenshot under prefix (RenderSetScreenshotPrefix); 0 or less: none.
void RenderSetPeriodicScreenshots(int seconds, void* handle, const char* prefix);
// The frame's light-group step: every non-empty group but the deferred path's culled against the
// main view's camera and sorted; the number of groups culled.
int RenderLightGroupsCull();
int RenderFlipThreadStart();
// The clear colour of the frame and of every pass.
float* RenderClearColour();

// Services of the passes built elsewhere. Null members do nothing (stereo: off).
//   stereoActive   non-zero while a stereo mode is active
//   applyEye       offsets the view's camera for an eye or half pass (flags | 0x8000)
//   skybox         the sky box (view, reflection flag)
//   grabRegister   registers the image resource of the grab texture (only while no image
//                  resource holds the name)
struct RenderViewServices {
  int (*stereoActive)();
  void (*applyEye)(RenderView* view, uint32_t passFlags);
  void (*skybox)(RenderView* view, int reflection);
  int (*grabRegister)(const char* name, uint32_t texture, int width, int height);
};
RenderViewServices* RenderViewGetServices();

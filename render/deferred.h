// The deferred drawing of a render view: the G-buffer fill of "MainRT", the light passes of the
// view's light group (ambient, directional with and without shadow maps, point and spot lights
// in screen tiles or over proxy geometry, negative lights, shadow darkening), ambient
// occlusion, screen-space reflections, the merge back into the scene colour, then the forward
// and blended lists and the composite.
// The gathering of lights, the tiling into batches and the proxy face choice are pure functions
// (no GL); the passes draw through the render-state cache.
// Depends on: render/renderview, render/renderlist, render/camera, render/rstate,
// render/rstateparams, render/rstatelights, render/rendertarget, render/lightpasses (shadow and
// reflection maps), render/shadowfit, render/trisort (the lists' triangle sort), render/postprocess
// (composite, quads, live values, the occlusion preset), render/uniforms, render/shader,
// objects/objlight, core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct Camera;
struct ObjLightRes;
struct RenderList;
struct RenderTarget;
struct RenderView;

enum { DEFERRED_MAX_DIR_LIGHTS = 8, DEFERRED_BATCH_LIGHTS = 16, DEFERRED_TILES = 4 };

// ---- Pure parts ----------------------------------------------------------------------------------

// The light of a group item the passes take: a visible light object that is switched on and not
// flagged off; null otherwise.
ObjLightRes* DeferredItemLight(const RenderList* group, int index);
// A light with a negative diffuse, specular or ambient intensity.
int DeferredLightNegative(const ObjLightRes* light);
// A directional light lit with its own shadow map: (flags & 0x180) == 0x80.
int DeferredLightShadowed(const ObjLightRes* light);

// One light's colours as the passes send them: times mult, diffuse zero with flag 0x10, specular
// zero with flag 8; with positive set every colour is made positive (the negative passes).
void DeferredLightColours(const ObjLightRes* light, float mult, int positive, float diffuse[3],
                          float specular[3], float ambient[3]);

struct DeferredDirSet {
  float ambient[4];  // the ambient lights' diffuse sum, 0 as fourth
  int ambientCount;
  int count;  // directional lights taken (at most 8)
  struct {
    float dir[4];  // towards the light, view space, unit
    float diffuse[4];
    float specular[4];
  } lights[DEFERRED_MAX_DIR_LIGHTS];
};
// The ambient sum and the unshadowed directional lights of a group (a shadow-pass light whose
// colours are all zero or less is left out); view the camera's view matrix (null: identity).
// 1 when a pass is to be drawn (an ambient or a directional light), else 0.
int DeferredGatherDirLights(const RenderList* group, const Mat4* view, float mult,
                            DeferredDirSet* out);

// Two rectangles {min x, min y, max x, max y} overlap, touching edges included.
int RectOverlap(const float a[4], const float b[4]);

struct DeferredBatch {
  int count;
  const ObjLightRes* lights[DEFERRED_BATCH_LIGHTS];
  int items[DEFERRED_BATCH_LIGHTS];  // their indexes in the group
  float clip[4];                     // the tile
  float rect[4];                     // the union of the lights' rectangles, clipped to the tile
  float depth[2];                    // smallest lower and largest upper depth (1 and 0 at start)
};
typedef void (*DeferredBatchFn)(const DeferredBatch* batch, int first, void* ctx);
// Cuts the screen into 4 x 4 tiles and, per tile in row order, hands the lights of a kind (4
// point, 8 spot) whose screen rectangle overlaps it to fn, 16 at a time. Point lights: pass 0
// the positive lights, pass 1 the negative ones; spot lights: pass 0 leaves out shadowed lights
// and lights with a projected texture, pass 1 takes all. The number of batches.
int DeferredTileBatches(const RenderList* group, int kind, int pass, DeferredBatchFn fn, void* ctx);

// 1 when the near plane cuts a proxy volume of the radius around the view-space centre (draw
// back faces with a greater-or-equal depth test), else 0.
int DeferredProxyInside(const Vec3* viewCentre, float nearDist, float radius);

// The far clip distance that just holds the farthest visible item of the lists (their view-space
// boxes, from the last cull): the negated smallest boundsMin.z, never beyond farZ. farZ itself
// when no list has a visible item farther than nearZ (a null list counts as empty).
float DeferredFitFar(const RenderList* const* lists, int count, float nearZ, float farZ);

// ---- The passes ----------------------------------------------------------------------------------

// 0, or -1 for a null view.
int RenderViewDrawDeferred(RenderView* view, uint32_t passFlags);
void DeferredViewPrepare(RenderView* view, uint32_t passFlags);
void DeferredLighting(RenderView* view, RenderTarget* target);
void DeferredDirLights(RenderView* view);
void DeferredDirShadowLights(RenderView* view);
void DeferredShadowPass(RenderView* view, const ObjLightRes* light);
void DeferredShadowPasses(RenderView* view);
void DeferredPointLights(RenderView* view, int negative);
// The batch drawers of the tiled passes: one quad over the batch's rectangle with its lights in
// the block; the first batch of a pass sets the pass's program, state and G-buffer up.
void DeferredPointBatch(int first, int negative, RenderView* view, const DeferredBatch* batch);
void DeferredSpotBatch(int first, RenderView* view, const DeferredBatch* batch);
void DeferredSpotLights(RenderView* view, int all);
void DeferredPointLightsGeo(RenderView* view, int negative);
void DeferredSpotLightsGeo(RenderView* view, int secondPass);
void DeferredAmbientClear(RenderView* view);
void DeferredSSAO(RenderView* view, RenderTarget* target);
void DeferredSSR(RenderView* view);
void DeferredMerge(RenderTarget* target, RenderView* view);
// The clears of a pass whose G-buffer stays empty, which give the merge's picture: the view's
// clears (clearBits) on every output but the normal and the light accumulation, which nothing
// reads then, and the bloom output black when the colour is cleared.
void DeferredClearBackground(RenderTarget* main, uint32_t clearBits);
// Forgets the occlusion and reflection marks (tests, a new context).
void DeferredReset();

// The attachments of "MainRT" by role.
struct DeferredAttachments {
  int albedo, normal, material, light;
};
DeferredAttachments DeferredGetAttachments();

// The auxiliary images a render view renders before it draws its lists: the shadow maps of the
// shadow-casting light (one per split, from the caster lists 8 to 10), the spot-light shadow map
// of the deferred path, the reflection map (list 14 seen by a camera mirrored in the water plane)
// and the pre-light image (list 2).
// Depends on: core/vecmath, render/shadowfit (split distances and fits), render/rstate,
// render/rstatelights, render/rendertarget, render/renderview, render/renderlist, render/camera,
// render/uniforms, render/postprocess (the water plane), render/glapi, objects/objlight.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct ObjLightRes;
struct RenderView;

// The shadow maps of a light (null: the default shadow light) for a view pass.
void RenderShadowMaps(RenderView* view, uint32_t passFlags, const ObjLightRes* light);
// The spot-light shadow map and its matrix ("uLight.uShadMatrix" of "uSpotLightDataGeo").
void RenderSpotShadowMap(RenderView* view, const ObjLightRes* light);
void RenderReflectionMap(RenderView* view, uint32_t passFlags);
void RenderPreLight(RenderView* view);
// Forgets the direction of the light whose maps the current view pass rendered (the start of
// every view pass).
void RenderPassesForgetLight();
// 1 after the shadow maps of a light were rendered; 0 when no shadow light exists or nothing
// casts a shadow (the maps are then left alone and the receivers drawn unshadowed).
int RenderShadowsRendered();

// The reflection viewport scale (0 < s <= 1; another value keeps the previous one) and clear
// colour (the WATER_PLANE action), the global clear colour it restores.
void RenderPassesSetReflection(float scale, const float rgb[3]);
float RenderPassesReflectionScale();
// Reflection scale 1, reflection clear colour black (video start and reset).
void RenderPassesReset();

// Shadow-map fitting as the shadow pass uses it: the default shadow light, the split distances
// of a view, the fit of one split's light camera and matrices to the view's frustum slice and its
// shadow casters (the box fit, or the sphere fit that does not turn with the camera), the camera
// of a spot light, and the debug drawing of the fitted corners.
// The fits leave their results in the render-state cache: the split's lookup matrix and light
// view in its transform slots, the snapped light view-projection as the current projection and
// view, the shadow direction.
// Depends on: render/camera, render/renderlist (the caster lists and their light-space bounds),
// render/renderview, render/rstate, render/rstatelights (shadow direction), render/rendertarget
// (shadow settings, the maps), render/imm (the debug drawing), objects (the light folders and
// records), core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct Camera;
struct ObjLightRes;
struct RenderView;

enum { SHADOW_MAX_SPLITS = 3 };

struct ShadowSplit {
  float nearZ;   // view-space depth of the split's near end (negative)
  float length;  // its positive depth extent
};
// The split table of the last ShadowSplitsFit.
const ShadowSplit* ShadowSplitsGet();

// The first light of light group 31's folder (depth first) with the shadow-light flag 0x1; null
// when none.
ObjLightRes* ShadowLightFind();
// The smallest (view depth - bounding radius) over the visible shadow receivers of a list
// (display objects with display flag 0x40), starting from 0.
float ShadowReceiverExtent(const struct RenderList* list);
// Fills the split table of the view for the configured split count: lambda blends the
// logarithmic and the linear scheme, distance is the shadow distance (0 or less: from the
// receivers).
void ShadowSplitsFit(RenderView* view, float lambda, float distance);
// Fits split `split` of a directional light (box fit); the split's two shadow values are left
// for ShadowSplitValues.
void ShadowSplitFitBox(int split, RenderView* view, const ObjLightRes* light);
// The same fitted to the cube around the sphere that encloses the slice, seen with the world's
// y as up (a fit that does not turn with the camera); uploads the shadow values.
void ShadowSplitFitSphere(int split, RenderView* view, const ObjLightRes* light);
// The up vector of a light's look-at: up, or, when it lies within 0.1 degrees of the direction
// (either way), the world axis least in line with the direction. Unit length.
Vec3 ShadowSafeUp(const Vec3* dir, const Vec3* up);
// The two shadow values of a split fitted last: its far view distance and the texel size of its
// map.
void ShadowSplitValues(int split, float* y, float* z);
// Debug drawing (nothing in the game calls it): four corners as a yellow line loop 3 wide, then
// as 16-pixel points, b red, a green, c blue, d cyan.
void ShadowDebugDrawQuad(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d);
// The near and far faces of the slice (or cube) the last split fit took, each as above.
void ShadowDebugDrawCorners();
// Sets a camera up as the view of a spot light (field of view the cone angle, near 1, far the
// spot radius) and makes its projection and view current.
void CamFromSpotLight(const ObjLightRes* light, Camera* camera);

// Frustum tests and spot-cone bounds: whether a bounding sphere can be seen by a camera (view or
// world space), the growth of a screen rectangle by a point, and the view-space box of a spot
// light's cone with its visibility test. Used by the list culling.
// Depends on: core/vecmath, render/camera, objects/objlight.
#pragma once
#include "core/vecmath.h"
#include "render/camera.h"

struct ObjLightRes;

// 0 when the sphere can be visible, -1 when it lies entirely outside.
int CamSphereOutside(const Camera* cam, const Vec3* viewCentre, float radius);
// The same for a world-space centre; the view-space centre is written out when asked.
int CamSphereOutsideWorld(const Camera* cam, const Vec3* worldCentre, float radius,
                          Vec3* viewCentreOut);
// rect: min x, min y, max x, max y. Returns rect.
float* RectExtend(float* rect, float x, float y);
// The box of a cone (apex, unit axis, range, full angle in degrees); with a rectangle and a
// camera also the screen fractions the box covers.
void SpotConeViewBounds(const Vec3* apex, const Vec3* axis, float range, float angleDeg,
                        Vec3* boxMin, Vec3* boxMax, float* rect, const Camera* cam);
// 1 when the spot light's cone (position, direction, spotRange, spotConeAngle of the light
// record) cannot be seen, else 0 (also for a null camera or light). The view-space apex is
// written out when asked; rect receives the screen fractions.
int SpotConeCulled(const Camera* cam, const ObjLightRes* light, Vec3* viewApexOut, float* rect);

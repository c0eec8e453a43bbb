// The positional swipe (wipe) of a display object: per axis an edge at uSwipeCenterPos (object
// space) with a soft band of 1 / |uInvSwipeRange| behind it. The sign of the inverse range gives
// the side that shows: positive, the side below the edge; negative, the side above it. A fraction
// of 1 puts the edge past the whole object (all shown), 0 before it (all hidden).
uniform vec2 uSwipeCenterPos;
uniform vec2 uInvSwipeRange;
in vec3 vObjPos;

// 1 where the object shows, 0 where the swipe hides it, in between within the band.
float SwipeShown(vec2 p) {
  vec2 t = clamp((uSwipeCenterPos - p) * uInvSwipeRange, 0.0, 1.0);
  return t.x * t.y;
}

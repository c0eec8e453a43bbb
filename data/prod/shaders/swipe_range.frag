// The ranged swipe: a band that sweeps across the object. Per axis with a range (an inverse
// range of 0 leaves the axis out), the object is at the band's alpha (uAlphaValRange.y) within
// uOpaqueRange of the band's centre line and fades over the range to the alpha outside it
// (uAlphaValRange.x). An object never swiped (alpha range 0, 0) shows whole. Texture unit 0
// times the colour, under the fog.
uniform sampler2D uTexture0;
uniform vec2 uSwipeCenterPos;
uniform vec2 uInvSwipeRange;
uniform vec2 uOpaqueRange;
uniform vec2 uAlphaValRange;
in vec3 vObjPos;
void main() {
  vec2 away = max(abs(vObjPos.xy - uSwipeCenterPos) - uOpaqueRange, vec2(0.0));
  vec2 t = clamp(away * uInvSwipeRange, 0.0, 1.0);
  vec2 range = uAlphaValRange.y > 0.0 ? uAlphaValRange : vec2(1.0);
  float alpha = mix(range.y, range.x, max(t.x, t.y));
  if (alpha <= 0.0) discard;
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a * alpha);
}

// The depth of field of the composites: out of the focus band (and by the radial blur) the
// blurred picture takes over from the sharp one, with its contrast lowered by the focus blur; then
// the contrast. Without the focus switch the colour passes unchanged.
uniform sampler2D uFocusTex;  // the focus blur (unit 4)
uniform sampler2D uDepthTex;  // "MainRT" depth, read as plain values (unit 7)
uniform float uContrast;
uniform float uDepthConvConst1, uDepthConvConst2;
uniform float uCenterFocusNear, uCenterFocusFar, uNearFocusRange, uFarFocusRange;
uniform float uRadialBlurStrength, uRadialBlurRamp, uScreenAspectRatio, uFocusContrast;

// color: the sharp picture at uv.
vec3 FocusBlend(vec2 uv, vec3 color) {
#if USE_DEPTH_OF_FIELD
  // Linear depth from the window depth.
  float z = texture(uDepthTex, uv).r;
  float depth = uDepthConvConst1 / (z - uDepthConvConst2);
  float blur = 0.0;
  if (depth < uCenterFocusNear) blur = (uCenterFocusNear - depth) * uNearFocusRange;
  if (depth > uCenterFocusFar) blur = (depth - uCenterFocusFar) * uFarFocusRange;
#if USE_RADIAL_BLUR
  vec2 off = (uv - vec2(0.5)) * vec2(uScreenAspectRatio, 1.0);
  blur += uRadialBlurStrength * pow(length(off), max(uRadialBlurRamp, 0.0001));
#endif
  vec3 blurred = texture(uFocusTex, uv).rgb;
  blurred = (blurred - vec3(0.5)) * (uFocusContrast / max(uContrast, 0.0001)) + vec3(0.5);
  color = mix(color, blurred, clamp(blur, 0.0, 1.0));
  color = (color - vec3(0.5)) * uContrast + vec3(0.5);
#endif
  return color;
}

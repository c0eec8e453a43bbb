// The composite of "MainRT": focus blur by depth, colour correction, levels, saturation, film
// noise and tone mapping, each as the pipeline switches have it.
uniform sampler2D uTexture0;  // "MainRT" colour (unit 0)
uniform sampler2D uNoiseTex;  // noise (unit 1)
uniform sampler2D uFocusTex;  // the focus blur (unit 4)
uniform sampler2D uDepthTex;  // "MainRT" depth, read as plain values (unit 7)

uniform vec3 uRGB;
uniform float uBrightness;
uniform float uContrast;
uniform float uInBlack, uInRangeInv, uInGamma, uOutBlack, uOutRange;
uniform float uSaturation;
uniform float uDepthConvConst1, uDepthConvConst2;
uniform float uCenterFocusNear, uCenterFocusFar, uNearFocusRange, uFarFocusRange;
uniform float uRadialBlurStrength, uRadialBlurRamp, uScreenAspectRatio, uFocusContrast;
uniform float uNoiseScale;
uniform mat4 uNoiseTextureMatrix;
uniform float uA, uB, uC, uD, uE, uF, uW, uExposure, uExposureBias, uGamma;

// The filmic curve of the tone mapping.
vec3 Curve(vec3 x) {
  return ((x * (uA * x + uC * uB) + uD * uE) / (x * (uA * x + uB) + uD * uF)) - uE / uF;
}

void main() {
  vec2 uv = vTexCoord0;
  vec3 color = texture(uTexture0, uv).rgb;
#if USE_DEPTH_OF_FIELD
  // Linear depth from the window depth; out of the focus band the blurred picture takes over,
  // with its contrast lowered by the focus blur.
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
#if USE_HDR
  vec3 exposed = color * uExposure * uExposureBias;
  color = Curve(exposed) / Curve(vec3(uW));
  color = pow(max(color, vec3(0.0)), vec3(1.0 / max(uGamma, 0.0001)));
#endif
#if USE_COLOR_CORRECTION
  color = color * uBrightness + uRGB;
  color = clamp((color - vec3(uInBlack)) * uInRangeInv, 0.0, 1.0);
#if USE_COLOR_CORRECTION_PLUS
  color = pow(color, vec3(uInGamma)) * uOutRange + vec3(uOutBlack);
#endif
#endif
#if USE_HSV_CORRECTION
  float luma = dot(color, vec3(0.299, 0.587, 0.114));
  color = mix(vec3(luma), color, uSaturation);
#endif
#if USE_NOISE_TEX
  float grain = texture(uNoiseTex, (uNoiseTextureMatrix * vec4(uv, 0.0, 1.0)).xy).r - 0.5;
  color += vec3(grain * uNoiseScale);
#endif
  out_Color = vec4(clamp(color, 0.0, 1.0), 1.0);
}

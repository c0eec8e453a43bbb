// The composite of "MainRT": focus blur by depth (focus.glsl), colour correction, levels,
// saturation, film noise and tone mapping, each as the pipeline switches have it.
uniform sampler2D uTexture0;  // "MainRT" colour (unit 0)
uniform sampler2D uNoiseTex;  // noise (unit 1)

uniform vec3 uRGB;
uniform float uBrightness;
uniform float uInBlack, uInRangeInv, uInGamma, uOutBlack, uOutRange;
uniform float uSaturation;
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
  color = FocusBlend(uv, color);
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

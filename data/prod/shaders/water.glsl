// The water surface shared by the water programs. Unit 0 holds the ripple normal map (x and y
// slopes around 0.5), read twice through the preset's two texture matrices (rotated, scaled,
// scrolling), the second read displaced by the first by uDistortionAmp; the first layer's slopes
// are turned back by the inverse of its rotation (uWaterMatrix0InvZr) so that they point the
// way the surface does. uNormalMapAmp scales the ripples. Unit 3 holds "ReflectMap", read at the
// fragment's place moved by the ripples times uReflectionDistortion. The share of the reflection
// is uMinReflectivity plus uReflectionScale times a Fresnel term (more at a glancing view).
#ifdef WATER_GBUFFER
in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;
#endif
uniform sampler2D uTexture0;
uniform sampler2D uTexture3;
uniform float uNormalMapAmp;
uniform float uDistortionAmp;
uniform float uMinReflectivity;
uniform float uReflectionScale;
uniform float uReflectionDistortion;
uniform mat4 uWaterTextureMatrix0;
uniform mat4 uWaterTextureMatrix1;
uniform mat4 uWaterMatrix0InvZr;
in vec3 vViewPos;
in vec3 vViewNormal;
in vec3 vViewTangent;
in vec4 vReflectCoord;

// The body of the water: the object's colour times a deep blue-green.
vec3 WaterBody() { return vColor.rgb * vec3(0.10, 0.26, 0.33); }

vec2 WaterSlope(vec2 uv) { return texture(uTexture0, uv).xy * 2.0 - 1.0; }

// The slopes of the first ripple layer, turned back to the surface's directions.
vec2 WaterRipple0() {
  vec2 slope = WaterSlope((uWaterTextureMatrix0 * vec4(vTexCoord0, 0.0, 1.0)).xy);
  return (uWaterMatrix0InvZr * vec4(slope, 0.0, 0.0)).xy;
}

// The slopes of both layers, scaled by uNormalMapAmp.
vec2 WaterRipples() {
  vec2 s0 = WaterRipple0();
  vec2 uv1 = (uWaterTextureMatrix1 * vec4(vTexCoord0, 0.0, 1.0)).xy + s0 * uDistortionAmp;
  return (s0 + WaterSlope(uv1)) * 0.5 * uNormalMapAmp;
}

// The view-space normal of the surface tilted by the slopes.
vec3 WaterNormal(vec2 slope) {
  vec3 n = normalize(vViewNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 t = normalize(vViewTangent - n * dot(vViewTangent, n));
  vec3 b = cross(n, t);
  return normalize(n + t * slope.x + b * slope.y);
}

vec3 WaterReflection(vec2 slope) {
  vec2 uv = vReflectCoord.xy / vReflectCoord.w + slope * (uReflectionDistortion * 0.05);
  return texture(uTexture3, uv).rgb;
}

float WaterReflectivity(vec3 n) {
  float f = 1.0 - clamp(dot(n, normalize(-vViewPos)), 0.0, 1.0);
  return clamp(uMinReflectivity + uReflectionScale * f * f, 0.0, 1.0);
}

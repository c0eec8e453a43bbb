// The G-buffer fill: texture times colour as albedo, the view-space normal, the material.
#ifndef GBUFFER_ALPHA_TEST
#define GBUFFER_ALPHA_TEST 0
#endif
uniform sampler2D uTexture0;
uniform float uSpecExponent;  // the material's exponent value / 255 in the G-buffer pass
in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;
in vec3 vViewPos;
in vec3 vViewNormal;
out vec4 out_GBuff0;
out vec4 out_GBuff1;
out vec4 out_GBuff2;
out vec4 out_GBuff3;
void main() {
  vec4 albedo = texture(uTexture0, vTexCoord0) * vColor;
#if GBUFFER_ALPHA_TEST
  if (albedo.a < ALPHA_TEST_THRESHOLD) discard;
#endif
  vec3 n = normalize(vViewNormal);
  if (!gl_FrontFacing) n = -n;
  out_GBuff0 = vec4(n * 0.5 + 0.5, 1.0);
  out_GBuff1 = albedo;
  out_GBuff2 = vec4(clamp(albedo.a * 0.5, 0.0, 1.0), clamp(uSpecExponent, 0.0, 1.0), 0.0, 1.0);
  out_GBuff3 = vec4(0.0, 0.0, 0.0, 1.0);
}

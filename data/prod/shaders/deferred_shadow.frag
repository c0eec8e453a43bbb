// The shadow pass: alpha 1 - intensity where the shadow maps hold the point in shadow; the
// blending multiplies the light accumulation by it.
uniform float uShadIntensity;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  vec3 P = GbPosition(uv, depth);
  float lit = StdShadowLit(P);
  out_Color = vec4(1.0, 1.0, 1.0, 1.0 - clamp(uShadIntensity, 0.0, 1.0) * (1.0 - lit));
}

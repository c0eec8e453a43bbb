// The G-buffer fill of a glowing surface: texture times colour as albedo, and its glow
// (glow.glsl: the glow texture of unit 3, towards the rim by the fresnel exponent) both in the
// glow output and as the light the surface gives of itself, so that it shows lit or unlit and
// the glow pass spreads it. Drawn to five outputs (GBUFFER_GLOW_OUTPUT).
uniform sampler2D uTexture0;
void main() {
  vec4 albedo = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = GbSurfaceNormal();
  vec3 glow = GlowColour(vTexCoord0, N, vViewPos);
  GbWrite(N, albedo, albedo.a * 0.5, 0.0, glow, glow);
}

// The glow of the glow programs: the glow texture of unit 3 times the glow percentage (0-100)
// and the multiplier, weighted towards the rim by the fresnel exponent (0: all over).
uniform sampler2D uTexture3;
uniform float uGlowPercent;
uniform float uGlowMultiplier;
uniform float uFresnelExp;

// N the unit normal and P the place, both in view (eye) space.
vec3 GlowColour(vec2 uv, vec3 N, vec3 P) {
  float rim = 1.0;
  if (uFresnelExp != 0.0) {
    rim = pow(clamp(1.0 - abs(dot(N, normalize(-P))), 0.0, 1.0), abs(uFresnelExp));
  }
  return texture(uTexture3, uv).rgb * (uGlowPercent * 0.01) * uGlowMultiplier * rim;
}

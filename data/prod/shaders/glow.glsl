// The glow of the glow programs: the glow texture of unit 3 times the glow percentage (0-100)
// and the multiplier, weighted by the fresnel exponent: a positive one towards the rim (the
// surface turned away from the eye), a negative one towards the middle (the surface facing the
// eye), 0 all over.
uniform sampler2D uTexture3;
uniform float uGlowPercent;
uniform float uGlowMultiplier;
uniform float uFresnelExp;

// N the unit normal and P the place, both in view (eye) space.
vec3 GlowColour(vec2 uv, vec3 N, vec3 P) {
  float rim = 1.0;
  if (uFresnelExp != 0.0) {
    float facing = clamp(abs(dot(N, normalize(-P))), 0.0, 1.0);
    rim = uFresnelExp > 0.0 ? pow(1.0 - facing, uFresnelExp) : pow(facing, -uFresnelExp);
  }
  return texture(uTexture3, uv).rgb * (uGlowPercent * 0.01) * uGlowMultiplier * rim;
}

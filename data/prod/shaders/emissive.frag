// Texture unit 0 times the colour, unlit and unfogged (a material that gives light). Its bright
// part also goes to the glow output (GLOW_OUTPUT) or the bloom output (else), by the material's
// threshold, ramp and scale (uGlowParams / uBloomParams: x the threshold, y the ramp's
// steepness, z the scale), for the glow or bloom blur to spread around it. With COLOUR_OUTPUT 0
// the colour output gets nothing (alpha 0: the object is drawn blended) and the object shows
// only as its halo.
#ifndef COLOUR_OUTPUT
#define COLOUR_OUTPUT 1
#endif
uniform sampler2D uTexture0;
#if GLOW_OUTPUT
uniform vec3 uGlowParams;
out vec4 out_Glow;
#define EMIT_PARAMS uGlowParams
#else
uniform vec3 uBloomParams;
out vec4 out_Bloom;
#define EMIT_PARAMS uBloomParams
#endif
void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  float bright = max(max(color.r, color.g), color.b);
  vec4 emitted =
      vec4(color.rgb * clamp((bright - EMIT_PARAMS.x) * EMIT_PARAMS.y, 0.0, 1.0) * EMIT_PARAMS.z,
           color.a);
#if COLOUR_OUTPUT
  out_Color = color;
#else
  out_Color = vec4(0.0);
#endif
#if GLOW_OUTPUT
  out_Glow = emitted;
#else
  out_Bloom = emitted;
#endif
}

// Texture unit 0 times the colour, unlit and unfogged (a material that gives light). Its bright
// part also goes to the glow output (GLOW_OUTPUT), the bloom output (BLOOM_OUTPUT; by default
// the bloom output when the glow output is not drawn) or both, by the material's threshold, ramp
// and scale (uGlowParams / uBloomParams: x the threshold, y the ramp's steepness, z the scale),
// for the glow or bloom blur to spread around it. The outputs follow the draw buffers a program
// with those feature flags draws to: colour, then bloom, then glow. With COLOUR_OUTPUT 0 the
// colour output gets nothing (alpha 0: the object is drawn blended) and the object shows only as
// its halo.
#ifndef COLOUR_OUTPUT
#define COLOUR_OUTPUT 1
#endif
#ifndef GLOW_OUTPUT
#define GLOW_OUTPUT 0
#endif
#ifndef BLOOM_OUTPUT
#define BLOOM_OUTPUT (1 - GLOW_OUTPUT)
#endif
uniform sampler2D uTexture0;
#if GLOW_OUTPUT
uniform vec3 uGlowParams;
#if BLOOM_OUTPUT
out vec4 out_Color2;
#define out_GlowOutput out_Color2
#else
out vec4 out_Glow;
#define out_GlowOutput out_Glow
#endif
#endif
#if BLOOM_OUTPUT
uniform vec3 uBloomParams;
out vec4 out_Bloom;
#endif

void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
#if COLOUR_OUTPUT
  out_Color = color;
#else
  out_Color = vec4(0.0);
#endif
#if GLOW_OUTPUT
  out_GlowOutput = vec4(StdEmitted(color.rgb, uGlowParams), color.a);
#endif
#if BLOOM_OUTPUT
  out_Bloom = vec4(StdEmitted(color.rgb, uBloomParams), color.a);
#endif
}

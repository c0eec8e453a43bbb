// The merge: the light accumulation darkened by the ambient occlusion, plus the reflections,
// under fog; the bloom output gets what passes the bloom threshold. Where nothing was drawn the
// view's clear colour shows (uBackground, when uBackgroundOn is 1) with no bloom, else what the
// scene colour held.
uniform sampler2D uTexture0;     // light accumulation (unit 0)
uniform sampler2D uSSAOTex;      // occlusion (unit 3)
uniform sampler2D uSSRTex;       // reflection (unit 4)
uniform float uSSAOIntensity;
uniform float uSSAOScale;
uniform float uSSREnabled;
uniform vec3 uBloomParams;
uniform float uDepthConvConst1, uDepthConvConst2;
uniform vec4 uBackground;
uniform float uBackgroundOn;
out vec4 out_Color1;
void main() {
  vec2 uv = vTexCoord0;
  float z = texture(uDepthTex, uv).r;
  if (z >= 1.0) {
    if (uBackgroundOn < 0.5) discard;
    out_Color = uBackground;
    out_Color1 = vec4(0.0);
    return;
  }
  vec3 color = texture(uTexture0, uv).rgb;
  float ao = texture(uSSAOTex, uv * uSSAOScale).r;
  color *= mix(ao, 1.0, clamp(uSSAOIntensity, 0.0, 1.0));
  if (uSSREnabled > 0.5) {
    vec4 r = texture(uSSRTex, uv);
    color += r.rgb * r.a;
  }
  out_Color = vec4(StdFog(color), 1.0);
  out_Color1 = vec4(StdEmitted(color, uBloomParams), 1.0);
}

// The merge: the light accumulation darkened by the ambient occlusion, plus the reflections,
// under fog; the bloom output gets what passes the bloom threshold.
uniform sampler2D uTexture0;     // light accumulation (unit 0)
uniform sampler2D uSSAOTex;      // occlusion (unit 3)
uniform sampler2D uSSRTex;       // reflection (unit 4)
uniform float uSSAOIntensity;
uniform float uSSAOScale;
uniform float uSSREnabled;
uniform vec4 uBloomParams;
uniform float uDepthConvConst1, uDepthConvConst2;
out vec4 out_Color1;
void main() {
  vec2 uv = vTexCoord0;
  vec3 color = texture(uTexture0, uv).rgb;
  float ao = texture(uSSAOTex, uv * uSSAOScale).r;
  color *= mix(ao, 1.0, clamp(uSSAOIntensity, 0.0, 1.0));
  if (uSSREnabled > 0.5) {
    vec4 r = texture(uSSRTex, uv);
    color += r.rgb * r.a;
  }
  float z = texture(uDepthTex, uv).r;
  vec3 outColor = z < 1.0 ? StdFog(color) : color;
  out_Color = vec4(outColor, 1.0);
  float bright = max(max(color.r, color.g), color.b);
  out_Color1 = vec4(color * clamp((bright - uBloomParams.x) * uBloomParams.y, 0.0, 1.0) * uBloomParams.z, 1.0);
}

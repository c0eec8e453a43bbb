// Depth-aware blur of the occlusion: taps whose depth lies further than uDepthThreshold from the
// centre's are left out.
uniform sampler2D uTexture0;
uniform vec2 uOffsets[64];
uniform float uKernel[64];
uniform int uCount;
uniform float uSSAOScale;
uniform float uDepthThreshold;
uniform float uDepthConvConst1, uDepthConvConst2;
float LinearDepth(vec2 uv) {
  return uDepthConvConst1 / (texture(uDepthTex, uv).r - uDepthConvConst2);
}
void main() {
  vec2 uv = vTexCoord0;
  vec2 duv = uv / max(uSSAOScale, 0.0001);
  float centre = LinearDepth(duv);
  float sum = 0.0, weight = 0.0;
  int n = clamp(uCount, 0, 64);
  for (int i = 0; i < 64; ++i) {
    if (i >= n) break;
    float w = uKernel[i];
    if (abs(LinearDepth(duv + uOffsets[i]) - centre) > uDepthThreshold) continue;
    sum += texture(uTexture0, uv + uOffsets[i]).r * w;
    weight += w;
  }
  float ao = weight > 0.0 ? sum / weight : texture(uTexture0, uv).r;
  out_Color = vec4(ao, ao, ao, 1.0);
}

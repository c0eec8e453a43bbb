// Ambient occlusion: the share of the kernel's neighbours that stand in front of the pixel's
// tangent plane within the radius, raised to the pass's powers. 1 unoccluded.
layout(std140) uniform uSSAO_Data {
  vec2 uOffsets[16];
  vec2 uPixelSize;
  float uRadius;
  float uThreshold_Full;
  float uOcclusionPower;
  float uSSAOpower;
  float uNoiseScale;
  int uCount;
};
uniform mat4 uProjectionMatrix;
uniform float uDepthConvConst1, uDepthConvConst2;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) {
    out_Color = vec4(1.0);
    return;
  }
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  float occluded = 0.0;
  int n = clamp(uCount, 0, 16);
  for (int i = 0; i < 16; ++i) {
    if (i >= n) break;
    vec2 at = uv + uOffsets[i] * uRadius * uPixelSize / max(-P.z, 0.1) * 64.0;
    float d = texture(uDepthTex, at).r;
    vec3 Q = GbPosition(at, d) - P;
    float q = length(Q);
    if (q > 0.0001 && q < uThreshold_Full)
      occluded += max(dot(N, Q / q), 0.0) * (1.0 - q / uThreshold_Full);
  }
  float ao = n > 0 ? 1.0 - pow(clamp(occluded / float(n), 0.0, 1.0), max(uOcclusionPower, 0.01)) : 1.0;
  ao = pow(clamp(ao, 0.0, 1.0), max(uSSAOpower, 0.01));
  out_Color = vec4(ao, ao, ao, 1.0);
}

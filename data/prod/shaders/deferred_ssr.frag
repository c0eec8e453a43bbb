// Screen-space reflection: a ray from the pixel along the reflected view direction, stepped in
// view space until it passes behind the depth buffer; the light accumulation there is the
// reflection, weighted by the albedo's alpha-free brightness of the material. uAccuracy 2 is the
// coarse trace, 1 the refinement that starts from the blurred coarse result (unit 4).
uniform sampler2D uTexture2;
uniform sampler2D uTexture3;
uniform sampler2D uTexture4;
uniform mat4 uProjectionMatrix;
uniform float uThreshhold, uRayStep, uMaxSteps, uPreSteps, uMinimumSteps;
uniform float uAccuracy;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) {
    out_Color = vec4(0.0);
    return;
  }
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 R = normalize(reflect(normalize(P), N));
  float step = max(uRayStep, 0.001) * max(uAccuracy, 1.0) * max(-P.z, 1.0);
  vec3 Q = P + R * step * uPreSteps;
  vec4 hit = vec4(0.0);
  int steps = int(clamp(uMaxSteps, 0.0, 128.0));
  for (int i = 0; i < 128; ++i) {
    if (i >= steps) break;
    Q += R * step;
    vec4 c = uProjectionMatrix * vec4(Q, 1.0);
    vec2 at = c.xy / c.w * 0.5 + 0.5;
    if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0)))) break;
    float z = texture(uDepthTex, at * uGbuffTexScale).r;
    vec3 S = GbPosition(at * uGbuffTexScale, z);
    if (S.z > Q.z && S.z - Q.z < uThreshhold * max(-P.z, 1.0) && float(i) >= uMinimumSteps) {
      hit = vec4(texture(uTexture3, at * uGbuffTexScale).rgb, 1.0);
      break;
    }
  }
  if (uAccuracy < 1.5) hit = mix(texture(uTexture4, uv), hit, hit.a);
  out_Color = hit;
}

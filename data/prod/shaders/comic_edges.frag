// Depth edges of the comic outline: 0 where the linear depth jumps across neighbouring pixels by
// more than the threshold (which grows from near to far), else 1.
uniform sampler2D uTexture0;  // "MainRT" depth, read as plain values (unit 0)
uniform vec2 uPixelScale;
uniform float uDepthConvConst1, uDepthConvConst2;
uniform float uDepthThresholdNear, uDepthThresholdFar, uFarDepth;

float Depth(vec2 uv) { return uDepthConvConst1 / (texture(uTexture0, uv).r - uDepthConvConst2); }

void main() {
  vec2 uv = vTexCoord0;
  float d = Depth(uv);
  float t = mix(uDepthThresholdNear, uDepthThresholdFar, clamp(d / max(uFarDepth, 0.0001), 0.0, 1.0));
  float jump = abs(Depth(uv + vec2(uPixelScale.x, 0.0)) - d);
  jump = max(jump, abs(Depth(uv - vec2(uPixelScale.x, 0.0)) - d));
  jump = max(jump, abs(Depth(uv + vec2(0.0, uPixelScale.y)) - d));
  jump = max(jump, abs(Depth(uv - vec2(0.0, uPixelScale.y)) - d));
  float edge = jump > t ? 0.0 : 1.0;
  out_Color = vec4(vec3(edge), 1.0);
}

// A blur along the taps the blur kernel set-up gives: uCount texture offsets and their weights.
uniform sampler2D uTexture0;
uniform vec2 uOffsets[64];
uniform float uKernel[64];
uniform int uCount;
void main() {
  vec2 uv = vTexCoord0;
  vec4 sum = vec4(0.0);
  int n = clamp(uCount, 0, 64);
  for (int i = 0; i < 64; ++i) {
    if (i >= n) break;
    sum += texture(uTexture0, uv + uOffsets[i]) * uKernel[i];
  }
  out_Color = sum;
}

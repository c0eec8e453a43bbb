// The separable blur of the post passes (bloom, glow, focus, outlines, screen-space reflections):
// the uCount taps of uOffsets weighted by uKernel, each tap's colour counted by its alpha, so
// that clear texels (alpha 0: nothing bloomed, no outline, no reflection found) blur away what
// they cover without darkening the colours around them. The colour is the taps' alpha-weighted
// mean times the kernel's total weight (over an opaque source the plain weighted sum); the alpha
// is the weighted sum of the alphas.
uniform sampler2D uTexture0;
uniform vec2 uOffsets[64];
uniform float uKernel[64];
uniform int uCount;
void main() {
  vec3 rgb = vec3(0.0);
  float alpha = 0.0, total = 0.0;
  int n = clamp(uCount, 0, 64);
  for (int i = 0; i < 64; ++i) {
    if (i >= n) break;
    vec4 t = texture(uTexture0, vTexCoord0 + uOffsets[i]);
    rgb += t.rgb * t.a * uKernel[i];
    alpha += t.a * uKernel[i];
    total += uKernel[i];
  }
  out_Color = vec4(alpha > 0.0 ? rgb / alpha * total : vec3(0.0), alpha);
}

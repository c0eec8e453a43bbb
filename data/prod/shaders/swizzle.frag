// The pixel swizzle: each screen pixel shows the picture at the place its lookup texel names.
// A lookup texel holds that place in 16-bit fixed point: u = (r + g x 256) / 65535 and
// v = (b + a x 256) / 65535 of its bytes (an identity lookup names the texel's own centre).
uniform sampler2D uTexture0;  // the composite (unit 0)
uniform sampler2D uSwizzle;   // the lookup (unit 1), nearest filtering

void main() {
  vec4 t = texture(uSwizzle, vTexCoord0) * 255.0;
  vec2 at = vec2(t.r + t.g * 256.0, t.b + t.a * 256.0) / 65535.0;
  out_Color = texture(uTexture0, at);
}

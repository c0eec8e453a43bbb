// Texture unit 0 holds a video picture as Y, Cb, Cr bytes in its R, G, B (video range: Y 16..235,
// Cb and Cr 16..240 around 128); it is turned into RGB (BT.601), times the colour, under the fog.
// The texel's alpha, where the picture has one, passes through.
uniform sampler2D uTexture0;
void main() {
  vec4 t = texture(uTexture0, vTexCoord0);
  float y = (t.r * 255.0 - 16.0) / 219.0;
  float cb = (t.g * 255.0 - 128.0) / 224.0;
  float cr = (t.b * 255.0 - 128.0) / 224.0;
  vec3 rgb = vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb);
  vec4 color = vec4(clamp(rgb, 0.0, 1.0), t.a) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a);
}

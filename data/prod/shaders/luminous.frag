// Texture unit 0 times the colour with its brightness as its opacity (black is clear), unfogged:
// light beams, flares and shines drawn over the scene.
uniform sampler2D uTexture0;
void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  float bright = max(max(color.r, color.g), color.b);
  out_Color = vec4(color.rgb, color.a * bright);
}

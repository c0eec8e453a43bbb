// Texture unit 0 times the colour, under the fog.
uniform sampler2D uTexture0;
void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a);
}

// Texture times colour, faded where the particle meets the scene.
uniform sampler2D uTexture0;
void main() {
  vec4 c = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(c.rgb, c.a * SoftFade());
}

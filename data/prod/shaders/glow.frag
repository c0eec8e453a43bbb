// Texture unit 0 times the colour under the fog, plus the glow colour (glow.glsl). The glow also
// goes to the glow output.
uniform sampler2D uTexture0;
in vec3 vEyeNormal;
in vec3 vEyePos;
out vec4 out_Glow;
void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  vec3 glow = GlowColour(vTexCoord0, normalize(vEyeNormal), vEyePos);
  out_Color = vec4(StdFog(color.rgb + glow), color.a);
  out_Glow = vec4(glow, color.a);
}

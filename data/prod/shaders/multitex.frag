// Two textures: texture unit 0 times the colour, modulated by the second texture (unit 1) at the
// second texture coordinates at twice its value (its mid-grey leaves the first texture as it is,
// white doubles it, black darkens it to black), the second texture's alpha times the first's;
// under the fog.
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
in vec2 vTexCoord1;
void main() {
  vec4 first = texture(uTexture0, vTexCoord0) * vColor;
  vec4 second = texture(uTexture1, vTexCoord1);
  vec3 color = clamp(first.rgb * second.rgb * 2.0, 0.0, 1.0);
  out_Color = vec4(StdFog(color), first.a * second.a);
}

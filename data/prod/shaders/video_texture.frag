// The movie of the object's video texture (unit 1) tinted by the mesh's own texture (unit 0)
// and the colour, under the fog: a white texture shows the movie as it is, a darker one frames
// or dims it.
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
void main() {
  vec4 color = texture(uTexture1, vTexCoord0) * texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a);
}

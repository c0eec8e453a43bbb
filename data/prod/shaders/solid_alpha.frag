// The depth of a caster with holes: its texture's alpha (unit 0, at the mesh's texture
// coordinates) tested, fragments below the alpha-test threshold dropped, so that the light goes
// through the holes. The colour is that of the solid depth draw.
uniform sampler2D uTexture0;
void main() {
  if (texture(uTexture0, vTexCoord0).a < ALPHA_TEST_THRESHOLD) discard;
  out_Color = vColor;
}

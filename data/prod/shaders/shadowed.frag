// Texture times colour, darkened where the shadow maps say so, fogged (no lights).
uniform sampler2D uTexture0;
in vec3 vViewPos;
in vec3 vViewNormal;
void main() {
  vec4 base = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(base.rgb * StdShadow(vViewPos)), base.a);
}

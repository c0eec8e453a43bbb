// Texture times colour, lit by the light group: ambient, diffuse and specular (gloss in the
// texture's alpha, at most half the light's specular), the directional lights shadowed, fogged.
uniform sampler2D uTexture0;
in vec3 vViewPos;
in vec3 vViewNormal;
void main() {
  vec4 base = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = normalize(vViewNormal);
  if (!gl_FrontFacing) N = -N;
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
  vec3 color = base.rgb * (uAmbient.rgb + diffuse) + specular * base.a * 0.5;
  out_Color = vec4(StdFog(color), base.a);
}

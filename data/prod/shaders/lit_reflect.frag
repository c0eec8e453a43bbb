// Texture times colour lit by the light group (ambient, diffuse, specular with the gloss in the
// texture's alpha, the directional lights shadowed), with the environment's reflection added
// (reflect.glsl: the sphere map, or the cube map with REFLECT_CUBE), under fog.
uniform sampler2D uTexture0;
in vec3 vViewPos;
in vec3 vViewNormal;
void main() {
  vec4 base = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = normalize(gl_FrontFacing ? vViewNormal : -vViewNormal);
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
  vec3 lit = base.rgb * (uAmbient.rgb + diffuse) + specular * base.a * 0.5;
  out_Color = vec4(StdFog(lit + Reflection(vViewPos, N)), base.a);
}

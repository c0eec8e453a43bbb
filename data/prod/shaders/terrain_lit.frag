// A terrain lit by the light group: the layers' colour and normal (terrain.glsl) times the
// colour, ambient and diffuse light (the ground has no gloss), the directional lights shadowed,
// under fog.
in vec3 vViewPos;
in vec3 vViewNormal;
void main() {
  vec4 base;
  vec3 N;
  TerrainSurface(vTexCoord0, vViewPos, normalize(gl_FrontFacing ? vViewNormal : -vViewNormal),
                 base, N);
  base *= vColor;
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
  out_Color = vec4(StdFog(base.rgb * (uAmbient.rgb + diffuse)), base.a);
}

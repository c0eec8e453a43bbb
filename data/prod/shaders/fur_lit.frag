// The fur lit by the light group: the fur's colour (fur.glsl) in the layer's shade under the
// ambient light and the lights on the surface's normal (the directional lights shadowed), plus
// the strands' sheen weighed by the sheen map (unit 1; in the shell pass over the view's picture
// unit 1 holds the colour map and the sheen is unweighed); fogged. The layer shows only its
// strands.
uniform sampler2D uSheenMap;
in vec3 vViewPos;
in vec3 vViewNormal;
in vec3 vViewStrand;
void main() {
  float cover = FurCoverage();
  if (cover <= 0.0) discard;
  vec3 N = normalize(vViewNormal);
  if (!gl_FrontFacing) N = -N;
  gFurStrand = normalize(vViewStrand);
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
  vec4 fur = FurColour();
  vec3 sheen = gFurSheen * (uFurPicture == 1 ? vec3(1.0) : texture(uSheenMap, vTexCoord0).rgb);
  vec3 color = fur.rgb * FurShade() * (uAmbient.rgb + diffuse) + sheen;
  out_Color = vec4(StdFog(color), cover * fur.a);
}

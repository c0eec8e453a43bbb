// The fur's pre-light pass (its base layer, into the "PreLight" target): the light that reaches
// the fur's surface at each pixel, for the pre-lit fur program to read back in the view's pass.
// Colour 0: the ambient light and the lights on the surface's normal (the directional lights
// shadowed) plus the strands' sheen; colour 1: the sheen alone. The sheen map is on unit 0 here.
uniform sampler2D uSheenMap;
in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;
in vec3 vViewPos;
in vec3 vViewNormal;
in vec3 vViewStrand;
out vec4 out_Color0;
out vec4 out_Color1;
void main() {
  vec3 N = normalize(vViewNormal);
  if (!gl_FrontFacing) N = -N;
  gFurStrand = normalize(vViewStrand);
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
  vec3 sheen = gFurSheen * texture(uSheenMap, vTexCoord0).rgb;
  out_Color0 = vec4(uAmbient.rgb + diffuse + sheen, 1.0);
  out_Color1 = vec4(sheen, 1.0);
}

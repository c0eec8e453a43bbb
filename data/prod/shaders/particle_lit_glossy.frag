// Texture times colour, lit through the normal map, the specular light weighed by the specular
// image on unit 2.
uniform sampler2D uSpecMap;
void main() {
  vec4 base = ParticleBase();
  vec3 diffuse, specular;
  StdLights(vViewPos, ParticleNormal(), 1.0, diffuse, specular);
  vec3 gloss = texture(uSpecMap, vTexCoord0).rgb;
  out_Color = vec4(base.rgb * (uAmbient.rgb + diffuse) + specular * gloss, base.a);
}

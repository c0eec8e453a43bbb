// Texture times colour, lit through the normal map.
void main() {
  vec4 base = ParticleBase();
  vec3 diffuse, specular;
  StdLights(vViewPos, ParticleNormal(), 1.0, diffuse, specular);
  out_Color = vec4(base.rgb * (uAmbient.rgb + diffuse), base.a);
}

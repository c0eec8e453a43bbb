// The older water: one ripple layer, a constant share of reflection (uMinReflectivity plus
// uReflectionScale, no Fresnel term) and only diffuse light, no glints, fogged.
void main() {
  vec2 slope = WaterRipple0() * uNormalMapAmp;
  vec3 n = WaterNormal(slope);
  float r = clamp(uMinReflectivity + uReflectionScale, 0.0, 1.0);
  vec3 diffuse, specular;
  StdLights(vViewPos, n, StdShadow(vViewPos), diffuse, specular);
  vec3 color = WaterBody() * (uAmbient.rgb + diffuse) * (1.0 - r) + WaterReflection(slope) * r;
  out_Color = vec4(StdFog(color), vColor.a);
}

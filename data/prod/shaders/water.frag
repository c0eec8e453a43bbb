// The water, lit by the object's light group: its body lit (ambient, diffuse, the sun's shadow)
// under the reflection, the lights' glints on the ripples, fogged.
void main() {
  vec2 slope = WaterRipples();
  vec3 n = WaterNormal(slope);
  float r = WaterReflectivity(n);
  vec3 diffuse, specular;
  StdLights(vViewPos, n, StdShadow(vViewPos), diffuse, specular);
  vec3 color = WaterBody() * (uAmbient.rgb + diffuse) * (1.0 - r) + WaterReflection(slope) * r +
               specular * 0.5;
  out_Color = vec4(StdFog(color), vColor.a);
}

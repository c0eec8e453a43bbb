// The water in the deferred G-buffer: the ripple normal, the body (less the reflection's share)
// as albedo for the light passes, a glossy material, and the reflection as the surface's own
// light in the light accumulation, which the merge fogs.
uniform float uSpecExponent;  // the material's exponent value / 255 in the G-buffer pass
out vec4 out_GBuff0;
out vec4 out_GBuff1;
out vec4 out_GBuff2;
out vec4 out_GBuff3;
void main() {
  vec2 slope = WaterRipples();
  vec3 n = WaterNormal(slope);
  float r = WaterReflectivity(n);
  out_GBuff0 = vec4(n * 0.5 + 0.5, 1.0);
  out_GBuff1 = vec4(WaterBody() * (1.0 - r), 1.0);
  out_GBuff2 = vec4(0.5, clamp(uSpecExponent, 0.0, 1.0), 0.0, 1.0);
  out_GBuff3 = vec4(WaterReflection(slope) * r, 1.0);
}

// Texture unit 0 times the colour under the fog, plus the glow colour of unit 3: the glow
// percentage times the multiplier, weighted towards the rim by the fresnel exponent (0: all
// over). The glow also goes to the glow output.
uniform sampler2D uTexture0;
uniform sampler2D uTexture3;
uniform float uGlowPercent;
uniform float uGlowMultiplier;
uniform float uFresnelExp;
in vec3 vEyeNormal;
in vec3 vEyePos;
out vec4 out_Glow;
void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  float rim = 1.0;
  if (uFresnelExp != 0.0) {
    vec3 n = normalize(vEyeNormal);
    vec3 v = normalize(-vEyePos);
    rim = pow(clamp(1.0 - abs(dot(n, v)), 0.0, 1.0), abs(uFresnelExp));
  }
  vec3 glow = texture(uTexture3, vTexCoord0).rgb * (uGlowPercent * 0.01) * uGlowMultiplier * rim;
  out_Color = vec4(StdFog(color.rgb + glow), color.a);
  out_Glow = vec4(glow, color.a);
}

// Directional lights and the ambient sum, one full-view pass (up to 8 lights).
struct DirLight {
  vec4 dir;  // towards the light, view space
  vec4 diffuse_color;
  vec4 specular_color;
};
uniform DirLight uLights[8];
uniform int uLightCount;
uniform vec4 uAmbient;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  vec4 material = texture(uMaterialTex, uv);
  vec3 light = albedo * uAmbient.rgb;
  for (int i = 0; i < 8; ++i) {
    if (i >= uLightCount) break;
    light += GbShade(N, P, normalize(uLights[i].dir.xyz), albedo, material,
                     uLights[i].diffuse_color.rgb, uLights[i].specular_color.rgb);
  }
  out_Color = vec4(light, 1.0);
}

// Point lights, a batch of up to 16 drawn over their screen rectangles.
struct PointLight {
  vec4 pos;
  vec4 diffuse_color;
  vec4 specular_color;
  vec4 ambient_color;
};
layout(std140) uniform uPointLightData {
  PointLight uLights[16];
  int uLightCount;
  vec2 uMinMaxProjZ;
};
vec3 PointShade(PointLight l, vec3 N, vec3 P, vec3 albedo, vec4 material) {
  vec3 d = l.pos.xyz - P;
  float dist = length(d);
  if (dist >= l.pos.w) return vec3(0.0);
  float fade = pow(1.0 - dist / l.pos.w, max(l.specular_color.w, 1.0));
  vec3 L = d / max(dist, 0.0001);
  return fade * (GbShade(N, P, L, albedo, material, l.diffuse_color.rgb, l.specular_color.rgb) +
                 albedo * l.ambient_color.rgb);
}
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0 || depth < uMinMaxProjZ.x || depth > uMinMaxProjZ.y) discard;
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  vec4 material = texture(uMaterialTex, uv);
  vec3 light = vec3(0.0);
  for (int i = 0; i < 16; ++i) {
    if (i >= uLightCount) break;
    light += PointShade(uLights[i], N, P, albedo, material);
  }
  out_Color = vec4(light, 1.0);
}

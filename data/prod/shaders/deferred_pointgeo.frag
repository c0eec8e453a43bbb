// One point light drawn over its proxy sphere.
struct PointLightGeo {
  vec4 pos;
  vec4 diffuse_color;
  vec4 specular_color;
  vec4 ambient_color;
};
layout(std140) uniform uPointLightDataGeo {
  PointLightGeo uLight;
};
void main() {
  vec2 uv = GbScreenUV();
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 d = uLight.pos.xyz - P;
  float dist = length(d);
  if (dist >= uLight.pos.w) discard;
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  vec4 material = texture(uMaterialTex, uv);
  float fade = pow(1.0 - dist / uLight.pos.w, max(uLight.specular_color.w, 1.0));
  vec3 L = d / max(dist, 0.0001);
  vec3 light = GbShade(N, P, L, albedo, material, uLight.diffuse_color.rgb,
                       uLight.specular_color.rgb) + albedo * uLight.ambient_color.rgb;
  out_Color = vec4(light * fade, 1.0);
}

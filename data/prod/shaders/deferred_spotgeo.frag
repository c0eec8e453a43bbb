// One spot light drawn over its proxy cone, with its shadow map or projected texture.
struct SpotLightGeo {
  vec4 pos;
  vec4 dir;
  vec4 diffuse_color;
  vec4 specular_color;
  vec4 ambient_color;
  mat4 uShadMatrix;
  int uDoShadows;
};
layout(std140) uniform uSpotLightDataGeo {
  SpotLightGeo uLight;
};
uniform sampler2D uProjTex;
uniform sampler2DShadow uSpotShadMap;
uniform vec2 uScale;
void main() {
  vec2 uv = GbScreenUV();
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 d = uLight.pos.xyz - P;
  float dist = length(d);
  if (dist >= uLight.pos.w) discard;
  vec3 L = d / max(dist, 0.0001);
  float c = dot(-L, normalize(uLight.dir.xyz));
  if (c <= uLight.dir.w) discard;
  float cone = clamp((c - uLight.dir.w) / max(1.0 - uLight.dir.w, 0.0001), 0.0, 1.0);
  float fade = pow(1.0 - dist / uLight.pos.w, max(uLight.specular_color.w, 1.0)) * cone;
  vec4 s = uLight.uShadMatrix * vec4(P, 1.0);
  vec3 sc = s.xyz / max(s.w, 0.0001);
  vec3 tint = texture(uProjTex, sc.xy * uScale).rgb;
  if (uLight.uDoShadows != 0) fade *= texture(uSpotShadMap, vec3(sc.xy * uScale, sc.z));
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  vec4 material = texture(uMaterialTex, uv);
  vec3 light = GbShade(N, P, L, albedo, material, uLight.diffuse_color.rgb,
                       uLight.specular_color.rgb) + albedo * uLight.ambient_color.rgb;
  out_Color = vec4(light * tint * fade, 1.0);
}

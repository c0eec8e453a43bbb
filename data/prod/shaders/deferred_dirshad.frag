// One shadowed directional light, darkened by its own shadow maps.
struct DirShadLight {
  vec4 dir;
  vec4 diffuse_color;
  vec4 specular_color;
};
uniform DirShadLight uLight;
uniform int uDoShadows;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  vec3 N = GbNormal(uv), P = GbPosition(uv, depth);
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  vec4 material = texture(uMaterialTex, uv);
  vec3 light = GbShade(N, P, normalize(uLight.dir.xyz), albedo, material,
                       uLight.diffuse_color.rgb, uLight.specular_color.rgb);
  if (uDoShadows != 0) light *= StdShadowLit(P);
  out_Color = vec4(light, 1.0);
}

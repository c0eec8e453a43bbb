// The G-buffer fill of a normal-mapped, glossy surface (the deferred form of "shader10"):
// texture times colour as albedo, the normal from the normal map on unit 1 (normalmap.glsl), and
// the specular strength from the brightness of the specular image on unit 2.
uniform sampler2D uTexture0;
uniform sampler2D uNormalMap;
uniform sampler2D uSpecMap;
void main() {
  vec4 albedo = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = NormalMapped(uNormalMap, vTexCoord0, GbSurfaceNormal(), vViewPos);
  float specular = dot(texture(uSpecMap, vTexCoord0).rgb, vec3(0.299, 0.587, 0.114));
  GbWrite(N, albedo, specular, 0.0, vec3(0.0), vec3(0.0));
}

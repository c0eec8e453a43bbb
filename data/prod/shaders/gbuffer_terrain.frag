// The G-buffer fill of a terrain: the layers' colour (terrain.glsl) times the colour as albedo,
// their normal; the ground has no gloss.
void main() {
  vec4 albedo;
  vec3 N;
  TerrainSurface(vTexCoord0, vViewPos, GbSurfaceNormal(), albedo, N);
  albedo *= vColor;
  GbWrite(N, albedo, 0.0, 0.0, vec3(0.0), vec3(0.0));
}

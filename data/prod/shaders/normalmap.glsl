// The normal of a normal-mapped surface, in view space: the map's texel (tangent space, xyz
// stored as xyz * 0.5 + 0.5, +z out of the surface) turned into the frame that the screen-space
// change of the place P and of the texture coordinates uv gives about the surface normal N, so
// that no tangent array is needed. A place whose texture coordinates do not change keeps N.
vec3 NormalMapped(sampler2D map, vec2 uv, vec3 N, vec3 P) {
  vec3 dp1 = dFdx(P), dp2 = dFdy(P);
  vec2 duv1 = dFdx(uv), duv2 = dFdy(uv);
  vec3 dp2perp = cross(dp2, N), dp1perp = cross(N, dp1);
  vec3 T = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 B = dp2perp * duv1.y + dp1perp * duv2.y;
  float len = max(dot(T, T), dot(B, B));
  if (len < 1e-20) return N;
  float s = inversesqrt(len);
  vec3 m = texture(map, uv).xyz * 2.0 - 1.0;
  return normalize(mat3(T * s, B * s, N) * m);
}

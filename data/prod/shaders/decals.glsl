// Decals: each of the decal set-up's five slots projects a rectangle of a decal sheet (units 5,
// 6 and 7; their sizes in texels in uTexSize) onto the surfaces about its centre, along its
// normal: the rectangle's across axis lies level (across the world's -z for a decal facing up or
// down) and its up axis in the decal's plane, the picture repeats tileXYRepeat times across it
// and its border fades. A surface facing away from the decal, or farther from its plane than
// half its larger side, is left alone.
struct Decal {
  vec3 decalPos;      // the centre, in the view space of camera slot 0
  int sheetNumber;    // 0, 1 or 2
  vec4 texPos;        // the picture's rectangle on its sheet in texels: x, y, width, height
  vec3 decalNormal;   // the way the decal faces (world axes)
  vec4 tileXYRepeat;  // x, y: how often the picture repeats across and up (below 1: once)
  float proxyWidth;   // the decal's size; 0: an empty slot
  float proxyHeight;
};
const int DECAL_SLOTS = 5;
uniform Decal uDecal[DECAL_SLOTS];
uniform int uNumDecals;
uniform vec2 uTexSize[3];
uniform sampler2D uDecalSheet0;
uniform sampler2D uDecalSheet1;
uniform sampler2D uDecalSheet2;

// A sheet's texel (its first level: the decals are read where only some pixels take them).
vec4 DecalTexel(int sheet, vec2 uv) {
  if (sheet == 1) return textureLod(uDecalSheet1, uv, 0.0);
  if (sheet == 2) return textureLod(uDecalSheet2, uv, 0.0);
  return textureLod(uDecalSheet0, uv, 0.0);
}

// Lays the decals over albedo at the view-space place P with unit normal N (uViewMatrix, the
// view of camera slot 0, turns the decals' axes); how much of the place they cover (0 to 1).
float DecalsOver(vec3 P, vec3 N, inout vec4 albedo) {
  float covered = 0.0;
  mat3 toView = mat3(uViewMatrix);
  for (int i = 0; i < DECAL_SLOTS; i++) {
    if (i >= uNumDecals) break;
    Decal d = uDecal[i];
    if (d.proxyWidth <= 0.0 || d.proxyHeight <= 0.0 || dot(d.decalNormal, d.decalNormal) <= 0.0)
      continue;
    vec3 nw = normalize(d.decalNormal);
    vec3 level = abs(nw.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, -1.0);
    vec3 tw = normalize(cross(level, nw));
    vec3 nv = toView * nw, tv = toView * tw, bv = toView * cross(nw, tw);
    vec3 off = P - d.decalPos;
    if (dot(N, nv) <= 0.0 || abs(dot(off, nv)) > 0.5 * max(d.proxyWidth, d.proxyHeight)) continue;
    vec2 at = vec2(dot(off, tv) / d.proxyWidth, dot(off, bv) / d.proxyHeight) + 0.5;
    if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0)))) continue;
    vec2 st = fract(at * max(d.tileXYRepeat.xy, vec2(1.0)));
    vec2 size = max(uTexSize[clamp(d.sheetNumber, 0, 2)], vec2(1.0));
    vec4 c = DecalTexel(d.sheetNumber, (d.texPos.xy + st * d.texPos.zw) / size);
    vec2 edge = min(at, 1.0 - at);
    float a = c.a * smoothstep(0.0, 0.08, min(edge.x, edge.y));
    albedo.rgb = mix(albedo.rgb, c.rgb, a);
    covered = max(covered, a);
  }
  return covered;
}

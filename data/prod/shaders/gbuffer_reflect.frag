// The G-buffer fill of a reflecting surface: texture times colour as albedo and the
// environment's reflection (reflect.glsl) as the light it gives of itself; the cube-mapped forms
// (REFLECT_CUBE) keep their reflection-map factor as the screen-space reflection share. With
// DECALS the nearest decals (decals.glsl) are laid on the albedo first, and where a decal covers
// the surface it reflects nothing.
#ifndef REFLECT_CUBE
#define REFLECT_CUBE 0
#endif
#ifndef DECALS
#define DECALS 0
#endif
uniform sampler2D uTexture0;
#if REFLECT_CUBE
uniform float uSSRMapMult;
#endif
void main() {
  vec4 albedo = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = GbSurfaceNormal();
  vec3 emitted = Reflection(vViewPos, N);
  float share = 0.0;
#if REFLECT_CUBE
  share = uSSRMapMult;
#endif
#if DECALS
  float covered = DecalsOver(vViewPos, N, albedo);
  emitted *= 1.0 - covered;
  share *= 1.0 - covered;
#endif
  GbWrite(N, albedo, albedo.a * 0.5, share, emitted, vec3(0.0));
}

// Reflections of the environment, looked up along the view direction mirrored about the surface
// normal (view space): the sphere map on unit 2 (the object's own, or the global one that
// "ENVMAP_SET_GSPHERE" sets) scaled by uSphereMapMult, and the cube map on unit 4 (the object's
// own, or the global one of "ENVMAP_SET_GCUBE") in the world's axes (uViewMatrix, the camera's
// view, turns the direction back) scaled by uEnvMapMult. uFresnelExp weights a reflection towards
// the rim: (1 - |N.V|)^exponent; 0 reflects the same all over.
#ifndef REFLECT_CUBE
#define REFLECT_CUBE 0
#endif
uniform float uFresnelExp;
uniform sampler2D uTexture2;
uniform float uSphereMapMult;
uniform samplerCube uEnvCube;
uniform mat4 uViewMatrix;
uniform float uEnvMapMult;

float ReflectFresnel(vec3 P, vec3 N) {
  if (uFresnelExp <= 0.0) return 1.0;
  return pow(clamp(1.0 - abs(dot(N, normalize(-P))), 0.0, 1.0), uFresnelExp);
}

// The sphere map's colour along the mirrored view direction r: the map holds the world as a
// mirror ball seen from the front shows it.
vec3 SphereMapReflection(vec3 P, vec3 N) {
  vec3 r = reflect(normalize(P), N);
  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
  vec2 uv = r.xy / max(m, 0.0001) + 0.5;
  return texture(uTexture2, uv).rgb * uSphereMapMult * ReflectFresnel(P, N);
}

vec3 EnvMapReflection(vec3 P, vec3 N) {
  vec3 r = reflect(normalize(P), N);
  vec3 world = transpose(mat3(uViewMatrix)) * r;
  return texture(uEnvCube, world).rgb * uEnvMapMult * ReflectFresnel(P, N);
}

// The reflection a program asks for: the cube map with REFLECT_CUBE, else the sphere map.
vec3 Reflection(vec3 P, vec3 N) {
#if REFLECT_CUBE
  return EnvMapReflection(P, N);
#else
  return SphereMapReflection(P, N);
#endif
}

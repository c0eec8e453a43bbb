// Lights of the object's light group (block "uLightData", point 7). The slots follow the
// program's light-slot pattern: LIGHT_DIR_SLOTS directional slots from 0, LIGHT_POINT_SLOTS point
// slots from LIGHT_POINT_FIRST, LIGHT_SPOT_SLOTS spot slots from LIGHT_SPOT_FIRST (the pattern
// {2, 2, 4, 4, 4, 4, 8, 8} unless the program's PreProcessor lines say otherwise); uActiveLights
// counts the slots of each kind in use.
// A slot (view space): diffuse_color (rgb; w the nominal reach of a point or spot light),
// specular_color (rgb; w a spot's falloff), pos (a directional light's half vector, else the
// position; w a point's falloff or a spot's cone exponent), dir (towards the light; w the cosine
// of a spot's half cone). A light fades as (1 - distance / reach)^falloff, a spot's cone as
// ((cos - cos half cone) / (1 - cos half cone))^exponent.
// A stage that defines STD_LIGHT_HOOK before this file also defines StdLightHook (L, H, amount,
// specular colour): it is called for every light that reaches the lit side of the point (the fur
// programs sum their strands' sheen there).
#ifndef LIGHT_DIR_SLOTS
#define LIGHT_DIR_SLOTS 2
#endif
#ifndef LIGHT_POINT_SLOTS
#define LIGHT_POINT_SLOTS 4
#endif
#ifndef LIGHT_SPOT_SLOTS
#define LIGHT_SPOT_SLOTS 2
#endif
#ifndef LIGHT_POINT_FIRST
#define LIGHT_POINT_FIRST 2
#endif
#ifndef LIGHT_SPOT_FIRST
#define LIGHT_SPOT_FIRST 6
#endif

struct LightSlot {
  vec4 diffuse_color;
  vec4 specular_color;
  vec4 pos;
  vec4 dir;
};
layout(std140) uniform uLightData {
  LightSlot uLights[8];
  vec4 uActiveLights;
  vec4 uAmbient;
};
uniform float uSpecExponent;
uniform int uCel_steps;

float StdCel(float x) {
  if (uCel_steps <= 0) return x;
  return floor(x * float(uCel_steps) + 0.5) / float(uCel_steps);
}

float StdReach(float d, float reach, float falloff) {
  float R = reach > 0.0 ? reach : 1.0;
  float t = clamp(1.0 - d / R, 0.0, 1.0);
  return falloff > 0.0 ? pow(t, falloff) : step(d, R);
}

void StdAddLight(vec3 L, vec3 H, vec3 N, float amount, LightSlot s, inout vec3 diffuse,
                 inout vec3 specular) {
  float ndl = max(dot(N, L), 0.0);
  diffuse += s.diffuse_color.rgb * StdCel(ndl) * amount;
  if (ndl > 0.0) specular += s.specular_color.rgb * pow(max(dot(N, H), 0.0), uSpecExponent) * amount;
#ifdef STD_LIGHT_HOOK
  if (ndl > 0.0) StdLightHook(L, H, amount, s.specular_color.rgb);
#endif
}

// The direct light at view-space point P with normal N; the directional lights are scaled by
// sunLight (the shadow).
void StdLights(vec3 P, vec3 N, float sunLight, out vec3 diffuse, out vec3 specular) {
  diffuse = vec3(0.0);
  specular = vec3(0.0);
  vec3 V = normalize(-P);
  for (int i = 0; i < LIGHT_DIR_SLOTS; i++) {
    if (float(i) >= uActiveLights.x) break;
    LightSlot s = uLights[i];
    StdAddLight(s.dir.xyz, s.pos.xyz, N, sunLight, s, diffuse, specular);
  }
  for (int i = 0; i < LIGHT_POINT_SLOTS; i++) {
    if (float(i) >= uActiveLights.y) break;
    LightSlot s = uLights[LIGHT_POINT_FIRST + i];
    vec3 toLight = s.pos.xyz - P;
    float d = length(toLight);
    vec3 L = toLight / max(d, 0.0001);
    StdAddLight(L, normalize(L + V), N, StdReach(d, s.diffuse_color.w, s.pos.w), s, diffuse,
                specular);
  }
  for (int i = 0; i < LIGHT_SPOT_SLOTS; i++) {
    if (float(i) >= uActiveLights.z) break;
    LightSlot s = uLights[LIGHT_SPOT_FIRST + i];
    vec3 toLight = s.pos.xyz - P;
    float d = length(toLight);
    vec3 L = toLight / max(d, 0.0001);
    float c = s.dir.w;
    float cone = clamp((dot(L, s.dir.xyz) - c) / max(1.0 - c, 0.0001), 0.0, 1.0);
    cone = s.pos.w > 0.0 ? pow(cone, s.pos.w) : step(0.0001, cone);
    float amount = cone * StdReach(d, s.diffuse_color.w, s.specular_color.w);
    StdAddLight(L, normalize(L + V), N, amount, s, diffuse, specular);
  }
}

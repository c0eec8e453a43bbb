// Texture times colour lit by the light group as lit.frag (ambient, diffuse and specular light,
// the directional lights shadowed, fogged), with the maps that the program's PreProcessor lines
// switch on:
//   NORMAL_MAP  the normal from the normal map on unit 1, in the space of the mesh's normal-map
//               data (tangent and handedness; the map's (0.5, 0.5, 1) is the surface's normal);
//   GLOSS_MAP   the specular light weighed by the specular image on unit 2, in place of the
//               texture's alpha;
//   LIGHT_MAP   the baked light of unit 1 at the second texture coordinates in place of the
//               ambient light (the direct lights add to it).
#ifndef NORMAL_MAP
#define NORMAL_MAP 0
#endif
#ifndef GLOSS_MAP
#define GLOSS_MAP 0
#endif
#ifndef LIGHT_MAP
#define LIGHT_MAP 0
#endif
uniform sampler2D uTexture0;
#if NORMAL_MAP
uniform sampler2D uNormalMap;
in vec4 vViewTangent;
#endif
#if GLOSS_MAP
uniform sampler2D uSpecMap;
#endif
#if LIGHT_MAP
uniform sampler2D uLightMap;
in vec2 vTexCoord1;
#endif
in vec3 vViewPos;
in vec3 vViewNormal;
void main() {
  vec4 base = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = normalize(vViewNormal);
#if NORMAL_MAP
  vec3 T = normalize(vViewTangent.xyz - N * dot(N, vViewTangent.xyz));
  vec3 B = cross(N, T) * (vViewTangent.w < 0.0 ? -1.0 : 1.0);
  vec3 m = texture(uNormalMap, vTexCoord0).xyz * 2.0 - 1.0;
  N = normalize(T * m.x + B * m.y + N * m.z);
#endif
  if (!gl_FrontFacing) N = -N;
  vec3 diffuse, specular;
  StdLights(vViewPos, N, StdShadow(vViewPos), diffuse, specular);
#if GLOSS_MAP
  vec3 gloss = texture(uSpecMap, vTexCoord0).rgb;
#else
  vec3 gloss = vec3(base.a * 0.5);
#endif
#if LIGHT_MAP
  vec3 ambient = texture(uLightMap, vTexCoord1).rgb;
#else
  vec3 ambient = uAmbient.rgb;
#endif
  vec3 color = base.rgb * (ambient + diffuse) + specular * gloss;
  out_Color = vec4(StdFog(color), base.a);
}

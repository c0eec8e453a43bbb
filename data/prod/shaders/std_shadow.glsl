// Shadow receiving (block "uShadMapData", point 6): the split lookup matrices take a view-space
// point to its place in the split's shadow map (texture units 5, 6, 7); uShadParams: x the shadow
// intensity, y the view distance the shadows end at (0: no shadow maps, the "ShadOff" variant),
// z the texel size of a map.
layout(std140) uniform uShadMapData {
  mat4 uShadProjMatrix_Split0;
  mat4 uShadProjMatrix_Split1;
  mat4 uShadProjMatrix_Split2;
  vec3 uShadDir;
  vec3 uShadParams;
};
#if USE_SHADMAPS
uniform sampler2DShadow uShadMap0;
#if NUM_SHADMAP_SPLITS > 1
uniform sampler2DShadow uShadMap1;
#endif
#if NUM_SHADMAP_SPLITS > 2
uniform sampler2DShadow uShadMap2;
#endif
#endif

bool StdInsideMap(vec3 c) {
  return all(greaterThan(c, vec3(0.0))) && all(lessThan(c, vec3(1.0)));
}

// The lit share of a view-space point in the nearest split that holds it: 1 lit, 0 in full
// shadow (1 without shadow maps or beyond their distance).
float StdShadowLit(vec3 P) {
#if USE_SHADMAPS
  if (uShadParams.y <= 0.0 || -P.z > uShadParams.y) return 1.0;
  vec4 p = vec4(P, 1.0);
  float lit = 1.0;
  vec3 c = (uShadProjMatrix_Split0 * p).xyz;
  if (StdInsideMap(c)) {
    lit = texture(uShadMap0, c);
  }
#if NUM_SHADMAP_SPLITS > 1
  else if (StdInsideMap(c = (uShadProjMatrix_Split1 * p).xyz)) {
    lit = texture(uShadMap1, c);
  }
#endif
#if NUM_SHADMAP_SPLITS > 2
  else if (StdInsideMap(c = (uShadProjMatrix_Split2 * p).xyz)) {
    lit = texture(uShadMap2, c);
  }
#endif
  return lit;
#else
  return 1.0;
#endif
}

// 1 where lit, 1 - intensity in full shadow (the nearest split that holds the point).
float StdShadow(vec3 P) { return 1.0 - uShadParams.x * (1.0 - StdShadowLit(P)); }

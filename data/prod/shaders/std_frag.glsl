// Fragment stage of the standard programs: inputs, output and the fog block.
layout(std140) uniform uFogData {
  vec4 uFogColor;  // colour and clamp
  vec2 uFogVals;   // far distance, 1 / (far - near)
};

in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;

out vec4 out_Color;

// Linear fog: full colour up to near, fog colour from far on.
vec3 StdFog(vec3 color) {
  float keep = clamp((uFogVals.x - vDepth) * uFogVals.y, 0.0, 1.0);
  return mix(uFogColor.rgb, color, keep);
}

// The part of a colour bright enough to spread round it (by the glow or the bloom blur): its
// brightest channel past the threshold (params.x), ramped (params.y: the steepness) and scaled
// (params.z).
vec3 StdEmitted(vec3 color, vec3 params) {
  float bright = max(max(color.r, color.g), color.b);
  return color * clamp((bright - params.x) * params.y, 0.0, 1.0) * params.z;
}

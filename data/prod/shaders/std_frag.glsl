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

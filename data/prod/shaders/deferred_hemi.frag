// Hemispherical ambient light: top colour from above, bottom colour from below, blended by the
// normal's world-space height.
struct HemiLight {
  vec4 top_color;
  vec4 bottom_color;
};
layout(std140) uniform uHemiAmbientLightData {
  HemiLight uLight;
};
uniform vec3 uCamUpVec;
uniform mat4 uCameraVM;
void main() {
  vec2 uv = vTexCoord0;
  float depth = texture(uDepthTex, uv).r;
  if (depth >= 1.0) discard;
  float up = dot(GbNormal(uv), normalize(uCamUpVec)) * 0.5 + 0.5;
  vec3 albedo = texture(uAlbedoTex, uv).rgb;
  out_Color = vec4(albedo * mix(uLight.bottom_color.rgb, uLight.top_color.rgb, up), 1.0);
}

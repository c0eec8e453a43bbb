// The G-buffer fill of lit particles (gbuffer.glsl gives the layout): texture times colour as
// albedo, the normal map's normal (the quads face the camera, so its axes are the view's), the
// material; the light passes then light them as any surface. The G-buffer keeps one surface a
// pixel: texels below half coverage are left out rather than blended.
uniform float uSpecExponent;  // the material's exponent value / 255 in the G-buffer pass
in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;
out vec4 out_GBuff0;
out vec4 out_GBuff1;
out vec4 out_GBuff2;
out vec4 out_GBuff3;

vec4 ParticleBase();
vec3 ParticleNormal();

void main() {
  vec4 albedo = ParticleBase();
  if (albedo.a < 0.5) discard;
  out_GBuff0 = vec4(ParticleNormal() * 0.5 + 0.5, 1.0);
  out_GBuff1 = albedo;
  out_GBuff2 = vec4(clamp(albedo.a * 0.5, 0.0, 1.0), clamp(uSpecExponent, 0.0, 1.0), 0.0, 1.0);
  out_GBuff3 = vec4(0.0, 0.0, 0.0, 1.0);
}

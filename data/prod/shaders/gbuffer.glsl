// The G-buffer of the deferred path and its decoding, shared by the light passes.
//
// Layout (outputs of the fill programs, attachments of "MainRT"):
//   out_GBuff0  normal: view-space unit normal n stored as n * 0.5 + 0.5 (10-10-10-2); alpha 1.
//               The clear value (0.5, 0.5, 1.0) decodes to +z, facing the camera.
//   out_GBuff1  albedo: rgb the surface colour, alpha its coverage.
//   out_GBuff2  material: r the specular strength (0..1: the gloss in the texture's alpha, at
//               most half the light's specular, as the forward lit programs take it), g the
//               specular exponent as the G-buffer pass sends it (the material's value / 255;
//               the exponent is 2^(10.5 g), the forward programs' curve), b the screen-space
//               reflection share (the cube-mapped fills' reflection-map factor, else 0), alpha 1.
//   out_GBuff3  light accumulation: the fill writes the light the surface gives of itself (black;
//               the reflecting fills their reflection, the glowing fill its glow); every light
//               pass adds albedo x light into it, the shadow pass multiplies it, the merge reads
//               it.
// The position of a pixel comes from the depth texture and the camera's inverse projection: the
// texture coordinate divided by the pass's viewport scale (uGbuffTexScale) gives the window
// position within the view.
//
// Batch records ("uPointLightData", "uSpotLightData", view space):
//   point  pos (xyz, w the radius), diffuse_color (rgb), specular_color (rgb, w the falloff),
//          ambient_color (rgb)
//   spot   pos (xyz, w the spot radius), dir (unit, towards the lit side; w the cosine of half
//          the cone), diffuse_color (rgb, w the first attenuation value), specular_color (rgb, w
//          the spot falloff), ambient_color (rgb)
// A point light fades as (1 - d / radius)^falloff (falloff at least 1); a spot's cone fades
// linearly from its axis to the cone's edge. uMinMaxProjZ holds the batch's window-depth range:
// pixels outside it are left alone.
uniform sampler2D uNormalTex;
uniform sampler2D uAlbedoTex;
uniform sampler2D uMaterialTex;
uniform sampler2D uDepthTex;
uniform mat4 uInvProjectionMatrix;
uniform vec2 uGbuffTexScale;
uniform int uCel_steps;

vec3 GbNormal(vec2 uv) { return normalize(texture(uNormalTex, uv).xyz * 2.0 - 1.0); }

vec3 GbPosition(vec2 uv, float depth) {
  vec2 s = max(uGbuffTexScale, vec2(0.0001));
  vec4 ndc = vec4(uv / s * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
  vec4 p = uInvProjectionMatrix * ndc;
  return p.xyz / p.w;
}

// The texture coordinate of the pixel for the proxy passes.
vec2 GbScreenUV() { return gl_FragCoord.xy / vec2(textureSize(uDepthTex, 0)); }

float GbSteps(float x) {
  if (uCel_steps <= 0) return x;
  float n = float(uCel_steps);
  return floor(x * n + 0.5) / n;
}

// Diffuse and specular light of a surface point for a light from direction L (unit, towards the
// light), already scaled by the light's fall-off.
vec3 GbShade(vec3 N, vec3 P, vec3 L, vec3 albedo, vec4 material, vec3 diffuse, vec3 specular) {
  float ndl = GbSteps(max(dot(N, L), 0.0));
  vec3 light = albedo * diffuse * ndl;
  if (ndl > 0.0 && material.r > 0.0) {
    vec3 H = normalize(L + normalize(-P));
    light += specular * material.r * pow(max(dot(N, H), 0.0), exp2(10.5 * material.g));
  }
  return light;
}

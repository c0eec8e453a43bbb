// The strands' sheen, for the fur programs that light their strands themselves: for every light
// an anisotropic highlight along the strand direction gFurStrand (view space, set before the
// lights are summed), added up in gFurSheen by the light loop's hook (std_light.glsl, listed after
// this file). The highlight is read from the lookup texture "AnisoSpecTex" on unit 3: across, the
// cosine of the angle between the strand and the half vector; down, the exponent
// uAnisoSpecExponent (the material's specular exponent / 128).
#define STD_LIGHT_HOOK 1
uniform sampler2D uAnisoSpecTex;
uniform float uAnisoSpecExponent;
vec3 gFurStrand = vec3(0.0, 1.0, 0.0);
vec3 gFurSheen = vec3(0.0);
void StdLightHook(vec3 L, vec3 H, float amount, vec3 specular) {
  float across = abs(dot(gFurStrand, H));
  gFurSheen += specular * texture(uAnisoSpecTex, vec2(across, uAnisoSpecExponent)).r * amount;
}

// Lit particles: the normal from the normal map on unit 1 (its y flipped by uFlipNormal), in the
// view's axes, and the base colour lit by the light group, unshadowed.
uniform sampler2D uTexture0;
uniform sampler2D uNormalMap;
uniform float uFlipNormal;
in vec3 vViewPos;

vec4 ParticleBase() { return texture(uTexture0, vTexCoord0) * vColor; }
vec3 ParticleNormal() {
  vec3 n = texture(uNormalMap, vTexCoord0).xyz * 2.0 - 1.0;
  n.y *= uFlipNormal;
  return normalize(n);
}

// Texture unit 0 times the colour lit by the light group (ambient, diffuse and specular as the
// lit programs take them, the directional lights shadowed), plus the glow colour (glow.glsl),
// fogged. The glow also goes to the glow output, by the material's glow threshold, ramp and
// scale (uGlowParams: x the threshold, y the ramp's steepness, z the scale), for the glow blur to
// spread around the object.
uniform sampler2D uTexture0;
uniform vec3 uGlowParams;
in vec3 vEyeNormal;
in vec3 vEyePos;
out vec4 out_Glow;
void main() {
  vec4 base = texture(uTexture0, vTexCoord0) * vColor;
  vec3 N = normalize(vEyeNormal);
  if (!gl_FrontFacing) N = -N;
  vec3 diffuse, specular;
  StdLights(vEyePos, N, StdShadow(vEyePos), diffuse, specular);
  vec3 glow = GlowColour(vTexCoord0, N, vEyePos);
  vec3 color = base.rgb * (uAmbient.rgb + diffuse) + specular * base.a * 0.5 + glow;
  out_Color = vec4(StdFog(color), base.a);
  out_Glow = vec4(StdEmitted(glow, uGlowParams), base.a);
}

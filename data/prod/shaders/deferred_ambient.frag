// Ambient light: the albedo times the ambient sum.
uniform vec4 uAmbient;
void main() {
  vec2 uv = vTexCoord0;
  if (texture(uDepthTex, uv).r >= 1.0) discard;
  out_Color = vec4(texture(uAlbedoTex, uv).rgb * uAmbient.rgb, 1.0);
}

// Outline shell of a skinned mesh: pushed along the normal, then skinned.
in vec3 in_Normal;
uniform float uExtrude;
void main() {
  vColor = vec4(1.0);
  vTexCoord0 = vec2(0.0);
  vec4 pushed = vec4(in_Position.xyz + normalize(in_Normal) * uExtrude, 1.0);
  gl_Position = StdTransform(SkinPosition(pushed));
}

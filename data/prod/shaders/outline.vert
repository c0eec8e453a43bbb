// Outline shell: the position pushed out along the normal by uExtrude.
in vec3 in_Normal;
uniform float uExtrude;
void main() {
  vColor = vec4(1.0);
  vTexCoord0 = vec2(0.0);
  gl_Position = StdTransform(vec4(in_Position.xyz + normalize(in_Normal) * uExtrude, 1.0));
}

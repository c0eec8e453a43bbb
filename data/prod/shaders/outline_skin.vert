// Outline shell of a skinned mesh: pushed along the normal, then skinned; its place in the main
// target's depth as in outline.vert.
in vec3 in_Normal;
uniform float uExtrude;
uniform mat4 uTextureMatrix0;
out vec4 vDepthCoord;
void main() {
  vColor = vec4(1.0);
  vTexCoord0 = vec2(0.0);
  vec4 pushed = vec4(in_Position.xyz + normalize(in_Normal) * uExtrude, 1.0);
  gl_Position = StdTransform(SkinPosition(pushed));
  vDepthCoord = uTextureMatrix0 * gl_Position;
}

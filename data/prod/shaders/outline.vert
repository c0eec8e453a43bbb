// Outline shell: the position pushed out along the normal by uExtrude. vDepthCoord is its place in
// the main target's depth (uTextureMatrix0, the bias matrix: clip space to texture coordinates
// and window depth, for a projective comparison).
in vec3 in_Normal;
uniform float uExtrude;
uniform mat4 uTextureMatrix0;
out vec4 vDepthCoord;
void main() {
  vColor = vec4(1.0);
  vTexCoord0 = vec2(0.0);
  gl_Position = StdTransform(vec4(in_Position.xyz + normalize(in_Normal) * uExtrude, 1.0));
  vDepthCoord = uTextureMatrix0 * gl_Position;
}

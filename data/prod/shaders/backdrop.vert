// Vertex stage of the particles that show the blurred picture behind them: the place of the
// vertex in that picture (uBiasMatrix takes clip space to the picture's texture coordinates, for
// a projective read).
uniform mat4 uBiasMatrix;
out vec4 vBackdropCoord;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  gl_Position = StdTransform(in_Position);
  vBackdropCoord = uBiasMatrix * gl_Position;
}

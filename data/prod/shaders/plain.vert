// Unskinned vertex stage.
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  gl_Position = StdTransform(in_Position);
}

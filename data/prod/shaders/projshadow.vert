// Vertex stage of the projected shadow.
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  gl_Position = ProjShadTransform(in_Position);
}

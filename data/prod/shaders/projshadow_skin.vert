// Vertex stage of the projected shadow of a skinned mesh: the skinned point flattened.
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  gl_Position = ProjShadTransform(SkinPosition(in_Position));
}

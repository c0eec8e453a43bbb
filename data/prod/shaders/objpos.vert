// Unskinned vertex stage that hands the object-space position on to the fragment stage (the
// clip box, the swipes).
out vec3 vObjPos;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vObjPos = in_Position.xyz;
  gl_Position = StdTransform(in_Position);
}

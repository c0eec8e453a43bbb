// Lit particle vertex stage: the view-space place for the lights (quads face the camera, so
// their normal map's axes are the view's).
out vec3 vViewPos;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vViewPos = (uModelViewMatrix * in_Position).xyz;
  gl_Position = StdTransform(in_Position);
}

// Lit vertex stage: the view-space place and normal for the lights.
in vec3 in_Normal;
out vec3 vViewPos;
out vec3 vViewNormal;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vViewPos = (uModelViewMatrix * in_Position).xyz;
  vViewNormal = uModelViewNormalMatrix * in_Normal;
  gl_Position = StdTransform(in_Position);
}

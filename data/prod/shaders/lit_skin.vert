// Lit vertex stage of a skinned mesh: place and normal skinned, then to view space.
in vec3 in_Normal;
out vec3 vViewPos;
out vec3 vViewNormal;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vec4 p = SkinPosition(in_Position);
  vViewPos = (uModelViewMatrix * p).xyz;
  vViewNormal = uModelViewNormalMatrix * SkinNormal(in_Normal);
  gl_Position = StdTransform(p);
}

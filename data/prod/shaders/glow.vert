// Unskinned vertex stage of the glow programs: the eye-space normal and position for the rim.
in vec3 in_Normal;
out vec3 vEyeNormal;
out vec3 vEyePos;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vEyeNormal = uModelViewNormalMatrix * in_Normal;
  vEyePos = (uModelViewMatrix * in_Position).xyz;
  gl_Position = StdTransform(in_Position);
}

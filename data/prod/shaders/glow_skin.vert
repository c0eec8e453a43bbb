// Skinned vertex stage of the glow programs: the normal turned by the same joints as the
// position.
in vec3 in_Normal;
out vec3 vEyeNormal;
out vec3 vEyePos;
void main() {
  vec4 position = SkinPosition(in_Position);
  vec3 normal = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    int joint = int(in_JointIndices[i]);
    if (joint >= 0 && joint < SKEL_MAT_COUNT) normal += in_JointWeights[i] * (mat3(uSkelMats[joint]) * in_Normal);
  }
  if (in_JointWeights == vec4(0.0)) normal = in_Normal;
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vEyeNormal = uModelViewNormalMatrix * normal;
  vEyePos = (uModelViewMatrix * position).xyz;
  gl_Position = StdTransform(position);
}

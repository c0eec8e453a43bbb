// Skinning: up to four joints per vertex from the object's joint matrices.
#if MAX_SKEL_MATS > 0
#define SKEL_MAT_COUNT MAX_SKEL_MATS
#else
#define SKEL_MAT_COUNT 64
#endif

layout(std140) uniform uSkelMatsData {
  mat4 uSkelMats[SKEL_MAT_COUNT];
};

in vec4 in_JointWeights;
in vec4 in_JointIndices;

vec4 SkinPosition(vec4 position) {
  vec4 skinned = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    int joint = int(in_JointIndices[i]);
    if (joint >= 0 && joint < SKEL_MAT_COUNT) skinned += in_JointWeights[i] * (uSkelMats[joint] * position);
  }
  return in_JointWeights == vec4(0.0) ? position : vec4(skinned.xyz, 1.0);
}

// A normal turned by the same joints as its vertex.
vec3 SkinNormal(vec3 normal) {
  vec3 skinned = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    int joint = int(in_JointIndices[i]);
    if (joint >= 0 && joint < SKEL_MAT_COUNT) skinned += in_JointWeights[i] * (mat3(uSkelMats[joint]) * normal);
  }
  return in_JointWeights == vec4(0.0) ? normal : skinned;
}

// Vertex stage of the standard programs: the matrix and fog blocks and the common attributes.
layout(std140) uniform uStandardModelViewProjMatrixData {
  mat4 uModelViewProjectionMatrix;
  mat4 uModelViewMatrix;
  mat3 uModelViewNormalMatrix;
};

in vec4 in_Position;
in vec4 in_Color;
in vec2 in_TexCoord0;

out vec4 vColor;
out vec2 vTexCoord0;
out float vDepth;

// Position in clip space and eye depth of a model-space point.
vec4 StdTransform(vec4 position) {
  vDepth = -(uModelViewMatrix * position).z;
  return uModelViewProjectionMatrix * position;
}

// Vertex stage of the water: a swell of uVertAmp along the normal running across x at uVertSpeedX
// radians a second (uTime counts 200-second units), the view-space place, normal and tangent for
// the ripples and lights, and the place in the reflection map (uReflectionProjectionMatrix takes
// a view-space point to the map, which the reflection pass drew from the camera mirrored in the
// water plane).
uniform float uTime;
uniform float uVertAmp;
uniform float uVertSpeedX;
uniform mat4 uReflectionProjectionMatrix;
in vec3 in_Normal;
out vec3 vViewPos;
out vec3 vViewNormal;
out vec3 vViewTangent;
out vec4 vReflectCoord;
void main() {
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vec4 p = in_Position;
  p.xyz += in_Normal * (uVertAmp * sin(p.x * 0.05 + uTime * 200.0 * uVertSpeedX));
  vec4 view = uModelViewMatrix * p;
  vViewPos = view.xyz;
  vViewNormal = uModelViewNormalMatrix * in_Normal;
  vViewTangent = uModelViewNormalMatrix * vec3(1.0, 0.0, 0.0);
  vReflectCoord = uReflectionProjectionMatrix * view;
  gl_Position = StdTransform(p);
}

// Vertex stage of the lit programs with maps and of the multi-texture programs: the view-space
// place, normal and tangent for the lights and both texture coordinates. With the skinning source
// in the stage (std_skin.glsl listed before this file) the place, normal and tangent follow the
// joints.
in vec3 in_Normal;
in vec4 in_Tangent;    // the mesh's normal-map data: tangent (xyz) and its handedness (w)
in vec2 in_TexCoord1;  // the second texture coordinates
out vec3 vViewPos;
out vec3 vViewNormal;
out vec4 vViewTangent;
out vec2 vTexCoord1;
void main() {
  vec4 p = in_Position;
  vec3 n = in_Normal;
  vec3 t = in_Tangent.xyz;
#ifdef SKEL_MAT_COUNT
  p = SkinPosition(p);
  n = SkinNormal(n);
  t = SkinNormal(t);
#endif
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vTexCoord1 = in_TexCoord1;
  vViewPos = (uModelViewMatrix * p).xyz;
  vViewNormal = uModelViewNormalMatrix * n;
  vViewTangent = vec4(mat3(uModelViewMatrix) * t, in_Tangent.w);
  gl_Position = StdTransform(p);
}

// Vertex stage of the fur programs. The fur draws its base layer and then its shells, one draw a
// layer: uFurLayerParams.z is the layer's height above the surface (0 for the base), along the
// normal and leaning along the comb direction uFurDir.xyz (in the model's space) by uFurDir.w
// times the height. Out: the layer's view-space place, the surface's normal, the strand's
// direction (for the sheen) and the place of the strand's root in the pre-light image
// (uPreLightProjectionMatrix: view space to that image's texture coordinates, for a projective
// read). With the skinning source in the stage (std_skin.glsl listed before this file) the mesh
// follows its joints; the deferred shells draw every fur object, skinned or not: the fur draw
// gives a mesh without joint weights zero weights, which leave it as modelled.
uniform vec4 uFurDir;
uniform vec4 uFurLayerParams;
uniform mat4 uPreLightProjectionMatrix;
in vec3 in_Normal;
out vec3 vViewPos;
out vec3 vViewNormal;
out vec3 vViewStrand;
out vec4 vPreLightCoord;
void main() {
  vec4 p = in_Position;
  vec3 n = in_Normal;
#ifdef SKEL_MAT_COUNT
  p = SkinPosition(p);
  n = SkinNormal(n);
#endif
  n = normalize(n);
  float height = max(uFurLayerParams.z, 0.0);
  vec3 strand = n + uFurDir.xyz * uFurDir.w;
  vec4 layer = vec4(p.xyz + strand * height, 1.0);
  vColor = in_Color;
  vTexCoord0 = in_TexCoord0;
  vViewPos = (uModelViewMatrix * layer).xyz;
  vViewNormal = uModelViewNormalMatrix * n;
  vViewStrand = mat3(uModelViewMatrix) * strand;
  vPreLightCoord = uPreLightProjectionMatrix * (uModelViewMatrix * p);
  gl_Position = StdTransform(layer);
}

// The outline or fill colour where the outlined object is not hidden: the main target's depth
// (unit 7, compared less-or-equal) holds the scene drawn before; a fragment behind it (another
// object in front) is dropped. The compared depth is moved towards the eye by a little, so that
// the fill, drawn at the very depth the scene holds for the object, stays.
uniform vec4 uColor;
uniform sampler2DShadow uDepthTex;
in vec4 vDepthCoord;
void main() {
  vec4 c = vDepthCoord;
  c.z -= 0.0005 * c.w;
  if (textureProj(uDepthTex, c) < 0.5) discard;
  out_Color = uColor;
}

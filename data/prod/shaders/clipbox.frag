// Texture unit 0 times the colour inside a clip box given in the object's space: its corner,
// the inverse of its extent and the width of its soft border as a fraction of the extent, per
// axis. A fragment outside the box is dropped; within the border its alpha fades to the edge.
uniform sampler2D uTexture0;
uniform vec3 uClipBoxOrigin;
uniform vec3 uInvClipBoxSize;
uniform vec3 uBorderSize;
in vec3 vObjPos;
void main() {
  vec3 t = (vObjPos - uClipBoxOrigin) * uInvClipBoxSize;  // 0 to 1 across the box
  vec3 edge = clamp(min(t, vec3(1.0) - t) / max(uBorderSize, vec3(0.00001)), 0.0, 1.0);
  float keep = edge.x * edge.y * edge.z;
  if (keep <= 0.0) discard;
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(color.rgb, color.a * keep);
}

// The projected shadow's colour, drawn with minimum blending so that it only darkens what lies
// below it (overlapping triangles darken once). A low light lays a fainter shadow: the colour
// fades towards white as the light's direction (uProjShadDir, towards the ground) flattens; and
// so does a far one, by the fog's distance.
uniform vec3 uShad_color;
uniform vec3 uProjShadDir;
void main() {
  vec3 dir = uProjShadDir / max(length(uProjShadDir), 0.0001);
  float strength = clamp(-dir.y * 1.5, 0.0, 1.0);
  strength *= clamp((uFogVals.x - vDepth) * uFogVals.y, 0.0, 1.0);
  out_Color = vec4(mix(vec3(1.0), uShad_color, strength), 1.0);
}

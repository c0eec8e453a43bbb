// Texture unit 0 times the colour, under the fog, shown only where the positional swipe has
// reached (its alpha fades over the swipe's band; nothing is written where it is hidden).
uniform sampler2D uTexture0;
void main() {
  float shown = SwipeShown(vObjPos.xy);
  if (shown <= 0.0) discard;
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a * shown);
}

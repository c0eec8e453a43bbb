// The pre-lit fur: the fur's colour (unit 0) in the layer's shade, lit by the pre-light image on
// unit 1 (the light of the fur's surface that the pre-light pass drew) read where the strand's
// root lies, so that every layer takes its root's light and no layer sums the lights again;
// fogged. The layer shows only its strands.
uniform sampler2D uPreLight;
in vec4 vPreLightCoord;
void main() {
  float cover = FurCoverage();
  if (cover <= 0.0) discard;
  vec3 light = textureProj(uPreLight, vPreLightCoord).rgb;
  vec4 fur = FurColour();
  out_Color = vec4(StdFog(fur.rgb * FurShade() * light), cover * fur.a);
}

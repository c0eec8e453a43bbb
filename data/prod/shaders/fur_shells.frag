// The fur's shells over the deferred picture, whose G-buffer drew and lit the fur's base. Over the
// view's picture (uFurPicture 1: unit 0 the light accumulation that "MainRT"'s set-up chose for
// the shells, unit 1 the fur's colour map) a layer takes the lit colour of the surface where its
// strand's root lies (uPreLightProjectionMatrix, as the pre-lit fur reads its pre-light image), so
// the shells take the light the base took; otherwise (unit 0 the fur's colour) the fur's colour,
// unlit. In the layer's shade; fogged. The layer shows only its strands.
in vec4 vPreLightCoord;
void main() {
  float cover = FurCoverage();
  if (cover <= 0.0) discard;
  vec4 fur = FurColour();
  vec3 colour = uFurPicture != 0 ? textureProj(uTexture0, vPreLightCoord).rgb : fur.rgb;
  out_Color = vec4(StdFog(colour * FurShade()), cover * fur.a);
}

// The fur's shells over the deferred picture, whose G-buffer drew and lit the fur's base. Over the
// view's picture a layer takes the lit colour of the surface where its strand's root lies
// (uPreLightProjectionMatrix, as the pre-lit fur reads its pre-light image), so the shells take
// the light the base took: the light accumulation that "MainRT"'s set-up chose for the shells is
// on unit 0 and the fur's colour map on unit 1 (uFurPicture 1), or, in a view with the pre-light
// pass, the map on unit 0 and the light accumulation on unit 1 (uFurPicture 2). Otherwise (unit 0
// the fur's colour) the fur's colour, unlit. In the layer's shade; fogged. The layer shows only
// its strands.
uniform sampler2D uFurRootLight;
in vec4 vPreLightCoord;
void main() {
  float cover = FurCoverage();
  if (cover <= 0.0) discard;
  vec4 fur = FurColour();
  vec3 colour = fur.rgb;
  if (uFurPicture == 1) colour = textureProj(uTexture0, vPreLightCoord).rgb;
  if (uFurPicture == 2) colour = textureProj(uFurRootLight, vPreLightCoord).rgb;
  out_Color = vec4(StdFog(colour * FurShade()), cover * fur.a);
}

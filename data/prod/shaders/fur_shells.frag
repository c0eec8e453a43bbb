// The fur's shells over the deferred picture, whose G-buffer drew and lit the fur's base: the
// fur's colour (unit 0) in the layer's shade, without lights (the deferred path draws no
// pre-light image and applies no light group to its blended layers); fogged. The layer shows only
// its strands.
void main() {
  float cover = FurCoverage();
  if (cover <= 0.0) discard;
  vec4 fur = FurColour();
  out_Color = vec4(StdFog(fur.rgb * FurShade()), cover * fur.a);
}

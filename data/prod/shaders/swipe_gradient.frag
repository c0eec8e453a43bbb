// The gradient swipe: with uUseGradient 1 the object dissolves by the gradient map of unit 1 (its
// red): texels whose gradient lies below uGradientThreshold are gone, with a soft rim of
// uThresholdWidth above it (a threshold of 0 leaves the object whole); with uUseGradient 0 the
// positional swipe. Texture unit 0 times the colour, under the fog.
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform int uUseGradient;
uniform float uGradientThreshold;
uniform float uThresholdWidth;
void main() {
  float shown;
  if (uUseGradient != 0) {
    float g = texture(uTexture1, vTexCoord0).r;
    shown = clamp((g - uGradientThreshold) / max(uThresholdWidth, 0.0001), 0.0, 1.0);
  } else {
    shown = SwipeShown(vObjPos.xy);
  }
  if (shown <= 0.0) discard;
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  out_Color = vec4(StdFog(color.rgb), color.a * shown);
}

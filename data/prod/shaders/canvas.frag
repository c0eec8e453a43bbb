// The canvas paint composite: the picture read in grid cells from a coarser mip level, blended
// over the sharp picture by the paint blend and laid on the canvas texture.
uniform sampler2D uTexture0;  // "MainRT" colour, mipmapped (unit 0)
uniform sampler2D uCanvasTex; // the "canvas" image (unit 2)
uniform float uLodBias, uGridX, uGridY, uPaintBlend, uCanvasBase, uCanvasScale;
uniform mat4 uCanvasTextureMatrix;

void main() {
  vec2 uv = vTexCoord0;
  vec2 cell = vec2(uGridX, uGridY);
  vec2 snapped = (floor(uv / cell) + vec2(0.5)) * cell;
  vec3 sharp = texture(uTexture0, uv).rgb;
  vec3 paint = texture(uTexture0, snapped, uLodBias).rgb;
  float canvas = texture(uCanvasTex, (uCanvasTextureMatrix * vec4(uv, 0.0, 1.0)).xy).r;
  vec3 color = mix(sharp, paint * (uCanvasBase + uCanvasScale * canvas), uPaintBlend);
  out_Color = vec4(clamp(color, 0.0, 1.0), 1.0);
}

// The canvas paint composite: the picture with its depth of field as the composite gives it
// (focus.glsl), read in grid cells from a coarser mip level, blended over the sharp picture by the
// paint blend and laid on the canvas texture. A cell takes the focus of its centre.
uniform sampler2D uTexture0;  // "MainRT" colour, mipmapped (unit 0)
uniform sampler2D uCanvasTex; // the "canvas" image (unit 2)
uniform float uLodBias, uGridX, uGridY, uPaintBlend, uCanvasBase, uCanvasScale;
uniform mat4 uCanvasTextureMatrix;

void main() {
  vec2 uv = vTexCoord0;
  vec2 cell = vec2(uGridX, uGridY);
  vec2 snapped = (floor(uv / cell) + vec2(0.5)) * cell;
  vec3 sharp = FocusBlend(uv, texture(uTexture0, uv).rgb);
  // The level is that of the picture's own footprint raised by the bias. The snapped place stands
  // still inside a cell and jumps at its border, so its own derivatives would pick the finest
  // level within the cells and a far coarser one along their borders.
  float coarse = exp2(uLodBias);
  vec3 cellColour = textureGrad(uTexture0, snapped, dFdx(uv) * coarse, dFdy(uv) * coarse).rgb;
  vec3 paint = FocusBlend(snapped, cellColour);
  float canvas = texture(uCanvasTex, (uCanvasTextureMatrix * vec4(uv, 0.0, 1.0)).xy).r;
  vec3 color = mix(sharp, paint * (uCanvasBase + uCanvasScale * canvas), uPaintBlend);
  out_Color = vec4(clamp(color, 0.0, 1.0), 1.0);
}

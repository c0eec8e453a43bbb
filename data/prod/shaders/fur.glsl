// Fragment side of the fur programs: which strands a layer shows and how deep it lies. The fur's
// colour map holds one strand a texel: a texel grows a strand when its hash falls below
// uFurDensity (the share of texels with a strand), as tall (0.25 to 1) as a second hash says.
// The map is on texture unit 0, except in the shell pass over the view's picture with uFurPicture
// 1, where unit 0 holds that picture and unit 1 the map (the object's slot 3).
// uFurLayerParams: x the layer's opacity (1 at the root, falling towards the tips), y the height
// a strand must reach to show in the layer, z the layer's height (0: the base, the opaque
// undercoat). Deeper layers are darker: the strands shade each other.
uniform sampler2D uTexture0;
uniform sampler2D uFurShellMap;
uniform int uFurPicture;
uniform vec4 uFurLayerParams;
uniform float uFurDensity;

float FurHash(vec2 cell) { return fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453); }

vec2 FurMapSize() {
  return vec2(uFurPicture == 1 ? textureSize(uFurShellMap, 0) : textureSize(uTexture0, 0));
}

// The height of the strand of the texel under the fragment (0: none grows there).
float FurStrand() {
  vec2 cell = floor(vTexCoord0 * FurMapSize());
  if (FurHash(cell) >= uFurDensity) return 0.0;
  return 0.25 + 0.75 * FurHash(cell + vec2(37.0, 11.0));
}

// The layer's coverage of the fragment: the base covers it all, a shell its strands that reach it.
float FurCoverage() {
  if (uFurLayerParams.z <= 0.0) return 1.0;
  return step(uFurLayerParams.y, FurStrand()) * uFurLayerParams.x;
}

// The layer's own shade: 0.45 at the root, 1 at the tips.
float FurShade() { return mix(0.45, 1.0, clamp((1.0 - uFurLayerParams.x) * 1.15, 0.0, 1.0)); }

vec4 FurColour() {
  vec4 map = uFurPicture == 1 ? texture(uFurShellMap, vTexCoord0) : texture(uTexture0, vTexCoord0);
  return map * vColor;
}

// Terrain layers. A terrain definition gives the object its texture slots: layer i's colour
// (image0) in slot 3i, its cover (image2: a grey picture stretched once over the whole terrain,
// white where the layer lies) in slot 3i + 1 and its normal map (image1) in slot 3i + 2. The draw
// binds slots 0 to 4 (layers 0 and 1, layer 1 without its normal map) or, with TERRAIN_LAYERS 3,
// slots 0 to 6 (layer 2 with its colour alone). Layer 0 lies on top: each layer covers the ones
// after it where its cover says, and the last layer the program has is the ground (its cover is
// not read). With TERRAIN_SCALES the colour and normal map of layer i repeat uMatScale<i> times
// across the terrain (the definition's scales; layers 3 and 4 have no texture units in the
// seven-slot draw), else once.
#ifndef TERRAIN_LAYERS
#define TERRAIN_LAYERS 0
#endif
#ifndef TERRAIN_SCALES
#define TERRAIN_SCALES 0
#endif
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform sampler2D uTexture3;
#if TERRAIN_LAYERS >= 3
uniform sampler2D uTexture4;
uniform sampler2D uTexture5;
uniform sampler2D uTexture6;
#endif
#if TERRAIN_SCALES
uniform float uMatScale0;
uniform float uMatScale1;
uniform float uMatScale2;
#endif

// How often layer i's colour and normal map repeat across the terrain (a scale not above 0: once).
float TerrainScale(int i) {
  float s = 1.0;
#if TERRAIN_SCALES
  s = i == 0 ? uMatScale0 : (i == 1 ? uMatScale1 : uMatScale2);
#endif
  return s > 0.0 ? s : 1.0;
}

// The layers' colour and view-space normal at texture coordinates uv, view-space place P and
// surface normal N.
void TerrainSurface(vec2 uv, vec3 P, vec3 N, out vec4 albedo, out vec3 normal) {
  vec2 uv0 = uv * TerrainScale(0), uv1 = uv * TerrainScale(1);
#if TERRAIN_LAYERS >= 3
  albedo = texture(uTexture6, uv * TerrainScale(2));
  normal = N;
  float cover1 = texture(uTexture4, uv).r;
  albedo = mix(albedo, texture(uTexture3, uv1), cover1);
  normal = mix(normal, NormalMapped(uTexture5, uv1, N, P), cover1);
#else
  albedo = texture(uTexture3, uv1);
  normal = N;
#endif
  float cover0 = texture(uTexture1, uv).r;
  albedo = mix(albedo, texture(uTexture0, uv0), cover0);
  normal = normalize(mix(normal, NormalMapped(uTexture2, uv0, N, P), cover0));
}

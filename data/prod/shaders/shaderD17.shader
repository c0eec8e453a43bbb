Name: shaderD17
Descr: the G-buffer fill of a terrain of three layers (units 0 to 6) repeated by the definition's material scales
PreProcessor: #define TERRAIN_LAYERS 3
PreProcessor: #define TERRAIN_SCALES 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_surface.glsl
FragShader: normalmap.glsl
FragShader: terrain.glsl
FragShader: gbuffer_terrain.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture1 1
UniformData: int uTexture2 2
UniformData: int uTexture3 3
UniformData: int uTexture4 4
UniformData: int uTexture5 5
UniformData: int uTexture6 6

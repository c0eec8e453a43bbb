Name: shaderD112
Descr: the water in the deferred G-buffer, its reflection as own light
PreProcessor: #define WATER_GBUFFER 1
VertShader: std_vert.glsl
VertShader: water.vert
FragShader: water.glsl
FragShader: water_gbuffer.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture3 3

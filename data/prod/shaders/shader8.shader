Name: shader8
Descr: terrain of two layers (their colours, covers and normal map on units 0 to 3) lit by the light group, shadowed, fogged
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: normalmap.glsl
FragShader: terrain.glsl
FragShader: terrain_lit.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture1 1
UniformData: int uTexture2 2
UniformData: int uTexture3 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

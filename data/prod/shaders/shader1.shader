Name: shader1
Descr: texture times colour, shadowed and fogged, without lights
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: std_frag.glsl
FragShader: std_shadow.glsl
FragShader: shadowed.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

Name: shader112_legacy
Descr: the older water: one ripple layer, a constant reflection
VertShader: std_vert.glsl
VertShader: water.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: water.glsl
FragShader: water_legacy.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture3 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

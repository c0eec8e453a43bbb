Name: shaderDShadow
Descr: shadow darkening of the light accumulation
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: std_shadow.glsl
FragShader: deferred_shadow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uNormalTex 0
UniformData: int uDepthTex 1
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

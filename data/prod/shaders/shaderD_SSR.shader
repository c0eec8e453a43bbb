Name: shaderD_SSR
Descr: screen-space reflection trace
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_ssr.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uNormalTex 0
UniformData: int uDepthTex 1
UniformData: int uTexture2 2
UniformData: int uTexture3 3
UniformData: int uTexture4 4

Name: shaderD_SSAO
Descr: screen-space ambient occlusion from the G-buffer's normals and depth
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_ssao.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uNormalTex 0
UniformData: int uDepthTex 1

Name: shaderDAmbient
Descr: the ambient sum over the G-buffer
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_ambient.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uNormalTex 0
UniformData: int uAlbedoTex 1
UniformData: int uMaterialTex 2
UniformData: int uDepthTex 3

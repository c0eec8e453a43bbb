Name: shaderD_SSAOblur
Descr: depth-aware separable blur of the ambient occlusion
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_ssaoblur.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uDepthTex 1

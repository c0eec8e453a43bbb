Name: shaderDMerge
Descr: the deferred merge: light accumulation, occlusion, reflections and fog
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_merge.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uDepthTex 1
UniformData: int uSSAOTex 3
UniformData: int uSSRTex 4

Name: shader205
Descr: soft particles as shader203, fogged
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: particle_soft.glsl
FragShader: particle_soft_fog.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uDepthTexture 1

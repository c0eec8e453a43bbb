Name: shader203
Descr: soft particles: texture times colour, fading out where they meet the scene's depth
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: particle_soft.glsl
FragShader: particle_soft.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uDepthTexture 1

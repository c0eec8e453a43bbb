Name: shaderD5p
Descr: the G-buffer fill of lit particles: texture times colour, the normal map's normal on unit 1, texels below half coverage left out
VertShader: std_vert.glsl
VertShader: particle_lit.vert
FragShader: particle_gbuffer.frag
FragShader: particle_lit.glsl
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uNormalMap 1

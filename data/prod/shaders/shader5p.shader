Name: shader5p
Descr: lit particles: texture times colour, lit by the light group through a normal map on unit 1
VertShader: std_vert.glsl
VertShader: particle_lit.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: particle_lit.glsl
FragShader: particle_lit.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uNormalMap 1

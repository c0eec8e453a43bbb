Name: shader10p
Descr: lit particles as shader5p, with a specular image on unit 2
VertShader: std_vert.glsl
VertShader: particle_lit.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: particle_lit.glsl
FragShader: particle_lit_glossy.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uNormalMap 1
UniformData: int uSpecMap 2

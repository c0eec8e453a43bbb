Name: shader2
Descr: two textures: texture 0 times the colour, modulated by texture 1 at the second texture coordinates, fogged
VertShader: std_vert.glsl
VertShader: surface.vert
FragShader: std_frag.glsl
FragShader: multitex.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
VertData: in_TexCoord1 5
UniformData: int uTexture0 0
UniformData: int uTexture1 1

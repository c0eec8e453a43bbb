Name: shader204
Descr: a movie on a mesh: the video texture of unit 1, tinted, fogged
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: video_texture.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture1 1

Name: shader117
Descr: the sky box: a cube map around the eye, drawn at the far plane
VertShader: std_vert.glsl
VertShader: sky.vert
FragShader: std_frag.glsl
FragShader: sky.frag
VertData: in_Position 0
UniformData: int uSkyCube 0

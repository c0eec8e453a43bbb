Name: shaderSA
Descr: solid colour with alpha test
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: solid_alpha.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4

Name: shader108b
Descr: particles without an image: the colour alone, unfogged
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: solid.frag
VertData: in_Position 0
VertData: in_Color 1

Name: shader115
Descr: the positional swipe: texture times colour under fog, shown where the swipe has reached
VertShader: std_vert.glsl
VertShader: objpos.vert
FragShader: std_frag.glsl
FragShader: swipe.glsl
FragShader: swipe.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

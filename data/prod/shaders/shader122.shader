Name: shader122
Descr: the gradient swipe: dissolved by the gradient map of unit 1, or the positional swipe without one
VertShader: std_vert.glsl
VertShader: objpos.vert
FragShader: std_frag.glsl
FragShader: swipe.glsl
FragShader: swipe_gradient.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture1 1

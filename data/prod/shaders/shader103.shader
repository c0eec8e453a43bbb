Name: shader103
Descr: separable blur: the taps of uOffsets weighted by uKernel
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: blur.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

Name: shader116
Descr: texture times colour, cut to a clip box with a soft border (scrolling lists)
VertShader: std_vert.glsl
VertShader: objpos.vert
FragShader: std_frag.glsl
FragShader: clipbox.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

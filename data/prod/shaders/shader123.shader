Name: shader123
Descr: the ranged swipe: a band of full alpha sweeping across the object
VertShader: std_vert.glsl
VertShader: objpos.vert
FragShader: std_frag.glsl
FragShader: swipe_range.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

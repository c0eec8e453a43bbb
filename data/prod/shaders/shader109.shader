Name: shader109
Descr: particles that show the blurred picture behind them (unit 1) through their image (unit 0) and colour
VertShader: std_vert.glsl
VertShader: backdrop.vert
FragShader: std_frag.glsl
FragShader: backdrop.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture1 1

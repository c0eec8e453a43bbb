Name: shader113
Descr: the canvas paint composite: focus, then the paint
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: focus.glsl
FragShader: canvas.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uCanvasTex 2
UniformData: int uFocusTex 4
UniformData: int uDepthTex 7

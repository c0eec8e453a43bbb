Name: shader105
Descr: the composite: focus, colour correction, levels, saturation, noise and tone mapping
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: focus.glsl
FragShader: post.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uNoiseTex 1
UniformData: int uFocusTex 4
UniformData: int uDepthTex 7

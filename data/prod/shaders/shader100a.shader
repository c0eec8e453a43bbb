Name: shader100a
Descr: emissive: texture times colour, unlit, its bright part blooming
PreProcessor: #define GLOW_OUTPUT 0
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: emissive.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

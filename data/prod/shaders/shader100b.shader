Name: shader100b
Descr: glow only: texture times colour to the glow output alone
PreProcessor: #define GLOW_OUTPUT 1
PreProcessor: #define COLOUR_OUTPUT 0
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: emissive.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

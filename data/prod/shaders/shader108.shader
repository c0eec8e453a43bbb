Name: shader108
Descr: glowing particles: texture times colour, unfogged, its bright part to the glow output
PreProcessor: #define GLOW_OUTPUT 1
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: emissive.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

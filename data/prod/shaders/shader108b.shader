Name: shader108b
Descr: glowing particles without an image: the colour (over the white texture of unit 0), unfogged, its bright part to the glow output
PreProcessor: #define GLOW_OUTPUT 1
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: emissive.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

Name: shaderD5
Descr: the G-buffer fill of alpha-tested surfaces: texels below the alpha-test threshold are left out
PreProcessor: #define GBUFFER_ALPHA_TEST 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_fill.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

Name: shaderD5_sk
Descr: shaderD5 for a skinned mesh
PreProcessor: #define GBUFFER_ALPHA_TEST 1
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: gbuffer_fill.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0

Name: shader33_sk
Descr: shader3 lit by up to three directional lights, skinned
PreProcessor: #define LIGHT_DIR_SLOTS 3
PreProcessor: #define LIGHT_POINT_SLOTS 0
PreProcessor: #define LIGHT_SPOT_SLOTS 0
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: lit.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

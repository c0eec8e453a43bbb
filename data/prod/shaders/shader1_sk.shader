Name: shader1_sk
Descr: shader1 for a skinned mesh
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: std_frag.glsl
FragShader: std_shadow.glsl
FragShader: shadowed.frag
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

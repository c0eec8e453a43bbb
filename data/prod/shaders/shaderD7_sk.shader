Name: shaderD7_sk
Descr: fur shells over the deferred picture, unlit, skinned or not
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: fur.vert
FragShader: std_frag.glsl
FragShader: fur.glsl
FragShader: fur_shells.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0

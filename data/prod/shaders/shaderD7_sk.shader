Name: shaderD7_sk
Descr: fur shells over the deferred picture, skinned or not: in the lit colour of their roots (the light accumulation on unit 0, or on unit 1 in a view with the pre-light pass) over the picture, else the fur's colour unlit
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
UniformData: int uFurShellMap 1
UniformData: int uFurRootLight 1

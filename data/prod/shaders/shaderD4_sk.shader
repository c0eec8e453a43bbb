Name: shaderD4_sk
Descr: shaderD4 for a skinned mesh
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

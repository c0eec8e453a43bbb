Name: shader106_sk
Descr: outline shell, skinned, where the main target's depth (unit 7) does not hide it
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: outline_skin.vert
FragShader: std_frag.glsl
FragShader: outline.frag
VertData: in_Position 0
VertData: in_Normal 2
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: float uExtrude 0
UniformData: int uDepthTex 7

Name: shader7_sk_prelight_b
Descr: pre-lit fur: base and shells lit by the pre-light image on unit 1, skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: fur.vert
FragShader: std_frag.glsl
FragShader: fur.glsl
FragShader: fur_prelit.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uPreLight 1
UniformData: int uFurShellMap 1

Name: shader7_sk_prelight_a
Descr: the fur's pre-light pass: the light of its surface and the strands' sheen (sheen map on unit 0), skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: fur.vert
FragShader: fur_sheen.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: fur_prelight.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uSheenMap 0
UniformData: int uAnisoSpecTex 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

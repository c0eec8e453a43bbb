Name: shader7_sk
Descr: fur: base and shells lit by the light group, the strands' sheen weighed by the sheen map on unit 1, skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: fur.vert
FragShader: std_frag.glsl
FragShader: fur_sheen.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: fur.glsl
FragShader: fur_lit.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uSheenMap 1
UniformData: int uAnisoSpecTex 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7
UniformData: int uFurShellMap 1

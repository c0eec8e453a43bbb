Name: shader12_sk
Descr: texture times colour under fog, with the glow texture of unit 3 lit at the rim, skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: glow_skin.vert
FragShader: std_frag.glsl
FragShader: glow.glsl
FragShader: glow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uTexture3 3

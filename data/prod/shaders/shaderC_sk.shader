Name: shaderC_sk
Descr: texture times colour, skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: skinned.vert
FragShader: std_frag.glsl
FragShader: textured.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0

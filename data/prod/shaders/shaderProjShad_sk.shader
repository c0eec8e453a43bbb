Name: shaderProjShad_sk
Descr: shaderProjShad for a skinned mesh
VertShader: std_skin.glsl
VertShader: projshadow.glsl
VertShader: projshadow_skin.vert
FragShader: std_frag.glsl
FragShader: projshadow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7

Name: shader9_sk
Descr: texture times colour lit by the light group, shadowed, with the sphere map of unit 2 reflected, fogged, skinned
PreProcessor: #define REFLECT_SPHERE 1
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: reflect.glsl
FragShader: lit_reflect.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uTexture2 2
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

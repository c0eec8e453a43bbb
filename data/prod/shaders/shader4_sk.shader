Name: shader4_sk
Descr: texture times colour lit by the light group as shader3, the specular light weighed by the specular image on unit 2, skinned
PreProcessor: #define GLOSS_MAP 1
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: surface.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: lit_maps.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uSpecMap 2
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

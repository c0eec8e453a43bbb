Name: shaderD9_sk
Descr: the G-buffer fill of a surface reflecting the sphere map of unit 2, skinned
PreProcessor: #define REFLECT_SPHERE 1
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: gbuffer_surface.glsl
FragShader: reflect.glsl
FragShader: gbuffer_reflect.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uTexture2 2

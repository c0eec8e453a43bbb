Name: shaderD10_sk
Descr: the G-buffer fill of a surface with the normal map of unit 1 and the specular image of unit 2, skinned
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: gbuffer_surface.glsl
FragShader: normalmap.glsl
FragShader: gbuffer_mapped.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uNormalMap 1
UniformData: int uSpecMap 2

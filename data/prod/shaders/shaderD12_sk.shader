Name: shaderD12_sk
Descr: the G-buffer fill of a glowing surface: the glow texture of unit 3 lit at the rim, in the glow output and the light, skinned
PreProcessor: #define GBUFFER_GLOW_OUTPUT 1
VertShader: std_vert.glsl
VertShader: std_skin.glsl
VertShader: lit_skin.vert
FragShader: gbuffer_surface.glsl
FragShader: glow.glsl
FragShader: gbuffer_glow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
VertData: in_JointWeights 6
VertData: in_JointIndices 7
UniformData: int uTexture0 0
UniformData: int uTexture3 3

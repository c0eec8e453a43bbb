Name: shaderD12
Descr: the G-buffer fill of a glowing surface: the glow texture of unit 3 lit at the rim, in the glow output and the light
PreProcessor: #define GBUFFER_GLOW_OUTPUT 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_surface.glsl
FragShader: glow.glsl
FragShader: gbuffer_glow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture3 3

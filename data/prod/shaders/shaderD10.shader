Name: shaderD10
Descr: the G-buffer fill of a surface with the normal map of unit 1 and the specular image of unit 2
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_surface.glsl
FragShader: normalmap.glsl
FragShader: gbuffer_mapped.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uNormalMap 1
UniformData: int uSpecMap 2

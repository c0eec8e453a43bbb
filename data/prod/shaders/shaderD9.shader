Name: shaderD9
Descr: the G-buffer fill of a surface reflecting the sphere map of unit 2
PreProcessor: #define REFLECT_SPHERE 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_surface.glsl
FragShader: reflect.glsl
FragShader: gbuffer_reflect.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture2 2

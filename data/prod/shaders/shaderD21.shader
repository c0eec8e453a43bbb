Name: shaderD21
Descr: the G-buffer fill of a surface reflecting the cube map of unit 4, with the nearest decals laid on it
PreProcessor: #define REFLECT_CUBE 1
PreProcessor: #define DECALS 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_surface.glsl
FragShader: reflect.glsl
FragShader: decals.glsl
FragShader: gbuffer_reflect.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uEnvCube 4
UniformData: int uDecalSheet0 5
UniformData: int uDecalSheet1 6
UniformData: int uDecalSheet2 7

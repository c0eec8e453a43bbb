Name: shader16
Descr: texture times colour lit by the light group, shadowed, with the cube map of unit 4 reflected, fogged
PreProcessor: #define REFLECT_CUBE 1
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: reflect.glsl
FragShader: lit_reflect.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uEnvCube 4
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

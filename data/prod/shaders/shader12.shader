Name: shader12
Descr: texture times colour lit by two directional, four point and two spot lights, shadowed, fogged, with the glow texture of unit 3 weighed by the fresnel exponent, to the glow output too
VertShader: std_vert.glsl
VertShader: glow.vert
FragShader: std_frag.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: glow.glsl
FragShader: glow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uTexture3 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

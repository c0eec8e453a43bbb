Name: shader37_prelight_a
Descr: the fur's pre-light pass: the light of its surface by up to three directional lights and the strands' sheen (sheen map on unit 0)
PreProcessor: #define LIGHT_DIR_SLOTS 3
PreProcessor: #define LIGHT_POINT_SLOTS 0
PreProcessor: #define LIGHT_SPOT_SLOTS 0
VertShader: std_vert.glsl
VertShader: fur.vert
FragShader: fur_sheen.glsl
FragShader: std_light.glsl
FragShader: std_shadow.glsl
FragShader: fur_prelight.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uSheenMap 0
UniformData: int uAnisoSpecTex 3
UniformData: int uShadMap0 5
UniformData: int uShadMap1 6
UniformData: int uShadMap2 7

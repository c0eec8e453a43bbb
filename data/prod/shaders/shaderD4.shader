Name: shaderD4
Descr: the deferred G-buffer fill: texture times colour, view-space normal, material
VertShader: std_vert.glsl
VertShader: lit.vert
FragShader: gbuffer_fill.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_Normal 2
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

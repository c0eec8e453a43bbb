Name: shader106
Descr: outline shell: the position pushed along the normal by uExtrude, in the colour uColor, where the main target's depth (unit 7) does not hide it
VertShader: std_vert.glsl
VertShader: outline.vert
FragShader: std_frag.glsl
FragShader: outline.frag
VertData: in_Position 0
VertData: in_Normal 2
UniformData: float uExtrude 0
UniformData: int uDepthTex 7

Name: shaderProjShad
Descr: projected shadow: the mesh flattened on the shadow plane
VertShader: projshadow.glsl
VertShader: projshadow.vert
FragShader: std_frag.glsl
FragShader: projshadow.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4

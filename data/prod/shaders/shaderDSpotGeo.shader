Name: shaderDSpotGeo
Descr: one spot light over its proxy cone, shadowed or with a projected texture
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: gbuffer.glsl
FragShader: deferred_spotgeo.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uNormalTex 0
UniformData: int uAlbedoTex 1
UniformData: int uMaterialTex 2
UniformData: int uDepthTex 3
UniformData: int uProjTex 4
UniformData: int uSpotShadMap 5

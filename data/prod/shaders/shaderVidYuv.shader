Name: shaderVidYuv
Descr: a video texture of Y, Cb, Cr bytes shown as RGB, times colour under fog
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: video_yuv.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0

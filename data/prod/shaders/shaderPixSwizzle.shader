Name: shaderPixSwizzle
Descr: the final pixel swizzle through a lookup texture
VertShader: std_vert.glsl
VertShader: plain.vert
FragShader: std_frag.glsl
FragShader: swizzle.frag
VertData: in_Position 0
VertData: in_Color 1
VertData: in_TexCoord0 4
UniformData: int uTexture0 0
UniformData: int uSwizzle 1

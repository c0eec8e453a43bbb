// The G-buffer fill of the surface programs (gbuffer.glsl gives the layout): the inputs of the
// lit vertex stages (lit.vert, lit_skin.vert) and the writing of the outputs. With
// GBUFFER_GLOW_OUTPUT the program draws to five outputs, the glow output before the light
// accumulation (ShaderOpGBufferBind's order); else to the fill's four.
#ifndef GBUFFER_GLOW_OUTPUT
#define GBUFFER_GLOW_OUTPUT 0
#endif
uniform float uSpecExponent;  // the material's exponent value / 255 in the G-buffer pass
in vec4 vColor;
in vec2 vTexCoord0;
in float vDepth;
in vec3 vViewPos;
in vec3 vViewNormal;
out vec4 out_GBuff0;
out vec4 out_GBuff1;
out vec4 out_GBuff2;
out vec4 out_GBuff3;
#if GBUFFER_GLOW_OUTPUT
out vec4 out_GBuff4;
#endif

// The surface's view-space unit normal, turned to the camera on a back face.
vec3 GbSurfaceNormal() { return normalize(gl_FrontFacing ? vViewNormal : -vViewNormal); }

// n the view-space unit normal; specular its strength (material r); share the material's b
// (the screen-space reflection share); emitted the light the surface gives of itself (the light
// passes add theirs to it); glow the glow output (GBUFFER_GLOW_OUTPUT only).
void GbWrite(vec3 n, vec4 albedo, float specular, float share, vec3 emitted, vec3 glow) {
  out_GBuff0 = vec4(n * 0.5 + 0.5, 1.0);
  out_GBuff1 = albedo;
  out_GBuff2 = vec4(clamp(specular, 0.0, 1.0), clamp(uSpecExponent, 0.0, 1.0), clamp(share, 0.0, 1.0), 1.0);
#if GBUFFER_GLOW_OUTPUT
  out_GBuff3 = vec4(glow, albedo.a);
  out_GBuff4 = vec4(emitted, 1.0);
#else
  out_GBuff3 = vec4(emitted, 1.0);
#endif
}

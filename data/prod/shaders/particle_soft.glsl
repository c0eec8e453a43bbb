// Soft particles: the scene's depth on unit 1 (a depth texture), turned into eye depth with the
// two constants of the camera's near and far planes; a particle fades out over uThreshold units
// in front of what is behind it.
uniform sampler2D uDepthTexture;
uniform float uDepthConvConst1;  // near * far / (far - near), negated
uniform float uDepthConvConst2;  // far / (far - near)
uniform float uThreshold;

float SoftEyeDepth(float d) { return uDepthConvConst1 / (d - uDepthConvConst2); }
float SoftFade() {
  float scene = texelFetch(uDepthTexture, ivec2(gl_FragCoord.xy), 0).r;
  float gap = SoftEyeDepth(scene) - SoftEyeDepth(gl_FragCoord.z);
  return clamp(gap / max(uThreshold, 0.0001), 0.0, 1.0);
}

// The sky box: the cube's corner is the look-up direction; z = w puts it on the far plane, so
// that no near plane clips it and the scene stays in front of it.
out vec3 vSkyDir;

void main() {
  vSkyDir = in_Position.xyz;
  vColor = vec4(1.0);
  vTexCoord0 = vec2(0.0);
  vDepth = 0.0;
  gl_Position = (uModelViewProjectionMatrix * vec4(in_Position.xyz, 1.0)).xyww;
}

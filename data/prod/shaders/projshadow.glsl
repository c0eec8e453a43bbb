// The projected shadow's vertex place: the model-space point in the world (the object's rotation
// and scale, then its position), its height above the shadow plane (nothing below it) sheared
// along the light's horizontal direction, laid flat on the plane. The draw's model matrix is the
// identity, so the standard matrices take the world point to the screen; the shadow is lifted a
// little towards the camera so that it wins over the ground it lies on.
uniform mat4 uProjShadRotScale;
uniform vec3 uProjShadTrans;
uniform mat4 uProjShadShear;
uniform float uProjShadY;

vec4 ProjShadPlace(vec4 position) {
  vec3 world = (uProjShadRotScale * vec4(position.xyz, 0.0)).xyz + uProjShadTrans;
  float height = max(world.y - uProjShadY, 0.0);
  vec3 sheared = (uProjShadShear * vec4(world.x, height, world.z, 0.0)).xyz;
  return vec4(sheared.x, uProjShadY, sheared.z, 1.0);
}

vec4 ProjShadTransform(vec4 position) {
  vec4 clip = StdTransform(ProjShadPlace(position));
  clip.z -= 0.001 * clip.w;
  return clip;
}

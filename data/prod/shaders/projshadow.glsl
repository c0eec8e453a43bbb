// The projected shadow's vertex stage (in place of the standard one): the shadow is drawn with
// the identity model matrix, its points already in the world, and takes the camera's matrices as
// plain uniforms (the matrix block's identity-model variant holds the 2D passes' matrices). A
// model-space point goes into the world (the object's rotation and scale, then its position); its
// height above the shadow plane (nothing below it) is sheared along the light's horizontal
// direction and the point laid flat on the plane, lifted a little towards the camera so that the
// shadow wins over the ground it lies on.
uniform mat4 uModelViewProjectionMatrix;
uniform mat4 uModelViewMatrix;

in vec4 in_Position;
in vec4 in_Color;
in vec2 in_TexCoord0;

out vec4 vColor;
out vec2 vTexCoord0;
out float vDepth;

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
  vec4 world = ProjShadPlace(position);
  vDepth = -(uModelViewMatrix * world).z;
  vec4 clip = uModelViewProjectionMatrix * world;
  clip.z -= 0.001 * clip.w;
  return clip;
}

// The sky box: the cube map's colour along the direction from the eye.
uniform samplerCube uSkyCube;

in vec3 vSkyDir;

void main() { out_Color = vec4(texture(uSkyCube, vSkyDir).rgb, 1.0); }

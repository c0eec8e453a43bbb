// Particles that show the blurred picture behind them (texture unit 1: the focus blur's output;
// none when the blurred image is off, which reads black) through their image (unit 0): the
// picture tinted by the image and the colour, as opaque as they are.
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
in vec4 vBackdropCoord;
void main() {
  vec4 image = texture(uTexture0, vTexCoord0) * vColor;
  vec3 behind = textureProj(uTexture1, vBackdropCoord).rgb;
  out_Color = vec4(behind * image.rgb, image.a);
}

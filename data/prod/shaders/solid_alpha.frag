// The colour, fragments below the alpha-test threshold dropped.
void main() {
  if (vColor.a < ALPHA_TEST_THRESHOLD) discard;
  out_Color = vColor;
}

// The outline or fill colour.
uniform vec4 uColor;
void main() { out_Color = uColor; }

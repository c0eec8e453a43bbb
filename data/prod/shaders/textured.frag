// Texture unit 0 times the colour.
uniform sampler2D uTexture0;
void main() { out_Color = texture(uTexture0, vTexCoord0) * vColor; }

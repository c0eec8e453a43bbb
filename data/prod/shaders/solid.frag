// The colour alone.
void main() { out_Color = vColor; }

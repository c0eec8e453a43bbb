// Texture unit 0 times the colour, combined with what lies behind it on the screen (the screen
// grab on unit 1, read at the fragment's window place by uPixelScale) by the blend mode
// uBlendMode: 0 normal, 1 colour burn, 2 colour dodge, 3 linear burn, 4 screen, 5 divide,
// 6 luminosity (the object's luminosity on the background's hue and saturation), 7 colour (the
// object's hue and saturation at the background's luminosity). The result is laid over the
// background by the object's alpha (the draw blends by alpha).
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform int uBlendMode;
uniform vec2 uPixelScale;

float Lum(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }

// c moved to luminosity l, its out-of-range channels brought back towards l.
vec3 SetLum(vec3 c, float l) {
  c += l - Lum(c);
  float L = Lum(c);
  float lo = min(min(c.r, c.g), c.b), hi = max(max(c.r, c.g), c.b);
  if (lo < 0.0) c = L + (c - L) * L / max(L - lo, 0.0001);
  if (hi > 1.0) c = L + (c - L) * (1.0 - L) / max(hi - L, 0.0001);
  return c;
}

vec3 Blend(vec3 d, vec3 s) {
  if (uBlendMode == 1) return 1.0 - min((1.0 - d) / max(s, vec3(0.0001)), 1.0);
  if (uBlendMode == 2) return min(d / max(1.0 - s, vec3(0.0001)), 1.0);
  if (uBlendMode == 3) return max(d + s - 1.0, 0.0);
  if (uBlendMode == 4) return 1.0 - (1.0 - d) * (1.0 - s);
  if (uBlendMode == 5) return min(d / max(s, vec3(0.0001)), 1.0);
  if (uBlendMode == 6) return SetLum(d, Lum(s));
  if (uBlendMode == 7) return SetLum(s, Lum(d));
  return s;
}

void main() {
  vec4 color = texture(uTexture0, vTexCoord0) * vColor;
  vec3 behind = texture(uTexture1, gl_FragCoord.xy * uPixelScale).rgb;
  out_Color = vec4(StdFog(Blend(behind, color.rgb)), color.a);
}

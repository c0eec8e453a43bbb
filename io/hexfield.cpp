/*
 * Converts between 32-bit values and fixed-width hex text; both writers share one digit loop.
 */
#include "io/hexfield.h"

static const char kDigits[] = "0123456789ABCDEF";

static uint32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return (uint32_t)(c - '0');
  if (c >= 'A' && c <= 'F') return (uint32_t)(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return (uint32_t)(c - 'a' + 10);
  return 0;
}

uint32_t hexfield_get(const char* text, int digits) {
  uint32_t v = 0;
  // Beyond eight digits, the earliest ones shift out.
  for (int i = 0; i < digits; i++) v = (v << 4) | DigitValue(text[i]);
  return v;
}

void hexfield_put(char* out, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; i--) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

void hexfield_put_leading(char* out, uint32_t value, int digits) {
  // Zero still takes one digit; stopping at 8 avoids an undefined 32-bit shift.
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) needed++;
  if (needed <= digits) {
    hexfield_put(out, value, digits);
    return;
  }
  // 0x12345 with digits 4 needs 5, so it shifts by 4 bits and writes "1234".
  hexfield_put(out, value >> (4 * (needed - digits)), digits);
}

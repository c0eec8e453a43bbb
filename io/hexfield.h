// Fixed-width fields of hex digits, most significant digit first, as the serial boards' text
// protocols (VIO2 lines, UMC frames) carry their numbers.
// Depends on: nothing.
#pragma once
#include <stdint.h>

// The value of `digits` characters; 0-9, A-F and a-f are digits, any other character counts as 0.
uint32_t hexfield_get(const char* text, int digits);
// Writes the low `digits` hex digits of value in upper case (no terminator).
void hexfield_put(char* out, uint32_t value, int digits);
// Writes the value's first `digits` hex digits in upper case (no terminator): the value in as
// many digits as it needs, at least `digits`, cut after the first `digits`.
void hexfield_put_leading(char* out, uint32_t value, int digits);

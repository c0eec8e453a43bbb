// File and folder utilities.
#pragma once
#include <stdint.h>

// The size in bytes from the file status, -1 when there is none.
int64_t FileSize(const char* path);

// Private to the image library (media/image.cpp, media/imagefile.cpp, media/imagepng.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Prints "Unsupported image format!" and answers -1.
int ImgUnsupported();
// width x height x bytes per pixel, without overflow for sides up to IMG_SIDE_MAX.
size_t ImgPixelBytes(uint32_t format, int width, int height);
// Both sides in 1..IMG_SIDE_MAX.
bool ImgSidesValid(long width, long height);

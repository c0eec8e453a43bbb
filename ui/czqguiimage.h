// GUI image sets: images cut from a texture atlas, each in up to four states (normal, hover,
// pressed, disabled) and each state in up to nine pieces (centre, four edges, four corners), read
// from the image-set files of "CZQG_IMGSETS"; and the nine-slice quad geometry that an image
// quad shows at any size, built from an image, a state, a size and alignment flags.
// Depends on: core (hash tables, XML trees, file access, the game log), objects/objdispgui (the
// geometry record), objects/res (the atlas texture), media/imgres (the atlas texture's filtering),
// render/dbgtext (the empty cell a quad shows when its picture is not loaded).
#pragma once
#include <stdint.h>

#include "core/hashtable.h"
#include "objects/objdispgui.h"

enum {
  CZQG_STATES = 4,  // 0 "normal", 1 "hover", 2 "pressed", 3 "disabled"
  CZQG_PIECES = 9,  // "c", "l", "r", "t", "b", "tl", "tr", "bl", "br"
  CZQG_IMAGE_NAME_MAX = 31,
};
enum {
  CZQG_PIECE_C,
  CZQG_PIECE_L,
  CZQG_PIECE_R,
  CZQG_PIECE_T,
  CZQG_PIECE_B,
  CZQG_PIECE_TL,
  CZQG_PIECE_TR,
  CZQG_PIECE_BL,
  CZQG_PIECE_BR
};

struct CzqguiImagePiece {
  int32_t present;
  float width, height;  // pixels
  float topV, leftU, bottomV, rightU;
};
struct CzqguiImageState {
  int32_t present;
  CzqguiImagePiece pieces[CZQG_PIECES];
};
struct CzqguiImage {
  char name[CZQG_NAME_SIZE];     // base name
  char texture[CZQG_NAME_SIZE];  // the atlas image resource ("Imagefile" without ".tga...")
  CzqguiImageState states[CZQG_STATES];
};

// Image name -> CzqguiImage (owned copies).
extern HashTable gCZQG_Imgs;

// Reads one image-set file into gCZQG_Imgs (an image already held keeps its first definition).
// 0; -2 empty path; -1 unreadable or unparsable file, or a file whose native resolution is
// missing or not positive (logged with the file's name); or the temporary table's code.
int czqgui_LoadImageSetFile(const char* path);
// The held image of that name, or null.
const CzqguiImage* czqgui_FindImage(const char* name);
// Fills the geometry: 0, -1 null name or geometry, -2 no such image (geometry untouched).
int czqgui_BuildImage(const char* image, int state, int alignFlags, float width, float height,
                      CzqguiImageGeometry* geometry);
// Points the display payload at the geometry and binds the atlas texture; 0, -1 when either is
// missing.
int czqgui_ApplyImage(CzqguiImageGeometry* geometry, void* payload);

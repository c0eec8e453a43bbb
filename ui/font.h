// Fonts and text rendering: turns the text of a text key into the geometry and texture of a
// display resource (objects/dispmesh.h). Two paths, chosen at start-up by gFreeTypeText: bitmap
// fonts (RESSUB_FONT resources of the packs, one textured quad a character) and FreeType (the
// whole text rasterised into one RGBA texture, one quad, with a matcher table from requested
// font names to loaded faces and a cache of what each text object shows). Around them: bounds,
// shrinking to a box, the scrolling window and clipping of glyph quads.
// Depends on: objects (resources, objects), render (GL table, state cache, immediate batch),
// media/imgres (the font texture's filtering),
// ui/localization and ui/translation (TextParams), datatypes (the "FTFontMatcher" record),
// core (files, hash tables, pools); FreeType. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/alloc.h"
#include "objects/dispmesh.h"
#include "objects/objdispgui.h"
#include "objects/res.h"

struct Obj;

enum {
  FONT_SLOTS = 16,
  FONT_MATCHER_ROWS = 64,
  FONT_NAME_SIZE = 32,
  FONT_CACHE_TEXT = 256,
  FONT_MIN_PIXELS = 18,
  FONT_OVERRUN = 9999,
  // Text flags.
  FONT_CENTRE_H = 1,
  FONT_RIGHT = 2,
  FONT_CENTRE_V = 4,
  FONT_BOTTOM = 8,
  FONT_INVERTED = 16,
  // The bitmap font payload (RESSUB_FONT).
  BITMAPFONT_SIZE = 44,
  BITMAPFONT_GLYPH_COUNT = 6,
  BITMAPFONT_IMAGE_KEY = 8,
  BITMAPFONT_TEXTURE = 12,
  BITMAPFONT_SPACE = 16,
  BITMAPFONT_BOTTOM = 20,
  BITMAPFONT_CENTRE = 24,
  BITMAPFONT_LINE_HEIGHT = 28,
  BITMAPFONT_SPACING = 32,
  BITMAPFONT_LINE_GAP = 36,
  BITMAPFONT_GLYPHS = 40,
  BITMAPFONT_GLYPH_SIZE = 24,
};

// One matcher row (a row of the "FTFontMatcher" record).
struct FTFontMatch {
  char requestedName[FONT_NAME_SIZE];
  char faceName[FONT_NAME_SIZE];
  int32_t pixelSize;
  int32_t outline;
  int32_t inverted;
};
static_assert(sizeof(FTFontMatch) == 76, "the record's 32-bit layout");

// A glyph record of a bitmap font, read from its 24 bytes.
struct BitmapGlyph {
  uint16_t code;
  float u0, v0, u1, v1;
  float width;
};

// The scrolling window of a text display object (its record lives with the object).
typedef DispTextScroll FontTextScroll;

// ---- Start-up ----------------------------------------------------------------------------------

int FontInit_ft();
int FontIsFreeTypeReady();
// Every file of "TTF": the number loaded, -1 when the category is not defined.
int FontLoadAllFTFonts();
// One font file: 0 loaded (or skipped for its name), -1 unsupported or no slot, -2 FreeType error,
// or the file layer's error.
int FontLoadFTFontFile(const char* path);
// The font name of a file name ("Title.otf" -> "Title"): 0, or -1 without ".ttf" or ".otf".
int FontNameOfFile(const char* path, char* out, size_t outSize);
int FontLoadFTFontMatcher();
int FontInit();
// Frees the faces, the library, the matcher and the cache (shutdown and tests).
void FontShutdown();
// The number of loaded faces and the name of slot i.
int FontSlotCount();
const char* FontSlotName(int slot);
FTFontMatch* FontMatcherTable();

// ---- Rendering ---------------------------------------------------------------------------------

int FontRenderText(ResNode* res, const char* key, int force, Obj* obj);
int FontTextBounds(ResNode* res, float outMin[3], float outMax[3]);
int FontFitText(Obj* obj, float maxWidth, float maxHeight);
// Runs the scrolling window and clips the text to it.
int FontAlignText(Obj* obj, float elapsedMs);
// Clips a text display object's glyph quads to a clip region (OBJSUB_CLIP_REGION), the text at
// the world matrix (null: its own): 0, -1 when either is missing or no camera lies above the text.
int FontClipText(Obj* text, Obj* region, const Mat34* world);
// FontClipText on every text display object of the object's subtree (the object included): 0.
int FontClipTree(Obj* obj, Obj* region);
// Clips the glyph quads of a text payload to the box lo..hi in the text's own space: each quad
// is cut at the box's edges with its texture rectangle cut in proportion (a quad wholly outside
// ends with no area). 0, -1 without payload, -2 without vertices.
int FontClipMesh(ResNode* res, const float lo[3], const float hi[3]);
// Draws the edges of a clip region's box as green lines through the immediate batch (debugging).
void FontDrawClipBox(Obj* region);
// The same on a display resource (what the object versions run after resolving the object).
int FontFitMesh(ResNode* res, float maxWidth, float maxHeight);
int FontAlignMesh(ResNode* res, FontTextScroll* scroll, float elapsedMs);
// 0 with outputs set; -1 (logged "Could not match font %s!\n") when no row asks for the name.
int FontMatchFont(const char* requested, char faceName[FONT_NAME_SIZE], int* pixelSize,
                  int* outline, int* inverted);
// The pen advance of a space in the bitmap font of that name (before a text's scale); 0 when
// the font is not loaded.
float FontSpaceWidth(const char* fontName);
// The glyph of the code, else the first glyph: 0, or -1 for a font without glyphs.
int FontFindGlyph(const void* fontPayload, int code, BitmapGlyph* out);
// Rasterises a wide text into an RGBA bitmap (first row the top) from alloc: the number of
// unprintable characters, FONT_OVERRUN, or -1.
int FontRasterise(uint8_t** outBitmap, int* outWidth, int* outHeight, const wchar_t* text,
                  const char* faceName, int pixelSize, int flags, int outline, int outlineGrey,
                  AllocFn alloc, FreeFn free);
int FontNextPow2(int value);
void FontSetRowFactor(float factor);
void FontSetSpaceFactor(float factor);
void FontSetSpacingFactor(float factor);
void FontResetFactors();
void FontCacheReset();
// Drops the cache entry of a freed text object.
void FontForgetObject(uint32_t objectId);
// Entries in the rendered-text cache (tests).
int FontCacheCount();
// The flags of a text's alignment letters.
int FontFlagsOf(const char* hAlign, const char* vAlign);

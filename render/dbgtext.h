// The built-in debug font and its text drawers: a 128 x 128 luminance-alpha texture of 5-pixel
// glyphs (codes 33 to 126 in a 12-column grid of 10 x 12 cells) inflated from a blob compiled
// into the program, so text can show before any resource is loaded (the boot progress lines,
// text items of the render lists, the full-screen text page of the console). Three drawers:
// word-wrapped, clipped, and with colour markup ("<c3>...</c>"). Pen units are window pixels
// with y growing downward: 8 pixels a character, 10 a line.
// The drawers take the current program and the matrices from the render-state cache (without a
// current program the fixed-function path draws) and the blank texture from the render targets.
// Depends on: render/glapi, render/rstate, render/rendertarget (the blank texture), render/imm
// (the markup drawer's batch), render/video (screen size), core (pools, zlib through the font
// blob). Main thread only, GL context current.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  DBGFONT_SIZE = 128,
  DBGFONT_BYTES = DBGFONT_SIZE * DBGFONT_SIZE * 2,
  DBGFONT_COLUMNS = 12,
  DBGFONT_CELL_W = 10,
  DBGFONT_CELL_H = 12,
  DBGFONT_ADVANCE = 8,
  DBGFONT_LINE = 10,
  DBGFONT_COLORS = 13,
};

// The compiled-in deflated font (render/dbgfont_blob.cpp, made by tools/dbgfont from
// tools/dbgfont.txt).
extern const uint8_t kDbgFontBlob[];
extern const size_t kDbgFontBlobSize;
// Inflates the blob into out (DBGFONT_BYTES): 0, or -1 when it does not inflate to exactly that.
int DbgFontInflate(uint8_t* out);

// The markup colours (RGB).
extern const float kDbgTextColors[DBGFONT_COLORS][3];

// Builds the font texture; 0 (no texture when the buffer cannot be allocated).
int DbgFontInit();
// Deletes the font texture.
void DbgFontFree();
// The font texture (0 when none).
unsigned DbgFontTexture();
// A reset step: 0.
int DbgTextReset(int flag);

// Word-wrapped text within width and height: 0, or -1 for a null or empty text or a failed
// allocation.
int DbgTextDrawWrapped(const char* text, int x, int y, int maxWidth, int maxHeight);
// Character-wrapped text, leaving out characters whose pen lies outside the clip rectangle.
int DbgTextDrawClipped(const char* text, int x, int y, int maxWidth, int maxHeight, int clipX,
                       int clipY, int clipWidth, int clipHeight);
// Text with colour markup through the immediate batch; 0 (also for a null text).
int DbgTextDrawMarkup(const char* text, int x, int y, int width, int height);

// A text item of the render lists: its text and its box in window pixels.
struct DbgTextBox {
  const char* text;
  int16_t x, y, width, height;
};
// The box shaded, then the text in it; 0.
int DbgTextDrawObject(const DbgTextBox* box);
// Font 1: advance 8 and line height 10 into out, 0; -1 for any other font.
int DbgFontGetMetrics(const void* unused, int font, int out[2]);

// A full-screen text page: fixed-function state, cleared, y growing downward.
void DbgScreenBegin();
// glFlush and the buffer swap.
void DbgScreenEnd();

// Fault-free glyph building blocks (tests): the quad corners and texture rectangle of code c
// with the pen at (x, y): xy[8] and uv[8] in the order top-left, top-right, bottom-right,
// bottom-left.
void DbgGlyphQuad(int c, float x, float y, float xy[8], float uv[8]);

// Fonts and text rendering: FreeType faces, the matcher, the rasteriser, the bitmap-font path,
// bounds, fitting and the scrolling window.
#include "ui/font.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "datatypes/recordfile.h"
#include "media/imgres.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objxform.h"
#include "objects/respack_layout.h"
#include "render/dbgtext.h"
#include "render/glapi.h"
#include "render/glbuffer.h"
#include "render/imm.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "ui/localization.h"
#include "ui/translation.h"

using packfmt::GetF32;
using packfmt::GetU16;
using packfmt::GetU32;

namespace {

// A face made with FT_New_Memory_Face keeps reading from the buffer it was given, so the bytes
// have to live as long as the face. The name is the file name without its extension, and
// FontRasterise looks for it inside the face name of a matcher row.
struct FontSlot {
  FT_Face face;
  char name[FONT_NAME_SIZE];
  // Owned by the slot once LoadSlot has returned 0, and released with free after the face is done.
  void* bytes;
};

// What the cache remembers of a text object's last rasterised text.
struct CacheEntry {
  wchar_t text[FONT_CACHE_TEXT];
  char fontName[FONT_NAME_SIZE];
  int32_t flags;
  float scaleX, scaleY;
  // Kept so that LayQuad can rebuild the quad on a cache hit, when no bitmap is at hand.
  int32_t width, height;  // of the rasterised bitmap
};

// The state the functions below share. Slots fill from index 0 without gaps, so slotCount is both
// the number in use and the next free index. FontShutdown assigns a fresh value, which puts the
// default factors back too.
struct FontState {
  FT_Library library;
  FontSlot slots[FONT_SLOTS];
  int slotCount;
  FTFontMatch matcher[FONT_MATCHER_ROWS];
  HashTable cache;
  HashTable table;  // the 128-bucket table that FontInit makes
  int ready;
  // rowFactor scales the measured line height; the other two scale the pixel size. At 40 pixels a
  // space is R(10.0) = 10 wide and the letter spacing R(2.0) = 2, before the outline is taken off.
  float rowFactor = 1.1295f, spaceFactor = 0.25f, spacingFactor = 0.05f;
};
FontState gFont;

// The cast cuts towards zero, so this rounds to nearest for values from zero up: 10.6 gives 11.
// FontRasterise negates the result and not the argument when it needs a negative limit.
int R(double v) { return static_cast<int>(v + 0.5); }

// Needs a size of at least 1. A null input gives an empty string, and a longer one is cut to fit.
// Input and output may be the same buffer, since each character is read before its place is
// written.
void LowerCopy(char* out, const char* in, size_t size) {
  size_t i = 0;
  for (; in && in[i] && i + 1 < size; i++)
    out[i] = static_cast<char>(tolower(static_cast<unsigned char>(in[i])));
  out[i] = 0;
}

}  // namespace

// ---- Start-up ----------------------------------------------------------------------------------

int FontInit_ft() {
  // With FreeType text switched off this succeeds without making anything, and the ready flag is
  // left as it is.
  if (!gFreeTypeText) return 0;
  // LoadSlot may have made the library already, so fonts can be loaded before or after this step.
  if (!gFont.library) {
    const FT_Error err = FT_Init_FreeType(&gFont.library);
    if (err) {
      printf("FreeType Init err: %d\n", err);
      gFont.library = nullptr;
      return err;
    }
  }
  // Clearing first means a repeated call drops the old entries instead of losing the table that
  // holds them.
  HashTableClear(&gFont.cache);
  HashTableCreate(&gFont.cache, 256, malloc, free);
  gFont.ready = 1;
  return 0;
}

int FontIsFreeTypeReady() { return gFont.ready; }

// Takes the part after the last slash and cuts it at the extension: "TTF/Sans-Bold.ttf" gives
// "Sans-Bold". The search is case-sensitive and looks for .ttf before .otf; a name with neither
// gives -1 and leaves the output untouched.
int FontNameOfFile(const char* path, char* out, size_t outSize) {
  if (!path || !out || outSize == 0) return -1;
  const char* slash = strrchr(path, '/');
  char name[128];
  snprintf(name, sizeof name, "%s", slash ? slash + 1 : path);
  char* cut = strstr(name, ".ttf");
  if (!cut) cut = strstr(name, ".otf");
  if (!cut) return -1;
  *cut = 0;
  snprintf(out, outSize, "%s", name);
  return 0;
}

// Takes over the bytes when it returns 0; on an error they stay with the caller. A full slot table
// and a library that cannot be made are reported as an unsupported format, -1, and other FreeType
// errors as -2.
static int LoadSlot(void* bytes, int length, const char* name) {
  if (!gFont.library && FT_Init_FreeType(&gFont.library) != 0) gFont.library = nullptr;
  FT_Face face = nullptr;
  const FT_Error err =
      gFont.slotCount >= FONT_SLOTS || !gFont.library
          ? FT_Err_Unknown_File_Format
          : FT_New_Memory_Face(gFont.library, static_cast<const FT_Byte*>(bytes), length, 0, &face);
  if (err == FT_Err_Unknown_File_Format) {
    GameLog("TVK Font Format not Supported!\n");
    return -1;
  }
  if (err) {
    GameLog("Font Open err: %d\n", -2);
    return -2;
  }
  FontSlot* s = &gFont.slots[gFont.slotCount++];
  s->face = face;
  s->bytes = bytes;
  StrCopyN(s->name, name, static_cast<int>(sizeof s->name));
  return 0;
}

// Returns 0 both for a loaded font and for a skipped file, so LoadOne has to test the name again
// before it counts. Otherwise the result is the file access code or LoadSlot's.
int FontLoadFTFontFile(const char* path) {
  char name[FONT_NAME_SIZE * 4];
  if (FontNameOfFile(path, name, sizeof name) != 0) return 0;  // neither .ttf nor .otf: skipped
  void* bytes = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath("TTF", path, &bytes, &length, malloc, free, 0);
  if (rc != 0) return rc;
  const int loaded = LoadSlot(bytes, length, name);
  // After a success the slot owns the buffer, so it is freed here on failure alone.
  if (loaded != 0) free(bytes);
  return loaded;
}

// The callback of the folder walk; user points at the running count. The name is tested a second
// time because a skipped file also returns 0 and must not be counted as a font.
static int LoadOne(const char* path, void* user) {
  const int rc = FontLoadFTFontFile(path);
  char name[FONT_NAME_SIZE * 4];
  if (rc == 0 && FontNameOfFile(path, name, sizeof name) == 0) ++*static_cast<int*>(user);
  return rc;
}

// Gives the number of fonts loaded by this walk, or -1 when the folder list is missing or the walk
// reports a negative result.
int FontLoadAllFTFonts() {
  if (!FileAccess_GetFolderList("TTF")) return -1;
  int loaded = 0;
  if (FileAccess_WalkFiles("TTF", nullptr, FILEACCESS_RESULT_PATH, LoadOne, &loaded) < 0) return -1;
  return loaded;
}

// Reads into a separate table and copies it over at the end, so a failed read leaves the rows in
// use unchanged.
int FontLoadFTFontMatcher() {
  char folder[FILEACCESS_PATH_MAX];
  int rc = FileAccess_GetFolder("TTF_MATCHER", folder, sizeof folder);
  if (rc < 0) return rc;
  char path[FILEACCESS_PATH_MAX + 32];
  snprintf(path, sizeof path, "%s/fontMatches.txt", folder);
  // Static storage keeps its content between calls, hence the clearing before each read.
  static FTFontMatch rows[FONT_MATCHER_ROWS];
  memset(rows, 0, sizeof rows);
  rc = FileAccess_LoadRecord("TTF_MATCHER", path, "FTFontMatcher", rows, sizeof rows);
  if (rc < 0) return rc;
  for (FTFontMatch& row : rows) {
    // The rows come straight from a file, so both names are terminated before any string function
    // reads them.
    row.requestedName[FONT_NAME_SIZE - 1] = 0;
    row.faceName[FONT_NAME_SIZE - 1] = 0;
    // FindMatch lowers the requested name and compares with strcmp, so the table has to hold
    // lower-case names or a row would not be found.
    LowerCopy(row.requestedName, row.requestedName, FONT_NAME_SIZE);
  }
  memcpy(gFont.matcher, rows, sizeof rows);
  return rc;
}

// May be called again, since the old table is cleared first. Whatever code the creation gives, a
// failure comes out as -1.
int FontInit() {
  HashTableClear(&gFont.table);
  return HashTableCreate(&gFont.table, 128, malloc, free) == 0 ? 0 : -1;
}

// The order matters: a face goes before the bytes it reads from, and the faces before the library,
// which would destroy those still open. The tables are cleared before the state is overwritten,
// because the assignment would lose their buckets.
void FontShutdown() {
  for (int i = 0; i < gFont.slotCount; i++) {
    FT_Done_Face(gFont.slots[i].face);
    free(gFont.slots[i].bytes);
  }
  if (gFont.library) FT_Done_FreeType(gFont.library);
  HashTableClear(&gFont.cache);
  HashTableClear(&gFont.table);
  // Leaves no slots, no library, the ready flag off and the default factors, so the start-up
  // functions can run again from the beginning.
  gFont = FontState{};
}

int FontSlotCount() { return gFont.slotCount; }
// Gives null for an index outside the used slots. The pointer goes into the slot itself and holds
// until FontShutdown.
const char* FontSlotName(int slot) {
  return slot >= 0 && slot < gFont.slotCount ? gFont.slots[slot].name : nullptr;
}
// Hands out the live table. A requested name written through it must be lower case, as FindMatch
// compares against a lowered request.
FTFontMatch* FontMatcherTable() { return gFont.matcher; }

// ---- Matcher and cache -------------------------------------------------------------------------

static const FTFontMatch* FindMatch(const char* requested, char lowered[FONT_NAME_SIZE]) {
  // The lowered name is also an output, which FontMatchFont prints when nothing matches. The first
  // matching row wins. An empty request would match a row with an empty name, so RenderFreeType
  // tests for an empty font name before it asks.
  LowerCopy(lowered, requested, FONT_NAME_SIZE);
  for (const FTFontMatch& row : gFont.matcher) {
    if (strcmp(row.requestedName, lowered) == 0) return &row;
  }
  return nullptr;
}

// Any output may be null. When no row matches, none of them is written, so a caller that goes on
// regardless must preset them, as RenderFreeType does.
int FontMatchFont(const char* requested, char faceName[FONT_NAME_SIZE], int* pixelSize,
                  int* outline, int* inverted) {
  char lowered[FONT_NAME_SIZE];
  const FTFontMatch* row = FindMatch(requested, lowered);
  if (!row) {
    GameLog("Could not match font %s!\n", lowered);
    return -1;
  }
  if (faceName) snprintf(faceName, FONT_NAME_SIZE, "%s", row->faceName);
  if (pixelSize) *pixelSize = row->pixelSize;
  if (outline) *outline = row->outline;
  if (inverted) *inverted = row->inverted;
  return 0;
}

// After this a FreeType text finds no entry and is rasterised again at its next draw.
void FontCacheReset() {
  HashTableClear(&gFont.cache);
  HashTableCreate(&gFont.cache, 256, malloc, free);
}

void FontForgetObject(uint32_t objectId) {
  // A null bucket array means the table has not been made, so there is nothing to remove.
  if (gFont.cache.buckets) HashTableRemoveById(&gFont.cache, objectId);
}

int FontCacheCount() { return gFont.cache.buckets ? HashTableCount(&gFont.cache) : 0; }

// Looks at the first letter alone, in either case: "right" with "Bottom" gives FONT_RIGHT and
// FONT_BOTTOM. Null, empty and other letters set no flag, which the layout code takes as left and
// top.
int FontFlagsOf(const char* hAlign, const char* vAlign) {
  int flags = 0;
  const char h = hAlign ? static_cast<char>(toupper(static_cast<unsigned char>(*hAlign))) : 0;
  const char v = vAlign ? static_cast<char>(toupper(static_cast<unsigned char>(*vAlign))) : 0;
  if (h == 'C') flags |= FONT_CENTRE_H;
  if (h == 'R') flags |= FONT_RIGHT;
  if (v == 'C') flags |= FONT_CENTRE_V;
  if (v == 'B') flags |= FONT_BOTTOM;
  return flags;
}

// ---- Rasteriser --------------------------------------------------------------------------------

int FontNextPow2(int value) {
  int p = 1;
  while (p < value && p < (1 << 30)) p <<= 1;
  return p;
}

// The three factors take effect when a text is next rasterised. A cache entry does not record
// them, so a text already drawn keeps its bitmap until it changes, is forced or the cache is
// reset.
void FontSetRowFactor(float factor) { gFont.rowFactor = factor; }
void FontSetSpaceFactor(float factor) { gFont.spaceFactor = factor; }
void FontSetSpacingFactor(float factor) { gFont.spacingFactor = factor; }
// These values repeat the initialisers in FontState; change both places together.
void FontResetFactors() {
  gFont.rowFactor = 1.1295f;
  gFont.spaceFactor = 0.25f;
  gFont.spacingFactor = 0.05f;
}

namespace {

// One coverage pixel of a glyph into the temporary RGBA image of (w x h), the glyph at (t, t).
void PlotGlyphPixel(uint8_t* img, int w, int h, const FT_Bitmap& g, int gx, int gy, int t, int grey,
                    bool inverted) {
  // Rows are found by the pitch and not by the width, because FreeType may pad them. The value is
  // the coverage from 0 to 255.
  const int c = g.buffer[gy * g.pitch + gx];
  if (c == 0) return;
  uint8_t* p = img + 4 * ((gy + t) * w + gx + t);
  // Without an outline the colour is solid and the coverage goes into alpha, so the edges blend
  // with whatever lies behind the text.
  if (t == 0) {
    const uint8_t v = inverted ? 0 : 255;
    p[0] = p[1] = p[2] = v;
    p[3] = static_cast<uint8_t>(c);
    return;
  }
  // With an outline the glyph pixel is opaque and the coverage goes into the colour, blending the
  // edge towards the outline instead. A coverage of 200 gives grey 200, or 55 when inverted.
  const int cc = inverted ? 255 - c : c;
  p[0] = p[1] = p[2] = static_cast<uint8_t>(cc);
  p[3] = 255;
  // Places outside the glyph image count as empty, so a letter that touches its image's border
  // still gets an outline there.
  auto empty = [&](int x, int y) {
    return x < 0 || y < 0 || x >= static_cast<int>(g.width) || y >= static_cast<int>(g.rows) ||
           g.buffer[y * g.pitch + x] == 0;
  };
  // The outline spreads only towards sides whose neighbour is empty. A pixel with four covered
  // neighbours gets empty ranges, and the loops below run once and skip it.
  const int left = empty(gx - 1, gy) ? -t : 0, right = empty(gx + 1, gy) ? t : 0;
  const int up = empty(gx, gy - 1) ? -t : 0, down = empty(gx, gy + 1) ? t : 0;
  const uint8_t og = static_cast<uint8_t>(inverted ? 255 - grey : grey);
  for (int dy = up; dy <= down; dy++) {
    for (int dx = left; dx <= right; dx++) {
      if (dx == 0 && dy == 0) continue;
      const int x = gx + t + dx, y = gy + t + dy;
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const bool edgeX = abs(dx) == t, edgeY = abs(dy) == t;
      // The rim of the outline fades. With t = 2, the step (-1, 0) gets alpha 255, (-2, 0) the
      // glyph value and the corner (-2, -2) half of it.
      const int a = edgeX && edgeY ? cc / 2 : (edgeX || edgeY) ? cc : 255;
      uint8_t* q = img + 4 * (y * w + x);
      // The stronger alpha wins where outlines meet. A glyph pixel has alpha 255 and so is never
      // replaced by an outline, whichever of the two is plotted first.
      if (q[3] < a) {
        q[0] = q[1] = q[2] = og;
        q[3] = static_cast<uint8_t>(a);
      }
    }
  }
}

// The characters that need no glyph when FontRasterise tests whether a face can draw the text.
bool Printable(wchar_t c) { return c != L'\t' && c != L'\n' && c != L'\r' && c != L' '; }

}  // namespace

// Measures the text to size the bitmap, then draws it glyph by glyph. The caller owns the returned
// RGBA bitmap, top row first, and releases it with freefn, so alloc and freefn must be a pair.
// Gives -1 on failure, FONT_OVERRUN with a partly drawn bitmap, else the number of characters
// without a usable glyph.
int FontRasterise(uint8_t** outBitmap, int* outWidth, int* outHeight, const wchar_t* text,
                  const char* faceName, int pixelSize, int flags, int outline, int outlineGrey,
                  AllocFn alloc, FreeFn freefn) {
  if (!text || !outBitmap || !outWidth || !outHeight || gFont.slotCount == 0) return -1;
  if (!alloc) alloc = malloc;
  if (!freefn) freefn = free;
  *outBitmap = nullptr;
  const int px = pixelSize < FONT_MIN_PIXELS ? FONT_MIN_PIXELS : pixelSize;
  // The first slot is the fallback for a null face name and for one that contains no slot's name.
  // In the search the first match in load order wins.
  FT_Face face = gFont.slots[0].face;
  for (int i = 0; faceName && i < gFont.slotCount; i++) {
    if (gFont.slots[i].name[0] && strstr(faceName, gFont.slots[i].name)) {
      face = gFont.slots[i].face;
      break;
    }
  }
  // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel, so px * 64 asks
  // for px pixels.
  FT_Set_Char_Size(face, 0, px * 64, 72, 72);
  // One missing glyph sends the whole text to the first slot, which keeps a text in a single face.
  // The size belongs to the face, so it has to be set again after the change.
  if (face != gFont.slots[0].face) {
    for (const wchar_t* p = text; *p; p++) {
      if (Printable(*p) && FT_Get_Char_Index(face, *p) == 0) {
        face = gFont.slots[0].face;
        FT_Set_Char_Size(face, 0, px * 64, 72, 72);
        break;
      }
    }
  }
  // An empty text is measured as one space, which keeps the code below on its ordinary path.
  const wchar_t* s = *text ? text : L" ";
  // Only the low byte is the outline's thickness in pixels.
  const int t = outline & 0xFF;
  const bool inverted = (flags & FONT_INVERTED) != 0;
  const int spaceW = R(px * gFont.spaceFactor);
  // Each glyph is later advanced by its width plus this plus 2 * t, so neighbouring outlines share
  // t pixels. At 40 pixels with t = 3 the spacing is 2 - 3 = -1 and the advance is the width plus
  // 5.
  const int spacing = R(px * gFont.spacingFactor) - t;

  // Measuring pass: the line widths, the widest line, ascent and descent. A space moves the pen
  // by the space width and then, when the face has a glyph for it, by that glyph as any other
  // character: lines with spaces are measured wider than the drawing pass draws them (a centred
  // line sits a little left of the middle, a right-aligned one a little inside the edge).
  int lines = 1;
  // One line more than there are line feeds; the widths array has an entry for each.
  for (const wchar_t* p = s; *p; p++) lines += *p == L'\n';
  int* widths = static_cast<int*>(alloc(sizeof(int) * lines));
  if (!widths) return -1;
  int pen = 0, widest = 0, ascent = 1, descent = 0, line = 0;
  // At 40 pixels this is -11. A lower-case letter or a line feed reserves at least this depth, so
  // the line height does not depend on whether the text happens to hold a letter with a tail.
  const int lowDescent = -R(px * 0.265);
  for (const wchar_t* p = s; *p; p++) {
    const wchar_t c = *p;
    if ((c >= L'a' && c <= L'z') || c == L'\n')
      descent = descent < lowDescent ? descent : lowDescent;
    if (c == L' ') {
      pen += spaceW;
      if (FT_Get_Char_Index(face, c) == 0) continue;
    }
    if (c == L'\n') {
      widths[line++] = pen;
      widest = pen > widest ? pen : widest;
      pen = 0;
      continue;
    }
    if (c == L'\t' || c == L'\r') continue;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    // The pen moves by the image's width and not by the face's own advance. The drawing pass must
    // add the same sum, or glyphs would drift from the measured line width.
    pen += static_cast<int>(g->bitmap.width) + spacing + 2 * t;
    const int top = g->bitmap_top;
    // Rows needed above the baseline: the glyph's top, its outline and two spare rows.
    if (t + top + 2 > ascent) ascent = t + top + 2;
    // Measured upwards from the baseline, so below it is negative: a top of 20 with 26 rows and t
    // = 1 gives 20 - 26 - 1 = -7.
    const int bottom = top - static_cast<int>(g->bitmap.rows) - t;
    if (bottom < descent) descent = bottom;
  }
  widths[line] = pen;
  widest = pen > widest ? pen : widest;
  // With an ascent of 30 and a descent of -11 a line is 42 rows high and the step is R(42 *
  // 1.1295) = 47. Three lines then need 2 * 47 + 42 = 136 rows.
  const int lineH = ascent + 1 - descent;
  const int step = R(lineH * gFont.rowFactor);
  // The four extra columns are two on each side, which the start columns of the drawing pass rely
  // on.
  const int W = widest + 4, H = (lines - 1) * step + lineH;
  uint8_t* bitmap = static_cast<uint8_t*>(alloc(static_cast<size_t>(W) * H * 4));
  if (!bitmap) {
    freefn(widths);
    return -1;
  }
  // The drawing pass copies covered pixels alone, so the rest must start out transparent.
  memset(bitmap, 0, static_cast<size_t>(W) * H * 4);

  // Drawing pass.
  int unprintable = 0, result = 0;
  uint8_t* temp = nullptr;
  size_t tempSize = 0;
  line = 0;
  const wchar_t* p = s;
  // Each turn draws one line and stops at its line feed; the end of the text or an error leaves
  // the loop.
  while (result == 0) {
    const int lineTop = line * step;
    const int start = (flags & FONT_CENTRE_H) ? (W - widths[line]) / 2
                      : (flags & FONT_RIGHT)  ? W - widths[line] - 2
                                              : 2;
    pen = 0;
    for (; *p && *p != L'\n' && result == 0; p++) {
      const wchar_t c = *p;
      if (c == L'\t' || c == L'\r') continue;
      if (c == L' ') {
        pen += spaceW;
        continue;
      }
      // Such a character is counted but neither drawn nor given room. RenderFreeType logs the
      // count.
      if (FT_Get_Char_Index(face, c) == 0 || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
        unprintable++;
        continue;
      }
      const FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& b = g->bitmap;
      // A glyph without an image, such as a special space, still moves the pen by the width of a
      // space.
      if (b.width == 0 || b.rows == 0) {
        pen += spaceW;
        continue;
      }
      const int tw = static_cast<int>(b.width) + 2 * t, th = static_cast<int>(b.rows) + 2 * t;
      const size_t need = static_cast<size_t>(tw) * th * 4;
      // The scratch image grows to the largest glyph so far and is reused. The first time round
      // freefn is handed null, so a caller's own function has to accept that.
      if (need > tempSize) {
        freefn(temp);
        temp = static_cast<uint8_t*>(alloc(need));
        tempSize = temp ? need : 0;
        if (!temp) {
          result = -1;
          break;
        }
      }
      // PlotGlyphPixel compares with the alpha already there, so remains of the previous glyph
      // would show through.
      memset(temp, 0, need);
      for (int gy = 0; gy < static_cast<int>(b.rows); gy++) {
        for (int gx = 0; gx < static_cast<int>(b.width); gx++) {
          PlotGlyphPixel(temp, tw, th, b, gx, gy, t, outlineGrey, inverted);
        }
      }
      const int col = start + pen;
      // The baseline lies ascent rows below the line's top, and the scratch image begins t rows
      // above the glyph. With an ascent of 30, t = 1 and a glyph top of 27 the image starts at row
      // 2 of its line.
      const int row0 = lineTop + ascent - t - g->bitmap_top;
      // Only a start column outside the bitmap is an overrun. A thick outline makes the letter
      // spacing negative, and the last glyph of the widest line then reaches past the width its
      // line was measured with: its image is cut at the bitmap's edge.
      if (col < 0 || col >= W) {
        GameLog("Freetype Font: overwriting X bounds!\n");
        result = FONT_OVERRUN;
        break;
      }
      const int columns = tw < W - col ? tw : W - col;
      for (int y = 0; y < th; y++) {
        const int row = row0 + y;
        if (row < 0 || row >= H) {
          GameLog("Freetype Font: overwriting Y bounds!\n");
          result = FONT_OVERRUN;
          break;
        }
        // Row by row, but only the pixels the glyph or its outline covers: with a negative
        // letter spacing the images of neighbouring glyphs overlap, and the clear margin of one
        // would wipe out the outline of the one before.
        const uint8_t* from = temp + 4 * static_cast<size_t>(y) * tw;
        uint8_t* to = bitmap + 4 * (static_cast<size_t>(row) * W + col);
        for (int x = 0; x < columns; x++) {
          if (from[4 * x + 3]) memcpy(to + 4 * x, from + 4 * x, 4);
        }
      }
      if (result != 0) break;
      pen += static_cast<int>(b.width) + spacing + 2 * t;
    }
    if (!*p || result != 0) break;
    p++;  // the line feed
    line++;
  }
  freefn(temp);
  freefn(widths);
  // A failed allocation gives no bitmap. An overrun passes this test, as FONT_OVERRUN is not
  // negative, and hands over what has been drawn.
  if (result < 0) {
    freefn(bitmap);
    return -1;
  }
  *outBitmap = bitmap;
  *outWidth = W;
  *outHeight = H;
  return result == FONT_OVERRUN ? FONT_OVERRUN : unprintable;
}

// ---- Payload geometry --------------------------------------------------------------------------

namespace {

// Gives null for a null resource as well as for one without data, so callers need a single test.
// The data of a text resource is taken to be a DispMesh.
DispMesh* MeshOf(ResNode* res) { return res ? static_cast<DispMesh*>(res->data) : nullptr; }

// A vertex is five floats, x y z u v, with the texture coordinates 12 bytes in, after three
// floats. The functions below index the array as 5 * v on the strength of this.
void SetFormat(DispMesh* m) {
  m->stride = DISPMESH_STRIDE;
  m->positionComponents = 3;
  m->positionOffset = 0;
  m->texCoordComponents = 2;
  m->texCoordOffset = 12;
  m->format = DISPMESH_FORMAT_TEXTURED;
}

// Grows (never shrinks) the vertex and index arrays to hold chars quads: false when they cannot.
bool Reserve(DispMesh* m, size_t chars) {
  // A quad takes 4 vertices of 5 floats, 80 bytes, and 6 indices of 4 bytes, 24. The capacities
  // are 32-bit, and as the vertex array is the larger, testing it covers both.
  const size_t vBytes = 80 * chars, iBytes = 24 * chars;
  if (vBytes > 0xFFFFFFFFu) return false;
  if (m->vertexCapacity < vBytes || !m->vertices) {
    // The old content is dropped and not copied, so callers reset the counts and lay the text out
    // again. A failed allocation leaves a null array with capacity 0, and the next call tries
    // again.
    MemFree(m->vertices);
    m->vertices = static_cast<float*>(MemAllocRender(vBytes));
    m->vertexCapacity = m->vertices ? static_cast<uint32_t>(vBytes) : 0;
  }
  if (m->indexCapacity < iBytes || !m->indices) {
    MemFree(m->indices);
    m->indices = static_cast<uint32_t*>(MemAllocRender(iBytes));
    m->indexCapacity = m->indices ? static_cast<uint32_t>(iBytes) : 0;
  }
  return m->vertices && m->indices;
}

// Appends a quad (bottom-left, bottom-right, top-right, top-left) and its six indices.
void Quad(DispMesh* m, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
          float v1) {
  // Writes without a check of the capacity: the caller has reserved room for the quad first.
  float* v = m->vertices + 5 * m->vertexCount;
  // The bottom corners get v1 and the top ones v0, because image rows run downwards while y runs
  // upwards.
  const float q[20] = {x0, y0, 0, u0, v1, x1, y0, 0, u1, v1, x1, y1, 0, u1, v0, x0, y1, 0, u0, v0};
  memcpy(v, q, sizeof q);
  uint32_t* i = m->indices + m->indexCount;
  const uint32_t b = m->vertexCount;
  // Two triangles sharing a diagonal. The second quad starts at vertex 4 and gives 4, 5, 6, 6, 7,
  // 4.
  const uint32_t idx[6] = {b, b + 1, b + 2, b + 2, b + 3, b};
  memcpy(i, idx, sizeof idx);
  m->vertexCount += 4;
  m->indexCount += 6;
  m->triangleCount += 2;
}

}  // namespace

// A code the font lacks gives the font's first glyph and still returns 0; out->code tells which
// glyph it was. The result is -1 for null arguments and for a font without glyphs.
int FontFindGlyph(const void* fontPayload, int code, BitmapGlyph* out) {
  if (!fontPayload || !out) return -1;
  const uint8_t* f = static_cast<const uint8_t*>(fontPayload);
  const int count = GetU16(f + BITMAPFONT_GLYPH_COUNT);
  const uint32_t offset = GetU32(f + BITMAPFONT_GLYPHS);
  if (count == 0 || offset == 0) return -1;
  // The stored offset counts from the offset field itself, not from the start of the payload.
  const uint8_t* table = f + BITMAPFONT_GLYPHS + offset;
  // Fonts list their glyphs by code, most without gaps: try the code's place first.
  int pick = code - GetU16(table);
  if (pick < 0 || pick >= count || GetU16(table + BITMAPFONT_GLYPH_SIZE * pick) != code) {
    pick = 0;
    for (int i = 0; i < count; i++) {
      if (GetU16(table + BITMAPFONT_GLYPH_SIZE * i) == code) {
        pick = i;
        break;
      }
    }
  }
  const uint8_t* g = table + BITMAPFONT_GLYPH_SIZE * pick;
  out->code = GetU16(g);
  out->u0 = GetF32(g + 4);
  out->v0 = GetF32(g + 8);
  out->u1 = GetF32(g + 12);
  out->v1 = GetF32(g + 16);
  out->width = GetF32(g + 20);
  return 0;
}

// Gives 0 for a null name and for a font that is not loaded.
float FontSpaceWidth(const char* fontName) {
  ResNode* font = fontName ? ResFind(nullptr, fontName, RESSUB_FONT, nullptr) : nullptr;
  return font && font->data ? GetF32(static_cast<uint8_t*>(font->data) + BITMAPFONT_SPACE) : 0.0f;
}

// The program's own font (the boot screen's, render/dbgtext.h) stands in for a bitmap font that is
// not loaded (its pack missing or damaged), so that texts, the operator's pages among them, still
// show: each cell twice its size, a 24-unit line like the data set's font.
enum { kBuiltinScale = 2 };

static void BuiltinGlyph(int code, BitmapGlyph* g) {
  // The cells start at code 32, so code 65 is cell 33. Codes outside the 120 cells use cell 0, the
  // one for a space.
  const int cell = code >= 32 && code < 32 + 120 ? code - 32 : 0;
  const float du = static_cast<float>(DBGFONT_CELL_W) / DBGFONT_SIZE;
  const float dv = static_cast<float>(DBGFONT_CELL_H) / DBGFONT_SIZE;
  g->code = static_cast<uint16_t>(code);
  g->u0 = (cell % DBGFONT_COLUMNS) * du;
  g->v0 = (cell / DBGFONT_COLUMNS) * dv;
  g->u1 = g->u0 + du;
  g->v1 = g->v0 + dv;
  g->width = static_cast<float>(kBuiltinScale * DBGFONT_CELL_W);
}

// Lays one quad per drawn character with the font's shared texture. When no texture can be had it
// returns before touching the mesh, so the earlier look stays.
static int RenderBitmap(DispMesh* m, const TextParams& params, int flags) {
  ResNode* fontRes = ResFind(nullptr, params.fontName, RESSUB_FONT, nullptr);
  uint8_t* f = fontRes && fontRes->data ? static_cast<uint8_t*>(fontRes->data) : nullptr;
  uint32_t texture = 0, key = 0;
  if (f) {
    texture = GetU32(f + BITMAPFONT_TEXTURE);
    key = GetU32(f + BITMAPFONT_IMAGE_KEY);
    if (!texture) {
      // The texture found by the image key is written back into the font's payload, so later texts
      // in this font need no search.
      ResImgFindByHash(key, nullptr, &texture);
      packfmt::PutU32(f + BITMAPFONT_TEXTURE, texture);
      imgFacingCamera(texture);  // a text faces the camera: no anisotropic filtering
    }
  } else {
    texture = params.fontName[0] ? DbgFontTexture() : 0;  // a text that names no font draws none
    if (!texture) return -1;
    static bool said;
    // Logged once in a run, as a text may come through here at every draw.
    if (!said) {
      said = true;
      GameLog(
          "FontRenderText(): the font '%s' is not loaded: texts are drawn in the built-in font\n",
          params.fontName);
    }
  }
  // A rasterised look's own texture goes (and the buffers, made again at the next draw).
  if (m->ownsTexture) RenderMeshRelease(m);
  m->texture = texture;
  m->imageKey = key;
  // The texture belongs to the font and serves other texts, so the mesh must not be marked as its
  // owner.
  m->ownsTexture = 0;
  const size_t chars = wcslen(params.text);
  // A character makes at most one quad, so the text's length is enough. An empty text still
  // reserves one, since the bounds, fit and clip functions answer a null vertex array with -2.
  if (!Reserve(m, chars ? chars : 1)) return -1;
  m->vertexCount = m->triangleCount = m->indexCount = 0;
  SetFormat(m);
  // The built-in cells carry an empty margin: they overlap by it.
  const float builtinLine = static_cast<float>(kBuiltinScale * DBGFONT_CELL_H);
  const float space = f ? GetF32(f + BITMAPFONT_SPACE) : kBuiltinScale * DBGFONT_ADVANCE;
  const float bottom = f ? GetF32(f + BITMAPFONT_BOTTOM) : builtinLine;
  const float centre = f ? GetF32(f + BITMAPFONT_CENTRE) : builtinLine * 0.5f;
  const float lineH = f ? GetF32(f + BITMAPFONT_LINE_HEIGHT) : builtinLine;
  const float letter =
      f ? GetF32(f + BITMAPFONT_SPACING) : kBuiltinScale * (DBGFONT_ADVANCE - DBGFONT_CELL_W);
  const float gap = f ? GetF32(f + BITMAPFONT_LINE_GAP) : 0.0f;
  const bool hasGlyphs =
      !f || (GetU16(f + BITMAPFONT_GLYPH_COUNT) > 0 && GetU32(f + BITMAPFONT_GLYPHS));
  float pen = 0, top = 0;
  int lineFeeds = 0;
  uint32_t lineFirst = 0;  // the first vertex of the current line
  auto endLine = [&]() {
    // Every line is laid out from x = 0 and then moved as a whole: a line whose pen ended at 100
    // moves by -50 when centred and by -100 when right-aligned.
    const float shift = (flags & FONT_CENTRE_H) ? -pen * 0.5f : (flags & FONT_RIGHT) ? -pen : 0.0f;
    for (uint32_t v = lineFirst; v < m->vertexCount; v++) m->vertices[5 * v] += shift;
    lineFirst = m->vertexCount;
  };
  for (const wchar_t* p = params.text; *p; p++) {
    const wchar_t c = *p;
    // Skipped so that a carriage return before a line feed does not add a glyph.
    if (c == L'\r') continue;
    if (c == L' ') {
      pen += space;
      continue;
    }
    if (c == L'\n') {
      endLine();
      pen = 0;
      // y grows upwards, so the next line lies at a lower y.
      top -= lineH + gap;
      lineFeeds++;
      continue;
    }
    BitmapGlyph g;
    if (!f) {
      BuiltinGlyph(static_cast<int>(c), &g);
    } else if (!hasGlyphs || FontFindGlyph(f, static_cast<int>(c), &g) != 0) {
      continue;
    }
    Quad(m, pen, top - lineH, pen + g.width, top, g.u0, g.v0, g.u1, g.v1);
    pen += g.width + letter;
  }
  // The last line has no line feed to close it, so its shift is applied here.
  endLine();
  // Unshifted, the first line's top is at y = 0. With a line height and bottom value of 24 and no
  // gap, three lines reach down to -72; FONT_BOTTOM adds 2 * 24 + 24 = 72, which puts the lowest
  // edge on 0.
  float dy = 0;
  if (flags & FONT_CENTRE_V)
    dy = lineFeeds * lineH * 0.5f + centre;
  else if (flags & FONT_BOTTOM)
    dy = lineFeeds * lineH + bottom;
  // Scaling comes after the alignment, so the text grows about its anchor point.
  for (uint32_t v = 0; v < m->vertexCount; v++) {
    m->vertices[5 * v] *= params.scaleX;
    m->vertices[5 * v + 1] = (m->vertices[5 * v + 1] + dy) * params.scaleY;
  }
  DispMeshBounds(m);
  return 0;
}

// The cache entry of the object when it still describes the text, else null.
static const CacheEntry* CacheMatches(uint32_t id, const wchar_t* text, const char* fontName,
                                      int flags, float sx, float sy) {
  // Objects with id 0 could not be told apart, so they are not looked up, and RenderFreeType
  // stores nothing for them.
  if (!gFont.cache.buckets || id == 0) return nullptr;
  const CacheEntry* e = static_cast<const CacheEntry*>(HashTableGetById(&gFont.cache, id, nullptr));
  const bool same = e && wcsncmp(e->text, text, FONT_CACHE_TEXT - 1) == 0 &&
                    strncmp(e->fontName, fontName, FONT_NAME_SIZE - 1) == 0 && e->flags == flags &&
                    fabsf(e->scaleX - sx) <= 0.001f && fabsf(e->scaleY - sy) <= 0.001f;
  return same ? e : nullptr;
}

// The one quad of a rasterised text of W x H pixels, placed by the alignment flags.
static int LayQuad(DispMesh* m, int W, int H, const TextParams& params, int flags) {
  if (!Reserve(m, 1)) return -1;
  SetFormat(m);
  m->vertexCount = m->triangleCount = m->indexCount = 0;
  const float w = W * params.scaleX, h = H * params.scaleY;
  // Without flags the quad hangs below and to the right of the origin. A 200 x 40 bitmap at scale
  // 0.5, centred both ways, spans -50 to 50 in x and -10 to 10 in y.
  const float x0 = (flags & FONT_CENTRE_H) ? -w * 0.5f : (flags & FONT_RIGHT) ? -w : 0.0f;
  const float y0 = (flags & FONT_CENTRE_V) ? -h * 0.5f : (flags & FONT_BOTTOM) ? 0.0f : -h;
  Quad(m, x0, y0, x0 + w, y0 + h, 0.0f, 0.0f, 1.0f, 1.0f);
  DispMeshBounds(m);
  return 0;
}

static int RenderFreeType(DispMesh* m, const char* key, int force, const Obj* obj,
                          const TextParams& params, int flags) {
  // An empty text is drawn as one space, and its result is not put into the cache.
  const bool emptyText = params.text[0] == 0;
  const wchar_t* text = emptyText ? L" " : params.text;
  // The flags the rasteriser would get: the alignment's and the matcher's inverted bit.
  char lowered[FONT_NAME_SIZE];
  const FTFontMatch* row = params.fontName[0] ? FindMatch(params.fontName, lowered) : nullptr;
  const int rasterFlags = flags | (row && row->inverted ? FONT_INVERTED : 0);
  // A forced draw, or a mesh that holds no quad yet, goes past the cache to the rasteriser.
  if (!force && m->vertexCount > 0) {
    const CacheEntry* hit =
        CacheMatches(obj->oid, text, params.fontName, rasterFlags, params.scaleX, params.scaleY);
    // The texture stands; the quad is laid out again (scrolling and clipping move its vertices).
    if (hit) return LayQuad(m, hit->width, hit->height, params, flags);
  }
  char face[FONT_NAME_SIZE] = "";
  int pixels = 0, outline = 0, inverted = 0;
  // When the name has no match the presets stay: no face and size 0, which FontRasterise turns
  // into the first slot at FONT_MIN_PIXELS.
  if (params.fontName[0]) FontMatchFont(params.fontName, face, &pixels, &outline, &inverted);
  uint8_t* bitmap = nullptr;
  int W = 0, H = 0;
  const int rc = FontRasterise(&bitmap, &W, &H, text, face[0] ? face : nullptr, pixels, rasterFlags,
                               outline, 0, MemAllocRender, MemFree);
  // The mesh has not been touched up to here, so a failure leaves its former texture and quad
  // standing.
  if (rc < 0) return -1;
  if (rc == FONT_OVERRUN) {
    GameLog("Writing outside bitmap boundaries in string \"%s\"\n", key);
  } else if (rc != 0) {
    GameLog("Reported %d unprintable characters in string \"%s\"\n", rc, key);
  }
  if (!emptyText && params.fontName[0] && obj->oid != 0 && gFont.cache.buckets) {
    CacheEntry e;
    // The zeroed entry supplies the terminator, because wcsncpy below copies at most
    // FONT_CACHE_TEXT - 1 characters and adds none when the text is longer.
    memset(&e, 0, sizeof e);
    wcsncpy(e.text, text, FONT_CACHE_TEXT - 1);
    snprintf(e.fontName, sizeof e.fontName, "%s", params.fontName);
    e.flags = rasterFlags;
    e.scaleX = params.scaleX;
    e.scaleY = params.scaleY;
    e.width = W;
    e.height = H;
    // The old entry goes first so that an object has one entry, that of its latest text.
    HashTableRemoveById(&gFont.cache, obj->oid);
    HashTableInsertById(&gFont.cache, obj->oid, &e, sizeof e);
  }
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A texture the mesh only borrows (a font's, an image's) is never written: the text gets its own.
  if (!m->texture || !m->ownsTexture) {
    GLuint t = 0;
    gGL->GenTextures(1, &t);
    m->texture = t;
    m->ownsTexture = 1;
  }
  // The texture calls that follow act on whatever is bound, so the binding has to come before
  // them.
  RStateBindTexture(0, GL_TEXTURE0, m->texture);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Level 0 is the one level uploaded, so the level range is held to it.
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gGL->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, bitmap);
  // TexImage2D has copied the pixels by the time it returns, so the bitmap can go.
  MemFree(bitmap);
  m->imageKey = 0;
  return LayQuad(m, W, H, params, flags);
}

// Fetches the text record for the key, lets the localization callback alter it, and hands it to
// the FreeType or the bitmap path. Both lay the mesh out from scratch at the origin, which the
// fitting, scrolling and clipping functions build on.
int FontRenderText(ResNode* res, const char* key, int force, Obj* obj) {
  DispMesh* m = MeshOf(res);
  if (!m || !key) return -1;
  // The name is more than a label: FontAlignMesh looks the text's alignment up again by it.
  if (strcmp(res->name, key) != 0) snprintf(res->name, sizeof res->name, "%s", key);
  static TextParams params;
  localizationGetText(key, &params);
  localizationApplyCallback(&params);
  // Terminated after the callback, which may have rewritten the record.
  params.text[TEXT_CHARS - 1] = 0;
  params.fontName[TEXT_FONT - 1] = 0;
  const char h[2] = {params.hAlign, 0}, v[2] = {params.vAlign, 0};
  const int flags = FontFlagsOf(h, v);
  if (gFreeTypeText) {
    // The FreeType path needs the object for its cache id; the bitmap path does without one.
    if (!obj) return -1;
    return RenderFreeType(m, key, force, obj, params, flags);
  }
  return RenderBitmap(m, params, flags);
}

// ---- Bounds, fit and scrolling -----------------------------------------------------------------

int FontTextBounds(ResNode* res, float outMin[3], float outMax[3]) {
  // Returns -1 without a mesh and -2 when the mesh has no vertices yet. Either output may be null.
  DispMesh* m = MeshOf(res);
  if (!m) return -1;
  if (!m->vertices) return -2;
  float lo[3], hi[3];
  DispMeshExtent(m, lo, hi);
  if (outMin) memcpy(outMin, lo, sizeof lo);
  if (outMax) memcpy(outMax, hi, sizeof hi);
  return 0;
}

// Shrinks and never enlarges, and a limit of 0 or less leaves that axis free. The axes scale
// separately about the origin, so the anchor stays put: a width of 300 under a limit of 200 gives
// 2/3, and x = -150 becomes -100.
int FontFitMesh(ResNode* res, float maxWidth, float maxHeight) {
  DispMesh* m = MeshOf(res);
  if (!m) return -1;
  if (!m->vertices) return -2;
  if (maxWidth <= 0 && maxHeight <= 0) return 0;
  float lo[3], hi[3];
  FontTextBounds(res, lo, hi);
  const float w = hi[0] - lo[0], h = hi[1] - lo[1];
  const float fx = (w > 0 && maxWidth > 0 && w > maxWidth) ? maxWidth / w : 1.0f;
  const float fy = (h > 0 && maxHeight > 0 && h > maxHeight) ? maxHeight / h : 1.0f;
  if (fx == 1.0f && fy == 1.0f) return 0;
  for (uint32_t v = 0; v < m->vertexCount; v++) {
    m->vertices[5 * v] *= fx;
    m->vertices[5 * v + 1] *= fy;
  }
  DispMeshBounds(m);
  return 0;
}

static ResNode* TextResource(Obj* obj) { return ObjDispResGetTextRes(obj); }

int FontFitText(Obj* obj, float maxWidth, float maxHeight) {
  ResNode* res = TextResource(obj);
  return res ? FontFitMesh(res, maxWidth, maxHeight) : -1;
}

// Works out the clip box, advances the scroll and moves the vertices along the axis. The move is
// added to the positions found, so the mesh must be freshly laid out before each call, or the
// moves would add up.
int FontAlignMesh(ResNode* res, FontTextScroll* sc, float elapsedMs) {
  DispMesh* m = MeshOf(res);
  if (!m) return -1;
  if (!m->vertices) return -2;
  if (!sc || !sc->enabled) return 0;
  // Brings any number into 0 to 2, negative ones too: -1 becomes 2.
  const int axis = ((sc->axis % 3) + 3) % 3;
  float lo[3], hi[3];
  FontTextBounds(res, lo, hi);
  static TextParams params;
  localizationGetText(res->name, &params);
  const char h = static_cast<char>(toupper(static_cast<unsigned char>(params.hAlign)));
  const float size = hi[axis] - lo[axis];
  // The clip box: the window along the axis, placed where the text's aligned start lies. "C"
  // centres the window on the origin and moves the text's start there; "R" mirrors the left
  // case: the window ends where the text ends, the text shows its end first and moves the other
  // way to show its start.
  float corner[3] = {lo[0], lo[1], lo[2]};
  float shift = 0, sign = 1;
  if (h == 'C') {
    // With a window of 100 and a text from -80 to 80 the corner is -50 and the shift 30, so the
    // text starts at the window's left edge.
    corner[axis] = -sc->window * 0.5f;
    shift = corner[axis] - lo[axis];
  } else if (h == 'R') {
    corner[axis] = hi[axis] - sc->window;
    sign = -1;
  }
  float margin[3] = {1, 1, 1};
  margin[axis] = sc->margin;
  float boxSize[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  boxSize[axis] = sc->window;
  // The stored box is wider than the window by the margin on both sides; FontAlignText takes the
  // margins off again to find the cut.
  for (int k = 0; k < 3; k++) {
    sc->clipCorner[k] = corner[k] - margin[k];
    sc->clipSize[k] = boxSize[k] + 2 * margin[k];
    sc->clipMargin[k] = margin[k];
  }
  // The region fields follow the clip box unless clipKeep is set, which leaves them as they were.
  if (!sc->clipKeep) {
    sc->regionFlag = 0;
    memcpy(sc->regionCorner, sc->clipCorner, sizeof sc->regionCorner);
    memcpy(sc->regionSize, sc->clipSize, sizeof sc->regionSize);
    memcpy(sc->regionMargin, sc->clipMargin, sizeof sc->regionMargin);
  }
  // A text shorter than its window needs no scrolling and stays where it was laid out.
  if (sc->window > size) return 0;
  if (sc->pauseLeft > 0) {
    sc->pauseLeft -= elapsedMs;
  } else {
    // The offset runs between 0 and window - size. With a window of 100 and a size of 250 that is
    // 0 to -150, so a speed of -0.05 per millisecond crosses it in 3000. At either end it is
    // clamped, the speed turns round and the pause starts.
    sc->offset += sc->speed * elapsedMs;
    if (sc->speed > 0 && sc->offset > 0) {
      sc->offset = 0;
      sc->speed = -sc->speed;
      sc->pauseLeft = sc->pause;
    } else if (sc->speed <= 0 && sc->offset <= sc->window - size) {
      sc->offset = sc->window - size;
      sc->speed = -sc->speed;
      sc->pauseLeft = sc->pause;
    }
  }
  // For "R" the sign turns the offset round: -150 moves the text by +150, which brings its start
  // into the window.
  const float move = shift + sign * sc->offset;
  // Without a move the mesh is not reported as changed.
  if (move == 0.0f) return 0;
  for (uint32_t v = 0; v < m->vertexCount; v++) m->vertices[5 * v + axis] += move;
  DispMeshChanged(m);
  return 0;
}

int FontAlignText(Obj* obj, float elapsedMs) {
  ResNode* res = TextResource(obj);
  if (!res) return -1;
  FontTextScroll* sc = ObjDispResGetTextScroll(obj);
  const int rc = FontAlignMesh(res, sc, elapsedMs);
  if (rc < 0 || !sc || !sc->enabled) return rc;
  // The window shows only what lies inside it: the text is cut at the clip box's inner edges.
  float lo[3], hi[3];
  // On the axes that do not scroll the inner edges are the text's own extent, so the cut takes
  // effect along the scroll axis alone.
  for (int k = 0; k < 3; k++) {
    lo[k] = sc->clipCorner[k] + sc->clipMargin[k];
    hi[k] = lo[k] + sc->clipSize[k] - 2 * sc->clipMargin[k];
  }
  return FontClipMesh(res, lo, hi);
}

// ---- Clipping ----------------------------------------------------------------------------------

// a to b at t, t kept within 0..1 (a quad wholly outside the box keeps its edge's texture).
static float Lerp(float a, float b, float t) {
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return a + (b - a) * t;
}

// Cuts each quad in the mesh's own space and cuts the texture coordinates in the same ratio, so
// glyphs are trimmed and not squeezed: x from 0 to 10 with u from 0 to 1, cut at 4, starts at u =
// 0.4. z is not compared.
int FontClipMesh(ResNode* res, const float lo[3], const float hi[3]) {
  DispMesh* m = MeshOf(res);
  if (!m) return -1;
  if (!m->vertices) return -2;
  // Quads: bottom-left, bottom-right, top-right, top-left; x y z u v a vertex.
  bool changed = false;
  for (uint32_t q = 0; q + 3 < m->vertexCount; q += 4) {
    float* v = m->vertices + 5 * q;
    const float x0 = v[0], x1 = v[5], y0 = v[1], y1 = v[11];
    const float u0 = v[3], u1 = v[8], vb = v[4], vt = v[14];
    float nx0 = fmaxf(x0, lo[0]), nx1 = fminf(x1, hi[0]);
    float ny0 = fmaxf(y0, lo[1]), ny1 = fminf(y1, hi[1]);
    // A quad wholly outside would come out reversed, so it collapses to zero width on the box's
    // nearer edge. The vertex count stays the same.
    if (nx1 < nx0) nx1 = nx0 = (x1 <= lo[0] ? lo[0] : hi[0]);
    if (ny1 < ny0) ny1 = ny0 = (y1 <= lo[1] ? lo[1] : hi[1]);
    const float w = x1 - x0, h = y1 - y0;
    // A quad collapsed by an earlier cut has no width, so its coordinates are kept and the
    // division is skipped.
    const float nu0 = w != 0 ? Lerp(u0, u1, (nx0 - x0) / w) : u0;
    const float nu1 = w != 0 ? Lerp(u0, u1, (nx1 - x0) / w) : u1;
    const float nvb = h != 0 ? Lerp(vb, vt, (ny0 - y0) / h) : vb;
    const float nvt = h != 0 ? Lerp(vb, vt, (ny1 - y0) / h) : vt;
    const float xs[4] = {nx0, nx1, nx1, nx0}, ys[4] = {ny0, ny0, ny1, ny1};
    const float us[4] = {nu0, nu1, nu1, nu0}, vs[4] = {nvb, nvb, nvt, nvt};
    for (int i = 0; i < 4; i++) {
      float* p = v + 5 * i;
      // Only a quad the box cuts changes: the renderer uploads the mesh again for it alone.
      if (p[0] == xs[i] && p[1] == ys[i] && p[3] == us[i] && p[4] == vs[i]) continue;
      p[0] = xs[i];
      p[1] = ys[i];
      p[3] = us[i];
      p[4] = vs[i];
      changed = true;
    }
  }
  if (changed) DispMeshChanged(m);
  return 0;
}

// The subtype is tested before the cast, so callers can pass any object or null and get null back
// when it is not a clip region.
static ObjClipRegion* AsRegion(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_CLIP_REGION ? reinterpret_cast<ObjClipRegion*>(obj)
                                                   : nullptr;
}

static Vec3 Apply(const Mat34& m, const Vec3& p) {
  // The rotation is stored by columns: elements 0 to 2 are where the x axis goes.
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// The region's corners through the placement first (when given), then through the region's own
// world transform when they are relative to its target.
static void RegionCorners(ObjClipRegion* clip, const Mat34* first, Vec3 out[2]) {
  out[0] = first ? Apply(*first, clip->cornerA) : clip->cornerA;
  out[1] = first ? Apply(*first, clip->cornerB) : clip->cornerB;
  if (!(clip->obj.state & OBJ_STATE_RELATIVE)) return;
  Mat34 m;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, &clip->obj, &m, nullptr, nullptr, nullptr);
  for (int i = 0; i < 2; i++) out[i] = Apply(m, out[i]);
}

// Takes the region's corners through the camera's transform into the world, then through the
// inverse of the text's transform into the mesh's space, and cuts there. A null world means the
// text's current one. The text must have an owning camera, else the result is -1.
int FontClipText(Obj* text, Obj* region, const Mat34* world) {
  ObjClipRegion* clip = AsRegion(region);
  ResNode* res = TextResource(text);
  if (!clip || !res) return -1;
  Obj* cam = ObjFindOwnerCam(text);
  if (!cam) return -1;
  Mat34 camM, own, inv;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, cam, &camM, nullptr, nullptr, nullptr);
  if (!world) {
    ObjGetWorldTransform(OBJ_MOTION_WORLD, text, &own, nullptr, nullptr, nullptr);
    world = &own;
  }
  Mat34Invert(&inv, world);
  Vec3 c[2];
  RegionCorners(clip, &camM, c);
  for (int i = 0; i < 2; i++) c[i] = Apply(inv, c[i]);
  // The transforms can swap the corners' order, so the smaller and larger values are sorted out
  // per axis.
  const float lo[3] = {fminf(c[0].x, c[1].x), fminf(c[0].y, c[1].y), fminf(c[0].z, c[1].z)};
  const float hi[3] = {fmaxf(c[0].x, c[1].x), fmaxf(c[0].y, c[1].y), fmaxf(c[0].z, c[1].z)};
  const int rc = FontClipMesh(res, lo, hi);
  // A text without vertices has nothing to cut and counts as done.
  return rc == -2 ? 0 : rc;
}

// Goes through the object, its children and theirs, no deeper than 64 levels below the start.
// Results are ignored, so a text that cannot be cut does not stop the others.
static void ClipWalk(Obj* obj, Obj* region, int depth) {
  if (!obj || depth > 64) return;
  if (TextResource(obj)) FontClipText(obj, region, nullptr);
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) ClipWalk(c, region, depth + 1);
}

// The region is tested once before the walk; anything else leaves the tree as it is, and the
// result is 0 in both cases.
int FontClipTree(Obj* obj, Obj* region) {
  if (AsRegion(region)) ClipWalk(obj, region, 0);
  return 0;
}

// Draws the region's outline as four green lines, all at the depth of the first corner. The
// camera's transform is not applied here, unlike in FontClipText.
void FontDrawClipBox(Obj* region) {
  ObjClipRegion* clip = AsRegion(region);
  if (!clip) return;
  Vec3 c[2];
  RegionCorners(clip, nullptr, c);
  // Fog and a bound texture would tint the lines, so both are turned off first.
  RStateSetFog(0);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  RStateSetLineWidth(1.0f);
  const float x[4] = {c[0].x, c[1].x, c[1].x, c[0].x}, y[4] = {c[0].y, c[0].y, c[1].y, c[1].y};
  ImmBegin(GL_LINES);
  for (int i = 0; i < 4; i++) {
    // The last edge runs from corner 3 back to corner 0 and closes the outline.
    const int j = (i + 1) % 4;
    ImmColor(0.0f, 1.0f, 0.0f);
    ImmVertex(x[i], y[i], c[0].z);
    ImmColor(0.0f, 1.0f, 0.0f);
    ImmVertex(x[j], y[j], c[0].z);
  }
  ImmFlush();
}

// The debug font texture and its three text drawers.
#include "render/dbgtext.h"

#include <string.h>
#include <zlib.h>

#include "core/alloc.h"
#include "render/glapi.h"
#include "render/imm.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"

// Turns strings into textured quads cut from one small font texture, and sets up and presents a
// plain text page. DbgFontInit has to build the texture first; the drawers then bind it and place
// one quad for each character through DbgGlyphQuad. The wrapped and clipped drawers gather their
// quads in a Glyphs buffer and send them with one DrawGlyphs call, while the markup drawer feeds
// the immediate batch, because its colour changes inside the text. DbgScreenBegin prepares a
// cleared pixel-sized page, text is drawn on it, and DbgScreenEnd shows it.
const float kDbgTextColors[DBGFONT_COLORS][3] = {
    {0, 0, 0},       {0.5f, 0.5f, 0.5f}, {1, 1, 1},    {1, 1, 0},    {1, 0.8f, 0.8f},
    {0.8f, 1, 0.8f}, {0, 0, 1},          {1, 0, 1},    {0.8f, 1, 1}, {0.8f, 0.8f, 1},
    {1, 1, 0.8f},    {0.3f, 0.3f, 0.3f}, {0.6f, 0, 0},
};

static GLuint gFontTexture;

int DbgFontInflate(uint8_t* out) {
  // On entry size is the room in out, on return the bytes written. A blob that inflates to more is
  // refused by zlib, and one that inflates to less is caught by the comparison below.
  uLongf size = DBGFONT_BYTES;
  if (uncompress(out, &size, kDbgFontBlob, kDbgFontBlobSize) != Z_OK) return -1;
  return size == DBGFONT_BYTES ? 0 : -1;
}

int DbgFontInit() {
  uint8_t* texels = static_cast<uint8_t*>(MemAllocDraw(DBGFONT_BYTES));
  if (!texels) return 0;
  // Zeroed texels are black with zero alpha, so texels the inflate does not write stay invisible
  // under alpha blending.
  memset(texels, 0, DBGFONT_BYTES);
  DbgFontInflate(texels);
  gGL->GenTextures(1, &gFontTexture);
  RStateBindTexture(0, GL_TEXTURE0, gFontTexture);
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gGL->TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, DBGFONT_SIZE, DBGFONT_SIZE, 0,
                  GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels);
  // glTexImage2D has copied the texels by the time it returns, so the buffer can go at once.
  MemFree(texels);
  // The default minifying filter expects mipmaps, and with only level 0 uploaded the texture would
  // be incomplete. GL_NEAREST also keeps the glyph pixels sharp, as quads and cells have the same
  // size.
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return 0;
}

void DbgFontFree() {
  if (!gFontTexture) return;
  // The cache must drop the name before GL deletes it: GL may hand the same number out again, and
  // a cache still holding it could skip a bind that is needed. Zeroing the variable afterwards
  // makes a second call do nothing.
  RStateForgetTexture(gFontTexture);
  gGL->DeleteTextures(1, &gFontTexture);
  gFontTexture = 0;
}

unsigned DbgFontTexture() { return gFontTexture; }

int DbgTextReset(int) { return 0; }

int DbgFontGetMetrics(const void*, int font, int out[2]) {
  if (font != 1 || !out) return -1;
  out[0] = DBGFONT_ADVANCE;
  out[1] = DBGFONT_LINE;
  return 0;
}

void DbgGlyphQuad(int c, float x, float y, float xy[8], float uv[8]) {
  // Code 65 gives cell 33, which is column 9 of row 2, so its rectangle starts at u = 90/128 and v
  // = 24/128. The limit of 120 cells is 12 columns by 10 rows.
  int cell = (c & 0xFF) - 32;
  if (cell < 0 || cell >= 120) cell = 0;  // codes outside 32..151: the empty cell
  const float du = 10.0f / DBGFONT_SIZE, dv = 12.0f / DBGFONT_SIZE;
  const float u = (cell % DBGFONT_COLUMNS) * du, v = (cell / DBGFONT_COLUMNS) * dv;
  // The quad is 10 x 12 pixels, the size of a cell, and reaches 2 pixels left of the pen and 8
  // above it. With an advance of 8, neighbouring quads overlap by 2 pixels.
  const float q[8] = {x - 2, y - 8, x + 8, y - 8, x + 8, y + 4, x - 2, y + 4};
  const float t[8] = {u, v, u + du, v, u + du, v + dv, u, v + dv};
  memcpy(xy, q, sizeof q);
  memcpy(uv, t, sizeof t);
}

namespace {

void CommonState(bool textureMatrix) {
  RStatePolygonMode(GL_FILL);
  RStateSetCullMode(0);
  RStateSetBlend(BLEND_ALPHA);
  RStateBindTexture(0, GL_TEXTURE0, gFontTexture);
  // A texture matrix left over from other drawing would shift the glyph rectangles. The matrix
  // mode goes back to modelview afterwards, so that later matrix calls do not land on the texture
  // matrix.
  if (textureMatrix) {
    RStateActiveTexture(GL_TEXTURE0);
    RStateMatrixMode(GL_TEXTURE);
    gGL->LoadIdentity();
    RStateMatrixMode(GL_MODELVIEW);
  }
}

bool HasProgram() { return RStateGet()->program != nullptr; }

// Draws the gathered glyph quads: through the current program (positions and texture coordinates
// on the attributes every program binds), or by the fixed-function path when none is current.
void DrawGlyphs(const float* xy, const float* uv, int glyphs, bool upload) {
  if (glyphs <= 0) return;
  // With no buffer bound, GL takes the pointers below as client memory instead of as offsets into
  // a buffer. It reads that memory during DrawArrays, so the arrays may be freed once this
  // function returns.
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  if (HasProgram()) {
    if (upload) RStateUploadMatrices();
    RStateSetAttribArrays(1u << IMM_POSITION_ATTRIB | 1u << IMM_TEXCOORD_ATTRIB);
    gGL->VertexAttribPointer(IMM_POSITION_ATTRIB, 2, GL_FLOAT, GL_FALSE, 0, xy);
    gGL->VertexAttribPointer(IMM_TEXCOORD_ATTRIB, 2, GL_FLOAT, GL_FALSE, 0, uv);
    gGL->DrawArrays(GL_QUADS, 0, 4 * glyphs);
    return;
  }
  RStateSetAttribArrays(0);
  RStateActiveTexture(GL_TEXTURE0);
  RStateClientActiveTexture(GL_TEXTURE0);
  gGL->Enable(GL_TEXTURE_2D);
  gGL->BindTexture(GL_TEXTURE_2D, gFontTexture);
  // Replace mode takes colour and alpha straight from the texture, so the current colour does not
  // tint text on this path.
  gGL->TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gGL->EnableClientState(GL_VERTEX_ARRAY);
  gGL->EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gGL->VertexPointer(2, GL_FLOAT, 0, xy);
  gGL->TexCoordPointer(2, GL_FLOAT, 0, uv);
  gGL->DrawArrays(GL_QUADS, 0, 4 * glyphs);
  gGL->DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gGL->DisableClientState(GL_VERTEX_ARRAY);
}

// The glyph arrays of one text: eight position and eight texture floats a character.
struct Glyphs {
  float* xy = nullptr;
  float* uv = nullptr;
  int count = 0;
  // Needs 32 bytes a character in each array, that is 4 corners of 2 floats. Add does no bounds
  // check, so callers reserve room for the whole string and add at most one glyph a character.
  // After a failure the destructor still hands both pointers to MemFree.
  bool Allocate(size_t chars) {
    xy = static_cast<float*>(MemAllocDraw(32 * chars));
    uv = static_cast<float*>(MemAllocDraw(32 * chars));
    if (!xy || !uv) return false;
    memset(xy, 0, 32 * chars);
    memset(uv, 0, 32 * chars);
    return true;
  }
  void Add(int c, float x, float y) {
    DbgGlyphQuad(c, x, y, xy + 8 * count, uv + 8 * count);
    count++;
  }
  ~Glyphs() {
    MemFree(xy);
    MemFree(uv);
  }
};

}  // namespace

// Looks ahead at the start of each word to decide whether it fits, moves to the next line or has
// to be broken. The words are measured in fixed 8-pixel steps.
int DbgTextDrawWrapped(const char* text, int x, int y, int maxWidth, int maxHeight) {
  if (!text || !*text) return -1;
  const size_t length = strlen(text);
  Glyphs g;
  if (!g.Allocate(length)) return -1;
  CommonState(true);
  int px = x, py = y;
  bool forced = false, wordStart = true, stop = false;
  size_t i = 0;
  // Also swallows the spaces at the new position, so a line does not begin with blanks, not even
  // after a newline in the text. The first line is drawn whatever the height; after that, a
  // maxHeight of 30 admits lines at 0, 10 and 20 and stops at 30.
  auto newLine = [&]() {
    py += DBGFONT_LINE;
    px = x;
    forced = false;
    wordStart = true;
    if (py - y + DBGFONT_LINE > maxHeight) stop = true;
    while (text[i] == ' ') i++;
  };
  while (text[i] && !stop) {
    const char c = text[i];
    if (c != ' ' && c != '\n' && wordStart) {
      wordStart = false;
      int n = 0;
      while (text[i + n] && text[i + n] != ' ' && text[i + n] != '\n') n++;
      // With maxWidth 80, a 5-letter word at offset 48 would end at 88 and moves down. The second
      // test lets only words shorter than 10 letters move: such a word fits at offset 0, so the
      // same word cannot be moved again and the loop goes on.
      if (px - x + DBGFONT_ADVANCE * n > maxWidth && n < maxWidth / DBGFONT_ADVANCE && !forced) {
        newLine();  // the word starts the next line whole
        continue;
      }
      if (px - x + DBGFONT_ADVANCE * n > maxWidth) forced = true;  // broken where the line fills
    }
    // The character is consumed before any newLine below, because newLine skips spaces starting at
    // text[i].
    i++;
    if (c == '\n') {
      newLine();
      continue;
    }
    g.Add(static_cast<unsigned char>(c), static_cast<float>(px), static_cast<float>(py));
    px += DBGFONT_ADVANCE;
    if (c == ' ') wordStart = true;
    if (px - x > maxWidth) newLine();
  }
  DrawGlyphs(g.xy, g.uv, g.count, true);
  return 0;
}

int DbgTextDrawClipped(const char* text, int x, int y, int maxWidth, int maxHeight, int clipX,
                       int clipY, int clipWidth, int clipHeight) {
  if (!text) return -1;
  const size_t length = strlen(text);
  Glyphs g;
  // An empty text still asks for one character, so the allocation is never of zero bytes; it then
  // draws nothing and returns 0.
  if (!g.Allocate(length ? length : 1)) return -1;
  CommonState(true);
  int px = x, py = y;
  size_t i = 0;
  while (text[i]) {
    const char c = text[i++];
    bool lineEnd = c == '\n';
    if (!lineEnd) {
      // The pen is tested, not the quad, and the edges count as inside. Characters left out still
      // move the pen, so clipping does not change the layout.
      if (px >= clipX && px <= clipX + clipWidth && py >= clipY && py <= clipY + clipHeight) {
        g.Add(static_cast<unsigned char>(c), static_cast<float>(px), static_cast<float>(py));
      }
      px += DBGFONT_ADVANCE;
      // The line ends when one more character would pass the width: at maxWidth 80 the tenth
      // character leaves the pen at 80, and 88 is too far.
      lineEnd = px + DBGFONT_ADVANCE - x > maxWidth;
    }
    if (lineEnd) {
      py += DBGFONT_LINE;
      px = x;
      if (py - y + DBGFONT_LINE > maxHeight) break;
      while (text[i] == ' ') i++;
    }
  }
  // No matrix upload here, unlike in the wrapped drawer: a current program draws with the matrices
  // it already has.
  DrawGlyphs(g.xy, g.uv, g.count, false);
  return 0;
}

int DbgTextDrawMarkup(const char* text, int x, int y, int width, int height) {
  if (!text) return 0;
  CommonState(false);
  // The bottom entry, colour 2 (white), is the text's own colour. Closing tags never pop it, so
  // surplus "</c>" tags leave the text white.
  int stack[4] = {2, 0, 0, 0};
  int depth = 1;
  auto setColor = [](int index) {
    const float* c = kDbgTextColors[index];
    ImmColor(c[0], c[1], c[2]);
  };
  RStateSetColor(1.0f, 1.0f, 1.0f, 1.0f);
  ImmBegin(IMM_QUADS);
  setColor(2);
  int px = x, py = y;
  const char* p = text;
  auto newLine = [&]() -> bool {
    // The next line and its 10 pixels must end above the bottom edge: a height of 40 gives lines
    // at 0, 10 and 20.
    if (py + 20 >= y + height) return false;
    py += DBGFONT_LINE;
    px = x;
    return true;
  };
  while (*p) {
    const char c = *p++;
    if (c == '\n') {
      if (!newLine()) break;
      continue;
    }
    if (c != '<') {
      float xy[8], uv[8];
      DbgGlyphQuad(static_cast<unsigned char>(c), static_cast<float>(px), static_cast<float>(py),
                   xy, uv);
      for (int k = 0; k < 4; k++) {
        ImmTexCoord(uv[2 * k], uv[2 * k + 1]);
        ImmVertex(xy[2 * k], xy[2 * k + 1], 0.0f);
      }
      // The following character would reach the right edge: at width 80 the ninth character, at
      // offset 64, is the last of its line.
      if (px + 16 >= x + width) {
        if (!newLine()) break;
      } else {
        px += DBGFONT_ADVANCE;
      }
      continue;
    }
    // A tag: "<c3>", "</c>", "<f...>", any other letter draws nothing.
    const bool closing = *p == '/';
    if (closing) p++;
    const char tag = *p;
    if (tag == 'c') {
      p++;
      if (closing) {
        if (depth > 1) depth--;
        setColor(stack[depth - 1]);
      } else if (*p >= '0' && *p <= '9') {
        int number = 0;
        while (*p >= '0' && *p <= '9' && number <= 12) number = number * 10 + (*p++ - '0');
        // The digit loop stops once the value passes 12, so a long number cannot overflow. Such a
        // number is ignored here, which keeps the index inside the colour table.
        if (number <= 12) {
          setColor(number);
          if (depth < 4) stack[depth++] = number;
        }
      }
    }
    // Skip the rest of the tag (nested tags counted).
    int open = 1;
    // Starts inside the tag, hence at 1, and ends after the matching '>' or at the end of the text
    // if the tag is never closed.
    while (*p && open > 0) {
      if (*p == '<') open++;
      if (*p == '>') open--;
      p++;
    }
  }
  ImmFlush();
  return 0;
}

int DbgTextDrawObject(const DbgTextBox* box) {
  if (!box) return 0;
  RStatePolygonMode(GL_FILL);
  RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
  RStateUploadMatrices();
  RStateSetColor(0.0f, 0.0f, 0.0f, 0.5f);
  RStateSetBlend(BLEND_ALPHA);
  const float x = box->x, y = box->y, w = box->width, h = box->height;
  ImmBegin(IMM_QUADS);
  ImmVertex(x, y, 0.0f);
  ImmVertex(x, y + h, 0.0f);
  ImmVertex(x + w, y + h, 0.0f);
  ImmVertex(x + w, y, 0.0f);
  ImmFlush();
  RStateSetColor(1.0f, 1.0f, 1.0f, 1.0f);
  // The pen starts 12 pixels below the top of the box; as glyphs reach 8 above the pen, the first
  // row begins 4 pixels inside the shading.
  DbgTextDrawMarkup(box->text, box->x + 8, box->y + 12, box->width, box->height);
  return 0;
}

void DbgScreenBegin() {
  int width = 0, height = 0;
  VidGetScreenSize(&width, &height);
  gGL->ClearColor(0.3f, 0.3f, 0.3f, 0.0f);
  gGL->Clear(GL_COLOR_BUFFER_BIT);
  gGL->Disable(GL_COLOR_MATERIAL);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  gGL->Disable(GL_TEXTURE_2D);
  gGL->Disable(GL_ALPHA_TEST);
  gGL->Disable(GL_LIGHTING);
  gGL->TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gGL->AlphaFunc(GL_ALWAYS, 1.0f);
  RStateSetBlend(BLEND_OFF);
  RStateMatrixMode(GL_PROJECTION);
  gGL->LoadIdentity();
  // Passing the height as bottom and 0 as top makes y grow downward, with one unit for one window
  // pixel.
  gGL->Ortho(0.0, width, height, 0.0, 0.0, 1000.0);
  RStateMatrixMode(GL_MODELVIEW);
  gGL->LoadIdentity();
}

void DbgScreenEnd() {
  gGL->Flush();
  WndSwapBuffers(nullptr);
}

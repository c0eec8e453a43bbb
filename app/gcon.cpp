/*
 * Holds the console's lines in a ring and redraws all of them after each print. GConPrintf formats
 * through GConPrintV, which writes at the write index, moves the index and the top line on, and
 * then draws. GConReprint is a take-back followed by a print. The state is file-level and starts
 * zeroed, so printing works even before GConInit.
 */
#include "app/gcon.h"

#include <string.h>

#include "core/strformat.h"
#include "render/dbgtext.h"
#include "render/video.h"

static char gGConLines[GCON_LINES][GCON_LINE_SIZE];
static int32_t gGConWrite;
// Becomes 1 when the last line of the ring is first filled; until then the top line stays at 0.
static int32_t gGConWrapped;
static int32_t gGConFirst;
static void* gGConHookA;
static void* gGConHookB;

// Display size used while the video layer cannot tell.
static const int kGConDefaultWidth = 1280;
static const int kGConDefaultHeight = 720;

void GConClear() {
  memset(gGConLines, 0, sizeof gGConLines);
  gGConWrite = 0;
  gGConWrapped = 0;
  gGConFirst = 0;
}

int GConInit() {
  GConClear();
  return 0;
}

static int GConDraw() {
  int width = kGConDefaultWidth, height = kGConDefaultHeight;
  // Without a display there is no page to draw on: the lines are kept for the next draw.
  if (VidGetScreenSize(&width, &height) != 0) return 0;
  DbgScreenBegin();
  for (int i = 1; i <= GCON_LINES; i++) {
    const char* line = gGConLines[(gGConFirst + i - 1) % GCON_LINES];
    if (line[0]) DbgTextDrawMarkup(line, 2, 10 * i, width, height);
  }
  DbgScreenEnd();
  return 0;
}

int GConPrintV(const char* format, va_list args) {
  if (gGConWrite > GCON_LINES - 1) gGConWrite = 0;
  if (format) {
    StrFormatV(gGConLines[gGConWrite], GCON_LINE_SIZE, format, args);
  } else {
    gGConLines[gGConWrite][0] = '\0';
  }
  gGConWrite++;
  if (gGConWrapped) gGConFirst = gGConWrite;
  if (gGConWrite > GCON_LINES - 1) {
    gGConWrite = 0;
    if (gGConWrapped) {
      // The top was just set to 24, one past the ring, and is brought back with the write index.
      gGConFirst = 0;
    } else {
      gGConWrapped = 1;
    }
  }
  return GConDraw();
}

int GConPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = GConPrintV(format, args);
  va_end(args);
  return result;
}

int GConUnprint() {
  // The top line is left where it is, so after a take-back the emptied line shows at the bottom
  // and the next print fills it.
  if (gGConWrite < 1 || gGConWrite > GCON_LINES - 1) return gGConWrite;
  gGConWrite--;
  gGConLines[gGConWrite][0] = '\0';
  return 0;
}

int GConReprint(const char* text) {
  GConUnprint();
  // The text is printed as it is, never read as a format.
  return GConPrintf("%s", text ? text : "");
}

int GConHasInput() { return 0; }
int GConReset() { return 0; }
int GConUpdate() { return 0; }
void GConShutdown() {}

int GConSetHookA(void* hook) {
  gGConHookA = hook;
  return 0;
}

int GConSetHookB(void* hook) {
  gGConHookB = hook;
  return 0;
}

// Points into the ring, so the text changes when that line is printed over.
const char* GConLine(int index) {
  if (index < 0 || index >= GCON_LINES) return nullptr;
  return gGConLines[index];
}

int GConFirstLine() { return gGConFirst; }
int GConWriteIndex() { return gGConWrite; }

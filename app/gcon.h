// The on-screen text console: a ring of 24 lines drawn over the screen, top to bottom, each
// time a line is printed. For debugging code.
// Depends on: core/strformat, render/dbgtext, render/video.
#pragma once
#include <stdarg.h>
#include <stdint.h>

enum {
  GCON_LINES = 24,
  GCON_LINE_SIZE = 1024,
};

int GConInit();
void GConClear();
// Prints one line and redraws the console; the result of the debug-text end step.
int GConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int GConPrintV(const char* format, va_list args);
// Takes the last printed line back (write index 1 to 23): 0; otherwise the write index.
int GConUnprint();
// Replaces the last printed line with the text.
int GConReprint(const char* text);
int GConHasInput();
int GConReset();
int GConUpdate();
void GConShutdown();
int GConSetHookA(void* hook);
int GConSetHookB(void* hook);

// The ring as it stands: a line by index, the line drawn at the top, the next line printed.
const char* GConLine(int index);
int GConFirstLine();
int GConWriteIndex();

// The game window: an OpenGL window through SDL 1.2 (window, frameless window or full screen).
// Depends on: SDL 1.2, render/glapi (buffer swap), core/gamelog.
#pragma once

struct SDL_Surface;

struct WndRecord {
  SDL_Surface* surface;
  unsigned char open;        // 1 after a successful WndOpen: buffers are swapped only then
  unsigned char fullScreen;  // opened in window mode 2
  int width, height;
};

enum { WND_MODE_WINDOW = 0, WND_MODE_FRAMELESS = 1, WND_MODE_FULLSCREEN = 2 };

// Start-up step: zeroes the window record; 0.
int WndInit();
// Opens the GL video mode; 0, or -1 when SDL cannot open it (or its video is not initialised).
int WndOpen(int width, int height, int x, int y, int windowMode, const char* caption);
void WndClose();
void WndShowCursor(int show);
void WndRestoreCursor();
// Per-frame and reset steps: 0.
int WndUpdate();
int WndReset(int flag);
WndRecord* WndGetRecord();
// Swaps the GL buffers of the record (null: the main window) when it is open.
void WndSwapBuffers(WndRecord* record);

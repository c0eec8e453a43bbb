// The X display SDL's video start opens. SDL looks at the display with a connection of its own
// that it closes at once, then opens the display again for the window; an X server whose last
// client has just left resets itself and refuses the connections made meanwhile, so SDL_Init
// failed now and then on an Xvfb the game was alone on. The start holds a connection of its own
// across SDL_Init, which keeps the server from resetting; a display that takes no connection yet
// (a server still starting) is waited for, with a time-out.
// Depends on: core/clock, core/thread, core/gamelog; Xlib.
#pragma once

enum {
  DISPLAY_WAIT_MS = 10000,  // how long the start waits for a display that does not answer
  DISPLAY_RETRY_MS = 50,
};

// Opens a connection to the named display: the connection, or null.
typedef void* (*DisplayOpenFn)(const char* name);
// Tries open every DISPLAY_RETRY_MS until it gives a connection or timeoutMs have passed: the
// connection, or null (logged, with the display's name).
void* DisplayWait(const char* name, DisplayOpenFn open, int timeoutMs);
// The connection the video start holds across SDL_Init: to the display in DISPLAY when SDL is
// to use X (SDL_VIDEODRIVER unset or "x11"), waited for as above; null otherwise.
void* DisplayHold();
void DisplayRelease(void* connection);

// The SDL window that carries the GL context.
#include "render/window.h"

#include <SDL/SDL.h>
#include <string.h>

#if defined(ZQ_SANITIZE)
#include <dlfcn.h>
#include <link.h>
#endif

#include "core/gamelog.h"
#include "render/glapi.h"

static WndRecord gWnd;

#if defined(ZQ_SANITIZE)
// A new video mode and SDL_Quit unload Mesa's GL driver, which leaves the blocks it still holds
// to the leak check at exit as leaks of no known library; kept loaded, they stay its own.
static int KeepGlDriver(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so")) {
    dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
#endif

int WndInit() {
  memset(&gWnd, 0, sizeof gWnd);
  return 0;
}

int WndOpen(int width, int height, int, int, int windowMode, const char* caption) {
  // Without SDL's video subsystem there is no window to open, and SDL's GL attribute calls would
  // reach through its missing video device.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    GameLog("WndOpen(): SDL video is not initialised: no window\n");
    return -1;
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_HWSURFACE | SDL_OPENGL;
  if (windowMode == WND_MODE_FRAMELESS) flags |= SDL_NOFRAME;
  if (windowMode == WND_MODE_FULLSCREEN) flags |= SDL_FULLSCREEN;
  SDL_Surface* surface = SDL_SetVideoMode(width, height, 24, flags);
  if (!surface) return -1;
#if defined(ZQ_SANITIZE)
  dl_iterate_phdr(KeepGlDriver, nullptr);
#endif
  gWnd.surface = surface;
  gWnd.fullScreen = windowMode == WND_MODE_FULLSCREEN;
  gWnd.width = width;
  gWnd.height = height;
  SDL_WM_SetCaption(caption ? caption : "", nullptr);
  gWnd.open = 1;
  return 0;
}

void WndClose() {
  // SDL keeps the video surface itself until SDL_Quit; freeing it only drops our hold.
  if (gWnd.surface) SDL_FreeSurface(gWnd.surface);
  gWnd.surface = nullptr;
  gWnd.open = 0;
}

void WndShowCursor(int show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void WndRestoreCursor() { WndShowCursor(1); }
int WndUpdate() { return 0; }
int WndReset(int) { return 0; }
WndRecord* WndGetRecord() { return &gWnd; }

void WndSwapBuffers(WndRecord* record) {
  if (!record) record = &gWnd;
  if (record->open && gGL->SwapBuffers) gGL->SwapBuffers();
}

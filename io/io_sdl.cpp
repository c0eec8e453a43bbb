/*
 * Turns queued SDL events into per-frame records of keys, mouse buttons, pointer and typed text.
 * Each update first drops the previous frame's edges and text and ages what is still held, then
 * drains the queue, handing every event to the callback after recording it, and ends by sending
 * the callback the finished text. Init wipes the area, so the pointer ranges are taken again from
 * the video surface by the first update that finds one. Shutdown quits SDL only if init started it
 * here.
 */
#include "io/io_sdl.h"

#include <SDL.h>
#include <stdint.h>
#include <string.h>

#include "io/iodevices_lib.h"
#include "io/iolib.h"

static int gStartedSdl;
static int gRangesSet;
static io_sdl_event_fn gEventCb;

static io_sdl_area* Area() { return &io_state_get()->sdl; }

int create_window(int width, int height) {
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  if (!info) {
    io_log("io_sdl:create_window() Error: Video query failed: %s", SDL_GetError());
    return -1;
  }
  // OpenGL attributes take effect only when set before SDL_SetVideoMode creates the context.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // A depth of 0 makes SDL use the display's current depth.
  int bpp = info->vfmt ? info->vfmt->BitsPerPixel : 0;
  if (!SDL_SetVideoMode(width, height, bpp, SDL_HWSURFACE | SDL_OPENGL)) {
    io_log("io_sdl:create_window() Error: video mode set failed: %s", SDL_GetError());
    return -1;
  }
  SDL_WM_SetCaption("zqkv_io", nullptr);
  return 0;
}

int io_sdl_init() {
  memset(Area(), 0, sizeof(io_sdl_area));
  gRangesSet = 0;
  if (io_options_test(IO_OPT_HOST_OWNS_SDL) || SDL_WasInit(0x100000)) return 0;
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
  create_window((int)(io_display_width() + 0.5f), (int)(io_display_height() + 0.5f));
  gStartedSdl = 1;
  return 0;
}

int io_sdl_shutdown() {
  if (gStartedSdl) {
    SDL_Quit();
    gStartedSdl = 0;
  }
  return 0;
}

int io_sdl_state_populate(void* destination) {
  if (!destination) {
    io_log("io_sdl_state_populate(): Error - null parameter!");
    return -1;
  }
  memcpy(destination, Area(), sizeof(io_sdl_area));
  return 0;
}

void io_sdl_event_cb_set(io_sdl_event_fn callback) { gEventCb = callback; }

int io_key_upper(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// US keyboard layout: '2' becomes '@' (kDigits[2]), ';' (59) becomes ':' (58). Letters pass
// through unchanged; TypeKey raises their case.
int io_key_shifted(int key) {
  static const char kDigits[] = ")!@#$%^&*(";
  if (key >= '0' && key <= '9') return kDigits[key - '0'];
  switch (key) {
    case 39: return 34;
    case 44: return 60;
    case 45: return 95;
    case 46: return 62;
    case 47: return 63;
    case 59: return 58;
    case 61: return 43;
    case 91: return 123;
    case 92: return 124;
    case 93: return 125;
    case 96: return 126;
    default: return key;
  }
}

// Keypad digits are consecutive from 256, so 259 gives '3'. Codes outside the keypad come back
// unchanged.
int io_key_keypad_char(int key) {
  if (key >= 256 && key <= 265) return '0' + (key - 256);
  switch (key) {
    case 266: return '.';
    case 267: return '/';
    case 268: return '*';
    case 269: return '-';
    case 270: return '+';
    case 271: return '\r';
    case 272: return '=';
    default: return key;
  }
}

// The character a key down adds to the frame's text.
static void TypeKey(io_sdl_area* s, int k, SDLMod mod) {
  size_t n = strlen(s->text);
  // With n at most 254, the terminator lands no further than text[255].
  if (n > 254) return;
  // Caps Lock and Shift cancel each other: exactly one of them gives capitals, both together give
  // small letters.
  if (((mod & KMOD_CAPS) != 0) != ((mod & KMOD_SHIFT) != 0)) k = io_key_upper(k);
  int c = 0;
  // Escape and the cursor, function and modifier keys add no text.
  if (k == 27 || (k >= 273 && k <= 322)) return;
  if (k >= 9 && k <= 126)
    c = k == 13 ? '\n' : k;
  else if (k >= 256 && k <= 272)
    c = k == 271 ? '\n' : io_key_keypad_char(k);
  else if (k == 127 || k == 8) {
    // Backspace and Delete both take back the last character typed in this frame; earlier frames'
    // text is already gone.
    if (n > 0) s->text[n - 1] = 0;
    return;
  }
  if (!c) return;
  s->text[n] = (char)c;
  s->text[n + 1] = 0;
}

// A nonzero heldMs is the down state; the range check lets callers pass any key code.
static int Held(const io_sdl_area* s, int k) {
  return k >= 0 && k < IO_SDL_KEYS && s->keys[k].heldMs != 0;
}

static void PointerUpdate(int x, int y) {
  io_axis_update(io_axis_get(324), (float)x);
  io_axis_update(io_axis_get(325), (float)y);
}

int io_sdl_update(uint32_t elapsed) {
  io_sdl_area* s = Area();
  if (!gRangesSet) {
    SDL_Surface* surface = SDL_GetVideoSurface();
    if (surface) {
      io_axis_set_range(324, 0.0f, (float)surface->w);
      io_axis_set_range(325, 0.0f, (float)surface->h);
      gRangesSet = 1;
    }
  }
  int changed = io_options_test(IO_OPT_SDL_ALWAYS_CHANGED);
  s->text[0] = 0;
  for (auto& key : s->keys) {
    // Last frame's press is about to be cleared, which is itself a change for whoever reads the
    // records.
    if (key.pressed) changed = 1;
    key.released = 0;
    key.pressed = 0;
    // Ageing happens before the events are read, so a key pressed in this frame starts at elapsed
    // and is not advanced twice.
    if (key.heldMs) key.heldMs += elapsed;
  }
  for (int b = 0; b < IO_SDL_MOUSE_BUTTONS; b++) {
    InputButton* m = &s->mouse[b];
    m->released = 0;
    if (m->pressed && b > 2) changed = 1;
    m->pressed = 0;
    if (m->heldMs) m->heldMs += elapsed;
  }
  s->pointerX.delta = 0.0f;
  s->pointerY.delta = 0.0f;

  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_KEYDOWN: {
        int k = ev.key.keysym.sym;
        if (ev.key.keysym.mod & KMOD_SHIFT) k = io_key_shifted(k);
        // A repeated key down for a held key counts no new press, yet still reaches TypeKey, so
        // key repeat types text.
        if (k >= 0 && k < IO_SDL_KEYS && !Held(s, k)) {
          InputButton* key = &s->keys[k];
          key->pressed++;
          key->pressCount++;
          key->raw++;
          key->heldMs = elapsed;
        }
        TypeKey(s, k, ev.key.keysym.mod);
        break;
      }
      case SDL_KEYUP: {
        int k = ev.key.keysym.sym;
        // The press may have been filed under the shifted code. Shift+2 marks '@' as held; if
        // Shift is let go first, the release arrives as plain '2', which is not held, and is
        // matched to '@' here.
        if (!Held(s, k)) k = io_key_shifted(k);
        if (Held(s, k)) {
          InputButton* key = &s->keys[k];
          key->released++;
          key->releaseCount++;
          key->raw++;
          key->heldMs = 0;
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN: {
        InputButton* m = &s->mouse[ev.button.button];
        if (m->heldMs == 0) m->heldMs = elapsed;
        m->pressed++;
        PointerUpdate(ev.button.x, ev.button.y);
        break;
      }
      case SDL_MOUSEMOTION: PointerUpdate(ev.motion.x, ev.motion.y); break;
      case SDL_MOUSEBUTTONUP: {
        InputButton* m = &s->mouse[ev.button.button];
        m->heldMs = 0;
        m->released++;
        PointerUpdate(ev.button.x, ev.button.y);
        break;
      }
      case SDL_QUIT:
        // Unlike keys and mouse buttons, quit is not reset at the start of an update, so requests
        // add up.
        s->quit.pressed++;
        s->quit.heldMs += elapsed;
        break;
      default: break;
    }
    // SDL 1.2 numbers the key and mouse event types consecutively, which this range test relies
    // on.
    if ((ev.type >= SDL_KEYDOWN && ev.type <= SDL_MOUSEBUTTONUP) || ev.type == SDL_QUIT) {
      changed = 1;
    }
    if (gEventCb) gEventCb(&ev);
  }
  // Sent once per update, even with empty text. data1 points into the area, so the callback must
  // copy the text to keep it past the next update; data2 carries the length as a number.
  if (gEventCb) {
    SDL_Event user;
    memset(&user, 0, sizeof user);
    user.type = SDL_USEREVENT;
    user.user.code = 0;
    user.user.data1 = s->text;
    user.user.data2 = (void*)(intptr_t)strlen(s->text);
    gEventCb(&user);
  }
  return changed;
}

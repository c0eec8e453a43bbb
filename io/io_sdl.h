// The SDL device: the keyboard, the mouse and the window-quit request read from SDL 1.2's event
// queue into the SDL area of io_state, with the text typed during the frame. It opens the
// program's window only when the host does not own SDL (option IO_OPT_HOST_OWNS_SDL).
// Depends on: io/iolib; SDL 1.2.
#pragma once
#include <stdint.h>

union SDL_Event;

typedef void (*io_sdl_event_fn)(SDL_Event* event);

// Opens the OpenGL window: 0, or -1 (logged) when the video query or the mode set fails.
int create_window(int width, int height);
int io_sdl_state_populate(void* destination);
void io_sdl_event_cb_set(io_sdl_event_fn callback);
int io_key_upper(int key);
int io_key_shifted(int key);
int io_key_keypad_char(int key);

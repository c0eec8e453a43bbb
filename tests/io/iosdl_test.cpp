/*
 * Pushes hand-made SDL 1.2 events into the queue and checks what the I/O library's SDL device
 * makes of them: key records, the text typed in a frame, mouse buttons, pointer axes and the
 * changed flag. The fixture starts SDL first and the library second. Events wait in the queue
 * until Frame() moves the fake clock and runs one update, so a test pushes, calls Frame() and then
 * reads the state. The last test calls the key mapping functions directly and needs no fixture.
 */
#include "io/io_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"

namespace {

class SdlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when video starts, so it must be set before SDL_Init; the dummy
    // driver gives a surface without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(640, 480, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
    usbdev_exit();
    usbdev_backend_select("simulated");
    iotest::InstallFakeHost();
    // The fixture makes the SDL_Init and SDL_Quit calls itself, so this option has to be in place
    // before io_init.
    io_options_set(IO_OPT_HOST_OWNS_SDL);
    io_init(IO_DEV_SDL, 1.0f, 1.0f, nullptr);
    s = &io_state_get()->sdl;
  }
  void TearDown() override {
    // The library goes down while the fake host and SDL still exist, the reverse of SetUp.
    io_shutdown();
    iotest::RemoveFakeHost();
    usbdev_exit();
    SDL_Quit();
  }

  // Takes the unshifted key code and the modifiers apart, as SDL reports them. It only queues the
  // event.
  static void Key(int type, int sym, int mod = 0) {
    SDL_Event e = {};
    e.type = (Uint8)type;
    e.key.type = (Uint8)type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = (SDLKey)sym;
    e.key.keysym.mod = (SDLMod)mod;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
  }
  // Sends presses without releases, so the keys count as held afterwards.
  static void Type(const std::string& text, int mod = 0) {
    for (char c : text) Key(SDL_KEYDOWN, c, mod);
  }
  static void Mouse(int type, int button, int x, int y) {
    SDL_Event e = {};
    e.type = (Uint8)type;
    e.button.type = (Uint8)type;
    e.button.button = (Uint8)button;
    e.button.x = (Uint16)x;
    e.button.y = (Uint16)y;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
  }
  // One frame of 16 ms.
  int Frame() {
    // The clock moves before the update, so a key pressed in this frame already shows 16 ms held.
    clock.AdvanceMs(16);
    io_update();
    return io_state_changed();
  }

  testenv::FakeClock clock;
  io_sdl_area* s = nullptr;
};

TEST_F(SdlDeviceTest, ShiftedDigitPressesItsSymbolAndReleasesIt) {
  Key(SDL_KEYDOWN, '1', KMOD_LSHIFT);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(s->keys['!'].pressed, 1u);
  EXPECT_EQ(s->keys['!'].heldMs, 16u);
  EXPECT_EQ(s->keys['1'].pressed, 0u);
  EXPECT_STREQ(s->text, "!");
  // The release carries the shift too, so it maps to the same '!' record that the press went to.
  Key(SDL_KEYUP, '1', KMOD_LSHIFT);
  Frame();
  EXPECT_EQ(s->keys['!'].released, 1u);
  EXPECT_EQ(s->keys['!'].heldMs, 0u);
  EXPECT_EQ(s->keys['!'].raw, 2u);
  EXPECT_STREQ(s->text, "");
}

// Caps lock and shift cancel each other: caps gives 'A', both give 'b', shift alone 'C', neither
// 'd'.
TEST_F(SdlDeviceTest, CapsLockAndShiftDecideTheCase) {
  Key(SDL_KEYDOWN, 'a', KMOD_CAPS);
  Key(SDL_KEYDOWN, 'b', KMOD_CAPS | KMOD_RSHIFT);
  Key(SDL_KEYDOWN, 'c', KMOD_RSHIFT);
  Key(SDL_KEYDOWN, 'd');
  Frame();
  EXPECT_STREQ(s->text, "AbCd");
  // The key records stay under the key codes.
  EXPECT_EQ(s->keys['a'].pressed, 1u);
}

// Backspace takes the 'b' back out, both enter keys add a line feed, the keypad adds its
// characters, and escape and the arrow add nothing.
TEST_F(SdlDeviceTest, TypedTextOfAFrame) {
  Type("ab");
  Key(SDL_KEYDOWN, SDLK_BACKSPACE);
  Key(SDL_KEYDOWN, SDLK_RETURN);
  Key(SDL_KEYDOWN, SDLK_KP5);
  Key(SDL_KEYDOWN, SDLK_KP_ENTER);
  Key(SDL_KEYDOWN, SDLK_KP_PERIOD);
  Key(SDL_KEYDOWN, SDLK_ESCAPE);
  Key(SDL_KEYDOWN, SDLK_UP);
  Frame();
  EXPECT_STREQ(s->text, "a\n5\n.");
  Key(SDL_KEYDOWN, SDLK_DELETE);  // nothing typed in this frame to remove
  Frame();
  EXPECT_STREQ(s->text, "");
}

TEST_F(SdlDeviceTest, HeldKeyRepeatsTextButPressesOnce) {
  Key(SDL_KEYDOWN, 'x');
  Frame();
  EXPECT_EQ(s->keys['x'].heldMs, 16u);
  // No release came between, so this is no new press: the count stays 1 and the held time runs on
  // to 32, but the character is typed again.
  Key(SDL_KEYDOWN, 'x');  // a key repeat while held
  Frame();
  EXPECT_EQ(s->keys['x'].pressed, 0u);
  EXPECT_EQ(s->keys['x'].pressCount, 1u);
  EXPECT_EQ(s->keys['x'].heldMs, 32u);
  EXPECT_STREQ(s->text, "x");
  Frame();
  EXPECT_EQ(s->keys['x'].heldMs, 48u);
  EXPECT_STREQ(s->text, "");
}

TEST_F(SdlDeviceTest, ChangesOfAFrame) {
  EXPECT_EQ(Frame(), 0);
  Mouse(SDL_MOUSEBUTTONDOWN, 3, 10, 20);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Frame(), 1);  // the right button's press is cleared by this frame
  EXPECT_EQ(Frame(), 0);
  Mouse(SDL_MOUSEBUTTONDOWN, 1, 10, 20);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Frame(), 0);  // the left button's is not
  Key(SDL_KEYDOWN, 'k');
  Frame();
  EXPECT_EQ(Frame(), 1);  // a key press marks the next frame too
}

TEST_F(SdlDeviceTest, MouseButtonsAndPointer) {
  Frame();  // the pointer ranges come from the video surface
  EXPECT_FLOAT_EQ(io_axis_get(324)->max, 640.0f);
  EXPECT_FLOAT_EQ(io_axis_get(325)->max, 480.0f);
  // Axis values are fractions of the range: 320 / 640 = 0.5 and 120 / 480 = 0.25.
  Mouse(SDL_MOUSEBUTTONDOWN, 1, 320, 120);
  Frame();
  EXPECT_EQ(io_button_get(326)->pressed, 1u);
  EXPECT_EQ(io_button_get(326)->heldMs, 16u);
  EXPECT_FLOAT_EQ(io_axis_get(324)->value, 0.5f);
  EXPECT_FLOAT_EQ(io_axis_get(325)->value, 0.25f);
  Frame();
  EXPECT_EQ(io_button_get(326)->heldMs, 32u);
  // Here SDL button n is found at 325 + n, so 1 is 326 and 4 is 329. The second event also moves
  // the pointer to 0, which makes the x delta 0 - 0.5.
  Mouse(SDL_MOUSEBUTTONUP, 1, 320, 120);
  Mouse(SDL_MOUSEBUTTONDOWN, 4, 0, 0);
  Frame();
  EXPECT_EQ(io_button_get(326)->released, 1u);
  EXPECT_EQ(io_button_get(326)->heldMs, 0u);
  EXPECT_EQ(io_button_get(329)->pressed, 1u);
  EXPECT_FLOAT_EQ(io_axis_get(324)->delta, -0.5f);
}

TEST_F(SdlDeviceTest, QuitShowsAsOnePress) {
  SDL_Event e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(io_button_get(331)->pressed, 1u);
}

// The callback takes no context argument, so its results go to globals that the test resets first.
int gEvents, gUserEvents;
std::string gUserText;
void CountEvents(SDL_Event* e) {
  gEvents++;
  if (e->type == SDL_USEREVENT) {
    gUserEvents++;
    // The length travels in the data2 pointer itself, and the bytes are copied out during the
    // call.
    gUserText.assign((const char*)e->user.data1, (size_t)(intptr_t)e->user.data2);
  }
}

TEST_F(SdlDeviceTest, EventCallbackSeesEveryEventAndTheText) {
  gEvents = gUserEvents = 0;
  io_sdl_event_cb_set(CountEvents);
  Type("hi");
  SDL_Event other = {};
  other.type = SDL_VIDEOEXPOSE;
  SDL_PushEvent(&other);
  Frame();
  io_sdl_event_cb_set(nullptr);
  // Two key presses, the expose event and one user event that carries the whole text of the frame.
  EXPECT_EQ(gEvents, 4);
  EXPECT_EQ(gUserEvents, 1);
  EXPECT_EQ(gUserText, "hi");
}

TEST(SdlKeys, ShiftedUpperAndKeypadTables) {
  // Characters pair up by position; the closing 'a' shows that letters pass through unchanged
  // here.
  const std::string plain = "'`,-./0123456789;=[\\]a";
  const std::string shifted = "\"~<_>?)!@#$%^&*(:+{|}a";
  for (size_t i = 0; i < plain.size(); i++)
    EXPECT_EQ(io_key_shifted(plain[i]), shifted[i]) << plain[i];
  EXPECT_EQ(io_key_upper('q'), 'Q');
  EXPECT_EQ(io_key_upper('Q'), 'Q');
  EXPECT_EQ(io_key_upper('1'), '1');
  // Codes 256 to 272 run from SDLK_KP0 to SDLK_KP_EQUALS. Enter (271) gives a carriage return
  // here, though the typed text holds a line feed; 273 is past the keypad and comes back as it is.
  const std::string keypad = "0123456789./*-+\r=";
  for (int k = 256; k <= 272; k++) EXPECT_EQ(io_key_keypad_char(k), keypad[k - 256]);
  EXPECT_EQ(io_key_keypad_char(273), 273);
  EXPECT_EQ(io_sdl_state_populate(nullptr), -1);
}

}  // namespace

// zqkv_io, the cabinet's device library: one shared state block (io_state) in which every device
// keeps its inputs as InputButton and InputAxis records, a fixed table of device rows started,
// updated once per frame and stopped by one bit set (io_device_mask), a connection-manager
// thread per enabled row (io/io_cmgr.h), and the routing of board outputs to the enabled I/O
// board. The library knows nothing of the game: the host hands it a clock, a log function and
// three recovery hooks.
// Depends on: io/io_cmgr, io/usbdev, lightgun/tracking (the IR guns), core/clock, core/thread;
// the host only through the hooks it hands over.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------------------------
// Input records

// A digital input.
struct InputButton {
  uint32_t flags;     // caller-set bits (io_input_flags_set); none interpreted for buttons
  uint32_t pressed;   // presses since the previous update
  uint32_t released;  // releases since the previous update
  uint32_t heldMs;    // ms the input has been down (at least 1 while down), 0 while up
  uint32_t pressCount;
  uint32_t releaseCount;
  uint32_t raw;          // the device's raw value (a level or a transition counter)
  uint32_t transitions;  // total steps of raw
  uint64_t changedMs;    // time of the last change on the device's or input layer's clock
  int32_t changedTime;   // wall-clock second of the last change (input layer only)
};

enum {
  INPUT_AXIS_INVERT = 0x1,
  INPUT_AXIS_CENTRED = 0x2,
  INPUT_AXIS_AIM_INVALID = 0x10000,
};

// An analog input.
struct InputAxis {
  uint32_t flags;  // INPUT_AXIS_*
  float value;     // normalised value (0..1 over the range, or the output scale)
  float delta;     // change of value in the last update
  float raw;
  float rawDelta;
  float min, max, range;
  float centre;
  float outMin, outMax, outRange;  // outRange 0: no output scaling
  float reserved;
};

// ---------------------------------------------------------------------------------------------
// Devices

typedef uint32_t io_device_mask;

enum {
  IO_DEV_JAMMA = 0x1,
  IO_DEV_VIO = 0x2,
  IO_DEV_VIO2 = 0x4,
  IO_DEV_IRGUNS = 0x8,
  IO_DEV_IRTRACK2GUNS = 0x10,
  IO_DEV_TOUCHSCREEN = 0x20,
  IO_DEV_KEYBOARD = 0x40,
  IO_DEV_MOUSE = 0x80,
  IO_DEV_WATCHDOG = 0x100,
  IO_DEV_XBOX360 = 0x200,
  IO_DEV_SPINNER = 0x400,
  IO_DEV_SDL = 0x800,
  IO_DEV_HITPAD = 0x1000,
  IO_DEV_JOYSTICK = 0x2000,
  IO_DEV_MODEM = 0x4000,
  IO_DEV_WIFIADAPTER = 0x8000,
  IO_DEV_CARDREADER = 0x10000,
  IO_DEV_SIMULATED = 0x20000,
  IO_DEV_WEBCAM = 0x40000,
  IO_DEV_UMC = 0x80000,
  IO_DEV_AUXBOARD = 0x100000,
};

// Option bits (io_options_set).
enum {
  IO_OPT_HOST_OWNS_SDL = 0x1,       // the SDL device neither starts SDL nor opens a window
  IO_OPT_SDL_ALWAYS_CHANGED = 0x2,  // the SDL device reports a change every frame
};

// The game pad's state record, filled from the controller's input report.
struct io_xbox360_state {
  int32_t leftTrigger, rightTrigger;
  int32_t lb, rb, a, b, x, y, guide;
  int16_t leftX, leftY, rightX, rightY;
  int32_t leftStickPress, rightStickPress;
};

struct io_irgun_area {
  InputAxis x, y;
  InputButton buttons[3];
};

enum { IO_SDL_KEYS = 323, IO_SDL_MOUSE_BUTTONS = 256, IO_TEXT_SIZE = 256 };

struct io_sdl_area {
  InputButton keys[IO_SDL_KEYS];  // by SDL key code
  InputAxis pointerX, pointerY;
  InputButton mouse[IO_SDL_MOUSE_BUTTONS];  // by SDL button number
  InputButton quit;
  char text[IO_TEXT_SIZE];  // typed during the current frame, zero-terminated
};

struct io_vio_area {
  InputButton switches[19];   // ids 332..350
  InputAxis analog[4];        // ids 351..354
  InputButton selector1[12];  // ids 355..366
  InputButton selector2[12];  // ids 367..378
  uint32_t unused[72];
};

// A VIO2 pin: mode 0 analog (axis), 1 or 2 digital (button).
struct io_vio2_pin {
  uint32_t mode;
  union {
    InputAxis axis;
    InputButton button;
  };
};

struct io_sim_area {
  InputButton buttons[10];  // ids 443..452
  InputAxis axes[10];       // ids 453..462
};

struct io_umc_area {
  InputButton buttons[8];  // ids 463..470
  InputAxis axes[8];       // ids 471..478
  uint32_t unused[16];
};

// The shared state block: the devices' areas in this order.
struct io_state {
  InputAxis spinner;  // id 421
  io_xbox360_state gamepad;
  InputAxis joyAxes[6];         // ids 422..427
  InputButton joyButtons[132];  // ids 428..442 are the first 15
  io_irgun_area guns[2];        // axes 417..420, buttons 411..416
  io_sdl_area sdl;
  io_vio_area vio;
  io_vio2_pin vio2[32];  // ids 379..410
  io_sim_area sim;
  io_umc_area umc;
};

// Connection-manager states.
enum {
  IO_CMRG_STATE_RETRY = 0,
  IO_CMRG_STATE_RESET = 1,
  IO_CMRG_STATE_REBOOT = 2,
  IO_CMRG_STATE_FAILED = 3,
};

typedef int (*io_hook_fn)(void);
typedef int (*io_cmgr_state_fn)(int state);
struct io_cmgr_connection;

// A device row's connection-manager block.
struct io_cmgr_block {
  uint32_t device;
  int pollInterval;   // ms between checks while nothing is wrong
  int recoveryLevel;  // 0 none; 1 or more allows the bus reset; 2 or more the power cycle
  int onFailure;      // after FAILED: 0 end, 1 keep checking, other: wait 10 s
  int retryTries;
  int resetTries;
  io_cmgr_state_fn failCheck;       // non-zero: give the device up (-1: lost test of empty rows)
  io_cmgr_state_fn customRecovery;  // non-zero: brought the device back
  io_hook_fn resetHook;
  io_hook_fn pendingHook;
  io_hook_fn rebootHook;
  int threadSlot;
  int tries;
  int state;
  int armed;
  // The device module's managed connection; for the hit pad an array of two.
  void* connection;
};

typedef int (*io_init_fn)(void);
typedef int (*io_shutdown_fn)(void);
typedef int (*io_update_fn)(uint32_t elapsedMs);  // <0 failed, 1 changed, 0 nothing changed

// One row of the device table.
struct io_device {
  uint32_t bit;
  io_init_fn init;
  io_shutdown_fn shutdown;
  io_update_fn update;
  void* area;
  io_cmgr_block cmgr;
};

// Board routing: what the library calls on an I/O board (VIO or VIO2).
struct io_board_ops {
  int (*output_set)(int index, int on);
  int (*pwm_set)(int index, float level);
  int (*coin_meter_add)(int meter, int pulses);
  int (*output_flush)(void);
  int (*watchdog_set)(int timeout);
  int (*watchdog_off)(void);
  void (*watchdog_cb_set)(io_hook_fn callback);
};

// ---------------------------------------------------------------------------------------------
// Start, step, stop

int io_init(io_device_mask mask, float width, float height, io_hook_fn watchdogFired);
int io_update();
int io_state_changed();
io_state* io_state_get();
int io_shutdown();
io_device_mask io_device_mask_set(io_device_mask bits);
io_device_mask io_device_mask_clear(io_device_mask bits);
int io_device_mask_test(io_device_mask bits);
io_device_mask io_device_mask_get();
const char* io_version_get();

// Input records.
InputButton* io_button_get(int id);
InputAxis* io_axis_get(int id);
int io_axis_set_range(int id, float min, float max);
int io_axis_set_centred_range(int id, float min, float centre, float max);
int io_axis_set_output(int id, float outMin, float outMax);
int io_input_flags_set(int id, uint32_t bits);
int io_input_flags_clear(int id, uint32_t bits);
void io_button_update(InputButton* button, uint32_t elapsedMs, uint32_t raw, uint32_t wrap,
                      int mode);
void io_axis_update(InputAxis* axis, float raw);
uint32_t io_counter_delta(uint32_t from, uint32_t to, int bits);

// Outputs and watchdog.
void io_output_set(int index, int on);
void io_pwm_set(int index, float level);
int io_coin_meter_add(int meter, int pulses);
int io_output_update();
int io_watchdog_kick(int timeout, int force);
void io_watchdog_disable();
int io_umc_output_set(int index, float level);

// Host hooks and utilities.
typedef uint64_t (*io_clock_fn)(void* user);
typedef int (*io_log_fn)(const char* format, ...);
typedef void (*io_sleep_fn)(unsigned long us);
// The library's clock (ms, low 32 bits): the installed hook, or without one (null) the
// monotonic clock (core/clock.h). A thin alias kept for the start-up, which installs SysClockMs
// (itself a reading of that clock): the clock module stays the one source, so tests fake it
// with ClockSetSources (tests/support/fake_clock.h) and install no hook here.
void io_clock_hook_set(io_clock_fn clock, void* user);
uint32_t io_clock_ms();
void io_log_hook_set(io_log_fn log);
// The library's sleeps (device threads, connection managers) go to this function when one is
// set; tests install a fake that returns at once.
void io_sleep_hook_set(io_sleep_fn sleep);
void io_cmgr_reset_hook_set(io_hook_fn hook);
void io_cmgr_pending_hook_set(io_hook_fn hook);
void io_cmgr_reboot_hook_set(io_hook_fn hook);
io_hook_fn io_cmgr_reset_hook_get();
io_hook_fn io_cmgr_pending_hook_get();
io_hook_fn io_cmgr_reboot_hook_get();
void io_options_set(uint32_t bits);
int io_options_test(uint32_t bits);
void io_reconnect_interval_set(io_device_mask devices, int ms);
int io_device_cmgr_configure(uint32_t device, int pollInterval, int recoveryLevel, int onFailure,
                             int retryTries, int resetTries, io_cmgr_state_fn failCheck,
                             io_cmgr_state_fn customRecovery);
io_cmgr_block* io_device_cmgr_get(uint32_t device);
float io_display_width();
float io_display_height();
// name: the thread's name (the first 15 characters), null for none.
int io_thread_create(void (*start)(void*), void* argument, const char* name = nullptr);
int io_thread_destroy(int slot);
void io_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void io_log_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
int io_hex_to_int(const char* text, int length);
void io_sleep_us(unsigned long us);
const char* io_device_type_name(uint32_t device);
const char* io_cmgr_state_name(int state);

// Binds other functions to a device row (a test driver or a development stand-in); a null
// member stands for the row's own function, so binding three nulls restores the row. 0, or -1
// for a bit without a row.
int io_device_bind(uint32_t device, io_init_fn init, io_shutdown_fn shutdown, io_update_fn update);
// Binds the output routing of an I/O board (IO_DEV_VIO or IO_DEV_VIO2); null puts back the
// board module's own functions. 0, or -1 for another bit.
int io_board_bind(uint32_t device, const io_board_ops* ops);

// Library internals shared with the connection manager.
// Sleeps ms milliseconds; returns early (non-zero) once the library is stopping its threads.
int io_thread_wait_ms(unsigned ms);
int io_threads_stopping();

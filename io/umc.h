// The UMC controller driver: an I/O controller with digital and analog inputs, a scaled sensor,
// analog outputs, output levels, indicators and text slots. Two variants under vendor 0x0C70:
// 0x0783 speaks 64-byte USB reports (read by a thread of the driver); 0x0784 is a USB-serial
// adapter whose node (the setting umc_node_set, default "/dev/umc") speaks ASCII-hex frames
// 'W', a command or message character, hex fields, a CRC-8 and 'z'. One controller per process.
//
// Every operation returns UMC_OK or one of the codes below.
// Depends on: the USB device helper, the serial-port module, the I/O library's sleep and log,
// core/thread.
#pragma once
#include <stdint.h>

enum {
  UMC_OK = 0,
  UMC_FAILED = 1,
  UMC_NOT_CONNECTED = 2,
  UMC_BAD_ARGUMENT = 3,  // also: umc_init with a context already there
  UMC_NO_CONTEXT = 4,
  UMC_BUSY = 6,  // a lock was busy (passed on by the connect step)
};

enum {
  UMC_VENDOR_ID = 0x0C70,
  UMC_USB_PRODUCT_ID = 0x0783,
  UMC_SERIAL_PRODUCT_ID = 0x0784,
  UMC_REPORT_SIZE = 64,
  UMC_FRAME_SIZE = 128,
  UMC_INPUT_WORDS = 65,
  UMC_SERIAL_BAUD = 115200,
};

// The input record: 65 words. 0..7 digital input bytes, 8..15 analog inputs (12 bits), 20 the
// sensor value (a float's bits, see umc_sensor), 21 the sensor's raw value; the other words are
// the controller's own values, kept as they arrive.
struct umc_inputs {
  int32_t words[UMC_INPUT_WORDS];
};

// Output records; each ends with its change flag.
struct umc_record1 {
  int32_t analog[4];  // 0..4095
  int32_t fifth;      // 80 at start
  int32_t changed;
};
struct umc_record2 {
  int32_t values[6];
  int32_t changed;
};
struct umc_record3 {
  int32_t values[4];
  int32_t changed;
};
struct umc_record4 {
  int32_t levels[4];  // 16 bits
  int32_t changed;
};
struct umc_record5 {
  int32_t values[16];
  int32_t changed;
};

int umc_init();
int umc_exit();
// Detects the variant when not yet known, then connects: 0; 1 no controller attached; else the
// connect step's result.
int umc_update();
// USB: sends the changed records (1 when a send failed). Serial: reads and handles frames, then
// sends (always 0).
int umc_poll();
// 0 connected, 2 not (or not detected), 1 without a context.
int umc_is_connected();
int umc_get_inputs(umc_inputs* out);
float umc_sensor(const umc_inputs* in);

int umc_set_analog_out(int index, float x);
int umc_get_record1(umc_record1* out);
int umc_set_record1(const umc_record1* in);
int umc_set_record2(const umc_record2* in);
int umc_set_record3(const umc_record3* in);
int umc_set_record5(const umc_record5* in);
int umc_set_levels(const umc_record4* in);
int umc_set_level(int index, int level);
int umc_set_indicator(int group, int entry, int value);
int umc_set_text(int group, int slot, int length, const char* text);
int umc_set_sensor_mode(int mode);
int umc_send_mode(int value);
int umc_send_value(int value);

// The serial variant's node (null: "/dev/umc").
void umc_node_set(const char* path);

// The pieces the poll and the read thread are built from, for tests and benchmarks:
// the CRC-8 of the serial frames; the frame parser fed with received bytes (a context in
// serial mode is needed); a report from the USB variant (dropped unless 64 bytes with the right
// sum): 0 taken, 1 dropped.
uint8_t umc_crc8(const uint8_t* data, int length);
// Ends a frame of `length` bytes ('W', the character, the fields) with its CRC-8 digits and 'z',
// which need 3 bytes of room: the frame's new length.
int umc_frame_seal(char* frame, int length);
int umc_serial_feed(const uint8_t* bytes, int length);
int umc_usb_report(const uint8_t* report, int length);

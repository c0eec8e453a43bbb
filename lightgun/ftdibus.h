// The FTDI bus: the one layer through which the light-gun library talks to FTDI USB serial
// chips. It carries every operation the gun link and the gun firmware update need: listing the
// chips with their strings, opening one by description and serial or by index, reading and
// writing bytes, baud rate and line settings, purging, bit modes and pins, chip and USB node
// resets, the USB speed and the chip's EEPROM.
//
// The bus underneath is a backend chosen before the library starts: "libftdi" (a cabinet) or
// "simulated" (tests and development runs, lightgun/ftdisim.h). The default follows the build's
// USB bus setting (ZQ_USB_BACKEND "simulated" gives the simulated bus).
//
// Results follow libftdi: 0 or a count for success, a negative code for failure. A read that
// finds no byte waits briefly before it answers 0, so a reader polling an idle chip never spins.
// Depends on: nothing (the libftdi backend on libftdi1 and libusb).
#pragma once
#include <stdint.h>

enum {
  FTDIBUS_ERR_NOT_CLAIMED = -5,    // open: the interface could not be claimed (the chip works)
  FTDIBUS_ERR_BUSY = -16,          // read: nothing yet, try again
  FTDIBUS_ERR_NO_DEVICE = -19,     // the chip has left the bus
  FTDIBUS_ERR_UNAVAILABLE = -666,  // no chip open on this context
};

// Bit modes (ftdibus_set_bitmode).
enum { FTDIBUS_BITMODE_RESET = 0x00, FTDIBUS_BITMODE_BITBANG = 0x01 };
// Line settings (ftdibus_set_line_property).
enum { FTDIBUS_BITS_8 = 8, FTDIBUS_STOP_BIT_1 = 0, FTDIBUS_PARITY_NONE = 0 };
enum { FTDIBUS_FLOW_NONE = 0 };
// EEPROM values (ftdibus_eeprom_value), numbered as libftdi's.
enum {
  FTDIBUS_EEPROM_VENDOR_ID = 0,
  FTDIBUS_EEPROM_PRODUCT_ID = 1,
  FTDIBUS_EEPROM_SELF_POWERED = 2,
  FTDIBUS_EEPROM_REMOTE_WAKEUP = 3,
  FTDIBUS_EEPROM_USE_SERIAL = 9,
  FTDIBUS_EEPROM_USB_VERSION = 10,
  FTDIBUS_EEPROM_USE_USB_VERSION = 11,
  FTDIBUS_EEPROM_MAX_POWER = 12,
  FTDIBUS_EEPROM_CHIP_SIZE = 43,
  FTDIBUS_EEPROM_CHIP_TYPE = 44,
};
enum { FTDIBUS_STRING = 128, FTDIBUS_EEPROM_MAX = 256 };

// One open (or not yet open) chip.
struct ftdibus_ctx;
// The chips a listing found, in bus order.
struct ftdibus_list;

// What a bus backend provides; every context and list of that backend is its own.
struct ftdibus_backend {
  const char* name;
  void* (*ctx_new)(void);
  void (*ctx_free)(void* ctx);
  const char* (*error_string)(void* ctx);
  // Chips with these ids: count (list set, free with list_free) or negative.
  int (*find_all)(void* ctx, int vid, int pid, void** list);
  void (*list_free)(void* list);
  int (*get_strings)(void* ctx, void* list, int index, char* manufacturer, int mlen,
                     char* description, int dlen, char* serial, int slen);
  int (*open_desc)(void* ctx, int vid, int pid, const char* description, const char* serial);
  int (*open_index)(void* ctx, int vid, int pid, int index);
  int (*open_dev)(void* ctx, void* list, int index);
  int (*close)(void* ctx);
  int (*read)(void* ctx, uint8_t* data, int size);
  int (*write)(void* ctx, const uint8_t* data, int size);
  int (*set_baudrate)(void* ctx, int baud);
  int (*set_line_property)(void* ctx, int bits, int stopBits, int parity);
  int (*set_flowctrl)(void* ctx, int flow);
  int (*set_rts)(void* ctx, int on);
  int (*purge)(void* ctx);
  int (*set_bitmode)(void* ctx, uint8_t mask, uint8_t mode);
  int (*read_pins)(void* ctx, uint8_t* pins);
  int (*set_latency)(void* ctx, uint8_t ms);
  int (*chip_reset)(void* ctx);
  int (*node_reset)(void* ctx);
  int (*usb_speed)(void* ctx);
  int (*eeprom_read)(void* ctx);
  int (*eeprom_decode)(void* ctx, int verbose);
  int (*eeprom_value)(void* ctx, int name, int* value);
  int (*eeprom_initdefaults)(void* ctx, const char* manufacturer, const char* product,
                             const char* serial);
  int (*eeprom_erase)(void* ctx);
  int (*eeprom_get_buf)(void* ctx, uint8_t* buf, int size);
  int (*eeprom_set_buf)(void* ctx, const uint8_t* buf, int size);
  int (*eeprom_write)(void* ctx);
  int (*eeprom_get_strings)(void* ctx, char* manufacturer, int mlen, char* product, int plen,
                            char* serial, int slen);
};

// Chooses the backend by name ("libftdi", "simulated"): 0, -1 for an unknown name. Contexts
// made before keep the backend they were made with.
int ftdibus_backend_select(const char* name);
const char* ftdibus_backend_name();
const ftdibus_backend* ftdibus_libftdi_backend();

// A context of the current backend; null when it cannot be made.
ftdibus_ctx* ftdibus_new();
// Closes the chip when open and frees the context (null is ignored).
void ftdibus_free(ftdibus_ctx* ctx);
// The text of the context's last error ("" for null).
const char* ftdibus_error_string(ftdibus_ctx* ctx);

// Lists the chips with vendor and product id: the count (list set; free it with
// ftdibus_list_free), or a negative code.
int ftdibus_find_all(ftdibus_ctx* ctx, int vid, int pid, ftdibus_list** list);
void ftdibus_list_free(ftdibus_list* list);
int ftdibus_list_count(const ftdibus_list* list);
// The strings of the list's index-th chip (each output may be null).
int ftdibus_get_strings(ftdibus_ctx* ctx, ftdibus_list* list, int index, char* manufacturer,
                        int mlen, char* description, int dlen, char* serial, int slen);

int ftdibus_open_desc(ftdibus_ctx* ctx, int vid, int pid, const char* description,
                      const char* serial);
int ftdibus_open_index(ftdibus_ctx* ctx, int vid, int pid, int index);
int ftdibus_open_dev(ftdibus_ctx* ctx, ftdibus_list* list, int index);
int ftdibus_close(ftdibus_ctx* ctx);

// Bytes read (0 after a brief wait when none came), or a negative code.
int ftdibus_read(ftdibus_ctx* ctx, uint8_t* data, int size);
// Bytes written, or a negative code.
int ftdibus_write(ftdibus_ctx* ctx, const uint8_t* data, int size);
int ftdibus_set_baudrate(ftdibus_ctx* ctx, int baud);
int ftdibus_set_line_property(ftdibus_ctx* ctx, int bits, int stopBits, int parity);
int ftdibus_set_flowctrl(ftdibus_ctx* ctx, int flow);
int ftdibus_set_rts(ftdibus_ctx* ctx, int on);
// Empties the chip's receive and send buffers.
int ftdibus_purge(ftdibus_ctx* ctx);
int ftdibus_set_bitmode(ftdibus_ctx* ctx, uint8_t mask, uint8_t mode);
int ftdibus_read_pins(ftdibus_ctx* ctx, uint8_t* pins);
int ftdibus_set_latency(ftdibus_ctx* ctx, uint8_t ms);
// Resets the chip (its serial engine) / the USB node it sits on: 0, or a negative code (-1
// without an open chip for the node reset).
int ftdibus_chip_reset(ftdibus_ctx* ctx);
int ftdibus_node_reset(ftdibus_ctx* ctx);
// libusb's speed code of the open chip (1 low, 2 full, 3 high, 4 super; 0 unknown) or negative.
int ftdibus_usb_speed(ftdibus_ctx* ctx);

// The chip's EEPROM, as libftdi reads, decodes and writes it.
int ftdibus_eeprom_read(ftdibus_ctx* ctx);
int ftdibus_eeprom_decode(ftdibus_ctx* ctx, int verbose);
int ftdibus_eeprom_value(ftdibus_ctx* ctx, int name, int* value);
int ftdibus_eeprom_initdefaults(ftdibus_ctx* ctx, const char* manufacturer, const char* product,
                                const char* serial);
int ftdibus_eeprom_erase(ftdibus_ctx* ctx);
int ftdibus_eeprom_get_buf(ftdibus_ctx* ctx, uint8_t* buf, int size);
int ftdibus_eeprom_set_buf(ftdibus_ctx* ctx, const uint8_t* buf, int size);
int ftdibus_eeprom_write(ftdibus_ctx* ctx);
// The strings of the decoded EEPROM (each output may be null).
int ftdibus_eeprom_get_strings(ftdibus_ctx* ctx, char* manufacturer, int mlen, char* product,
                               int plen, char* serial, int slen);
// The EEPROM checksum of a chip's image over its first `words` little-endian 16-bit words (stored
// after them, low byte first).
uint16_t ftdibus_eeprom_checksum(const uint8_t* image, int words);

// The FTDI bus front: contexts and lists remember the backend that made them and every call
// goes to it.
#include "lightgun/ftdibus.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "lightgun/ftdisim.h"

// The backend is fixed when ftdibus_new makes the context, so a later ftdibus_backend_select never
// sends impl to a backend that did not create it. impl is opaque here and is only handed back to
// that backend.
struct ftdibus_ctx {
  const ftdibus_backend* backend;
  void* impl;
};

// Like a context, a list keeps its own backend, so it can be freed without the context it came
// from. count is a copy of the find_all result, which lets an index be checked here without asking
// the backend.
struct ftdibus_list {
  const ftdibus_backend* backend;
  void* impl;
  int count;
};

// Any build setting other than exactly "simulated" gives the libftdi backend.
static const ftdibus_backend* DefaultBackend() {
  return strcmp(ZQ_USB_BACKEND, "simulated") == 0 ? ftdisim_backend() : ftdibus_libftdi_backend();
}

// Null means that nothing has been selected yet, so the build's default applies. It is atomic
// because a selection may be stored while another thread loads it.
static std::atomic<const ftdibus_backend*> gBackend{nullptr};

// The pointer is loaded once and kept in b, so the test and the returned value agree even if a
// selection happens in between.
static const ftdibus_backend* Backend() {
  const ftdibus_backend* b = gBackend.load();
  return b ? b : DefaultBackend();
}

int ftdibus_backend_select(const char* name) {
  if (!name) return -1;
  if (strcmp(name, "libftdi") == 0) {
    gBackend.store(ftdibus_libftdi_backend());
  } else if (strcmp(name, "simulated") == 0) {
    gBackend.store(ftdisim_backend());
  } else {
    // An unknown name leaves the earlier selection in force.
    return -1;
  }
  return 0;
}

const char* ftdibus_backend_name() { return Backend()->name; }

ftdibus_ctx* ftdibus_new() {
  // Held in a local so that ctx_new, the ctx_free on failure and the stored pointer all use the
  // same backend, even if the selection changes meanwhile.
  const ftdibus_backend* b = Backend();
  void* impl = b->ctx_new();
  if (!impl) return nullptr;
  ftdibus_ctx* ctx = static_cast<ftdibus_ctx*>(calloc(1, sizeof(ftdibus_ctx)));
  if (!ctx) {
    // impl already exists at this point and no context owns it yet, so it must be released here or
    // it would leak.
    b->ctx_free(impl);
    return nullptr;
  }
  ctx->backend = b;
  ctx->impl = impl;
  return ctx;
}

void ftdibus_free(ftdibus_ctx* ctx) {
  if (!ctx) return;
  // The backend's part goes first, because both pointers needed to reach it lie in the memory
  // freed next.
  ctx->backend->ctx_free(ctx->impl);
  free(ctx);
}

const char* ftdibus_error_string(ftdibus_ctx* ctx) {
  return ctx ? ctx->backend->error_string(ctx->impl) : "";
}

int ftdibus_find_all(ftdibus_ctx* ctx, int vid, int pid, ftdibus_list** list) {
  if (!ctx || !list) return -1;
  *list = nullptr;
  void* impl = nullptr;
  int n = ctx->backend->find_all(ctx->impl, vid, pid, &impl);
  // On failure the caller's list stays null, as set above, and the backend's code is passed on
  // unchanged.
  if (n < 0) return n;
  // A count of 0 also gets a list object, so the caller has to free the list even when no chip was
  // found.
  ftdibus_list* l = static_cast<ftdibus_list*>(calloc(1, sizeof(ftdibus_list)));
  if (!l) {
    ctx->backend->list_free(impl);
    return -3;
  }
  l->backend = ctx->backend;
  l->impl = impl;
  l->count = n;
  *list = l;
  return n;
}

void ftdibus_list_free(ftdibus_list* list) {
  if (!list) return;
  list->backend->list_free(list->impl);
  free(list);
}

int ftdibus_list_count(const ftdibus_list* list) { return list ? list->count : 0; }

// A list made by another backend than the context's is refused.
static bool ListFits(ftdibus_ctx* ctx, ftdibus_list* list, int index) {
  // Contexts made before and after a backend selection can exist together, so the backends are
  // compared before one's list reaches the other. The valid indexes are 0 to count - 1, which
  // means an empty list fits none.
  return ctx && list && list->backend == ctx->backend && index >= 0 && index < list->count;
}

int ftdibus_get_strings(ftdibus_ctx* ctx, ftdibus_list* list, int index, char* manufacturer,
                        int mlen, char* description, int dlen, char* serial, int slen) {
  if (!ListFits(ctx, list, index)) return -1;
  return ctx->backend->get_strings(ctx->impl, list->impl, index, manufacturer, mlen, description,
                                   dlen, serial, slen);
}

int ftdibus_open_desc(ftdibus_ctx* ctx, int vid, int pid, const char* description,
                      const char* serial) {
  // With a null context the open calls answer -1, unlike the FTDIBUS_CALL functions below.
  return ctx ? ctx->backend->open_desc(ctx->impl, vid, pid, description, serial) : -1;
}

int ftdibus_open_index(ftdibus_ctx* ctx, int vid, int pid, int index) {
  return ctx ? ctx->backend->open_index(ctx->impl, vid, pid, index) : -1;
}

int ftdibus_open_dev(ftdibus_ctx* ctx, ftdibus_list* list, int index) {
  if (!ListFits(ctx, list, index)) return -1;
  return ctx->backend->open_dev(ctx->impl, list->impl, index);
}

// The calls on an open context: null answers FTDIBUS_ERR_UNAVAILABLE.
#define FTDIBUS_CALL(name, ...) \
  (ctx ? ctx->backend->name(ctx->impl, ##__VA_ARGS__) : FTDIBUS_ERR_UNAVAILABLE)

// FTDIBUS_CALL uses the name ctx directly, so each function using it must call its context
// parameter ctx. The ## drops the comma when there are no further arguments, as here.
int ftdibus_close(ftdibus_ctx* ctx) { return FTDIBUS_CALL(close); }
int ftdibus_read(ftdibus_ctx* ctx, uint8_t* data, int size) {
  return FTDIBUS_CALL(read, data, size);
}
int ftdibus_write(ftdibus_ctx* ctx, const uint8_t* data, int size) {
  return FTDIBUS_CALL(write, data, size);
}
int ftdibus_set_baudrate(ftdibus_ctx* ctx, int baud) { return FTDIBUS_CALL(set_baudrate, baud); }
int ftdibus_set_line_property(ftdibus_ctx* ctx, int bits, int stopBits, int parity) {
  return FTDIBUS_CALL(set_line_property, bits, stopBits, parity);
}
int ftdibus_set_flowctrl(ftdibus_ctx* ctx, int flow) { return FTDIBUS_CALL(set_flowctrl, flow); }
int ftdibus_set_rts(ftdibus_ctx* ctx, int on) { return FTDIBUS_CALL(set_rts, on); }
int ftdibus_purge(ftdibus_ctx* ctx) { return FTDIBUS_CALL(purge); }
int ftdibus_set_bitmode(ftdibus_ctx* ctx, uint8_t mask, uint8_t mode) {
  return FTDIBUS_CALL(set_bitmode, mask, mode);
}
int ftdibus_read_pins(ftdibus_ctx* ctx, uint8_t* pins) { return FTDIBUS_CALL(read_pins, pins); }
int ftdibus_set_latency(ftdibus_ctx* ctx, uint8_t ms) { return FTDIBUS_CALL(set_latency, ms); }
int ftdibus_chip_reset(ftdibus_ctx* ctx) { return FTDIBUS_CALL(chip_reset); }
// Written out instead of using FTDIBUS_CALL because a null context must answer -1 here.
int ftdibus_node_reset(ftdibus_ctx* ctx) { return ctx ? ctx->backend->node_reset(ctx->impl) : -1; }
int ftdibus_usb_speed(ftdibus_ctx* ctx) { return FTDIBUS_CALL(usb_speed); }
int ftdibus_eeprom_read(ftdibus_ctx* ctx) { return FTDIBUS_CALL(eeprom_read); }
int ftdibus_eeprom_decode(ftdibus_ctx* ctx, int verbose) {
  return FTDIBUS_CALL(eeprom_decode, verbose);
}
int ftdibus_eeprom_value(ftdibus_ctx* ctx, int name, int* value) {
  return FTDIBUS_CALL(eeprom_value, name, value);
}
int ftdibus_eeprom_initdefaults(ftdibus_ctx* ctx, const char* manufacturer, const char* product,
                                const char* serial) {
  return FTDIBUS_CALL(eeprom_initdefaults, manufacturer, product, serial);
}
int ftdibus_eeprom_erase(ftdibus_ctx* ctx) { return FTDIBUS_CALL(eeprom_erase); }
int ftdibus_eeprom_get_buf(ftdibus_ctx* ctx, uint8_t* buf, int size) {
  return FTDIBUS_CALL(eeprom_get_buf, buf, size);
}
int ftdibus_eeprom_set_buf(ftdibus_ctx* ctx, const uint8_t* buf, int size) {
  return FTDIBUS_CALL(eeprom_set_buf, buf, size);
}
int ftdibus_eeprom_write(ftdibus_ctx* ctx) { return FTDIBUS_CALL(eeprom_write); }
int ftdibus_eeprom_get_strings(ftdibus_ctx* ctx, char* manufacturer, int mlen, char* product,
                               int plen, char* serial, int slen) {
  return FTDIBUS_CALL(eeprom_get_strings, manufacturer, mlen, product, plen, serial, slen);
}

// Starting from 0xAAAA, each word is XORed in and the sum is then rotated left by one bit, so the
// order of the words matters. For the single word 0x1234 (bytes 0x34, 0x12), 0xAAAA becomes 0xB89E
// and, rotated, 0x713D. With words at 0 the result is 0xAAAA; otherwise image must hold at least 2
// * words bytes.
uint16_t ftdibus_eeprom_checksum(const uint8_t* image, int words) {
  uint16_t sum = 0xAAAA;
  for (int i = 0; i < words; ++i) {
    uint16_t word = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
    sum = static_cast<uint16_t>(sum ^ word);
    // The operands are promoted to int, so the cast drops the bit shifted past bit 15, while sum
    // >> 15 brings it back as bit 0.
    sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
  }
  return sum;
}

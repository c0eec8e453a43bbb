// The FTDI bus over libftdi1 (a cabinet). libusb's own codes that libftdi passes through are
// folded into the bus codes the link acts on: a chip that left the bus answers
// FTDIBUS_ERR_NO_DEVICE, a busy, timed-out or interrupted transfer FTDIBUS_ERR_BUSY.
#include <ftdi.h>
#include <libusb.h>
#include <stdlib.h>
#include <time.h>

#include "lightgun/ftdibus.h"

namespace {

// The link hands every backend an opaque pointer; here it is the ftdi_context that CtxNew got from
// ftdi_new.
ftdi_context* Ctx(void* ctx) { return static_cast<ftdi_context*>(ctx); }

// The codes folded here are negative, so a zero or positive result, such as the byte count from
// Write, passes through unchanged. So does a libftdi code that matches no case.
int BusCode(int code) {
  switch (code) {
    case LIBUSB_ERROR_NO_DEVICE: return FTDIBUS_ERR_NO_DEVICE;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_INTERRUPTED: return FTDIBUS_ERR_BUSY;
    default: return code;
  }
}

// The linked list that libftdi returns, plus an array over it so that an index leads straight to
// its device. The array borrows its pointers from the list nodes, so they are good only until
// ListFree.
struct DeviceList {
  ftdi_device_list* head;
  int count;
  libusb_device** devices;
};

void* CtxNew() { return ftdi_new(); }
// The context must not be null, since its usb_dev is read before anything else. An open device is
// closed before the context that holds its handle is freed.
void CtxFree(void* ctx) {
  if (Ctx(ctx)->usb_dev) ftdi_usb_close(Ctx(ctx));
  ftdi_free(Ctx(ctx));
}
const char* ErrorString(void* ctx) { return ftdi_get_error_string(Ctx(ctx)); }

// Takes a null list. The libftdi nodes go first, because their head pointer lives inside the
// struct freed last.
void ListFree(void* list) {
  DeviceList* l = static_cast<DeviceList*>(list);
  if (!l) return;
  ftdi_list_free(&l->head);
  free(l->devices);
  free(l);
}

// Answers the number of devices found and hands ownership of the list to the caller, who gives it
// back through ListFree. On a negative answer *list is left untouched and there is nothing to
// free.
int FindAll(void* ctx, int vid, int pid, void** list) {
  ftdi_device_list* head = nullptr;
  int n = ftdi_usb_find_all(Ctx(ctx), &head, vid, pid);
  if (n < 0) return n;
  DeviceList* l = static_cast<DeviceList*>(calloc(1, sizeof(DeviceList)));
  // At least one element is asked for, because calloc of zero elements may return null, which the
  // test below would take for a lack of memory.
  libusb_device** devices =
      static_cast<libusb_device**>(calloc(n > 0 ? n : 1, sizeof(libusb_device*)));
  // Either allocation may have worked alone; free accepts null, so both are released without
  // asking which one failed.
  if (!l || !devices) {
    ftdi_list_free(&head);
    free(l);
    free(devices);
    return -3;
  }
  int i = 0;
  // Bounded by the list's end and by n, so the array cannot overflow; count then holds what was
  // really copied.
  for (ftdi_device_list* d = head; d && i < n; d = d->next) devices[i++] = d->dev;
  l->head = head;
  l->count = i;
  l->devices = devices;
  *list = l;
  return i;
}

// The index is not checked: it must lie from 0 to one below the count that FindAll answered. The
// same holds for OpenDev.
int GetStrings(void* ctx, void* list, int index, char* m, int mlen, char* d, int dlen, char* s,
               int slen) {
  DeviceList* l = static_cast<DeviceList*>(list);
  return ftdi_usb_get_strings(Ctx(ctx), l->devices[index], m, mlen, d, dlen, s, slen);
}

int OpenDesc(void* ctx, int vid, int pid, const char* description, const char* serial) {
  return BusCode(ftdi_usb_open_desc(Ctx(ctx), vid, pid, description, serial));
}
int OpenIndex(void* ctx, int vid, int pid, int index) {
  // Refused before the cast, since -1 as an unsigned would become a huge index.
  if (index < 0) return -1;
  return BusCode(
      ftdi_usb_open_desc_index(Ctx(ctx), vid, pid, nullptr, nullptr, static_cast<unsigned>(index)));
}
int OpenDev(void* ctx, void* list, int index) {
  return BusCode(ftdi_usb_open_dev(Ctx(ctx), static_cast<DeviceList*>(list)->devices[index]));
}
int Close(void* ctx) { return BusCode(ftdi_usb_close(Ctx(ctx))); }

// Answers the bytes read, where 0 means an idle line and not an error. An idle call costs the
// caller about one millisecond (1000000 ns).
int Read(void* ctx, uint8_t* data, int size) {
  int n = ftdi_read_data(Ctx(ctx), data, size);
  if (n == 0) {
    // The chip answers an idle read at once with its status bytes only: wait a little, so an
    // idle reader does not spin.
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return n < 0 ? BusCode(n) : n;
}
int Write(void* ctx, const uint8_t* data, int size) {
  return BusCode(ftdi_write_data(Ctx(ctx), data, size));
}
int SetBaudrate(void* ctx, int baud) { return BusCode(ftdi_set_baudrate(Ctx(ctx), baud)); }
// The three settings are cast straight to libftdi's enums, so callers must pass libftdi's own
// numeric values.
int SetLineProperty(void* ctx, int bits, int stopBits, int parity) {
  return BusCode(ftdi_set_line_property(Ctx(ctx), static_cast<ftdi_bits_type>(bits),
                                        static_cast<ftdi_stopbits_type>(stopBits),
                                        static_cast<ftdi_parity_type>(parity)));
}
int SetFlowctrl(void* ctx, int flow) { return BusCode(ftdi_setflowctrl(Ctx(ctx), flow)); }
int SetRts(void* ctx, int on) { return BusCode(ftdi_setrts(Ctx(ctx), on)); }
int Purge(void* ctx) { return BusCode(ftdi_tcioflush(Ctx(ctx))); }
int SetBitmode(void* ctx, uint8_t mask, uint8_t mode) {
  return BusCode(ftdi_set_bitmode(Ctx(ctx), mask, mode));
}
int ReadPins(void* ctx, uint8_t* pins) { return BusCode(ftdi_read_pins(Ctx(ctx), pins)); }
int SetLatency(void* ctx, uint8_t ms) { return BusCode(ftdi_set_latency_timer(Ctx(ctx), ms)); }
int ChipReset(void* ctx) { return BusCode(ftdi_usb_reset(Ctx(ctx))); }
// Resets the USB device itself through libusb, whereas ChipReset sends a request to the FTDI chip.
// It needs an open handle and answers -1 without one.
int NodeReset(void* ctx) {
  if (!Ctx(ctx)->usb_dev) return -1;
  return BusCode(libusb_reset_device(Ctx(ctx)->usb_dev));
}
// A successful answer is libusb's speed code, for example 2 for full speed, and not a rate in
// bits.
int UsbSpeed(void* ctx) {
  if (!Ctx(ctx)->usb_dev) return FTDIBUS_ERR_UNAVAILABLE;
  return libusb_get_device_speed(libusb_get_device(Ctx(ctx)->usb_dev));
}
// Fills the context's EEPROM image from the chip. EepromDecode then parses that image, and
// EepromValue and EepromGetStrings read the result, so the calls go in that order.
int EepromRead(void* ctx) { return BusCode(ftdi_read_eeprom(Ctx(ctx))); }
int EepromDecode(void* ctx, int verbose) { return ftdi_eeprom_decode(Ctx(ctx), verbose); }
int EepromValue(void* ctx, int name, int* value) {
  return ftdi_get_eeprom_value(Ctx(ctx), static_cast<ftdi_eeprom_value>(name), value);
}
// libftdi's signature takes plain char pointers, hence the casts.
int EepromInitdefaults(void* ctx, const char* m, const char* p, const char* s) {
  return ftdi_eeprom_initdefaults(Ctx(ctx), const_cast<char*>(m), const_cast<char*>(p),
                                  const_cast<char*>(s));
}
int EepromErase(void* ctx) { return BusCode(ftdi_erase_eeprom(Ctx(ctx))); }
int EepromGetBuf(void* ctx, uint8_t* buf, int size) {
  return ftdi_get_eeprom_buf(Ctx(ctx), buf, size);
}
// Changes the image in the context; the chip keeps its old contents until EepromWrite.
int EepromSetBuf(void* ctx, const uint8_t* buf, int size) {
  return ftdi_set_eeprom_buf(Ctx(ctx), buf, size);
}
int EepromWrite(void* ctx) { return BusCode(ftdi_write_eeprom(Ctx(ctx))); }
int EepromGetStrings(void* ctx, char* m, int mlen, char* p, int plen, char* s, int slen) {
  return ftdi_eeprom_get_strings(Ctx(ctx), m, mlen, p, plen, s, slen);
}

// The initializers are positional and must follow the member order of ftdibus_backend. Swapping
// two functions of one signature, such as SetFlowctrl and SetRts, would still compile.
const ftdibus_backend kLibftdi = {
    "libftdi",       CtxNew,       CtxFree,         ErrorString,
    FindAll,         ListFree,     GetStrings,      OpenDesc,
    OpenIndex,       OpenDev,      Close,           Read,
    Write,           SetBaudrate,  SetLineProperty, SetFlowctrl,
    SetRts,          Purge,        SetBitmode,      ReadPins,
    SetLatency,      ChipReset,    NodeReset,       UsbSpeed,
    EepromRead,      EepromDecode, EepromValue,     EepromInitdefaults,
    EepromErase,     EepromGetBuf, EepromSetBuf,    EepromWrite,
    EepromGetStrings};

}  // namespace

const ftdibus_backend* ftdibus_libftdi_backend() { return &kLibftdi; }

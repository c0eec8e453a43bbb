// Gun firmware update (see gunfirmware.h).
#include "lightgun/gunfirmware.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "lightgun/ftdibus.h"
#include "lightgun/gunlink.h"

namespace {

// Runs a firmware job as a chain of steps that share one chip context and one image buffer.
// ir_FirmwareJobRun parses the file first, then opens the chip and runs the steps in state order;
// a step returns 0 or an error code, and the first nonzero code ends the chain. Flash commands are
// built as strings of pin levels, one byte per moment in time. Progress goes through SetProgress
// into the job, where the loop in ir_UpdateGunFirmware polls it. The variant sizes start at -1, so
// ir_SetGunVariant has to come before ir_UpdateGunFirmware.
constexpr const char* kDefaultFolder = "/zq/irgun/firmware/";
constexpr int kVendor = 0x0403, kProduct = 0x6001;
// Pin levels as bits of a written byte. kRelease and kSelect differ just in bit 0x40, the flash's
// select line: high ends a command, low starts one. Both keep clock and data high.
constexpr uint8_t kRelease = 0x4A, kSelect = 0x0A, kClock = 0x02, kData = 0x08, kDataOut = 0x20;

// Guards the folder, version and sizes below. It is not recursive, so code holding it must not
// call ir_FirmwareFolder or ImagePath, which lock it themselves.
std::mutex gSettingsLock;
std::string gFolder = kDefaultFolder;
int gVersion = 0, gDataSize = -1, gLastPage = -1;
// Copies of the newest progress for ir_FirmwareLastJob. They are atomics outside the lock because
// the update thread writes them while others read.
std::atomic<int> gLastState{0}, gLastResult{0}, gLastError{0};

// Nobody joins the thread, so the function passed in must own whatever it uses;
// ir_UpdateGunFirmware passes a shared pointer to its job.
void StartDetachedThread(std::function<void()> run) { std::thread(std::move(run)).detach(); }
std::atomic<irt_firmwareThreadStarter> gThreadStarter{StartDetachedThread};

// ---- Progress --------------------------------------------------------------------------------

// Sets state and progress (clamped to 0..1), and with result >= -2 the result and error too,
// under the job's mutex when the job is threaded.
void SetProgress(irt_firmwareJob* job, int state, double progress, int result = -3, int error = 0) {
  if (progress < 0.0) progress = 0.0;
  if (progress > 1.0) progress = 1.0;
  // Locked only for a threaded job, where another thread polls the fields; a job on the caller's
  // own thread has no second reader during its run.
  std::unique_lock<std::mutex> lock(job->lock, std::defer_lock);
  if (job->threaded) lock.lock();
  // The default result of -3 means "leave result and error alone". Both are stored before the
  // state, so a reader that sees state 11 finds the final result already there.
  if (result >= -2) {
    job->result = result;
    job->error = error;
    gLastResult = result;
    gLastError = error;
  }
  job->state = state;
  job->progress = progress;
  gLastState = state;
}

// Ends a step: 0 keeps going, anything else ends the job in state 11 with the step's state as
// its result.
int EndStep(irt_firmwareJob* job, int state, int error) {
  // A blank check that fails with -10 leaves state 11, result 6 and error -10. A step that
  // succeeds sets result -1 at once, so -1 means success of the whole job only together with state
  // 11.
  if (error != 0)
    SetProgress(job, IRFW_STATE_DONE, 1.0, state, error);
  else
    SetProgress(job, state, 1.0, -1, 0);
  return error;
}

// ---- Image -----------------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // tolower is undefined for negative values, which a plain char from a file may hold, hence the
  // cast to unsigned char.
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The byte at position i of a record's hex text (after the ':'), or -1.
int HexByte(const char* text, int i) {
  // Reads two characters whatever the first one is, so the caller checks the text's length
  // beforehand. A value of 0..255 cannot be confused with the -1.
  int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// ---- SPI through the bit-banged pins -----------------------------------------------------------

int SpiSend(ftdibus_ctx* ctx, const uint8_t* bytes, int length) {
  int rc = ftdibus_write(ctx, bytes, length);
  // A short write counts as a failure too, since the flash would have seen a command cut off in
  // the middle. The message prints bytes[0], so length must be at least 1.
  if (rc < 0 || rc != length) {
    fprintf(stderr, "write failed for 0x%x, error %d (%s)\n", bytes[0], rc,
            ftdibus_error_string(ctx));
    return IRFW_ERR_SPI;
  }
  return 0;
}

// A command frame of bits (most significant first) in 2 + 4 x bits bytes.
std::vector<uint8_t> CommandFrame(uint32_t value, int bits) {
  std::vector<uint8_t> f(static_cast<size_t>(2 + 4 * bits), 0);
  // Starting with a release ends a command that an earlier error left selected, so the drop of the
  // select line in the next byte starts a new one.
  f[0] = kRelease;
  f[1] = kSelect;
  // Each bit takes four bytes: clock high, high, low, low. Its data starts one byte before the
  // clock falls and lasts until one byte after it rises again, so it is steady over both edges.
  // For opcode 0x06 in 8 bits, k = 5 and 6 are set, which puts kData into bytes 23 to 30 of the
  // 34. The last bit's hold is cut at the end of the frame.
  for (int k = 0; k < bits; ++k) {
    f[static_cast<size_t>(2 + 4 * k)] |= kClock;
    f[static_cast<size_t>(3 + 4 * k)] |= kClock;
    if ((value >> (bits - 1 - k)) & 1)
      for (int b = 3 + 4 * k; b <= 6 + 4 * k && b < 2 + 4 * bits; ++b)
        f[static_cast<size_t>(b)] |= kData;
  }
  return f;
}

// Sends a one-byte flash command and then raises the select line, which is what makes a flash
// carry out commands such as write enable (0x06) or chip erase (0xC7).
int SpiCommand(ftdibus_ctx* ctx, uint8_t opcode) {
  if (!ctx) return IRFW_ERR_ARGUMENT;
  std::vector<uint8_t> f = CommandFrame(opcode, 8);
  int rc = SpiSend(ctx, f.data(), static_cast<int>(f.size()));
  uint8_t release = kRelease;
  return rc != 0 ? rc : SpiSend(ctx, &release, 1);
}

// Programs exactly one page, so data must hold 256 readable bytes. The address is cut to 24 bits
// behind the page program opcode 0x02.
int SpiProgramPage(ftdibus_ctx* ctx, int address, const uint8_t* data) {
  if (!ctx) return IRFW_ERR_ARGUMENT;
  std::vector<uint8_t> header =
      CommandFrame(0x02000000u | (static_cast<uint32_t>(address) & 0xFFFFFF), 32);
  int rc = SpiSend(ctx, header.data(), static_cast<int>(header.size()));
  if (rc != 0) return rc;
  // No release goes out between header and data, because raising the select line would end the
  // command before its data. The 256 bytes are 2048 bits of four bytes each, 8192 in all, with the
  // same clock and data pattern as CommandFrame; byte 8193 is the release that starts the
  // programming.
  std::vector<uint8_t> part(8193, 0);
  for (int j = 0; j < 2048; ++j) {
    part[static_cast<size_t>(4 * j)] |= kClock;
    part[static_cast<size_t>(4 * j + 1)] |= kClock;
    if ((data[j / 8] >> (7 - j % 8)) & 1)
      for (int b = 4 * j + 1; b <= 4 * j + 4 && b < 8192; ++b)
        part[static_cast<size_t>(b)] |= kData;
  }
  part[8192] = kRelease;
  return SpiSend(ctx, part.data(), 8193);
}

// Reads through opcode 0x03, which keeps delivering successive bytes for as long as the select
// line stays low and the clock runs. The release at the end stops it.
int SpiRead(ftdibus_ctx* ctx, int address, uint8_t* out, int length) {
  if (!ctx) return IRFW_ERR_ARGUMENT;
  std::vector<uint8_t> header =
      CommandFrame(0x03000000u | (static_cast<uint32_t>(address) & 0xFFFFFF), 32);
  int rc = SpiSend(ctx, header.data(), static_cast<int>(header.size()));
  if (rc != 0) return rc;
  for (int i = 0; i < length; ++i) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // The pins are sampled after the clock has gone high and before the next pair takes it low,
      // so every bit costs one write and one pin read, 128 of each for 16 bytes. Bits arrive most
      // significant first and are shifted in from the right.
      const uint8_t clock[2] = {kData, static_cast<uint8_t>(kData | kClock)};
      if ((rc = SpiSend(ctx, clock, 2)) != 0) return rc;
      uint8_t pins = 0;
      if (ftdibus_read_pins(ctx, &pins) < 0) return IRFW_ERR_IO;
      byte = static_cast<uint8_t>((byte << 1) | ((pins & kDataOut) ? 1 : 0));
    }
    out[i] = byte;
  }
  uint8_t release = kRelease;
  return SpiSend(ctx, &release, 1);
}

// ---- Steps -----------------------------------------------------------------------------------

int Open(ftdibus_ctx* ctx, const irt_firmwareJob* job) {
  ftdibus_list* list = nullptr;
  int count = ftdibus_find_all(ctx, kVendor, kProduct, &list);
  // A negative count is a library error and 0 means no chip; both end as IRFW_ERR_LIST, and only
  // the logged number tells them apart.
  if (count <= 0) {
    fprintf(stderr, "ftdi_usb_find_all failed: %d (%s)\n", count, ftdibus_error_string(ctx));
    ftdibus_list_free(list);
    return IRFW_ERR_LIST;
  }
  const char* who = job->index >= 0 ? "ir_Fprog_OpenIndex" : "ir_Fprog_OpenSerial";
  int found = -1;
  // An index of 0 or more wins over the serial. One past the end of the list leaves found at -1
  // and ends as IRFW_ERR_NOT_FOUND.
  if (job->index >= 0) {
    if (job->index < count) found = job->index;
  } else {
    for (int i = 0; i < count && found < 0; ++i) {
      char serial[FTDIBUS_STRING] = "";
      int rc = ftdibus_get_strings(ctx, list, i, nullptr, 0, nullptr, 0, serial, sizeof serial);
      // A chip whose strings cannot be read is skipped rather than ending the search, as the
      // wanted gun may come later in the list.
      if (rc < 0) {
        fprintf(stderr, "ftdi_usb_get_strings error failed, error %d (%s)\n", rc,
                ftdibus_error_string(ctx));
        continue;
      }
      // The match is exact and case-sensitive, and the first of several equal serials is taken.
      if (strcmp(serial, job->serial) == 0) found = i;
    }
  }
  // The chip is opened out of the list, so the list is freed only afterwards.
  int rc = found >= 0 ? ftdibus_open_dev(ctx, list, found) : 0;
  ftdibus_list_free(list);
  if (found < 0) {
    if (job->index >= 0)
      cmgr_print("Could not locate device with index %d\n", job->index);
    else
      cmgr_print("Could not locate device with serial %s\n", job->serial);
    return IRFW_ERR_NOT_FOUND;
  }
  // Failing to claim the chip is only logged; the mode, baud rate and purge calls below then
  // decide whether the job can go on.
  if (rc == FTDIBUS_ERR_NOT_CLAIMED) {
    cmgr_print("%s: Unable to claim ftdi device: %d (%s). Ignoring...\n", who, rc,
               ftdibus_error_string(ctx));
  } else if (rc < 0) {
    fprintf(stderr, "%s: Unable to open ftdi device: %d (%s)\n", who, rc,
            ftdibus_error_string(ctx));
    return IRFW_ERR_IO;
  }
  if (ftdibus_set_bitmode(ctx, 0xFF, FTDIBUS_BITMODE_BITBANG) < 0 ||
      ftdibus_set_baudrate(ctx, 115200) < 0 || ftdibus_purge(ctx) < 0)
    return IRFW_ERR_IO;
  return 0;
}

// Indexed by the chip type value of the EEPROM. EepromPrint checks the index against 9, so a
// longer table needs that limit changed as well.
const char* kChipTypes[9] = {"other", "", "AM", "", "BM", "2232C", "R", "2232H", "4232H"};

// Sets the progress of a job's EEPROM step (none without a job).
void EepromProgress(irt_firmwareJob* job, double progress) {
  if (job) SetProgress(job, IRFW_STATE_EEPROM, progress);
}

// Prints a failed library call's line with its code and text: the code.
int EepromFailed(ftdibus_ctx* ctx, const char* format, int rc) {
  // The format must take an int and then a string, in that order. Handing rc back lets callers log
  // and return in one statement.
  cmgr_print(format, rc, ftdibus_error_string(ctx));
  return rc;
}

// Bit-bang mode with all pins out at 230,400 baud, as the EEPROM is rewritten: 0, or -1.
int EepromLineSetUp(ftdibus_ctx* ctx) {
  if (ftdibus_set_bitmode(ctx, 0xFF, FTDIBUS_BITMODE_BITBANG) < 0 ||
      ftdibus_set_baudrate(ctx, 230400) < 0)
    return -1;
  cmgr_print("bitbang mode and baudrate set\n");
  return 0;
}

// Decodes the EEPROM read and takes the chip's serial from its decoded strings (whatever the
// layout of the chip's EEPROM): 0, or the library's code.
int EepromDecode(ftdibus_ctx* ctx, char* serial, int size) {
  int rc = ftdibus_eeprom_decode(ctx, 0);
  if (rc < 0) return EepromFailed(ctx, "ERR: ftdi_eeprom_decode() failed: %d (%s)\n", rc);
  rc = ftdibus_eeprom_get_strings(ctx, nullptr, 0, nullptr, 0, serial, size);
  if (rc < 0) return EepromFailed(ctx, "ERR: ftdi_eeprom_get_strings() failed: %d (%s)\n", rc);
  return 0;
}

// The decoded EEPROM's contents.
void EepromPrint(ftdibus_ctx* ctx) {
  // Starts from 0 and ignores the call's code, so a field that cannot be read does not stop the
  // printout or fail the step.
  auto value = [ctx](int name) {
    int v = 0;
    ftdibus_eeprom_value(ctx, name, &v);
    return v;
  };
  auto flag = [&](int name) { return value(name) ? "true" : "false"; };
  char manufacturer[FTDIBUS_STRING] = "", product[FTDIBUS_STRING] = "", serial[FTDIBUS_STRING] = "";
  ftdibus_eeprom_get_strings(ctx, manufacturer, sizeof manufacturer, product, sizeof product,
                             serial, sizeof serial);
  int type = value(FTDIBUS_EEPROM_CHIP_TYPE);
  cmgr_print("%s\n", "\n\nEEPROM Contents:\n------------------");
  cmgr_print("vid:pid - %04X:%04X\n", value(FTDIBUS_EEPROM_VENDOR_ID),
             value(FTDIBUS_EEPROM_PRODUCT_ID));
  cmgr_print("self_powered: %s\n", flag(FTDIBUS_EEPROM_SELF_POWERED));
  cmgr_print("remote_wakeup: %s\n", flag(FTDIBUS_EEPROM_REMOTE_WAKEUP));
  cmgr_print("chip_type: %s\n", type >= 0 && type < 9 ? kChipTypes[type] : "other");
  cmgr_print("max_power: %d\n", value(FTDIBUS_EEPROM_MAX_POWER));
  cmgr_print("use_serial: %d\n", value(FTDIBUS_EEPROM_USE_SERIAL));
  cmgr_print("change_usb_version: %s\n", flag(FTDIBUS_EEPROM_USE_USB_VERSION));
  cmgr_print("usb_version: %d\n", value(FTDIBUS_EEPROM_USB_VERSION));
  cmgr_print("manufacturer: %s\n", manufacturer);
  cmgr_print("product: %s\n", product);
  cmgr_print("serial: %s\n", serial);
  cmgr_print("\n");
}

// Sets the gun's image as the EEPROM buffer, writes it and sets the latency timer: 0, or the
// library's code.
int EepromWriteImage(ftdibus_ctx* ctx, irt_firmwareJob* job, const uint8_t* image) {
  // The buffer has to be set first, since the write call takes no data itself. With a null job, as
  // ir_RewriteFtdiEeprom passes, the progress calls do nothing.
  int rc = ftdibus_eeprom_set_buf(ctx, image, IRFW_EEPROM_SIZE);
  if (rc < 0) return EepromFailed(ctx, "ftdi_set_eeprom_buf: %d (%s)\n", rc);
  if ((rc = ftdibus_eeprom_write(ctx)) < 0)
    return EepromFailed(ctx, "ftdi_write_eeprom: %d (%s)\n", rc);
  EepromProgress(job, 0.5);
  if ((rc = ftdibus_set_latency(ctx, 16)) < 0)
    return EepromFailed(ctx, "ftdi_set_latency_timer: %d (%s)\n", rc);
  EepromProgress(job, 0.6);
  return 0;
}

// The job's EEPROM rewrite. The chip's serial comes from its decoded strings, so the raw
// EEPROM buffer is not taken.
int EepromStep(ftdibus_ctx* ctx, irt_firmwareJob* job) {
  // The step returns IRFW_ERR_IO or a code of the FTDI library, so an error that comes with result
  // 4 is not always one of the IRFW_ERR values.
  if (EepromLineSetUp(ctx) != 0) return IRFW_ERR_IO;
  EepromProgress(job, 0.1);
  cmgr_print("read eeprom...\n");
  int rc = ftdibus_eeprom_read(ctx);
  if (rc < 0) return EepromFailed(ctx, "ERR: ftdi_read_eeprom() failed: %d (%s)\n", rc);
  int size = 0, type = 0;
  if ((rc = ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_SIZE, &size)) < 0)
    return EepromFailed(ctx, "ERR: ftdi_get_eeprom_value (CHIP_SIZE): %d (%s)\n", rc);
  ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_TYPE, &type);
  cmgr_print("Chip type %d ftdi_eeprom_size: %d\n", type, size);
  EepromProgress(job, 0.2);
  cmgr_print("decode eeprom...\n");
  char serial[FTDIBUS_STRING] = "";
  // The serial has to be taken before the erase below, after which the chip no longer holds it.
  // The new image is built from it in local memory, so only the erase and the write remain to be
  // done then.
  if ((rc = EepromDecode(ctx, serial, sizeof serial)) < 0) return rc;
  EepromProgress(job, 0.3);
  EepromPrint(ctx);
  cmgr_print("setup new eeprom data (serial# %s)\n", serial);
  uint8_t image[IRFW_EEPROM_SIZE];
  ir_EepromImage(serial, image);
  EepromProgress(job, 0.4);
  ftdibus_eeprom_initdefaults(ctx, nullptr, nullptr, nullptr);
  if ((rc = ftdibus_eeprom_erase(ctx)) < 0)
    return EepromFailed(ctx, "ftdi_erase_eeprom: %d (%s)\n", rc);
  return EepromWriteImage(ctx, job, image);
}

// Erases the whole flash twice. The flash's status is not polled: each pass simply waits seven
// seconds, and the blank check that follows tells whether the erase worked. A failed command does
// not cut the waits short; the first error is kept and returned at the end.
int Erase(ftdibus_ctx* ctx, irt_firmwareJob* job) {
  int error = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int rc = SpiCommand(ctx, 0x06);
    if (rc == 0) rc = SpiCommand(ctx, 0xC7);
    if (rc == 0) rc = SpiCommand(ctx, 0x04);
    if (rc != 0 && error == 0) error = rc;
    for (int s = 0; s < 7; ++s) {
      cmgr_sleep_ms(1000);
      // Counts the seconds over both passes: the first second of pass 1 gives (7 + 0 + 1) / 14,
      // about 0.57.
      SetProgress(job, IRFW_STATE_ERASE, (pass * 7 + s + 1) / 14.0);
    }
  }
  return error;
}

// Reads page 0 and the last page in 16-byte reads and compares them with expected (null: blank).
int CheckPages(ftdibus_ctx* ctx, irt_firmwareJob* job, int state, const uint8_t* expected) {
  // With lastPage 283 the second page covers addresses 72448 to 72703. The image is indexed by the
  // same addresses, so it must reach (lastPage + 1) x 256 bytes, which ir_FirmwareJobRun sees to.
  // The pages between are not read back here.
  const int pages[2] = {0, job->lastPage};
  int done = 0;
  for (int page : pages) {
    for (int offset = 0; offset < IRFW_PAGE; offset += 16) {
      int address = page * IRFW_PAGE + offset;
      uint8_t bytes[16];
      int rc = SpiRead(ctx, address, bytes, 16);
      if (rc != 0) return rc;
      for (int i = 0; i < 16; ++i) {
        // Erased flash reads as 0xFF, which is the value wanted when there is no image.
        uint8_t want = expected ? expected[address + i] : 0xFF;
        if (bytes[i] == want) continue;
        if (!expected) return IRFW_ERR_NOT_BLANK;
        // The logged offset is the start of the 16-byte read, not the position of the differing
        // byte.
        cmgr_print("offset (%d) : 0x%02X  -  0x%02X\n", address, bytes[i], want);
        return IRFW_ERR_MISMATCH;
      }
      // Two pages of 256 bytes make 512, so the fraction ends at 1.0.
      done += 16;
      SetProgress(job, state, done / 512.0);
    }
  }
  return 0;
}

// Writes whole pages, so the last one also sends what lies in the image after dataSize: 72668
// bytes take 284 pages, the last at 72448. As in Erase, the first error is kept while the loop
// runs on. A dataSize of 0 writes nothing and never reaches the division.
int Program(ftdibus_ctx* ctx, irt_firmwareJob* job, const uint8_t* image) {
  int error = 0;
  for (int offset = 0; offset < job->dataSize; offset += IRFW_PAGE) {
    // A flash drops its write enable after each program command, so it is sent anew for every
    // page.
    int rc = SpiCommand(ctx, 0x06);
    if (rc == 0) rc = SpiProgramPage(ctx, offset, image + offset);
    if (rc == 0) rc = SpiCommand(ctx, 0x04);
    if (rc != 0 && error == 0) error = rc;
    // Gives the flash time to finish the page, as its status is not polled; a command sent while
    // it is still busy would be ignored.
    cmgr_sleep_ms(10);
    SetProgress(job, IRFW_STATE_PROGRAM, static_cast<double>(offset) / job->dataSize);
  }
  return error;
}

// Plain bytes without a closing zero, so the length 5 is passed along with them.
const uint8_t kChecksumRequest[5] = {'W', '4', 'z', '0', '5'};
const uint8_t kCameraReset[5] = {'W', '1', 'z', '0', '2'};

int WriteAll(ftdibus_ctx* ctx, const uint8_t* bytes, int length) {
  return ftdibus_write(ctx, bytes, length) == length ? 0 : IRFW_ERR_IO;
}

// The chip is reset, not its USB node: a node reset would take the gun link's own connection
// to the gun away.
int Restart(ftdibus_ctx* ctx, irt_firmwareJob* job) {
  // Leaves bit-bang mode first, since the serial settings below mean nothing while the pins are
  // driven directly. Results of these calls are not checked; a line that was not set up shows
  // itself below as a failed write or a missing answer.
  ftdibus_set_bitmode(ctx, 0xFF, FTDIBUS_BITMODE_RESET);
  ftdibus_chip_reset(ctx);
  cmgr_sleep_ms(3000);
  ftdibus_set_line_property(ctx, FTDIBUS_BITS_8, FTDIBUS_STOP_BIT_1, FTDIBUS_PARITY_NONE);
  ftdibus_set_flowctrl(ctx, FTDIBUS_FLOW_NONE);
  ftdibus_set_rts(ctx, 1);
  ftdibus_set_baudrate(ctx, job->baud);
  ftdibus_purge(ctx);
  for (int i = 0; i < 10; ++i)
    if (WriteAll(ctx, kChecksumRequest, 5) != 0) return IRFW_ERR_IO;
  uint8_t buffer[64];
  int empty = 0;
  // Waits for the first sign of life: ten empty or failed reads give up. The bytes of the first
  // good read are dropped, and a 'z' among them does not count below.
  while (ftdibus_read(ctx, buffer, 16) <= 0) {
    if (++empty >= 10) {
      cmgr_print("FPGA appears to be dead. Bad flash? Bad baudrate?\n");
      return IRFW_ERR_NO_ANSWER;
    }
  }
  // The gun counts as running once three 'z' have come in, in however many reads. The limit is on
  // reads, empty ones included, so a gun that is silent or sends other bytes cannot hold the job
  // for ever.
  int z = 0;
  for (int reads = 0; z < 3; ++reads) {
    if (reads >= 20480) {
      cmgr_print("FPGA appears to be dead. Bad flash? Bad baudrate?\n");
      return IRFW_ERR_NO_ANSWER;
    }
    int n = ftdibus_read(ctx, buffer, 64);
    for (int i = 0; i < n; ++i) z += buffer[i] == 'z';
  }
  SetProgress(job, IRFW_STATE_RESTART, 1.0);
  return 0;
}

// Picks the gun's answer out of its serial stream: an 'S' followed by four hex digits, so "S1A2B"
// reports 0x1A2B. The first complete answer decides; a mismatch is not asked for again.
int Checksum(ftdibus_ctx* ctx, uint16_t expected) {
  if (WriteAll(ctx, kCameraReset, 5) != 0 || WriteAll(ctx, kChecksumRequest, 5) != 0)
    return IRFW_ERR_IO;
  bool collecting = false;
  char digits[5] = {};
  int have = 0, empty = 0;
  for (long total = 0; total < 100000;) {
    uint8_t c;
    int n = ftdibus_read(ctx, &c, 1);
    if (n <= 0) {
      // Five empty reads in a row mean no answer. Empty reads do not raise total, so without this
      // count a silent gun would keep the loop going.
      if (++empty >= 5) return IRFW_ERR_NO_ANSWER;
      continue;
    }
    empty = 0;
    ++total;
    // Repeats the request after every 1000 bytes received, in case the earlier one was lost among
    // other traffic.
    if (total % 1000 == 0 && WriteAll(ctx, kChecksumRequest, 5) != 0) return IRFW_ERR_IO;
    // An 'S' always restarts the digits, so an answer that was cut off is dropped when the next
    // one begins. 'S' is no hex digit and cannot be part of the value.
    if (c == 'S') {
      collecting = true;
      have = 0;
      continue;
    }
    if (!collecting || c == '\r') continue;
    digits[have++] = static_cast<char>(c);
    if (have < 4) continue;
    digits[4] = '\0';
    unsigned reported = static_cast<unsigned>(strtoul(digits, nullptr, 16));
    if ((reported & 0xFFFF) != expected) {
      cmgr_print("Checksum mismatch: gun 0x%04X, image 0x%04X\n", reported, expected);
      return IRFW_ERR_MISMATCH;
    }
    return 0;
  }
  return IRFW_ERR_NO_ANSWER;
}

// Frees the context, so it has to be the last use of it. Runs after a failed step as well as after
// a good one.
void Finish(ftdibus_ctx* ctx) {
  if (!ctx) return;
  ftdibus_chip_reset(ctx);
  ftdibus_close(ctx);
  ftdibus_free(ctx);
}

// Only the low byte of the version counts: 0x1A gives "prom_1a.mcs", and so does 0x11A. The folder
// already ends in '/'.
std::string ImagePath(int version) {
  char name[32];
  snprintf(name, sizeof name, "prom_%02x.mcs", version & 0xFF);
  return std::string(ir_FirmwareFolder()) + name;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

void ir_FirmwareFolderSet(const char* folder) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  gFolder = folder && *folder ? folder : kDefaultFolder;
  // The folder is never empty at this point, so back() is valid. The added '/' lets ImagePath
  // append the file name directly.
  if (gFolder.back() != '/') gFolder += '/';
}

const char* ir_FirmwareFolder() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  // Each thread has its own copy, so the returned pointer outlives the lock and a change of the
  // setting. It holds until the same thread calls this again.
  thread_local std::string copy;
  copy = gFolder;
  return copy.c_str();
}

int ir_GetLatestFirmware() {
  DIR* dir = opendir(ir_FirmwareFolder());
  if (!dir) return 0;
  int newest = 0;
  while (dirent* entry = readdir(dir)) {
    unsigned version = 0;
    char tail[8] = "";
    // "prom_1a.mcs" has 11 characters and reads as version 0x1a with the tail ".mcs". The length
    // check turns away names with one digit or with anything after the ending. Version 0 is never
    // greater than newest, so prom_00.mcs gives the same 0 as an empty folder.
    if (strlen(entry->d_name) == 11 && sscanf(entry->d_name, "prom_%2x%7s", &version, tail) == 2 &&
        strcmp(tail, ".mcs") == 0 && static_cast<int>(version) > newest)
      newest = static_cast<int>(version);
  }
  closedir(dir);
  return newest;
}

int ir_SetGunVariant(int version, int variant) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  gVersion = version;
  // The last page is the one that holds the last data byte: 72667 / 256 = 283 and 149515 / 256 =
  // 584. Program goes by the size, CheckPages and the checksum by the page, so both numbers must
  // change together. Another variant is no error here; its -1 sizes make ir_UpdateGunFirmware
  // refuse.
  if (variant == 0) {
    gDataSize = 72668;
    gLastPage = 283;
  } else if (variant == 1) {
    gDataSize = 149516;
    gLastPage = 584;
  } else {
    gDataSize = gLastPage = -1;
  }
  return 0;
}

int ir_GetFirmwareImage() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  // This is just the number stored by ir_SetGunVariant; an update uses the version passed to it
  // instead.
  return gVersion;
}

void ir_FirmwareLastJob(int* state, int* result, int* error) {
  // These are three separate loads, so during a running job they may come from different moments.
  // The state is read first, matching the order in SetProgress.
  if (state) *state = gLastState;
  if (result) *result = gLastResult;
  if (error) *error = gLastError;
}

// ---- Image files -------------------------------------------------------------------------------

int ir_ParseMcs(const char* path, uint8_t* buffer, int size) {
  FILE* f = fopen(path, "r");
  if (!f) return IRFW_ERR_NO_FILE;
  // Addresses the file leaves out then hold 0xFF, the same as erased flash. If the file cannot be
  // opened, the buffer stays untouched.
  memset(buffer, 0xFF, static_cast<size_t>(size));
  std::string record;
  uint32_t base = 0;
  int end = 0, line = 0, result = 0;
  bool data = false;
  int c = 0;
  // Records are split at any whitespace. A last record without a newline still gets parsed,
  // because c is tested only after the record has been handled.
  while (result == 0 && c != EOF) {
    record.clear();
    while ((c = fgetc(f)) != EOF && !isspace(c)) record += static_cast<char>(c);
    if (record.empty()) continue;
    // Counts records, so blank lines do not add to the number in the message.
    ++line;
    // ':' count(2) address(4) type(2) data(2 x count) sum(2)
    const char* r = record.c_str();
    int length = static_cast<int>(record.size());
    // A record is ':' plus pairs of digits, so its length is odd and at least 11.
    // ":02000004001AE0" has 15 characters, which is 11 + 2 x 2 for its count of 2. Checking
    // lengths first keeps HexByte inside the text.
    bool bad = length > IRFW_RECORD_MAX || r[0] != ':' || length < 11 || (length - 1) % 2 != 0;
    int count = bad ? 0 : HexByte(r + 1, 0);
    int type = bad ? 0 : HexByte(r + 1, 3);
    int hi = bad ? 0 : HexByte(r + 1, 1), lo = bad ? 0 : HexByte(r + 1, 2);
    if (!bad && (count < 0 || type < 0 || hi < 0 || lo < 0 || 11 + 2 * count > length)) bad = true;
    std::vector<int> bytes;
    for (int i = 0; !bad && i < count; ++i) {
      int b = HexByte(r + 9, i);
      if (b < 0) bad = true;
      bytes.push_back(b);
    }
    if (bad) {
      cmgr_print("PROM file %s: damaged record at line %d\n", path, line);
      result = IRFW_ERR_NO_DATA;
      break;
    }
    uint32_t offset = static_cast<uint32_t>(hi << 8 | lo);
    if (type == 0x00) {
      data = data || count > 0;
      for (int i = 0; i < count; ++i) {
        // The sum is taken in 64 bits, as a high base plus offset could wrap in 32 bits and land
        // at the start of the buffer. Bytes beyond the buffer are dropped; a file with nothing
        // else returns 0.
        uint64_t at = static_cast<uint64_t>(base) + offset + static_cast<uint32_t>(i);
        if (at >= static_cast<uint64_t>(size)) continue;
        buffer[at] = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        if (static_cast<int>(at) + 1 > end) end = static_cast<int>(at) + 1;
      }
    } else if (type == 0x04 && count == 2) {
      // Type 04 gives the upper 16 bits of the address: data bytes 00 1A make the base 0x1A0000.
      // It applies to the data records after it until another one replaces it.
      base = static_cast<uint32_t>(bytes[0] << 24 | bytes[1] << 16);
    } else if (type == 0x02 && count == 2) {
      // Type 02 gives a segment, counted in units of 16 bytes: 0x1000 makes the base 0x10000.
      base = static_cast<uint32_t>((bytes[0] << 8 | bytes[1]) << 4);
    } else if (type == 0x01) {
      // The end record stops the parse, and whatever follows it is ignored. Types not named here
      // are passed over.
      break;
    }
  }
  fclose(f);
  if (result != 0) return result;
  return data ? end : 0;
}

uint16_t ir_ImageChecksum(const uint8_t* buffer, int bytes) {
  // Bytes 01 02 03 04 give 0x0201 + 0x0403 = 0x0604. The sum wraps at 16 bits, and the last byte
  // of an odd count is left out.
  uint16_t sum = 0;
  for (int i = 0; i + 1 < bytes; i += 2)
    sum = static_cast<uint16_t>(sum + (buffer[i] | buffer[i + 1] << 8));
  return sum;
}

// Stops at 63 words because the 64th, bytes 126 and 127, holds the checksum itself.
uint16_t ir_EepromChecksum(const uint8_t* image) { return ftdibus_eeprom_checksum(image, 63); }

void ir_EepromImage(const char* serial, uint8_t* image) {
  static const uint8_t kHeader[14] = {0x04, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00,
                                      0x06, 0xA0, 0xFA, 0x08, 0x00, 0x00, 0x02};
  static const char* kManufacturer = "Kolvane, Inc.";
  static const char* kProduct = "IRTrack - Rev. 2";
  memset(image, 0, IRFW_EEPROM_SIZE);
  memcpy(image, kHeader, sizeof kHeader);
  // String descriptors: manufacturer at 0x1A, product after it, the serial's characters at 96.
  auto put = [&](int at, const char* text, int length) {
    image[at] = static_cast<uint8_t>(2 + 2 * length);
    image[at + 1] = 0x03;
    for (int i = 0; i < length; ++i) image[at + 2 + 2 * i] = static_cast<uint8_t>(text[i]);
    return at + 2 + 2 * length;
  };
  int m = static_cast<int>(strlen(kManufacturer)), p = static_cast<int>(strlen(kProduct));
  int manufacturerAt = 0x1A;
  // The 13-character manufacturer takes 28 bytes, which puts the product at 54; its 16 characters
  // end at 88. The serial starts at 94, so the two texts together can grow by three characters at
  // most before they run into it.
  int productAt = put(manufacturerAt, kManufacturer, m);
  put(productAt, kProduct, p);
  // A short or null serial is filled up with blanks, and a longer one is cut to 8 characters,
  // because the descriptor has a fixed size.
  char s[9] = "        ";
  for (int i = 0; i < 8 && serial && serial[i]; ++i) s[i] = serial[i];
  int serialAt = 94;
  put(serialAt, s, 8);  // characters at 96, 98, ..., 110; an empty descriptor at 112
  // Each string has a pair here: its position with bit 0x80 set, and its descriptor length. The
  // manufacturer gives 0x9A and 28, the product 0xB6 and 34, the serial 0xDE and 18. Positions
  // must stay below 128 for the bit to be free.
  image[14] = static_cast<uint8_t>(0x80 | manufacturerAt);
  image[15] = static_cast<uint8_t>(2 + 2 * m);
  image[16] = static_cast<uint8_t>(0x80 | productAt);
  image[17] = static_cast<uint8_t>(2 + 2 * p);
  image[18] = static_cast<uint8_t>(0x80 | serialAt);
  image[19] = 18;
  image[20] = 0x23;
  image[21] = 0x17;
  image[22] = 0x06;
  image[23] = 0x00;
  image[112] = 0x02;
  image[113] = 0x03;
  // Has to come after all other bytes are set, since any later change to bytes 0 to 125 would make
  // the sum wrong. It is stored low byte first.
  uint16_t sum = ir_EepromChecksum(image);
  image[126] = static_cast<uint8_t>(sum & 0xFF);
  image[127] = static_cast<uint8_t>(sum >> 8);
}

int ir_RewriteFtdiEeprom() {
  // The owner frees the context on every return below.
  std::unique_ptr<ftdibus_ctx, void (*)(ftdibus_ctx*)> owner(ftdibus_new(), ftdibus_free);
  ftdibus_ctx* ctx = owner.get();
  if (!ctx) return -1;
  ftdibus_list* list = nullptr;
  int count = ftdibus_find_all(ctx, kVendor, kProduct, &list);
  // Opens a chip only when it is the single one present, as there is no serial or index here to
  // tell which of several is meant.
  int rc = count == 1 ? ftdibus_open_dev(ctx, list, 0) : 0;
  ftdibus_list_free(list);
  if (count != 1) {
    cmgr_print("Did not find exactly one FTDI chip (found: %d)\n", count);
    return -1;
  }
  if (rc < 0 && rc != FTDIBUS_ERR_NOT_CLAIMED) {
    cmgr_print("ERR: unable to open ftdi device: %d (%s)\n", rc, ftdibus_error_string(ctx));
    return -1;
  }
  cmgr_print("properly opened ftdi device\n");
  if (EepromLineSetUp(ctx) != 0) return -1;
  if ((rc = ftdibus_eeprom_read(ctx)) < 0) {
    EepromFailed(ctx, "ftdi_read_eeprom: %d (%s)\n", rc);
    return -1;
  }
  int size = 0;
  // A negative size is taken as an empty EEPROM, so there would be no serial to keep and the
  // rewrite stops before anything is written.
  if (ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_SIZE, &size) < 0 || size < 0) {
    cmgr_print("No EEPROM found or EEPROM empty\n");
    cmgr_print("On empty EEPROM, use -w option to write default values\n");
    return -1;
  }
  char serial[FTDIBUS_STRING] = "";
  if (EepromDecode(ctx, serial, sizeof serial) < 0) return -1;
  EepromPrint(ctx);
  uint8_t image[IRFW_EEPROM_SIZE];
  ir_EepromImage(serial, image);
  cmgr_print("write FTDI eeprom...\n");
  // Unlike EepromStep, this writes without setting defaults or erasing first.
  return EepromWriteImage(ctx, nullptr, image) < 0 ? -1 : 0;
}

// ---- Jobs --------------------------------------------------------------------------------------

int ir_FirmwareJobRun(irt_firmwareJob* job) {
  // An empty serial is accepted when an index is given. These failures end the job with result 1
  // before a chip is touched.
  int early = (!job->serial[0] && job->index < 0) || !job->path[0] ? IRFW_ERR_ARGUMENT
              : job->dataSize < 0 || job->lastPage < 0             ? IRFW_ERR_SIZE
                                                                   : 0;
  ftdibus_ctx* ctx = early ? nullptr : ftdibus_new();
  if (!early && !ctx) early = IRFW_ERR_CONTEXT;
  if (early) {
    EndStep(job, IRFW_STATE_STARTED, early);
    return job->result;
  }
  SetProgress(job, IRFW_STATE_STARTED, 0.0);
  // Twice the data size leaves room to read the last page in full, and the second bound covers
  // lastPage for CheckPages and the checksum. For 72668 bytes and page 283 the sizes are 145336
  // and 72704, so the first one holds.
  size_t size = 2 * static_cast<size_t>(job->dataSize);
  if (size < static_cast<size_t>(job->lastPage + 1) * IRFW_PAGE)
    size = static_cast<size_t>(job->lastPage + 1) * IRFW_PAGE;
  std::vector<uint8_t> image(size, 0xFF);
  int rc = 0, state = IRFW_STATE_PARSE;
  SetProgress(job, state, 0.0);
  // The file is parsed before the chip is opened, so a missing or damaged image ends the job with
  // the gun's flash still as it was.
  int parsed = ir_ParseMcs(job->path, image.data(), static_cast<int>(size));
  if (parsed == IRFW_ERR_NO_FILE) cmgr_print("PROM file not found : %s\n", job->path);
  rc = parsed < 0 ? parsed : parsed == 0 ? IRFW_ERR_NO_DATA : 0;
  // Covers whole pages up to lastPage, so the 0xFF filling after the data is part of the sum.
  uint16_t checksum = ir_ImageChecksum(image.data(), (job->lastPage + 1) * IRFW_PAGE);
  if (rc == 0) EndStep(job, state, 0);
  if (rc == 0) {
    state = IRFW_STATE_OPEN;
    SetProgress(job, state, 0.0);
    if ((rc = Open(ctx, job)) == 0) EndStep(job, state, 0);
  }
  if (rc == 0 && job->eeprom) {
    state = IRFW_STATE_EEPROM;
    if ((rc = EepromStep(ctx, job)) == 0) EndStep(job, state, 0);
  }
  struct Step {
    int state;
    int (*run)(ftdibus_ctx*, irt_firmwareJob*, const uint8_t*, uint16_t);
  };
  // The order matters: each step relies on the one before, and from the erase on a failure may
  // leave the gun without a complete image. The lambdas capture nothing, so they convert to the
  // plain function pointer in Step.
  static const Step kSteps[] = {
      {IRFW_STATE_ERASE,
       [](ftdibus_ctx* c, irt_firmwareJob* j, const uint8_t*, uint16_t) { return Erase(c, j); }},
      {IRFW_STATE_BLANK, [](ftdibus_ctx* c, irt_firmwareJob* j, const uint8_t*,
                            uint16_t) { return CheckPages(c, j, IRFW_STATE_BLANK, nullptr); }},
      {IRFW_STATE_PROGRAM, [](ftdibus_ctx* c, irt_firmwareJob* j, const uint8_t* i,
                              uint16_t) { return Program(c, j, i); }},
      {IRFW_STATE_VERIFY, [](ftdibus_ctx* c, irt_firmwareJob* j, const uint8_t* i,
                             uint16_t) { return CheckPages(c, j, IRFW_STATE_VERIFY, i); }},
      {IRFW_STATE_RESTART,
       [](ftdibus_ctx* c, irt_firmwareJob* j, const uint8_t*, uint16_t) { return Restart(c, j); }},
      {IRFW_STATE_CHECKSUM, [](ftdibus_ctx* c, irt_firmwareJob*, const uint8_t*,
                               uint16_t sum) { return Checksum(c, sum); }},
  };
  for (const Step& step : kSteps) {
    if (rc != 0) break;
    state = step.state;
    SetProgress(job, state, 0.0);
    if ((rc = step.run(ctx, job, image.data(), checksum)) == 0) EndStep(job, state, 0);
  }
  // The chip is closed before state 11 is set, so a caller that waits for that state finds it free
  // for the next job.
  Finish(ctx);
  if (rc != 0)
    EndStep(job, state, rc);
  else
    SetProgress(job, IRFW_STATE_DONE, 1.0, -1, 0);
  return job->result;
}

int ir_ProgramGun(const char* serial, const char* path, int baud, int dataSize, int lastPage) {
  // Zeroed, so the job is not threaded and leaves the EEPROM alone. Texts too long for their
  // fields are cut, and a null serial becomes "" and fails as IRFW_ERR_ARGUMENT.
  irt_firmwareJob job{};
  snprintf(job.serial, sizeof job.serial, "%s", serial ? serial : "");
  snprintf(job.path, sizeof job.path, "%s", path ? path : "");
  job.index = -1;
  job.baud = baud;
  job.dataSize = dataSize;
  job.lastPage = lastPage;
  job.result = -2;
  return ir_FirmwareJobRun(&job);
}

int ir_UpdateGunFirmware(const char* serial, int threaded, int version) {
  // Shared with the update thread, which may still be inside ir_FirmwareJobRun for a moment after
  // this function has seen state 11 and returned.
  auto job = std::make_shared<irt_firmwareJob>();
  snprintf(job->serial, sizeof job->serial, "%s", serial ? serial : "");
  snprintf(job->path, sizeof job->path, "%s", ImagePath(version).c_str());
  job->index = -1;
  job->baud = 1500000;
  {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    job->dataSize = gDataSize;
    job->lastPage = gLastPage;
  }
  job->threaded = threaded ? 1 : 0;
  // Returns before any progress is set, so ir_FirmwareLastJob goes on showing the job before this
  // one.
  if (job->dataSize < 0 || job->lastPage < 0) {
    cmgr_print("Firmware update failed. Invalid data/page size.\n");
    return -1;
  }
  job->state = IRFW_STATE_CREATED;
  job->result = -2;
  job->progress = 0.0;
  bool started = true;
  if (job->threaded) {
    sigset_t old;
    // A new thread inherits the signal mask of the one that starts it, so the mask is set before
    // the start. The restore stands after the catch to cover both outcomes.
    ThreadBlockStopRequests(&old);
    try {
      gThreadStarter.load()([job] { ir_FirmwareJobRun(job.get()); });
    } catch (const std::exception& e) {
      // No thread to be had (std::system_error), or no memory for its start: the job fails in
      // its start, as it does when its own start finds no context.
      cmgr_print("Firmware update: cannot start the update thread (%s)\n", e.what());
      EndStep(job.get(), IRFW_STATE_STARTED, IRFW_ERR_THREAD);
      started = false;
    }
    ThreadRestoreSignals(&old);
  } else {
    ir_FirmwareJobRun(job.get());
  }
  // The progress line; a job run on this thread has ended already and shows its last state.
  while (started) {
    int state;
    double progress;
    {
      // State and progress are read under one lock so that the pair belongs together.
      std::lock_guard<std::mutex> lock(job->lock);
      state = job->state;
      progress = job->progress;
    }
    cmgr_print("\rSTATE: %2d/%d  | COMPLETE %3.1f%%     ", state, IRFW_STATE_DONE,
               progress * 100.0);
    fflush(stdout);
    if (state == IRFW_STATE_DONE) break;
    cmgr_sleep_ms(33);
  }
  if (started) cmgr_print("\n");
  std::lock_guard<std::mutex> lock(job->lock);
  // Only -1 is success; any other value is the state the job failed in, including a thread that
  // could not be started.
  if (job->result == -1) {
    cmgr_print("Firmware update successful!\n");
    return 0;
  }
  cmgr_print("Firmware update FAILED!\n");
  return -1;
}

void ir_FirmwareThreadStarterSet(irt_firmwareThreadStarter starter) {
  gThreadStarter = starter ? starter : StartDetachedThread;
}

int ir_UpdateGunToLatestFirmware(const char* serial, int threaded) {
  // A 0 is not stopped here: the job then looks for prom_00.mcs and, if that is missing, fails in
  // the parse step with IRFW_ERR_NO_FILE.
  int latest = ir_GetLatestFirmware();
  cmgr_print("ir_UpdateGunToLatestFirmware: Latest firmware found: 0x%02x.\n", latest);
  return ir_UpdateGunFirmware(serial, threaded, latest);
}

// Gun firmware update: programs a new FPGA image into the SPI flash behind a gun's FTDI chip.
// A job reads the Intel HEX ".mcs" image (data records placed by their addresses, extended
// address records included), opens the gun's chip in bit-bang mode through a context of its own,
// drives the flash's SPI pins (erase, blank check of the first and last page, page programming,
// verify), switches the chip back to its serial line, restarts the FPGA and compares the
// checksum the gun reports with the image's. Progress is a state 1..11 with a fraction. A job
// can also rewrite the chip's own EEPROM with the gun's image (the chip's serial kept as its
// decoded EEPROM holds it), and so can ir_RewriteFtdiEeprom on its own.
//
// Images live in one folder setting (default "/zq/irgun/firmware/") as "prom_%02x.mcs"; the
// newest is the highest version found there. Every sleep of a job goes through the link
// library's sleep (cmgr_sleep_ms), so tests run a job without waiting; messages go through
// cmgr_print.
// Depends on: lightgun/ftdibus.h (the chip), lightgun/gunlink.h (sleep, messages, ids),
// core/thread.h (the update thread).
#pragma once
#include <stdint.h>

#include <functional>
#include <mutex>

enum {
  IRFW_ERR_CONTEXT = -1,
  IRFW_ERR_LIST = -2,
  IRFW_ERR_NOT_FOUND = -3,
  IRFW_ERR_IO = -4,
  IRFW_ERR_NOT_BLANK = -10,
  IRFW_ERR_MISMATCH = -11,
  IRFW_ERR_NO_ANSWER = -12,
  IRFW_ERR_NO_FILE = -15,
  IRFW_ERR_NO_DATA = -16,
  IRFW_ERR_ARGUMENT = -17,
  IRFW_ERR_SPI = -18,
  IRFW_ERR_SIZE = -19,
  IRFW_ERR_THREAD = -20,  // a threaded job's thread could not be started
};

enum {
  IRFW_STATE_CREATED = 0,
  IRFW_STATE_STARTED = 1,
  IRFW_STATE_PARSE = 2,
  IRFW_STATE_OPEN = 3,
  IRFW_STATE_EEPROM = 4,
  IRFW_STATE_ERASE = 5,
  IRFW_STATE_BLANK = 6,
  IRFW_STATE_PROGRAM = 7,
  IRFW_STATE_VERIFY = 8,
  IRFW_STATE_RESTART = 9,
  IRFW_STATE_CHECKSUM = 10,
  IRFW_STATE_DONE = 11,
};

enum { IRFW_PAGE = 256, IRFW_RECORD_MAX = 1023, IRFW_EEPROM_SIZE = 128 };

struct irt_firmwareJob {
  char serial[64];
  int32_t index;  // -1: open by serial
  char path[512];
  int32_t baud;
  int32_t dataSize, lastPage;
  int32_t state;
  double progress;
  int32_t result;  // -2 running, -1 success, else the state the job failed in
  int32_t error;
  int32_t threaded;
  int32_t eeprom;
  std::mutex lock;
};

// The folder of the images (with or without a closing '/'); null or "" restores the default.
void ir_FirmwareFolderSet(const char* folder);
const char* ir_FirmwareFolder();

int ir_UpdateGunToLatestFirmware(const char* serial, int threaded);
// Runs one job for the chosen gun variant: 0 when the job succeeded, -1 when the variant's sizes
// are unset or the job failed (each logged).
int ir_UpdateGunFirmware(const char* serial, int threaded, int version);
// The newest version in the folder, 0 when none.
int ir_GetLatestFirmware();
// Stores the chosen version and the sizes of variant 0 ("W2"), 1 ("TOVK") or none (other).
int ir_SetGunVariant(int version, int variant);
int ir_GetFirmwareImage();
// Runs a job on the calling thread: its result (-1 success, else the failing state).
int ir_ProgramGun(const char* serial, const char* path, int baud, int dataSize, int lastPage);
// Runs a prepared job on the calling thread (state, progress, result and error filled in).
int ir_FirmwareJobRun(irt_firmwareJob* job);
// The state, progress and result of the last job that ran (for progress displays and tests).
void ir_FirmwareLastJob(int* state, int* result, int* error);
// Starts a threaded job's run on a detached thread, throwing as std::thread does when none can
// be had (the default starts a std::thread). Tests install one that throws; null restores the
// default.
typedef void (*irt_firmwareThreadStarter)(std::function<void()> run);
void ir_FirmwareThreadStarterSet(irt_firmwareThreadStarter starter);

// Reads an ".mcs" image into buffer (size bytes, filled with 0xFF first): the highest address
// written + 1, 0 when the file holds no data record, IRFW_ERR_NO_FILE, or IRFW_ERR_NO_DATA for
// a damaged record (logged with its line).
int ir_ParseMcs(const char* path, uint8_t* buffer, int size);
// The 16-bit sum of the little-endian words of the first bytes of buffer.
uint16_t ir_ImageChecksum(const uint8_t* buffer, int bytes);
// The FTDI EEPROM checksum of the first 63 words of a 128-byte image.
uint16_t ir_EepromChecksum(const uint8_t* image);
// The gun's FTDI EEPROM image with an 8-character serial and its checksum.
void ir_EepromImage(const char* serial, uint8_t* image);
// Rewrites the EEPROM of the only 0403:6001 chip present with the gun's image, keeping the
// chip's serial as its EEPROM holds it: 0, or -1 (logged) when there is not exactly one such
// chip, it cannot be opened, its EEPROM is empty, cannot be read or decoded, or the write fails.
int ir_RewriteFtdiEeprom();

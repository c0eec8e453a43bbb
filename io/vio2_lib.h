// State shared by the two files of the VIO2 board library (io/vio2_comm.cpp, io/vio2.cpp).
// Nothing outside the library includes this header: other modules use io/vio2.h.
#pragma once
#include <stdint.h>

#include "io/serialport.h"
#include "io/vio2.h"

// Layout of the configuration block.
enum {
  VIO2_PIN_CFG_SIZE = 8,
  VIO2_ENTRY_OFFSET = VIO2_PINS * VIO2_PIN_CFG_SIZE,  // 624
  VIO2_ENTRY_SIZE = 10,
  VIO2_CRC_OFFSET = VIO2_CFG_SIZE - 4,  // 1020
};

struct Vio2Pin {
  int32_t input;   // as last reported
  int32_t output;  // to be sent
};

struct Vio2K1 {
  int used;
  int polarity;
  uint16_t time1, time2;
  uint32_t count;
  int pin;
};

struct Vio2K2 {
  int used;
  int flag1, flag2;
  uint32_t values[5];
  int pins[3];
};

struct Vio2K3 {
  int used;
  int outputs[3];
  int inputs[16];
  uint8_t groups[4][12];
  int n;
};

struct Vio2K4 {
  int used;
  int outputs[8];
  int inputs[16];
  uint32_t values[8][16];
  int columns, rows;
};

struct Vio2K5 {
  int used;
  int flag1, flag2;
  uint32_t count;
  uint8_t status;
  int input, output;
};

struct Vio2FlashLoader {
  uint16_t value16;
  uint8_t flag;
  uint32_t value32a;
  uint8_t byte;
  uint32_t value32b;
  int statusReceived;
  uint8_t block[256];
  int blockLength;
  int blockReceived;
  int active;
};

struct Vio2Board {
  vio2_status status;
  uint8_t setup[12];
  serialport port;
  char line[VIO2_LINE_SIZE];
  int lineLength;
  uint8_t rx[1024];  // read from the port, not yet handled
  int rxPos, rxLength;
  uint8_t requests[VIO2_REQUESTS];
  vio2_handler_fn replyHandler;
  vio2_handler_fn eventHandler;
  Vio2Pin pins[VIO2_PINS];
  uint8_t edited[VIO2_CFG_SIZE];
  uint8_t applied[VIO2_CFG_SIZE];
  uint8_t readBack[VIO2_CFG_SIZE];
  uint8_t receive[VIO2_CFG_SIZE];
  Vio2K1 k1[16];
  Vio2K2 k2[4];
  Vio2K3 k3;
  Vio2K4 k4;
  Vio2K5 k5[16];
  Vio2FlashLoader flash;
  uint32_t counter7, counter8;
  int closedBefore;  // the library closed the port since it was last opened
};

// The board in a valid slot, or null.
Vio2Board* Vio2Get(int board);
// vio2_send_cmd on a board.
int Vio2Send(Vio2Board* b, int type, int arg, const uint8_t* data);
// A configuration block's CRC field (least significant byte first).
uint32_t Vio2CfgCrc(const uint8_t* block);
// The status report's configuration check: sends the applied block again when the board reports
// another CRC.
void Vio2ConfigCheck(Vio2Board* b);
// A peripheral report (message 0x87), offsets from the first type digit: 0, 1 too short, 2 no
// such record.
int Vio2PeripheralReport(Vio2Board* b, const char* text, int length);

// The JAMMA board's receive path and the payment terminal's reply step:
//   JammaReceive  JammaRxRead, JammaReadLine and the reply handling of a recorded stream of the
//                 board's lines (switch reports, status, tickets, gun reports, text lines) from
//                 a pty; "x_link" is the bytes per second over the 115,200-baud line's 11,520
//                 bytes per second (at least 100 wanted).
//   B8Poll        B8_Poll of a 4,091-byte reply on the game thread (the reader thread has
//                 checked and converted it); "frame_share" is its time over a 16.7 ms frame
//                 (at most 0.05 wanted).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "datatypes/rtdt.h"
#include "io/bezel8.h"
#include "io/jamma_lib.h"
#include "io/serialport.h"

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A pseudo-terminal: the bench writes the master, the driver reads the slave.
struct Pty {
  int master = -1;
  char name[128] = "";
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) || unlockpt(master) || ptsname_r(master, name, sizeof name)) {
      if (master >= 0) close(master);
      master = -1;
    }
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += (size_t)n;
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }
};

static std::string HexLine(char letter, const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line = "\n";
  line += letter;
  for (unsigned char b : bytes) {
    line += kDigits[b >> 4];
    line += kDigits[b & 0xF];
  }
  return line + "\r";
}

// About 3.5 kB of the board's lines, as a busy second of play sends them.
static std::string JammaStream() {
  std::string s;
  for (int i = 0; s.size() < 3400; i++) {
    const char c = (char)(i & 0x7F);
    s += HexLine('S', std::string("\x80\x12\x34\x56", 4) + c + std::string("\x00\x11\x22", 3));
    s += HexLine('s', std::string("\x00\xfe\xff\xff\x5a", 5));
    s += HexLine('t', std::string("\x03", 1) + (char)(0xE8 - (i & 0x1F)));
    s += HexLine('d', std::string("\xf3\x00\x00\x40\x01\x10\x31\x11\x31\x12\x31\x13\x31\x14"
                                  "\x31\x15\x31\x16\xc0\x00",
                                  20));
    s += "\n*W\r";
  }
  return s;
}

static void OnEvent(int, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {}

static void BM_JammaReceive(benchmark::State& state) {
  Pty pty;
  JammaBoard* b = JammaBoardRecord();
  memset(b, 0, sizeof *b);
  serialport_init(&b->port);
  static uint8_t rx[JAMMA_RX_SIZE], tx[JAMMA_TX_SIZE];
  b->rx = rx;
  b->tx = tx;
  b->rxCapacity = JAMMA_RX_SIZE;
  b->txCapacity = JAMMA_TX_SIZE;
  b->callback = OnEvent;
  b->flags = JF_MANUAL_WD | JF_BOARD_READY;
  if (pty.master < 0 || serialport_open(&b->port, pty.name, JAMMA_BAUD) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::string stream = JammaStream();
  Clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    pty.Write(stream);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    uint8_t line[JAMMA_LINE_BUFFER];
    for (int waiting = 1; waiting > 0;) {
      JammaRxRead(b);
      while (b->lineCount > 0) {
        const int n = JammaReadLine(b, line, sizeof line);
        if (n > 0) JammaHandleLine(b, line, n);
      }
      if (ioctl(b->port.fd, FIONREAD, &waiting) != 0) break;
    }
    b->txCount = b->txRead = b->txWrite = 0;  // the replies it queued go nowhere
    spent += Clock::now() - start;
  }
  const double bytes = (double)state.iterations() * (double)stream.size();
  state.SetBytesProcessed((int64_t)bytes);
  state.counters["x_link"] = bytes / Seconds(spent) / 11520.0;
  serialport_close(&b->port);
  memset(b, 0, sizeof *b);
}
BENCHMARK(BM_JammaReceive);

static void* Alloc(size_t size) { return malloc(size); }
static void Free(void* p) { free(p); }

static Pty* gTerminal;
static int AcceptPty(const char*, int, int) { return 1; }
static int ListPty(serialport_info* out, int max) {
  if (max < 1 || !gTerminal) return 0;
  snprintf(out[0].path, sizeof out[0].path, "%s", gTerminal->name);
  out[0].usbVid = out[0].usbPid = 0;
  return 1;
}
static int gReplies;
static int OnReply(int, void*) { return ++gReplies, 0; }

// A result reply of exactly 4,091 bytes: the command and transaction records and the terminal's
// receipt lines.
static std::string B8Reply4091() {
  std::string x =
      "<Resp><Cmd><CmdId>TxnGetResultResp</CmdId><CmdStatus>0</CmdStatus></Cmd><Txn>"
      "<TxnType>Sale</TxnType><TxnResult>1</TxnResult><AuthAmt>1250</AuthAmt>"
      "<CardNum>411111******1111</CardNum><RefNum>000123456789</RefNum>";
  for (int i = 0; x.size() < 3950; i++) {
    x += "<RcptLine>RECEIPT LINE " + std::to_string(i) + " ....................</RcptLine>";
  }
  x += "</Txn></Resp>";
  x.insert(x.size() - 13, std::string(4091 - x.size(), ' '));
  return x;
}

static void BM_B8Poll(benchmark::State& state) {
  Pty pty;
  RTDTParser registry;
  if (pty.master < 0 || RTDT_Init(&registry, 4, Alloc, Free) != 0 ||
      RTDT_LoadHeaderFile(&registry, ZQ_DATA_SET_DIR "/include/bezel8_datatypes.h") != 0) {
    state.SkipWithError("no pseudo-terminal or record types");
    return;
  }
  gTerminal = &pty;
  serialport_list_hook_set(ListPty);
  B8_Configure(AcceptPty, nullptr, &registry);
  B8_Reset();
  if (B8_FindPort() != 0 || B8_Connect() != 0) {
    state.SkipWithError("terminal not connected");
    return;
  }
  const std::string xml = B8Reply4091();
  std::string frame = "\xc2";
  frame += (char)(xml.size() >> 8);
  frame += (char)(xml.size() & 0xFF);
  frame += xml;
  uint8_t lrc = 0;
  for (size_t i = 1; i < frame.size(); i++) lrc ^= (uint8_t)frame[i];
  frame += (char)lrc;
  B8_SetCallback(OnReply);
  Clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    const int before = gReplies;
    pty.Write(frame);
    state.ResumeTiming();
    // Only the poll that takes the reply is timed; the empty ones before it cost nothing.
    while (gReplies == before) {
      const Clock::time_point start = Clock::now();
      B8_Poll();
      if (gReplies != before) spent += Clock::now() - start;
    }
  }
  state.counters["frame_share"] = Seconds(spent) / (double)state.iterations() * 60.0;
  state.counters["parse_status"] = B8_GetReply()->parseStatus;
  B8_Close();
  serialport_list_hook_set(nullptr);
  gTerminal = nullptr;
  RTDT_Free(&registry);
}
BENCHMARK(BM_B8Poll);

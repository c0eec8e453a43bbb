// The serial boards' receive paths against their links:
//   Vio2Parse       VIO2 line parsing with the CRC check, on status and input-value reports;
//                   "x_link" is the parsed bytes per second over the 921,600-baud link's 92,160
//                   bytes per second (at least 50 wanted).
//   Vio2Poll        one poll draining a 16.7 ms frame's traffic (1,536 bytes) from a pty;
//                   "frame_share" is the poll's time over the frame's (under 0.1 wanted).
//   UmcSerialParse  UMC frame parsing with the CRC-8 check; "x_link" over the 115,200-baud
//                   link's 11,520 bytes per second (at least 100 wanted).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "io/hexfield.h"
#include "io/umc.h"
#include "io/vio2.h"

using Clock = std::chrono::steady_clock;

static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bytes per second of a run over a link's bytes per second.
static void LinkRatio(benchmark::State& state, double bytes, Clock::duration spent,
                      double linkBytesPerSecond) {
  state.SetBytesProcessed((int64_t)bytes);
  state.counters["x_link"] = bytes / Seconds(spent) / linkBytesPerSecond;
}

static std::string Hex(uint32_t value, int digits) {
  std::string s((size_t)digits, '0');
  hexfield_put(&s[0], value, digits);
  return s;
}

static std::string Vio2Line(int type, const std::string& body) {
  std::string line = "\n" + Hex((uint32_t)type, 2) + body + std::string(5, ' ');
  vio2_line_seal(&line[0], (int)line.size() - 5);
  return line;
}

// A status report and an input-value report of the board's default pin kinds.
static std::string Vio2Traffic() {
  std::string status = Vio2Line(0x80, Hex(0x0104, 4) + Hex(0x12345678, 8) + std::string(64, 'A'));
  std::string inputs;
  for (int pin = 0; pin < 32; pin++) {
    inputs += (pin >= 17 && pin <= 20) ? "0" + Hex((uint32_t)pin * 100, 3)
                                       : "2" + Hex((uint32_t)pin * 12345, 8);
  }
  return status + Vio2Line(0x84, inputs);
}

// A temporary scan folder and a board slot (with no node, for parsing alone).
struct Vio2Board {
  char folder[64];
  int board = -1;
  Vio2Board() {
    snprintf(folder, sizeof folder, "/tmp/zqbench.XXXXXX");
    if (!mkdtemp(folder)) folder[0] = '\0';
    vio2_scan_folder_set(folder);
    vio2_init();
  }
  ~Vio2Board() {
    vio2_shutdown();
    vio2_scan_folder_set(nullptr);
    rmdir(folder);
  }
};

static void BM_Vio2Parse(benchmark::State& state) {
  Vio2Board b;
  vio2_dev_init(&b.board, "none");
  std::string traffic = Vio2Traffic();
  size_t split = traffic.find('\n', 1);
  const std::string lines[2] = {traffic.substr(0, split), traffic.substr(split)};
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    for (const auto& l : lines) {
      benchmark::DoNotOptimize(vio2_parse_line(b.board, l.data(), (int)l.size()));
    }
  }
  LinkRatio(state, (double)state.iterations() * (double)traffic.size(), Clock::now() - start,
            92160.0);
}
BENCHMARK(BM_Vio2Parse);

static void BM_Vio2Poll(benchmark::State& state) {
  Vio2Board b;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  char name[128] = "";
  if (master < 0 || grantpt(master) || unlockpt(master) || ptsname_r(master, name, sizeof name)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::string link = std::string(b.folder) + "/vio2.A";
  symlink(name, link.c_str());
  vio2_dev_init(&b.board, "A");
  // A frame's traffic: reports, filled up to 1,536 bytes with acknowledgements.
  std::string frame;
  while (frame.size() + 300 < 1536) frame += Vio2Traffic();
  while (frame.size() + 8 <= 1536) frame += Vio2Line(0x86, "");
  frame += std::string(1536 - frame.size(), 'x');
  Clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    if (write(master, frame.data(), frame.size()) != (ssize_t)frame.size()) {
      state.SkipWithError("short write");
      break;
    }
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(vio2_update(b.board));
    spent += Clock::now() - start;
  }
  vio2_status s;
  vio2_get_status(b.board, &s);
  state.counters["acks_per_poll"] = (double)s.acks / (double)state.iterations();
  // A poll's time over the frame's 1/60 s.
  state.counters["frame_share"] = Seconds(spent) / (double)state.iterations() * 60.0;
  vio2_dev_close(b.board);
  unlink(link.c_str());
  close(master);
}
BENCHMARK(BM_Vio2Poll);

static void BM_UmcSerialParse(benchmark::State& state) {
  umc_init();
  std::string frames;
  const char kinds[4] = {'1', '2', '3', '4'};
  const int fields[4] = {54, 22, 20, 48};
  for (int i = 0; i < 4; i++) {
    std::string f = std::string("W") + kinds[i] + std::string((size_t)fields[i], '7') + "   ";
    f.resize((size_t)umc_frame_seal(&f[0], (int)f.size() - 3));
    frames += f;
  }
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(umc_serial_feed((const uint8_t*)frames.data(), (int)frames.size()));
  }
  LinkRatio(state, (double)state.iterations() * (double)frames.size(), Clock::now() - start,
            11520.0);
  umc_exit();
}
BENCHMARK(BM_UmcSerialParse);

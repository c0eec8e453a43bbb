// The per-frame work of the I/O library: record updates, a whole update with the simulated
// device, and the hand-over of packet pages between a reader and a device module.
#include <benchmark/benchmark.h>

#include "io/io_cmgr.h"
#include "io/iolib.h"

static void BM_AxisUpdateCentred(benchmark::State& state) {
  InputAxis a = {};
  a.flags = INPUT_AXIS_CENTRED | INPUT_AXIS_INVERT;
  a.min = 0;
  a.centre = 2048;
  a.max = 4095;
  a.range = 4095;
  float raw = 0;
  for (auto _ : state) {
    io_axis_update(&a, raw);
    raw = raw >= 4095 ? 0 : raw + 7;
    benchmark::DoNotOptimize(a.value);
  }
}
BENCHMARK(BM_AxisUpdateCentred);

static void BM_ButtonUpdate(benchmark::State& state) {
  InputButton b = {};
  uint32_t raw = 0;
  for (auto _ : state) {
    io_button_update(&b, 16, raw, 256, 1);
    raw = (raw + 1) & 255;
    benchmark::DoNotOptimize(b.transitions);
  }
}
BENCHMARK(BM_ButtonUpdate);

static void BM_UpdateSimulatedDevice(benchmark::State& state) {
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  for (auto _ : state) {
    io_update();
    benchmark::DoNotOptimize(io_state_changed());
  }
  io_shutdown();
}
BENCHMARK(BM_UpdateSimulatedDevice);

static void BM_PageHandOver(benchmark::State& state) {
  io_cmgr_connection conn = {};
  dptable_create(&conn, (int)state.range(0), 64);
  uint32_t stamp = 0;
  const uint8_t packet[64] = {};
  for (auto _ : state) {
    dptable_store_packet(&conn, packet, 64, ++stamp);
    int r = io_cmgr_page_to_read(&conn);
    io_cmgr_page_consumed(&conn, r);
    benchmark::DoNotOptimize(r);
  }
  dptable_destroy(&conn);
}
BENCHMARK(BM_PageHandOver)->Arg(2)->Arg(16);

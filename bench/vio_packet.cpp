// The VIO board's read path per packet: decoding a switch packet, timing it on the board's clock
// (a periodic report before each) and weighing its 19 counters; and building a status command.
#include <benchmark/benchmark.h>
#include <string.h>

#include "io/vio_boardclock.h"
#include "io/vio_packet.h"

static void BM_SwitchPacketDecodeAndDebounce(benchmark::State& state) {
  uint8_t packet[VIO_PACKET_SIZE];
  vio_switch_packet in;
  memset(&in, 0, sizeof in);
  vio_switch_record records[VIO_SWITCHES];
  memset(records, 0, sizeof records);
  vio_board_clock clock;
  memset(&clock, 0, sizeof clock);
  uint32_t now = 0;
  for (auto _ : state) {
    now += 25;
    vio_board_clock_report(&clock, now, 0);
    for (int i = 0; i < VIO_SWITCHES; i++) in.counters[i] = (uint8_t)((now / 25 + i) & 0x0F);
    vio_switch_packet_encode(&in, packet);
    vio_switch_packet out;
    vio_switch_packet_decode(packet, &out);
    const uint32_t boardMs = vio_board_clock_packet(&clock, now);
    for (int i = 0; i < VIO_SWITCHES; i++) {
      uint32_t interval;
      benchmark::DoNotOptimize(
          vio_debounce_packet(&records[i], out.counters[i], boardMs, now, &interval));
    }
  }
}
BENCHMARK(BM_SwitchPacketDecodeAndDebounce);

static void BM_StatusCommandEncode(benchmark::State& state) {
  vio_status_command c;
  memset(&c, 0, sizeof c);
  c.ticketCommand[0] = 1;
  c.ticketCount[0] = 500;
  c.meterPulses[0] = 15;
  uint8_t packet[VIO_PACKET_SIZE];
  for (auto _ : state) {
    c.watchdog = (uint8_t)(c.watchdog + 1) & 0x3F;
    vio_status_command_encode(&c, packet);
    benchmark::DoNotOptimize(packet[63]);
  }
}
BENCHMARK(BM_StatusCommandEncode);

// The board's time from the order of its packets.
#include "io/vio_boardclock.h"

#include <algorithm>

static bool Later(uint32_t a, uint32_t b) { return (int32_t)(a - b) > 0; }

static uint32_t Settle(vio_board_clock* c, uint32_t boardMs) {
  if (c->timed && Later(c->lastMs, boardMs)) boardMs = c->lastMs;
  c->timed = 1;
  c->lastMs = boardMs;
  return boardMs;
}

static void Learn(vio_board_clock* c, uint32_t interval) {
  c->intervals[c->intervalNext] = interval;
  c->intervalNext = (uint8_t)((c->intervalNext + 1) % VIO_BOARD_CLOCK_WINDOW);
  if (c->intervalCount < VIO_BOARD_CLOCK_WINDOW) c->intervalCount++;
  if (c->intervalCount < VIO_BOARD_CLOCK_LEARNED) return;
  // The median: a stall of the host or a report the board left out moves it little.
  uint32_t sorted[VIO_BOARD_CLOCK_WINDOW];
  std::copy(c->intervals, c->intervals + c->intervalCount, sorted);
  std::nth_element(sorted, sorted + c->intervalCount / 2, sorted + c->intervalCount);
  const uint32_t median = sorted[c->intervalCount / 2];
  // It is the period only once three intervals agree with it (within a quarter): a few stalls
  // early on would set one too long, and a period too long keeps out every interval that could
  // mend it.
  int agree = 0;
  for (int i = 0; i < c->intervalCount; i++) {
    const uint32_t d =
        c->intervals[i] > median ? c->intervals[i] - median : median - c->intervals[i];
    if (d * 4 <= median) agree++;
  }
  c->periodMs = agree >= VIO_BOARD_CLOCK_LEARNED ? median : 0;
}

uint32_t vio_board_clock_report(vio_board_clock* c, uint32_t nowMs, int how) {
  if (!c->started) {
    c->started = 1;
    c->reportReadMs = nowMs;
    c->reportMs = Settle(c, nowMs);
    return c->reportMs;
  }
  const uint32_t interval = nowMs - c->reportReadMs;
  c->reportReadMs = nowMs;
  if (c->periodMs > 0) {
    // The board sent this report one period after the last. Read sooner than that, it waited
    // for the host, which catches up; read later, the host fell behind (or the board was away).
    int64_t lag = (int64_t)c->lagMs + interval - c->periodMs;
    if (lag < 0) lag = 0;
    if (lag > VIO_BOARD_CLOCK_MAX_LAG) lag = VIO_BOARD_CLOCK_MAX_LAG;
    c->lagMs = (uint32_t)lag;
  }
  // Reports that waited for the host say nothing of the period (once it is known, those read
  // sooner than half a period after the one before), nor does the time the link was away.
  const bool waited = c->periodMs > 0 ? interval * 2 < c->periodMs : (how & VIO_REPORT_QUEUED);
  if (!waited && !(how & VIO_REPORT_LINK_AGAIN)) Learn(c, interval);
  c->reportMs = Settle(c, nowMs - c->lagMs);
  return c->reportMs;
}

uint32_t vio_board_clock_packet(vio_board_clock* c, uint32_t nowMs) {
  uint32_t boardMs = nowMs - c->lagMs;
  // The board sent it before its next periodic report. Read later than that, it waited for the
  // host for an unknown time: it is taken at the report before it.
  if (c->started && c->periodMs > 0 && Later(boardMs, c->reportMs + c->periodMs)) {
    boardMs = c->reportMs;
  }
  return Settle(c, boardMs);
}

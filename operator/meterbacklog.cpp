#include "operator/meterbacklog.h"

#include <deque>

#include "io/iolib.h"
#include "io/vio.h"

namespace {

// Pulses handed in a row by one owner.
struct Run {
  int owner;
  int32_t pulses;
};

// Per coin meter, oldest first.
std::deque<Run> gRuns[2];

bool ValidMeter(int meter) { return meter == 0 || meter == 1; }

// Leaves only the newest pulses, as many as the board library still has to send.
void Trim(int meter) {
  std::deque<Run>& runs = gRuns[meter];
  int32_t left = VIO_GetCoinMeterPending(VIO_CH_COIN_METER1 + meter);
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (left <= 0) {
      runs.erase(runs.begin(), it.base());
      return;
    }
    if (it->pulses > left) it->pulses = left;
    left -= it->pulses;
  }
}

}  // namespace

int MeterBacklogAdd(int owner, int meter, int pulses) {
  if (ValidMeter(meter)) Trim(meter);
  const int rc = io_coin_meter_add(meter, pulses);
  if (rc != 0 || pulses <= 0 || !ValidMeter(meter)) return rc;
  std::deque<Run>& runs = gRuns[meter];
  if (!runs.empty() && runs.back().owner == owner) {
    runs.back().pulses += pulses;
  } else {
    runs.push_back({owner, pulses});
  }
  return rc;
}

int32_t MeterBacklogUnsent(int owner, int meter) {
  if (!ValidMeter(meter)) return 0;
  Trim(meter);
  int32_t unsent = 0;
  for (const Run& run : gRuns[meter]) {
    if (run.owner == owner) unsent += run.pulses;
  }
  return unsent;
}

void MeterBacklogForget(int owner) {
  for (std::deque<Run>& runs : gRuns) {
    for (Run& run : runs) {
      if (run.owner == owner) run.owner = METER_OWNER_NONE;
    }
  }
}

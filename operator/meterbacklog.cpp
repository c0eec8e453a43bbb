#include "operator/meterbacklog.h"

#include "io/iolib.h"
#include "io/vio.h"

int MeterBacklogAdd(MeterBacklog* backlog, int meter, int pulses) {
  const int rc = io_coin_meter_add(meter, pulses);
  if (rc == 0 && pulses > 0) backlog->handed[meter] += pulses;
  return rc;
}

int32_t MeterBacklogUnsent(MeterBacklog* backlog, int meter) {
  const int pending = VIO_GetCoinMeterPending(VIO_CH_COIN_METER1 + meter);
  if (backlog->handed[meter] > pending) backlog->handed[meter] = pending;
  return backlog->handed[meter];
}

// The hit pads' device row. A report (byte 0 = 1) holds the report time (bytes 1..4, big-endian),
// the player in the low nibble of byte 5 (1 or 2) and three hits of 7 bytes from byte 10: time
// (4 bytes), strength (2 bytes, both big-endian) and an extra byte. Only hit 0 is taken: when its
// time is new, within 99 ms of the report time, and its strength is 0..512.
#include "io/io_hitpad.h"

#include <string.h>

#include "io/iodevices_lib.h"
#include "io/usbpad_lib.h"

enum { kPages = 16, kReportBytes = 31, kPads = 2, kPlayers = 2, kWindowMs = 99 };

static const io_usb_desc kPad = {0x0C70, 0x0781, 0x81, 0x82, 0, 1, 64, 1};

struct HitRecord {
  uint32_t time;
  int16_t strength;
  uint8_t extra;
};

struct PadReport {
  int32_t time;
  uint8_t player;
  HitRecord hits[3];
};

struct PlayerHit {
  int taken;
  int value;
  int extra;
  uint32_t hitTime;
};

struct HitpadModule {
  io_cmgr_connection* conns[kPads];
  PadReport last[kPads];
  PlayerHit players[kPlayers];
  int map[kPlayers];  // the connection that last reported for the player, or -1
  int zoneMode;
  int alternate;
};

static HitpadModule gPads;

int io_hitpad_zone(int s, int alternate) {
  if (s < 0 || s > 512) return 255;
  if (s <= 39) return alternate ? 445 : 51;
  if (s <= 130) return alternate ? 350 : 153;
  if (s <= 279) return 255;
  if (s <= 369) return alternate ? 153 : 350;
  return alternate ? 51 : 445;
}

static uint32_t BE32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void Parse(const uint8_t* page, int used, void* user) {
  int c = (int)(intptr_t)user;
  if (used < kReportBytes || page[0] != 1) return;
  PadReport* r = &gPads.last[c];
  r->time = (int32_t)BE32(page + 1);
  int player = (page[5] & 15) - 1;
  r->player = (uint8_t)player;
  for (int k = 0; k < 3; k++) {
    const uint8_t* h = page + 10 + 7 * k;
    r->hits[k] = {BE32(h), (int16_t)(h[4] << 8 | h[5]), h[6]};
  }
  // Players other than 0 and 1 have no records: their reports touch nothing else.
  if (player != 0 && player != 1) return;
  PlayerHit* p = &gPads.players[player];
  const HitRecord& hit = r->hits[0];
  int64_t distance = (int64_t)hit.time - (int64_t)r->time;
  if (distance < 0) distance = -distance;
  if (hit.time != p->hitTime && distance <= kWindowMs && hit.strength >= 0 && hit.strength <= 512) {
    p->value = gPads.zoneMode ? io_hitpad_zone(hit.strength, gPads.alternate) : hit.strength;
    p->extra = hit.extra;
    p->hitTime = hit.time;
    p->taken = 0;
  }
  gPads.map[player] = c;
}

int io_hitpad_init() {
  int zoneMode = gPads.zoneMode, alternate = gPads.alternate;
  memset(&gPads, 0, sizeof gPads);
  gPads.zoneMode = zoneMode;
  gPads.alternate = alternate;
  for (int p = 0; p < kPlayers; p++) {
    gPads.map[p] = -1;
    gPads.players[p].taken = 1;
  }
  for (int c = 0; c < kPads; c++) gPads.conns[c] = usbpad_connection(&kPad, kPages);
  io_device_cmgr_get(IO_DEV_HITPAD)->connection = gPads.conns;
  return 0;
}

int io_hitpad_shutdown() {
  io_device_cmgr_get(IO_DEV_HITPAD)->connection = nullptr;
  for (auto& c : gPads.conns) {
    if (c) io_cmgr_connection_destroy(&c);
  }
  return 0;
}

int io_hitpad_loop(uint32_t) {
  const usbpad_messages m = {"io_hitpad_loop(): Hitpad connected.",
                             "io_hitpad_loop(): Hitpad disconnected.", nullptr, nullptr};
  int changed = 0;
  for (int c = 0; c < kPads; c++) {
    int lost = 0;
    changed |= usbpad_update(gPads.conns[c], &m, Parse, (void*)(intptr_t)c, &lost);
    if (!lost) continue;
    for (int p = 0; p < kPlayers; p++) {
      if (gPads.map[p] == c) gPads.map[p] = -1;
    }
  }
  return changed;
}

int io_hitpad_get_hit(int player, int* value, int* extra) {
  if (player != 0 && player != 1) return 0;
  PlayerHit* p = &gPads.players[player];
  if (p->taken) return 0;
  p->taken = 1;
  if (value) *value = p->value;
  if (extra) *extra = p->extra;
  return 1;
}

int io_hitpad_player_connected(int player) {
  return (player == 0 || player == 1) && gPads.map[player] >= 0;
}

void io_hitpad_zone_mode_set(int on) { gPads.zoneMode = on ? 1 : 0; }
void io_hitpad_zone_table_set(int alternate) { gPads.alternate = alternate ? 1 : 0; }

void io_hitpad_reconnect_interval_set(int ms) {
  for (auto* c : gPads.conns) {
    if (c) c->reconnectInterval = ms;
  }
}

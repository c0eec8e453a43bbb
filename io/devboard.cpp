#include "io/devboard.h"

#include <SDL.h>

#include <memory>

#include "core/clock.h"
#include "core/gamelog.h"
#include "io/io_sdl.h"
#include "io/viosim.h"

namespace {

struct KeySwitch {
  int key;
  int channel;
  bool coin;
};

const KeySwitch kKeys[] = {
    {SDLK_5, 0, true},      {SDLK_6, 1, true},   {SDLK_7, 2, true},     {SDLK_9, 4, false},
    {SDLK_F2, 3, false},    {SDLK_1, 7, false},  {SDLK_LEFT, 7, false}, {SDLK_2, 8, false},
    {SDLK_RIGHT, 8, false}, {SDLK_UP, 5, false}, {SDLK_DOWN, 6, false},
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];
constexpr int kChannels = 9;  // switches 0..8 are worked from keys
constexpr int kCoinChannels = 3;

struct DevRun {
  std::unique_ptr<VioBoardSim> board;
  bool keyDown[kKeyCount] = {};
  bool pressed[kChannels] = {};
  // Coins wait their turn: a press lasts the board's coin gap, and so does the pause after it,
  // so that presses that come faster than the board's switch reports each count.
  int coinsQueued[kCoinChannels] = {};
  uint64_t coinNextAt[kCoinChannels] = {};
  int paidLogged[2] = {};
  int metersLogged[2] = {};
};
DevRun gRun;
void (*gTestClock)(uint32_t ms);
int gReportMost = 1;
uint32_t gReportSeed = 1;

const KeySwitch* Find(int key, int* index) {
  for (int i = 0; i < kKeyCount; i++) {
    if (kKeys[i].key == key) {
      if (index) *index = i;
      return &kKeys[i];
    }
  }
  return nullptr;
}

// Whether one of the keys of the channel is down.
bool ChannelKeysDown(int channel) {
  for (int i = 0; i < kKeyCount; i++) {
    if (kKeys[i].channel == channel && gRun.keyDown[i]) return true;
  }
  return false;
}

void SetSwitch(int channel, bool on) {
  if (gRun.pressed[channel] == on) return;
  gRun.pressed[channel] = on;
  if (on)
    gRun.board->Press(channel);
  else
    gRun.board->Release(channel);
}

// Presses or lets go of the coin switches whose time has come.
void DropCoins() {
  const uint64_t now = ClockMonoMs();
  const uint64_t gap = (uint64_t)VioBoardSim::Config().coinGapMs;
  for (int c = 0; c < kCoinChannels; c++) {
    if (now < gRun.coinNextAt[c]) continue;
    if (gRun.pressed[c]) {
      SetSwitch(c, false);
    } else if (gRun.coinsQueued[c] > 0) {
      gRun.coinsQueued[c]--;
      SetSwitch(c, true);
    } else {
      continue;
    }
    gRun.coinNextAt[c] = now + gap;
  }
}

void KeyDown(int key) {
  int index = 0;
  const KeySwitch* k = Find(key, &index);
  if (!k || gRun.keyDown[index]) return;  // not ours, or the key repeats
  gRun.keyDown[index] = true;
  if (k->coin) {
    gRun.coinsQueued[k->channel]++;
    DropCoins();
    return;
  }
  SetSwitch(k->channel, true);
}

void KeyUp(int key) {
  int index = 0;
  const KeySwitch* k = Find(key, &index);
  if (!k || !gRun.keyDown[index]) return;
  gRun.keyDown[index] = false;
  if (!k->coin && !ChannelKeysDown(k->channel)) SetSwitch(k->channel, false);
}

// Once per input update: coins take their next step; what the dispensers paid and the meters
// counted goes to the log.
void Tick() {
  DropCoins();
  for (int d = 0; d < 2; d++) {
    const int paid = gRun.board->TicketsPaid(d);
    if (paid == gRun.paidLogged[d]) continue;
    gRun.paidLogged[d] = paid;
    GameLog("DevBoard: dispenser %c has paid %d tickets, %d to pay\n", 'A' + d, paid,
            gRun.board->TicketsToPay(d));
  }
  for (int m = 0; m < 2; m++) {
    const int total = gRun.board->MeterTotal(m);
    if (total == gRun.metersLogged[m]) continue;
    gRun.metersLogged[m] = total;
    GameLog("DevBoard: meter %d at %d\n", m + 1, total);
  }
}

}  // namespace

int DevBoardSwitchOfKey(int key) {
  const KeySwitch* k = Find(key, nullptr);
  return k ? k->channel : -1;
}

int DevBoardStart() {
  if (gRun.board) return 0;
  VioBoardSim::Config config;
  config.moveClock = gTestClock;
  config.ticketsPerReportMax = gReportMost;
  config.seed = gReportSeed;
  config.keepWritten = false;  // nobody reads the host's packets back in a run
  auto board = std::make_unique<VioBoardSim>(config);
  if (board->slot() < 0) {
    GameLog("DevBoardStart(): the simulated bus has no room for the VIO board\n");
    return -1;
  }
  gRun = DevRun();
  gRun.board = std::move(board);
  if (!gTestClock) gRun.board->StartRealTime();
  io_sdl_event_cb_set(DevBoardUpdate);
  GameLog(
      "DevBoardStart(): simulated VIO board plugged in. Keys: 5 6 7 coins, 9 service, F2 test, "
      "1 or left start/left, 2 or right right/select, up and down arrows\n");
  return 0;
}

void DevBoardUpdate(SDL_Event* event) {
  if (!gRun.board || !event) return;
  switch (event->type) {
    case SDL_KEYDOWN: KeyDown(event->key.keysym.sym); break;
    case SDL_KEYUP: KeyUp(event->key.keysym.sym); break;
    case SDL_USEREVENT:
      if (event->user.code == 0) Tick();
      break;
    default: break;
  }
}

void DevBoardSetTestClock(void (*moveClock)(uint32_t ms)) { gTestClock = moveClock; }

void DevBoardSetTicketReports(int most, uint32_t seed) {
  gReportMost = most;
  gReportSeed = seed;
}

int DevBoardStop() {
  if (!gRun.board) return 0;
  io_sdl_event_cb_set(nullptr);
  gRun.board.reset();  // stops its clock and leaves the bus
  gRun = DevRun();
  return 0;
}

VioBoardSim* DevBoard() { return gRun.board.get(); }

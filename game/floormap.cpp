// Floor maps, the floor grid and the spawn queues.
#include "game/floormap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/runner.h"
#include "objects/obj.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "stores/adjust.h"
#include "ui/localization.h"

// The grid: cell [floor][column]; 0 slab, 15 gap.
static uint8_t gGrid[FLOOR_GRID_SIZE][FLOOR_GRID_SIZE];
static int gFloors = 1;
static int gWidth = FLOOR_MAP_WIDTH;

static std::vector<FloorCoin> gCoins;
static std::vector<FloorItem> gItems;
static std::vector<FloorItem> gEnemies;
static FloorMarker gMarkers[FLOOR_MARKER_SLOTS];

static int Wrap(int v, int n) {
  if (n <= 0) return 0;
  const int r = v % n;
  return r < 0 ? r + n : r;
}

uint8_t FloorGridCell(int column, int floor) {
  if (column < 0 || column >= FLOOR_GRID_SIZE || floor < 0 || floor >= FLOOR_GRID_SIZE) return 0;
  return gGrid[floor][column];
}
void FloorGridClear() { memset(gGrid, 0, sizeof gGrid); }
int FloorMapFloors() { return gFloors; }
int FloorMapWidth() { return gWidth; }

int FloorIsSlab(int floor, int column) {
  return gGrid[Wrap(floor, gFloors)][Wrap(column, gWidth)] == FLOOR_CELL_SLAB;
}

int FloorGapRight(int floor, int column) {
  const uint8_t* row = gGrid[Wrap(floor, gFloors)];
  const int c = Wrap(column, gWidth);
  for (int i = c; i <= c + 15 && i < gWidth; i++)
    if (row[i] == FLOOR_CELL_GAP) return 1;
  return 0;
}

int FloorGapLeft(int floor, int column) {
  const uint8_t* row = gGrid[Wrap(floor, gFloors)];
  const int c = Wrap(column, gWidth);
  for (int i = c; i >= c - 15 && i >= 0; i--)
    if (row[i] == FLOOR_CELL_GAP) return 1;
  return 0;
}

// ---- Queues ------------------------------------------------------------------------------------

void FloorQueuesInit() {
  FloorQueuesClear();
  gCoins.reserve(512);
  gItems.reserve(64);
  gEnemies.reserve(128);
}

void FloorQueuesClear() {
  gCoins.clear();
  gItems.clear();
  gEnemies.clear();
}

int FloorCoinCount() { return static_cast<int>(gCoins.size()); }
int FloorItemCount() { return static_cast<int>(gItems.size()); }
int FloorEnemyCount() { return static_cast<int>(gEnemies.size()); }
const FloorMarker* FloorMarkers() { return gMarkers; }
const FloorCoin* FloorCoins() { return gCoins.data(); }
const FloorItem* FloorEnemies() { return gEnemies.data(); }

int FloorQueueCoin(float x, float y) {
  gCoins.push_back(FloorCoin{x, y});
  return 0;
}
int FloorQueueItem(float x, float y, int kind) {
  gItems.push_back(FloorItem{x, y, kind});
  return 0;
}
int FloorQueueEnemy(float x, float y, int kind) {
  gEnemies.push_back(FloorItem{x, y, kind});
  return 0;
}

// ---- Spawning ----------------------------------------------------------------------------------

// Creates an actor and places its velocity channel; whether it was made.
static bool Spawn(const char* actor, float x, float y, float z) {
  const GameServices* s = GameGetServices();
  Obj* obj = nullptr;
  if (!s->actorCreate || s->actorCreate(nullptr, actor, &obj) < 0 || !obj) return false;
  Obj* velObj = ObjFindChildVel(obj);
  if (velObj) {
    ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
    vel->position = Vec3{x, y, z};
  }
  return true;
}

template <typename T, typename Fn>
static int FlushQueue(std::vector<T>& queue, float y0, int range, Fn create) {
  int asked = 0;
  size_t keep = 0;
  for (size_t i = 0; i < queue.size(); i++) {
    const T& e = queue[i];
    if (static_cast<int>(y0 - e.y) < range) {
      create(e);
      asked++;
    } else {
      queue[keep++] = e;
    }
  }
  queue.resize(keep);
  return asked;
}

int FloorSpawnFlushAt(float y0) {
  int n = FlushQueue(gEnemies, y0, 100, [](const FloorItem& e) {
    Spawn(e.kind == 1 ? "bulldog" : "guard", e.x, e.y, 9.0f);
  });
  n += FlushQueue(gCoins, y0, 150, [](const FloorCoin& e) {
    Spawn("coin", e.x, e.y, 10.0f);
    GameGetRecord()->coinsShown++;
  });
  n += FlushQueue(gItems, y0, 100, [](const FloorItem& e) {
    if (e.kind == 0 || e.kind == 1) Spawn(e.kind == 0 ? "gem2X" : "magnet", e.x, e.y, 10.0f);
  });
  return n;
}

void FloorSpawnFlush() { FloorSpawnFlushAt(RunnerSharedHeight()); }

// ---- Maps --------------------------------------------------------------------------------------

int FloorMapParseHeader(const uint8_t* data, size_t size, FloorMapHeader* out) {
  if (!data || !out || size < FLOOR_TGA_HEADER) return -1;
  const int width = static_cast<int8_t>(data[12]);
  const int height = data[14] | (data[15] << 8);
  const int depth = data[16];
  if (width != FLOOR_MAP_WIDTH || (depth != 24 && depth != 32)) return -1;
  const int floors = static_cast<int>(height * 0.5);
  if (floors < 1 || floors > FLOOR_GRID_SIZE) return -1;
  const int bpp = depth == 32 ? 4 : 3;
  const size_t need = FLOOR_TGA_HEADER + static_cast<size_t>(2 * floors) * width * bpp;
  if (size < need) return -1;
  out->width = width;
  out->height = height;
  out->floors = floors;
  out->bytesPerPixel = bpp;
  return 0;
}

namespace {

enum Colour {
  C_NONE,
  C_SLAB,
  C_GAP,
  C_GREY,
  C_GUARD,
  C_GUARD_T,
  C_DOG,
  C_DOG_T,
  C_COIN,
  C_COIN_K,
  C_GEM,
  C_MARKER
};

Colour ColourOf(const uint8_t* p, int bpp) {
  if (bpp == 4 && p[3] != 0 && p[3] != 255) return C_NONE;
  const uint8_t b = p[0], g = p[1], r = p[2];
  struct Entry {
    uint8_t r, g, b;
    Colour c;
  };
  static const Entry kTable[] = {
      {0, 0, 0, C_SLAB},     {255, 255, 255, C_GAP},  {128, 128, 128, C_GREY},
      {255, 0, 0, C_GUARD},  {128, 0, 0, C_GUARD_T},  {255, 128, 0, C_DOG},
      {160, 96, 0, C_DOG_T}, {255, 255, 0, C_COIN},   {128, 128, 0, C_COIN_K},
      {255, 0, 255, C_GEM},  {136, 0, 136, C_MARKER},
  };
  for (const Entry& e : kTable)
    if (e.r == r && e.g == g && e.b == b) return e.c;
  return C_NONE;
}

// The runs of one floor's cells: a slab run ends in a slab piece, a gap run in a gap coin.
struct RunScan {
  const FloorMapEnv* env;
  int q;
  int h = 0;  // slab run
  int s = 0;  // gap run

  void CloseGap(int i) {
    if (s > 0) {
      if (q >= 2 && q <= 100 && (env->showCoins == 0 || q >= 89))
        FloorQueueCoin(static_cast<float>((i - s / 2.0) * 10.5 - 84.0), 50.0f * q);
      s = 0;
    }
  }
  void CloseSlab(int i) {
    if (h > 0) {
      if (env->slab) env->slab(h, static_cast<float>((i - h / 2.0) * 10.5 - 84.0), 50.0f * q);
      h = 0;
    }
  }
  void Slab(int i) {
    h++;
    CloseGap(i);
  }
  void Gap(int i) {
    CloseSlab(i);
    s++;
  }
};

void SetCell(int q, int i, uint8_t value, bool* described) {
  gGrid[q][i] = value;
  described[i] = true;
}

// Swaps two bands of three rows row by row, from their first rows on (as a swap of their bytes in
// order would): bands that overlap rotate the rows they span, so no row is lost or doubled.
void SwapBands(uint8_t* pixels, int rows, int rowBytes, int a, int b) {
  if (a == b || a < 0 || b < 0 || a + 3 > rows || b + 3 > rows) return;
  std::vector<uint8_t> tmp(static_cast<size_t>(rowBytes));
  for (int r = 0; r < 3; r++) {
    uint8_t* x = pixels + (a + r) * rowBytes;
    uint8_t* y = pixels + (b + r) * rowBytes;
    memcpy(tmp.data(), x, rowBytes);
    memcpy(x, y, rowBytes);
    memcpy(y, tmp.data(), rowBytes);
  }
}

bool Grey(const uint8_t* p) { return p[0] == 0x80 && p[1] == 0x80 && p[2] == 0x80; }

}  // namespace

int FloorMapApply(uint8_t* data, size_t size, const FloorMapEnv* env, const char* name) {
  FloorMapHeader hdr;
  if (!env || FloorMapParseHeader(data, size, &hdr) != 0) {
    GameLog(
        "FloorMapLoad(): \"%s\" is not a usable floor map (its header does not match the "
        "file); the map is left as it was\n",
        name ? name : "");
    return -1;
  }
  const int w = hdr.width, bpp = hdr.bytesPerPixel, rows = 2 * hdr.floors;
  const int rowBytes = w * bpp;
  uint8_t* pixels = data + FLOOR_TGA_HEADER;
  gFloors = hdr.floors;
  gWidth = w;
  const int t = env->targetEndFloor;

  // Band swaps by map type.
  static const int kSwaps[3][4] = {{50, 46, 12, 12}, {37, 30, 10, 8}, {57, 47, 11, 14}};
  if (env->mapType >= 1 && env->mapType <= 3) {
    const int* sw = kSwaps[env->mapType - 1];
    const int r1 = rand() % 12;
    SwapBands(pixels, rows, rowBytes, sw[0], sw[1] + r1);
    const int r2 = rand() % 12;
    SwapBands(pixels, rows, rowBytes, sw[2], sw[3] + r2);
  }

  // Random slabs in pairs of grey pixels.
  for (int k = 0; k < rows; k++) {
    const int b = static_cast<int>(k * 0.5);
    if (b >= 50) break;
    uint8_t* row = pixels + k * rowBytes;
    for (int i = 0; i + 1 < w; i++) {
      uint8_t* p = row + i * bpp;
      if (!Grey(p) || !Grey(p + bpp)) continue;
      const bool solid = b <= 24 ? rand() % 3 == 0 : (rand() & 3) == 0;
      if (solid) {
        memset(p, 0, 3);
        memset(p + bpp, 0, 3);
      }
    }
  }

  // A floor's pieces and gap coins are drawn from its grid cells once both of its rows are read,
  // not row by row: after a band swap that moves a band by an odd number of rows a floor holds
  // two slab rows (drawn row by row, the first row's pieces and coins would lie over the second
  // row's cells) or two item rows (no piece at all). A cell neither row set keeps its earlier
  // value and is not drawn, and it ends the runs beside it, so that every piece and gap coin lies
  // over the cells of its own run (read pixel by pixel, an item between two slab pixels would
  // leave the run open and move its piece off its cells).
  int markers = 0;
  for (int q = 0; q < hdr.floors; q++) {
    bool described[FLOOR_MAP_WIDTH] = {};
    for (int k = 2 * q; k < 2 * q + 2; k++) {
      const uint8_t* row = pixels + k * rowBytes;
      for (int i = 0; i < w; i++) {
        const float x = static_cast<float>(10.5 * i - 78.75);
        switch (ColourOf(row + i * bpp, bpp)) {
          case C_SLAB: SetCell(q, i, FLOOR_CELL_SLAB, described); break;
          case C_GAP: SetCell(q, i, FLOOR_CELL_GAP, described); break;
          case C_GREY: SetCell(q, i, q <= t ? FLOOR_CELL_SLAB : FLOOR_CELL_GAP, described); break;
          case C_GUARD: FloorQueueEnemy(x, 50.0f * q + 17, 0); break;
          case C_GUARD_T:
            if (q <= t) FloorQueueEnemy(x, 50.0f * q + 17, 0);
            break;
          case C_DOG: FloorQueueEnemy(x, 50.0f * q + 14, 1); break;
          case C_DOG_T:
            if (q <= t) FloorQueueEnemy(x, 50.0f * q + 14, 1);
            break;
          case C_COIN:
            if (env->showCoins) FloorQueueCoin(x, 50.0f * q + 15);
            break;
          case C_COIN_K:
            if (env->showCoins && env->kittyBand > 1) FloorQueueCoin(x, 50.0f * q + 15);
            break;
          case C_GEM: FloorQueueItem(x, 50.0f * q + 15, 0); break;
          case C_MARKER:
            gMarkers[markers % FLOOR_MARKER_SLOTS] = FloorMarker{x, 50.0f * q + 14, q};
            markers++;
            break;
          case C_NONE: break;
        }
      }
    }
    RunScan scan;
    scan.env = env;
    scan.q = q;
    for (int i = 0; i < w; i++) {
      if (!described[i]) {
        scan.CloseSlab(i);
        scan.CloseGap(i);
      } else if (gGrid[q][i] == FLOOR_CELL_SLAB) {
        scan.Slab(i);
      } else {
        scan.Gap(i);
      }
    }
    scan.CloseSlab(w);
    scan.CloseGap(w);
  }

  // Extra bulldogs from the markers of this map; only the slots this map wrote are picked.
  const int n = markers < FLOOR_MARKER_SLOTS ? markers : FLOOR_MARKER_SLOTS;
  if (n == 0) return 0;
  auto inRange = [t](const FloorMarker& m) { return m.floor >= 0 && m.floor <= t; };
  auto dog = [](const FloorMarker& m) { FloorQueueEnemy(m.x, m.y, 1); };
  int d = 0;
  for (const FloorMarker& m : gMarkers) d += inRange(m) ? 1 : 0;
  GameRecord* game = GameGetRecord();
  if (d <= 2) {
    for (int i = 0; i < n; i++)
      if (inRange(gMarkers[i])) dog(gMarkers[i]);
  } else if (env->locale8) {
    const int a = markers >= 9 && markers <= 15  ? 5
                  : markers >= 7 && markers <= 8 ? 3
                  : markers >= 5 && markers <= 6 ? 1
                                                 : 0;
    dog(gMarkers[a]);
    dog(gMarkers[a + 2]);
  } else if (env->kittyLevel >= -89 && (env->difficulty <= 7 || env->kittyLevel >= -69)) {
    game->extraDogs = 0;
    int given = 0, previous = -1;
    for (int tries = 0; tries < 999 && given < 2; tries++) {
      const int w2 = rand() % n;
      if (inRange(gMarkers[w2]) && w2 != previous) {
        dog(gMarkers[w2]);
        previous = w2;
        given++;
      }
    }
  } else {
    game->extraDogs = 1;
    for (int i = 0; i < n; i++)
      if (gMarkers[i].floor >= 0) dog(gMarkers[i]);
  }
  return 0;
}

static void MakeSlab(int length, float x, float y) {
  char actor[32];
  snprintf(actor, sizeof actor, "floor%d", length);
  Spawn(actor, x, y, 0.0f);
}

int FloorMapLoad(const char* name) {
  char path[256];
  int rc = FileAccess_FindFile("FLOORMAP", nullptr, name, path, sizeof path);
  if (rc < 0) {
    GameLog("FloorMapLoad(): \"%s\" not found (%d)\n", name ? name : "", rc);
    return rc;
  }
  void* buffer = nullptr;
  int length = 0;
  rc = FileAccess_LoadPath("FLOORMAP", path, &buffer, &length, nullptr, nullptr, 0);
  if (rc < 0 || !buffer) {
    GameLog("FloorMapLoad(): \"%s\" could not be read (%d)\n", path, rc);
    return rc < 0 ? rc : -1;
  }
  const GameRecord* game = GameGetRecord();
  FloorMapEnv env;
  env.targetEndFloor = game->targetEndFloor;
  env.kittyBand = GameKittyBand(game->kittyLevel);
  env.kittyLevel = game->kittyLevel;
  env.showCoins = Adj_GetInt("gameplay", "showCoins");
  env.difficulty = Adj_GetInt("gameplay", "setDifficulty");
  env.locale8 = localizationGetLocaleIndex() == 8;
  env.mapType = game->floorMapType;
  env.slab = MakeSlab;
  rc = FloorMapApply(static_cast<uint8_t*>(buffer), static_cast<size_t>(length), &env, name);
  MMS_Free(buffer);
  return rc;
}

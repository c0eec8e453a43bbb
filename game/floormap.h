// Floor maps and spawn queues: a floor map (an uncompressed 32-pixel-wide TGA, two rows per
// floor, one colour per slab, gap, coin, gem, guard, bulldog or bulldog marker) fills the floor
// grid the runners test, creates the slab pieces at once and queues the coins, gems, guards and
// bulldogs; FloorSpawnFlush creates the queued items once the runner comes near them.
// Depends on: core (files, lists, pools, log), objects (the slab and item actors' velocity
// channels; actors made through GameWorld services, game/gamecommon.h), stores/adjust,
// ui/localization, game/gamerules (kitty, target floor), game/runner (runner height).
// Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  FLOOR_GRID_SIZE = 1024,
  FLOOR_CELL_SLAB = 0,
  FLOOR_CELL_GAP = 15,
  FLOOR_MAP_WIDTH = 32,
  FLOOR_MARKER_SLOTS = 12,
  FLOOR_TGA_HEADER = 18,
};

struct FloorCoin {
  float x, y;
};
struct FloorItem {
  float x, y;
  int32_t kind;  // gems: 0 "gem2X", 1 "magnet"; enemies: 0 "guard", 1 "bulldog"
};
struct FloorMarker {
  float x, y;
  int32_t floor;
};

// The header fields the loader reads.
struct FloorMapHeader {
  int width;   // pixels per row
  int height;  // rows
  int floors;  // trunc(height x 0.5)
  int bytesPerPixel;
};

// What a map applies besides the grid: the slab pieces it makes and the settings it reads.
struct FloorMapEnv {
  int targetEndFloor;  // t
  int kittyBand;
  int kittyLevel;
  int showCoins;   // "gameplay"/"showCoins"
  int difficulty;  // "gameplay"/"setDifficulty"
  int locale8;     // localizationGetLocaleIndex() == 8
  int mapType;     // 1..3 band swaps; other values none
  // Creates the slab piece "floor<h>" at (x, y); null: none made.
  void (*slab)(int length, float x, float y);
};

// Parses and checks a map file's header against its size: 0, or -1 for a file too short for its
// header, a width other than 32, a depth other than 24 or 32 bits, more floors than the grid
// holds, or a header that claims more rows than the file has.
int FloorMapParseHeader(const uint8_t* data, size_t size, FloorMapHeader* out);
// Applies a map (bytes of the file, changed in place by the band swaps and random slabs) to the
// grid and the queues; 0, or the header's error (the grid and queues unchanged, logged).
int FloorMapApply(uint8_t* data, size_t size, const FloorMapEnv* env, const char* name);
// Loads a map of the category "FLOORMAP" and applies it with the current game's settings; 0, or
// the negative result of finding or reading the file, or of the header check.
int FloorMapLoad(const char* name);

// Grid tests of the runners.
int FloorIsSlab(int floor, int column);
int FloorGapRight(int floor, int column);
int FloorGapLeft(int floor, int column);
uint8_t FloorGridCell(int column, int floor);
void FloorGridClear();  // all slab (tests)
int FloorMapFloors();   // F of the last map (1 before any)
int FloorMapWidth();    // W of the last map

// The spawn queues.
void FloorQueuesInit();
void FloorQueuesClear();
int FloorCoinCount();
int FloorItemCount();               // gems and magnets
int FloorEnemyCount();              // guards and bulldogs
const FloorMarker* FloorMarkers();  // the 12-slot ring
const FloorCoin* FloorCoins();      // FloorCoinCount() entries, in queue order
const FloorItem* FloorEnemies();    // FloorEnemyCount() entries, in queue order
int FloorQueueCoin(float x, float y);
int FloorQueueItem(float x, float y, int kind);
int FloorQueueEnemy(float x, float y, int kind);

// Creates the queued items near the runner height y0 (guards, bulldogs, gems within 100 units
// below, coins within 150); items whose actor cannot be made are dropped all the same. The
// number of actors asked for.
int FloorSpawnFlushAt(float y0);
// The frame loop's call: FloorSpawnFlushAt with the shared runner height.
void FloorSpawnFlush();

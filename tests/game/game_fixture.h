// Small floor maps built in memory from rows of legend characters (as the floor-map tool reads
// them), and recording stand-ins for the world the game creates actors in.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "game/floormap.h"

namespace gamefix {

// A 32-pixel-wide TGA from rows given bottom row first (row 0 = the first row of floor 0);
// a row shorter than 32 is padded with a colour that means nothing. depth 24 or 32.
std::vector<uint8_t> MakeMap(const std::vector<std::string>& rows, int depth = 24);
// A map of floors 0..top: every floor a slab row and an empty item row, except those given
// (floor -> slab row text).
std::vector<uint8_t> MakeBuilding(int top, const std::vector<std::pair<int, std::string>>& floors);

// The actors asked for through GameServices::actorCreate, and the slab pieces a map made.
struct Made {
  std::string name;
  float x, y, z;
};
extern std::vector<Made> gActors;
extern std::vector<Made> gSlabs;

// Installs the recording actor maker (no object is made; the call counts as refused) and
// resets the records.
void RecordActors();
void StopRecording();
// A map environment with the given target floor that records slab pieces.
FloorMapEnv Env(int targetEndFloor);

}  // namespace gamefix

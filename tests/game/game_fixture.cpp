/*
 * Turns rows of legend characters into an in-memory 32-pixel-wide TGA, and stands in for actor and
 * slab creation so that tests can check what a map asks for. Pixel colours one character, MakeMap
 * lays the rows out behind an 18-byte header, and MakeBuilding feeds it two rows a floor. Both
 * recorders append to global lists that outlive a test, so RecordActors has to run before counts
 * are compared.
 */
#include "tests/game/game_fixture.h"

#include <string.h>

#include "game/gamecommon.h"

namespace gamefix {

std::vector<Made> gActors;
std::vector<Made> gSlabs;

static void Pixel(char c, uint8_t* p) {
  uint8_t r = 0, g = 0, b = 255;  // blue: nothing
  switch (c) {
    case '#': r = g = b = 0; break;
    case '.': r = g = b = 255; break;
    case 'g': r = g = b = 128; break;
    case 'G': r = 255, g = 0, b = 0; break;
    case 'D': r = 255, g = 128, b = 0; break;
    case 'C': r = 255, g = 255, b = 0; break;
    case 'M': r = 255, g = 0, b = 255; break;
    case 'm': r = 136, g = 0, b = 136; break;
    default: break;
  }
  // TGA pixels are stored blue first.
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

std::vector<uint8_t> MakeMap(const std::vector<std::string>& rows, int depth) {
  const int bpp = depth == 32 ? 4 : 3;
  std::vector<uint8_t> out(18 + rows.size() * 32 * bpp, 0);
  out[2] = 2;
  out[12] = 32;
  // The height goes low byte first: 300 rows give 44 here and 1 in the next byte.
  out[14] = static_cast<uint8_t>(rows.size() & 0xff);
  out[15] = static_cast<uint8_t>(rows.size() >> 8);
  out[16] = static_cast<uint8_t>(depth);
  for (size_t k = 0; k < rows.size(); k++) {
    for (int i = 0; i < 32; i++) {
      uint8_t* p = &out[18 + (k * 32 + i) * bpp];
      // Characters past column 31 are dropped.
      Pixel(i < static_cast<int>(rows[k].size()) ? rows[k][i] : '-', p);
      if (bpp == 4) p[3] = 255;
    }
  }
  return out;
}

std::vector<uint8_t> MakeBuilding(int top, const std::vector<std::pair<int, std::string>>& floors) {
  std::vector<std::string> rows;
  for (int q = 0; q <= top; q++) {
    std::string slab = "################";
    for (const auto& f : floors)
      if (f.first == q) slab = f.second;
    rows.push_back(slab);
    rows.push_back("");
  }
  return MakeMap(rows);
}

static int RecordActor(const char*, const char* actor, Obj** out) {
  gActors.push_back(Made{actor, 0.0f, 0.0f, 0.0f});
  // A null object with -1 makes the caller take its refusal path, so no test needs a real object.
  if (out) *out = nullptr;
  return -1;
}

static void RecordSlab(int length, float x, float y) {
  gSlabs.push_back(Made{"floor" + std::to_string(length), x, y, 0.0f});
}

void RecordActors() {
  gActors.clear();
  gSlabs.clear();
  GameGetServices()->actorCreate = RecordActor;
}

void StopRecording() { GameGetServices()->actorCreate = nullptr; }

FloorMapEnv Env(int targetEndFloor) {
  FloorMapEnv env;
  memset(&env, 0, sizeof env);
  env.targetEndFloor = targetEndFloor;
  env.kittyBand = 2;
  env.slab = RecordSlab;
  return env;
}

}  // namespace gamefix

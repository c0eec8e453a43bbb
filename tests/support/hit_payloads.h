// Hand-made payloads for the hit tests and joint look-ups: collision payloads (hit boxes or a
// mesh, optionally placed) and skeleton payloads, laid out as the pack tool writes them.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "core/vecmath.h"

namespace testenv {

struct HitTri {
  Vec3 a, b, c;
};
struct HitBox {
  uint16_t joint, id;
  Vec3 centre;
  float radius;
  std::vector<HitTri> tris;
};
// Kind 2 (hit boxes) or 3 (mesh); placement (rotation, position, scale) or unplaced. The group
// records are named "box0", "box1", ... unless names are given.
std::vector<uint8_t> ColPayload(int kind, const std::vector<HitBox>& boxes,
                                const Vec3* placement = nullptr,
                                const std::vector<std::string>& names = {});
// Joints named so, each the child of the one before unless parents are given (-1: a root), bind
// matrices marked inverted.
std::vector<uint8_t> SkelPayload(const std::vector<std::string>& names,
                                 const std::vector<int>& parents = {});

}  // namespace testenv

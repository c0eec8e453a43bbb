/*
 * Builds collision and skeleton payloads as byte vectors that tests can use in place of packed
 * files. Each builder sizes and zeroes the fixed part first, then fills in fields at the offsets
 * from respack_layout.h, so what is not written stays zero. ColPayload then appends the triangles
 * of each box behind the group records, while SkelPayload has fixed-size records alone.
 */
#include "tests/support/hit_payloads.h"

#include <stdio.h>

#include "core/strcopy.h"
#include "objects/respack_layout.h"

using namespace packfmt;

namespace testenv {

// Writes 12 bytes and does not grow the vector: the caller must have sized it.
static void PutVec(std::vector<uint8_t>& b, size_t at, const Vec3& v) {
  PutF32(&b[at], v.x);
  PutF32(&b[at + 4], v.y);
  PutF32(&b[at + 8], v.z);
}

std::vector<uint8_t> ColPayload(int kind, const std::vector<HitBox>& boxes, const Vec3* placement,
                                const std::vector<std::string>& names) {
  const size_t head = placement ? kColPlacedSize : kColSize;
  const size_t groups = head;
  // One group record more than there are boxes; the last one stays zero.
  const size_t tris = groups + (boxes.size() + 1) * kColGroupSize;
  std::vector<uint8_t> b(tris, 0);
  b[kColFlags] = placement ? kColPlaced : 0;
  b[kColKind] = static_cast<uint8_t>(kind);
  PutU16(&b[kColCount], static_cast<uint16_t>(boxes.size()));
  // This offset and the next are stored relative to the field that holds them, not to the start of
  // the payload.
  PutU32(&b[kColGroups], static_cast<uint32_t>(groups - kColGroups));
  PutU32(&b[kColTriangles], static_cast<uint32_t>(tris - kColTriangles));
  if (placement) {
    PutVec(b, kColRotation, placement[0]);
    PutVec(b, kColPosition, placement[1]);
    PutVec(b, kColScale, placement[2]);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    const size_t g = groups + i * kColGroupSize;
    if (i < names.size()) {
      // Cut to 63 characters and a closing zero if longer.
      snprintf(reinterpret_cast<char*>(&b[g]), 64, "%s", names[i].c_str());
    } else {
      snprintf(reinterpret_cast<char*>(&b[g]), 64, "box%zu", i);
    }
    PutU16(&b[g + kColGroupJoint], boxes[i].joint);
    PutU16(&b[g + kColGroupId], boxes[i].id);
    PutVec(b, g + kColGroupCentre, boxes[i].centre);
    PutF32(&b[g + kColGroupRadius], boxes[i].radius);
    // Counted from the start of the triangle area: the first box gets 0, the second the size of
    // the first box's triangles plus its end mark.
    PutU32(&b[g + kColGroupTriangles], static_cast<uint32_t>(b.size() - tris));
    for (const HitTri& t : boxes[i].tris) {
      // Positions are kept as indices because resize may move the bytes, which would leave an
      // earlier pointer dangling.
      const size_t at = b.size();
      if (kind == kColKindHitBoxes) {
        b.resize(at + kColHitTriangleSize);
        PutVec(b, at, t.a);
        PutVec(b, at + 12, t.b);
        PutVec(b, at + 24, t.c);
      } else {
        b.resize(at + kColMeshRecordSize, 0);
        PutVec(b, at + kColMeshCorner, t.a);
        PutVec(b, at + kColMeshCorner + kColMeshCornerStride, t.b);
        PutVec(b, at + kColMeshCorner + 2 * kColMeshCornerStride, t.c);
      }
    }
    const size_t end = b.size();
    if (kind == kColKindHitBoxes) {
      b.resize(end + 4);
      PutU32(&b[end], kColHitEnd);
    } else {
      // A mesh list ends with a single byte where a hit box list ends with four, so the next box's
      // records start right after it.
      b.push_back(kColMeshEnd);
    }
  }
  return b;
}

std::vector<uint8_t> SkelPayload(const std::vector<std::string>& names,
                                 const std::vector<int>& parents) {
  std::vector<uint8_t> b(8 + names.size() * kSkelJointSize, 0);
  PutU16(&b[kSkelFlags], 1);
  PutU16(&b[kSkelCount], static_cast<uint16_t>(names.size()));
  PutU32(&b[kSkelJoints], 4);
  for (size_t j = 0; j < names.size(); ++j) {
    uint8_t* r = &b[8 + j * kSkelJointSize];
    // Without parents the joints form a chain: joint 0 gets -1, joint 2 gets 1. When given,
    // parents needs an entry for each name, and each entry must be below the number of names.
    const int parent = parents.empty() ? static_cast<int>(j) - 1 : parents[j];
    StrCopyN(reinterpret_cast<char*>(r + kSkelJointName), names[j].c_str(), 64);
    if (parent >= 0) {
      StrCopyN(reinterpret_cast<char*>(r + kSkelJointParentName), names[parent].c_str(), 64);
    }
    // A root's -1 is stored as 0xFFFFFFFF, and its parent name stays zero.
    PutU32(r + kSkelJointParent, static_cast<uint32_t>(parent));
  }
  return b;
}

}  // namespace testenv

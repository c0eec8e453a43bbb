// Private to objects/: the skinning matrix of a skeleton object's joint, read from its pose and
// the skeleton resource's bind pose.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

// The joint's model-space matrix after the inverse bind pose that the skeleton resource keeps
// (inverted when the skeleton object was made); false for a joint outside the skeleton.
inline bool ObjSkelSkinMatrix(const ObjSkelRes* s, int joint, Mat34* out) {
  if (!s || !s->joints || joint < 0 || static_cast<uint32_t>(joint) >= s->jointCount) return false;
  if (!s->res || !s->res->data) return false;
  const uint8_t* p = static_cast<const uint8_t*>(s->res->data);
  if (joint >= packfmt::GetU16(p + packfmt::kSkelCount)) return false;
  const uint8_t* rec = p + packfmt::kSkelJoints + packfmt::GetU32(p + packfmt::kSkelJoints) +
                       static_cast<size_t>(joint) * packfmt::kSkelJointSize;
  Mat34 bind;
  float* f = &bind.pos.x;
  for (int k = 0; k < 12; k++) f[k] = packfmt::GetF32(rec + 4 * k);
  Mat34Mul(out, &s->joints[joint], &bind);
  return true;
}

// The world of the frame benchmarks: an 8-pixel quad display resource facing the slot cameras,
// drawn without an index list, and 1,000 display objects of it, half in the main view's camera
// group and half in camera slot 1's.
// Depends on: objects (resources, display objects, the insertion point), tools/packwrite.
#pragma once
#include <string.h>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "tools/packwrite.h"

namespace bench {

// The quad "quad" with the texture in slot 0 (0: none), registered.
inline ResNode* FrameQuad(uint32_t texture) {
  packwrite::Mesh mesh;
  const float c[6][2] = {{100, 100}, {108, 100}, {108, 108}, {100, 100}, {108, 108}, {100, 108}};
  for (const auto& v : c) mesh.vertices.insert(mesh.vertices.end(), {v[0], v[1], 0, 0, 0, 1, 0, 0});
  packwrite::Bytes payload = packwrite::DisplayPayload(mesh, "quad");
  packfmt::PutU32(&payload[packfmt::kDispIndices], 0);
  packfmt::PutU32(&payload[packfmt::kDispIndexCount], 0);
  packfmt::PutU32(&payload[packfmt::kDispTextures], texture);
  ResNode* res = nullptr;
  ResCreate(&res, RESSUB_DISP5, sizeof(ResNode) + payload.size(), RES_CREATE_UNREGISTERED, "quad",
            1);
  if (!res) return nullptr;
  memcpy(res + 1, payload.data(), payload.size());
  res->data = res + 1;
  res->dataSize = payload.size();
  ResRegister(res, 0);
  return res;
}

// 1,000 display objects of the quad with the program, alternating between the main camera
// group and camera slot 1's; false when one cannot be made.
inline bool FrameQuads(ResNode* quad, ResNode* program) {
  if (!quad || !program) return false;
  for (int i = 0; i < 1000; i++) {
    ObjSetInsertPointByName(i % 2 ? "cam1_last" : "cam0_last");
    Obj* obj = nullptr;
    ObjDispResCreate(&obj, quad, program, "quad", OBJ_PLACE_BEFORE_INSERT);
    if (!obj) return false;
  }
  return true;
}

}  // namespace bench

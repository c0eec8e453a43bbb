// The main view's camera of the render benchmarks.
// Depends on: render (camera, render views).
#pragma once
#include "render/camera.h"
#include "render/renderview.h"

namespace bench {

// The main view's camera: at the origin looking along -z, 16:9, near 1, far 1000.
inline void MainCamera() {
  Camera cam = {};
  for (int i = 0; i < 3; i++) cam.world.rot.m[i * 4] = 1.0f;
  cam.apertureW = 1.7778f;
  cam.apertureH = 1.0f;
  cam.focalLength = 35.0f;
  cam.nearZ = 1.0f;
  cam.farZ = 1000.0f;
  cam.aspect = 16.0f / 9.0f;
  CamUpdateMatrices(&cam, 0);
  RenderViewSetCamera(RenderViewGet(0), &cam);
}

}  // namespace bench

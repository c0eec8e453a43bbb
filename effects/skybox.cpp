// The sky box.
#include "effects/skybox.h"

#include <string.h>

#include "core/gamelog.h"
#include "objects/res.h"
#include "render/glapi.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/xform.h"

namespace {

// Draws a cube around the camera, textured with a cube map, using state that the setters leave in
// gSkyOn and gSkyTexture. SkyboxSetTexture checks the image and stores its texture, SkyboxEnable
// turns drawing on or off, and SkyboxDraw reads both for the main or the reflection pass. The draw
// goes through the shared render state cache, so its program, matrices and depth settings replace
// those set before.
bool gSkyOn;
GLuint gSkyTexture;

const float kCorners[8 * 3] = {-1, 1, 1,  -1, -1, 1,  1, -1, 1,  1, 1, 1,
                               -1, 1, -1, -1, -1, -1, 1, -1, -1, 1, 1, -1};
const uint16_t kQuads[24] = {0, 1, 2, 3, 3, 2, 6, 7, 7, 6, 5, 4,
                             4, 5, 1, 0, 0, 3, 7, 4, 1, 5, 6, 2};
// The built-in program row of the sky box.
const int kSkyProgram = 101;
const uint32_t kViewFlagSkyVariant = 1u << 20;

}  // namespace

void SkyboxEnableSeamless() { gGL->Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS); }

int SkyboxSetTexture(const char* image) {
  ResNode* res = nullptr;
  uint32_t texture = 0;
  if (!image || ResImgFindByName(image, &res, &texture) != 0 || !res) {
    GameLog("SkyboxSetTexture(): no image \"%s\"\n", image ? image : "");
    return -1;
  }
  // Checked before the assignment, so a wrong image leaves the current sky in place.
  if (res->lnk.sub != RESSUB_CUBEMAP) {
    GameLog("SkyboxSetTexture(): \"%s\" is no cube map; the sky box keeps its texture\n", image);
    return -1;
  }
  gSkyTexture = texture;
  return 0;
}

int SkyboxEnable(int on) {
  gSkyOn = on != 0;
  return 0;
}
int SkyboxIsEnabled() { return gSkyOn ? 1 : 0; }
unsigned int SkyboxTexture() { return gSkyTexture; }

int SkyboxDraw(RenderView* view, int reflection) {
  if (!view || !gSkyOn) return reflection;
  const Camera* cam;
  if (reflection) {
    cam = &view->lists[RL_REFLECTION].camera;
    RStateUseBuiltinProgram(kSkyProgram, 0);
    RStateSetCullMode(1);
  } else {
    cam = &view->camera;
    RStateUseBuiltinProgram(kSkyProgram, (view->flags & kViewFlagSkyVariant) ? 0x80 : 0);
    RStateSetCullMode(2);
  }
  RStateSetDepthTest(1, GL_LEQUAL);
  // The cube lies only one unit from the camera, so writing its depth would hide scene geometry
  // drawn after it.
  RStateSetDepthMask(0);
  XformState* x = &RStateGet()->xform;
  XformSetProjection(x, &cam->projection);
  Mat4 v = cam->viewMatrix;
  // Removes the camera's position and keeps its rotation, so the cube stays centred on the viewer.
  // The change is made on a copy; the camera's own matrix is untouched.
  v.m[12] = v.m[13] = v.m[14] = 0.0f;
  XformSetView(x, &v);
  // An explicit identity model: the matrices go up in the model-on block with this view.
  Mat4 model;
  memset(&model, 0, sizeof model);
  model.m[0] = model.m[5] = model.m[10] = model.m[15] = 1.0f;
  XformSetModel(x, &model);
  RStateUploadMatrices();
  RStateSetAttribArrays(0x1);
  // Corners and indices are passed as plain memory. With a buffer bound, GL would take those
  // pointers as offsets into it.
  gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  RStateBindCubeMap(0, GL_TEXTURE0, gSkyTexture);
  gGL->VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, kCorners);
  gGL->DrawElements(GL_QUADS, 24, GL_UNSIGNED_SHORT, kQuads);
  RStateSetCullMode(3);
  return 0;
}

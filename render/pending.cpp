// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/dbgtext.h"
#include "render/video.h"

int DbgTextBegin() {
  GAMELOG_PENDING("DbgTextBegin");
  return -1;
}

int DbgTextDraw(const char*, int, int, int, int) {
  GAMELOG_PENDING("DbgTextDraw");
  return -1;
}

int DbgTextEnd() {
  GAMELOG_PENDING("DbgTextEnd");
  return -1;
}

#include "render/pending.h"

GAMELOG_PENDING_INT(DbgTextReset, -1, int)
unsigned DbgTextFontTexture() {
  GAMELOG_PENDING("DbgTextFontTexture");
  return 0;
}

GAMELOG_PENDING_INT(ShaderSysInit, -1)

GAMELOG_PENDING_INT(FurInit, -1)
GAMELOG_PENDING_INT(TerrainInit, -1)

// Render lists, the program calls of the state cache and the uniform cache, until their modules
// land.
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"

GAMELOG_PENDING_INT(RenderListInit, -1, RenderList*, int)
GAMELOG_PENDING_INT(RenderListClear, -1, RenderList*)
GAMELOG_PENDING_INT(RenderListSetCamera, -1, RenderList*, const Camera*)
GAMELOG_PENDING_INT(RenderListPush, -1, RenderList*, Obj*, ResNode*)
GAMELOG_PENDING_INT(RenderListRemove, -1, RenderList*, Obj*)
GAMELOG_PENDING_INT(RenderListCull, -1, RenderList*)
GAMELOG_PENDING_INT(RenderListSort, -1, RenderList*)
GAMELOG_PENDING_INT(RenderListDraw, -1, RenderList*, int)
GAMELOG_PENDING_INT(RenderListGetDefaultSize, 0, int, int)
GAMELOG_PENDING_INT(LightGroupGetDefaultSize, 0, int)
GAMELOG_PENDING_INT(RenderListCompareDefault, 0, const RenderListItem*, const RenderListItem*)
GAMELOG_PENDING_INT(RenderListCompareOpaque, 0, const RenderListItem*, const RenderListItem*)
GAMELOG_PENDING_INT(RenderListCompareShadow, 0, const RenderListItem*, const RenderListItem*)
intptr_t RStateUseProgram(ResNode*, uint32_t) {
  GAMELOG_PENDING("RStateUseProgram");
  return 0;
}
GAMELOG_PENDING_INT(RStateSetCamera, -1, Camera*, int)
GAMELOG_PENDING_VOID(RStateSetRenderView, RenderView*)
GAMELOG_PENDING_INT(RStateBindRenderTarget, -1, RenderTarget*)
uint32_t RStateUploadMatrices() {
  GAMELOG_PENDING("RStateUploadMatrices");
  return 0;
}
GAMELOG_PENDING_VOID(RStateSetTextureMatrix, int, const Mat4*)
ShaderProgram* ShaderProgramOf(ResNode*) {
  GAMELOG_PENDING("ShaderProgramOf");
  return nullptr;
}
GAMELOG_PENDING_INT(ShaderSetUniform, -1, const char*, int, int, const void*)
GAMELOG_PENDING_INT(UniformBlockSetMember, -1, const char*, const char*, const char*, int, int,
                    const void*, int)
GAMELOG_PENDING_INT(UniformBlockUpdate, -1, const char*, const char*, const void*, int)

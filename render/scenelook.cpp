/*
 * Holds one scene look record and restores its defaults on request.
 */
#include "render/scenelook.h"

static RenderSceneLook gLook = {1.0f, {0.0f, 0.0f, 0.0f}, 0.5f, 0};

RenderSceneLook* RenderGetSceneLook() { return &gLook; }

void RenderSceneLookReset() { gLook = RenderSceneLook{1.0f, {0.0f, 0.0f, 0.0f}, 0.5f, 0}; }

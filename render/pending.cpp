// Stand-ins for renderer functions that other folders call before the renderer is built: each
// logs once that it is missing and answers with the failure its caller expects.
#include "core/gamelog.h"
#include "render/video.h"

#include "render/pending.h"

GAMELOG_PENDING_INT(RenderSetProxyMap, -1, int, unsigned int, ResNode*)

// Renderer functions not built yet. Each is a placeholder in pending.cpp; the
// module that builds one replaces it, and the last one removes this header and that file.
// Depends on: core/gamelog.
#pragma once

// The proxy maps (texture, and the image's size as the proxy's: index 0..2) the program actions
// set. 0, -1.
struct ResNode;
int RenderSetProxyMap(int index, unsigned int texture, ResNode* image);

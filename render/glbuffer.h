// GL vertex and index buffers of display resources.
// Depends on: render/glapi.
#pragma once
#include <stdint.h>

// Makes a vertex buffer (and an index buffer when indices are given) holding the bytes; 0, or
// -1 when GL gives no buffer name (the names made so far are returned for deletion).
int RenderGenBuffers(const void* vertices, uint32_t vertexBytes, const void* indices,
                     uint32_t indexBytes, uint32_t* outVertexBuffer, uint32_t* outIndexBuffer);
void RenderDeleteBuffer(uint32_t name);

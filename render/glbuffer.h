// GL vertex and index buffers of display resources: made once from a pack's arrays, or kept in
// step with the arrays of a mesh written by code (text, GUI image quads, fur patches).
// Depends on: render/glapi, render/rstate, render/renderstats, objects/dispmesh.
#pragma once
#include <stdint.h>

struct DispMesh;

// Makes a vertex buffer (and an index buffer when indices are given) holding the bytes and counts
// the buffered mesh and its bytes (RenderBufferStatsGet); 0, -5 when GL gives no buffer name, -6
// when a buffer got no storage (GL_INVALID_VALUE or GL_OUT_OF_MEMORY). On failure nothing is
// counted and the names made so far are returned for deletion.
int RenderGenBuffers(const void* vertices, uint32_t vertexBytes, const void* indices,
                     uint32_t indexBytes, uint32_t* outVertexBuffer, uint32_t* outIndexBuffer);
void RenderDeleteBuffer(uint32_t name);

// Binds a code-written mesh's vertex buffer (and its index buffer when it has indices) as the
// current array and element buffers, first uploading the arrays when the mesh changed since
// their last upload (or has no buffers yet). 0 when bound; -1 when the mesh has no vertices or
// GL gives no buffer name: nothing is bound then and the caller draws from the arrays.
int RenderMeshBuffersBind(DispMesh* mesh);
// Deletes the GL objects of a code-written mesh going away: its buffers, and its texture when the
// mesh owns it (a rasterised text's); a texture it borrows (a font's, an image's) stays.
void RenderMeshRelease(DispMesh* mesh);

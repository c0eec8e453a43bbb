// The run-time payload of a display resource whose geometry is written by code rather than read
// from a pack (text objects, GUI image quads, fur patches): native vertex and index arrays with
// their capacities and counts, the vertex format and its streams, the texture, the bounds and
// the material slots; and the GL buffers the renderer keeps of the arrays, with the generation
// that tells it when to upload them again.
// Depends on: no other module.
#pragma once
#include <stdint.h>

enum {
  DISPMESH_STRIDE = 20,  // bytes a vertex: position (3 floats) at 0, uv (2 floats) at 12
  DISPMESH_FORMAT_TEXTURED = 3,
  DISPMESH_MATERIAL_SLOTS = 8,
  // Fur patches: position (3 floats) at 0, normal (3 floats) at 12, colour (4 floats) at 24,
  // texture coordinates (2 floats) at 40.
  DISPMESH_FUR_STRIDE = 48,
  DISPMESH_FORMAT_FUR = 3075,
};

struct DispMesh {
  float* vertices;  // DISPMESH_STRIDE bytes a vertex
  uint32_t* indices;
  uint32_t vertexCapacity;  // bytes
  uint32_t indexCapacity;   // bytes
  uint32_t vertexCount;
  uint32_t triangleCount;
  uint32_t indexCount;
  uint32_t stride;
  uint32_t positionComponents, positionOffset;
  uint32_t texCoordComponents, texCoordOffset;
  uint32_t normalComponents, normalOffset;  // 0 components: no normals
  uint32_t colourComponents, colourOffset;  // 0 components: no vertex colours
  uint32_t format;                          // DISPMESH_FORMAT_TEXTURED for textured quads
  uint32_t texture;                         // GL texture name
  uint32_t imageKey;  // content key of the image the texture comes from (0: own)
  float centre[3];
  float radius;
  uint32_t materialTextures[DISPMESH_MATERIAL_SLOTS];
  uint8_t ownsTexture;  // the texture was made for this payload (deleted with it)
  uint8_t opaque;       // the texture has no alpha: every texel the mesh shows is opaque
  // Every write of the vertex or index arrays bumps the generation (DispMeshChanged); the
  // renderer uploads the arrays into its buffers when their generation differs (buffer names 0:
  // none made yet) and the display object's release hands them back.
  uint32_t generation;
  uint32_t vertexBuffer, indexBuffer;
  uint32_t uploadedGeneration;
};

// Marks the mesh's arrays rewritten: the renderer uploads them again before its next draw.
inline void DispMeshChanged(DispMesh* m) { m->generation++; }

// GL buffers of display resources, and the GL objects a code-written mesh holds.
#include "render/glbuffer.h"

#include "objects/dispmesh.h"
#include "render/glapi.h"
#include "render/renderstats.h"
#include "render/rstate.h"

// Makes the buffer when it has no name yet, binds it and fills it with the bytes.
static bool Upload(GLenum target, uint32_t* name, const void* bytes, uint32_t size) {
  if (!*name) {
    GLuint n = 0;
    if (!gGL->GenBuffers) return false;
    gGL->GenBuffers(1, &n);
    if (!n) return false;
    *name = n;
  }
  gGL->BindBuffer(target, *name);
  gGL->BufferData(target, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
  return true;
}

// GL_INVALID_VALUE (0x501) or GL_OUT_OF_MEMORY (0x505): the buffer got no storage.
static bool UploadFailed() {
  return gGL->GetError && (gGL->GetError() & ~static_cast<GLenum>(4)) == 0x501;
}

// One buffer of a display resource: -5 when GL gives no buffer name, -6 when its storage could not
// be had (the name stays in *name for deletion), else 0. The bytes are loaded with the storage
// (glBufferData with the data): one call where mapping the buffer write-only, copying the bytes
// in and unmapping it would take three, with the same buffer at the end.
static int MakeBuffer(GLenum target, const void* bytes, uint32_t size, uint32_t* name) {
  if (!Upload(target, name, bytes, size)) return -5;
  const bool failed = UploadFailed();
  gGL->BindBuffer(target, 0);
  return failed ? -6 : 0;
}

int RenderGenBuffers(const void* vertices, uint32_t vertexBytes, const void* indices,
                     uint32_t indexBytes, uint32_t* outVertexBuffer, uint32_t* outIndexBuffer) {
  *outVertexBuffer = *outIndexBuffer = 0;
  int rc = MakeBuffer(GL_ARRAY_BUFFER, vertices, vertexBytes, outVertexBuffer);
  if (rc == 0 && indices && indexBytes) {
    rc = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, indexBytes, outIndexBuffer);
  }
  if (rc != 0) return rc;
  RenderBufferStats* stats = RenderBufferStatsGet();
  stats->meshes++;
  stats->bytes += uint64_t{vertexBytes} + (indices ? indexBytes : 0u);
  return 0;
}

void RenderDeleteBuffer(uint32_t name) {
  GLuint n = name;
  if (n && gGL->DeleteBuffers) gGL->DeleteBuffers(1, &n);
}

int RenderMeshBuffersBind(DispMesh* m) {
  if (!m || !m->vertices || !m->vertexCount || !m->stride) return -1;
  const bool indexed = m->indices && m->indexCount;
  const bool stale =
      m->uploadedGeneration != m->generation || !m->vertexBuffer || (indexed && !m->indexBuffer);
  if (!stale) {
    gGL->BindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexed ? m->indexBuffer : 0);
    return 0;
  }
  if (!Upload(GL_ARRAY_BUFFER, &m->vertexBuffer, m->vertices, m->vertexCount * m->stride) ||
      (indexed &&
       !Upload(GL_ELEMENT_ARRAY_BUFFER, &m->indexBuffer, m->indices, m->indexCount * 4u))) {
    gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
    gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return -1;
  }
  if (!indexed) gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  m->uploadedGeneration = m->generation;
  return 0;
}

void RenderMeshRelease(DispMesh* m) {
  if (!m) return;
  RenderDeleteBuffer(m->vertexBuffer);
  RenderDeleteBuffer(m->indexBuffer);
  m->vertexBuffer = m->indexBuffer = 0;
  if (m->ownsTexture && m->texture) {
    GLuint t = m->texture;
    RStateForgetTexture(t);
    gGL->DeleteTextures(1, &t);
  }
  if (m->ownsTexture) m->texture = 0;
  m->ownsTexture = 0;
}

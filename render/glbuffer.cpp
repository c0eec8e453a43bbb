// GL buffers of display resources.
#include "render/glbuffer.h"

#include "render/glapi.h"

static GLuint MakeBuffer(GLenum target, const void* bytes, uint32_t size) {
  GLuint name = 0;
  if (!gGL->GenBuffers) return 0;
  gGL->GenBuffers(1, &name);
  if (!name) return 0;
  gGL->BindBuffer(target, name);
  gGL->BufferData(target, static_cast<GLsizeiptr>(size), bytes, GL_STATIC_DRAW);
  gGL->BindBuffer(target, 0);
  return name;
}

int RenderGenBuffers(const void* vertices, uint32_t vertexBytes, const void* indices,
                     uint32_t indexBytes, uint32_t* outVertexBuffer, uint32_t* outIndexBuffer) {
  *outVertexBuffer = MakeBuffer(GL_ARRAY_BUFFER, vertices, vertexBytes);
  if (!*outVertexBuffer) return -1;
  if (indices && indexBytes) {
    *outIndexBuffer = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, indexBytes);
    if (!*outIndexBuffer) return -1;
  }
  return 0;
}

void RenderDeleteBuffer(uint32_t name) {
  GLuint n = name;
  if (n && gGL->DeleteBuffers) gGL->DeleteBuffers(1, &n);
}

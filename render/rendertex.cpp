// Render textures: frame buffers with colour textures, a multisampled colour buffer and a
// depth-comparison texture.
#include "render/rendertex.h"

#include <string.h>

#include "core/gamelog.h"
#include "render/glapi.h"
#include "render/rendertarget.h"
#include "render/rstate.h"

static void ColourTexture(GLuint* tex) {
  RStateActiveTexture(GL_TEXTURE0);
  gGL->GenTextures(1, tex);
  RStateBindTexture(0, GL_TEXTURE0, *tex);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

static GLuint DepthTexture() {
  GLuint tex = 0;
  gGL->GenTextures(1, &tex);
  RStateBindTexture(0, GL_TEXTURE0, tex);
  static const GLfloat kBorder[4] = {1, 1, 1, 1};
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gGL->TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  return tex;
}

int ObjInitializeRenderTexture(RenderTarget* t, int width, int height, int count, int depth,
                               int stencil, const uint32_t* formats, uint32_t depthFormat) {
  if (!t) {
    GameLog("ResInitializeRenderTexture: Invalid resource pointer.\n");
    return -1;
  }
  if (count > RENDER_TARGET_MAX_COLOURS) count = RENDER_TARGET_MAX_COLOURS;
  t->width = width;
  t->height = height;
  memset(t->textures, 0, sizeof t->textures);
  memset(t->formatsInUse, 0, sizeof t->formatsInUse);
  t->bound = t->created = 0;
  t->stored = 0;
  t->renderbuffer = 0;
  t->depthTexture = 0;
  t->count = count;
  t->depth = depth & 0xFF;
  t->stencil = stencil & 0xFF;
  t->widthScale = t->heightScale = 1.0f;

  for (int k = 1; k <= count; k++) {
    GLenum format = formats ? formats[k - 1] : 0;
    if (format == 0 && formats) format = formats[0];
    if (format == 0) format = GL_RGBA;
    t->formatsInUse[k - 1] = format;
    ColourTexture(&t->textures[k - 1]);
    if (k == 1 && t->multisample) gGL->GenRenderbuffers(1, &t->renderbuffer);
  }
  if (t->depth) {
    GLenum format = depthFormat;
    if (format == 0) format = t->stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    t->depthTexture = DepthTexture();
    t->depthFormatInUse = format;
  }
  gGL->GenFramebuffers(1, &t->framebuffer);
  t->created = 1;
  RStateBindTexture(0, GL_TEXTURE0, 0);
  return 0;
}

void RenderTargetStore(RenderTarget* t) {
  if (!t || !t->created || t->stored) return;
  t->stored = 1;
  const int width = t->width, height = t->height, count = t->count;
  for (int i = 0; i < count; i++) {
    RStateBindTexture(0, GL_TEXTURE0, t->textures[i]);
    const GLint format = static_cast<GLint>(t->formatsInUse[i]);
    // A mipmapped texture gets its whole chain here, each level's memory made but not filled:
    // the frame draws level 0 and makes the others from it (GenerateMipmap) before it reads
    // them, so mipmaps made now from the empty level would only be overwritten. The filter is
    // set first so that the driver lays out the chain in one piece.
    const bool chain = i == 0 && t->mipmapped;
    if (chain) gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    for (int level = 0, w = width, h = height;; ++level) {
      gGL->TexImage2D(GL_TEXTURE_2D, level, format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      if (!chain || (w == 1 && h == 1)) break;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (t->formatsInUse[i] == GL_R8) {  // one channel read as luminance
      gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
      gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
  }
  if (t->renderbuffer) {
    gGL->BindRenderbuffer(GL_RENDERBUFFER, t->renderbuffer);
    gGL->RenderbufferStorageMultisample(GL_RENDERBUFFER, 4, t->formatsInUse[0], width, height);
    gGL->BindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (t->depthTexture) {
    RStateBindTexture(0, GL_TEXTURE0, t->depthTexture);
    gGL->TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t->depthFormatInUse), width, height, 0,
                    GL_DEPTH_COMPONENT, GL_INT, nullptr);
  }

  gGL->BindFramebuffer(GL_DRAW_FRAMEBUFFER, t->framebuffer);
  for (int i = 0; i < count; i++) {
    if (i == 0 && t->renderbuffer) {
      gGL->FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   t->renderbuffer);
    } else {
      gGL->FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D,
                                t->textures[i], 0);
    }
  }
  if (t->depthTexture) {
    gGL->FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                              t->depthTexture, 0);
    if (t->stencil) {
      gGL->FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                t->depthTexture, 0);
    }
  }
  if (gGL->CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    GameLog("ObjInitializeRenderTexture: Failed creating frame buffer.\n");
  }

  // The first use comes in the middle of a frame: the clear writes whatever the write masks and
  // the scissor test of the moment are, and leaves them as it found them.
  GLint colourMask[4] = {1, 1, 1, 1}, depthMask = 1, scissor = 0;
  gGL->GetIntegerv(GL_COLOR_WRITEMASK, colourMask);
  gGL->GetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);
  gGL->GetIntegerv(GL_SCISSOR_TEST, &scissor);
  gGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gGL->DepthMask(GL_TRUE);
  if (scissor) gGL->Disable(GL_SCISSOR_TEST);
  // The occlusion target starts unoccluded: the merge reads it before any occlusion pass ran.
  const float start = t == RenderTargetGet(RT_SSAO) ? 1.0f : 0.0f;
  gGL->ClearColor(start, start, start, 0);
  gGL->ClearDepth(1.0);
  if (count > 0) {
    GLenum all[RENDER_TARGET_MAX_COLOURS];
    for (int i = 0; i < count; i++) all[i] = GL_COLOR_ATTACHMENT0 + i;
    gGL->DrawBuffers(count, all);
    gGL->Clear(GL_COLOR_BUFFER_BIT);
    const GLenum first = GL_COLOR_ATTACHMENT0;
    gGL->DrawBuffers(1, &first);
  }
  if (t->depth) {
    gGL->Clear(GL_DEPTH_BUFFER_BIT | (t->stencil ? GL_STENCIL_BUFFER_BIT : 0));
  } else if (t->stencil) {
    gGL->Clear(GL_STENCIL_BUFFER_BIT);
  }
  gGL->ColorMask(colourMask[0] ? GL_TRUE : GL_FALSE, colourMask[1] ? GL_TRUE : GL_FALSE,
                 colourMask[2] ? GL_TRUE : GL_FALSE, colourMask[3] ? GL_TRUE : GL_FALSE);
  gGL->DepthMask(depthMask ? GL_TRUE : GL_FALSE);
  if (scissor) gGL->Enable(GL_SCISSOR_TEST);

  // The frame buffer the state cache has bound is bound again; its draw buffers are its own, so
  // the cache's record of them still holds.
  const RenderTarget* bound = RStateGet()->renderTarget;
  gGL->BindFramebuffer(GL_DRAW_FRAMEBUFFER, bound ? bound->framebuffer : 0);
  RStateBindTexture(0, GL_TEXTURE0, 0);
}

int RenderTargetResolve(RenderTarget* t) {
  if (!t) return 0;
  RenderTargetStore(t);
  gGL->BindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
  gGL->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gGL->BlitFramebuffer(0, 0, t->width, t->height, 0, 0, t->width, t->height, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
  gGL->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  RStateBindTexture(0, GL_TEXTURE0, t->textures[0]);
  gGL->CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->width, t->height);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  return 0;
}

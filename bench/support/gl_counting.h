// A GL table whose every entry only counts its call (no driver): for benchmarks of the
// renderer's CPU work. Framebuffer checks answer complete; other entries answer zero.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "render/glapi.h"

namespace bench {

// Lets renderer code run without a driver by filling a static GLApi with small functions that add
// one to this counter and return a fixed value. CountGL derives each function from the pointer
// type of the member it fills, so no signature is written out by hand. Nothing here resets the
// counter, so a caller measuring one stretch of work takes the difference of two readings. The
// increment is not atomic, so the calls have to come from one thread at a time.
inline uint64_t gGLCalls;

// Declared without a body, so a table member that is not a plain function pointer stops the build
// instead of going uncounted.
template <class F>
struct GLCounting;
template <class R, class... A>
struct GLCounting<R (*)(A...)> {
  // The arguments are ignored, so entries that answer through a pointer, such as GenBuffers or
  // GetIntegerv, leave the caller's variable as it was.
  static R Call(A...) {
    ++gGLCalls;
    // The choice goes by return type, not by entry. GLenum is an alias of unsigned int, as GLuint
    // is, so an entry returning an object name takes this branch too and gives a nonzero value.
    if constexpr (std::is_same_v<R, GLenum>) return GL_FRAMEBUFFER_COMPLETE;
    // For a pointer type R{} is null, and for a number it is zero; void entries fall through and
    // return nothing.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

template <class F>
void CountGL(F& member) {
  // Members with the same signature share one Call, so the total cannot tell which entry was
  // called.
  member = &GLCounting<F>::Call;
}

// The table (every member counting).
inline GLApi* CountingGLTable() {
  // One table serves the whole program: a later call stores the same pointers again and returns
  // the same address, which the caller must not free. A member added to GLApi needs its own line
  // below, or it keeps its initial value and does not count.
  static GLApi api;
#define ZQ_COUNT(name) CountGL(api.name)
  ZQ_COUNT(ShadeModel);
  ZQ_COUNT(GetIntegerv);
  ZQ_COUNT(GetString);
  ZQ_COUNT(GetError);
  ZQ_COUNT(Hint);
  ZQ_COUNT(LightModeli);
  ZQ_COUNT(LightModelfv);
  ZQ_COUNT(Enable);
  ZQ_COUNT(Disable);
  ZQ_COUNT(FrontFace);
  ZQ_COUNT(ClearDepth);
  ZQ_COUNT(ClearStencil);
  ZQ_COUNT(ClearColor);
  ZQ_COUNT(Clear);
  ZQ_COUNT(Viewport);
  ZQ_COUNT(MatrixMode);
  ZQ_COUNT(LoadIdentity);
  ZQ_COUNT(Ortho);
  ZQ_COUNT(Translatef);
  ZQ_COUNT(Finish);
  ZQ_COUNT(ActiveTexture);
  ZQ_COUNT(ClientActiveTexture);
  ZQ_COUNT(BindTexture);
  ZQ_COUNT(EnableVertexAttribArray);
  ZQ_COUNT(DisableVertexAttribArray);
  ZQ_COUNT(VertexAttrib4fv);
  ZQ_COUNT(BlendFunc);
  ZQ_COUNT(BlendEquation);
  ZQ_COUNT(CullFace);
  ZQ_COUNT(DepthFunc);
  ZQ_COUNT(DepthMask);
  ZQ_COUNT(PolygonMode);
  ZQ_COUNT(LineWidth);
  ZQ_COUNT(DrawBuffer);
  ZQ_COUNT(DrawBuffers);
  ZQ_COUNT(ReadBuffer);
  ZQ_COUNT(BindFramebuffer);
  ZQ_COUNT(GenBuffers);
  ZQ_COUNT(DeleteBuffers);
  ZQ_COUNT(BindBuffer);
  ZQ_COUNT(BufferData);
  ZQ_COUNT(ReadPixels);
  ZQ_COUNT(CreateShader);
  ZQ_COUNT(ShaderSource);
  ZQ_COUNT(CompileShader);
  ZQ_COUNT(GetShaderiv);
  ZQ_COUNT(GetShaderInfoLog);
  ZQ_COUNT(DeleteShader);
  ZQ_COUNT(CreateProgram);
  ZQ_COUNT(AttachShader);
  ZQ_COUNT(BindAttribLocation);
  ZQ_COUNT(BindFragDataLocation);
  ZQ_COUNT(LinkProgram);
  ZQ_COUNT(GetProgramiv);
  ZQ_COUNT(GetProgramInfoLog);
  ZQ_COUNT(DeleteProgram);
  ZQ_COUNT(UseProgram);
  ZQ_COUNT(GetActiveUniform);
  ZQ_COUNT(GetUniformLocation);
  ZQ_COUNT(GetActiveAttrib);
  ZQ_COUNT(GetAttribLocation);
  ZQ_COUNT(GetUniformBlockIndex);
  ZQ_COUNT(GetActiveUniformBlockName);
  ZQ_COUNT(GetActiveUniformBlockiv);
  ZQ_COUNT(GetActiveUniformsiv);
  ZQ_COUNT(GetActiveUniformName);
  ZQ_COUNT(UniformBlockBinding);
  ZQ_COUNT(Uniform1iv);
  ZQ_COUNT(Uniform1fv);
  ZQ_COUNT(Uniform2fv);
  ZQ_COUNT(Uniform3fv);
  ZQ_COUNT(Uniform4fv);
  ZQ_COUNT(UniformMatrix3fv);
  ZQ_COUNT(UniformMatrix3x4fv);
  ZQ_COUNT(UniformMatrix4x3fv);
  ZQ_COUNT(UniformMatrix4fv);
  ZQ_COUNT(BindBufferBase);
  ZQ_COUNT(BufferSubData);
  ZQ_COUNT(DebugMessageCallback);
  ZQ_COUNT(DebugMessageControl);
  ZQ_COUNT(PixelStorei);
  ZQ_COUNT(TexParameterf);
  ZQ_COUNT(VertexAttribPointer);
  ZQ_COUNT(DrawArrays);
  ZQ_COUNT(DrawRangeElements);
  ZQ_COUNT(GenTextures);
  ZQ_COUNT(DeleteTextures);
  ZQ_COUNT(TexParameteri);
  ZQ_COUNT(TexParameterfv);
  ZQ_COUNT(TexImage2D);
  ZQ_COUNT(CopyTexSubImage2D);
  ZQ_COUNT(GenerateMipmap);
  ZQ_COUNT(GenFramebuffers);
  ZQ_COUNT(FramebufferTexture2D);
  ZQ_COUNT(FramebufferRenderbuffer);
  ZQ_COUNT(CheckFramebufferStatus);
  ZQ_COUNT(BlitFramebuffer);
  ZQ_COUNT(GenRenderbuffers);
  ZQ_COUNT(BindRenderbuffer);
  ZQ_COUNT(RenderbufferStorageMultisample);
  ZQ_COUNT(IsTexture);
  ZQ_COUNT(TexParameteriv);
  ZQ_COUNT(GetTexLevelParameteriv);
  ZQ_COUNT(GetFloatv);
  ZQ_COUNT(TexImage1D);
  ZQ_COUNT(TexImage3D);
  ZQ_COUNT(CompressedTexImage2D);
  ZQ_COUNT(Build2DMipmaps);
  ZQ_COUNT(TexEnvi);
  ZQ_COUNT(EnableClientState);
  ZQ_COUNT(DisableClientState);
  ZQ_COUNT(VertexPointer);
  ZQ_COUNT(TexCoordPointer);
  ZQ_COUNT(DrawElements);
  ZQ_COUNT(AlphaFunc);
  ZQ_COUNT(Flush);
  ZQ_COUNT(Begin);
  ZQ_COUNT(End);
  ZQ_COUNT(Vertex3f);
  ZQ_COUNT(PointSize);
  ZQ_COUNT(PolygonOffset);
  ZQ_COUNT(ColorMask);
  ZQ_COUNT(DepthRange);
  // These last three belong to the window system, yet they add to the same total, so a buffer swap
  // counts as one more call of its frame.
  ZQ_COUNT(GetGLXExtensions);
  ZQ_COUNT(SwapInterval);
  ZQ_COUNT(SwapBuffers);
#undef ZQ_COUNT
  return &api;
}

}  // namespace bench

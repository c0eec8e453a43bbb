// The one table through which the renderer reaches OpenGL (and the GLX swap interval). The
// window start-up fills it from the loaded driver (GLApiLoadDriver); tests and benchmarks install
// a recording table of their own (GLApiInstall) and run without a context.
// Depends on: GL/glew.h for the GL types and enums.
#pragma once
#include <GL/glew.h>

// The table is a flat set of function pointers with no state of its own, and render code calls
// through the global gGL, as in gGL->BindBuffer(...). GLApiLoadDriver fills a table, GLApiInstall
// puts one in force and hands back the old one, so a caller can restore it afterwards. Before that
// the entries of the table in force are empty, which is why some callers, such as
// RenderDeleteBuffer, test an entry before using it. The signatures follow GL's own, so GL's rules
// on current bindings, context and call order apply unchanged.
struct GLApi {
  void (*ShadeModel)(GLenum mode);
  // Writes as many values as the name calls for, so out needs room for them: GL_VIEWPORT writes
  // four.
  void (*GetIntegerv)(GLenum name, GLint* out);
  const GLubyte* (*GetString)(GLenum name);
  // Reading an error also clears it, so the result must be kept if it is tested twice.
  // UploadFailed reads it once and masks out bit 4, so that 0x501 and 0x505 both match.
  GLenum (*GetError)();
  void (*Hint)(GLenum target, GLenum mode);
  void (*LightModeli)(GLenum name, GLint value);
  void (*LightModelfv)(GLenum name, const GLfloat* value);
  void (*Enable)(GLenum cap);
  void (*Disable)(GLenum cap);
  void (*FrontFace)(GLenum mode);
  void (*ClearDepth)(GLdouble depth);
  void (*ClearStencil)(GLint value);
  void (*ClearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
  // Obeys the write masks: with DepthMask off the depth buffer keeps its contents, and ColorMask
  // limits the colour clear likewise.
  void (*Clear)(GLbitfield mask);
  void (*Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
  void (*MatrixMode)(GLenum mode);
  void (*LoadIdentity)();
  // Multiplies the current matrix instead of replacing it, so LoadIdentity has to come first for a
  // fresh projection.
  void (*Ortho)(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
  void (*Translatef)(GLfloat x, GLfloat y, GLfloat z);
  void (*Finish)();
  // Selects the unit that BindTexture and the TexParameter calls act on. ClientActiveTexture is a
  // separate selector, for the texture coordinate arrays.
  void (*ActiveTexture)(GLenum unit);
  void (*ClientActiveTexture)(GLenum unit);
  void (*BindTexture)(GLenum target, GLuint texture);
  void (*EnableVertexAttribArray)(GLuint index);
  void (*DisableVertexAttribArray)(GLuint index);
  // Sets the constant value, four floats, that a draw uses for this attribute while its array is
  // disabled.
  void (*VertexAttrib4fv)(GLuint index, const GLfloat* value);
  void (*BlendFunc)(GLenum src, GLenum dst);
  void (*BlendEquation)(GLenum mode);
  void (*CullFace)(GLenum mode);
  void (*DepthFunc)(GLenum func);
  void (*DepthMask)(GLboolean on);
  void (*PolygonMode)(GLenum face, GLenum mode);
  void (*LineWidth)(GLfloat width);
  void (*DrawBuffer)(GLenum buffer);
  void (*DrawBuffers)(GLsizei count, const GLenum* buffers);
  void (*ReadBuffer)(GLenum buffer);
  // Name 0 is the window's own framebuffer.
  void (*BindFramebuffer)(GLenum target, GLuint framebuffer);
  void (*GenBuffers)(GLsizei count, GLuint* names);
  // Zero names are ignored, and a deleted buffer that is bound in the current context is unbound.
  void (*DeleteBuffers)(GLsizei count, const GLuint* names);
  // With 0 bound, the pointer arguments of the attribute and draw calls are client memory
  // addresses; with a buffer bound they are byte offsets into it. RenderMeshBuffersBind therefore
  // unbinds both targets on a failed upload, so the caller can draw from the arrays.
  void (*BindBuffer)(GLenum target, GLuint name);
  // Replaces the whole store and copies the bytes before returning, so the caller may free or
  // rewrite its array at once.
  void (*BufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  // Rows come bottom row first and are padded to GL_PACK_ALIGNMENT, 4 by default: a row of 5 RGB
  // pixels is 15 bytes but takes 16.
  void (*ReadPixels)(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     void* pixels);
  // Shader objects and programs.
  GLuint (*CreateShader)(GLenum stage);
  // With lengths null, each string must end in a null character.
  void (*ShaderSource)(GLuint shader, GLsizei count, const GLchar* const* strings,
                       const GLint* lengths);
  // Returns nothing; success is read with GetShaderiv and GL_COMPILE_STATUS.
  void (*CompileShader)(GLuint shader);
  void (*GetShaderiv)(GLuint shader, GLenum name, GLint* out);
  void (*GetShaderInfoLog)(GLuint shader, GLsizei size, GLsizei* length, GLchar* text);
  // A shader still attached to a program is only marked, and goes once it is no longer attached.
  void (*DeleteShader)(GLuint shader);
  GLuint (*CreateProgram)();
  void (*AttachShader)(GLuint program, GLuint shader);
  // Takes effect at the next LinkProgram, so it must be called before linking; the same holds for
  // BindFragDataLocation.
  void (*BindAttribLocation)(GLuint program, GLuint index, const GLchar* name);
  void (*BindFragDataLocation)(GLuint program, GLuint color, const GLchar* name);
  void (*LinkProgram)(GLuint program);
  void (*GetProgramiv)(GLuint program, GLenum name, GLint* out);
  void (*GetProgramInfoLog)(GLuint program, GLsizei size, GLsizei* length, GLchar* text);
  void (*DeleteProgram)(GLuint program);
  // The Uniform uploads below write to the program in use, so this call must come before them.
  void (*UseProgram)(GLuint program);
  void (*GetActiveUniform)(GLuint program, GLuint index, GLsizei size, GLsizei* length,
                           GLint* count, GLenum* type, GLchar* name);
  // Gives -1 for a name that is not an active uniform or that lives in a uniform block; uploads to
  // location -1 are silently ignored.
  GLint (*GetUniformLocation)(GLuint program, const GLchar* name);
  void (*GetActiveAttrib)(GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count,
                          GLenum* type, GLchar* name);
  GLint (*GetAttribLocation)(GLuint program, const GLchar* name);
  // Gives GL_INVALID_INDEX, not -1 or 0, when the program has no such active block.
  GLuint (*GetUniformBlockIndex)(GLuint program, const GLchar* name);
  void (*GetActiveUniformBlockName)(GLuint program, GLuint block, GLsizei size, GLsizei* length,
                                    GLchar* name);
  void (*GetActiveUniformBlockiv)(GLuint program, GLuint block, GLenum name, GLint* out);
  void (*GetActiveUniformsiv)(GLuint program, GLsizei count, const GLuint* indices, GLenum name,
                              GLint* out);
  void (*GetActiveUniformName)(GLuint program, GLuint index, GLsizei size, GLsizei* length,
                               GLchar* name);
  // Ties the block to a binding point; BindBufferBase with the same point supplies the buffer it
  // reads.
  void (*UniformBlockBinding)(GLuint program, GLuint block, GLuint point);
  // Uniform uploads (matrices never transposed).
  void (*Uniform1iv)(GLint location, GLsizei count, const GLint* value);
  void (*Uniform1fv)(GLint location, GLsizei count, const GLfloat* value);
  void (*Uniform2fv)(GLint location, GLsizei count, const GLfloat* value);
  void (*Uniform3fv)(GLint location, GLsizei count, const GLfloat* value);
  void (*Uniform4fv)(GLint location, GLsizei count, const GLfloat* value);
  void (*UniformMatrix3fv)(GLint location, GLsizei count, GLboolean transpose,
                           const GLfloat* value);
  // Three columns of four rows, 12 floats a matrix; the 4x3 form below has four columns of three
  // rows.
  void (*UniformMatrix3x4fv)(GLint location, GLsizei count, GLboolean transpose,
                             const GLfloat* value);
  void (*UniformMatrix4x3fv)(GLint location, GLsizei count, GLboolean transpose,
                             const GLfloat* value);
  void (*UniformMatrix4fv)(GLint location, GLsizei count, GLboolean transpose,
                           const GLfloat* value);
  // Uniform buffers.
  void (*BindBufferBase)(GLenum target, GLuint point, GLuint buffer);
  // Rewrites part of an existing store and cannot grow it: a range past the end is
  // GL_INVALID_VALUE.
  void (*BufferSubData)(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
  // Diagnostics and read-back.
  void (*DebugMessageCallback)(GLDEBUGPROC callback, const void* user);
  void (*DebugMessageControl)(GLenum source, GLenum type, GLenum severity, GLsizei count,
                              const GLuint* ids, GLboolean enabled);
  void (*PixelStorei)(GLenum name, GLint value);
  void (*TexParameterf)(GLenum target, GLenum name, GLfloat value);
  // Vertex arrays and mesh draws.
  void (*VertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized,
                              GLsizei stride, const void* pointer);
  void (*DrawArrays)(GLenum mode, GLint first, GLsizei count);
  // start and end are inclusive bounds on the index values, not on positions in the index array: a
  // quad of four vertices passes 0 and 3.
  void (*DrawRangeElements)(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                            const void* indices);
  // Textures, frame buffers and render buffers of the render targets and the screen grab.
  void (*GenTextures)(GLsizei count, GLuint* names);
  // GL may hand out a deleted name again, so RenderMeshRelease calls RStateForgetTexture before
  // this.
  void (*DeleteTextures)(GLsizei count, const GLuint* names);
  void (*TexParameteri)(GLenum target, GLenum name, GLint value);
  void (*TexParameterfv)(GLenum target, GLenum name, const GLfloat* value);
  // Null data gives the level storage with undefined contents, unless a pixel unpack buffer is
  // bound.
  void (*TexImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type, const void* data);
  void (*CopyTexSubImage2D)(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                            GLint y, GLsizei width, GLsizei height);
  void (*GenerateMipmap)(GLenum target);
  void (*GenFramebuffers)(GLsizei count, GLuint* names);
  void (*FramebufferTexture2D)(GLenum target, GLenum attachment, GLenum texTarget, GLuint texture,
                               GLint level);
  void (*FramebufferRenderbuffer)(GLenum target, GLenum attachment, GLenum rbTarget,
                                  GLuint renderbuffer);
  // Anything but GL_FRAMEBUFFER_COMPLETE means that draws to the bound framebuffer fail.
  GLenum (*CheckFramebufferStatus)(GLenum target);
  // Copies from the read framebuffer to the draw framebuffer; depth and stencil copies require
  // GL_NEAREST.
  void (*BlitFramebuffer)(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0,
                          GLint dx1, GLint dy1, GLbitfield mask, GLenum filter);
  void (*GenRenderbuffers)(GLsizei count, GLuint* names);
  void (*BindRenderbuffer)(GLenum target, GLuint renderbuffer);
  void (*RenderbufferStorageMultisample)(GLenum target, GLsizei samples, GLenum format,
                                         GLsizei width, GLsizei height);
  GLboolean (*IsTexture)(GLuint name);
  void (*TexParameteriv)(GLenum target, GLenum name, const GLint* values);
  void (*GetTexLevelParameteriv)(GLenum target, GLint level, GLenum name, GLint* out);
  void (*GetFloatv)(GLenum name, GLfloat* out);
  void (*TexImage1D)(GLenum target, GLint level, GLint internal, GLsizei w, GLint border,
                     GLenum format, GLenum type, const void* pixels);
  void (*TexImage3D)(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d,
                     GLint border, GLenum format, GLenum type, const void* pixels);
  // size must match the format's block count exactly: a 5x5 image in 8-byte 4x4 blocks needs 2x2
  // blocks, 32 bytes.
  void (*CompressedTexImage2D)(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h,
                               GLint border, GLsizei size, const void* data);
  void (*TexSubImage2D)(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                        GLenum format, GLenum type, const void* pixels);
  // gluBuild2DMipmaps: 0 or the GLU error.
  GLint (*Build2DMipmaps)(GLenum target, GLint internal, GLsizei w, GLsizei h, GLenum format,
                          GLenum type, const void* pixels);
  void (*TexEnvi)(GLenum target, GLenum name, GLint value);
  void (*EnableClientState)(GLenum array);
  void (*DisableClientState)(GLenum array);
  void (*VertexPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*TexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*DrawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
  void (*AlphaFunc)(GLenum func, GLfloat ref);
  void (*Flush)();
  // Until End, only per-vertex calls are allowed; even GetError is an error in between.
  void (*Begin)(GLenum mode);
  void (*End)();
  void (*Vertex3f)(GLfloat x, GLfloat y, GLfloat z);
  void (*PointSize)(GLfloat size);
  // Has no effect on filled polygons until GL_POLYGON_OFFSET_FILL is enabled.
  void (*PolygonOffset)(GLfloat factor, GLfloat units);
  void (*ColorMask)(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
  void (*DepthRange)(GLdouble nearValue, GLdouble farValue);
  // The GLX extension string of the display's default screen (null when unavailable).
  const char* (*GetGLXExtensions)();
  // The GLX swap-interval entry point; null when the driver has no swap control.
  int (*SwapInterval)(int interval);
  // Presents the back buffer of the main window.
  void (*SwapBuffers)();
};

// The table in force (never null: an empty table until a driver or a recorder is installed).
extern GLApi* gGL;
// Fills a table from the current context's driver (after the GL extension loader has run).
void GLApiLoadDriver(GLApi* api);
// Installs a table and returns the one it replaces.
GLApi* GLApiInstall(GLApi* api);

// The one table through which the renderer reaches OpenGL (and the GLX swap interval). The
// window start-up fills it from the loaded driver (GLApiLoadDriver); tests and benchmarks install
// a recording table of their own (GLApiInstall) and run without a context.
// Depends on: GL/glew.h for the GL types and enums.
#pragma once
#include <GL/glew.h>

struct GLApi {
  void (*ShadeModel)(GLenum mode);
  void (*GetIntegerv)(GLenum name, GLint* out);
  const GLubyte* (*GetString)(GLenum name);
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
  void (*Clear)(GLbitfield mask);
  void (*Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
  void (*MatrixMode)(GLenum mode);
  void (*LoadIdentity)();
  void (*Ortho)(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
  void (*Translatef)(GLfloat x, GLfloat y, GLfloat z);
  void (*Finish)();
  void (*ActiveTexture)(GLenum unit);
  void (*ClientActiveTexture)(GLenum unit);
  void (*BindTexture)(GLenum target, GLuint texture);
  void (*EnableVertexAttribArray)(GLuint index);
  void (*DisableVertexAttribArray)(GLuint index);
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
  void (*BindFramebuffer)(GLenum target, GLuint framebuffer);
  void (*GenBuffers)(GLsizei count, GLuint* names);
  void (*DeleteBuffers)(GLsizei count, const GLuint* names);
  void (*BindBuffer)(GLenum target, GLuint name);
  void (*BufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void (*ReadPixels)(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     void* pixels);
  // Textures, client arrays and fixed-function text drawing.
  void (*GenTextures)(GLsizei count, GLuint* names);
  void (*DeleteTextures)(GLsizei count, const GLuint* names);
  GLboolean (*IsTexture)(GLuint name);
  void (*PixelStorei)(GLenum name, GLint value);
  void (*TexParameteri)(GLenum target, GLenum name, GLint value);
  void (*TexParameterf)(GLenum target, GLenum name, GLfloat value);
  void (*TexParameteriv)(GLenum target, GLenum name, const GLint* values);
  void (*GetTexLevelParameteriv)(GLenum target, GLint level, GLenum name, GLint* out);
  void (*GetFloatv)(GLenum name, GLfloat* out);
  void (*TexImage1D)(GLenum target, GLint level, GLint internal, GLsizei w, GLint border,
                     GLenum format, GLenum type, const void* pixels);
  void (*TexImage2D)(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
                     GLint border, GLenum format, GLenum type, const void* pixels);
  void (*TexImage3D)(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
                     GLsizei d, GLint border, GLenum format, GLenum type, const void* pixels);
  void (*CompressedTexImage2D)(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h,
                               GLint border, GLsizei size, const void* data);
  void (*GenerateMipmap)(GLenum target);
  // gluBuild2DMipmaps: 0 or the GLU error.
  GLint (*Build2DMipmaps)(GLenum target, GLint internal, GLsizei w, GLsizei h, GLenum format,
                          GLenum type, const void* pixels);
  void (*TexEnvi)(GLenum target, GLenum name, GLint value);
  void (*VertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized,
                              GLsizei stride, const void* pointer);
  void (*EnableClientState)(GLenum array);
  void (*DisableClientState)(GLenum array);
  void (*VertexPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*TexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void (*DrawArrays)(GLenum mode, GLint first, GLsizei count);
  void (*DrawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
  void (*AlphaFunc)(GLenum func, GLfloat ref);
  void (*Flush)();
  void (*Begin)(GLenum mode);
  void (*End)();
  void (*Vertex3f)(GLfloat x, GLfloat y, GLfloat z);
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

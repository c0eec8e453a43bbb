// The GL entry-point table: filled from the driver, or replaced by a recorder in tests.
#include "render/glapi.h"

#include <GL/glu.h>
#include <GL/glx.h>
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

static GLApi gEmptyApi;
GLApi* gGL = &gEmptyApi;

GLApi* GLApiInstall(GLApi* api) {
  GLApi* old = gGL;
  gGL = api ? api : &gEmptyApi;
  return old;
}

static const char* DriverGLXExtensions() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) <= 0 || !info.info.x11.display) return nullptr;
  Display* display = info.info.x11.display;
  return glXQueryExtensionsString(display, DefaultScreen(display));
}

typedef int (*SwapIntervalFn)(int);
static SwapIntervalFn gSwapIntervalSGI;
static int DriverSwapInterval(int interval) {
  return gSwapIntervalSGI ? gSwapIntervalSGI(interval) : -1;
}

static void DriverSwapBuffers() { SDL_GL_SwapBuffers(); }
static void DriverClearDepth(GLdouble depth) { glClearDepth(depth); }
static void DriverOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  glOrtho(l, r, b, t, n, f);
}
// Entry points of GL 1.3 and later are pointers that the extension loader fills: wrap them so the
// table holds plain functions whatever the loader resolves later.
static void DriverActiveTexture(GLenum unit) { glActiveTexture(unit); }
static void DriverClientActiveTexture(GLenum unit) { glClientActiveTexture(unit); }
static void DriverEnableVertexAttribArray(GLuint i) { glEnableVertexAttribArray(i); }
static void DriverDisableVertexAttribArray(GLuint i) { glDisableVertexAttribArray(i); }
static void DriverVertexAttrib4fv(GLuint i, const GLfloat* v) { glVertexAttrib4fv(i, v); }
static void DriverBlendEquation(GLenum mode) { glBlendEquation(mode); }
static void DriverDrawBuffers(GLsizei n, const GLenum* b) { glDrawBuffers(n, b); }
static void DriverBindFramebuffer(GLenum t, GLuint f) { glBindFramebuffer(t, f); }
static void DriverGenBuffers(GLsizei n, GLuint* names) { glGenBuffers(n, names); }
static void DriverDeleteBuffers(GLsizei n, const GLuint* names) { glDeleteBuffers(n, names); }
static void DriverBindBuffer(GLenum t, GLuint name) { glBindBuffer(t, name); }
static void DriverBufferData(GLenum t, GLsizeiptr size, const void* data, GLenum usage) {
  glBufferData(t, size, data, usage);
}

static void DriverTexImage3D(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLsizei d, GLint b,
                             GLenum f, GLenum ty, const void* p) {
  glTexImage3D(t, l, i, w, h, d, b, f, ty, p);
}
static void DriverCompressedTexImage2D(GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint b,
                                       GLsizei size, const void* data) {
  glCompressedTexImage2D(t, l, i, w, h, b, size, data);
}
static void DriverGenerateMipmap(GLenum t) { glGenerateMipmap(t); }
static GLint DriverBuild2DMipmaps(GLenum t, GLint i, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                                  const void* p) {
  return gluBuild2DMipmaps(t, i, w, h, f, ty, p);
}
static void DriverVertexAttribPointer(GLuint i, GLint n, GLenum t, GLboolean norm, GLsizei s,
                                      const void* p) {
  glVertexAttribPointer(i, n, t, norm, s, p);
}

void GLApiLoadDriver(GLApi* api) {
  *api = GLApi{};
  api->ShadeModel = glShadeModel;
  api->GetIntegerv = glGetIntegerv;
  api->GetString = glGetString;
  api->GetError = glGetError;
  api->Hint = glHint;
  api->LightModeli = glLightModeli;
  api->LightModelfv = glLightModelfv;
  api->Enable = glEnable;
  api->Disable = glDisable;
  api->FrontFace = glFrontFace;
  api->ClearDepth = DriverClearDepth;
  api->ClearStencil = glClearStencil;
  api->ClearColor = glClearColor;
  api->Clear = glClear;
  api->Viewport = glViewport;
  api->MatrixMode = glMatrixMode;
  api->LoadIdentity = glLoadIdentity;
  api->Ortho = DriverOrtho;
  api->Translatef = glTranslatef;
  api->Finish = glFinish;
  api->ActiveTexture = DriverActiveTexture;
  api->ClientActiveTexture = DriverClientActiveTexture;
  api->BindTexture = glBindTexture;
  api->EnableVertexAttribArray = DriverEnableVertexAttribArray;
  api->DisableVertexAttribArray = DriverDisableVertexAttribArray;
  api->VertexAttrib4fv = DriverVertexAttrib4fv;
  api->BlendFunc = glBlendFunc;
  api->BlendEquation = DriverBlendEquation;
  api->CullFace = glCullFace;
  api->DepthFunc = glDepthFunc;
  api->DepthMask = glDepthMask;
  api->PolygonMode = glPolygonMode;
  api->LineWidth = glLineWidth;
  api->DrawBuffer = glDrawBuffer;
  api->DrawBuffers = DriverDrawBuffers;
  api->ReadBuffer = glReadBuffer;
  api->BindFramebuffer = DriverBindFramebuffer;
  api->GenBuffers = DriverGenBuffers;
  api->DeleteBuffers = DriverDeleteBuffers;
  api->BindBuffer = DriverBindBuffer;
  api->BufferData = DriverBufferData;
  api->ReadPixels = glReadPixels;
  api->GenTextures = glGenTextures;
  api->DeleteTextures = glDeleteTextures;
  api->IsTexture = glIsTexture;
  api->PixelStorei = glPixelStorei;
  api->TexParameteri = glTexParameteri;
  api->TexParameterf = glTexParameterf;
  api->TexParameteriv = glTexParameteriv;
  api->GetTexLevelParameteriv = glGetTexLevelParameteriv;
  api->GetFloatv = glGetFloatv;
  api->TexImage1D = glTexImage1D;
  api->TexImage2D = glTexImage2D;
  api->TexImage3D = DriverTexImage3D;
  api->CompressedTexImage2D = DriverCompressedTexImage2D;
  api->GenerateMipmap = DriverGenerateMipmap;
  api->Build2DMipmaps = DriverBuild2DMipmaps;
  api->TexEnvi = glTexEnvi;
  api->VertexAttribPointer = DriverVertexAttribPointer;
  api->EnableClientState = glEnableClientState;
  api->DisableClientState = glDisableClientState;
  api->VertexPointer = glVertexPointer;
  api->TexCoordPointer = glTexCoordPointer;
  api->DrawArrays = glDrawArrays;
  api->DrawElements = glDrawElements;
  api->AlphaFunc = glAlphaFunc;
  api->Flush = glFlush;
  api->Begin = glBegin;
  api->End = glEnd;
  api->Vertex3f = glVertex3f;
  api->GetGLXExtensions = DriverGLXExtensions;
  gSwapIntervalSGI = reinterpret_cast<SwapIntervalFn>(
      glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalSGI")));
  api->SwapInterval = DriverSwapInterval;
  api->SwapBuffers = DriverSwapBuffers;
}

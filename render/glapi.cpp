// The GL entry-point table: filled from the driver, or replaced by a recorder in tests.
#include "render/glapi.h"

#include <GL/glu.h>
#include <GL/glx.h>
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

// Holds the table of function pointers through which GL is called, so that the driver's functions
// can be exchanged for others at run time. GLApiLoadDriver fills a table but does not make it
// current; GLApiInstall does that. Until then gGL points to an empty table whose entries are null,
// so a call through it before installation crashes. The small Driver functions forward their
// arguments unchanged, apart from a few that first check whether the driver offers the call.
static GLApi gEmptyApi;
GLApi* gGL = &gEmptyApi;

// Returns the table that was current, so a caller can put it back afterwards. Only the pointer is
// kept, so the table must outlive its time as the current one; null selects the empty table.
GLApi* GLApiInstall(GLApi* api) {
  GLApi* old = gGL;
  gGL = api ? api : &gEmptyApi;
  return old;
}

static const char* DriverGLXExtensions() {
  SDL_SysWMinfo info;
  // SDL compares this version with its own, so it must be filled in before SDL_GetWMInfo is
  // called.
  SDL_VERSION(&info.version);
  // SDL returns 0 where the query is not supported and -1 on an error; both end as null, which
  // callers must expect.
  if (SDL_GetWMInfo(&info) <= 0 || !info.info.x11.display) return nullptr;
  Display* display = info.info.x11.display;
  return glXQueryExtensionsString(display, DefaultScreen(display));
}

typedef int (*SwapIntervalFn)(int);
// Set by GLApiLoadDriver and shared by every table it fills; null when the lookup finds nothing.
static SwapIntervalFn gSwapIntervalSGI;
// Gives -1 without the extension, otherwise the extension's own status, where 0 means success.
static int DriverSwapInterval(int interval) {
  return gSwapIntervalSGI ? gSwapIntervalSGI(interval) : -1;
}

// SDL 1.2 has a single GL window, so no drawable has to be passed.
static void DriverSwapBuffers() { SDL_GL_SwapBuffers(); }
static void DriverClearDepth(GLdouble depth) { glClearDepth(depth); }
// Multiplies the current matrix rather than replacing it, so MatrixMode and LoadIdentity come
// first.
static void DriverOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  glOrtho(l, r, b, t, n, f);
}
// Entry points of GL 1.3 and later are pointers that the extension loader fills: wrap them so the
// table holds plain functions whatever the loader resolves later.
static void DriverActiveTexture(GLenum unit) { glActiveTexture(unit); }
// Chooses the unit for TexCoordPointer and the client-state calls; it is separate from the unit
// that ActiveTexture chooses for texture binding.
static void DriverClientActiveTexture(GLenum unit) { glClientActiveTexture(unit); }
static void DriverEnableVertexAttribArray(GLuint i) { glEnableVertexAttribArray(i); }
static void DriverDisableVertexAttribArray(GLuint i) { glDisableVertexAttribArray(i); }
// Sets the constant value that a shader reads for attribute i while its array is disabled.
static void DriverVertexAttrib4fv(GLuint i, const GLfloat* v) { glVertexAttrib4fv(i, v); }
static void DriverBlendEquation(GLenum mode) { glBlendEquation(mode); }
// Entry k of the list says where fragment output k goes, for the framebuffer bound at the time.
static void DriverDrawBuffers(GLsizei n, const GLenum* b) { glDrawBuffers(n, b); }
static void DriverBindFramebuffer(GLenum t, GLuint f) { glBindFramebuffer(t, f); }
static void DriverGenBuffers(GLsizei n, GLuint* names) { glGenBuffers(n, names); }
static void DriverDeleteBuffers(GLsizei n, const GLuint* names) { glDeleteBuffers(n, names); }
static void DriverBindBuffer(GLenum t, GLuint name) { glBindBuffer(t, name); }
// Creates the buffer's storage anew; with null data the contents are undefined until they are
// written.
static void DriverBufferData(GLenum t, GLsizeiptr size, const void* data, GLenum usage) {
  glBufferData(t, size, data, usage);
}

// Shader, uniform and uniform-buffer entry points.
static GLuint DriverCreateShader(GLenum stage) { return glCreateShader(stage); }
// A null length array means that each string ends with a zero byte.
static void DriverShaderSource(GLuint s, GLsizei n, const GLchar* const* t, const GLint* l) {
  glShaderSource(s, n, t, l);
}
static void DriverCompileShader(GLuint s) { glCompileShader(s); }
static void DriverGetShaderiv(GLuint s, GLenum n, GLint* out) { glGetShaderiv(s, n, out); }
static void DriverGetShaderInfoLog(GLuint s, GLsizei size, GLsizei* len, GLchar* text) {
  glGetShaderInfoLog(s, size, len, text);
}
static void DriverDeleteShader(GLuint s) { glDeleteShader(s); }
static GLuint DriverCreateProgram() { return glCreateProgram(); }
static void DriverAttachShader(GLuint p, GLuint s) { glAttachShader(p, s); }
// Takes effect at the next link, so it must come before DriverLinkProgram; on a program already
// linked it changes nothing until a relink.
static void DriverBindAttribLocation(GLuint p, GLuint i, const GLchar* n) {
  glBindAttribLocation(p, i, n);
}
// As with attribute locations, the output's colour number counts only from the next link on.
static void DriverBindFragDataLocation(GLuint p, GLuint c, const GLchar* n) {
  glBindFragDataLocation(p, c, n);
}
// Linking reports no result itself: the status is read with GetProgramiv and the text with
// GetProgramInfoLog.
static void DriverLinkProgram(GLuint p) { glLinkProgram(p); }
static void DriverGetProgramiv(GLuint p, GLenum n, GLint* out) { glGetProgramiv(p, n, out); }
static void DriverGetProgramInfoLog(GLuint p, GLsizei size, GLsizei* len, GLchar* text) {
  glGetProgramInfoLog(p, size, len, text);
}
static void DriverDeleteProgram(GLuint p) { glDeleteProgram(p); }
static void DriverUseProgram(GLuint p) { glUseProgram(p); }
static void DriverGetActiveUniform(GLuint p, GLuint i, GLsizei size, GLsizei* len, GLint* count,
                                   GLenum* type, GLchar* name) {
  glGetActiveUniform(p, i, size, len, count, type, name);
}
// Gives -1 for a name that is not an active uniform, including one the linker removed; the uniform
// setters silently ignore location -1.
static GLint DriverGetUniformLocation(GLuint p, const GLchar* n) {
  return glGetUniformLocation(p, n);
}
static void DriverGetActiveAttrib(GLuint p, GLuint i, GLsizei size, GLsizei* len, GLint* count,
                                  GLenum* type, GLchar* name) {
  glGetActiveAttrib(p, i, size, len, count, type, name);
}
static GLint DriverGetAttribLocation(GLuint p, const GLchar* n) {
  return glGetAttribLocation(p, n);
}
// A missing block gives GL_INVALID_INDEX, not -1 in a signed type, so the check differs from the
// one for locations.
static GLuint DriverGetUniformBlockIndex(GLuint p, const GLchar* n) {
  return glGetUniformBlockIndex(p, n);
}
static void DriverGetActiveUniformBlockName(GLuint p, GLuint b, GLsizei size, GLsizei* len,
                                            GLchar* name) {
  glGetActiveUniformBlockName(p, b, size, len, name);
}
static void DriverGetActiveUniformBlockiv(GLuint p, GLuint b, GLenum n, GLint* out) {
  glGetActiveUniformBlockiv(p, b, n, out);
}
// Writes one value of property n per index, so out needs room for count entries.
static void DriverGetActiveUniformsiv(GLuint p, GLsizei count, const GLuint* idx, GLenum n,
                                      GLint* out) {
  glGetActiveUniformsiv(p, count, idx, n, out);
}
static void DriverGetActiveUniformName(GLuint p, GLuint i, GLsizei size, GLsizei* len,
                                       GLchar* name) {
  glGetActiveUniformName(p, i, size, len, name);
}
// Ties a program's block to a numbered binding point, and BindBufferBase ties a buffer to the same
// point: block and buffer both at point 2 meet there.
static void DriverUniformBlockBinding(GLuint p, GLuint b, GLuint point) {
  glUniformBlockBinding(p, b, point);
}
// The uniform setters name no program and act on the one in use, so UseProgram must come first.
// Their n counts array elements, not numbers: n = 2 in the 4fv form reads 8 floats.
static void DriverUniform1iv(GLint l, GLsizei n, const GLint* v) { glUniform1iv(l, n, v); }
static void DriverUniform1fv(GLint l, GLsizei n, const GLfloat* v) { glUniform1fv(l, n, v); }
static void DriverUniform2fv(GLint l, GLsizei n, const GLfloat* v) { glUniform2fv(l, n, v); }
static void DriverUniform3fv(GLint l, GLsizei n, const GLfloat* v) { glUniform3fv(l, n, v); }
static void DriverUniform4fv(GLint l, GLsizei n, const GLfloat* v) { glUniform4fv(l, n, v); }
// With t false the values are read column by column.
static void DriverUniformMatrix3fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  glUniformMatrix3fv(l, n, t, v);
}
// The first number is the columns: 3 columns of 4 rows, 12 floats per matrix. The 4x3 form below
// also takes 12 floats but as 4 columns of 3, so mixing them up scrambles the values.
static void DriverUniformMatrix3x4fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  glUniformMatrix3x4fv(l, n, t, v);
}
static void DriverUniformMatrix4x3fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  glUniformMatrix4x3fv(l, n, t, v);
}
static void DriverUniformMatrix4fv(GLint l, GLsizei n, GLboolean t, const GLfloat* v) {
  glUniformMatrix4fv(l, n, t, v);
}
// Also binds the buffer to the general target t, so a following BufferSubData on t writes to this
// buffer.
static void DriverBindBufferBase(GLenum t, GLuint point, GLuint b) {
  glBindBufferBase(t, point, b);
}
// Writes within the storage made by BufferData and cannot enlarge it; offset plus size must fit.
static void DriverBufferSubData(GLenum t, GLintptr offset, GLsizeiptr size, const void* data) {
  glBufferSubData(t, offset, size, data);
}
// Debug output is optional, and the loader leaves the pointer null where the driver lacks it. The
// call then does nothing, so callers need no check of their own.
static void DriverDebugMessageCallback(GLDEBUGPROC callback, const void* user) {
  if (glDebugMessageCallback) glDebugMessageCallback(callback, user);
}
static void DriverDebugMessageControl(GLenum source, GLenum type, GLenum severity, GLsizei count,
                                      const GLuint* ids, GLboolean enabled) {
  if (glDebugMessageControl) glDebugMessageControl(source, type, severity, count, ids, enabled);
}

// With a buffer bound to GL_ARRAY_BUFFER, pointer is a byte offset into it, and the attribute
// remembers that buffer even after another is bound.
static void DriverVertexAttribPointer(GLuint i, GLint size, GLenum type, GLboolean normalized,
                                      GLsizei stride, const void* pointer) {
  glVertexAttribPointer(i, size, type, normalized, stride, pointer);
}
// The caller promises that every index lies in start..end, both included.
static void DriverDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                    GLenum type, const void* indices) {
  glDrawRangeElements(mode, start, end, count, type, indices);
}
static void DriverGenTextures(GLsizei n, GLuint* t) { glGenTextures(n, t); }
static void DriverDeleteTextures(GLsizei n, const GLuint* t) { glDeleteTextures(n, t); }
// Reads from the framebuffer bound for reading, so that binding and ReadBuffer decide what is
// copied.
static void DriverCopyTexSubImage2D(GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y,
                                    GLsizei w, GLsizei h) {
  glCopyTexSubImage2D(t, l, xo, yo, x, y, w, h);
}
// Builds the smaller levels from the base level, so it must follow each change of that level's
// picture.
static void DriverGenerateMipmap(GLenum t) { glGenerateMipmap(t); }
static void DriverGenFramebuffers(GLsizei n, GLuint* f) { glGenFramebuffers(n, f); }
// Changes the framebuffer currently bound to t, so BindFramebuffer comes first.
static void DriverFramebufferTexture2D(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint l) {
  glFramebufferTexture2D(t, a, tt, tex, l);
}
static void DriverFramebufferRenderbuffer(GLenum t, GLenum a, GLenum rt, GLuint rb) {
  glFramebufferRenderbuffer(t, a, rt, rb);
}
static GLenum DriverCheckFramebufferStatus(GLenum t) { return glCheckFramebufferStatus(t); }
// a to d are the source corners x0, y0, x1, y1 and e to h the destination's. When m includes depth
// or stencil, the filter must be GL_NEAREST.
static void DriverBlitFramebuffer(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g,
                                  GLint h, GLbitfield m, GLenum filter) {
  glBlitFramebuffer(a, b, c, d, e, f, g, h, m, filter);
}
static void DriverGenRenderbuffers(GLsizei n, GLuint* r) { glGenRenderbuffers(n, r); }
static void DriverBindRenderbuffer(GLenum t, GLuint r) { glBindRenderbuffer(t, r); }
// A sample count of 0 gives ordinary single-sample storage, so one entry serves both kinds.
static void DriverRenderbufferStorageMultisample(GLenum t, GLsizei s, GLenum f, GLsizei w,
                                                 GLsizei h) {
  glRenderbufferStorageMultisample(t, s, f, w, h);
}
static void DriverTexImage3D(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLsizei d, GLint b,
                             GLenum f, GLenum ty, const void* p) {
  glTexImage3D(t, l, i, w, h, d, b, f, ty, p);
}
// size must match the format and dimensions exactly: 64 x 64 in a format with 8 bytes per 4 x 4
// block is 16 * 16 * 8 = 2048.
static void DriverCompressedTexImage2D(GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint b,
                                       GLsizei size, const void* data) {
  glCompressedTexImage2D(t, l, i, w, h, b, size, data);
}
// GLU scales the picture and uploads every level itself. It returns 0 on success or a GLU error
// code, which the caller must check here rather than through GetError.
static GLint DriverBuild2DMipmaps(GLenum t, GLint i, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                                  const void* p) {
  return gluBuild2DMipmaps(t, i, w, h, f, ty, p);
}

// Clears the table first, so an entry of GLApi that gets no line below stays null. It only stores
// addresses and issues no GL commands.
void GLApiLoadDriver(GLApi* api) {
  *api = GLApi{};
  // Entries taken straight from a gl name are GL 1.0 and 1.1 functions, which the GL library
  // exports itself. A later function assigned this way would copy the loader's pointer as it is
  // now, null if the loader has not run.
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
  // The wrapped entries read the loader's pointer at each call, so the loader may run after this
  // function but must run before their first use.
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
  api->CreateShader = DriverCreateShader;
  api->ShaderSource = DriverShaderSource;
  api->CompileShader = DriverCompileShader;
  api->GetShaderiv = DriverGetShaderiv;
  api->GetShaderInfoLog = DriverGetShaderInfoLog;
  api->DeleteShader = DriverDeleteShader;
  api->CreateProgram = DriverCreateProgram;
  api->AttachShader = DriverAttachShader;
  api->BindAttribLocation = DriverBindAttribLocation;
  api->BindFragDataLocation = DriverBindFragDataLocation;
  api->LinkProgram = DriverLinkProgram;
  api->GetProgramiv = DriverGetProgramiv;
  api->GetProgramInfoLog = DriverGetProgramInfoLog;
  api->DeleteProgram = DriverDeleteProgram;
  api->UseProgram = DriverUseProgram;
  api->GetActiveUniform = DriverGetActiveUniform;
  api->GetUniformLocation = DriverGetUniformLocation;
  api->GetActiveAttrib = DriverGetActiveAttrib;
  api->GetAttribLocation = DriverGetAttribLocation;
  api->GetUniformBlockIndex = DriverGetUniformBlockIndex;
  api->GetActiveUniformBlockName = DriverGetActiveUniformBlockName;
  api->GetActiveUniformBlockiv = DriverGetActiveUniformBlockiv;
  api->GetActiveUniformsiv = DriverGetActiveUniformsiv;
  api->GetActiveUniformName = DriverGetActiveUniformName;
  api->UniformBlockBinding = DriverUniformBlockBinding;
  api->Uniform1iv = DriverUniform1iv;
  api->Uniform1fv = DriverUniform1fv;
  api->Uniform2fv = DriverUniform2fv;
  api->Uniform3fv = DriverUniform3fv;
  api->Uniform4fv = DriverUniform4fv;
  api->UniformMatrix3fv = DriverUniformMatrix3fv;
  api->UniformMatrix3x4fv = DriverUniformMatrix3x4fv;
  api->UniformMatrix4x3fv = DriverUniformMatrix4x3fv;
  api->UniformMatrix4fv = DriverUniformMatrix4fv;
  api->BindBufferBase = DriverBindBufferBase;
  api->BufferSubData = DriverBufferSubData;
  api->DebugMessageCallback = DriverDebugMessageCallback;
  api->DebugMessageControl = DriverDebugMessageControl;
  api->PixelStorei = glPixelStorei;
  api->TexParameterf = glTexParameterf;
  api->VertexAttribPointer = DriverVertexAttribPointer;
  api->DrawArrays = glDrawArrays;
  api->DrawRangeElements = DriverDrawRangeElements;
  api->GenTextures = DriverGenTextures;
  api->DeleteTextures = DriverDeleteTextures;
  api->TexParameteri = glTexParameteri;
  api->TexParameterfv = glTexParameterfv;
  api->TexImage2D = glTexImage2D;
  api->CopyTexSubImage2D = DriverCopyTexSubImage2D;
  api->GenerateMipmap = DriverGenerateMipmap;
  api->GenFramebuffers = DriverGenFramebuffers;
  api->FramebufferTexture2D = DriverFramebufferTexture2D;
  api->FramebufferRenderbuffer = DriverFramebufferRenderbuffer;
  api->CheckFramebufferStatus = DriverCheckFramebufferStatus;
  api->BlitFramebuffer = DriverBlitFramebuffer;
  api->GenRenderbuffers = DriverGenRenderbuffers;
  api->BindRenderbuffer = DriverBindRenderbuffer;
  api->RenderbufferStorageMultisample = DriverRenderbufferStorageMultisample;
  api->IsTexture = glIsTexture;
  api->TexParameteriv = glTexParameteriv;
  api->GetTexLevelParameteriv = glGetTexLevelParameteriv;
  api->GetFloatv = glGetFloatv;
  api->TexImage1D = glTexImage1D;
  api->TexImage3D = DriverTexImage3D;
  api->CompressedTexImage2D = DriverCompressedTexImage2D;
  api->TexSubImage2D = glTexSubImage2D;
  api->Build2DMipmaps = DriverBuild2DMipmaps;
  api->TexEnvi = glTexEnvi;
  api->EnableClientState = glEnableClientState;
  api->DisableClientState = glDisableClientState;
  api->VertexPointer = glVertexPointer;
  api->TexCoordPointer = glTexCoordPointer;
  api->DrawElements = glDrawElements;
  api->AlphaFunc = glAlphaFunc;
  api->Flush = glFlush;
  api->Begin = glBegin;
  api->End = glEnd;
  api->Vertex3f = glVertex3f;
  api->PointSize = glPointSize;
  api->PolygonOffset = glPolygonOffset;
  api->ColorMask = glColorMask;
  api->DepthRange = glDepthRange;
  // The query runs when the entry is called, so the window has to exist by then, not here.
  api->GetGLXExtensions = DriverGLXExtensions;
  // Looked up by name because it is an extension. A result other than null does not prove support;
  // the extension string from GetGLXExtensions does.
  gSwapIntervalSGI = reinterpret_cast<SwapIntervalFn>(
      glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalSGI")));
  // The wrapper is stored even when the lookup gave null, so this entry can be called either way.
  api->SwapInterval = DriverSwapInterval;
  api->SwapBuffers = DriverSwapBuffers;
}

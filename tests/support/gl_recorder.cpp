#include "tests/support/gl_recorder.h"

#include <stdarg.h>
#include <stdio.h>

static GLRecorder* gRec;

// The attribute lets the compiler check each format against its arguments, which matters with so
// many hand-written ones below.
static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  // A line longer than 255 characters is cut, not overrun. Enums are logged as decimal numbers, so
  // enabling GL_DEPTH_TEST reads "Enable(2929)", and %g writes 1.0 as "1".
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Needs a living recorder, as gRec is not tested for null.
  gRec->calls.push_back(line);
}

GLRecorder::GLRecorder() {
  gRec = this;
  // Answers that a test may change after construction, since GetIntegerv looks them up at each
  // call.
  integers[GL_MAX_TEXTURE_SIZE] = 4096;
  integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 84;
  // Starts from an empty table, so an entry that is not assigned below keeps its zero value.
  api = GLApi{};
  api.ShadeModel = [](GLenum m) { Log("ShadeModel(%u)", m); };
  api.GetIntegerv = [](GLenum n, GLint* out) {
    // A name that the test has not set reads as 0. The lookup uses find so that asking does not
    // add entries to the map.
    auto it = gRec->integers.find(n);
    *out = it == gRec->integers.end() ? 0 : it->second;
  };
  api.GetString = [](GLenum n) -> const GLubyte* {
    auto it = gRec->strings.find(n);
    // An unknown name gives an empty text instead of null. A known one points into the map's
    // string, so it holds only until the test changes that entry.
    return reinterpret_cast<const GLubyte*>(it == gRec->strings.end() ? "" : it->second.c_str());
  };
  api.GetError = []() -> GLenum {
    // Each pending error is handed out once: with pendingErrors at 2, two calls answer
    // GL_INVALID_ENUM and the third GL_NO_ERROR, so a loop that drains errors comes to an end.
    if (gRec->pendingErrors <= 0) return GL_NO_ERROR;
    --gRec->pendingErrors;
    return GL_INVALID_ENUM;
  };
  api.Hint = [](GLenum t, GLenum m) { Log("Hint(%u,%u)", t, m); };
  api.LightModeli = [](GLenum n, GLint v) { Log("LightModeli(%u,%d)", n, v); };
  // The values behind the pointer are not logged, so a test sees that the call was made but not
  // with which colour.
  api.LightModelfv = [](GLenum n, const GLfloat*) { Log("LightModelfv(%u)", n); };
  api.Enable = [](GLenum c) { Log("Enable(%u)", c); };
  api.Disable = [](GLenum c) { Log("Disable(%u)", c); };
  api.FrontFace = [](GLenum m) { Log("FrontFace(%u)", m); };
  api.ClearDepth = [](GLdouble d) { Log("ClearDepth(%g)", d); };
  api.ClearStencil = [](GLint v) { Log("ClearStencil(%d)", v); };
  api.ClearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    Log("ClearColor(%g,%g,%g,%g)", r, g, b, a);
  };
  api.Clear = [](GLbitfield m) { Log("Clear(%u)", m); };
  api.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
    Log("Viewport(%d,%d,%d,%d)", x, y, w, h);
  };
  api.MatrixMode = [](GLenum m) { Log("MatrixMode(%u)", m); };
  api.LoadIdentity = []() { Log("LoadIdentity()"); };
  api.Ortho = [](GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    Log("Ortho(%g,%g,%g,%g,%g,%g)", l, r, b, t, n, f);
  };
  api.Translatef = [](GLfloat x, GLfloat y, GLfloat z) { Log("Translatef(%g,%g,%g)", x, y, z); };
  api.Finish = []() { Log("Finish()"); };
  api.ActiveTexture = [](GLenum u) { Log("ActiveTexture(%u)", u); };
  api.ClientActiveTexture = [](GLenum u) { Log("ClientActiveTexture(%u)", u); };
  api.BindTexture = [](GLenum t, GLuint n) { Log("BindTexture(%u,%u)", t, n); };
  api.EnableVertexAttribArray = [](GLuint i) { Log("EnableVertexAttribArray(%u)", i); };
  api.DisableVertexAttribArray = [](GLuint i) { Log("DisableVertexAttribArray(%u)", i); };
  // Reads four floats, as the GL call does, so v must point to a full vector.
  api.VertexAttrib4fv = [](GLuint i, const GLfloat* v) {
    Log("VertexAttrib4fv(%u,%g,%g,%g,%g)", i, v[0], v[1], v[2], v[3]);
  };
  api.BlendFunc = [](GLenum s, GLenum d) { Log("BlendFunc(%u,%u)", s, d); };
  api.BlendEquation = [](GLenum m) { Log("BlendEquation(%u)", m); };
  api.CullFace = [](GLenum m) { Log("CullFace(%u)", m); };
  api.DepthFunc = [](GLenum f) { Log("DepthFunc(%u)", f); };
  api.DepthMask = [](GLboolean on) { Log("DepthMask(%u)", on); };
  api.PolygonMode = [](GLenum f, GLenum m) { Log("PolygonMode(%u,%u)", f, m); };
  api.LineWidth = [](GLfloat w) { Log("LineWidth(%g)", w); };
  api.DrawBuffer = [](GLenum b) { Log("DrawBuffer(%u)", b); };
  api.DrawBuffers = [](GLsizei n, const GLenum* b) {
    // Built as a string because the list has no fixed length, which also avoids Log's limit. Two
    // buffers 36064 and 36065 give "DrawBuffers(2,36064,36065)".
    std::string text = "DrawBuffers(" + std::to_string(n);
    for (GLsizei i = 0; i < n; ++i) text += "," + std::to_string(b[i]);
    gRec->calls.push_back(text + ")");
  };
  api.ReadBuffer = [](GLenum b) { Log("ReadBuffer(%u)", b); };
  api.BindFramebuffer = [](GLenum t, GLuint f) { Log("BindFramebuffer(%u,%u)", t, f); };
  api.GenBuffers = [](GLsizei n, GLuint* names) {
    // The counter belongs to the process and not to the recorder, so names go on rising from one
    // test to the next. Tests should not expect the first buffer to be 1. The framebuffer and
    // renderbuffer counters work the same way, each on its own.
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
    Log("GenBuffers(%d)", n);
  };
  api.DeleteBuffers = [](GLsizei n, const GLuint* names) {
    // Only the first name is logged, and it is read without a look at n, so the array must hold at
    // least one.
    Log("DeleteBuffers(%d,%u)", n, names[0]);
  };
  api.BindBuffer = [](GLenum t, GLuint n) { Log("BindBuffer(%u,%u)", t, n); };
  api.BufferData = [](GLenum t, GLsizeiptr size, const void*, GLenum) {
    // The cast matches %ld whatever type GLsizeiptr is. The data itself is neither copied nor
    // logged.
    Log("BufferData(%u,%ld)", t, static_cast<long>(size));
  };
  api.ReadPixels = [](GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) {
    // The caller's buffer is left untouched, so whatever it held before is what the caller reads
    // afterwards.
    Log("ReadPixels()");
  };
  api.VertexAttribPointer = [](GLuint i, GLint size, GLenum type, GLboolean norm, GLsizei stride,
                               const void* p) {
    // With a buffer bound the pointer is an offset, and %p writes it in the platform's own form.
    Log("VertexAttribPointer(%u,%d,%u,%u,%d,%p)", i, size, type, norm, stride, p);
  };
  api.DrawArrays = [](GLenum m, GLint first, GLsizei n) {
    Log("DrawArrays(%u,%d,%d)", m, first, n);
  };
  api.DrawRangeElements = [](GLenum m, GLuint start, GLuint end, GLsizei n, GLenum type,
                             const void* p) {
    Log("DrawRangeElements(%u,%u,%u,%d,%u,%p)", m, start, end, n, type, p);
  };
  api.TexParameteri = [](GLenum t, GLenum n, GLint v) { Log("TexParameteri(%u,%u,%d)", t, n, v); };
  api.TexParameterfv = [](GLenum t, GLenum n, const GLfloat*) {
    Log("TexParameterfv(%u,%u)", t, n);
  };
  api.TexImage2D = [](GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint, GLenum, GLenum,
                      const void*) { Log("TexImage2D(%u,%d,%d,%d,%d)", t, l, f, w, h); };
  api.CopyTexSubImage2D = [](GLenum, GLint, GLint, GLint, GLint x, GLint y, GLsizei w, GLsizei h) {
    // Logs the source corner and the size; the target, the level and the place in the texture are
    // left out.
    Log("CopyTexSubImage2D(%d,%d,%d,%d)", x, y, w, h);
  };
  api.GenerateMipmap = [](GLenum t) { Log("GenerateMipmap(%u)", t); };
  api.GenFramebuffers = [](GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
    Log("GenFramebuffers(%d)", n);
  };
  api.FramebufferTexture2D = [](GLenum, GLenum a, GLenum, GLuint tex, GLint) {
    // Keeps the attachment and the texture, which tell what was attached where; target and level
    // are dropped.
    Log("FramebufferTexture2D(%u,%u)", a, tex);
  };
  api.FramebufferRenderbuffer = [](GLenum, GLenum a, GLenum, GLuint rb) {
    Log("FramebufferRenderbuffer(%u,%u)", a, rb);
  };
  api.CheckFramebufferStatus = [](GLenum) -> GLenum {
    Log("CheckFramebufferStatus()");
    // Setup code that checks its framebuffer therefore always goes on as if it were usable.
    return GL_FRAMEBUFFER_COMPLETE;
  };
  // Of the two rectangles only the far corner of the source is logged, which is its size when it
  // starts at 0,0.
  api.BlitFramebuffer = [](GLint, GLint, GLint x1, GLint y1, GLint, GLint, GLint, GLint, GLbitfield,
                           GLenum) { Log("BlitFramebuffer(%d,%d)", x1, y1); };
  api.GenRenderbuffers = [](GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
    Log("GenRenderbuffers(%d)", n);
  };
  api.BindRenderbuffer = [](GLenum, GLuint r) { Log("BindRenderbuffer(%u)", r); };
  api.RenderbufferStorageMultisample = [](GLenum, GLsizei s, GLenum f, GLsizei w, GLsizei h) {
    Log("RenderbufferStorageMultisample(%d,%u,%d,%d)", s, f, w, h);
  };
  api.UseProgram = [](GLuint p) { Log("UseProgram(%u)", p); };
  api.CreateProgram = []() -> GLuint {
    Log("CreateProgram()");
    // 0 is what GL returns when no program could be made, so code under test takes its failure
    // path here.
    return 0;
  };
  api.DeleteProgram = [](GLuint p) { Log("DeleteProgram(%u)", p); };
  // Every query reads 0, which for a link status means failure and for a log length means no log.
  api.GetProgramiv = [](GLuint, GLenum, GLint* out) { *out = 0; };
  api.GetUniformLocation = [](GLuint, const GLchar* name) -> GLint {
    auto it = gRec->uniformLocations.find(name);
    // A uniform the test has not listed is found at location 1. To play a missing uniform, the
    // test enters its name with -1.
    return it == gRec->uniformLocations.end() ? 1 : it->second;
  };
  api.UniformBlockBinding = [](GLuint p, GLuint b, GLuint point) {
    Log("UniformBlockBinding(%u,%u,%u)", p, b, point);
  };
  api.Uniform1iv = [](GLint l, GLsizei n, const GLint* v) {
    // Logs the location, the count and the first value only, so n must be at least 1 and later
    // elements do not show.
    Log("Uniform1iv(%d,%d,%d)", l, n, v[0]);
  };
  api.Uniform1fv = [](GLint l, GLsizei n, const GLfloat* v) {
    Log("Uniform1fv(%d,%d,%g)", l, n, v[0]);
  };
  api.Uniform2fv = [](GLint l, GLsizei n, const GLfloat*) { Log("Uniform2fv(%d,%d)", l, n); };
  api.Uniform3fv = [](GLint l, GLsizei n, const GLfloat*) { Log("Uniform3fv(%d,%d)", l, n); };
  api.Uniform4fv = [](GLint l, GLsizei n, const GLfloat* v) {
    // Shows the first vector of the array, whatever n is. The two and three component forms above
    // log no values at all.
    Log("Uniform4fv(%d,%d,%g,%g,%g,%g)", l, n, v[0], v[1], v[2], v[3]);
  };
  api.UniformMatrix3fv = [](GLint l, GLsizei n, GLboolean, const GLfloat*) {
    Log("UniformMatrix3fv(%d,%d)", l, n);
  };
  api.UniformMatrix3x4fv = [](GLint l, GLsizei n, GLboolean, const GLfloat*) {
    Log("UniformMatrix3x4fv(%d,%d)", l, n);
  };
  api.UniformMatrix4x3fv = [](GLint l, GLsizei n, GLboolean, const GLfloat*) {
    Log("UniformMatrix4x3fv(%d,%d)", l, n);
  };
  api.UniformMatrix4fv = [](GLint l, GLsizei n, GLboolean, const GLfloat*) {
    Log("UniformMatrix4fv(%d,%d)", l, n);
  };
  api.BindBufferBase = [](GLenum t, GLuint point, GLuint b) {
    Log("BindBufferBase(%u,%u,%u)", t, point, b);
  };
  api.BufferSubData = [](GLenum t, GLintptr offset, GLsizeiptr size, const void*) {
    // Offset and size are logged but not the bytes, so tests can check which part of a buffer was
    // updated, not its content.
    Log("BufferSubData(%u,%ld,%ld)", t, static_cast<long>(offset), static_cast<long>(size));
  };
  api.PixelStorei = [](GLenum n, GLint v) { Log("PixelStorei(%u,%d)", n, v); };
  api.DebugMessageCallback = [](GLDEBUGPROC, const void*) { Log("DebugMessageCallback()"); };
  api.DebugMessageControl = [](GLenum, GLenum type, GLenum, GLsizei, const GLuint*, GLboolean on) {
    // Keeps the message type and whether it was switched on; source, severity and the list of ids
    // are dropped.
    Log("DebugMessageControl(%u,%u)", type, on);
  };
  api.TexParameterf = [](GLenum t, GLenum n, GLfloat v) {
    Log("TexParameterf(%u,%u,%g)", t, n, v);
  };
  // The pointer is into the recorder's own string, so it ends with the recorder or with a change
  // to that field.
  api.GetGLXExtensions = []() -> const char* { return gRec->glxExtensions.c_str(); };
  api.SwapInterval = [](int interval) {
    Log("SwapInterval(%d)", interval);
    // The test chooses the result, so both a driver that accepts the interval and one that refuses
    // it can be played.
    return gRec->swapIntervalResult;
  };
  api.SwapBuffers = []() { Log("SwapBuffers()"); };
  api.PointSize = [](GLfloat size) { Log("PointSize(%g)", size); };
  api.PolygonOffset = [](GLfloat f, GLfloat u) { Log("PolygonOffset(%g,%g)", f, u); };
  api.ColorMask = [](GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    Log("ColorMask(%d,%d,%d,%d)", r, g, b, a);
  };
  api.DepthRange = [](GLdouble n, GLdouble f) { Log("DepthRange(%g,%g)", n, f); };
  api.GenTextures = [](GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; i++) {
      // Unlike the buffer names, these count up in the recorder itself, and each is entered in
      // textures so that a test can see which ones are still alive.
      names[i] = gRec->nextTexture++;
      gRec->textures.insert(names[i]);
    }
    Log("GenTextures(%d)", n);
  };
  api.DeleteTextures = [](GLsizei n, const GLuint* names) {
    // Erasing a name that is not in the set does nothing, so 0 and repeated deletes are accepted,
    // as in GL.
    for (GLsizei i = 0; i < n; i++) gRec->textures.erase(names[i]);
    Log("DeleteTextures(%d,%u)", n, names[0]);
  };
  // A name counts as a texture from GenTextures on; no bind is needed first.
  api.IsTexture = [](GLuint name) -> GLboolean { return gRec->textures.count(name) ? 1 : 0; };
  api.TexParameteriv = [](GLenum t, GLenum n, const GLint*) { Log("TexParameteriv(%u,%u)", t, n); };
  // One answer serves every level and parameter, so a test cannot give width and height different
  // values.
  api.GetTexLevelParameteriv = [](GLenum, GLint, GLenum, GLint* out) {
    *out = gRec->texLevelAnswer;
  };
  // Writes a single float, so it suits queries for one value and not those that fill an array.
  api.GetFloatv = [](GLenum, GLfloat* out) { *out = 1.0f; };
  api.TexImage1D = [](GLenum t, GLint l, GLint i, GLsizei w, GLint, GLenum f, GLenum, const void*) {
    Log("TexImage1D(%u,%d,%d,%d,%u)", t, l, i, w, f);
  };
  api.TexImage3D = [](GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLsizei d, GLint, GLenum f,
                      GLenum, const void*) {
    Log("TexImage3D(%u,%d,%d,%d,%d,%d,%u)", t, l, i, w, h, d, f);
  };
  api.CompressedTexImage2D = [](GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint,
                                GLsizei size, const void*) {
    Log("CompressedTexImage2D(%u,%d,%u,%d,%d,%d)", t, l, i, w, h, size);
  };
  api.TexSubImage2D = [](GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f,
                         GLenum, const void*) {
    Log("TexSubImage2D(%u,%d,%d,%d,%d,%d,%u)", t, l, x, y, w, h, f);
  };
  api.Build2DMipmaps = [](GLenum t, GLint i, GLsizei w, GLsizei h, GLenum f, GLenum,
                          const void*) -> GLint {
    Log("Build2DMipmaps(%u,%d,%d,%d,%u)", t, i, w, h, f);
    // A result of the test's choosing, where 0 means success in GLU and other values are error
    // codes.
    return gRec->build2DMipmapsResult;
  };
  api.TexEnvi = [](GLenum t, GLenum n, GLint v) { Log("TexEnvi(%u,%u,%d)", t, n, v); };
  api.EnableClientState = [](GLenum a) { Log("EnableClientState(%u)", a); };
  api.DisableClientState = [](GLenum a) { Log("DisableClientState(%u)", a); };
  api.VertexPointer = [](GLint n, GLenum, GLsizei s, const void*) {
    Log("VertexPointer(%d,%d)", n, s);
  };
  api.TexCoordPointer = [](GLint n, GLenum, GLsizei s, const void*) {
    Log("TexCoordPointer(%d,%d)", n, s);
  };
  api.DrawElements = [](GLenum m, GLsizei n, GLenum t, const void*) {
    Log("DrawElements(%u,%d,%u)", m, n, t);
  };
  api.AlphaFunc = [](GLenum f, GLfloat r) { Log("AlphaFunc(%u,%g)", f, r); };
  api.Flush = []() { Log("Flush()"); };
  api.Begin = [](GLenum m) { Log("Begin(%u)", m); };
  api.End = []() { Log("End()"); };
  api.Vertex3f = [](GLfloat x, GLfloat y, GLfloat z) { Log("Vertex3f(%g,%g,%g)", x, y, z); };
  // Installed last, when every entry is filled. The table lives inside the recorder, so the
  // recorder must stay where it is until the destructor has put the previous table back.
  previous = GLApiInstall(&api);
}

GLRecorder::~GLRecorder() {
  // The old table returns before gRec is cleared, so no call can reach a recording entry that has
  // no recorder.
  GLApiInstall(previous);
  gRec = nullptr;
}

// Compares the start of each line, so the bracket matters: "Enable(" counts plain Enable calls,
// while "Enable" also takes in EnableVertexAttribArray and EnableClientState. Arguments narrow it
// further, as in "BindTexture(3553," for 2D textures. An empty prefix counts every line.
int GLRecorder::Count(const std::string& prefix) const {
  int n = 0;
  for (const auto& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

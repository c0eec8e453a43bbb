// A recording GL table: every call is logged as "Name(args)"; glGetError answers the pending
// errors one by one; glGetIntegerv and glGetString answer from settable values. Installing it
// needs no GL context.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/glapi.h"

struct GLRecorder {
  std::vector<std::string> calls;
  int pendingErrors = 0;
  std::map<GLenum, GLint> integers;       // glGetIntegerv answers (0 when absent)
  std::map<GLenum, std::string> strings;  // glGetString answers ("" when absent)
  std::string glxExtensions;              // the GLX extension string
  int swapIntervalResult = 0;
  std::set<GLuint> textures;  // names handed out and not deleted (glIsTexture answers from it)
  GLuint nextTexture = 1;
  GLint texLevelAnswer = 64;  // glGetTexLevelParameteriv answers
  GLint build2DMipmapsResult = 0;
  std::map<std::string, GLint> uniformLocations;  // glGetUniformLocation answers (1 when absent)

  GLRecorder();                                // installs itself
  ~GLRecorder();                               // puts the previous table back
  int Count(const std::string& prefix) const;  // calls whose text starts with prefix
  void Clear() { calls.clear(); }

  GLApi api;
  GLApi* previous;
};

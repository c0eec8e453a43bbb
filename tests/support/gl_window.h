// The one small GL window of a test process, on the run's X server (the Xvfb fixture when there
// is no display). Kept open for the process's other GL tests.
#pragma once
#include <map>
#include <string>

namespace testenv {

// Opens the window (64 x 48) once; fails the calling test when it cannot. The system-information
// values VidInit reported are kept in info.
void OpenGLWindow();
const std::map<std::string, std::string>& GLWindowInfo();

}  // namespace testenv

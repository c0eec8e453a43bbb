// The test process's environment: a temporary install folder (with zquser/) that the file layer
// points at, and memory pools of a small size. Set up once by the shared test main.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace testenv {

// The temporary install folder of this test process ("<tmp>/zqtest.XXXXXX").
const std::string& InstallRoot();
// The game log file of this test process.
std::string GameLogPath();
// The whole game log as text ("" when there is none); TruncateGameLog empties it.
std::string ReadGameLog();
void TruncateGameLog();

// Small pool table for tests: same block sizes as the game, fewer blocks.
void InitTestPools();

// The record-type sizes that the processes of the tests' modules ask the process table for
// (ProcServices.typeSize) when no type registry is loaded: "int" 4, "RTDataLongString" 256,
// every other type ("NULL" among them) 0.
uint32_t TestTypeSize(const char* type);

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes a folder tree without following symbolic links.
void RemoveTree(const std::string& path);
// Writes (replaces) a file with the given bytes; creates missing parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Runs a program with an argument list (no shell; args[0] is looked up on the PATH when it has no
// slash), its standard output and error appended to the output file, and waits for it: its exit
// status, or -1 when it could not start or did not exit.
int RunProgram(const std::vector<std::string>& args, const std::string& output = "/dev/null");
// Writes a WAV file of a plain tone (creates missing parent folders): true when written.
bool WriteToneWav(const std::string& path, int lengthMs, int rate, int channels);

// The project's data/ folder in the source tree. Its place comes from the build configuration,
// so a test program finds it from any build folder, and also when copied out of the build tree.
std::string SourceDataDir();
// Copies the files of a folder of the source data set (e.g. "prod/shaders") into `to`, made when
// missing: true when the folder could be read.
bool CopySourceDataFolder(const std::string& folder, const std::string& to);

}  // namespace testenv

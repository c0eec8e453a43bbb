#include "tests/support/testenv.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/fileaccess.h"
#include "core/mempool.h"
#include "tools/wavsynth.h"

namespace testenv {

static std::string gInstallRoot;

const std::string& InstallRoot() { return gInstallRoot; }

std::string GameLogPath() {
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path) != 0) return std::string();
  return path;
}

std::string ReadGameLog() { return ReadFile(GameLogPath()); }

void TruncateGameLog() { unlink(GameLogPath().c_str()); }

uint32_t TestTypeSize(const char* type) {
  if (!type) return 0;
  if (strcmp(type, "int") == 0) return 4;
  if (strcmp(type, "RTDataLongString") == 0) return 256;
  return 0;
}

void InitTestPools() {
  // The data set's shader programs take two 8 KB tables each; a 3D physics world's collision
  // configuration takes about 5 MB of the largest blocks, the wind noise 16 MB and its bake as
  // much again. The data set's GUI layouts take about 1,800 blocks of 512 bytes and 1,500 of
  // 128 (an item and each of its parts keep their names in fixed fields): a full pool hands its
  // requests to the larger ones, which then run out for their own users.
  static const unsigned counts[MMS_POOL_COUNT] = {8192, 8192, 8192, 2048, 4096,
                                                  512,  512,  512,  16,   96};
  unsigned sizes[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) sizes[i] = gMMSDefaultSizes[i];
  MMS_Init(counts, sizes);
}

static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

void RemoveTree(const std::string& path) {
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

static void MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  MakeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteToneWav(const std::string& path, int lengthMs, int rate, int channels) {
  MakeParents(path);
  wavsynth::Desc d;
  d.lengthMs = lengthMs;
  d.rate = rate;
  d.channels = channels;
  return wavsynth::WriteFile(path, wavsynth::WavBytes(wavsynth::Render(d), d.rate, d.channels));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int RunProgram(const std::vector<std::string>& args, const std::string& output) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SourceDataDir() { return ZQ_TEST_DATA_DIR; }

bool CopySourceDataFolder(const std::string& folder, const std::string& to) {
  const std::string from = SourceDataDir() + "/" + folder;
  DIR* d = opendir(from.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') WriteFile(to + "/" + e->d_name, ReadFile(from + "/" + e->d_name));
  }
  closedir(d);
  return true;
}

// Temporary folders live in memory when the system has a memory file system: the file layer
// syncs every file it replaces, and on a disk that makes the tests that save many times (an
// audit killed at every step of its saves) slow without checking anything more.
TempDir::TempDir() {
  char shm[] = "/dev/shm/zqtmp.XXXXXX";
  const char* made = mkdtemp(shm);
  if (!made) {
    char tmp[] = "/tmp/zqtmp.XXXXXX";
    made = mkdtemp(tmp);
    path_ = made ? made : "";
    return;
  }
  path_ = made;
}

TempDir::~TempDir() { RemoveTree(path_); }

void SetUpProcess() {
  char tmpl[] = "/tmp/zqtest.XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) {
    perror("mkdtemp");
    exit(2);
  }
  gInstallRoot = made;
  mkdir((gInstallRoot + "/zquser").c_str(), 0755);
  mkdir((gInstallRoot + "/data").c_str(), 0755);
  FileAccess_SetInstallRoot(gInstallRoot.c_str());
  FileAccess_InitCategories();
  InitTestPools();
}

void TearDownProcess() {
  MMS_Shutdown();
  RemoveTree(gInstallRoot);
}

}  // namespace testenv

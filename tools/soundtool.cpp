// Builds the WAV files of a sound bank from their text descriptions:
//   soundtool <source folder> <output folder>
// renders every "<name>.txt" of the source folder into "<output folder>/<name>.wav".
#include <dirent.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/wavsynth.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: soundtool <source folder> <output folder>\n");
    return 2;
  }
  DIR* dir = opendir(argv[1]);
  if (!dir) {
    fprintf(stderr, "soundtool: cannot open %s\n", argv[1]);
    return 1;
  }
  int failures = 0;
  while (dirent* e = readdir(dir)) {
    const std::string file = e->d_name;
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".txt") != 0) continue;
    const std::string src = std::string(argv[1]) + "/" + file;
    std::ifstream in(src);
    std::stringstream text;
    text << in.rdbuf();
    wavsynth::Desc d;
    const std::string error = wavsynth::Parse(text.str(), &d);
    if (!error.empty()) {
      fprintf(stderr, "soundtool: %s: %s\n", src.c_str(), error.c_str());
      failures++;
      continue;
    }
    const std::string out = std::string(argv[2]) + "/" + file.substr(0, file.size() - 4) + ".wav";
    if (!wavsynth::WriteFile(out, wavsynth::WavBytes(wavsynth::Render(d), d.rate, d.channels))) {
      fprintf(stderr, "soundtool: cannot write %s\n", out.c_str());
      failures++;
    }
  }
  closedir(dir);
  return failures ? 1 : 0;
}

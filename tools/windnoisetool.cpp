// Bakes the data set's wind noise: the 256^3 lattice the game's lean instances sample, with the
// game's own bake (WindNoiseBake, which it runs when the file is missing), written to OUTFILE
// (16777216 bytes). The build writes <build>/wind/windNoise.txt; tools/stage-data.sh stages it
// into the data category "WIND_NOISE", so a start maps the file instead of baking it.
//   windnoisetool OUTFILE
// Exit status 0, or 1 with a message on standard error.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "core/fileutil.h"
#include "effects/wind.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: windnoisetool OUTFILE\n");
    return 1;
  }
  std::vector<uint8_t> noise(WIND_NOISE_BYTES);
  if (WindNoiseBake(noise.data(), WIND_NOISE_SIDE) < 0) {
    fprintf(stderr, "windnoisetool: no memory to bake the noise\n");
    return 1;
  }
  const int rc = FileSave(argv[1], noise.data(), WIND_NOISE_BYTES);
  if (rc < 0) {
    fprintf(stderr, "windnoisetool: could not write %s (%d)\n", argv[1], rc);
    return 1;
  }
  return 0;
}

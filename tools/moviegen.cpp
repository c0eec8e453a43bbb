// moviegen: writes a movie of generated frames, a GLCGZ movie or an Ogg Theora clip.
//   moviegen glcgz <out.glcgz2> [options]
//   moviegen theora <out.ogv> [options]
// Options of both:
//   --size <w>x<h>      picture size (default 256x128; a Theora clip takes multiples of 16)
//   --fps <n>           frames a second (default 30)
//   --frames <n>        frame count (default 60)
//   --key-every <n>     a key frame every n frames (GLCGZ default 0: the first only; Theora 16)
// GLCGZ only:
//   --format dxt1|dxt5  the frames' block format (default dxt1)
//   --zlib              deflate every record
//   --step <n>          the largest step the reader decodes forwards before it seeks (default 8)
//   --no-delta          frames do not build on each other (every record a whole frame)
// Theora only:
//   --quality <0..63>   (default 48)
//   --alpha-stacked     the comment "alpha_stacked" = "yes": the lower half of each frame is the
//                       alpha of the upper half (the size given is the whole, stacked frame)
//   --alpha-color       the comment "alpha_color" = "yes"
//   --vorbis            adds a Vorbis stream (a quiet tone), which players of this game skip
// The picture: bands of colour drifting downwards behind a white square that crosses the frame
// once over the movie (tools/moviewrite.cpp; the pack tool's "video" word makes the same movies).
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/moviewrite.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: moviegen glcgz|theora <out> [--size WxH] [--fps N] [--frames N] "
            "[--key-every N] [--format dxt1|dxt5] [--zlib] [--step N] [--no-delta] "
            "[--quality N] [--alpha-stacked] [--alpha-color] [--vorbis]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (moviewrite::GeneratedMovie(argv[1], std::vector<std::string>(argv + 3, argv + argc), &bytes,
                                 &error) != 0) {
    fprintf(stderr, "moviegen: %s\n", error.c_str());
    return 2;
  }
  FILE* f = fopen(argv[2], "wb");
  const bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (!f || fclose(f) != 0 || !written) {
    fprintf(stderr, "moviegen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

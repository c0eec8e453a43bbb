// Placeholders for the media subsystem until it is built: each logs once that it is not
// available and answers what its caller takes as a failure (start-up steps), or as "nothing to
// do" (per-frame and shutdown steps).
#include "media/pending.h"

#include "core/gamelog.h"

#define NOTE(name)                            \
  do {                                        \
    static int noted;                         \
    if (!noted) {                             \
      noted = 1;                              \
      GameLog("%s() not available\n", name);  \
    }                                         \
  } while (0)

int ImgSetAllocator(int, void* (*)(size_t), void* (*)(void*, size_t), int (*)(void*)) {
  NOTE("ImgSetAllocator");
  return -1;
}
int WebcamClose() { NOTE("WebcamClose"); return 1; }
void SoundSetConfig(int, int, int, int, int) { NOTE("SoundSetConfig"); }
int SoundInit() { NOTE("SoundInit"); return -1; }
int SoundUpdate() { NOTE("SoundUpdate"); return 0; }
void SoundReset() { NOTE("SoundReset"); }
void SoundShutdown() { NOTE("SoundShutdown"); }
void SoundSetMasterVolume(float) { NOTE("SoundSetMasterVolume"); }
int SoundLoadBank(const char*, int) { NOTE("SoundLoadBank"); return -1; }

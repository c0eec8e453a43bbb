// Stereo 3D: the live eye settings, named settings ("default" is the live record itself), timed
// blends between them and the per-eye camera offset of a render view.
// Depends on: core/gamelog, core/ramp, datatypes/presetreg, render/camera, render/renderview.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct RenderView;

// The typed record "Stereo3dSettings" (80 bytes).
struct Stereo3dSettings {
  char name[64];
  float eyeSeparation;
  float convergence;
  float fixedSeparation;
  int32_t mode;
};
static_assert(sizeof(Stereo3dSettings) == 80, "Stereo3dSettings mirrors its record type");
static_assert(offsetof(Stereo3dSettings, eyeSeparation) == 64 &&
                  offsetof(Stereo3dSettings, mode) == 76,
              "Stereo3dSettings mirrors its record type");

// Start-up step: the table, the live record at its defaults entered as "default". 0, or the
// table's code (logged).
int Stereo3dInit();
// Reads every "STEREO3D" file (named after the file). The number of presets entered, or the
// walk's negative code.
int Stereo3dLoadAll();
// Blends the live record toward the named settings over ms. 0; -1 for no name, or a name that is
// no preset (a running blend stops where it is).
int Stereo3dBlendTo(const char* name, float ms);
// Per frame, with the game clock's milliseconds. 0.
int Stereo3dUpdate(float ms);
// Moves the view's camera for an eye pass, rebuilds its matrices and copies it into the view's
// drawing lists. 0.
int Stereo3dApplyEye(RenderView* view, uint32_t passFlags);
// Non-zero while the live mode is.
int Stereo3dActive();
Stereo3dSettings* Stereo3dGetLive();
// The camera position of the last eye pass.
const float* Stereo3dLastEye();
// 0 with the stored settings in out; -1 no such preset or a null argument.
int Stereo3dFindPreset(const char* name, Stereo3dSettings* out);
// Clears the caller's record to the defaults under the name (null: "default") and enters the
// record itself. 0, -1 for a null record.
int Stereo3dCreatePreset(const char* name, Stereo3dSettings* record);
// Enters a copy under its own name. The insert's result, -1 for null.
int Stereo3dAddPreset(const Stereo3dSettings* record);
// -1 no or an empty name, -2 no such preset, -3 no path, else the save's result.
int Stereo3dSavePreset(const char* name);

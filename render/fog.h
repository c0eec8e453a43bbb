// Fog presets (key/value files of the category "FOG") and the blend of the current fog values
// toward a preset over a time.
// Depends on: render/video (current fog values, flags), core/filelookup, core/hashtable,
// core/ramp, core/frameclock, core/gamelog.
#pragma once

#include "render/video.h"

// VidFogInit (render/video.h), the start-up step, loads every preset file of the category.
// Loads one preset file (the name is the file name up to its first "."); 0 or the load's code.
int VidFogLoadFile(const char* path);
// The preset's values, each missing key (or a missing preset) giving the current value.
void VidFogGetPreset(const char* name, VidFog* out);
// Makes the preset current at once (action FOG); 0.
int VidFogSetPreset(const char* name);
// Blends the current values toward the preset over the time (action FOG_BLEND); a time of 0 or
// less applies the preset's values at once; 0.
int VidFogBlend(const char* name, int durationMs);
// Per frame: advances a running blend by the frame's game time.
void VidFogBlendStep();
// The values the frame uploads: colour (red, green, blue, clamp) and (far, 1 / (far - near)),
// the second 1.0 when far is not beyond near.
void VidFogUploadValues(const VidFog* fog, float color[4], float vals[2]);
// Walks the category again (presets of the same name replaced, others kept); 0, or -1 when the
// walk failed.
int VidFogLoadAll();
// Forgets every preset and walks the category again; a running blend goes on.
int VidFogReload();
// Sets every value of a preset (made when missing); 0, -1 for a null name or colour, -2 when the
// table is full. colour: red, green, blue, clamp.
int VidFogSetPresetValues(const char* name, float density, float nearDist, float farDist,
                          const float* color);
// Writes a preset as "<name>.txt" into the category's folder; 0, -1 for an unknown preset, or the
// write's code (logged with the path).
int VidFogSave(const char* name);
// Forgets every preset and any running blend.
void VidFogClear();

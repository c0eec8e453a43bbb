// Post-effect presets: 51 live picture values (colour, levels, bloom, glow, noise, focus, radial
// blur, painterly canvas, screen-space reflections, global light), named presets from the XML
// files of "POSTFX", timed cross-fades between them and single-value ramps.
// Depends on: core/filelookup, core/gamelog, core/hashtable, core/ramp, render/imm (tag text).
#pragma once
#include <stddef.h>

enum { POSTFX_PARAM_COUNT = 51, POSTFX_NAME_SIZE = 64 };

// A preset, and the live record: the name (for the live record the remembered base preset, the
// last one selected whose name holds no "flash") and the 51 values.
struct PostFxPreset {
  char name[POSTFX_NAME_SIZE];
  float values[POSTFX_PARAM_COUNT];
};
static_assert(sizeof(PostFxPreset) == 268, "PostFxPreset is 268 bytes");

// Start-up step: the table, the defaults, every "POSTFX" file. 0, or the table's code (logged).
int PostFxInit();
// Back to the defaults: no blend, no ramps, the live record the defaults named "default". 0.
int PostFxReset();
// Cross-fades the live values toward the preset over ms. 0; -1 for no name or a name that is no
// preset (a running blend stops where it is).
int PostFxSetPreset(const char* name, float ms);
// Ramps one value (by its parameter name) to value over ms, or with back set to the start of
// its previous ramp. 0; -1 no name; -2 no such parameter.
int PostFxBlendParam(const char* param, int ms, float value, int back);
// Per frame with the game clock's milliseconds. 0.
int PostFxUpdate(float ms);
// Blends between two stored presets by a factor the caller owns. 0 when both were found, else -1.
int PostFxBlendBetween(float* factor, const char* fromName, const char* toName);
// Empties the table, resets and reads the files again; the walk's result.
int PostFxReload();
// Reads the files again into the table; the walk's result.
int PostFxLoadAll();
// Empties the table and drops the blend. 0.
int PostFxClear();
// One file: 0, or the load's negative code (logged).
int PostFxLoadFile(const char* path);
// Reads presets from XML text (terminated): the number entered.
int PostFxParseText(const char* text);
void PostFxSetDefaults(const PostFxPreset* record);
int PostFxGetDefaults(const char* name, PostFxPreset* out);
int PostFxAddPreset(const PostFxPreset* record);
int PostFxRemovePreset(const char* name);
int PostFxFindPreset(const char* name, PostFxPreset* out);
const char* PostFxParamName(int index);
// Writes the preset as "<name>.xml" in "POSTFX". 0, or the failing step's negative code.
int PostFxSavePreset(const char* name);
// The live record (its values are what the renderer reads).
PostFxPreset* PostFxGetLive();

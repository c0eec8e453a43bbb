// Post-effect presets and blends (see postfx.h).
#include "effects/postfx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/ramp.h"
#include "render/imm.h"

namespace {

// Keeps one live record of picture values and moves it each frame toward a stored preset or toward
// single target values. Preset text is parsed into records kept by name in gPostFX;
// PostFxSetPreset copies one into gBlend, and PostFxUpdate mixes it into gLive. Ramps started by
// PostFxBlendParam share gLive with that blend and advance only while the blend has no target.
// PostFxInit belongs first, because it creates the table and fills gDefaults, the record that
// parsed presets and resets start from.
enum {
  P_RED = 2,
  P_GREEN = 3,
  P_BLUE = 4,
  P_LEVELS_IN_BLACK = 16,
  P_LEVELS_IN_WHITE = 17,
  P_PAINT_BLEND = 41,
  P_PAINT_FIRST = 42,
  P_PAINT_LAST = 45,
};

struct Param {
  const char* name;  // the name of single-value blends
  const char* tag;   // the element of preset files (null: part of "rgb")
  float value;       // the built-in default
};

// The row number is the parameter's identity: it indexes PostFxPreset::values and gRamps, and the
// P_ constants and kWriteOrder refer to it. Moving a row means changing those as well. The three
// colour rows have no tag because one "rgb" element carries them together.
const Param kParams[POSTFX_PARAM_COUNT] = {
    {"brightness", "brightness", 1.0f},
    {"contrast", "contrast", 1.0f},
    {"color_red", nullptr, 0},
    {"color_green", nullptr, 0},
    {"color_blue", nullptr, 0},
    {"saturation", "saturation", 0},
    {"bloom_threshold", "bloomThreshold", 2.0f},
    {"bloom_thresholdramp", "bloomRamp", 0.1f},
    {"bloom_scale", "bloomScale", 1.0f},
    {"bloom_postscale", "bloomPostScale", 1.0f},
    {"bloom_kernelsize", "bloomKernelSize", 4.0f},
    {"bloom_std", "bloomSTD", 4.0f},
    {"bloom_alpha", "bloomAlpha", 0.33f},
    {"bloom_afterglow", "bloomAfterGlow", 0},
    {"noise_scale", "noiseScale", 0.2f},
    {"noise_holdtime", "noiseHoldTime", 15.0f},
    {"levels_in_black", "levelsInBlack", 0},
    {"levels_in_white", "levelsInWhite", 1.0f},
    {"levels_in_gamma", "LevelsInGamma", 0.5f},
    {"levels_out_black", "LevelsOutBlack", 0},
    {"levels_out_white", "LevelsOutWhite", 1.0f},
    {"focus_near", "FocusNear", 1.0f},
    {"focus_mid", "FocusMid", 1.0f},
    {"focus_midrange", "FocusMidRange", 0},
    {"focus_far", "FocusFar", 20000.0f},
    {"focus_blur", "FocusBlur", 0},
    {"radialblur_strength", "RadialBlurStrength", 0},
    {"radialblur_ramp", "RadialBlurRamp", 1.0f},
    {"globallightmult", "GlobalLightMult", 1.0f},
    {"glow_threshold", "GlowThreshold", 0},
    {"glow_thresholdramp", "GlowRamp", 0.75f},
    {"glow_scale", "GlowScale", 1.5f},
    {"glow_particle_threshold", "GlowParticleThreshold", 0},
    {"glow_particle_thresholdramp", "GlowParticleRamp", 0},
    {"glow_particle_scale", "GlowParticleScale", 1.0f},
    {"glow_postscale", "GlowPostScale", 1.0f},
    {"glow_kernelsize", "GlowKSize", 8.0f},
    {"glow_std", "GlowSTD", 2.0f},
    {"glow_alpha", "GlowAlpha", 1.0f},
    {"glow_basealpha", "GlowBaseAlpha", 1.0f},
    {"glow_afterglow", "GlowAfterGlow", 0},
    {"paint_blend", "PaintBlend", 0},
    {"paint_gridsize", "PaintGridSize", 3.0f},
    {"canvas_uvscale", "CanvasUVScale", 3.0f},
    {"canvas_base", "CanvasBase", 0.8f},
    {"canvas_scale", "CanvasScale", 0.4f},
    {"ssr_raystep", "SSRRayStep", 0.05f},
    {"ssr_threshold", "SSRThreshold", 0.15f},
    {"ssr_numberofsteps", "SSRNumberofSteps", 35.0f},
    {"ssr_presteps", "SSRPreSteps", 0},
    {"ssr_minimumsteps", "SSRMinimumSteps", 2.0f},
};

// The order in which a saved file lists the values after "rgb" and "saturation".
const int kWriteOrder[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 41, 42, 43, 44, 45, 29, 30,
                           31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 47, 46, 49, 50, 48};

HashTable gPostFX;
// An empty name marks this record as not built yet; PostFxReset and PostFxGetDefaults test for
// that and build it on demand.
PostFxPreset gDefaults;
PostFxPreset gLive;

// The running blend. Its target is a copy: a preset may be replaced or removed while it runs.
struct Blend {
  // While this is set, PostFxUpdate writes all values from the blend and leaves the ramps
  // standing.
  bool hasTarget;
  PostFxPreset target;
  // A snapshot of the live values at the start, so that each frame mixes from a fixed point and
  // not from the result of the frame before.
  PostFxPreset from;
  float elapsed, duration;
  // Null for a timed blend. Otherwise the caller's variable, read on each update, so it must stay
  // valid until another preset is selected or the blend is reset or cleared.
  float* factor;
} gBlend;

// A zeroed ramp counts as finished, since its time 0 is not below its duration 0, and PostFxUpdate
// passes over it.
Ramp gRamps[POSTFX_PARAM_COUNT];
bool gRampUsed[POSTFX_PARAM_COUNT];  // the parameter has a ramp to return from

// The name may be the preset's own ("RESTORE" selects the live preset by its name): it is read
// whole before the field is cleared.
void SetName(PostFxPreset* p, const char* name) {
  // At most 63 characters are copied; the zeroed buffer supplies the terminator and clears what a
  // longer earlier name would leave behind.
  char copy[sizeof p->name] = {};
  strncpy(copy, name, sizeof copy - 1);
  memcpy(p->name, copy, sizeof p->name);
}

void ClearRamps() {
  memset(gRamps, 0, sizeof gRamps);
  memset(gRampUsed, 0, sizeof gRampUsed);
}

void BuildDefaults() {
  memset(&gDefaults, 0, sizeof gDefaults);
  SetName(&gDefaults, "default");
  for (int i = 0; i < POSTFX_PARAM_COUNT; i++) gDefaults.values[i] = kParams[i].value;
}

// The defaults as every preset read starts from them: no colour tint, named "default".
PostFxPreset Blank() {
  // Relies on gDefaults being filled. The tint is zeroed separately because PostFxSetDefaults may
  // have stored a record with colours of its own.
  PostFxPreset p = gDefaults;
  p.values[P_RED] = p.values[P_GREEN] = p.values[P_BLUE] = 0.0f;
  SetName(&p, "default");
  return p;
}

// A null bucket pointer means there is no table. Callers run this before inserting and again after
// HashTableClear, so a table that still has its buckets is kept as it is.
bool EnsureTable() {
  if (gPostFX.buckets) return true;
  const int rc = HashTableCreate(&gPostFX, 256, MemAllocPostFx, MemFree);
  if (rc != 0) {
    GameLog("PostFxInit(): Failed to create gPostFX hash table! (error code: %i)\n", rc);
    return false;
  }
  return true;
}

// The content of <tag> in text as its own string; false when the element is missing.
bool Element(const char* text, const char* tag, std::string* out) {
  const char* start = nullptr;
  int length = 0;
  if (TagTextFind(text, tag, &start, &length) != 0) return false;
  out->assign(start, (size_t)length);
  return true;
}

// Overwrites only what the text names: a missing element, or one that holds no number, leaves the
// value that p came in with. A preset file can therefore list just its differences from the
// defaults.
void ParsePreset(const std::string& body, PostFxPreset* p) {
  std::string v;
  if (Element(body.c_str(), "name", &v)) SetName(p, v.c_str());
  for (int i = 0; i < POSTFX_PARAM_COUNT; i++) {
    if (kParams[i].tag && Element(body.c_str(), kParams[i].tag, &v))
      sscanf(v.c_str(), "%f", &p->values[i]);
  }
  if (Element(body.c_str(), "rgb", &v))
    sscanf(v.c_str(), "%f %f %f", &p->values[P_RED], &p->values[P_GREEN], &p->values[P_BLUE]);
  // With black and white input levels both 0 the range would be empty, so white becomes 1. This
  // has to follow the loop, which may set either of them.
  if (p->values[P_LEVELS_IN_BLACK] == 0.0f && p->values[P_LEVELS_IN_WHITE] == 0.0f)
    p->values[P_LEVELS_IN_WHITE] = 1.0f;
}

int WalkOne(const char* path, void*) { return PostFxLoadFile(path); }

// Call it while gLive still shows the picture to start from. Dropping the factor puts the blend
// back on elapsed time, and clearing the ramps keeps an old one from moving a value once the blend
// is over.
void StartBlend() {
  gBlend.from = gLive;
  gBlend.elapsed = 0.0f;
  gBlend.factor = nullptr;
  ClearRamps();
}

}  // namespace

int PostFxInit() {
  if (!EnsureTable()) return -1;
  BuildDefaults();
  // Follows BuildDefaults because the reset copies gDefaults into the live record. The files come
  // last, and a failure to read them is only logged: start-up still succeeds with the defaults.
  PostFxReset();
  if (PostFxLoadAll() < 0) GameLog("Failed to load some postfx on init!\n");
  return 0;
}

int PostFxReset() {
  ClearRamps();
  gBlend.hasTarget = false;
  gBlend.factor = nullptr;
  if (!gDefaults.name[0]) BuildDefaults();
  gLive = Blank();
  return 0;
}

int PostFxSetPreset(const char* name, float ms) {
  if (!name) return -1;
  const PostFxPreset* p =
      gPostFX.buckets ? static_cast<const PostFxPreset*>(HashTableGet(&gPostFX, name, nullptr))
                      : nullptr;
  // An unknown name also ends a running blend, and the live values stay as the last update left
  // them.
  gBlend.hasTarget = p != nullptr;
  if (!p) return -1;
  gBlend.target = *p;
  // A preset with "flash" in its name is treated as passing: the live name keeps the base preset,
  // so a later selection by that name can bring it back.
  if (!strstr(name, "flash")) SetName(&gLive, name);
  StartBlend();
  gBlend.duration = ms;
  return 0;
}

int PostFxBlendParam(const char* param, int ms, float value, int back) {
  if (!param) return -1;
  int i = 0;
  while (i < POSTFX_PARAM_COUNT && strcmp(kParams[i].name, param) != 0) i++;
  if (i == POSTFX_PARAM_COUNT) return -2;
  float target = value;
  if (back) {
    // Without an earlier ramp there is nothing to return to: the value stays.
    if (!gRampUsed[i]) return 0;
    // Must be read before RampInit refills this ramp. For example, after a ramp from 1 to 3 has
    // finished, going back ramps from 3 to 1; going back once more leads to 3 again, the start of
    // that second ramp.
    target = gRamps[i].from;
  }
  RampInit(&gRamps[i], gLive.values[i], target, static_cast<float>(ms));
  gRampUsed[i] = true;
  // PostFxUpdate skips a ramp without duration, so the value has to be written here.
  if (ms <= 0) gLive.values[i] = target;  // no time: the value now
  return 0;
}

int PostFxUpdate(float ms) {
  if (!gBlend.hasTarget) {
    for (int i = 0; i < POSTFX_PARAM_COUNT; i++) {
      if (gRamps[i].time < gRamps[i].duration) {
        RampAdvance(&gRamps[i], ms, 1);
        gLive.values[i] = RampValue(&gRamps[i]);
      }
    }
    return 0;
  }
  gBlend.elapsed += ms;
  float t;
  if (gBlend.factor)
    t = *gBlend.factor;
  else
    t = gBlend.duration > 0.0f ? gBlend.elapsed / gBlend.duration : 1.0f;
  // A late frame can overshoot: 1040 ms into a 1000 ms blend gives 1.04, which is cut to 1 so that
  // the values land on the target.
  if (t > 1.0f) t = 1.0f;
  const PostFxPreset& a = gBlend.from;
  const PostFxPreset& b = gBlend.target;
  const bool fromPaint = a.values[P_PAINT_BLEND] != 0.0f;
  const bool toPaint = b.values[P_PAINT_BLEND] != 0.0f;
  for (int i = 0; i < POSTFX_PARAM_COUNT; i++) {
    // The paint settings mean something only while paint is blended in. Coming from a preset
    // without paint they take the target's values at once; going to one without paint they keep
    // the old values while the paint fades out. Only between two paint presets are they mixed.
    if (i >= P_PAINT_FIRST && i <= P_PAINT_LAST) {
      if (!fromPaint) {
        gLive.values[i] = b.values[i];
        continue;
      }
      if (!toPaint) {
        gLive.values[i] = a.values[i];
        continue;
      }
    }
    // At t = 0.25, a value going from 2 to 4 becomes 0.75 * 2 + 0.25 * 4 = 2.5.
    gLive.values[i] = (1.0f - t) * a.values[i] + t * b.values[i];
  }
  // A timed blend is finished here and the ramps may run again. One driven by a factor stays
  // active at 1, since its owner may lower the factor again.
  if (t == 1.0f && !gBlend.factor) gBlend.hasTarget = false;
  return 0;
}

// Both presets are copied, so the table may change afterwards. The live name is left alone, and
// progress comes from the factor alone, without a duration.
int PostFxBlendBetween(float* factor, const char* fromName, const char* toName) {
  gBlend.factor = factor;
  int rc = 0;
  const PostFxPreset* from =
      fromName && gPostFX.buckets
          ? static_cast<const PostFxPreset*>(HashTableGet(&gPostFX, fromName, nullptr))
          : nullptr;
  if (from)
    gBlend.from = *from;
  else
    rc = -1;
  if (toName) {
    const PostFxPreset* to =
        gPostFX.buckets ? static_cast<const PostFxPreset*>(HashTableGet(&gPostFX, toName, nullptr))
                        : nullptr;
    gBlend.hasTarget = to != nullptr;
    if (to)
      gBlend.target = *to;
    else
      rc = -1;
  } else {
    rc = -1;
  }
  ClearRamps();
  return rc;
}

int PostFxReload() {
  HashTableClear(&gPostFX);
  if (!EnsureTable()) return -1;
  // Comes before the files are read: it builds gDefaults if they are still empty, and each parsed
  // preset starts from them.
  PostFxReset();
  return PostFxLoadAll();
}

int PostFxLoadAll() {
  if (!EnsureTable()) return -1;
  return FileAccess_WalkFiles("POSTFX", nullptr, FILEACCESS_RESULT_PATH, WalkOne, nullptr);
}

// Leaves the live values, the defaults and the ramps as they are; only the stored presets and the
// blend go.
int PostFxClear() {
  if (gPostFX.buckets) {
    HashTableClear(&gPostFX);
    EnsureTable();
  }
  gBlend.hasTarget = false;
  gBlend.factor = nullptr;
  return 0;
}

int PostFxLoadFile(const char* path) {
  void* data = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath("POSTFX", path, &data, &length, MemAllocPostFx, MemFree, 1);
  if (rc < 0 || !data) {
    GameLog("Error loading PostFX file: %s\n", path ? path : "(null)");
    // A load that reports success but delivers no data becomes -1, so callers see a failure in
    // both cases.
    return rc < 0 ? rc : -1;
  }
  PostFxParseText(static_cast<const char*>(data));
  // The text can go now, because parsing has turned it into names and numbers in separate records.
  MemFree(data);
  return 0;
}

int PostFxParseText(const char* text) {
  if (!text || !EnsureTable()) return 0;
  static const char kOpen[] = "<postfx>";
  static const char kClose[] = "</postfx>";
  int entered = 0;
  const char* at = text;
  while (at && *at) {
    const char* start = nullptr;
    int length = 0;
    const int rc = TagTextFind(at, "postfx", &start, &length);
    if (rc == -4) {  // only line breaks: no preset, look further on
      // TagTextFind gives no position in this case, so the opening tag is searched for again and
      // stepped over; otherwise the loop would find the same element forever.
      at = strstr(at, kOpen);
      if (at) at += sizeof kOpen - 1;
      continue;
    }
    if (rc != 0) break;  // no more elements, or one never closed
    PostFxPreset p = Blank();
    ParsePreset(std::string(start, (size_t)length), &p);
    if (HashTableInsert(&gPostFX, p.name, &p, (int32_t)sizeof p) >= 0) entered++;
    // The content ends where the closing tag begins; adding that tag's 9 characters continues the
    // search right behind it.
    at = start + length + sizeof kClose - 1;
  }
  return entered;
}

// Affects later resets and presets parsed from now on; the live record and the presets already
// stored keep their values.
void PostFxSetDefaults(const PostFxPreset* record) {
  if (!record) return;
  gDefaults = *record;
  SetName(&gDefaults, "default");
}

int PostFxGetDefaults(const char* name, PostFxPreset* out) {
  if (!out) return -1;
  if (!gDefaults.name[0]) BuildDefaults();
  *out = gDefaults;
  out->values[P_RED] = out->values[P_GREEN] = out->values[P_BLUE] = 0.0f;
  SetName(out, name ? name : "default");
  return 0;
}

int PostFxAddPreset(const PostFxPreset* record) {
  if (!record || !EnsureTable()) return -1;
  char name[POSTFX_NAME_SIZE];
  memcpy(name, record->name, sizeof name);
  // The record's name may fill all 64 bytes without a terminator, so the key is cut to 63
  // characters in a copy.
  name[sizeof name - 1] = '\0';
  return HashTableInsert(&gPostFX, name, record, (int32_t)sizeof *record);
}

// Also 0 when the name was not stored. A blend toward the removed preset carries on with its own
// copy.
int PostFxRemovePreset(const char* name) {
  if (!name) return -1;
  HashTableRemove(&gPostFX, name);
  return 0;
}

int PostFxFindPreset(const char* name, PostFxPreset* out) {
  if (!name || !out || !gPostFX.buckets) return -1;
  const PostFxPreset* p = static_cast<const PostFxPreset*>(HashTableGet(&gPostFX, name, nullptr));
  if (!p) return -1;
  *out = *p;
  return 0;
}

const char* PostFxParamName(int index) {
  return index >= 0 && index < POSTFX_PARAM_COUNT ? kParams[index].name : nullptr;
}

int PostFxSavePreset(const char* name) {
  if (!name) return -1;
  char file[POSTFX_NAME_SIZE + 8];
  snprintf(file, sizeof file, "%s.xml", name);
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetPath("POSTFX", nullptr, file, path, sizeof path) != 0 || !path[0]) return -1;
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<!--\n\t\tVANTORE2 POSTFX SETTINGS FILE\n"
      "-->\n\n<body>";
  const PostFxPreset* p =
      gPostFX.buckets ? static_cast<const PostFxPreset*>(HashTableGet(&gPostFX, name, nullptr))
                      : nullptr;
  if (p) {
    char line[256];
    auto add = [&](const char* tag, float v) {
      snprintf(line, sizeof line, "\t\t<%s>%f</%s>\n", tag, v, tag);
      text += line;
    };
    text += "\t<postfx>\n";
    snprintf(line, sizeof line, "\t\t<name>%s</name>\n", p->name);
    text += line;
    add("brightness", p->values[0]);
    add("contrast", p->values[1]);
    snprintf(line, sizeof line, "\t\t<rgb>%f %f %f</rgb>\n", p->values[P_RED], p->values[P_GREEN],
             p->values[P_BLUE]);
    text += line;
    add("saturation", p->values[5]);
    // The tag is printed as a string, so kWriteOrder must not list the colour rows, whose tag is
    // null. Rows 0 to 5 are written above; a new parameter has to be added to kWriteOrder or it is
    // not saved.
    for (int i : kWriteOrder) add(kParams[i].tag, p->values[i]);
    text += "\t</postfx>\n";
  }
  text += "</body>\n\n";
  const int rc = FileAccess_SaveFile("POSTFX", path, text.data(), (int)text.size());
  return rc < 0 ? rc : 0;
}

PostFxPreset* PostFxGetLive() { return &gLive; }

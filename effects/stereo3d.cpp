// Stereo 3D settings and eye offsets (see stereo3d.h).
#include "effects/stereo3d.h"

#include <string.h>

#include "core/gamelog.h"
#include "datatypes/presetreg.h"
#include "render/camera.h"
#include "render/renderview.h"

namespace {

// Keeps one live set of eye settings, moves it toward named presets over time and shifts a view's
// camera sideways for each eye. The table holds gLive itself under "default" beside the loaded
// presets, so looking up that name reads the live values. Stereo3dBlendTo snapshots both ends of a
// blend, Stereo3dUpdate writes the mix into gLive, and Stereo3dApplyEye reads gLive when a view is
// drawn. Stereo3dInit has to come first, because it creates the table and fills the live record.
PresetRegistry gStereo3d;
Stereo3dSettings gLive;

// The running blend. The target is a copy: a preset entry may be replaced or freed while the
// blend runs.
struct Blend {
  bool active;
  // Each step mixes these two fixed ends afresh instead of adding to gLive, so rounding does not
  // build up.
  Stereo3dSettings from, to;
  float elapsed, duration;
} gBlend;

// World position after the eye shift; zero until the first Stereo3dApplyEye with a view.
float gLastEye[3];

void Defaults(Stereo3dSettings* s, const char* name) {
  // Clearing also ends the name, since strncpy below writes at most 63 characters, and leaves mode
  // at 0, which Stereo3dActive reports as off.
  memset(s, 0, sizeof *s);
  strncpy(s->name, name ? name : "default", sizeof s->name - 1);
  s->eyeSeparation = 0.43f;
  s->convergence = 2000.0f;
  s->fixedSeparation = 20.0f;
}

// The live record under "default", borrowed: selecting "default" means the live values.
int EnterLive() { return HashTableInsert(&gStereo3d.table, "default", &gLive, 0); }

}  // namespace

int Stereo3dInit() {
  PresetRegDestroy(&gStereo3d);
  const int rc = PresetRegCreate(&gStereo3d, "STEREO3D", "Stereo3dSettings",
                                 sizeof(Stereo3dSettings), offsetof(Stereo3dSettings, name),
                                 sizeof(Stereo3dSettings::name), 256, MemAllocPostFx, MemFree);
  if (rc != 0) {
    GameLog("Stereo3dInit(): Failed to create gStereo3d hash table! (error code: %i)\n", rc);
    return rc;
  }
  gStereo3d.failedFormat = "Error loading S3D file: %s\n";
  Defaults(&gLive, "default");
  gBlend.active = false;
  EnterLive();
  return 0;
}

int Stereo3dLoadAll() { return PresetRegLoadAll(&gStereo3d, 0, nullptr, nullptr); }

int Stereo3dBlendTo(const char* name, float ms) {
  if (!name) return -1;
  const Stereo3dSettings* target =
      static_cast<const Stereo3dSettings*>(PresetRegFind(&gStereo3d, name));
  if (!target) {
    gBlend.active = false;
    return -1;
  }
  // Both ends are copied before the name changes: for "default" the target is gLive itself, so
  // from and to come out equal and the values stay put.
  gBlend.to = *target;
  gBlend.from = gLive;
  // The name switches at once, while the numbers follow in Stereo3dUpdate, even for a blend of 0
  // ms.
  strncpy(gLive.name, name, sizeof gLive.name - 1);
  gLive.name[sizeof gLive.name - 1] = '\0';
  gBlend.elapsed = 0.0f;
  gBlend.duration = ms;
  gBlend.active = true;
  return 0;
}

int Stereo3dUpdate(float ms) {
  if (!gBlend.active) return 0;
  gBlend.elapsed += ms;
  // A duration of 0 or less keeps t at 1, so the blend ends in this step without a division. With
  // 500 ms and 200 elapsed, t is 0.4, and a separation going from 0.43 to 0.63 stands at 0.51.
  float t = 1.0f;
  if (gBlend.duration > 0.0f) {
    t = gBlend.elapsed / gBlend.duration;
    if (t > 1.0f) t = 1.0f;
  }
  const Stereo3dSettings& a = gBlend.from;
  const Stereo3dSettings& b = gBlend.to;
  gLive.convergence = (1.0f - t) * a.convergence + t * b.convergence;
  gLive.eyeSeparation = (1.0f - t) * a.eyeSeparation + t * b.eyeSeparation;
  gLive.fixedSeparation = (1.0f - t) * a.fixedSeparation + t * b.fixedSeparation;
  // The mode cannot be mixed, so it is taken whole as soon as time has passed.
  if (t > 0.0f) gLive.mode = b.mode;
  if (t >= 1.0f) gBlend.active = false;
  return 0;
}

int Stereo3dApplyEye(RenderView* view, uint32_t passFlags) {
  if (!view) return 0;
  // eyeSeparation is the distance between the eyes, so each moves by half (0.43 gives 0.215);
  // fixedSeparation is the full shift of one eye.
  const float b =
      (passFlags & PASS_EYE_APPLIED) ? gLive.fixedSeparation : 0.5f * gLive.eyeSeparation;
  // The eyes stand symmetrically about the camera, as the off-axis frustum assumes.
  float offset = 0.0f;
  // Left wins if both flags are set; with neither, the camera stays but its matrices are still
  // rebuilt.
  if (passFlags & PASS_LEFT_EYE)
    offset = -b;
  else if (passFlags & PASS_RIGHT_EYE)
    offset = b;
  Camera* cam = &view->camera;
  const float* xAxis = cam->world.rot.m;  // the first column
  // The shift adds to the position already in the view, so a second call on the same view moves it
  // further.
  cam->world.pos.x += offset * xAxis[0];
  cam->world.pos.y += offset * xAxis[1];
  cam->world.pos.z += offset * xAxis[2];
  gLastEye[0] = cam->world.pos.x;
  gLastEye[1] = cam->world.pos.y;
  gLastEye[2] = cam->world.pos.z;
  CamSetStereo(gLive.eyeSeparation, gLive.convergence);
  CamUpdateMatrices(cam, passFlags);
  static const int kLists[] = {0, 1, 5, 6};
  // The lists hold their own camera copies, so this must follow the matrix rebuild.
  for (int list : kLists) view->lists[list].camera = *cam;
  return 0;
}

int Stereo3dActive() { return gLive.mode != 0; }
Stereo3dSettings* Stereo3dGetLive() { return &gLive; }
const float* Stereo3dLastEye() { return gLastEye; }

int Stereo3dFindPreset(const char* name, Stereo3dSettings* out) {
  if (!name || !out) return -1;
  const void* p = PresetRegFind(&gStereo3d, name);
  if (!p) return -1;
  memcpy(out, p, sizeof *out);
  return 0;
}

int Stereo3dCreatePreset(const char* name, Stereo3dSettings* record) {
  if (!record) return -1;
  Defaults(record, name);
  if (!gStereo3d.table.buckets) return -1;
  // The key comes from the record because name may be null or longer than 63 characters. The table
  // borrows the caller's record, which must outlive its entry.
  HashTableInsert(&gStereo3d.table, record->name, record, 0);
  return 0;
}

int Stereo3dAddPreset(const Stereo3dSettings* record) {
  if (!record) return -1;
  return PresetRegPut(&gStereo3d, record);
}

int Stereo3dSavePreset(const char* name) {
  if (!name || !name[0]) return -1;
  return PresetRegSave(&gStereo3d, name);
}

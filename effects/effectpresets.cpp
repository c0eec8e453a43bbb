// Layout checks of the effect preset records (see effectpresets.h).
#include "effects/effectpresets.h"

#include "datatypes/rtdtcore.h"
#include "effects/comicoutline.h"
#include "effects/postfx.h"
#include "effects/ssao.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"
#include "render/meshdraw.h"
#include "render/postprocess.h"
#include "render/rendertarget.h"
#include "render/renderview.h"

namespace {

// Joins the effect modules to the renderer without either using the other's record types. Small
// adapters fetch the active preset and either point into it or copy it, field by field, into a
// static record of the renderer's own type; EffectPresetsRegister stores their addresses in the
// renderer's service tables. A copied record is overwritten by the next call of the same adapter.
// Apart from that, EffectPresetsCheckMirrors hands the declared layouts of the preset structs to
// the type registry for comparison.
static_assert(int(POSTFX_PARAM_COUNT) == int(POST_PARAM_COUNT),
              "the renderer reads every post-effect value");

// Hands out the live array itself, so the renderer sees a changed value without another call. The
// indices are shared, which is why the two counts are asserted equal above.
float* PostFxValues() { return PostFxGetLive()->values; }

// Points at toneA inside the current record instead of copying. Whatever a reader takes beyond the
// first float depends on the declared order of the members after it.
const float* ToneValues() { return &ToneMappingGetCurrent()->toneA; }

// The water preset of a name (unknown: the default) as the water programs read it, its scroll
// advanced once a frame.
const RenderWaterPreset* WaterForRender(const char* name) {
  // One record serves every water name: a caller has to finish with the result before asking for
  // another preset.
  static RenderWaterPreset out;
  WaterParams* p = name ? WaterFind(name) : nullptr;
  if (!p) p = WaterGetDefault();
  // Has to come before the copy below, so that the positions handed out are the advanced ones.
  WaterUpdateScroll(p);
  out.normalMapAmp = p->normalMapAmp;
  out.distortionAmp = p->distortionAmp;
  out.vertAmp = p->vertAmp;
  out.minReflectivity = p->minReflectivity;
  out.reflectionScale = p->reflectionScale;
  out.reflectionDistortion = p->reflectionDistortion;
  out.vertSpeedX = p->vertSpeedX;
  // Row t gathers the members of texture layer t: for t = 1, tex1Rot becomes the angles,
  // tex1Scroll the position and tex1Scale the scale.
  const float* rot[2] = {p->tex0Rot, p->tex1Rot};
  const float* scroll[2] = {p->tex0Scroll, p->tex1Scroll};
  const float* scale[2] = {p->tex0Scale, p->tex1Scale};
  for (int t = 0; t < 2; t++) {
    out.texture[t].angles = Vec3{rot[t][0], rot[t][1], rot[t][2]};
    out.texture[t].position = Vec3{scroll[t][0], scroll[t][1], scroll[t][2]};
    out.texture[t].scale = Vec3{scale[t][0], scale[t][1], scale[t][2]};
  }
  return &out;
}

// Either output may be null when the caller wants only the other one.
int WaterPlaneForRender(Vec3* point, Vec3* angles) {
  const WaterPlane* plane = WaterGetPlane();
  if (point) *point = plane->pos;
  if (angles) *angles = plane->rot;
  return 0;
}

const RenderComicOutlinePreset* ComicOutlineForRender() {
  static RenderComicOutlinePreset out;
  const ComicOutlinePreset* p = ComicOutlineGetActive();
  // Filled by position: the values must stay in the order in which RenderComicOutlinePreset
  // declares its fields. Two floats swapped here would still compile. The preset's name is not
  // passed on.
  out = RenderComicOutlinePreset{p->enabled, p->depthThresholdNear, p->depthThresholdFar,
                                 p->farDepth, p->pixelScale};
  return &out;
}

void ApplyEye(RenderView* view, uint32_t passFlags) { Stereo3dApplyEye(view, passFlags); }

// Gives SSAO_Init the int result that the render target's set-up hook expects; 0 is returned
// whatever happens inside.
int SSAOInitStep() {
  SSAO_Init();
  return 0;
}

// The active SSAO preset as the deferred path reads it (null while none is active).
const RenderSSAOParams* SSAOForRender() {
  static RenderSSAOParams out;
  const SSAOparams* p = SSAO_GetActive();
  if (!p) return nullptr;
  out.enabled = p->enabled;
  out.intensity = p->intensity;
  for (int i = 0; i < 2; i++) {
    const SSAOpass& a = p->pass[i];
    // Also filled by position, so a reordered field in RenderSSAOPass needs the same change here.
    out.pass[i] = RenderSSAOPass{a.enabled,        a.samples,   a.radius,    a.thresholdFull,
                                 a.occlusionPower, a.ssaoPower, a.noiseScale};
  }
  out.resolutionScale = p->resolutionScale;
  out.blurEnabled = p->blurEnabled;
  out.blurDepthAware = p->blurDepthAware;
  out.blurStd = p->blurStd;
  out.blurScale = p->blurScale;
  out.blurOffsetDiv = static_cast<float>(p->blurOffsetDiv);
  out.blurKernel = p->blurKernel;
  out.depthThreshold = p->depthThreshold;
  return &out;
}

// Views the flat array as pairs, sample i at out[2 * i] and out[2 * i + 1], so 16 samples need
// room for 32 floats. A count of zero or less leaves the array untouched.
void SSAOKernelForRender(int samples, float* out) {
  if (samples > 0) SSAO_MakeKernel(samples, reinterpret_cast<float(*)[2]>(out));
}

}  // namespace

// Each list names chosen members of a struct, not all of them: WaterParams leaves out
// distortionAmp, for one. A new preset type needs its own member list and a row in kTypes, and a
// renamed member has to be renamed here too.
int EffectPresetsCheckMirrors() {
#define M(type, member) RTDT_MIRROR_MEMBER(type, member)
  static const RTDTMirrorMember kWater[] = {M(WaterParams, name),
                                            M(WaterParams, normalMapAmp),
                                            M(WaterParams, vertSpeedX),
                                            M(WaterParams, tex0Rot),
                                            M(WaterParams, tex0Scale),
                                            M(WaterParams, tex0Scroll),
                                            M(WaterParams, tex1Rot),
                                            M(WaterParams, tex1ScrollSpeed),
                                            M(WaterParams, tex1Scroll),
                                            M(WaterParams, scrollStamp),
                                            {}};
  // The empty last entry marks the end of the list; the rows of kTypes carry no member count, so
  // it must not be dropped.
  static const RTDTMirrorMember kPass[] = {
      M(SSAOpass, enabled), M(SSAOpass, samples), M(SSAOpass, noiseScale), M(SSAOpass, unused), {}};
  static const RTDTMirrorMember kSSAO[] = {
      M(SSAOparams, name),       M(SSAOparams, enabled),         M(SSAOparams, intensity),
      M(SSAOparams, pass),       M(SSAOparams, resolutionScale), M(SSAOparams, blurStd),
      M(SSAOparams, blurKernel), M(SSAOparams, depthThreshold),  {}};
  static const RTDTMirrorMember kTone[] = {
      M(HDRToneMappingParams, name),  M(HDRToneMappingParams, toneA),
      M(HDRToneMappingParams, toneW), M(HDRToneMappingParams, exposure),
      M(HDRToneMappingParams, gamma), {}};
  static const RTDTMirrorMember kFur[] = {M(FurParams, name),     M(FurParams, layerCount),
                                          M(FurParams, dirAngle), M(FurParams, dirCos),
                                          M(FurParams, layerEnd), M(FurParams, density),
                                          M(FurParams, reserved), {}};
  static const RTDTMirrorMember kStereo[] = {
      M(Stereo3dSettings, name),        M(Stereo3dSettings, eyeSeparation),
      M(Stereo3dSettings, convergence), M(Stereo3dSettings, fixedSeparation),
      M(Stereo3dSettings, mode),        {}};
  static const RTDTMirrorMember kComic[] = {M(ComicOutlinePreset, name),
                                            M(ComicOutlinePreset, enabled),
                                            M(ComicOutlinePreset, depthThresholdNear),
                                            M(ComicOutlinePreset, depthThresholdFar),
                                            M(ComicOutlinePreset, farDepth),
                                            M(ComicOutlinePreset, pixelScale),
                                            {}};
#undef M
  // The string is the name under which the registry knows the type, and sizeof gives the compiled
  // size to hold against it.
  static const RTDTMirrorType kTypes[] = {
      {"Stereo3dSettings", sizeof(Stereo3dSettings), kStereo},
      {"ComicOutlinePreset", sizeof(ComicOutlinePreset), kComic},
      {"WaterParams", sizeof(WaterParams), kWater},
      {"SSAOpass", sizeof(SSAOpass), kPass},
      {"SSAOparams", sizeof(SSAOparams), kSSAO},
      {"HDRToneMappingParams", sizeof(HDRToneMappingParams), kTone},
      {"FurParams", sizeof(FurParams), kFur},
  };
  // The count comes from the array, 7 rows at present, so an added row is included without further
  // change.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

// Only stores function addresses; no adapter runs here, so the presets may be loaded later, but
// before the renderer calls through these pointers.
void EffectPresetsRegister() {
  CoreRTDT_AddStartupCheck(EffectPresetsCheckMirrors);
  RenderPostServices* post = RenderPostGetServices();
  post->postFx = PostFxValues;
  post->toneMapping = ToneValues;
  post->water = WaterForRender;
  post->waterPlane = WaterPlaneForRender;
  post->comicOutline = ComicOutlineForRender;
  post->ssaoActive = SSAOForRender;
  post->ssaoKernel = SSAOKernelForRender;
  RenderTargetGetServices()->ssaoInit = SSAOInitStep;
  RenderViewGetServices()->stereoActive = Stereo3dActive;
  RenderViewGetServices()->applyEye = ApplyEye;
}

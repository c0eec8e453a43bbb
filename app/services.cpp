/*
 * Connects the layers at start-up: lower layers keep tables of function pointers, and the code
 * here fills them with functions from other layers, so a lower one can call upward without
 * including it. AppBindServices does the whole job and calls the three smaller binders for object
 * rendering, GUI images and text. The small static functions are adapters, used where a table
 * wants other arguments, another result or a different meaning of "not found". Binding has to come
 * before the subsystems call through their tables.
 */
#include "app/services.h"

#include "actions/actions.h"
#include "app/app.h"
#include "app/frame.h"
#include "app/signals.h"
#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/hashtable2d.h"
#include "core/proc.h"
#include "datatypes/programlist.h"
#include "datatypes/rtdtcore.h"
#include "effects/effectpresets.h"
#include "effects/emitterstep.h"
#include "effects/particle.h"
#include "effects/skybox.h"
#include "effects/wind.h"
#include "effects/windlean.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/playercost.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "io/iolib.h"
#include "media/image.h"
#include "media/imgres.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "media/videotex.h"
#include "objects/resinst.h"
#include "objects/aniaction.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objvidtex.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/res.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "operator/diag.h"
#include "operator/filetest.h"
#include "operator/gameaudit.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "render/camdrift.h"
#include "render/camera.h"
#include "render/glbuffer.h"
#include "render/gldebug.h"
#include "render/imm.h"
#include "render/meshdraw.h"
#include "render/physdebug3d.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/shader.h"
#include "render/terrain.h"
#include "render/uniforms.h"
#include "render/video.h"
#include "stores/sys.h"
#include "ui/czqguiimage.h"
#include "ui/czqguiinst.h"
#include "ui/font.h"
#include "ui/keyboard.h"
#include "ui/localization.h"
#include "ui/translation.h"

// DeviceMaskTest hands the system layer's bits to the I/O library unchanged, so the two separately
// declared constants must be equal; a change to one alone stops the build here.
static_assert(static_cast<uint32_t>(SYS_DEVICE_WATCHDOG) == static_cast<uint32_t>(IO_DEV_WATCHDOG),
              "the board watchdog's device bit");

// The scheduler's input waits read the game's input state.
static uint32_t InputEvents(int32_t id) {
  // An unknown button id reports no events, so a wait on it sees nothing rather than failing.
  // Events combine: a button pressed in this frame with held time already counted gives both bits.
  const InputButton* button = InputGetButton(id);
  if (!button) return 0;
  uint32_t events = 0;
  if (button->pressed) events |= PROC_INPUT_PRESSED;
  if (button->released) events |= PROC_INPUT_RELEASED;
  if (button->heldMs) events |= PROC_INPUT_HELD;
  return events;
}

// A display object's lists are those of its model; other objects have none.
static const char* ObjectModelName(uint32_t id) {
  // The subtype is tested before the name is asked for, since only display objects carry a model.
  // An id that no longer finds an object gives null as well.
  Obj* obj = ObjGetById(id);
  return obj && obj->lnk.sub == OBJSUB_DISPRES ? ObjGetDispResName(obj) : nullptr;
}

static void CheckGLErrors(const char* label) { VidCheckGLErrors(label); }

static int DeviceMaskTest(uint32_t bits) { return io_device_mask_test(bits); }

// The game configuration ("gameconf.txt") read by key.
static int AppGameConfInt(const char* key, int fallback) {
  // The table is looked up at each call, so binding this before the configuration is loaded does
  // no harm: later values are found.
  return HashTableGetInt(&gGameConf, key, fallback);
}

// The card test's texts: a key's text in the current language, cut to the caller's room.
static void CardTestText(const char* key, wchar_t* buffer, int length) {
  // The length counts the closing zero: with 5, "CREDIT" becomes "CRED" and the zero, and with 1
  // only the zero is written. With no room at all the buffer is left untouched.
  if (!buffer || length < 1) return;
  // One record serves all calls and is overwritten by the next, which is why the text is copied
  // out. Calls must therefore not overlap.
  static TextParams record;
  localizationGetText(key, &record);
  int n = 0;
  while (n < length - 1 && n < TEXT_CHARS && record.text[n]) {
    buffer[n] = record.text[n];
    n++;
  }
  buffer[n] = 0;
}

// Display objects reach the renderer's uniform blocks and blend names.
static int BlockUpdate(const char* block, const char* variant, const void* data, int bytes) {
  return UniformBlockUpdate(block, variant, data, bytes);
}
static int BlendFromName(const char* name) { return BlendTypeFromName(name); }
static float FaceSortAngle() { return VidGetFaceSortThreshold(); }
// The comparison turns the masked vendor bit into a plain 0 or 1.
static int AtiDriver() { return (VidGetVendorFlags() & VID_VENDOR_ATI) != 0; }
static const void* KeyboardFocus() { return KeyboardGetFocus(); }

// Differs from GrabImage in one argument, 4 here and 3 there, so the two cannot stand in for each
// other.
static int ImageOfTexture(const char* name, uint32_t texture, int width, int height) {
  return imgCreateFromTexture(nullptr, name, 1, width, height, 1, 4, texture);
}
// The image "blank": 2 x 2 luminance pixels, all 255.
static int MakeBlankImage() {
  // One byte for each pixel, so the array's size must stay width times height, here 2 times 2.
  static const uint8_t kWhite[4] = {255, 255, 255, 255};
  return ImgMakeLuminance("blank", 1, 2, 2, kWhite, GL_REPEAT);
}
static int GrabImage(const char* name, uint32_t texture, int width, int height) {
  return imgCreateFromTexture(nullptr, name, 1, width, height, 1, 3, texture);
}

// Screenshots as binary PPM files through the image writer.
static int SaveScreenshotPPM(const char* path, const uint8_t* rgb, int width, int height) {
  // Rows are taken as tightly packed, three bytes a pixel: 1280 x 720 gives 2764800 bytes. The
  // pixels remain the caller's. The cast is there only because the buffer type has a non-const
  // pointer, so the writer must not change them.
  ImgBuffer img{IMG_RGB, width, height, width * height * 3, const_cast<uint8_t*>(rgb)};
  return imgSaveFile(path, IMG_FILE_RAW_PPM, &img);
}

// A scene's layout actor: the GUI layout of that name, under parent (the scene's camera group of
// the actor's camera slot).
static int SceneLayoutCreate(Obj** out, const char* name, uint32_t createFlags, Obj* parent) {
  // Only the order of arguments changes: the new object comes back through out, and the result is
  // passed on as it is.
  return czqgui_InstantiateLayout(name, nullptr, nullptr, createFlags, parent, out);
}

// The id of a scene's actor, 0 when it has none.
static uint32_t SceneActorId(const char* scene, const char* actor) {
  // The manager reports success as 0 and the id separately. Here both become one value, and a
  // failed search gives 0 whatever was left in id.
  uint32_t id = 0;
  return SceneManagerActorFind(scene, actor, &id) == 0 ? id : 0;
}

// Tables assigned as a whole struct get their functions by position, and members not listed become
// null; tables set member by member keep what they had. A new member in a struct filled by
// position must be added in the same place here.
void AppBindServices() {
  // The program actions join the action tables before any action set is built.
  ActionsRegister();
  EffectPresetsRegister();
  // Bind steps and images of resources come with the media and the renderer.
  *ResGetServices() = ResServices{};
  // The assignment above cleared the whole resource table, so it has to stay ahead of these
  // members and of ImgResInstallServices, which works on the same table.
  ResGetServices()->checkGLErrors = CheckGLErrors;
  ResGetServices()->genBuffers = RenderGenBuffers;
  ResGetServices()->deleteBuffer = RenderDeleteBuffer;
  ResGetServices()->shaderSysInit = ShaderSysInit;
  ResGetServices()->loadShaderProgram = ShaderLoadForRes;
  // The type-specific release of every resource; shader resources through the shader system.
  ImgResInstallServices(ResGetServices());
  // Set after the image resource services are installed, so that the installation cannot replace
  // it.
  ImgResGetServices()->freeShaderData = ShaderFreeResource;
  // Views, cameras and the text cache of objects; text quads and GUI images.
  AppBindObjectRendering();
  *Physics3D_GetServices() = Physics3DServices{Phys3D_GetDebugDrawer(), RenderPhys3DDebugOn};
  // AppBindObjectRendering, called just above, works on this same table but does not itself assign
  // this member.
  ObjGetRenderServices()->textForget = FontForgetObject;
  AppBindGuiImages();
  AppBindTextObjects();
  *VidGetServices() = VidServices{SystemInfoSet, SystemInfoGet, nullptr};
  SoundGetServices()->systemInfoGet = SystemInfoGet;
  *AnimEventGetServices() = AnimEventServices{SoundPlay, SoundPlayAtObject, SoundSetListenerById};
  *DiagGetServices() = DiagServices{FrameResetWorld, FrameRestartClocks, nullptr};
  // The stop handlers are installed at the top of main, before the application starts, so a
  // request that came before this binding is seen too.
  FileTestGetServices()->stopRequested = SignalStopRequested;
  SysServices* sys = SysGetServices();
  // The defaults go in first; called after the assignments below, this would put them back over
  // the real functions.
  SysServicesDefault();
  sys->deviceMaskTest = DeviceMaskTest;
  sys->watchdogKick = io_watchdog_kick;
  sys->telemetryUpdateAll = Telemetry_UpdateAll;
  sys->outputUpdate = io_output_update;
  sys->signalLayerInit = xSysInit;
  sys->signalLayerReset = xSysReset;
  sys->signalLayerShutdown = xSysShutdown;

  // Date order, language names and locale codes are asked for through functions, not copied, so a
  // later change of locale can reach the lower layers without binding again.
  DateGetServices()->dateOrder = localizationGetDateOrder;
  static_assert(int{FILEACCESS_LOCALE_LANGUAGES} == int{LOCALE_LANGUAGES}, "a locale's languages");
  *FileAccess_GetServices() = FileAccessServices{
      localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
  // The scheduler's waits poll the input state through the adapter above, which translates button
  // fields into the scheduler's own event bits.
  ProcGetServices()->inputEvents = InputEvents;
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;
  ProgramListGetServices()->modelName = ObjectModelName;
  *InputGetServices() = InputServices{SystemInfoSet};
  *GameAuditGetServices() =
      GameAuditServices{PlayerCost_GetRealCost, GameGetTargetEndFloor, GameGetFloorMapType};
  PlayerCostGetServices()->confInt = AppGameConfInt;
  GameServices* game = GameGetServices();
  game->confInt = AppGameConfInt;
  // Both halves of a world reset are handed out together: a game that resets with the display held
  // needs the second to release the picture. The diagnostics table gets the same pair.
  game->frameResetWorld = FrameResetWorld;
  game->frameRestartClocks = FrameRestartClocks;
  game->scenePlay = SceneManagerPlay;
  game->sceneEnd = SceneManagerEnd;
  game->sceneUnload = SceneManagerUnload;
  game->actorCreate = SceneManagerActorCreate;
  // The adapter is bound rather than the manager's own search, so the game tests a single id
  // against 0 and needs no status.
  game->actorFind = SceneActorId;
  SceneGetServices()->layoutCreate = SceneLayoutCreate;
  *DispResGetServices() =
      DispResServices{BlockUpdate, UniformBlockSetMember, BlendFromName,    FaceSortAngle,
                      AtiDriver,   WindLeanSubmit,        RenderMeshRelease};
  CamDriftGetServices()->keyboardFocus = KeyboardFocus;
  RenderGetScreenshotServices()->savePPM = SaveScreenshotPPM;
  RenderViewGetServices()->grabRegister = GrabImage;
  // The lambda captures nothing and so can stand as a plain function pointer; it also drops any
  // result of the draw.
  RenderViewGetServices()->skybox = [](RenderView* view, int reflection) {
    SkyboxDraw(view, reflection);
  };
  RenderTargetGetServices()->skyboxSeamless = SkyboxEnableSeamless;
  *ResInstGetServices() = ResInstServices{WindSetupDisplay, TerrainDefApply};
  RenderTargetGetServices()->imgFromTexture = ImageOfTexture;
  RenderTargetGetServices()->makeBlank = MakeBlankImage;
  RenderTargetGetServices()->loadImage = ImgLoadTgaResource;
  RenderTargetGetServices()->mediaStart = MediaStart;
  MediaBindVideoTextures(ObjVidTexGetServices());
  *RenderListGetServices() =
      RenderListServices{ParticleGetBatch, ParticleDraw, particle_build_renderdata};
  ObjParticleEmitterRegister();
  ObjFxGroupRegister();
  WindObjRegister();
  // The built-in program rows take their draw operations from the draw paths before the
  // programs load.
  MeshDrawInstallBuiltins();
  *CardReaderGetServices() = CardReaderServices{SystemInfoSet, CardTestText};
}

// Sets its members one by one, so others already in the table stay, and calling it again changes
// nothing more of its own.
void AppBindObjectRendering() {
  ObjRenderServices* svc = ObjGetRenderServices();
  svc->viewAdd = RenderViewAddObject;
  svc->viewRemove = RenderViewRemoveObject;
  svc->removeEverywhere = RenderViewsRemoveEverywhere;
  svc->camSetup = CamSetup;
  // The object layer gets the size as a number and need not know the type. It is taken with sizeof
  // so that it follows the struct: the world reset treats objects in camera slots as whole Camera
  // records.
  svc->camRecordSize = sizeof(Camera);
  // The table itself is passed on, and the camera code puts in its own texture functions.
  CamBindObjTextureServices(svc);
  svc->lightGroupPlace = LightGroupPlace;
  svc->lightDiscretize = RenderLightsDiscretized;
  svc->shadowIntensity = RStateSetShadowIntensity;
  svc->proxyAttach = ProxyAttachByName;
  svc->viewDefSetFlags = RenderViewDefSetFlags;
}

// Shares one table with AppBindTextObjects. Each sets different members and clears nothing, so the
// order does not matter and either can be used alone.
void AppBindGuiImages() {
  ObjDispGuiServices* gui = ObjDispGuiGetServices();
  gui->buildImage = czqgui_BuildImage;
  gui->applyImage = czqgui_ApplyImage;
}

// Text members only: without AppBindGuiImages the image members keep whatever they held before.
void AppBindTextObjects() {
  ObjDispGuiServices* gui = ObjDispGuiGetServices();
  gui->renderText = FontRenderText;
  gui->fitText = FontFitText;
  gui->alignText = FontAlignText;
  gui->clipText = FontClipText;
  gui->clipTree = FontClipTree;
}

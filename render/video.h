// The display: configuration, GL start-up and driver identification, vertical sync, the boot
// progress screen, the display settings changed at run time, GL error reports.
// Depends on: render/window, render/glapi, render/rstate, render/dbgtext, core/gamelog,
// core/spawn (the brightness tool), objects/respack (the compiled-in cameras); the
// system-information values come through VidServices (filled by the top layer).
#pragma once
#include <stdint.h>

// Services of higher layers. Null members: SystemInfo values (systemInfoSet, systemInfoGet) are
// neither stored nor read ("" is used). sleepUntilUs is a test hook: null (the game's setting)
// sleeps on the monotonic clock (ClockSleepUntilUs); tests install one that moves their fake
// clock there.
struct VidServices {
  int (*systemInfoSet)(const char* key, const char* text);
  const char* (*systemInfoGet)(const char* key);
  // Sleeps until ClockMonoUs() reads monoUs (tests move their fake clock there).
  void (*sleepUntilUs)(int64_t monoUs);
};
VidServices* VidGetServices();

// The size of the screen in pixels; 0, or -1 when no display is set up.
int VidGetScreenSize(int* width, int* height);

// The display configuration that VidInit uses; 0.
int VidSetMode(int fullScreen, int width, int height, float aspect, int windowX, int windowY);
// Fits the compiled-in camera resource "cam2d" to a screen of that size: its position at half
// the width and half the height, its orthographic width the screen's. VidInit does so for the
// configured size before the window opens.
void VidSetScreenSize(float width, float height);
void VidSetFrameless();
float VidGetAspect();
// Start-up step: display defaults, window, GL, debug font; the GL extension loader's result, or
// the negative code of the window or the driver start.
int VidInit();
// Driver identification, swap control and GL defaults; 0.
int VidStart();
// Start-up step of the fog presets (render/fog); 0, or -1 when the walk failed.
int VidFogInit();
// Draws the boot progress screen with the label.
void VidShowInitStep(const char* label);
// Swap-interval mode that VidReset applies: 0 off, 1 on, 2 adaptive when available.
void VidSetVSyncDefault(int mode);
// Display defaults at every world reset; 0.
int VidReset(int flag);
// The boot splash picture (an uncompressed TGA; this program sets none, the boot screen then shows
// its text lines only): the path VidInit loads it from, the load (0, -1 when it cannot be read),
// its texture (0 none) and its release at shutdown.
void VidSetSplashPath(const char* path);
int VidLoadSplash();
uint32_t VidSplashTexture();
void VidFreeSplash();

// 1 when the name is a whole word of the GL extension string.
int VidHasGLExtension(const char* name);
// 1 when the name is a whole word of a blank-separated extension list (null: 0).
int VidExtensionListHas(const char* list, const char* name);
// 1 when the GLX extension string contains the pattern.
int VidHasGLXExtension(const char* pattern);
// Run-time swap interval (0 off, 1 on, 2 late swaps tear): the swap function's result, or the
// interval when nothing had to change, 0 without swap control.
int VidSetVSync(int mode);
// The brightness of the display driver's tool (clamped to 0..1); 0, -1 when the tool is absent or
// fails (logged; nothing changes).
int VidSetBrightness(float value);
// The path of the brightness tool (a setting; the default is "/usr/bin/nvidia-settings").
void VidSetBrightnessTool(const char* path);
void VidSetContrast(float value);
void VidSetFaceSortThreshold(float degrees);
float VidGetFaceSortThreshold();

// The smallest largest texture side the display runs with: VidStart locks up (1173) below it.
enum { VID_MIN_TEXTURE_SIZE = 2048 };
// The largest texture side the GL takes (in pixels), read by VidStart; before it (no GL context)
// VID_MIN_TEXTURE_SIZE, which every GL the game runs on takes.
int VidMaxTextureSize();

// Driver flags read from the vendor string.
enum { VID_VENDOR_NVIDIA = 0x1, VID_VENDOR_ATI = 0x2 };
uint32_t VidGetVendorFlags();
// The vendor flags of a vendor string: "nvidia" anywhere wins; else "ati" as a whole word.
uint32_t VidVendorFlagsOf(const char* vendor);

// Logs up to 100 pending GL errors, one line each ("<label> - glError(<code>): <text>"); 0.
int VidCheckGLErrors(const char* label);

// Current fog values (the upload of video flag 0x2 reads them).
struct VidFog {
  int mode;  // GL enum
  float density, nearDist, farDist;
  float color[3];
  float clamp;
};
VidFog* VidGetFog();

// The video flag word: bit 0x2 fog upload pending, bit 0x4 holds the displayed picture (frames
// are drawn, not presented).
extern uint32_t gVidFlags;
enum { VID_FLAG_FOG_PENDING = 0x2, VID_FLAG_HOLD_PICTURE = 0x4 };
// The frames-per-second display switch.
extern uint8_t gShowFps;
// The setters of the layers above: clears the whole flag word (the frame system's start), holds
// the displayed picture (non-zero) or lets frames be presented again (0), and the FPS display.
void VidClearFlags();
void VidSetHoldPicture(int hold);
void VidSetShowFps(uint8_t show);

// The video layer's display queries.
#pragma once
#include <stdint.h>

// The size of the screen in pixels; 0, or -1 when no display is set up.
int VidGetScreenSize(int* width, int* height);

// The display configuration that VidInit uses; 0.
int VidSetMode(int fullScreen, int width, int height, float aspect, int windowX, int windowY);
// Start-up step: display defaults, window, GL, debug font and splash; 0 or a negative code.
int VidInit();
// Start-up step of the fog presets; 0 or a negative code.
int VidFogInit();
// Draws the boot progress screen with the label.
void VidShowInitStep(const char* label);
// Swap-interval mode that VidReset applies: 0 off, 1 on, 2 adaptive when available.
void VidSetVSyncDefault(int mode);
int VidReset(int flag);
void VidFreeSplash();

// The video flag word: bit 0x4 holds the displayed picture (frames are drawn, not presented).
extern uint32_t gVidFlags;
enum { VID_FLAG_HOLD_PICTURE = 0x4 };
// The frames-per-second display switch.
extern uint8_t gShowFps;

// GL diagnostics and developer aids of the renderer: GL debug messages into the game log, the
// per-unit texture overrides applied before each mesh is drawn, the debug hooks of the render
// lists, and screenshots to TGA (numbered under a prefix) or PPM (in the user folder). The GL
// error check itself is VidCheckGLErrors (render/video).
// Depends on: render/glapi, render/rstate, render/rendertarget (the default textures),
// render/video (screen size), objects/obj (object names), objects/restype (save_tga),
// core/filelookup, core/gamelog; the PPM writer of the media layer through
// RenderScreenshotServices.
#pragma once
#include <stdint.h>

#include "render/glapi.h"

struct Obj;

// Turns GL debug output on (low byte not 0): synchronous, every message but those of type
// "other", into RenderGLDebugCallback.
void RenderEnableGLDebugOutput(int on);
// Logs "<type> - severity <severity>: <message>".
void GLAPIENTRY RenderGLDebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                      GLsizei length, const GLchar* message, const void* user);

// Texture overrides (all off at start; VidInit clears them).
struct RenderTexOverrides {
  uint8_t white[7];        // the white default texture on units 0-6
  uint8_t noVertexColors;  // attribute 1 off, constant colour white
  char objectName[64];     // objects of this name get objectTextures (non-zero) on units 0-7
  GLuint objectTextures[8];
  uint8_t anisotropy;       // switch
  uint8_t anisotropyLevel;  // GL_TEXTURE_MAX_ANISOTROPY_EXT on units 0-6
};
RenderTexOverrides* RenderGetTexOverrides();
void RenderClearTexOverrides();
// Applies the overrides in table order for a display object, then selects unit 0.
void RenderApplyTextureOverrides(Obj* object);

// Debug hooks of the render lists: 0.
int RenderDebugLightHook(Obj* light);
int RenderDebugHook(Obj* object);

// What the screenshots need of higher layers. Null member: no PPM is written (-1).
//   savePPM   writes RGB bytes (rows bottom-up as GL reads them) as a binary PPM: 0 or negative
struct RenderScreenshotServices {
  int (*savePPM)(const char* path, const uint8_t* rgb, int width, int height);
};
RenderScreenshotServices* RenderGetScreenshotServices();

// Stores the handle and the TGA prefix (at most 127 characters) when both are given; clears the
// handle otherwise.
void RenderSetScreenshotPrefix(void* handle, const char* prefix);
// "<prefix><counter, 5 digits>.tga" of the screen (24-bit); 0, or a negative code when the
// pixels or the file cannot be had (logged; a partial file is removed).
int RenderSaveScreenshotTGA();
// "screenshot.ppm", else the first free "screenshot<n>.ppm" (n from 1) in the user folder; the
// screenshot request is cleared; 0 or a negative code (logged).
int RenderSaveScreenshotPPM();
// The screenshot request (set by whoever wants one; cleared by the PPM screenshot).
extern int gRenderScreenshotRequest;

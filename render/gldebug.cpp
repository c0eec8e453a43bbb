// GL diagnostics, texture overrides and screenshots.
#include "render/gldebug.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "objects/objiter.h"
#include "objects/restype.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"

// ---- GL debug output -----------------------------------------------------------------------------

void GLAPIENTRY RenderGLDebugCallback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                      const GLchar* message, const void*) {
  const char* typeName = "GL OTHER";
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: typeName = "GL ERROR"; break;
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "GL DEPRECATED"; break;
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "GL UNDEFINED"; break;
    case GL_DEBUG_TYPE_PORTABILITY: typeName = "GL PORTABILITY"; break;
    case GL_DEBUG_TYPE_PERFORMANCE: typeName = "GL PERFORMANCE"; break;
    default: break;
  }
  const char* severityName = "OTHER";
  switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: severityName = "HIGH"; break;
    case GL_DEBUG_SEVERITY_MEDIUM: severityName = "MEDIUM"; break;
    case GL_DEBUG_SEVERITY_LOW: severityName = "LOW"; break;
    default: break;
  }
  // The driver's text is passed as an argument, so a percent sign in it is not read as a format.
  GameLog("%s - severity %s: %s\n", typeName, severityName, message ? message : "");
}

void RenderEnableGLDebugOutput(int on) {
  // Only the low byte counts: 0x100 does nothing, 0x101 switches the output on. Zero does not
  // switch it off again.
  if (!(on & 0xFF)) return;
  gGL->Enable(GL_DEBUG_OUTPUT);
  // Runs the callback inside the GL call that caused the message, so a breakpoint in it shows the
  // caller on the stack.
  gGL->Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  gGL->DebugMessageCallback(RenderGLDebugCallback, nullptr);
  // Everything is let through first and GL_DEBUG_TYPE_OTHER then taken out; the other way round,
  // this call would bring it back.
  gGL->DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  gGL->DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 0, nullptr, GL_FALSE);
}

// ---- Texture overrides ---------------------------------------------------------------------------

static RenderTexOverrides gOverrides;

RenderTexOverrides* RenderGetTexOverrides() { return &gOverrides; }
// All zero means no override: each test in RenderApplyTextureOverrides then fails.
void RenderClearTexOverrides() { memset(&gOverrides, 0, sizeof gOverrides); }

// The steps run from general to specific: a named object's texture replaces the white one on the
// same unit, and anisotropy comes last so that it reaches the textures finally bound.
void RenderApplyTextureOverrides(Obj* object) {
  for (int unit = 0; unit < 7; ++unit) {
    if (gOverrides.white[unit])
      RStateBindTexture(unit, GL_TEXTURE0 + unit, RenderDefaultTexture(0));
  }
  if (gOverrides.noVertexColors) {
    // With the array off, the draw takes the constant colour, which the next line sets to white.
    RStateDisableAttribArrays(0x2);
    RStateSetColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
  // An empty name matches no object, and a null object skips this step alone.
  if (gOverrides.objectName[0] && object) {
    const char* name = ObjGetName(&object->lnk);
    if (name && strcmp(name, gOverrides.objectName) == 0) {
      for (int unit = 0; unit < 8; ++unit) {
        if (gOverrides.objectTextures[unit])
          RStateBindTexture(unit, GL_TEXTURE0 + unit, gOverrides.objectTextures[unit]);
      }
    }
  }
  if (gOverrides.anisotropy) {
    for (int unit = 0; unit < 7; ++unit) {
      RStateActiveTexture(GL_TEXTURE0 + unit);
      // GL keeps this setting in the texture object, so it outlasts the draw.
      gGL->TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, gOverrides.anisotropyLevel);
    }
  }
  // The loops can leave another unit active, so unit 0 is selected again.
  RStateActiveTexture(GL_TEXTURE0);
}

int RenderDebugLightHook(Obj*) { return 0; }
int RenderDebugHook(Obj*) { return 0; }

// ---- Screenshots ---------------------------------------------------------------------------------

static RenderScreenshotServices gShotServices;
RenderScreenshotServices* RenderGetScreenshotServices() { return &gShotServices; }

// Cleared once RenderSaveScreenshotPPM has tried the write, whether or not it worked; its earlier
// returns leave it as it was.
int gRenderScreenshotRequest;
static char gPrefix[128];
static void* gPrefixHandle;
static unsigned long gTgaCounter;

void RenderSetScreenshotPrefix(void* handle, const char* prefix) {
  if (handle && prefix) {
    gPrefixHandle = handle;
    // A prefix longer than 127 characters is cut.
    snprintf(gPrefix, sizeof gPrefix, "%s", prefix);
  } else {
    gPrefixHandle = nullptr;
  }
}

// The screen's pixels in the given format (3 bytes a pixel), or null (logged).
static uint8_t* ReadScreen(GLenum format, int* width, int* height) {
  if (VidGetScreenSize(width, height) < 0 || *width <= 0 || *height <= 0) return nullptr;
  // The caller frees the block. The cast makes the product size_t arithmetic, and calloc checks
  // the multiplication by 3.
  uint8_t* pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(*width) * *height, 3));
  if (!pixels) return nullptr;
  // The block has no room for row padding: at width 1366 a row is 4098 bytes, which the default
  // alignment of 4 would stretch to 4100.
  gGL->PixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL->ReadPixels(0, 0, *width, *height, format, GL_UNSIGNED_BYTE, pixels);
  return pixels;
}

int RenderSaveScreenshotTGA() {
  int width = 0, height = 0;
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // TGA stores pixels as blue, green, red, so they can be written without swapping.
  uint8_t* pixels = ReadScreen(GL_BGR, &width, &height);
  if (!pixels) {
    GameLog("Screenshot: no pixels of the screen\n");
    return -1;
  }
  // A number no picture has yet: a new run goes on after the pictures of the last one.
  char path[FILEACCESS_PATH_MAX + 16];
  // The counter moves on with each try: with 00000 and 00001 on disk the picture becomes 00002 and
  // the next search starts at 3.
  do {
    snprintf(path, sizeof path, "%s%05lu.tga", gPrefix, gTgaCounter++);
  } while (access(path, F_OK) == 0);
  // save_tga removes what it wrote when the file cannot be completed.
  int rc = save_tga(path, pixels, width, height, 3);
  free(pixels);
  if (rc < 0) GameLog("Screenshot: cannot write '%s' (%d)\n", path, rc);
  return rc < 0 ? rc : 0;
}

int RenderSaveScreenshotPPM() {
  int width = 0, height = 0;
  uint8_t* pixels = ReadScreen(GL_RGB, &width, &height);
  if (!pixels) return -1;
  char folder[FILEACCESS_PATH_MAX] = {};
  if (FileAccess_GetFolder("USER_DIR", folder, sizeof folder) != 0) {
    free(pixels);
    GameLog("Screenshot: no user folder\n");
    return -1;
  }
  char path[FILEACCESS_PATH_MAX + 32];
  snprintf(path, sizeof path, "%s/screenshot.ppm", folder);
  // The search starts afresh on each call: screenshot.ppm, then screenshot1.ppm, screenshot2.ppm
  // and so on until a name is free.
  for (unsigned long n = 1; access(path, F_OK) == 0; ++n)
    snprintf(path, sizeof path, "%s/screenshot%lu.ppm", folder, n);
  // Without an installed writer the result is -1 and takes the same failure path as a failed
  // write.
  int rc = gShotServices.savePPM ? gShotServices.savePPM(path, pixels, width, height) : -1;
  free(pixels);
  gRenderScreenshotRequest = 0;
  if (rc < 0) {
    // Removes a partly written file; the loop above chose a name that was free, so this is not an
    // earlier picture.
    unlink(path);
    GameLog("Screenshot: cannot write '%s' (%d)\n", path, rc);
  }
  return rc < 0 ? rc : 0;
}

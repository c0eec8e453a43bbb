// Image and texture resources: the payloads of the image types (RESSUB_IMG1, RESSUB_MIPMAPIMG,
// RESSUB_CUBEMAP) and of video records, the uploaders that turn them into GL textures, the
// run-time image constructors, the bind step of every resource type that the pack loader calls,
// the type-specific release of a resource, the stale-texture sweep after a world reset, a PPM
// dump and the names of GL formats.
//
// Payloads are bytes laid out as in the packs (little-endian, 32-bit fields). A pointer field
// holds a byte offset counted from the field itself (0: none) and stays an offset: readers
// resolve it against the field's address, so no native pointer ever goes into a 32-bit field.
// A bind step checks every offset, count and data size against the bytes the record holds
// (ResNode::dataSize) before it touches them; a bad record is logged by name and refused (-1).
// Depends on: objects/res (records, ResCreate, name parameters, ResBuildVbo), render (the GL
// table, the state cache's texture binds, VidCheckGLErrors), media/image (imgSaveFile), core,
// datatypes/psm.
// Main thread only, with the GL context current.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "objects/res.h"

// Image format codes (first field of every image payload).
enum {
  IMGFMT_RGB = 1,
  IMGFMT_RGBA = 2,
  IMGFMT_DXT1 = 5,
  IMGFMT_DXT5 = 6,
  IMGFMT_RGTC2 = 7,
  IMGFMT_LATC1 = 8,
  IMGFMT_LUM = 9,
  IMGFMT_LUM_ALPHA = 10,
};

// Image payload flags.
enum { IMG_FLAG_MIPMAPS = 0x1, IMG_FLAG_HAS_TEXTURE = 0x10, CUBEMAP_FLAG_UPLOADED = 0x1 };

// Payload sizes and the fields of the mip-mapped and cube-map payloads (the plain image payload
// is packfmt::kImg* of objects/respack_layout.h).
enum {
  IMG_PAYLOAD_SIZE = 32,
  MIPIMG_PAYLOAD_SIZE = 208,
  MIPIMG_MAX_LEVELS = 16,
  MIPIMG_FORMAT = 0,
  MIPIMG_FLAGS = 2,
  MIPIMG_WIDTHS = 4,    // u16[16]
  MIPIMG_HEIGHTS = 36,  // u16[16]
  MIPIMG_COUNT = 68,    // i32
  MIPIMG_SIZES = 72,    // u32[16]
  MIPIMG_KEY = 136,
  MIPIMG_TEXTURE = 140,
  MIPIMG_DATA = 144,  // u32[16] offsets
  CUBEMAP_PAYLOAD_SIZE = 28,
  CUBEMAP_FORMAT = 0,
  CUBEMAP_FLAGS = 2,
  CUBEMAP_FACE_SIZE = 6,
  CUBEMAP_DATA_SIZE = 8,
  CUBEMAP_TEXTURE_SIZE = 12,
  CUBEMAP_KEY = 16,
  CUBEMAP_TEXTURE = 20,
  CUBEMAP_DATA = 24,
  VID_PAYLOAD_SIZE = 20,
  VID_LENGTH = 0,
  VID_DATA = 4,  // offset of the movie bytes, counted from this field (always 16 after binding)
  VID_STATE = 8,
  VID_KIND = 16,                 // 1 a GLCGZ movie, 0 an Ogg Theora video
  DISP_MATERIAL_TEXTURES = 476,  // u32[8] material texture names of a display payload
  DISP_MATERIAL_SLOTS = 8,
  PHYS_PAYLOAD_SIZE = 76,
};

// Lock-up codes.
enum {
  IMG_LOCKUP_FORMAT = 1023,
  IMG_LOCKUP_DISP_TYPE = 1025,
  IMG_LOCKUP_IMG_TYPE = 1026,
  IMG_LOCKUP_CUBEMAP_TYPE = 1027,
  IMG_LOCKUP_PROXY = 1170,
  IMG_LOCKUP_GLU = 1171,
};

// Field access of the payload bytes (little-endian).
uint16_t ImgPayloadU16(const void* payload, int at);
uint32_t ImgPayloadU32(const void* payload, int at);
void ImgPayloadPutU16(void* payload, int at, uint16_t v);
void ImgPayloadPutU32(void* payload, int at, uint32_t v);
// The bytes a self-relative offset field names (null for an offset of 0).
uint8_t* ImgPayloadTarget(void* payload, int at);
// The pixels of an image payload (null when none).
uint8_t* ImgPixels(void* payload);

// ---- Uploaders ---------------------------------------------------------------------------------

// A plain image payload's 2D texture; pixels are the bytes its pixel field names. 0, or -1 for
// a rejected format code.
int imgLoad(void* payload);
// A mip-mapped payload's texture, one upload per stored level. 0, or -1 for a rejected code.
int MipMapImgLoad(void* payload);
// The cube-map bind step: 28 (also after a rejected format code), -1 for another type or a
// malformed record.
int CubemapLoad(ResNode* rec, void* out);

// ---- Run-time images ---------------------------------------------------------------------------

// A RESSUB_IMG1 resource with its own zero-filled storage (bytes per pixel 1, 2, 3, 4 give the
// formats luminance, luminance-alpha, RGB, RGBA); out (may be null) is set to null first.
int imgCreate(ResNode** out, const char* name, uint32_t sceneMask, int width, int height, int depth,
              int bytesPerPixel);
// The same without storage, naming an existing GL texture.
int imgCreateFromTexture(ResNode** out, const char* name, uint32_t sceneMask, int width, int height,
                         int depth, int bytesPerPixel, uint32_t texture);
// (Re)creates the texture of a run-time image from its pixels. 0, or -1.
int imgUpload(ResNode* res, int mipmaps, int compress);
// An uncompressed TGA file as an image resource of that name, 4 bytes a pixel, uploaded (the
// renderer's RenderTargetServices.loadImage): 0 with its texture, or the first negative code of
// reading (imgLoadFile), creating (imgCreate) and uploading (imgUpload).
int ImgLoadTgaResource(const char* name, const char* path, uint32_t* texture);
// A luminance image of a copy of the pixels (width bytes a row), uploaded, with the wrap mode on
// both axes (ResServices::makeImage): 0, or -1.
int ImgMakeLuminance(const char* name, uint32_t sceneMask, int width, int height,
                     const uint8_t* pixels, int wrapMode);
// Takes a texture's anisotropic filtering off (where the driver offers it): for the textures that
// are only ever drawn facing the camera (the GUI's image sets, bitmap fonts), which have no
// slanted footprint for it to sharpen; a software driver would filter every pixel of them through
// its far slower elliptical path. 0 leaves everything as it is.
void imgFacingCamera(uint32_t texture);
// The texture statistics: a count of textures and a total of their bytes. Every texture made
// from an image (a pack's plain, mip-mapped and cube-map images, run-time images and image
// files) counts 1 and its uploaded bytes, taken away again when its image is freed or
// uploaded anew. ImgTextureStats adds to them (negative values take a texture away); the video
// textures count theirs through it (ObjVidTexServices.textureStats). ImgTextureStatsGet reads
// them (either pointer may be null).
void ImgTextureStats(int count, int64_t bytes);
void ImgTextureStatsGet(int* count, int64_t* bytes);

// ---- Bind steps (the pack loader's ResServices::bind table) ------------------------------------

int ResBindImg(ResNode* rec, void* out);
int ResBindCam(ResNode* rec, void* out);
int ResBindSkel(ResNode* rec, void* out);
int ResBindLight(ResNode* rec, void* out);
int ResBindCol(ResNode* rec, void* out);
int ResBindFont(ResNode* rec, void* out);
int ResBindVid(ResNode* rec, void* out);
int ResBindDamageTree(ResNode* rec, void* out);
int ResBindDispInstance(ResNode* rec, void* out);
int ResBindMipMapImg(ResNode* rec, void* out);
int ResBindDisp5(ResNode* rec, void* out);
int ResBindGroundCol(ResNode* rec, void* out);
int ResBindPhys(ResNode* rec, void* out);
// Fills the bind table (the fourteen steps above and CubemapLoad), freeData and makeImage.
void ImgResInstallServices(ResServices* services);

// What other modules do for the resources they own. Null members: nothing is released.
struct ImgResServices {
  // Releases the GL objects and tables of a shader, shader program or uniform-block resource.
  void (*freeShaderData)(ResNode* res);
};
ImgResServices* ImgResGetServices();

// ---- Release -----------------------------------------------------------------------------------

// Releases what a live resource holds outside its record (textures, buffers, tables), then its
// name parameters. A deleted image texture is also cleared from every display resource's
// material slots. -1 when the record is not a resource, else 0.
int ResFreeData(ResNode* rec);
// From node (null: the list of all resources) to the list head: clears material texture names
// that GL no longer knows, entries before their children, children before the next entry.
void ResClearStaleTextures(ResNode* node);

// ---- Dumps and names ---------------------------------------------------------------------------

// "<name>.ppm" in the working folder; 0, or -1.
int ImgDumpPpm(ResNode* res);
const char* ImgGlFormatName(uint32_t glFormat);
const char* ImgFormatCodeName(int code);
const char* ImgGlFormatCompressed(uint32_t glFormat);
const char* ImgFormatCodeCompressed(int code);

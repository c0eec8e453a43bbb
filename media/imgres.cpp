// Image and texture resources: uploaders, run-time images, bind steps, release and names.
#include "media/imgres.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <unordered_map>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "datatypes/psm.h"
#include "media/image.h"
#include "objects/physics3d.h"
#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "render/glapi.h"
#include "render/rstate.h"
#include "render/video.h"

using namespace packfmt;

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// GL headers may leave out extension enums, so each group is defined here when its first name is
// missing.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_LUMINANCE_LATC1_EXT
#define GL_COMPRESSED_LUMINANCE_LATC1_EXT 0x8C70
#define GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT 0x8C72
#endif

// One table for the whole program. ResFreeData tests freeShaderData before calling it, so shader
// records can be released while that hook is still unset.
static ImgResServices gImgResServices;
ImgResServices* ImgResGetServices() { return &gImgResServices; }

// ---- Payload bytes -----------------------------------------------------------------------------

uint16_t ImgPayloadU16(const void* payload, int at) {
  return GetU16(static_cast<const uint8_t*>(payload) + at);
}
uint32_t ImgPayloadU32(const void* payload, int at) {
  return GetU32(static_cast<const uint8_t*>(payload) + at);
}
void ImgPayloadPutU16(void* payload, int at, uint16_t v) {
  PutU16(static_cast<uint8_t*>(payload) + at, v);
}
void ImgPayloadPutU32(void* payload, int at, uint32_t v) {
  PutU32(static_cast<uint8_t*>(payload) + at, v);
}
// Offsets in a payload count from the field that holds them, not from the start of the payload: a
// field at byte 16 holding 48 names byte 64. An offset of 0 means no data and gives null. The
// bounds are not checked here; the bind steps do that through Field first.
uint8_t* ImgPayloadTarget(void* payload, int at) {
  const uint32_t offset = ImgPayloadU32(payload, at);
  return offset ? static_cast<uint8_t*>(payload) + at + offset : nullptr;
}
uint8_t* ImgPixels(void* payload) {
  return payload ? ImgPayloadTarget(payload, kImgPixels) : nullptr;
}

namespace {

// ---- Formats -----------------------------------------------------------------------------------

struct Format {
  GLenum internal;  // GL internal format
  GLenum pixel;     // pixel format of uncompressed data
  // This says how the source bytes are handed over, not what GL stores. UploadFormat leaves it 0
  // beside a compressed internal format, because there the source is raw texels and the driver
  // does the compressing.
  int compressed;   // 1: handed to glCompressedTexImage2D
  // Zero for compressed rows of the tables, just as block is zero for uncompressed ones;
  // LevelBytes picks the one that applies from the compressed flag.
  int texel;        // bytes a texel (uncompressed)
  int block;        // bytes a 4 x 4 block (compressed)
};

// The compiled-payload table (imgLoad, MipMapImgLoad); false for a rejected code.
bool CompiledFormat(int code, Format* f) {
  switch (code) {
    case IMGFMT_RGB: *f = {GL_RGB, GL_RGB, 0, 3, 0}; return true;
    case IMGFMT_RGBA: *f = {GL_RGBA, GL_RGBA, 0, 4, 0}; return true;
    case IMGFMT_DXT1: *f = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, 1, 0, 8}; return true;
    case IMGFMT_DXT5: *f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, 1, 0, 16}; return true;
    // This format has two channels, red and green, so a texture made from it also needs Swizzle
    // before shaders see a four-channel result.
    case IMGFMT_RGTC2: *f = {GL_COMPRESSED_RG_RGTC2, GL_RG, 1, 0, 16}; return true;
    case IMGFMT_LATC1: *f = {GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_LUMINANCE, 1, 0, 8}; return true;
    default: return false;
  }
}

// Cube maps accept four of the codes; the two-channel and the luminance block formats are rejected
// here although CompiledFormat takes them. A false return leaves *f unset.
bool CubemapFormat(int code, Format* f) {
  switch (code) {
    case IMGFMT_RGB: *f = {GL_RGB8, GL_RGB, 0, 3, 0}; return true;
    case IMGFMT_RGBA: *f = {GL_RGBA8, GL_RGBA, 0, 4, 0}; return true;
    case IMGFMT_DXT1: *f = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, 1, 0, 8}; return true;
    case IMGFMT_DXT5: *f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, 1, 0, 16}; return true;
    default: return false;
  }
}

// For run-time images, whose pixels are raw bytes. With compress set just the internal format
// changes; the pixel format and texel size still describe the source, so the upload goes through
// the glTexImage calls and LevelBytes gives the size of the raw pixels.
bool UploadFormat(int code, int compress, Format* f) {
  switch (code) {
    case IMGFMT_RGB:
      *f = {compress ? GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT) : GLenum(GL_RGB), GL_RGB, 0, 3, 0};
      return true;
    case IMGFMT_RGBA:
      *f = {compress ? GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) : GLenum(GL_RGBA), GL_RGBA, 0, 4,
            0};
      return true;
    case IMGFMT_LUM:
      *f = {compress ? GLenum(GL_COMPRESSED_LUMINANCE_LATC1_EXT) : GLenum(GL_LUMINANCE),
            GL_LUMINANCE, 0, 1, 0};
      return true;
    case IMGFMT_LUM_ALPHA:
      *f = {compress ? GLenum(GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT) : GLenum(GL_LUMINANCE_ALPHA),
            GL_LUMINANCE_ALPHA, 0, 2, 0};
      return true;
    default: return false;
  }
}

// Bytes of one w x h level in the format.
uint64_t LevelBytes(const Format& f, uint32_t w, uint32_t h) {
  // Blocks cover 4 x 4 texels and a partly used block is stored whole, so both sides round up: 5 x
  // 5 in an 8-byte block format is 2 * 2 * 8 = 32 bytes, and a 1 x 1 level still takes one block.
  // The product is made in 64 bits because the sides come from file data.
  if (f.compressed) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * f.block;
  return uint64_t(w) * h * f.texel;
}

// A power of two has one bit set, which v & (v - 1) clears: 64 & 63 is 0, while 96 & 95 is 64.
// Zero is ruled out first, since it would pass the bit test.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

bool HasAnisotropy() {
  // The list is read again on each call rather than cached, so a current GL context is needed here
  // and in Anisotropy and imgFacingCamera.
  const GLubyte* ext = gGL->GetString ? gGL->GetString(GL_EXTENSIONS) : nullptr;
  const char* list = reinterpret_cast<const char*>(ext);
  return VidExtensionListHas(list, "GL_EXT_texture_filter_anisotropic") ||
         VidExtensionListHas(list, "GL_ARB_texture_filter_anisotropic");
}

// Anisotropic filtering only where the driver offers it: without the extension its enums are
// invalid and every image load would leave a GL error behind.
void Anisotropy(GLenum target) {
  if (!HasAnisotropy()) return;
  // Starts at 1, which means no anisotropic filtering, so the value set below is still valid if
  // the query writes nothing. The setting goes to the texture bound to target, so callers bind
  // their texture first.
  GLfloat most = 1.0f;
  gGL->GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
  gGL->TexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
}

void Swizzle(int code) {
  if (code != IMGFMT_RGTC2) return;
  // Red is repeated into R, G and B and green becomes alpha, so a two-channel texture samples like
  // a luminance and alpha one. The parameter belongs to the texture bound to GL_TEXTURE_2D at the
  // time of the call.
  static const GLint kSwizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
  gGL->TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, kSwizzle);
}

// Level 0 on the proxy target; a refusal is a lock-up, the upload goes on.
void ProxyCheck(const Format& f, int w, int h, uint32_t size, const void* pixels) {
  if (f.compressed) {
    gGL->CompressedTexImage2D(GL_PROXY_TEXTURE_2D, 0, f.internal, w, h, 0, size, pixels);
  } else {
    gGL->TexImage2D(GL_PROXY_TEXTURE_2D, 0, f.internal, w, h, 0, f.pixel, GL_UNSIGNED_BYTE,
                    nullptr);
  }
  // GL answers a proxy upload it cannot hold by setting the level's width, height and format to 0
  // instead of raising an error, so a zero in one of the three is the sign of refusal. They start
  // at 0, which makes a query that writes nothing count as a refusal too.
  GLint pw = 0, ph = 0, pf = 0;
  gGL->GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &pw);
  gGL->GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &ph);
  gGL->GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &pf);
  if (pw == 0 || ph == 0 || pf == 0) GameLogLockup(IMG_LOCKUP_PROXY);
}

// size matters for compressed data alone; for raw texels GL works out the length from w, h and the
// pixel format, so the caller must already know that pixels holds that many bytes. The texture has
// to be bound before the call.
void Upload2D(GLenum target, int level, const Format& f, int w, int h, uint32_t size,
              const void* pixels) {
  if (f.compressed) {
    gGL->CompressedTexImage2D(target, level, f.internal, w, h, 0, size, pixels);
  } else {
    gGL->TexImage2D(target, level, f.internal, w, h, 0, f.pixel, GL_UNSIGNED_BYTE, pixels);
  }
}

// ---- Record checks -----------------------------------------------------------------------------

int Malformed(const char* step, const ResNode* rec, const char* what) {
  // Returns -1 so that a bind step can log and fail in one return statement.
  GameLog("%s(): resource '%s' is malformed: %s\n", step, rec->name, what);
  return -1;
}

// The bytes a payload field names, checked to hold n bytes: true with *out (null for an offset
// of 0), false when they lie outside the record.
bool Field(const ResNode* rec, int at, uint64_t n, uint8_t** out) {
  // The field itself is read unchecked, so Whole must have passed first. With at 40 and a stored
  // offset of 24 the data starts at byte 64; in a record of 100 bytes n may then be at most 36.
  // The start is compared before the subtraction, since otherwise dataSize - where could wrap to a
  // huge number and let the range through.
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const uint32_t offset = GetU32(p + at);
  *out = nullptr;
  if (offset == 0) return true;
  const uint64_t where = static_cast<uint64_t>(at) + offset;
  if (where > rec->dataSize || n > rec->dataSize - where) return false;
  *out = p + where;
  return true;
}

// A list of count records of size bytes at the offset in the field lies inside the record (a
// list of no records needs no offset).
bool ListInside(const ResNode* rec, int at, uint64_t count, int size) {
  uint8_t* p = nullptr;
  // The product is taken in 64 bits, so a large count cannot wrap to a small size. Field accepts
  // an offset of 0 whatever the length, hence the second test: records promised without an offset
  // are refused.
  return Field(rec, at, count * static_cast<uint64_t>(size), &p) && (count == 0 || p);
}

// A text field: a terminated string inside the record (or none).
bool TextField(const ResNode* rec, int at, const char** out) {
  uint8_t* p = nullptr;
  // Asking for one byte makes sure there is something to search; an offset that points exactly at
  // the end of the record fails here.
  if (!Field(rec, at, 1, &p)) return false;
  *out = reinterpret_cast<const char*>(p);
  if (!p) return true;
  // The search for the terminator stops at the end of the record, so later string functions cannot
  // run past it. When it fails *out is already set, and callers must not use it.
  const size_t room = rec->dataSize - static_cast<size_t>(p - static_cast<uint8_t*>(rec->data));
  return memchr(p, 0, room) != nullptr;
}

// A record of the handler's type: else the lock-up (when it has one) and false.
bool OfType(const ResNode* rec, int sub, int lockup) {
  // A null record counts as a wrong type, so callers may read rec freely after a true result. A
  // lockup of 0 makes the refusal silent, as the video and physics steps want it.
  if (rec && rec->lnk.sub == sub) return true;
  if (lockup) GameLogLockup(lockup);
  return false;
}

// Records with this flag are passed over by the display and ground steps before their fields are
// read as offsets.
bool Absolute(const ResNode* rec) { return (rec->rflags & RES_RFLAG_POINTER) != 0; }

// The payload must be whole before any field is read.
bool Whole(const ResNode* rec, size_t size) { return rec->data && rec->dataSize >= size; }

void Params(ResNode* rec, const char* text) {
  // A record without text keeps the parameters it has. The callers pass text that TextField has
  // already found to be terminated.
  if (text) ResParseDcParams(text, &rec->params);
}

void CheckLabel(const char* format, const ResNode* rec) {
  char label[160];
  // format must hold exactly one %s. A long name is cut to fit the 160 bytes, terminator included.
  snprintf(label, sizeof label, format, rec->name);
  VidCheckGLErrors(label);
}

// Clears a deleted texture name from the material slots of every display resource.
void ForgetMaterialTexture(IListNode* head, uint32_t texture, int depth) {
  if (!head || depth > 64) return;
  // The list is a ring through its head, so the walk ends on coming back to head; a null link or a
  // node of type 0 ends it as well. The depth limit of 64 bounds the recursion through child
  // lists.
  for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
    ResNode* r = ResFromNode(n);
    // Records too short for the full display payload are skipped, because the slots would lie past
    // their end. Matching slots become 0, since GL may give the same name to an unrelated texture
    // later and the material would then draw with that one.
    if (n->sub == RESSUB_DISP5 && r->data && r->dataSize >= static_cast<size_t>(kDispSize)) {
      for (int i = 0; i < DISP_MATERIAL_SLOTS; i++) {
        if (ImgPayloadU32(r->data, DISP_MATERIAL_TEXTURES + 4 * i) == texture) {
          ImgPayloadPutU32(r->data, DISP_MATERIAL_TEXTURES + 4 * i, 0);
        }
      }
    }
    if (n->flags & RES_FLAG_CHILDREN) ForgetMaterialTexture(ResChildList(r), texture, depth + 1);
  }
}

// ResGetList gives the first record, while ForgetMaterialTexture wants the node before it, where
// its walk starts and stops. Without that step back the first record would be left out.
IListNode* AllResources() {
  ResNode* first = ResGetList();
  return first ? first->lnk.prev : nullptr;
}

// The texture statistics, and the bytes counted for each texture made from an image (a texture
// that an image only names, or one counted elsewhere, is not in the table).
int gTextureCount = 0;
// Signed and 64 bits wide: the sum over many textures can pass 4 GB, and ImgTextureStats may hand
// in negative amounts.
int64_t gTextureBytes = 0;
std::unordered_map<GLuint, int64_t> gCounted;

void UncountTexture(GLuint texture) {
  // A name not in the table changes nothing, so removing the same texture twice, or one that was
  // never counted, leaves the totals right.
  const auto it = gCounted.find(texture);
  if (it == gCounted.end()) return;
  gTextureCount--;
  gTextureBytes -= it->second;
  gCounted.erase(it);
}

// A name that GL hands out again belongs to a new texture: the old one's count goes.
void CountTexture(GLuint texture, int64_t bytes) {
  if (!texture) return;
  // Without this the emplace below would keep the old entry, as it does not overwrite, and the
  // totals would grow by the new bytes while the table still held the old ones.
  UncountTexture(texture);
  gCounted.emplace(texture, bytes);
  gTextureCount++;
  gTextureBytes += bytes;
}

// A record cut short of its texture field has no texture.
void DeleteTexture(const ResNode* rec, int at) {
  if (rec->dataSize && rec->dataSize < static_cast<size_t>(at) + 4) return;
  void* payload = rec->data;
  // The name is copied out before the field is cleared, as GL needs it afterwards. With the field
  // at 0, a second release of the same record ends at the test below.
  GLuint texture = ImgPayloadU32(payload, at);
  if (!texture) return;
  UncountTexture(texture);
  // The render state forgets the name before GL deletes it; a remembered binding could otherwise
  // match a new texture that receives the same name, and the bind would be skipped.
  RStateForgetTexture(texture);
  ImgPayloadPutU32(payload, at, 0);
  gGL->DeleteTextures(1, &texture);
  ForgetMaterialTexture(AllResources(), texture, 0);
}

// A new GL texture for rows of any byte alignment; its name is stored in the payload at `at`.
GLuint NewTexture(void* payload, int at) {
  // GL by default expects each row to start on a multiple of 4 bytes. An RGB row of 5 texels is 15
  // bytes, so GL would step 16 and shear the picture. The setting is global and stays at 1 after
  // the upload.
  gGL->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint texture = 0;
  gGL->GenTextures(1, &texture);
  ImgPayloadPutU32(payload, at, texture);
  return texture;
}

}  // namespace

// ---- Uploaders ---------------------------------------------------------------------------------

int imgLoad(void* payload) {
  // Reports errors left by earlier code, so that the check the bind step makes after the load does
  // not blame them on this image. The record's sizes and offsets must have been checked before, as
  // ResBindImg does.
  VidCheckGLErrors("Before ImgLoad");
  gGL->Hint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
  const int code = ImgPayloadU16(payload, kImgFormat);
  Format f;
  if (!CompiledFormat(code, &f)) {
    GameLogLockup(IMG_LOCKUP_FORMAT);
    // A refused image leaves unit 0 with no texture bound and its payload untouched, so the record
    // still counts as having no texture.
    RStateBindTexture(0, GL_TEXTURE0, 0);
    return -1;
  }
  const int w = ImgPayloadU16(payload, kImgWidth), h = ImgPayloadU16(payload, kImgHeight);
  const uint32_t size = ImgPayloadU32(payload, kImgDataSize);
  const uint8_t* pixels = ImgPixels(payload);
  const GLuint texture = NewTexture(payload, kImgTexture);
  // The parameter calls below, Swizzle and Anisotropy act on whatever is bound to GL_TEXTURE_2D,
  // so the bind comes before them.
  RStateBindTexture(0, GL_TEXTURE0, texture);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  Swizzle(code);
  ProxyCheck(f, w, h, size, pixels);
  uint16_t flags = ImgPayloadU16(payload, kImgFlags);
  const bool pow2 = PowerOfTwo(w) && PowerOfTwo(h);
  // Neither way of building mipmaps below serves this case: GLU needs raw texels, and
  // GenerateMipmap is kept for power-of-two sides. Dropping the flag selects plain linear
  // filtering, and the reduced flags are stored back in the payload. A 96 x 64 DXT1 image
  // therefore ends with level 0 alone.
  if (!pow2 && f.compressed) flags = static_cast<uint16_t>(flags & ~IMG_FLAG_MIPMAPS);
  Upload2D(GL_TEXTURE_2D, 0, f, w, h, size, pixels);
  Anisotropy(GL_TEXTURE_2D);
  if (flags & IMG_FLAG_MIPMAPS) {
    // With power-of-two sides the driver builds the chain from the level 0 just uploaded.
    // Otherwise GLU builds it from the source pixels, rescaling them to power-of-two sides and
    // replacing level 0.
    if (pow2) {
      gGL->GenerateMipmap(GL_TEXTURE_2D);
    } else if (gGL->Build2DMipmaps(GL_TEXTURE_2D, f.internal, w, h, f.pixel, GL_UNSIGNED_BYTE,
                                   pixels) != 0) {
      GameLog("imgLoad() build2d mipmap\n");
      GameLogLockup(IMG_LOCKUP_GLU);
    }
    // This filter needs the complete chain: with levels missing GL treats the texture as
    // incomplete and does not sample it, so the branch without mipmaps has to choose GL_LINEAR.
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  } else {
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Compressed images count the stored data size, raw ones the bytes worked out from their sides;
  // generated mipmaps are not added in either case.
  const uint32_t bytes = f.compressed ? size : static_cast<uint32_t>(LevelBytes(f, w, h));
  ImgPayloadPutU32(payload, kImgTextureSize, bytes);
  CountTexture(texture, bytes);
  // The flag is what stops ResBindImg from uploading again and making a second texture when the
  // record is bound once more.
  ImgPayloadPutU16(payload, kImgFlags, static_cast<uint16_t>(flags | IMG_FLAG_HAS_TEXTURE));
  RStateBindTexture(0, GL_TEXTURE0, 0);
  return 0;
}

int MipMapImgLoad(void* payload) {
  VidCheckGLErrors("Before MipMapImgLoad");
  const int code = ImgPayloadU16(payload, MIPIMG_FORMAT);
  Format f;
  if (!CompiledFormat(code, &f)) {
    GameLogLockup(IMG_LOCKUP_FORMAT);
    RStateBindTexture(0, GL_TEXTURE0, 0);
    return -1;
  }
  const GLuint texture = NewTexture(payload, MIPIMG_TEXTURE);
  RStateBindTexture(0, GL_TEXTURE0, texture);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The levels come ready made from the payload, so GL must not derive its own chain when level 0
  // is uploaded.
  gGL->TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
  Anisotropy(GL_TEXTURE_2D);
  Swizzle(code);
  int count = static_cast<int32_t>(ImgPayloadU32(payload, MIPIMG_COUNT));
  // The per-level fields are arrays of fixed length, so a larger count would read and write beyond
  // them. A negative count uploads no level.
  if (count > MIPIMG_MAX_LEVELS) count = MIPIMG_MAX_LEVELS;
  int64_t bytes = 0;
  for (int i = 0; i < count; i++) {
    const int w = ImgPayloadU16(payload, MIPIMG_WIDTHS + 2 * i);
    const int h = ImgPayloadU16(payload, MIPIMG_HEIGHTS + 2 * i);
    const uint32_t size = ImgPayloadU32(payload, MIPIMG_SIZES + 4 * i);
    const uint8_t* pixels = ImgPayloadTarget(payload, MIPIMG_DATA + 4 * i);
    // One proxy test is enough to learn whether the driver takes the format and the largest size,
    // as the later levels of a mipmap chain are smaller.
    if (i == 0) ProxyCheck(f, w, h, size, pixels);
    Upload2D(GL_TEXTURE_2D, i, f, w, h, size, pixels);
    // The level's offset is cleared once GL has its own copy, so the payload no longer leads to
    // the pixels. ResBindMipMapImg copies the payload after this, and its copy carries the zeros
    // along.
    ImgPayloadPutU32(payload, MIPIMG_DATA + 4 * i, 0);
    bytes += size;
  }
  CountTexture(texture, bytes);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  return 0;
}

int CubemapLoad(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_CUBEMAP, IMG_LOCKUP_CUBEMAP_TYPE)) return -1;
  if (!Whole(rec, CUBEMAP_PAYLOAD_SIZE)) return Malformed("CubemapLoad", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const uint32_t dataSize = ImgPayloadU32(p, CUBEMAP_DATA_SIZE);
  uint8_t* faces = nullptr;
  if (!Field(rec, CUBEMAP_DATA, dataSize, &faces)) {
    return Malformed("CubemapLoad", rec, "face data past the record");
  }
  // A record that is already uploaded skips to the copy at the end, so binding again makes no
  // second texture.
  if (!(ImgPayloadU16(p, CUBEMAP_FLAGS) & CUBEMAP_FLAG_UPLOADED)) {
    VidCheckGLErrors("Before CubemapLoad");
    gGL->Hint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    // The faces lie one after another in equal parts. A DXT1 cube map with 64-texel sides has 16 *
    // 16 blocks of 8 bytes, 2048 bytes a face, and so needs a data size of at least 12288. The
    // test below refuses less, because the upload would read past a face.
    const uint32_t faceBytes = dataSize / 6;
    const int side = ImgPayloadU16(p, CUBEMAP_FACE_SIZE);
    Format f;
    if (!CubemapFormat(ImgPayloadU16(p, CUBEMAP_FORMAT), &f)) {
      GameLogLockup(IMG_LOCKUP_FORMAT);
    } else if (!faces || LevelBytes(f, side, side) > faceBytes) {
      RStateBindCubeMap(0, GL_TEXTURE0, 0);
      return Malformed("CubemapLoad", rec, "faces smaller than their size");
    } else {
      const GLuint texture = NewTexture(p, CUBEMAP_TEXTURE);
      RStateBindCubeMap(0, GL_TEXTURE0, texture);
      // Only level 0 of each face is uploaded, so the minifying filter must be one without
      // mipmaps; GL's default asks for a full chain and would leave the cube map incomplete.
      gGL->TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gGL->TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      // Clamping on the three axes keeps filtering at a face's border from blending in texels of
      // its opposite edge.
      gGL->TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gGL->TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      gGL->TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
      const uint8_t* face = faces;
      for (int i = 0; i < 6; i++) {
        // GL numbers the six face targets consecutively from positive X: +X, -X, +Y, -Y, +Z, -Z.
        // The data must hold the faces in that order.
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;
        Upload2D(target, 0, f, side, side, faceBytes, face);
        face += faceBytes;
      }
      Anisotropy(GL_TEXTURE_CUBE_MAP);
      ImgPayloadPutU32(p, CUBEMAP_TEXTURE_SIZE, dataSize);
      CountTexture(texture, dataSize);
      ImgPayloadPutU16(
          p, CUBEMAP_FLAGS,
          static_cast<uint16_t>(ImgPayloadU16(p, CUBEMAP_FLAGS) | CUBEMAP_FLAG_UPLOADED));
    }
    RStateBindCubeMap(0, GL_TEXTURE0, 0);
    CheckLabel("CubemapLoad (%s)", rec);
  }
  if (out) {
    memcpy(out, p, CUBEMAP_PAYLOAD_SIZE);
    // The copy lives elsewhere, so an offset counted from its field would point to unrelated
    // memory; 0 marks it as having no data. The texture name stays in the copy.
    ImgPayloadPutU32(out, CUBEMAP_DATA, 0);
  }
  return CUBEMAP_PAYLOAD_SIZE;
}

// ---- Run-time images ---------------------------------------------------------------------------

static int CreateImage(ResNode** out, const char* name, uint32_t sceneMask, int width, int height,
                       int depth, int bytesPerPixel, bool storage, uint32_t texture) {
  // Cleared before the first check, so a caller that ignores the return value finds null and not
  // an old pointer after a failure.
  if (out) *out = nullptr;
  if (!name || width <= 0 || height <= 0 || depth < 0 || bytesPerPixel <= 0) return -1;
  if (bytesPerPixel > 4) {
    GameLogLockup(IMG_LOCKUP_FORMAT);
    return -1;
  }
  // Indexed by bytes per pixel: 1 is luminance, 2 luminance with alpha, 3 RGB, 4 RGBA. Slot 0 is a
  // filler, as bytesPerPixel is at least 1 here, and values above 4 have been refused.
  static const uint16_t kCodes[5] = {0, IMGFMT_LUM, IMGFMT_LUM_ALPHA, IMGFMT_RGB, IMGFMT_RGBA};
  // A depth of 0 counts as one layer. Huge sides could wrap even this 64-bit product, but the next
  // test refuses sides above 0xFFFF whatever bytes says, and with 16-bit sides the product stays
  // below 2^50. The sides are stored in 16-bit fields, which is the reason for that limit.
  const uint64_t bytes =
      storage ? uint64_t(bytesPerPixel) * width * height * (depth ? depth : 1) : 0;
  if (width > 0xFFFF || height > 0xFFFF || depth > 0xFFFF || bytes > 0x7FFFFFFFu) return -1;
  ResNode* res = nullptr;
  const int rc =
      ResCreate(&res, RESSUB_IMG1, sizeof(ResNode) + IMG_PAYLOAD_SIZE + bytes, 0, name, sceneMask);
  if (rc < 0) return rc;
  if (!res) return -1;
  // Record, payload and pixels share one allocation: the payload starts right after the ResNode
  // and the pixels right after the payload, so they are released together.
  uint8_t* p = reinterpret_cast<uint8_t*>(res + 1);
  // Clearing sets the flags and the texture size to 0 and makes a new image black until the caller
  // writes its pixels.
  memset(p, 0, IMG_PAYLOAD_SIZE + bytes);
  res->data = p;
  res->dataSize = IMG_PAYLOAD_SIZE + bytes;
  PutU16(p + kImgFormat, kCodes[bytesPerPixel]);
  PutU16(p + kImgDims, depth > 1 ? 3 : 2);
  PutU16(p + kImgWidth, static_cast<uint16_t>(width));
  PutU16(p + kImgHeight, static_cast<uint16_t>(height));
  PutU16(p + kImgDepth, static_cast<uint16_t>(depth ? depth : 1));
  PutU32(p + kImgDataSize, static_cast<uint32_t>(bytes));
  PutU32(p + kImgTexture, texture);
  // The offset counts from this field, so its own position is taken off; ImgPayloadTarget adds it
  // back and lands on the first byte after the payload.
  PutU32(p + kImgPixels, IMG_PAYLOAD_SIZE - kImgPixels);  // right behind the payload
  if (out) *out = res;
  return 0;
}

int imgCreate(ResNode** out, const char* name, uint32_t sceneMask, int width, int height, int depth,
              int bytesPerPixel) {
  return CreateImage(out, name, sceneMask, width, height, depth, bytesPerPixel, true, 0);
}

// The record gets no pixel storage and a data size of 0. The texture is not entered in the
// statistics here, yet ResFreeData deletes whatever name the record holds, so the caller hands the
// texture over with it.
int imgCreateFromTexture(ResNode** out, const char* name, uint32_t sceneMask, int width, int height,
                         int depth, int bytesPerPixel, uint32_t texture) {
  return CreateImage(out, name, sceneMask, width, height, depth, bytesPerPixel, false, texture);
}

void imgFacingCamera(uint32_t texture) {
  if (!texture || !HasAnisotropy()) return;
  RStateBindTexture(0, GL_TEXTURE0, texture);
  // A ratio of 1 turns the extra samples off; a surface seen straight on has no stretched
  // footprint for them to improve.
  gGL->TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
  RStateBindTexture(0, GL_TEXTURE0, 0);
}

// For textures counted outside the table, such as ones made elsewhere: the maker adds its count
// and bytes, and whoever deletes the texture must pass the same amounts negated.
void ImgTextureStats(int count, int64_t bytes) {
  gTextureCount += count;
  gTextureBytes += bytes;
}

void ImgTextureStatsGet(int* count, int64_t* bytes) {
  if (count) *count = gTextureCount;
  if (bytes) *bytes = gTextureBytes;
}

int imgUpload(ResNode* res, int mipmaps, int compress) {
  if (!res || !res->data) return -1;
  void* p = res->data;
  const uint8_t* pixels = ImgPixels(p);
  if (!pixels) return -1;
  Format f;
  if (!UploadFormat(ImgPayloadU16(p, kImgFormat), compress, &f)) {
    GameLogLockup(IMG_LOCKUP_FORMAT);
    return -1;
  }
  GLuint old = ImgPayloadU32(p, kImgTexture);
  // A second upload replaces the texture: the old name leaves the statistics and the render state
  // before GL deletes it. Display materials that hold the old name are not searched here, unlike
  // in DeleteTexture.
  if (old) {
    UncountTexture(old);
    RStateForgetTexture(old);
    gGL->DeleteTextures(1, &old);
    ImgPayloadPutU32(p, kImgTexture, 0);
  }
  const GLuint texture = NewTexture(p, kImgTexture);
  const int dims = ImgPayloadU16(p, kImgDims);
  const int w = ImgPayloadU16(p, kImgWidth), h = ImgPayloadU16(p, kImgHeight);
  const int d = ImgPayloadU16(p, kImgDepth);
  GLenum target = GL_TEXTURE_2D;
  // The dimension count in the payload picks the GL target. CreateImage writes 3 for a depth above
  // 1 and 2 otherwise, so a 1D upload needs a record whose field says 1; values other than 1 and 3
  // are treated as 2D.
  if (dims == 1) {
    target = GL_TEXTURE_1D;
    gGL->BindTexture(target, texture);
    gGL->TexImage1D(target, 0, f.internal, w, 0, f.pixel, GL_UNSIGNED_BYTE, pixels);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
  } else if (dims == 3) {
    target = GL_TEXTURE_3D;
    gGL->BindTexture(target, texture);
    gGL->TexImage3D(target, 0, f.internal, w, h, d, 0, f.pixel, GL_UNSIGNED_BYTE, pixels);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
  } else {
    gGL->BindTexture(target, texture);
    gGL->TexImage2D(target, 0, f.internal, w, h, 0, f.pixel, GL_UNSIGNED_BYTE, pixels);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gGL->TexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  gGL->TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gGL->TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (mipmaps) {
    gGL->GenerateMipmap(GL_TEXTURE_2D);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  }
  Anisotropy(GL_TEXTURE_2D);
  // Level 0 in raw texels, times the layers of a volume: 32 x 32 x 32 in RGBA is 4096 * 32 =
  // 131072 bytes.
  const uint32_t bytes = static_cast<uint32_t>(LevelBytes(f, w, h) * (dims == 3 ? d : 1));
  ImgPayloadPutU32(p, kImgTextureSize, bytes);
  CountTexture(texture, bytes);
  gGL->BindTexture(GL_TEXTURE_1D, 0);
  gGL->BindTexture(GL_TEXTURE_3D, 0);
  gGL->BindTexture(GL_TEXTURE_2D, 0);
  return 0;
}

int ImgLoadTgaResource(const char* name, const char* path, uint32_t* texture) {
  if (texture) *texture = 0;
  if (!name || !path) return -1;
  ImgBuffer img{};
  img.format = IMG_RGBA;
  int rc = imgLoadFile(path, IMG_FILE_TGA, &img, MemAllocImage, MemFree);
  if (rc < 0) return rc;
  ResNode* res = nullptr;
  rc = imgCreate(&res, name, 1, img.width, img.height, 0, 4);
  // The loaded pixels belong to this function until they have been copied, so this exit frees them
  // too. A creation that reports success without a record becomes -1.
  if (rc < 0 || !res) {
    MemFree(img.pixels);
    return rc < 0 ? rc : -1;
  }
  uint8_t* out = ImgPixels(res->data);
  const int bpp = ImgBytesPerPixel(img.format);
  const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  // The record holds 4 bytes a pixel whatever the loader returned, so pixels are widened: a grey
  // byte 80 becomes (80, 80, 80, 255) and (10, 20, 30) becomes (10, 20, 30, 255). A missing alpha
  // is written as opaque.
  for (size_t i = 0; i < n; i++) {
    const uint8_t* in = img.pixels + i * static_cast<size_t>(bpp);
    out[i * 4 + 0] = in[0];
    out[i * 4 + 1] = bpp > 1 ? in[1] : in[0];
    out[i * 4 + 2] = bpp > 2 ? in[2] : in[0];
    out[i * 4 + 3] = bpp > 3 ? in[3] : 255;
  }
  MemFree(img.pixels);
  rc = imgUpload(res, 0, 0);
  if (rc < 0) return rc;
  if (texture) *texture = ImgPayloadU32(res->data, kImgTexture);
  return 0;
}

int ImgMakeLuminance(const char* name, uint32_t sceneMask, int width, int height,
                     const uint8_t* pixels, int wrapMode) {
  ResNode* res = nullptr;
  if (!pixels || imgCreate(&res, name, sceneMask, width, height, 0, 1) != 0 || !res) return -1;
  // One byte a pixel was asked for above, so the record has room for exactly width * height bytes
  // and the caller's buffer must hold as many. It is copied and stays the caller's.
  memcpy(ImgPixels(res->data), pixels, static_cast<size_t>(width) * height);
  if (imgUpload(res, 0, 0) != 0) return -1;
  const GLuint texture = ImgPayloadU32(res->data, kImgTexture);
  // imgUpload leaves the texture repeating and unbound, so it is bound again to set the caller's
  // wrap mode, which must be a GL wrap constant.
  gGL->BindTexture(GL_TEXTURE_2D, texture);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
  gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
  gGL->BindTexture(GL_TEXTURE_2D, 0);
  return 0;
}

// ---- Bind steps --------------------------------------------------------------------------------

int ResBindImg(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_IMG1, IMG_LOCKUP_IMG_TYPE)) return -1;
  if (!Whole(rec, IMG_PAYLOAD_SIZE)) return Malformed("ResBindImg", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const uint32_t size = GetU32(p + kImgDataSize);
  Format f;
  // Checked before the upload because GL takes raw texels by the sides alone: a 64 x 64 RGBA image
  // needs 16384 bytes, and a smaller data size would let it read past the pixels. An unknown
  // format skips the test and is refused later by imgLoad.
  if (CompiledFormat(GetU16(p + kImgFormat), &f) &&
      LevelBytes(f, GetU16(p + kImgWidth), GetU16(p + kImgHeight)) > size) {
    return Malformed("ResBindImg", rec, "data size smaller than the image");
  }
  uint8_t* pixels = nullptr;
  if (!Field(rec, kImgPixels, size, &pixels)) {
    return Malformed("ResBindImg", rec, "pixels past the record");
  }
  // Pixels are required just for an upload; a record that already has its texture binds without
  // them.
  if (!(GetU16(p + kImgFlags) & IMG_FLAG_HAS_TEXTURE)) {
    if (!pixels) return Malformed("ResBindImg", rec, "no pixels");
    imgLoad(p);
    CheckLabel("ImgLoad (%s)", rec);
  }
  if (out) {
    memcpy(out, p, IMG_PAYLOAD_SIZE);
    // The copy shares the texture name but not the pixels, since an offset is of no use away from
    // its record.
    ImgPayloadPutU32(out, kImgPixels, 0);
  }
  return IMG_PAYLOAD_SIZE;
}

namespace {
// The handlers that only check one data field and hand its size back.
int BindPlain(const char* step, ResNode* rec, int size, int field, bool text) {
  // size is both the least payload length and the value returned on success. field is the position
  // of an offset, read as a terminated parameter text when text is set and otherwise as data of at
  // least one byte. An offset of 0 passes in both cases.
  if (!rec) return -1;
  if (!Whole(rec, size)) return Malformed(step, rec, "payload cut short");
  if (text) {
    const char* t = nullptr;
    if (!TextField(rec, field, &t)) return Malformed(step, rec, "name text past the record");
    Params(rec, t);
  } else {
    uint8_t* target = nullptr;
    if (!Field(rec, field, 1, &target)) return Malformed(step, rec, "data offset past the record");
  }
  return size;
}
}  // namespace

int ResBindCam(ResNode* rec, void*) {
  return BindPlain("ResBindCam", rec, kCamSize, kCamText, true);
}
// A skeleton keeps its joint records where the pack layout says: the joint count and the offset
// of the records (counted from its field); every record must lie inside the payload.
int ResBindSkel(ResNode* rec, void*) {
  if (!rec) return -1;
  // The last field read is the 4-byte offset at kSkelJoints, so the payload must reach 4 bytes
  // past its start. The joint count is 16 bits wide.
  if (!Whole(rec, kSkelJoints + 4)) return Malformed("ResBindSkel", rec, "payload cut short");
  if (!ListInside(rec, kSkelJoints, ImgPayloadU16(rec->data, kSkelCount), kSkelJointSize)) {
    return Malformed("ResBindSkel", rec, "joint records past the record");
  }
  return kDescriptorSize[RESSUB_SKEL];
}
int ResBindLight(ResNode* rec, void*) { return BindPlain("ResBindLight", rec, 108, 104, true); }
// A damage tree keeps the count of its part names and the offset of the names (counted from its
// field) where the pack layout says; every name must lie inside the payload. A tree of no names
// needs no list.
int ResBindDamageTree(ResNode* rec, void*) {
  if (!rec) return -1;
  if (!Whole(rec, kDamageSize)) return Malformed("ResBindDamageTree", rec, "payload cut short");
  if (!ListInside(rec, kDamageNames, ImgPayloadU32(rec->data, kDamageNameCount), kDamageNameSize)) {
    return Malformed("ResBindDamageTree", rec, "name list past the record");
  }
  return kDamageSize;
}
int ResBindDispInstance(ResNode* rec, void*) {
  return BindPlain("ResBindDispInstance", rec, 108, 104, true);
}

int ResBindCol(ResNode* rec, void*) {
  if (!rec) return -1;
  if (!Whole(rec, 16)) return Malformed("ResBindCol", rec, "payload cut short");
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  const char* t = nullptr;
  // The fields at 8 and 12 name data of unknown length, so only their first byte is checked; the
  // text at 4 must end inside the record. A zero offset is accepted for each of the three.
  if (!Field(rec, 8, 1, &a) || !Field(rec, 12, 1, &b) || !TextField(rec, 4, &t)) {
    return Malformed("ResBindCol", rec, "data offset past the record");
  }
  Params(rec, t);
  return 16;
}

int ResBindFont(ResNode* rec, void*) {
  if (!rec) return -1;
  if (!Whole(rec, 44)) return Malformed("ResBindFont", rec, "payload cut short");
  // The glyph count is the 16-bit value at byte 6 and the table's offset sits at byte 40, with 24
  // bytes a glyph: 100 glyphs need 2400 bytes inside the record.
  if (!ListInside(rec, 40, ImgPayloadU16(rec->data, 6), 24)) {
    return Malformed("ResBindFont", rec, "glyph table past the record");
  }
  return 44;
}

int ResBindVid(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_VID, 0)) return -1;
  if (!Whole(rec, VID_PAYLOAD_SIZE)) return Malformed("ResBindVid", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  // Whole has shown that the record is at least as long as the payload, so the subtraction cannot
  // wrap. What remains is the room for the movie bytes.
  if (GetU32(p + VID_LENGTH) > rec->dataSize - VID_PAYLOAD_SIZE) {
    return Malformed("ResBindVid", rec, "movie longer than the record");
  }
  PutU32(p + VID_DATA, VID_PAYLOAD_SIZE - VID_DATA);  // the bytes right behind the payload
  PutU32(p + VID_STATE, 0);
  if (out) {
    memcpy(out, p, VID_PAYLOAD_SIZE);
    ImgPayloadPutU32(out, VID_DATA, 0);  // the copy does not carry the movie bytes
  }
  return VID_PAYLOAD_SIZE;
}

int ResBindMipMapImg(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_MIPMAPIMG, IMG_LOCKUP_IMG_TYPE)) return -1;
  if (!Whole(rec, MIPIMG_PAYLOAD_SIZE))
    return Malformed("ResBindMipMapImg", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const int32_t count = static_cast<int32_t>(GetU32(p + MIPIMG_COUNT));
  // The limit keeps the level loop inside the payload's fixed arrays; a count with the top bit set
  // reads as negative and is refused too.
  if (count < 0 || count > MIPIMG_MAX_LEVELS) {
    return Malformed("ResBindMipMapImg", rec, "level count out of range");
  }
  Format f;
  const bool known = CompiledFormat(GetU16(p + MIPIMG_FORMAT), &f);
  const bool upload = !(GetU16(p + MIPIMG_FLAGS) & IMG_FLAG_HAS_TEXTURE);
  for (int i = 0; i < count; i++) {
    const uint32_t size = GetU32(p + MIPIMG_SIZES + 4 * i);
    uint8_t* level = nullptr;
    if (!Field(rec, MIPIMG_DATA + 4 * i, size, &level)) {
      return Malformed("ResBindMipMapImg", rec, "level data past the record");
    }
    // Sizes can be compared only for a known format, and level data is required only when it is
    // about to be uploaded. The levels are checked one by one before the upload starts, so a bad
    // last level does not leave a half-filled texture.
    if (known && upload &&
        (!level || LevelBytes(f, GetU16(p + MIPIMG_WIDTHS + 2 * i),
                              GetU16(p + MIPIMG_HEIGHTS + 2 * i)) > size)) {
      return Malformed("ResBindMipMapImg", rec, "level data smaller than the level");
    }
  }
  if (upload) {
    MipMapImgLoad(p);
    CheckLabel("MipMapImgLoad (%s)", rec);
  }
  if (out) memcpy(out, p, MIPIMG_PAYLOAD_SIZE);
  return MIPIMG_PAYLOAD_SIZE;
}

int ResBindDisp5(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_DISP5, IMG_LOCKUP_DISP_TYPE)) return -1;
  // Returning 0 here, not the payload size, also leaves out untouched: no check, buffer build or
  // copy takes place for such a record.
  if (Absolute(rec)) return 0;
  if (!Whole(rec, kDispSize)) return Malformed("ResBindDisp5", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const uint32_t vertexBytes = GetU32(p + kDispVertexBytes);
  const uint32_t indexBytes = GetU32(p + kDispIndexBytes);
  // Held in 64 bits so that the products with the record sizes below cannot wrap for a large count
  // in the file.
  const uint64_t faceCount = GetU32(p + kDispFaceCount), subCount = GetU32(p + kDispSubCount);
  uint8_t *vertices = nullptr, *indices = nullptr, *faces = nullptr, *subs = nullptr;
  const char* text = nullptr;
  if (!Field(rec, kDispVertices, vertexBytes, &vertices)) {
    return Malformed("ResBindDisp5", rec, "vertex data past the record");
  }
  if (!Field(rec, kDispIndices, indexBytes, &indices)) {
    return Malformed("ResBindDisp5", rec, "index data past the record");
  }
  if (!Field(rec, kDispFaces, faceCount * kFaceSize, &faces) || (faceCount && !faces)) {
    return Malformed("ResBindDisp5", rec, "face table past the record");
  }
  if (!Field(rec, kDispSubs, subCount * kSubSize, &subs) || (subCount && !subs)) {
    return Malformed("ResBindDisp5", rec, "sub-mesh table past the record");
  }
  // The tables' words are offsets into the blocks above: each must lie inside its block. A face
  // names its triangle by the first of its three indices, counted in indices, not bytes.
  const uint64_t indexUnits = indexBytes / DispIndexSize(GetU32(p + kDispIndexCount), indexBytes);
  for (uint64_t i = 0; i < faceCount; i++) {
    // A triangle needs its first index and the two after it. With 36 bytes of 2-byte indices there
    // are 18 units: a first index of 15 passes, as 15 + 3 = 18, and 16 fails. The sum is 64-bit,
    // so a value near the 32-bit limit does not wrap to a small one.
    if (GetU32(faces + kFaceSize * i + kFaceFirstIndex) + uint64_t{3} > indexUnits) {
      return Malformed("ResBindDisp5", rec, "face entry outside the index data");
    }
  }
  for (uint64_t i = 0; i < subCount; i++) {
    const uint8_t* e = subs + kSubSize * i;
    const uint64_t firstFace = GetU32(e + kSubFaces);
    // The first face is a byte offset into the face table while the face count is in records, so
    // the count is scaled before the two are added. In a table of 10 faces, a start of 4 *
    // kFaceSize allows 6 faces and not 7. Vertices follow the same rule with the stride as their
    // size.
    if (GetU32(e + kSubIndices) > indexBytes || firstFace > faceCount * kFaceSize ||
        firstFace + uint64_t{GetU32(e + kSubFaceCount)} * kFaceSize > faceCount * kFaceSize ||
        GetU32(e + kSubVertices) +
                uint64_t{GetU32(e + kSubVertexCount)} * GetU32(p + kDispVertexStride) >
            vertexBytes) {
      return Malformed("ResBindDisp5", rec, "sub-mesh entry outside its blocks");
    }
  }
  if (!TextField(rec, kDispText, &text))
    return Malformed("ResBindDisp5", rec, "name text past the record");
  Params(rec, text);
  // Runs after the block and table checks, so the buffers are built from ranges known to lie
  // inside the record.
  ResBuildVbo(rec);
  for (int at : {kDispScale, kDispScale + 4, kDispScale + 8}) {
    // An unset scale would flatten the model to nothing on that axis, so 0 is taken to mean 1.
    // This happens before the copy, which therefore gets the corrected values.
    if (GetF32(p + at) == 0.0f) PutF32(p + at, 1.0f);
  }
  if (out) {
    memcpy(out, p, kDispSize);
    // Each offset counts from its own field in the record, so the five are cleared in the copy;
    // the buffer names and the scale stay.
    for (int at : {kDispText, kDispVertices, kDispIndices, kDispFaces, kDispSubs}) {
      ImgPayloadPutU32(out, at, 0);
    }
  }
  return kDispSize;
}

int ResBindGroundCol(ResNode* rec, void*) {
  if (!rec) return -1;
  if (Absolute(rec)) return kGroundSize;
  if (!Whole(rec, kGroundSize)) return Malformed("ResBindGroundCol", rec, "payload cut short");
  const uint64_t triangles = ImgPayloadU32(rec->data, kGroundTriangles);
  uint8_t* data = nullptr;
  const char* text = nullptr;
  // Widened to 64 bits before the multiplication, so a large triangle count fails the range check
  // instead of wrapping. Triangles without an offset are refused; a record of none may leave it
  // out.
  if (!Field(rec, kGroundData, triangles * kGroundTriangleSize, &data) || (triangles && !data)) {
    return Malformed("ResBindGroundCol", rec, "triangles past the record");
  }
  if (!TextField(rec, kGroundText, &text)) {
    return Malformed("ResBindGroundCol", rec, "name text past the record");
  }
  Params(rec, text);
  return kGroundSize;
}

int ResBindPhys(ResNode* rec, void* out) {
  if (!OfType(rec, RESSUB_PHYS, 0)) return -1;
  if (!Whole(rec, PHYS_PAYLOAD_SIZE)) return Malformed("ResBindPhys", rec, "payload cut short");
  uint8_t* p = static_cast<uint8_t*>(rec->data);
  const uint32_t length = GetU32(p + 64);
  // Bytes 64, 68 and 72 hold the length of the data, its offset and the parsed file's id. The
  // length must fit behind the fixed payload before the parser gets to read it.
  if (length > rec->dataSize - PHYS_PAYLOAD_SIZE) {
    return Malformed("ResBindPhys", rec, ".bullet data longer than the record");
  }
  PutU32(p + 68, PHYS_PAYLOAD_SIZE - 68);  // the bytes right behind the payload
  // The parsed file is an id of the physics layer's table (0: none).
  PutU32(p + 72, Physics3D_LoadBulletFile(p + PHYS_PAYLOAD_SIZE, length));
  if (out) {
    memcpy(out, p, PHYS_PAYLOAD_SIZE);
    // The copy keeps the id at 72 but neither length nor offset. The id still belongs to the
    // record, whose release frees the parsed file.
    ImgPayloadPutU32(out, 64, 0);
    ImgPayloadPutU32(out, 68, 0);
  }
  return PHYS_PAYLOAD_SIZE;
}

static void FreeDataStep(ResNode* rec) { ResFreeData(rec); }

// Connects this code to the resource system: each type gets the step that checks its payload and
// makes its GL or physics objects, and freeData undoes that work. Entries of s for other types are
// left as they are.
void ImgResInstallServices(ResServices* s) {
  s->bind[RESSUB_IMG1] = ResBindImg;
  s->bind[RESSUB_CAM] = ResBindCam;
  s->bind[RESSUB_SKEL] = ResBindSkel;
  s->bind[RESSUB_LIGHT] = ResBindLight;
  s->bind[RESSUB_COL] = ResBindCol;
  s->bind[RESSUB_FONT] = ResBindFont;
  s->bind[RESSUB_VID] = ResBindVid;
  s->bind[RESSUB_DAMAGETREE] = ResBindDamageTree;
  s->bind[RESSUB_DISPINSTANCE] = ResBindDispInstance;
  s->bind[RESSUB_MIPMAPIMG] = ResBindMipMapImg;
  s->bind[RESSUB_DISP5] = ResBindDisp5;
  s->bind[RESSUB_GROUNDCOL] = ResBindGroundCol;
  s->bind[RESSUB_CUBEMAP] = CubemapLoad;
  s->bind[RESSUB_PHYS] = ResBindPhys;
  s->freeData = FreeDataStep;
  s->makeImage = ImgMakeLuminance;
}

// ---- Release -----------------------------------------------------------------------------------

int ResFreeData(ResNode* rec) {
  // Only list nodes of type 2 are treated as resource records. The record and its payload memory
  // are not freed here, just the things the payload refers to.
  if (!rec || rec->lnk.type != 2) return -1;
  void* p = rec->data;
  if (p) {
    switch (rec->lnk.sub) {
      case RESSUB_IMG1: DeleteTexture(rec, kImgTexture); break;
      case RESSUB_MIPMAPIMG: DeleteTexture(rec, MIPIMG_TEXTURE); break;
      case RESSUB_CUBEMAP: DeleteTexture(rec, CUBEMAP_TEXTURE); break;
      case RESSUB_VID: ImgPayloadPutU32(p, VID_DATA, 0); break;
      case RESSUB_SHADER:
      case RESSUB_SHADERPROGRAM:
      case RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION:
        if (gImgResServices.freeShaderData) gImgResServices.freeShaderData(rec);
        break;
      case RESSUB_STATEMACHINE: PSM_StateMachineFree(static_cast<PSM_StateMachine*>(p)); break;
      case RESSUB_STATEMACHINE_PROGRAM: PSM_ProgramFree(static_cast<PSM_Program*>(p)); break;
      case RESSUB_LOOKUP_HASH: HashTableClear(static_cast<HashTable*>(p)); break;
      case RESSUB_DISP5:
        if (rec->dataSize >= static_cast<size_t>(kDispSize)) {
          // Both buffer targets are unbound first, so no stale binding is left when the names go.
          // The names are then zeroed, which makes a repeated release skip the deletion.
          gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
          gGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
          for (int at : {kDispVertexBuffer, kDispIndexBuffer}) {
            GLuint name = ImgPayloadU32(p, at);
            if (name) gGL->DeleteBuffers(1, &name);
            ImgPayloadPutU32(p, at, 0);
          }
        }
        break;
      case RESSUB_PHYS:
        if (rec->dataSize >= PHYS_PAYLOAD_SIZE) {
          // The payload stores an id and not a pointer, so the physics layer does the freeing;
          // clearing the id afterwards keeps the record from naming a file that is gone.
          Physics3D_FreeBulletFile(ImgPayloadU32(p, 72));
          ImgPayloadPutU32(p, 72, 0);
        }
        break;
      default: break;
    }
  }
  // Done for each type, and also for a record without data, because the parameters live in the
  // record itself. The bucket test skips a table that was never filled.
  if (rec->params.buckets) HashTableClear(&rec->params);
  return 0;
}

static void ClearStale(IListNode* from, IListNode* stop, int depth) {
  if (depth > 64) return;
  // stop is the list head for a child list and null at the top level, where the walk ends at a
  // node of type 0 or a null link instead. Depth is limited to 64 as in ForgetMaterialTexture.
  for (IListNode* n = from; n && n != stop && n->type != 0; n = n->next) {
    ResNode* r = ResFromNode(n);
    if (n->sub == RESSUB_DISP5 && r->data && r->dataSize >= static_cast<size_t>(kDispSize)) {
      for (int i = 0; i < DISP_MATERIAL_SLOTS; i++) {
        const GLuint t = ImgPayloadU32(r->data, DISP_MATERIAL_TEXTURES + 4 * i);
        // GL itself is asked whether the name still exists, so this finds textures deleted without
        // passing through DeleteTexture. It needs a current context, and it cannot notice a name
        // that GL has since given to another texture.
        if (t && !gGL->IsTexture(t)) ImgPayloadPutU32(r->data, DISP_MATERIAL_TEXTURES + 4 * i, 0);
      }
    }
    if (n->flags & RES_FLAG_CHILDREN) {
      IListNode* head = ResChildList(r);
      ClearStale(head->next, head, depth + 1);
    }
  }
}

void ResClearStaleTextures(ResNode* node) {
  // Null means the whole resource list. Given a node, the walk covers it, the records after it in
  // the same list and their children, but not the ones before it.
  if (!node) node = ResGetList();
  if (!node) return;
  ClearStale(&node->lnk, nullptr, 0);
}

// ---- Dumps and names ---------------------------------------------------------------------------

int ImgDumpPpm(ResNode* res) {
  if (!res || !res->data) return -1;
  uint8_t* pixels = ImgPixels(res->data);
  if (!pixels) return -1;
  uint32_t format;
  // Translates the payload's code into the one ImgBuffer uses. Compressed formats end in the
  // default case, as their blocks cannot be written out as pixels.
  switch (ImgPayloadU16(res->data, kImgFormat)) {
    case IMGFMT_RGB: format = IMG_RGB; break;
    case IMGFMT_RGBA: format = IMG_RGBA; break;
    case IMGFMT_LUM: format = IMG_GREY; break;
    case IMGFMT_LUM_ALPHA: format = IMG_GREY_ALPHA; break;
    default: GameLogLockup(IMG_LOCKUP_FORMAT); return -1;
  }
  ImgBuffer img;
  img.format = format;
  img.width = ImgPayloadU16(res->data, kImgWidth);
  img.height = ImgPayloadU16(res->data, kImgHeight);
  img.length = img.width * img.height * ImgBytesPerPixel(format);
  // The buffer borrows the record's pixels, so nothing is freed here and the record must stay
  // alive during the save.
  img.pixels = pixels;
  // RES_NAME_SIZE leaves room for the name, and the extra 8 bytes for \".ppm\" and its terminator.
  // The file goes to the current directory unless the name contains a path.
  char path[RES_NAME_SIZE + 8];
  snprintf(path, sizeof path, "%s.ppm", res->name);
  imgSaveFile(path, IMG_FILE_RAW_PPM, &img);
  return 0;
}

static uint32_t CodeToGl(int code) {
  static const uint32_t kMap[8] = {0x1907, 0x1908, 0x2A10, 0x8050, 0x83F0, 0x83F3, 0x8DBD, 0x8C70};
  // Codes start at 1, so code 5 reads entry 4, 0x83F0, which ImgGlFormatName turns into
  // GL_RGB_S3TC_DXT1. A code outside 1 to 8 gives 0, which the two lookups answer with Unknown and
  // Unk.
  return code >= 1 && code <= 8 ? kMap[code - 1] : 0;
}

const char* ImgGlFormatName(uint32_t glFormat) {
  // The result points to this one buffer, so the next call overwrites it: copy the text before
  // asking for a second name, and do not use two results in one print call. ImgFormatCodeName
  // shares the buffer.
  static char buffer[32];
  const char* name;
  switch (glFormat) {
    case 0x1907: name = "GL_RGB"; break;
    case 0x1908: name = "GL_RGBA"; break;
    case 0x83F0: name = "GL_RGB_S3TC_DXT1"; break;
    case 0x83F1: name = "GL_RGBA_S3TC_DXT1"; break;
    case 0x83F2: name = "GL_RGBA_S3TC_DXT3"; break;
    case 0x83F3: name = "GL_RGBA_S3TC_DXT5"; break;
    case 0x84ED: name = "GL_COMPRESSED_RGB"; break;
    case 0x84EE: name = "GL_COMPRESSED_RGBA"; break;
    case 0x8C72: name = "GL_LUMINANCE_ALPHA_LATC2"; break;
    default: name = "Unknown"; break;
  }
  snprintf(buffer, sizeof buffer, "%s", name);
  return buffer;
}

const char* ImgFormatCodeName(int code) { return ImgGlFormatName(CodeToGl(code)); }

const char* ImgGlFormatCompressed(uint32_t glFormat) {
  static char buffer[8];
  // Stands for formats the switch does not list, so the answer has three values and a caller must
  // not read everything but yes as uncompressed. The text sits in a static buffer of its own,
  // again overwritten by the next call.
  const char* answer = "Unk";
  switch (glFormat) {
    case 0x1907:
    case 0x1908:
    case 0x8229:
    case 0x822B: answer = "no"; break;
    case 0x83F0:
    case 0x83F1:
    case 0x83F2:
    case 0x83F3:
    case 0x84ED:
    case 0x84EE:
    case 0x8C72:
    case 0x8DBB:
    case 0x8DBD: answer = "yes"; break;
    default: break;
  }
  snprintf(buffer, sizeof buffer, "%s", answer);
  return buffer;
}

const char* ImgFormatCodeCompressed(int code) { return ImgGlFormatCompressed(CodeToGl(code)); }

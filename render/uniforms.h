// The uniform upload cache, the uniform-block variants and the blur kernels' uniforms. Every
// setter compares the new value with the copy of the last upload and calls GL only when it
// differs; a uniform block keeps, per named variant, its own GL uniform buffer and CPU copy, and
// member writes upload only the range that changed. Paths that set a uniform every draw resolve it
// once (ShaderGetUniform) and set it through the handle. Depends on: render/shader (program and
// uniform records), render/rstate (the current program), render/glapi, render/rendertarget (the
// post-effect switches), objects/res (block resources), core/hashtable.
#pragma once
#include <stdint.h>
#include <string.h>

#include "core/hashtable.h"
#include "render/shader.h"

struct ResNode;

// The payload of a RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION resource named after the block.
struct UniformBlock {
  int dataSize;        // the largest size any program reported
  HashTable members;   // member name -> ShaderBlockMember (owned; union over every program)
  HashTable variants;  // variant name -> UniformVariant (owned)
};
struct UniformVariant {
  GLuint buffer;  // 0 until created
  int size;       // bytes of the copy
  int storeSize;  // bytes of the GL buffer's store (0 until the first upload)
  uint8_t* data;  // the CPU copy
};

// Live variant buffers and their bytes, and the writes refused because the program (or block)
// has the uniform (member) with another type than the writer's: such a write never reaches the
// program, so every one is a fault of a program's source or of its writer. refusedName is the
// last one refused.
struct UniformStats {
  int buffers;
  long bytes;
  long refused;
  char refusedName[SHADER_NAME_SIZE];
};
UniformStats* UniformGetStats();
// Counts a refused write of the named uniform or member (UniformStats).
void UniformCountRefusal(const char* name);

// Registers a program's block layout under the block name (created on first use, the scene mask
// ORed in otherwise); members not yet known are added and the data size grows to the largest
// reported; 0, or ResCreate's code.
int UniformBlockRegister(const char* name, const ShaderBlockLayout* layout, uint32_t sceneMask);
// Deletes every variant's buffer and copy and the block's tables (the resource release).
void UniformBlockRelease(UniformBlock* block);
// The block record of a name, or null.
UniformBlock* UniformBlockFind(const char* name);
// The resource of a block name, or null.
ResNode* UniformBlockResource(const char* name);
// A variant of a block, or null.
UniformVariant* UniformBlockVariant(UniformBlock* block, const char* variant);

// ---- Uniform setters on the current program ----------------------------------------------------
// 0 done or nothing to do; -1 no current program, null name, negative count or a bad type; -2 no
// such uniform; -3 the uniform has another type.
int ShaderSetUniform(const char* name, int type, int count, const void* data);
int ShaderSetUniformFloat(const char* name, float value);
int ShaderSetUniformInt(const char* name, int value);
// One 4 x 4 matrix (16 floats by columns).
int ShaderSetUniformMat4(const char* name, const float* m);
int ShaderSetUniformFloatArray(const char* name, int count, const float* values);
int ShaderHasUniform(const char* name);
int ShaderProgramNoOp(ResNode* program, int value);

// Blur passes, on their current blur program. Taps go row by row over a w x h kernel centred on
// the texel (half a texel off centre along an even side); at most BLUR_MAX_TAPS.
enum { BLUR_MAX_TAPS = 64 };
// "uOffsets" (vec2 per tap: tap times step / target size; a step of 0 or less counts 1) and
// "uCount" (w x h); -1 for too many taps or no target size.
int BlurSetOffsets(int w, int h, int targetWidth, int targetHeight, int step);
// "uKernel": per tap the Gaussian of sigma at its offset, normalised to sum 1, times scale; -1 for
// too many taps.
int BlurSetGaussianKernel(int w, int h, float sigma, float scale);
// Post-effect uniforms: "uRGB" and "uBrightness" with level-1 colour correction, "uContrast" with
// the focus pass; the outline's "uColor" and "uExtrude".
void ShaderSetColorGrading(float brightness, float contrast, const float rgb[3]);
void ShaderSetOutlineParams(float extrusion, const float colour[4]);

// The uniform of the current program, for repeated setting through a handle; null when absent.
ShaderUniform* ShaderGetUniform(const char* name);
// The GL upload of n elements of a uniform from its cache.
void ShaderUploadUniform(const ShaderUniform* u, int n);
// Whether n bytes are equal; the sizes of one scalar or vector compared without a call.
inline bool UniformSameBytes(const void* a, const void* b, size_t n) {
  uint64_t x[2] = {0, 0}, y[2] = {0, 0};
  switch (n) {
    case 4:
    case 8:
    case 12:
    case 16:
      memcpy(x, a, n);
      memcpy(y, b, n);
      return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    default: return memcmp(a, b, n) == 0;
  }
}

// The cached set through a handle (same results as ShaderSetUniform).
inline int ShaderUniformSet(ShaderUniform* u, int type, int count, const void* data) {
  if (!u || count < 0) return -1;
  if (u->type != type || type == UNIFORM_NONE) {
    UniformCountRefusal(u->name);
    return -3;
  }
  int n = count < u->count ? count : u->count;
  size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(UniformTypeSize(type));
  if (bytes == 0 || UniformSameBytes(u->value, data, bytes)) return 0;
  memcpy(u->value, data, bytes);
  ShaderUploadUniform(u, n);
  return 0;
}

// ---- Uniform blocks ----------------------------------------------------------------------------
// The block's data size, 0 when there is no such block.
int UniformBlockGetSize(const char* block);
// Creates the variant when missing and uploads data (null or count 0: the whole copy); -1 null
// names or no block, -2 more bytes than the block, -4 no copy.
int UniformBlockUpdate(const char* block, const char* variant, const void* data, int count);
// Writes min(count, array size) elements of one member into the variant's copy (matrices column
// by column at the member's matrix stride), uploading the changed range when upload is set;
// -1 null names or count below 1, -2 no block, -3 no member, -4 type mismatch, -5 no variant.
int UniformBlockSetMember(const char* block, const char* variant, const char* member, int type,
                          int count, const void* data, int upload);
// Deletes a variant's buffer and copy; 0 also for an absent variant, -1 null names or no block.
int UniformBlockDeleteVariant(const char* block, const char* variant);
// Binds the program's block to a binding point (program null: the current one); -1 bad
// arguments or no program, -2 no such block.
int ShaderSetUniformBlockBinding(const char* program, const char* block, int point);
// Binds a variant at a point (-1: one chosen by the cache), then the program's block to it.
int ShaderBindUniformBlockVariant(const char* program, const char* block, const char* variant,
                                  int point);

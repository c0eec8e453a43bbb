// The uniform upload cache and the uniform-block variants.
#include "render/uniforms.h"

#include <cmath>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/alloc.h"
#include "objects/res.h"
#include "render/rendertarget.h"
#include "render/rstate.h"

// Keeps copies of uniform blocks in memory and sends them to GL buffers, and sets plain uniforms
// of the current program. A block is registered by name with its members; each named variant of it
// owns a data copy and a buffer, which EnsureVariant makes or grows when a write needs it.
// UniformBlockUpdate and UniformBlockSetMember compare new data with that copy, so a write that
// changes nothing can skip the upload. The blur, grading and outline setters compute or pick
// values and pass them on through ShaderSetUniform. The statistics here follow the live buffers,
// their bytes and the refused writes.
static UniformStats gStats;
UniformStats* UniformGetStats() { return &gStats; }

void UniformCountRefusal(const char* name) {
  gStats.refused++;
  // Only the last refused name is kept, cut to the size of the field.
  snprintf(gStats.refusedName, sizeof gStats.refusedName, "%s", name ? name : "");
}

// ---- Blocks --------------------------------------------------------------------------------------

ResNode* UniformBlockResource(const char* name) {
  ResNode* res = nullptr;
  if (!name || ResGetByName(name, RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION, &res) < 0)
    return nullptr;
  return res;
}

UniformBlock* UniformBlockFind(const char* name) {
  ResNode* res = UniformBlockResource(name);
  return res ? static_cast<UniformBlock*>(res->data) : nullptr;
}

UniformVariant* UniformBlockVariant(UniformBlock* block, const char* variant) {
  if (!block || !variant || block->variants.bucketCount <= 0) return nullptr;
  return static_cast<UniformVariant*>(HashTableGet(&block->variants, variant, nullptr));
}

// Programs that report a block of the same name share one UniformBlock. The first registration
// creates it; later ones only add scene bits, raise the size and add members not known yet.
int UniformBlockRegister(const char* name, const ShaderBlockLayout* layout, uint32_t sceneMask) {
  if (!name || !layout) return -1;
  ResNode* res = UniformBlockResource(name);
  if (res) {
    res->sceneMask |= sceneMask;
  } else {
    int rc =
        ResCreate(&res, RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION,
                  sizeof(ResNode) + sizeof(UniformBlock), RES_CREATE_UNLISTED, name, sceneMask);
    if (rc < 0) return rc;
    if (!res) return -1;
    // The block lies right behind its node in the same allocation, which is why the size asked for
    // covers both.
    res->data = res + 1;
    ShaderAddToGroup("shader_udboc", res);
    UniformBlock* block = static_cast<UniformBlock*>(res->data);
    HashTableCreate(&block->members, 64, MemAllocRes, MemFree);
    HashTableCreate(&block->variants, 64, MemAllocRes, MemFree);
  }
  UniformBlock* block = static_cast<UniformBlock*>(res->data);
  // Programs may report the block with more members (and a larger size): the block keeps the
  // largest, and each variant grows to it on its next write.
  if (layout->dataSize > block->dataSize) block->dataSize = layout->dataSize;
  for (int i = 0; i < layout->memberCount; ++i) {
    const ShaderBlockMember& m = layout->members[i];
    // The first report of a member stays, offset and strides included, so programs that share a
    // block must lay out its common members alike.
    if (HashTableFindEntry(&block->members, m.name)) continue;
    ShaderBlockMember copy = m;
    // A uniform index holds for one program only, so the shared copy carries none.
    copy.uniformIndex = -1;
    HashTableInsert(&block->members, m.name, &copy, sizeof copy);
  }
  return 0;
}

// Frees what a variant owns but leaves its entry in the table. The callers must drop the entry
// afterwards, because its size and storeSize still hold the old values and would mislead
// EnsureVariant.
static int FreeVariant(HashEntry* entry, void*) {
  UniformVariant* v = static_cast<UniformVariant*>(entry->value);
  if (v->buffer) {
    if (gGL->DeleteBuffers) gGL->DeleteBuffers(1, &v->buffer);
    gStats.buffers--;
    gStats.bytes -= v->size;
  }
  MemFree(v->data);
  v->data = nullptr;
  v->buffer = 0;
  return 0;
}

void UniformBlockRelease(UniformBlock* block) {
  if (!block) return;
  // Must come before the clear below: the entries hold the only record of the buffer names and
  // data pointers.
  if (block->variants.bucketCount > 0) HashTableForEach(&block->variants, FreeVariant, nullptr);
  HashTableClear(&block->variants);
  HashTableClear(&block->members);
}

int UniformBlockGetSize(const char* name) {
  UniformBlock* block = UniformBlockFind(name);
  return block ? block->dataSize : 0;
}

// The variant with its buffer and a copy of the block's current size. *fullStore is set when
// the buffer needs its whole store (none yet, or the copy grew); 0, or -4 when no copy can be
// made.
static int EnsureVariant(UniformBlock* block, const char* name, UniformVariant** out,
                         bool* fullStore) {
  *fullStore = false;
  UniformVariant* v = UniformBlockVariant(block, name);
  if (!v) {
    UniformVariant fresh{};
    if (HashTableInsert(&block->variants, name, &fresh, sizeof fresh) < 0) return -4;
    // The local value was only a template; the writes that follow must reach the entry in the
    // table, so it is looked up again.
    v = UniformBlockVariant(block, name);
  }
  if (!v->buffer) {
    gGL->GenBuffers(1, &v->buffer);
    gStats.buffers++;
  }
  // Covers a new variant as well as one made before the block grew. When a block goes from 64 to
  // 96 bytes, the first 64 are carried over and the rest start as zero.
  if (!v->data || v->size < block->dataSize) {
    uint8_t* data = static_cast<uint8_t*>(MemAllocRes(block->dataSize > 0 ? block->dataSize : 1));
    if (!data) return -4;
    memset(data, 0, block->dataSize > 0 ? block->dataSize : 1);
    if (v->data) memcpy(data, v->data, v->size);
    MemFree(v->data);
    v->data = data;
    // Adds only the growth: 32 for a step from 64 to 96, and the whole size for a new variant,
    // whose size is still 0.
    gStats.bytes += block->dataSize - v->size;
    v->size = block->dataSize;
  }
  *fullStore = v->storeSize != v->size;
  *out = v;
  return 0;
}

static void Upload(UniformVariant* v, bool fullStore, int offset, int bytes) {
  gGL->BindBuffer(GL_UNIFORM_BUFFER, v->buffer);
  // BufferSubData cannot enlarge a store, so a new or grown variant sends its whole copy through
  // BufferData. storeSize then matches size, and later writes send only their range.
  if (fullStore) {
    gGL->BufferData(GL_UNIFORM_BUFFER, v->size, v->data, GL_DYNAMIC_DRAW);
    v->storeSize = v->size;
  } else {
    gGL->BufferSubData(GL_UNIFORM_BUFFER, offset, bytes, v->data + offset);
  }
  // Clears the general binding only; the indexed binding points that programs read from keep their
  // buffers.
  gGL->BindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Replaces the first count bytes of a variant, which is created if the block has none of that
// name. Returns -1 for missing names or an unknown block, -2 for more bytes than the block holds
// and -4 when no copy can be made.
int UniformBlockUpdate(const char* blockName, const char* variant, const void* data, int count) {
  if (!blockName || !variant) return -1;
  UniformBlock* block = UniformBlockFind(blockName);
  if (!block) return -1;
  if (count > block->dataSize) return -2;
  UniformVariant* v = nullptr;
  bool fullStore = false;
  if (EnsureVariant(block, variant, &v, &fullStore) < 0) return -4;
  // Without data, the whole copy is uploaded as it stands.
  int bytes = v->size;
  if (data && count > 0) {
    // Equal bytes may skip the upload only when the buffer already has a store of the right size.
    if (memcmp(v->data, data, count) == 0 && !fullStore) return 0;
    memcpy(v->data, data, count);
    bytes = count;
  }
  Upload(v, fullStore, 0, bytes);
  return 0;
}

// Columns and rows of the matrix types (0 for the others).
static void MatrixShape(int type, int* cols, int* rows) {
  *cols = *rows = 0;
  switch (type) {
    case UNIFORM_MAT3:
      *cols = 3;
      *rows = 3;
      break;
    case UNIFORM_MAT3X4:
      *cols = 3;
      *rows = 4;
      break;
    case UNIFORM_MAT4X3:
      *cols = 4;
      *rows = 3;
      break;
    case UNIFORM_MAT4:
      *cols = 4;
      *rows = 4;
      break;
    default: break;
  }
}

// Converts tightly packed values to the member's layout inside the variant's copy. The checks fail
// in order from -1 for bad arguments to -5 for no copy; a type that differs from the member's is
// also counted as a refusal.
int UniformBlockSetMember(const char* blockName, const char* variant, const char* member, int type,
                          int count, const void* data, int upload) {
  if (!blockName || !variant || !member || !data || count < 1) return -1;
  UniformBlock* block = UniformBlockFind(blockName);
  if (!block) return -2;
  const ShaderBlockMember* m =
      static_cast<const ShaderBlockMember*>(HashTableGet(&block->members, member, nullptr));
  if (!m) return -3;
  if (m->type != type || type == UNIFORM_NONE) {
    UniformCountRefusal(member);
    return -4;
  }
  UniformVariant* v = nullptr;
  bool fullStore = false;
  if (EnsureVariant(block, variant, &v, &fullStore) < 0) return -5;

  // Limits the write to the member's array: 8 values for an array of 4 write 4. A member with
  // array size 0 still takes one element.
  const int n = count < m->arraySize ? count : (m->arraySize > 0 ? m->arraySize : 1);
  const int e = UniformTypeSize(type);
  int cols = 0, rows = 0;
  MatrixShape(type, &cols, &rows);
  // A matrix keeps its columns matrixStride bytes apart (std140: 16); other types are packed.
  const bool columns = cols > 0 && m->matrixStride > 0 && m->matrixStride != rows * 4;
  // A mat3 with a matrix stride of 16 is written as three pieces of 12 bytes, its source columns
  // at 0, 12 and 24 landing at 0, 16 and 32. A mat4 with the same stride has no gaps and goes in
  // one piece.
  const int piece = columns ? rows * 4 : e;  // bytes written at a time
  const int pieces = columns ? cols : 1;     // pieces per element
  const int pieceStep = columns ? m->matrixStride : e;
  // Without an array stride, elements follow each other directly: 48 bytes apart for that mat3.
  const int elemStep = m->arrayStride > 0 ? m->arrayStride : pieces * pieceStep;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  bool changed = false;
  int end = m->offset;
  for (int i = 0; i < n; ++i) {
    for (int p = 0; p < pieces; ++p) {
      const long at = static_cast<long>(m->offset) + static_cast<long>(i) * elemStep +
                      static_cast<long>(p) * pieceStep;
      if (at < 0 || at + piece > v->size) continue;  // never past the copy
      const uint8_t* from = src + static_cast<size_t>(i) * e + static_cast<size_t>(p) * piece;
      if (memcmp(v->data + at, from, piece) != 0) {
        memcpy(v->data + at, from, piece);
        changed = true;
      }
      // Unchanged pieces count too, so the upload is one range from the member's offset to its
      // last written byte. A mat3 at offset 64 ends at 64 + 32 + 12 = 108, which makes 44 bytes.
      if (at + piece > end) end = static_cast<int>(at + piece);
    }
  }
  // With upload 0 the change waits in the copy. Several members can be set this way and then sent
  // together by UniformBlockUpdate without data.
  if ((changed || fullStore) && upload) Upload(v, fullStore, m->offset, end - m->offset);
  return 0;
}

int UniformBlockDeleteVariant(const char* blockName, const char* variant) {
  if (!blockName || !variant) return -1;
  UniformBlock* block = UniformBlockFind(blockName);
  if (!block) return -1;
  HashEntry* entry = HashTableFindEntry(&block->variants, variant);
  // A variant that does not exist counts as deleted.
  if (!entry) return 0;
  FreeVariant(entry, nullptr);
  HashTableRemove(&block->variants, variant);
  return 0;
}

// ---- Uniforms of the current program -------------------------------------------------------------

void ShaderUploadUniform(const ShaderUniform* u, int n) {
  const GLfloat* f = static_cast<const GLfloat*>(u->value);
  // The glUniform calls write to the program in use, so u must belong to it. n counts array
  // elements, not floats, and GL_FALSE means the matrices are already stored column by column.
  switch (u->type) {
    case UNIFORM_INT: gGL->Uniform1iv(u->location, n, static_cast<const GLint*>(u->value)); break;
    case UNIFORM_FLOAT: gGL->Uniform1fv(u->location, n, f); break;
    case UNIFORM_VEC2: gGL->Uniform2fv(u->location, n, f); break;
    case UNIFORM_VEC3: gGL->Uniform3fv(u->location, n, f); break;
    case UNIFORM_VEC4: gGL->Uniform4fv(u->location, n, f); break;
    case UNIFORM_MAT3: gGL->UniformMatrix3fv(u->location, n, GL_FALSE, f); break;
    case UNIFORM_MAT3X4: gGL->UniformMatrix3x4fv(u->location, n, GL_FALSE, f); break;
    case UNIFORM_MAT4X3: gGL->UniformMatrix4x3fv(u->location, n, GL_FALSE, f); break;
    case UNIFORM_MAT4: gGL->UniformMatrix4fv(u->location, n, GL_FALSE, f); break;
    default: break;
  }
}

ShaderUniform* ShaderGetUniform(const char* name) {
  ShaderProgram* prog = RStateGet()->program;
  if (!prog || !name || prog->uniforms.bucketCount <= 0) return nullptr;
  return static_cast<ShaderUniform*>(HashTableGet(&prog->uniforms, name, nullptr));
}

int ShaderSetUniform(const char* name, int type, int count, const void* data) {
  if (!RStateGet()->program || !name || count < 0 || type < 0 || type > UNIFORM_MAT4) return -1;
  ShaderUniform* u = ShaderGetUniform(name);
  // Tested before the data pointer, so a uniform the program lacks gives -2 whatever the data.
  // GLSL compilers may drop unused uniforms, and the setters below simply ignore this result.
  if (!u) return -2;
  if (count > 0 && !data) return -1;
  return ShaderUniformSet(u, type, count, data);
}

int ShaderSetUniformFloat(const char* name, float value) {
  return ShaderSetUniform(name, UNIFORM_FLOAT, 1, &value);
}

int ShaderSetUniformInt(const char* name, int value) {
  return ShaderSetUniform(name, UNIFORM_INT, 1, &value);
}

int ShaderSetUniformMat4(const char* name, const float* m) {
  return ShaderSetUniform(name, UNIFORM_MAT4, 1, m);
}

int ShaderSetUniformFloatArray(const char* name, int count, const float* values) {
  return ShaderSetUniform(name, UNIFORM_FLOAT, count, values);
}

int ShaderHasUniform(const char* name) { return ShaderGetUniform(name) ? 1 : 0; }

int ShaderProgramNoOp(ResNode*, int) { return 0; }

// ---- Blur kernels and post-effect setters -------------------------------------------------------

namespace {
// The taps of a w x h kernel row by row, centred, shifted half a texel on an even side; false
// when there are more than BLUR_MAX_TAPS (or none).
bool BlurTaps(int w, int h, float (*taps)[2]) {
  if (w < 1 || h < 1 || w * h > BLUR_MAX_TAPS) return false;
  const float cx = (w % 2) ? 0.0f : 0.5f, cy = (h % 2) ? 0.0f : 0.5f;
  int n = 0;
  // Size 4 runs from -2 to 1 and the half-texel shift makes it -1.5, -0.5, 0.5 and 1.5; size 3
  // runs from -1 to 1 without a shift.
  for (int i = -(h / 2); i <= h - h / 2 - 1; i++) {
    for (int j = -(w / 2); j <= w - w / 2 - 1; j++, n++) {
      taps[n][0] = static_cast<float>(j) + cx;
      taps[n][1] = static_cast<float>(i) + cy;
    }
  }
  return true;
}

bool CurrentIsProgram() { return RStateGet()->program != nullptr; }
}  // namespace

// Sends the taps as texture-coordinate offsets. They come from BlurTaps in the same order as the
// weights of BlurSetGaussianKernel, so both must be set with the same w and h for each weight to
// meet its tap.
int BlurSetOffsets(int w, int h, int targetWidth, int targetHeight, int step) {
  float taps[BLUR_MAX_TAPS][2];
  if (!BlurTaps(w, h, taps) || targetWidth <= 0 || targetHeight <= 0) return -1;
  const float s = static_cast<float>(step > 0 ? step : 1);
  // Size of one step in texture coordinates: step 2 on a target 512 wide gives 2 / 512, about
  // 0.0039. A step of 0 or less counts as 1.
  const float dx = s / static_cast<float>(targetWidth), dy = s / static_cast<float>(targetHeight);
  const int n = w * h;
  for (int k = 0; k < n; k++) {
    taps[k][0] *= dx;
    taps[k][1] *= dy;
  }
  if (CurrentIsProgram()) ShaderSetUniform("uOffsets", UNIFORM_VEC2, n, taps);
  ShaderSetUniformInt("uCount", n);
  return 0;
}

namespace {
// The kernels computed last, by their arguments: the post effects set the same few every frame,
// and their weights cost a Gaussian a tap.
struct KernelMemo {
  int w = 0, h = 0;  // 0: empty
  // Kept as bits so that the lookup is an exact match; a NaN sigma, which never equals itself as a
  // float, still finds its entry.
  uint32_t sigmaBits = 0, scaleBits = 0;
  float weights[BLUR_MAX_TAPS];
};
KernelMemo gKernels[4];
// The slots are refilled in turn, so a fifth different kernel replaces the oldest, even if that
// one was used a moment ago.
int gKernelNext = 0;

uint32_t BitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// The weights of a w x h kernel (at most BLUR_MAX_TAPS taps).
const float* KernelWeights(int w, int h, float sigma, float scale) {
  const uint32_t sigmaBits = BitsOf(sigma), scaleBits = BitsOf(scale);
  for (const KernelMemo& m : gKernels) {
    if (m.w == w && m.h == h && m.sigmaBits == sigmaBits && m.scaleBits == scaleBits)
      return m.weights;
  }
  // The result points into this slot and holds only until the slot is refilled, so callers should
  // use it at once.
  KernelMemo& m = gKernels[gKernelNext];
  gKernelNext = (gKernelNext + 1) % 4;
  float taps[BLUR_MAX_TAPS][2];
  BlurTaps(w, h, taps);
  const int n = w * h;
  float* weights = m.weights;
  // Distances are taken relative to the nearest taps, which the normalisation below allows: a
  // tiny sigma then cannot underflow every weight, and sigma 0 is its limit, the whole scale on
  // the centre tap (shared equally by the middle taps of an even kernel). The taps are centred,
  // so the nearest lie half a texel off on each even side.
  const float cx = (w % 2) ? 0.0f : 0.5f, cy = (h % 2) ? 0.0f : 0.5f;
  const float nearest = cx * cx + cy * cy;
  const bool gaussian = sigma != 0.0f && std::isfinite(sigma);
  const float twoSigmaSquared = 2.0f * sigma * sigma;
  double sum = 0;
  for (int k = 0; k < n; k++) {
    // In a 3 x 3 kernel nearest is 0 and a corner has d = 2; in a 2 x 2 kernel nearest is 0.5, so
    // all four taps have d = 0 and share the scale equally.
    const float d = taps[k][0] * taps[k][0] + taps[k][1] * taps[k][1] - nearest;
    if (gaussian)
      weights[k] = expf(-d / twoSigmaSquared);
    else
      weights[k] = sigma == 0.0f && d <= 0.0f ? 1.0f : 0.0f;
    if (!std::isfinite(weights[k])) weights[k] = 0.0f;
    sum += weights[k];
  }
  for (int k = 0; k < n; k++) {
    // Makes the weights add up to scale. For 3 x 1 taps with sigma 1, the raw 0.607, 1 and 0.607
    // sum to 2.213, and scale 1 turns them into 0.274, 0.452 and 0.274. A NaN or infinite sigma
    // leaves the sum at 0 and gives an all-zero kernel.
    weights[k] = sum > 0 ? static_cast<float>(weights[k] / sum * scale) : 0.0f;
  }
  m.w = w;
  m.h = h;
  m.sigmaBits = sigmaBits;
  m.scaleBits = scaleBits;
  return weights;
}
}  // namespace

int BlurSetGaussianKernel(int w, int h, float sigma, float scale) {
  // KernelWeights fills arrays of BLUR_MAX_TAPS and does not check the size itself, so it has to
  // be checked here.
  if (w < 1 || h < 1 || w * h > BLUR_MAX_TAPS) return -1;
  ShaderSetUniformFloatArray("uKernel", w * h, KernelWeights(w, h, sigma, scale));
  return 0;
}

// Each value is sent only while its setting in the render configuration is on; otherwise the
// uniform keeps what it had.
void ShaderSetColorGrading(float brightness, float contrast, const float rgb[3]) {
  const RenderConfig* c = RenderGetConfig();
  if (c->levels == 1) {
    if (rgb) ShaderSetUniform("uRGB", UNIFORM_VEC3, 1, rgb);
    ShaderSetUniformFloat("uBrightness", brightness);
  }
  if (c->focus) ShaderSetUniformFloat("uContrast", contrast);
}

void ShaderSetOutlineParams(float extrusion, const float colour[4]) {
  // A null colour leaves the colour set earlier in place.
  if (colour) ShaderSetUniform("uColor", UNIFORM_VEC4, 1, colour);
  ShaderSetUniformFloat("uExtrude", extrusion);
}

int ShaderSetUniformBlockBinding(const char* programName, const char* blockName, int point) {
  if (!blockName || point < 0 || point > RStateGet()->bindingPoints) return -1;
  ShaderProgram* prog =
      programName ? ShaderProgramOf(ResFind(nullptr, programName, RESSUB_SHADERPROGRAM, nullptr))
                  : RStateGet()->program;
  if (!prog) return -1;
  ShaderBlockLayout* layout =
      prog->blocks.bucketCount > 0
          ? static_cast<ShaderBlockLayout*>(HashTableGet(&prog->blocks, blockName, nullptr))
          : nullptr;
  if (!layout) return -2;
  // layout->binding mirrors the program's state in GL to spare repeated calls, so the two must
  // change together.
  if (layout->binding != point) {
    gGL->UniformBlockBinding(prog->glProgram, layout->blockIndex, point);
    layout->binding = point;
  }
  return 0;
}

int ShaderBindUniformBlockVariant(const char* programName, const char* blockName,
                                  const char* variant, int point) {
  // A program reads a variant only when the buffer and the program's block sit on the same binding
  // point. The buffer is bound first, and the point that call returns, not the one asked for, is
  // given to the block.
  int bound = RStateBindUniformBlockVariant(point, blockName, variant);
  if (bound < 0) return -1;
  return ShaderSetUniformBlockBinding(programName, blockName, bound);
}

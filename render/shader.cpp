// Shader programs: the ".shader" loader, the program tables and the built-in program table.
#include "render/shader.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shaderops.h"
#include "render/uniforms.h"
#include "render/video.h"

// ---- Types ---------------------------------------------------------------------------------------

int UniformTypeFromGL(GLenum glType) {
  // Samplers count as integers because a sampler uniform is set to a texture unit number. A type
  // not listed here gives UNIFORM_NONE.
  switch (glType) {
    case GL_INT:
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW: return UNIFORM_INT;
    case GL_FLOAT: return UNIFORM_FLOAT;
    case GL_FLOAT_VEC2: return UNIFORM_VEC2;
    case GL_FLOAT_VEC3: return UNIFORM_VEC3;
    case GL_FLOAT_VEC4: return UNIFORM_VEC4;
    case GL_FLOAT_MAT3: return UNIFORM_MAT3;
    case GL_FLOAT_MAT3x4: return UNIFORM_MAT3X4;
    case GL_FLOAT_MAT4x3: return UNIFORM_MAT4X3;
    case GL_FLOAT_MAT4: return UNIFORM_MAT4;
    default: return UNIFORM_NONE;
  }
}

// Cuts the last "[...]" in place when the name ends in ']': "uMats[0]" becomes "uMats", while
// "uLights[2].pos" stays whole because its index is not at the end.
void ShaderStripArraySuffix(char* name, int length) {
  if (!name || length < 2 || name[length - 1] != ']') return;
  for (int i = length - 2; i >= 0; --i) {
    if (name[i] == '[') {
      name[i] = 0;
      return;
    }
  }
}

ShaderProgram* ShaderProgramOf(ResNode* res) {
  // The type and sub-type tests guard the cast below; callers can pass null or another kind of
  // resource and get null back.
  if (!res || res->lnk.type != OBJ_NODE_RESOURCE || res->lnk.sub != RESSUB_SHADERPROGRAM) {
    return nullptr;
  }
  return static_cast<ShaderProgram*>(res->data);
}

// ---- The built-in table --------------------------------------------------------------------------

static const int8_t kSlots224448[8] = {2, 2, 4, 4, 4, 4, 8, 8};
// Each entry is the light kind a slot accepts (2 directional, 4 point, 8 spot); RStateAddLight
// fills the slots by it and Pack skips the members of a 0 slot.
static const int8_t kSlots2[8] = {2, 0, 0, 0, 0, 0, 0, 0};
static const int8_t kSlots222[8] = {2, 2, 2, 0, 0, 0, 0, 0};
// Not the same as a null pointer in a row: null leaves the program's pattern at -1, which accepts
// any kind, while this one declares no slots at all.
static const int8_t kSlotsNone[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// The position of a name is its row number. BuiltinTableInit uses fixed positions (the first five,
// 11 to 33, 38 to 46) and RStateUseBuiltinProgram takes a row number, so a name inserted in the
// middle shifts them all.
static const char* const kBuiltinNames[SHADER_BUILTIN_COUNT] = {
    "shaderS",
    "shaderSA",
    "shaderS_sk",
    "shaderC",
    "shaderC_sk",
    "shader0",
    "shader0_sk",
    "shader1",
    "shader1_sk",
    "shader2",
    "shader2_sk",
    "shader3",
    "shader3_sk",
    "shader4",
    "shader4_sk",
    "shader5",
    "shader5_sk",
    "shader5p",
    "shader6",
    "shader7",
    "shader7_sk",
    "shader7_prelight_a",
    "shader7_prelight_b",
    "shader7_sk_prelight_a",
    "shader7_sk_prelight_b",
    "shaderD7_sk",
    "shader8",
    "shader9",
    "shader9_sk",
    "shader10",
    "shader10p",
    "shader10_sk",
    "shader12",
    "shader12_sk",
    "shader13",
    "shader13_sk",
    "shader16",
    "shader16_sk",
    "shader33",
    "shader33_sk",
    "shader35",
    "shader35_sk",
    "shader36",
    "shader37",
    "shader37_sk",
    "shader37_prelight_a",
    "shader37_sk_prelight_a",
    "shaderD4",
    "shaderD4_sk",
    "shaderD5",
    "shaderD5_sk",
    "shaderD5p",
    "shaderD8",
    "shaderD9",
    "shaderD9_sk",
    "shaderD10",
    "shaderD10_sk",
    "shaderD12",
    "shaderD12_sk",
    "shaderD14",
    "shaderD16",
    "shaderD16_sk",
    "shaderD17",
    "shaderDHemiAmbient",
    "shaderDAmbient",
    "shaderDDir",
    "shaderDDirShad",
    "shaderDPoint",
    "shaderDSpot",
    "shaderDShadow",
    "shaderDMerge",
    "shaderDPointGeo",
    "shaderDSpotGeo",
    "shaderD_SSAO",
    "shaderD_SSAOblur",
    "shaderD_SSR",
    "shaderPixSwizzle",
    "shader100",
    "shader100a",
    "shader100b",
    "shader101",
    "shader102",
    "shader103",
    "shader103b",
    "shader104",
    "shader105",
    "shader106",
    "shader106_sk",
    "shader107",
    "shader108",
    "shader108b",
    "shader109",
    "shader110",
    "shader111",
    "shader112",
    "shaderD112",
    "shader112_legacy",
    "shader113",
    "shader114",
    "shader115",
    "shader116",
    "shader117",
    "shader118",
    "shader119",
    "shader120",
    "shader121",
    "shader122",
    "shader123",
    "shader203",
    "shader204",
    "shader205",
    "shaderD21",
    "shaderD21_sk",
    "shaderProjShad",
    "shaderProjShad_sk",
};

// Each row's program pointer is filled by the load in ShaderSysInit and set back to null by
// ShaderFreeResource, so a row never keeps a freed resource.
static BuiltinProgram gBuiltin[SHADER_BUILTIN_COUNT];
static bool gBuiltinReady;

// Compares names one by one and gives -1 for an unknown one. The table set-up indexes with the
// result directly, so the names it uses must be spelled as in kBuiltinNames.
static int BuiltinIndex(const char* name) {
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i)
    if (strcmp(kBuiltinNames[i], name) == 0) return i;
  return -1;
}

static void SetOrder(uint8_t order, std::initializer_list<const char*> names) {
  for (const char* n : names) gBuiltin[BuiltinIndex(n)].drawOrder = order;
}

// Both ends of the range are included.
static void SetSlots(const int8_t* slots, int first, int last) {
  for (int i = first; i <= last; ++i) gBuiltin[i].lightSlots = slots;
}

static void BuiltinTableInit() {
  if (gBuiltinReady) return;
  // Set before the work, so a ShaderBuiltin or ShaderFindBuiltin call made while the columns are
  // being installed returns at once instead of starting the set-up again.
  gBuiltinReady = true;
  for (int i = 0; i < SHADER_BUILTIN_COUNT; ++i) {
    BuiltinProgram& row = gBuiltin[i];
    snprintf(row.name, sizeof row.name, "%s", kBuiltinNames[i]);
    // Defaults for every row; the calls below then override single rows, so this loop has to run
    // first.
    row.drawOrder = 128;
    row.load = 1;
    row.lightSlots = i <= 4 ? nullptr : kSlotsNone;  // the first five: any light type
  }
  // These rows are passed over by the start-up build. BuiltinProgramSetEnabled can switch them on
  // before it.
  for (const char* n : {"shader101", "shader102", "shader104", "shader107", "shader110",
                        "shader111", "shader114"}) {
    gBuiltin[BuiltinIndex(n)].load = 0;
  }
  // TakeRow merges these bits into the features that the uniform and block scans found.
  gBuiltin[BuiltinIndex("shader108")].featureFlags = 0x4;
  gBuiltin[BuiltinIndex("shader108b")].featureFlags = 0x4;
  gBuiltin[BuiltinIndex("shader118")].featureFlags = 0x6;
  SetOrder(124, {"shader1_sk"});
  SetOrder(125, {"shader1", "shader5_sk", "shader7_sk", "shader7_sk_prelight_a",
                 "shader7_sk_prelight_b", "shaderD7_sk", "shader9_sk", "shader10_sk", "shader12_sk",
                 "shader16_sk", "shader35_sk", "shader37_sk", "shader37_sk_prelight_a",
                 "shaderD4_sk", "shaderD5_sk", "shaderD9_sk", "shaderD10_sk", "shaderD16_sk"});
  SetOrder(126, {"shader4_sk"});
  SetOrder(127, {"shaderS_sk", "shaderC_sk", "shader3_sk", "shader13_sk", "shader33_sk"});
  SetOrder(129, {"shaderD12", "shaderD12_sk"});
  SetOrder(132, {"shader108", "shader108b", "shader118", "shader119", "shader120", "shader121"});
  // Goes by table position, so "shader103b" and "shader106_sk" inside the range are covered too.
  for (int i = BuiltinIndex("shader101"); i <= BuiltinIndex("shader107"); ++i)
    gBuiltin[i].drawOrder = 254;
  SetOrder(254, {"shader112", "shaderD112", "shader112_legacy", "shader113", "shader114"});
  SetOrder(255, {"shader2", "shader2_sk"});
  // Rows 11 to 33 run from "shader3" to "shader12_sk".
  SetSlots(kSlots224448, 11, 33);
  for (const char* n : {"shader16", "shader16_sk", "shaderD5p", "shaderD8", "shaderD14",
                        "shaderD17", "shader101", "shader112", "shader112_legacy"}) {
    gBuiltin[BuiltinIndex(n)].lightSlots = kSlots224448;
  }
  SetSlots(kSlots2, BuiltinIndex("shader13"), BuiltinIndex("shader13_sk"));
  // Rows 38 to 46 run from "shader33" to "shader37_sk_prelight_a".
  SetSlots(kSlots222, 38, 46);
  gBuiltin[BuiltinIndex("shader114")].lightSlots = kSlots222;
  MeshDrawInstallBuiltins();  // the draw column
  ShaderOpsInstall();         // the bind, unbind, set-up and finish columns
}

BuiltinProgram* ShaderBuiltin(int n) {
  BuiltinTableInit();
  return n >= 0 && n < SHADER_BUILTIN_COUNT ? &gBuiltin[n] : nullptr;
}

BuiltinProgram* ShaderFindBuiltin(const char* name) {
  if (!name) return nullptr;
  BuiltinTableInit();
  int i = BuiltinIndex(name);
  return i >= 0 ? &gBuiltin[i] : nullptr;
}

// A name starting with '*' changes every row, and an unknown name changes nothing yet still
// returns 0. ShaderSysInit reads the flag, so a call after it has no effect on programs already
// built.
int BuiltinProgramSetEnabled(const char* name, int flag) {
  if (!name) return -1;
  // The table must be filled before the flag is written, or the later set-up would put its own
  // default over it.
  BuiltinTableInit();
  if (name[0] == '*') {
    for (BuiltinProgram& row : gBuiltin) row.load = flag;
  } else if (BuiltinProgram* row = ShaderFindBuiltin(name)) {
    row->load = flag;
  }
  return 0;
}

// ---- Defines and callbacks -----------------------------------------------------------------------

static std::string gDefines;
// A bucket count of 0 means the table does not exist yet; it is created by the first registration
// or by ShaderSysInit, whichever comes first.
static HashTable gCallbacks;

static const char* const kDefineNames[] = {
    "PLATFORM_ATI",
    "PLATFORM_NVIDIA",
    "USE_NOISE_FILTER",
    "USE_BLOOM",
    "USE_GLOW",
    "USE_GLOW_LEGACY",
    "USE_BLURD_IMAGE",
    "USE_DEPTH_OF_FIELD",
    "USE_RADIAL_BLUR",
    "USE_ODR_OUTLINES",
    "USE_COLOR_CORRECTION",
    "USE_COLOR_CORRECTION_PLUS",
    "USE_HSV_CORRECTION",
    "USE_MOTION_BLUR",
    "USE_NOISE_TEX",
    "NOISE_TEX_WIDTH",
    "NOISE_TEX_HEIGHT",
    "USE_SHADMAPS",
    "NUM_SHADMAP_SPLITS",
    "NUM_SHADMAP_TEXTURES",
    "SHADMAP_TEX_RES",
    "SHADMAP_WIDTH",
    "SHADMAP_HEIGHT",
    "SHADMAP_STABLE_CAM",
    "SHADMAP_HW_PCF",
    "SHADMAP_PCF_X",
    "USE_REFLECTIONS",
    "MAX_SKEL_MATS",
    "MAX_LIGHTGROUPS",
    "ENABLE_LIGHT_DISCRETIZATION",
    "USE_SSR",
    "USE_HDR",
};

// The value of a define from the pipeline settings (0 for those this build does not have).
static int DefineValue(const char* name, const RenderConfig* cfg) {
  // The vendor defines are answered before the settings are needed, so they hold even when there
  // is no pipeline configuration.
  const uint32_t vendor = VidGetVendorFlags();
  if (strcmp(name, "PLATFORM_ATI") == 0) return (vendor & VID_VENDOR_ATI) ? 1 : 0;
  if (strcmp(name, "PLATFORM_NVIDIA") == 0) return (vendor & VID_VENDOR_NVIDIA) ? 1 : 0;
  if (!cfg) return 0;
  const struct {
    const char* name;
    int value;
  } kValues[] = {
      {"USE_BLOOM", cfg->bloom},
      {"USE_GLOW", cfg->glow},
      {"USE_DEPTH_OF_FIELD", cfg->focus},
      {"USE_RADIAL_BLUR", cfg->radialBlur},
      {"USE_ODR_OUTLINES", cfg->outlines},
      {"USE_COLOR_CORRECTION", cfg->levels},
      {"USE_COLOR_CORRECTION_PLUS", cfg->levels && cfg->levelsGamma},
      {"USE_BLURD_IMAGE", cfg->focus},
      {"USE_HSV_CORRECTION", cfg->saturation},
      {"USE_NOISE_TEX", cfg->noise},
      {"NOISE_TEX_WIDTH", cfg->noiseWidth},
      {"NOISE_TEX_HEIGHT", cfg->noiseHeight},
      {"USE_SHADMAPS", cfg->shadows},
      {"NUM_SHADMAP_SPLITS", cfg->shadowSplits},
      {"SHADMAP_TEX_RES", cfg->shadowMapSize},
      {"USE_REFLECTIONS", cfg->reflections},
      {"ENABLE_LIGHT_DISCRETIZATION", cfg->discretizeOn},
      {"USE_SSR", cfg->ssr},
      {"USE_HDR", cfg->hdrColour},
  };
  for (const auto& v : kValues)
    if (strcmp(v.name, name) == 0) return v.value;
  // A listed name without a row above, such as "MAX_SKEL_MATS", is still defined, with the value
  // 0, so a shader can test it with #if.
  return 0;
}

const char* ShaderDefines() {
  // The text is built once and reused. A changed pipeline setting reaches the shaders only after
  // ShaderDefinesReset and a rebuild, and the returned pointer must not be kept across that reset.
  if (!gDefines.empty()) return gDefines.c_str();
  const RenderConfig* cfg = RenderGetConfig();
  char line[96];
  for (const char* name : kDefineNames) {
    snprintf(line, sizeof line, "#define %s %d\n", name, DefineValue(name, cfg));
    gDefines += line;
  }
  // Written with %f because it is a real number: 0.5 becomes "0.500000", which GLSL reads as a
  // float.
  snprintf(line, sizeof line, "#define %s %f\n", "ALPHA_TEST_THRESHOLD",
           cfg ? cfg->alphaTestThreshold : 0.0f);
  gDefines += line;
  return gDefines.c_str();
}

void ShaderDefinesReset() { gDefines.clear(); }

int ShaderRegisterCallback(const char* name, void* function) {
  if (!name || !function) return -1;
  if (gCallbacks.bucketCount <= 0) HashTableCreate(&gCallbacks, 1024, MemAllocRes, MemFree);
  return HashTableInsert(&gCallbacks, name, function, 0) < 0 ? -1 : 0;
}

void* ShaderFindCallback(const char* name) {
  // A lookup before any registration must not touch the table, which has no buckets yet.
  if (!name || gCallbacks.bucketCount <= 0) return nullptr;
  return HashTableGet(&gCallbacks, name, nullptr);
}

// ---- Resources -----------------------------------------------------------------------------------

static ResNode* FindGroup(const char* name) {
  ResNode* group = nullptr;
  ResGetByName(name, RESSUB_GROUP, &group);
  return group;
}

// Appends a resource under a group, or to the all-resources list when the group is missing.
void ShaderAddToGroup(const char* group, ResNode* res) {
  if (ResNode* g = FindGroup(group))
    IListAppend(ResChildList(g), &res->lnk);
  else
    ResAddToList(res);
}

static int CreateGroup(const char* name) {
  // An existing group is left as it is, so ShaderSysInit can run a second time.
  if (FindGroup(name)) return 0;
  ResNode* group = nullptr;
  int rc = ResCreate(&group, RESSUB_GROUP, sizeof(ResNode), RES_CREATE_CHILDREN, name, 1);
  if (rc < 0) return rc;
  return group ? 0 : -1;
}

// A uniform's table entry, its record and the record's value cache share one block: the programs
// built at the start have about a thousand uniforms, and two small blocks apiece (a table's own
// entry and its copy of the record) would crowd the pool of the smallest blocks.
struct UniformRecord {
  HashEntry entry;        // first: the entry's address is the block's
  ShaderUniform uniform;  // the cache of a base entry follows
};
// ShaderProgramClearTables and AddUniformEntry free a record through its entry's address, which
// works only while the entry is the first member.
static_assert(offsetof(UniformRecord, entry) == 0, "the entry opens the block");

void ShaderProgramClearTables(ShaderProgram* prog) {
  if (!prog) return;
  // The entries are gathered first and freed only after the table is cleared, because neither the
  // walk nor the clearing may meet freed memory. An array element's value points into its base
  // entry's block, so base and elements have to go together.
  std::vector<HashEntry*> held;
  HashTableForEach(
      &prog->uniforms,
      [](HashEntry* e, void* user) {
        static_cast<std::vector<HashEntry*>*>(user)->push_back(e);
        return 0;
      },
      &held);
  HashTableClear(&prog->uniforms);
  for (HashEntry* e : held) MemFree(e);
  HashTableClear(&prog->blocks);
}

void ShaderFreeResource(ResNode* res) {
  if (!res || !res->data) return;
  switch (res->lnk.sub) {
    case RESSUB_SHADER: {
      ShaderObject* obj = static_cast<ShaderObject*>(res->data);
      // GL keeps a shader that is still attached to a program until that program lets go of it, so
      // this does not break a linked program.
      if (obj->glShader > 0 && gGL->DeleteShader) gGL->DeleteShader(obj->glShader);
      obj->glShader = 0;
      break;
    }
    case RESSUB_SHADERPROGRAM: {
      ShaderProgram* prog = static_cast<ShaderProgram*>(res->data);
      // Must come before the GL program is deleted and the tables are cleared: making no program
      // current runs the old program's unbind operation, which still needs the record.
      if (RStateGet()->programRes == res) RStateUseProgram(nullptr, 0);
      if (prog->glProgram > 0 && gGL->DeleteProgram) gGL->DeleteProgram(prog->glProgram);
      prog->glProgram = 0;
      ShaderProgramClearTables(prog);
      // The rows hold plain pointers to program resources, so a row that names this one would be
      // left dangling.
      for (BuiltinProgram& row : gBuiltin)
        if (row.program == res) row.program = nullptr;
      break;
    }
    case RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION:
      UniformBlockRelease(static_cast<UniformBlock*>(res->data));
      break;
    default: break;
  }
}

ResNode* ShaderFindObject(int stage, const char* file) {
  if (!file) return nullptr;
  // The n-th shader object of the resources, in list order.
  for (int n = 0;; ++n) {
    int k = n;
    ResNode* res = ResFind(ResGetList(), nullptr, RESSUB_SHADER, &k);
    if (!res) return nullptr;
    ShaderObject* obj = static_cast<ShaderObject*>(res->data);
    // The stored file is the program name given to Link, not the path of a source file.
    if (obj && obj->stage == stage && strcmp(obj->file, file) == 0) return res;
  }
}

int ShaderProgramGLName(const char* pattern) {
  ResNode* first = ResGetList();
  if (!first) return -1;
  ResNode* res = ResFind(first, pattern, RESSUB_SHADERPROGRAM, nullptr);
  ShaderProgram* prog = ShaderProgramOf(res);
  return prog ? prog->glProgram : -1;
}

// ---- Scanning ------------------------------------------------------------------------------------

static GLint BindingPointCount() {
  // Before RStateInit has read the limits the cached count is 0, so the GL is asked directly. The
  // result is capped at the size of the binding array in the render state.
  GLint count = RStateGet()->bindingPoints;
  if (count <= 0 && gGL->GetIntegerv) {
    gGL->GetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &count);
    if (count > RSTATE_MAX_BINDING_POINTS) count = RSTATE_MAX_BINDING_POINTS;
  }
  return count;
}

// The light blocks share point 7, so only one of them can be bound at a time. The points for
// matrices, fog, shadows and lights must match those the render state binds its variants to.
int ShaderBlockBindingPoint(const char* name) {
  static const struct {
    const char* name;
    int point;
  } kPoints[] = {
      {"uStandardModelViewProjMatrixData", 3},
      {"uStandardTextureMatrixData", 4},
      {"uFogData", 5},
      {"uShadMapData", 6},
      {"uLightData", 7},
      {"uSpotLightData", 7},
      {"uSpotLightDataGeo", 7},
      {"uPointLightData", 7},
      {"uPointLightDataGeo", 7},
      {"uHemiAmbientLightData", 7},
      {"uSkelMatsData", 8},
      {"uSSAO_Data", 9},
  };
  if (!name) return -1;
  for (const auto& p : kPoints)
    if (strcmp(p.name, name) == 0) return p.point;
  // A block outside the list is not an error: ShaderProgramAddBlock registers it and leaves its
  // binding alone.
  return -1;
}

// A zeroed uniform record named name with cacheBytes of cache behind it, in the program's table
// (replacing an entry of that name); null when there is no memory.
static ShaderUniform* AddUniformEntry(ShaderProgram* prog, const char* name, size_t cacheBytes) {
  // One allocation holds the entry, the record and the value cache, so a single MemFree releases
  // them all.
  auto* block = static_cast<UniformRecord*>(MemAllocRes(sizeof(UniformRecord) + cacheBytes));
  if (!block) return nullptr;
  // A zeroed cache agrees with GL, where a freshly linked program's uniforms start at 0 unless the
  // shader gives them an initial value.
  memset(static_cast<void*>(block), 0, sizeof(UniformRecord) + cacheBytes);
  ShaderUniform* u = &block->uniform;
  snprintf(u->name, sizeof u->name, "%s", name);
  // Looks up the name as cut to the record's size, so two names that become equal by the cut
  // replace each other. The old block is freed here once the table no longer refers to it.
  if (HashEntry* old = HashTableFindEntry(&prog->uniforms, u->name)) {
    HashTableRemove(&prog->uniforms, u->name);
    MemFree(old);
  }
  if (HashTableInsertHeld(&prog->uniforms, &block->entry, u->name, u) < 0) {
    MemFree(block);
    return nullptr;
  }
  return u;
}

int ShaderProgramAddUniform(ResNode* program, const char* name, int type, int count) {
  // A null program means the current one.
  if (!program) program = RStateGet()->programRes;
  ShaderProgram* prog = ShaderProgramOf(program);
  if (!prog || !name || type < 0 || type > UNIFORM_MAT4 || count < 0) return -1;
  char base[SHADER_NAME_SIZE];
  snprintf(base, sizeof base, "%s", name);
  // GL reports an array as "name[0]"; the base entry goes by the bare name and the elements get
  // entries of their own below.
  if (count > 1) ShaderStripArraySuffix(base, static_cast<int>(strlen(base)));
  GLint location = gGL->GetUniformLocation(prog->glProgram, base);
  // Members of uniform blocks have no location, so they end here and never enter the uniform
  // table.
  if (location < 0) return -1;
  const int elem = UniformTypeSize(type);
  // The cache covers the whole array: count elements of the type's size.
  ShaderUniform* stored = AddUniformEntry(prog, base, static_cast<size_t>(count) * elem);
  if (!stored) return -2;
  stored->location = location;
  stored->type = type;
  stored->count = count;
  // The cache starts directly behind the record, in the same block.
  stored->value = stored + 1;
  if (count <= 1) return 0;
  for (int i = 0; i < count; ++i) {
    char element[SHADER_NAME_SIZE];
    snprintf(element, sizeof element, "%s[%d]", base, i);
    const GLint at = gGL->GetUniformLocation(prog->glProgram, element);
    // An element without a location gets no entry, but the ones after it are still tried.
    if (at < 0) continue;
    ShaderUniform* e = AddUniformEntry(prog, element, 0);
    if (!e) return -2;
    e->location = at;
    e->type = type;
    e->count = 1;
    // An element owns no cache and points into the array's: with 16-byte elements, element 3
    // starts at byte 48. Setting by element or by array therefore works on the same memory.
    e->value = static_cast<uint8_t*>(stored->value) + static_cast<size_t>(i) * elem;
  }
  return 0;
}

static void SetFlagByName(ShaderProgram* prog, const char* name) {
  static const struct {
    const char* name;
    uint32_t flag;
    bool feature;
  } kNames[] = {
      {"uModelViewProjectionMatrix", SHADER_STD_MVP, false},
      {"uModelViewMatrix", SHADER_STD_MODELVIEW, false},
      {"uModelViewNormalMatrix", SHADER_STD_NORMAL, false},
      {"uProjectionMatrix", SHADER_STD_PROJECTION, false},
      {"uTextureMatrix0", 0x100000, false},
      {"uTextureMatrix1", 0x200000, false},
      {"uTextureMatrix2", 0x400000, false},
      {"uTextureMatrix3", 0x800000, false},
      {"uBloomParams", SHADER_FEAT_BLOOM, true},
      {"uGlowParams", SHADER_FEAT_GLOW, true},
      {"uSpecExponent", SHADER_FEAT_SPECULAR, true},
  };
  for (const auto& n : kNames) {
    if (strcmp(n.name, name) != 0) continue;
    // Features decide which material setters act on the program; the standard flags tell the
    // matrix upload what the program wants.
    if (n.feature)
      prog->featureFlags |= static_cast<int>(n.flag);
    else
      prog->stdFlags |= n.flag;
  }
}

int ShaderProgramScanUniforms(ResNode* program) {
  ShaderProgram* prog = ShaderProgramOf(program);
  if (!prog) return -1;
  GLint count = 0;
  gGL->GetProgramiv(prog->glProgram, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {};
    GLint size = 0;
    GLenum glType = 0;
    gGL->GetActiveUniform(prog->glProgram, i, sizeof name, nullptr, &size, &glType, name);
    // The result is not checked, because block members are expected to be turned down here. The
    // flag test below still sees their names.
    ShaderProgramAddUniform(program, name, UniformTypeFromGL(glType), size);
    char bare[256];
    snprintf(bare, sizeof bare, "%s", name);
    // Stripped whatever the array size, so that "uTextureMatrix0[0]" would also match its plain
    // name in the flag table.
    ShaderStripArraySuffix(bare, static_cast<int>(strlen(bare)));
    SetFlagByName(prog, bare);
  }
  GLint blocks = 0;
  gGL->GetProgramiv(prog->glProgram, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint i = 0; i < blocks; ++i) {
    char name[256] = {};
    gGL->GetActiveUniformBlockName(prog->glProgram, i, sizeof name, nullptr, name);
    ShaderProgramAddBlock(program, name);
  }
  return 0;
}

int ShaderProgramScanAttributes(ResNode* program) {
  ShaderProgram* prog = ShaderProgramOf(program);
  if (!prog) return -1;
  GLint count = 0;
  gGL->GetProgramiv(prog->glProgram, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[64] = {};
    GLint size = 0;
    GLenum type = 0;
    gGL->GetActiveAttrib(prog->glProgram, i, sizeof name, nullptr, &size, &type, name);
    GLint location = gGL->GetAttribLocation(prog->glProgram, name);
    // One bit per location, the form in which the render state enables attribute arrays. Built-in
    // inputs such as gl_VertexID report location -1 and are left out.
    if (location >= 0) prog->attribMask |= 1u << (location % 32);
  }
  return 0;
}

// A block's layout as the GL reports it for a linked program: the ShaderBlockLayout with its
// members behind it in record; the block's index, or GL_INVALID_INDEX when it has no such block.
static GLuint BlockRecord(GLuint program_, const char* blockName, std::vector<uint8_t>* record) {
  GLuint index = gGL->GetUniformBlockIndex(program_, blockName);
  if (index == GL_INVALID_INDEX) return index;
  GLint dataSize = 0, memberCount = 0;
  gGL->GetActiveUniformBlockiv(program_, index, GL_UNIFORM_BLOCK_DATA_SIZE, &dataSize);
  gGL->GetActiveUniformBlockiv(program_, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &memberCount);
  if (memberCount < 0) memberCount = 0;
  // One spare element keeps the arrays non-empty for a block without members.
  std::vector<GLint> indices(memberCount + 1), types(memberCount + 1), sizes(memberCount + 1),
      offsets(memberCount + 1), strides(memberCount + 1), matStrides(memberCount + 1);
  if (memberCount > 0) {
    gGL->GetActiveUniformBlockiv(program_, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                 indices.data());
    // GL hands the indices out as signed integers but takes them back as unsigned; the bits are
    // the same.
    const GLuint* idx = reinterpret_cast<const GLuint*>(indices.data());
    gGL->GetActiveUniformsiv(program_, memberCount, idx, GL_UNIFORM_TYPE, types.data());
    gGL->GetActiveUniformsiv(program_, memberCount, idx, GL_UNIFORM_SIZE, sizes.data());
    gGL->GetActiveUniformsiv(program_, memberCount, idx, GL_UNIFORM_OFFSET, offsets.data());
    gGL->GetActiveUniformsiv(program_, memberCount, idx, GL_UNIFORM_ARRAY_STRIDE, strides.data());
    gGL->GetActiveUniformsiv(program_, memberCount, idx, GL_UNIFORM_MATRIX_STRIDE,
                             matStrides.data());
  }
  ShaderBlockLayout head{};
  snprintf(head.name, sizeof head.name, "%s", blockName);
  head.blockIndex = static_cast<int>(index);
  head.dataSize = dataSize;
  // -1 means no binding point assigned; ShaderProgramAddBlock compares against it before binding.
  head.binding = -1;
  head.memberCount = memberCount;
  std::vector<ShaderBlockMember> members(memberCount + 1);
  for (GLint i = 0; i < memberCount; ++i) {
    ShaderBlockMember& m = members[i];
    gGL->GetActiveUniformName(program_, indices[i], sizeof m.name, nullptr, m.name);
    // Array members are stored under their bare name. A name such as "uLights[2].pos" keeps its
    // index, which is the form the light upload writes.
    if (sizes[i] > 1) ShaderStripArraySuffix(m.name, static_cast<int>(strlen(m.name)));
    m.uniformIndex = indices[i];
    m.offset = offsets[i];
    m.arrayStride = strides[i];
    m.matrixStride = matStrides[i];
    m.type = UniformTypeFromGL(types[i]);
    m.arraySize = sizes[i];
  }
  // The entry with its members stored behind it.
  const size_t bytes = sizeof(ShaderBlockLayout) + sizeof(ShaderBlockMember) * memberCount;
  record->assign(bytes, 0);
  // The members pointer in this copy is still null. It can be set only once the record has reached
  // its final address in the table.
  memcpy(record->data(), &head, sizeof head);
  if (memberCount > 0)
    memcpy(record->data() + sizeof head, members.data(), sizeof(ShaderBlockMember) * memberCount);
  return index;
}

int ShaderProgramAddBlock(ResNode* program, const char* blockName) {
  if (!program) program = RStateGet()->programRes;
  ShaderProgram* prog = ShaderProgramOf(program);
  if (!prog || !blockName) return -1;
  const GLuint program_ = static_cast<GLuint>(prog->glProgram);
  std::vector<uint8_t> record;
  const GLuint index = BlockRecord(program_, blockName, &record);
  if (index == GL_INVALID_INDEX) return -1;
  int rc =
      HashTableInsert(&prog->blocks, blockName, record.data(), static_cast<int32_t>(record.size()));
  if (rc < 0) return rc;
  // The local record goes away on return, so the layout is fetched back from the table, and the
  // pointers below refer to the stored copy.
  ShaderBlockLayout* layout =
      static_cast<ShaderBlockLayout*>(HashTableGet(&prog->blocks, blockName, nullptr));
  // The members lie directly behind the header, as BlockRecord laid them out.
  layout->members = reinterpret_cast<ShaderBlockMember*>(layout + 1);
  UniformBlockRegister(blockName, layout, program->sceneMask);

  const int point = ShaderBlockBindingPoint(blockName);
  // Blocks without a standard point stop here: they are registered but set no flags.
  if (point < 0) return 0;
  // The binding is a property of the linked program, so it is set once here and drawing only has
  // to bind buffers to the point.
  if (BindingPointCount() >= point && layout->binding != point) {
    gGL->UniformBlockBinding(program_, index, point);
    layout->binding = point;
  }
  // These flags open the matching setters: RStateSetFog, for example, does nothing for a program
  // without the fog feature.
  if (strcmp(blockName, "uFogData") == 0)
    prog->featureFlags |= SHADER_FEAT_FOG;
  else if (strcmp(blockName, "uLightData") == 0)
    prog->featureFlags |= SHADER_FEAT_SPECULAR;
  else if (strcmp(blockName, "uShadMapData") == 0)
    prog->featureFlags |= SHADER_FEAT_SHADOWS;
  else if (strcmp(blockName, "uSkelMatsData") == 0)
    prog->featureFlags |= SHADER_FEAT_SKINNED;
  else if (point == 3)
    prog->stdFlags |= SHADER_STD_MATRIX_BLOCK;
  else if (point == 4)
    prog->stdFlags |= SHADER_STD_TEXMAT_BLOCK;
  return 0;
}

// The buckets of a program's two tables: the most whose array fits one 2048-byte pool block with
// 8-byte pointers (as 256 four-byte buckets did on 32 bits); 256 would take an 8192-byte block
// each, and the start's programs would fill that pool.
static const int kTableBuckets = (2048 - MMS_HEADER_SIZE) / static_cast<int>(sizeof(HashEntry*));

// The program resource of *slot reused (taken out of its group) or a new one, appended to the
// group "shaderprograms"; 0 or ResCreate's code.
static int ProgramResource(ResNode** slot, const char* name, ResNode** out) {
  ResNode* res = slot ? *slot : nullptr;
  // A slot holding some other kind of resource is not reused; a new program resource is made
  // instead.
  if (res && !ShaderProgramOf(res)) res = nullptr;
  if (res) {
    // Taken out of its list first, because it is appended to the group again below and a node can
    // be linked in only one place.
    IListUnlink(&res->lnk);
  } else {
    int rc = ResCreate(&res, RESSUB_SHADERPROGRAM, sizeof(ResNode) + sizeof(ShaderProgram),
                       RES_CREATE_CHILDREN | RES_CREATE_UNLISTED, name, 0);
    if (rc < 0) return rc;
    if (!res) return -1;
    // The record sits behind the node in the same allocation, which the size passed to ResCreate
    // allows for.
    res->data = res + 1;
  }
  ShaderAddToGroup("shaderprograms", res);
  *out = res;
  return 0;
}

// The columns a program takes from its built-in row (when its name has one).
static void TakeRow(ShaderProgram* prog, const char* name) {
  // -1 accepts any light kind, and stays in force for programs outside the table and for rows
  // without a slot list.
  memset(prog->lightSlots, -1, sizeof prog->lightSlots);
  if (const BuiltinProgram* row = ShaderFindBuiltin(name)) {
    // Merged rather than assigned: the scans have already set feature bits, and this runs after
    // them.
    prog->featureFlags |= row->featureFlags;
    prog->drawOrder = row->drawOrder;
    prog->bind = row->bind;
    prog->unbind = row->unbind;
    prog->setup = row->setup;
    prog->draw = row->draw;
    prog->finish = row->finish;
    if (row->lightSlots) memcpy(prog->lightSlots, row->lightSlots, sizeof prog->lightSlots);
  } else if (const BuiltinProgram* standard = ShaderFindBuiltin("shader0")) {
    // A program of the data set outside the table draws its meshes the standard way.
    prog->drawOrder = standard->drawOrder;
    prog->draw = standard->draw;
  }
}

static void ResetProgram(ShaderProgram* prog, GLuint glProgram) {
  prog->glProgram = static_cast<int>(glProgram);
  prog->featureFlags = 0;
  prog->drawOrder = 128;
  // The operations of an earlier build are dropped first, so a program that no longer matches a
  // row does not keep that row's functions.
  prog->bind = prog->unbind = nullptr;
  prog->setup = prog->draw = prog->finish = nullptr;
  ShaderProgramClearTables(prog);
}

// Fills a program from its linked GL program: the tables, the scans and the row's columns.
static void FillProgram(ResNode* res, const char* name, const char* description, GLuint glProgram) {
  ShaderProgram* prog = static_cast<ShaderProgram*>(res->data);
  // Releases the entries of an earlier build before the tables are created anew; the scans then
  // need both the new tables and the GL name set here.
  ResetProgram(prog, glProgram);
  HashTableCreate(&prog->uniforms, kTableBuckets, MemAllocRes, MemFree);
  HashTableCreate(&prog->blocks, kTableBuckets, MemAllocRes, MemFree);
  ShaderProgramScanUniforms(res);
  ShaderProgramScanAttributes(res);
  TakeRow(prog, name);
  snprintf(prog->description, sizeof prog->description, "%s", description ? description : "");
}

int ShaderProgramCreate(ResNode** slot, const char* name, const char* description,
                        GLuint glProgram) {
  ResNode* res = nullptr;
  const int rc = ProgramResource(slot, name, &res);
  if (rc < 0) return rc;
  FillProgram(res, name, description, glProgram);
  // The caller's slot is written only on success, so a failure leaves what it held.
  if (slot) *slot = res;
  return 0;
}

// ---- Compiling -----------------------------------------------------------------------------------

static void LogInfo(const char* what, GLuint name, bool program) {
  // Zero-filled, so a missing GL function or an empty log leaves text[0] at 0 and nothing is
  // printed. A longer log is cut at 2047 characters.
  char text[2048] = {};
  GLsizei length = 0;
  if (program) {
    if (gGL->GetProgramInfoLog) gGL->GetProgramInfoLog(name, sizeof text, &length, text);
  } else if (gGL->GetShaderInfoLog) {
    gGL->GetShaderInfoLog(name, sizeof text, &length, text);
  }
  if (text[0]) GameLog("%s: %s\n", what, text);
}

int ShaderCompile(GLuint* out, const char* source, GLenum stage) {
  if (!out) return -1;
  GLuint shader = gGL->CreateShader(stage);
  if (static_cast<GLint>(shader) <= 0) return -2;
  // The version line must come first in GLSL, so the defines follow it. They put 1 + 32 + 1 = 34
  // lines before the stage's own text, and line numbers in the driver's messages may be shifted by
  // that much.
  const GLchar* strings[3] = {"#version 150 core\n", ShaderDefines(), source ? source : ""};
  gGL->ShaderSource(shader, 3, strings, nullptr);
  gGL->CompileShader(shader);
  GLint status = 0;
  gGL->GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == 1) {
    *out = shader;
    return 0;
  }
  LogInfo(stage == GL_VERTEX_SHADER ? "Vertex shader compile" : "Fragment shader compile", shader,
          false);
  // A shader that failed to compile is deleted here and *out is 0, so the caller has nothing to
  // release.
  gGL->DeleteShader(shader);
  *out = 0;
  return -3;
}

// ---- The ".shader" file --------------------------------------------------------------------------

namespace {

struct ShaderFile {
  // Kept in file order with repeats, since a key may occur several times: each stage can list
  // several files, which are joined in this order.
  std::vector<std::pair<std::string, std::string>> lines;  // key, value

  void Parse(const char* text, int length) {
    static const char* const kKeys[] = {"Name:",       "Descr:",    "PreProcessor:", "VertShader:",
                                        "FragShader:", "VertData:", "UniformData:"};
    const char* end = text + length;
    for (const char* p = text; p < end;) {
      // A last line without a newline ends at the end of the text, so it is read like the others.
      const char* eol = static_cast<const char*>(memchr(p, '\n', end - p));
      if (!eol) eol = end;
      std::string line(p, eol);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      for (const char* key : kKeys) {
        size_t n = strlen(key);
        // A key counts only at the very start of a line; indented lines and unknown keys are
        // dropped. "VertShader: common/a.glsl" gives the value "common/a.glsl".
        if (line.compare(0, n, key) != 0) continue;
        size_t v = n;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        lines.emplace_back(key, line.substr(v));
        break;
      }
      p = eol + 1;
    }
  }
  // Gives just the first line of a key; code that needs the repeats walks the lines itself.
  const std::string* First(const char* key) const {
    for (const auto& l : lines)
      if (l.first == key) return &l.second;
    return nullptr;
  }
};

// Finds a file of the category (its path in path) and loads its text; 0 or a negative code.
int LoadText(const char* subFolder, const char* file, std::string* out,
             char (&path)[FILEACCESS_PATH_MAX]) {
  int rc = FileAccess_FindFile("SHADERS", subFolder, file, path, sizeof path);
  if (rc < 0) return rc;
  void* buffer = nullptr;
  int length = 0;
  // The loader allocates with the malloc passed here, so the buffer is released with free below.
  rc = FileAccess_LoadPath("SHADERS", path, &buffer, &length, malloc, free, 1);
  if (rc < 0 || !buffer) return rc < 0 ? rc : -1;
  const char* bytes = static_cast<const char*>(buffer);
  out->assign(bytes, strnlen(bytes, static_cast<size_t>(length)));  // text ends at a NUL
  free(buffer);
  return 0;
}

int LoadText(const char* subFolder, const char* file, std::string* out) {
  char path[FILEACCESS_PATH_MAX];
  return LoadText(subFolder, file, out, path);
}

// Runs of spaces and tabs count as one separator, so no empty word comes out: "  a   b " gives "a"
// and "b".
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Builds one stage's source from the PreProcessor lines and the listed files.
int StageSource(const ShaderFile& file, const char* key, std::string* source) {
  // Every PreProcessor line goes into both stages ahead of the files, cut to 127 characters.
  // ShaderCompile later puts the version and the common defines before it all.
  for (const auto& l : file.lines)
    if (l.first == "PreProcessor:") *source += l.second.substr(0, 127) + "\n";
  for (const auto& l : file.lines) {
    if (l.first != key) continue;
    std::string value = l.second;
    // Splits at the last slash of either kind: "common\lib\a.glsl" gives the folder "common/lib"
    // and the name "a.glsl". Without a slash the folder is passed as null.
    size_t slash = value.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : value.substr(0, slash);
    std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
    for (char& c : folder)
      if (c == '\\') c = '/';
    const char* sub = folder.empty() ? nullptr : folder.c_str();
    char path[FILEACCESS_PATH_MAX] = {};
    std::string text;
    // One missing file fails the whole stage. A stage with no files listed is not caught here; the
    // compiler or linker has to report it.
    if (LoadText(sub, name.c_str(), &text, path) < 0) return SHADER_ERR_LOAD;
    *source += std::string("// BEGIN SOURCE FILE: ") + path + "\n";
    *source += text;
    *source += std::string("// END SOURCE FILE: ") + path + "\n\n";
  }
  return 0;
}

void MarkForDelete(const char* name, int sub) {
  ResNode* res = nullptr;
  // Only marks the resource; nothing is freed until the caller runs ResFreeDeferred.
  if (ResGetByName(name, sub, &res) == 0) ResMarkForDelete(res);
}

void MarkChildren(ResNode* res) {
  if (!res || !(res->lnk.flags & RES_FLAG_CHILDREN)) return;
  IListNode* head = ResChildList(res);
  // The list is circular through its head, so the walk ends back at the head or at a node of type
  // 0.
  for (IListNode* n = head->next; n != head && n->type != 0; n = n->next)
    ResMarkForDelete(ResFromNode(n));
}

// The "UniformData:" lines' initial values, set on the program (the GL's current one).
void ApplyUniformData(const ShaderFile& file, ShaderProgram* prog) {
  if (!prog || prog->uniforms.bucketCount <= 0) return;
  for (const auto& l : file.lines) {
    if (l.first != "UniformData:") continue;
    std::vector<std::string> w = Words(l.second);
    // A line reads type, name, value, as in "float uScale 0.5"; shorter lines and names the
    // program does not have are passed over.
    if (w.size() < 3) continue;
    ShaderUniform* u =
        static_cast<ShaderUniform*>(HashTableGet(&prog->uniforms, w[1].c_str(), nullptr));
    if (!u) continue;
    // Only the start of the type word is compared, and it must agree with the uniform's own type.
    // Samplers count as int, so "int uTex 2" points a sampler at texture unit 2.
    if (w[0].compare(0, 3, "int") == 0 && u->type == UNIFORM_INT) {
      int value = static_cast<int>(strtol(w[2].c_str(), nullptr, 10));
      ShaderUniformSet(u, UNIFORM_INT, 1, &value);
    } else if (w[0].compare(0, 5, "float") == 0 && u->type == UNIFORM_FLOAT) {
      float value = static_cast<float>(strtod(w[2].c_str(), nullptr));
      ShaderUniformSet(u, UNIFORM_FLOAT, 1, &value);
    }
  }
}

// Colour numbers for the known output names, set before linking. GL ignores names a shader does
// not declare, so the whole list suits any program, though one shader cannot use two names with
// the same number, such as out_Bloom and out_Glow.
const struct {
  const char* name;
  GLuint color;
} kOutputs[] = {
    {"out_Color", 0},  {"out_Bloom", 1},  {"out_Glow", 1},   {"out_Color0", 0},
    {"out_Color1", 1}, {"out_Color2", 2}, {"out_Color3", 3}, {"out_GBuff0", 0},
    {"out_GBuff1", 1}, {"out_GBuff2", 2}, {"out_GBuff3", 3}, {"out_GBuff4", 4},
};

}  // namespace

namespace {

// A program's file with both stages' sources, ready to compile.
struct Prepared {
  ShaderFile file;
  std::string source[2];
  // Relies on the "Name:" line being there; Prepare refuses a file without one.
  std::string ShortName() const { return file.First("Name:")->substr(0, SHADER_NAME_SIZE - 1); }
  const char* Description() const {
    const std::string* descr = file.First("Descr:");
    return descr ? descr->c_str() : "";
  }
};

// Reads "<name>.shader" and the sources of both stages; 0 or the loader's code.
int Prepare(const char* name, Prepared* p) {
  std::string text;
  // All files are read before any GL object is made, so a missing file costs no clean-up and
  // leaves an existing GL program untouched.
  if (LoadText(nullptr, (std::string(name) + ".shader").c_str(), &text) < 0) return SHADER_ERR_LOAD;
  p->file.Parse(text.data(), static_cast<int>(text.size()));
  if (!p->file.First("Name:")) return SHADER_ERR_NO_NAME;
  // Stage 0 is the vertex shader and 1 the fragment shader, the same numbering as in ShaderObject
  // and Link.
  for (int stage = 0; stage < 2; ++stage) {
    const int code =
        StageSource(p->file, stage == 0 ? "VertShader:" : "FragShader:", &p->source[stage]);
    if (code < 0) return code;
  }
  return 0;
}

// Compiles both stages (each owned by a shader-object resource "<name>_vert", "<name>_frag") and
// links them into a new GL program, deleting old's; 0 or a negative code. *lastShader is a stage
// not yet owned by a resource, *glProgram the program made.
int Link(const char* name, const Prepared& p, ShaderProgram* old, GLuint* glProgram,
         GLuint* lastShader) {
  char objName[SHADER_NAME_SIZE + 8];
  GLuint shaders[2] = {0, 0};
  for (int stage = 0; stage < 2; ++stage) {
    GLuint& shader = shaders[stage];
    if (ShaderCompile(&shader, p.source[stage].c_str(),
                      stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER) < 0) {
      // ShaderCompile has already deleted the failed shader, and an earlier stage belongs to its
      // resource, so there is nothing for Fail to delete.
      return SHADER_ERR_BUILD;
    }
    *lastShader = shader;
    snprintf(objName, sizeof objName, "%s_%s", name, stage == 0 ? "vert" : "frag");
    ResNode* res = nullptr;
    int rc = ResCreate(&res, RESSUB_SHADER, sizeof(ResNode) + sizeof(ShaderObject),
                       RES_CREATE_UNLISTED, objName, 0);
    // Here *lastShader still names the new shader, which no resource owns yet, so Fail deletes it.
    if (rc < 0 || !res) return rc < 0 ? rc : -1;
    res->data = res + 1;
    ShaderObject* obj = static_cast<ShaderObject*>(res->data);
    obj->stage = static_cast<uint8_t>(stage);
    snprintf(obj->file, sizeof obj->file, "%s", name);
    obj->glShader = static_cast<int>(shader);
    ShaderAddToGroup("shaders", res);
    *lastShader = 0;  // owned by its resource from here
  }
  *glProgram = gGL->CreateProgram();
  // The old GL program goes only after both new stages have compiled: a compile error leaves it
  // usable, while a link error comes too late for that. The zero tells ShaderProgramLoad which
  // case it is.
  if (old && old->glProgram > 0) {
    gGL->DeleteProgram(old->glProgram);
    old->glProgram = 0;
  }
  for (GLuint shader : shaders) gGL->AttachShader(*glProgram, shader);
  if (static_cast<GLint>(*glProgram) <= 0) return 0;
  for (const auto& l : p.file.lines) {
    if (l.first != "VertData:") continue;
    std::vector<std::string> w = Words(l.second);
    if (w.size() < 2) return SHADER_ERR_BUILD;
    // "aPos 0" puts the attribute aPos at location 0. GL applies such bindings at link time, so
    // they have to precede LinkProgram.
    gGL->BindAttribLocation(*glProgram, static_cast<GLuint>(atoi(w[1].c_str())), w[0].c_str());
  }
  for (const auto& o : kOutputs) gGL->BindFragDataLocation(*glProgram, o.color, o.name);
  gGL->LinkProgram(*glProgram);
  GLint status = 0;
  gGL->GetProgramiv(*glProgram, GL_LINK_STATUS, &status);
  if (status != 1) {
    LogInfo("Shader program link", *glProgram, true);
    return SHADER_ERR_BUILD;
  }
  return 0;
}

// Logs a failed load and deletes what it made; returns the code.
int Fail(const char* name, int code, GLuint lastShader, GLuint glProgram) {
  ShaderProgram* current = RStateGet()->program;
  // Brings GL back to the program the render state holds as current, so that its cache and GL
  // agree after the failure.
  if (gGL->UseProgram) gGL->UseProgram(current ? current->glProgram : 0);
  GameLog("Failed to load shader: %s (ec=%d, shdr=%d, prgm=%d)\n", name, code,
          static_cast<int>(lastShader), static_cast<int>(glProgram));
  if (static_cast<GLint>(glProgram) > 0) gGL->DeleteProgram(glProgram);
  if (static_cast<GLint>(lastShader) > 0) gGL->DeleteShader(lastShader);
  return code;
}

}  // namespace

int ShaderProgramLoad(ResNode** slotIn, const char* name, int reload) {
  if (!name) return SHADER_ERR_LOAD;
  ResNode* local = nullptr;
  // A caller without a slot gets a local one, so the code below can work through the slot either
  // way.
  ResNode** slot = slotIn ? slotIn : &local;
  char objName[SHADER_NAME_SIZE + 8];
  if (*slot || reload) {
    // A reload without a known resource looks it up by name, so that the existing resource is
    // rebuilt and pointers to it stay valid.
    if (!*slot) *slot = ResFind(nullptr, name, RESSUB_SHADERPROGRAM, nullptr);
    snprintf(objName, sizeof objName, "%s_frag", name);
    MarkForDelete(objName, RESSUB_SHADER);
    snprintf(objName, sizeof objName, "%s_vert", name);
    MarkForDelete(objName, RESSUB_SHADER);
    MarkChildren(*slot);
    // The old stage objects have to be gone before Link creates new ones under the same names.
    ResFreeDeferred();
  }
  // A program rebuilt while current stops being current first, as a freed one does: the render
  // state keeps the current resource and skips making it current again, so the old GL program
  // would stay in use and take the initial values and every later uniform. It is made current
  // again once rebuilt (or, when the load fails, while it still has a GL program).
  ResNode* const previous = RStateGet()->programRes;
  if (previous && previous == *slot) RStateUseProgram(nullptr, 0);
  Prepared p;
  GLuint lastShader = 0, glProgram = 0;
  int code = Prepare(name, &p);
  if (code == 0) code = Link(name, p, ShaderProgramOf(*slot), &glProgram, &lastShader);
  // The resource takes its name from the "Name:" line, not from the file name, and that name also
  // picks the built-in row.
  if (code == 0)
    code = ShaderProgramCreate(slot, p.ShortName().c_str(), p.Description(), glProgram);
  if (code != 0) {
    const ShaderProgram* kept = ShaderProgramOf(previous);
    // Only possible when the failure came before Link deleted the old GL program; otherwise no
    // program is made current again.
    if (kept && kept->glProgram > 0) RStateUseProgram(previous, 0);
    return Fail(name, code, lastShader, glProgram);
  }
  if (glProgram > 0) {
    // Uniforms are set on the program in use, so the new one is made current for its initial
    // values and the earlier one, or none, is put back afterwards.
    RStateUseProgram(*slot, 0);
    ApplyUniformData(p.file, RStateGet()->program);
    RStateUseProgram(previous, 0);
  }
  return 0;
}

// The third argument is ignored; an occupied slot makes this a rebuild.
int ShaderLoadForRes(ResNode** out, const char* name, int) {
  return ShaderProgramLoad(out, name, 0);
}

int ShaderUnloadFile(ResNode* program, const char* file) {
  // The children are marked before the file is read, so they stay marked even when the file cannot
  // be loaded and the deferred free below is not reached.
  MarkChildren(program);
  std::string text;
  if (!file || LoadText(nullptr, (std::string(file) + ".shader").c_str(), &text) < 0)
    return SHADER_ERR_LOAD;
  ShaderFile parsed;
  parsed.Parse(text.data(), static_cast<int>(text.size()));
  // The file is parsed only to learn which stages it names; their shader objects are then found by
  // stage and program name.
  if (parsed.First("VertShader:")) ResMarkForDelete(ShaderFindObject(0, file));
  if (parsed.First("FragShader:")) ResMarkForDelete(ShaderFindObject(1, file));
  ResFreeDeferred();
  return 0;
}

int ShaderSysInit() {
  ShaderDefines();
  if (gCallbacks.bucketCount <= 0 && HashTableCreate(&gCallbacks, 1024, MemAllocRes, MemFree) < 0)
    return -3;
  // The groups must exist before the first program is built, or ShaderAddToGroup would put the
  // resources into the general list.
  for (const char* group : {"shaders", "shaderprograms", "shader_udboc"}) {
    int rc = CreateGroup(group);
    if (rc < 0) return rc;
  }
  BuiltinTableInit();
  // Every program is compiled and linked here, so that none costs a frame at its first use and
  // one that does not build is reported at the start. A failure is logged by the load and leaves
  // its row empty; a second start builds the programs again into their resources.
  for (BuiltinProgram& row : gBuiltin) {
    // The row's own pointer is the slot: null on the first start, and on a second one the resource
    // to rebuild. The result is not checked, so one broken program does not stop the others.
    if (row.load) ShaderProgramLoad(&row.program, row.name, 0);
  }
  return 0;
}

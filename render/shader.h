// Shader programs: ".shader" files (category "SHADERS") compiled and linked into GL programs,
// their active uniforms, attributes and uniform blocks scanned into tables, the uniform blocks
// registered by name (render/uniforms), and the fixed table of built-in programs with their draw
// order, feature flags, program operations and light-slot patterns. Shader objects, programs and
// uniform blocks are resources in the groups "shaders", "shaderprograms" and "shader_udboc".
// Depends on: render/glapi, render/rstate (the current program), render/uniforms (block
// registration), render/rendertarget (the pipeline settings of the defines), objects/res,
// core/filelookup, core/hashtable, core/gamelog.
#pragma once
#include <stdint.h>

#include "core/hashtable.h"
#include "render/glapi.h"

struct Obj;
struct ResNode;

// Uniform type codes, shared by programs, blocks and the uniform setters.
enum UniformType {
  UNIFORM_NONE = 0,  // unsupported
  UNIFORM_INT = 1,   // int and the samplers
  UNIFORM_FLOAT = 2,
  UNIFORM_VEC2 = 3,
  UNIFORM_VEC3 = 4,
  UNIFORM_VEC4 = 5,
  UNIFORM_MAT3 = 6,
  UNIFORM_MAT3X4 = 7,
  UNIFORM_MAT4X3 = 8,
  UNIFORM_MAT4 = 9,
  UNIFORM_TYPE_COUNT = 10,
};
// The bytes of one element of a type (0 for an unknown code).
inline int UniformTypeSize(int type) {
  static const int kSize[UNIFORM_TYPE_COUNT] = {0, 4, 4, 8, 12, 16, 36, 48, 48, 64};
  return type >= 0 && type < UNIFORM_TYPE_COUNT ? kSize[type] : 0;
}
// The type code of a GL type.
int UniformTypeFromGL(GLenum glType);

enum { SHADER_NAME_SIZE = 64 };

// One uniform of a program. An array has its base entry (count elements, the cache behind the
// entry) and one entry per element "name[i]" whose value points into the base entry's cache.
struct ShaderUniform {
  char name[SHADER_NAME_SIZE];
  int location;
  int type;
  int count;
  void* value;  // the last uploaded value: count elements of the type's size
};

// One member of a uniform block, as the GL reports it.
struct ShaderBlockMember {
  char name[SHADER_NAME_SIZE];  // an array's trailing "[0]" removed
  int uniformIndex;             // -1 in a UniformBlock's copy
  int offset;                   // bytes into the block
  int arrayStride;              // bytes between array elements (0 for a plain member)
  int matrixStride;             // bytes between the columns of a matrix (std140: 16)
  int type;
  int arraySize;
};

// One uniform block of a program.
struct ShaderBlockLayout {
  char name[SHADER_NAME_SIZE];
  int blockIndex;
  int dataSize;
  int binding;  // -1 until a fixed binding point is assigned
  int memberCount;
  ShaderBlockMember* members;  // stored behind the entry
};

// Program operations: bind and unbind get (program resource, draw flags); the bind operation's
// result is what RStateUseProgram returns. Set-up, draw and finish get (program resource,
// object, draw flags); their results are ignored.
typedef int (*ShaderBindFn)(ResNode* program, uint32_t drawFlags);
typedef int (*ShaderObjectFn)(ResNode* program, Obj* object, uint32_t drawFlags);

// Feature flags of a program.
enum {
  SHADER_FEAT_SHADOWS = 0x1,
  SHADER_FEAT_BLOOM = 0x2,
  SHADER_FEAT_GLOW = 0x4,
  SHADER_FEAT_SPECULAR = 0x8,
  SHADER_FEAT_FOG = 0x10,
  SHADER_FEAT_SKINNED = 0x20,
};
// Standard-uniform flags of a program.
enum {
  SHADER_STD_MVP = 0x1,
  SHADER_STD_MODELVIEW = 0x2,
  SHADER_STD_NORMAL = 0x4,
  SHADER_STD_PROJECTION = 0x8,
  SHADER_STD_TEXMAT0 = 0x100000,  // 0x200000, 0x400000, 0x800000: texture matrices 1 to 3
  SHADER_STD_MATRIX_BLOCK = 0x10000000,
  SHADER_STD_TEXMAT_BLOCK = 0x20000000,
};

// The payload of a program resource (RESSUB_SHADERPROGRAM).
struct ShaderProgram {
  char description[SHADER_NAME_SIZE];
  int glProgram;
  int featureFlags;
  uint8_t drawOrder;  // default 128
  ShaderBindFn bind, unbind;
  ShaderObjectFn setup, draw, finish;
  int8_t lightSlots[8];  // -1 any light type, 0 unused, 2, 4 or 8 only that type
  HashTable uniforms;    // name -> ShaderUniform (owned)
  HashTable blocks;      // name -> ShaderBlockLayout (owned)
  uint32_t attribMask;   // bit (location mod 32) per active attribute
  uint32_t stdFlags;
};

// The payload of a shader-object resource (RESSUB_SHADER), named "<file>_vert" or "<file>_frag".
struct ShaderObject {
  uint8_t stage;  // 0 vertex, 1 fragment
  char file[SHADER_NAME_SIZE];
  int glShader;
};

// The program of a resource, or null when it is not a program resource with a payload.
ShaderProgram* ShaderProgramOf(ResNode* res);

// The built-in program table.
enum { SHADER_BUILTIN_COUNT = 115 };
struct BuiltinProgram {
  char name[SHADER_NAME_SIZE];
  int featureFlags;
  uint8_t drawOrder;
  ShaderBindFn bind, unbind;
  ShaderObjectFn setup, draw, finish;
  const int8_t* lightSlots;  // null: eight times -1
  int load;                  // loaded by ShaderSysInit
  ResNode* program;          // the loaded program, null until loaded
};
// Row n (0 to 114) of the table, null outside it. The draw paths fill their operation columns
// through it before the programs load.
BuiltinProgram* ShaderBuiltin(int n);
// The row of a name (exact), or null.
BuiltinProgram* ShaderFindBuiltin(const char* name);
// Sets the load flag of a row ("*..." every row); -1 for a null name, else 0.
int BuiltinProgramSetEnabled(const char* name, int flag);

// Failure codes of the loader.
enum {
  SHADER_ERR_LOAD = -9293,     // the ".shader" file or a source file cannot be loaded
  SHADER_ERR_NO_NAME = -9288,  // no "Name:" line
  SHADER_ERR_BUILD = -9596,    // a compile, a link, an attribute binding or an attachment failed
};

// Start of the shader system: the defines text, the callback registry, the three resource groups,
// then every built-in row with its load flag, compiled and linked (ShaderProgramLoad; a failure is
// logged and leaves the row empty); 0, -3 for the registry, or ResCreate's code.
int ShaderSysInit();
// The defines text prepended to every stage, built on first use from the pipeline settings
// (render/rendertarget; PLATFORM_ATI and PLATFORM_NVIDIA from the vendor flags).
const char* ShaderDefines();
// Forgets the defines text (the next use builds it again).
void ShaderDefinesReset();
// Registers a function for the programs that look one up by name; -1 for null arguments, else 0.
int ShaderRegisterCallback(const char* name, void* function);
void* ShaderFindCallback(const char* name);
// Loads "<name>.shader" into *slot (slot may be null); 0 or a negative code (logged).
int ShaderProgramLoad(ResNode** slot, const char* name, int reload);
// The resource services' loader (the slot form of ShaderProgramLoad without reload).
int ShaderLoadForRes(ResNode** out, const char* name, int options);
// Compiles one stage from the version line, the defines and the source; 0, -1 null out, -2 no
// shader, -3 compile failed (the GL info log is logged).
int ShaderCompile(GLuint* out, const char* source, GLenum stage);
int ShaderProgramCreate(ResNode** slot, const char* name, const char* description,
                        GLuint glProgram);
int ShaderProgramScanUniforms(ResNode* program);
int ShaderProgramScanAttributes(ResNode* program);
// Adds a uniform (program null: the current one); 0, -1 bad argument or no location, -2 table.
int ShaderProgramAddUniform(ResNode* program, const char* name, int type, int count);
int ShaderProgramAddBlock(ResNode* program, const char* blockName);
// Empties a program's uniform and block tables. Each uniform entry shares one block with its
// record and cache, which the table holds but does not free: a program's tables are emptied here,
// not with HashTableClear.
void ShaderProgramClearTables(ShaderProgram* program);
// The fixed binding point of a standard block, or -1.
int ShaderBlockBindingPoint(const char* blockName);
// The shader-object resource of a stage and file, or null.
ResNode* ShaderFindObject(int stage, const char* file);
// The GL program of the first program resource whose name matches the pattern, or -1.
int ShaderProgramGLName(const char* pattern);
// Removes a trailing "[n]" from a name of the given length.
void ShaderStripArraySuffix(char* name, int length);
// Marks the program's children and the file's shader objects for deletion and frees them; 0, or
// -9293 when the file cannot be loaded.
int ShaderUnloadFile(ResNode* program, const char* file);
// Appends a resource under a group (the resources' list when the group is missing).
void ShaderAddToGroup(const char* group, ResNode* res);
// The release of a shader, program or uniform-block resource (GL names, tables, variants).
void ShaderFreeResource(ResNode* res);

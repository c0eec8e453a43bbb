// Uniform block layouts read from a stage's text: the offsets, strides and sizes that the GL gives
// the members of a std140 block follow from the declaration alone, so they can be known without
// compiling anything. The text goes through a small preprocessor (#define, #undef, #if, #ifdef,
// #ifndef, #elif, #else, #endif with integer expressions) with the defines text in front of it;
// structs and blocks outside the active regions are skipped. Anything this reader does not
// handle (another layout, an instance name, a row-major matrix, a type or array size it cannot
// read, a directive it cannot evaluate, a struct declared twice) makes it give up, and the caller
// asks the GL instead.
// Depends on: render/shader (the layout records), render/glapi (type names).
#pragma once
#include <string>
#include <vector>

#include "render/shader.h"

// One block as the GL would report it: the layout with its members (members points into the
// vector of the same entry, so an entry is used where it is).
struct TextBlockLayout {
  ShaderBlockLayout layout;
  std::vector<ShaderBlockMember> members;
};

// The uniform blocks declared in defines + text, in declaration order, each as a linked program
// would report it (a member's uniformIndex is -1). False when the text holds anything the reader
// does not handle; what *out then holds is not to be used.
bool BlockLayoutsFromText(const std::string& defines, const std::string& text,
                          std::vector<TextBlockLayout>* out);

// Seeded mutations of the data set's record-type headers: the header parser, then text and XML
// writes and reads of every type it registered, must neither crash nor touch memory outside the
// records (the sanitizer build runs the same rounds). A table of malformed headers goes with it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "datatypes/rtdt.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"
#include "tests/support/testenv.h"

namespace {

std::string DataSetHeaders() {
  const std::string dir = testenv::SourceDataDir();
  std::string all;
  for (const char* name : {"game_rtdt_datatypes.h", "core_rtdt_datatypes.h", "rdm_rtdt_datatypes.h",
                           "core_statemachines_datatypes.h", "game_statemachine_datatypes.h"}) {
    // The newline keeps the last line of one header apart from the first line of the next.
    all += testenv::ReadFile(dir + "/prod/headers/" + name) + "\n";
  }
  return all;
}

// Pieces that upset the structure when dropped in anywhere: openings without an end, comment
// marks, and counts that are negative or close to the limit of an int.
const char* const kTokens[] = {"typedef", "struct", "{",          "}",  ";",      "[",
                               "]",       "*",      "//",         "/*", "*/",     "#define N ",
                               "100000",  "-1",     "2147483647", "(",  ")",      "unsigned",
                               "int",     "char",   "\n",         " ",  "AudDef", "S s;"};

// Works on its own copy, so the caller's text stays as it was. The generator is shared by
// reference and moves on, giving each round other edits. The loop ends once the text is empty,
// because the position is taken modulo its size.
std::string Mutate(std::string text, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !text.empty(); e++) {
    const size_t at = random() % text.size();
    switch (random() % 4) {
      case 0:  // a byte changed
        // This can be a zero byte, which ends the text early for the parser, as it is given a C
        // string.
        text[at] = static_cast<char>(random() % 128);
        break;
      case 1:  // a piece removed
        // erase and substr both cut a length that runs past the end, so only the position has to
        // be in range.
        text.erase(at, random() % 64);
        break;
      case 2: {  // a piece repeated (declarations twice)
        const size_t length = random() % 400;
        text.insert(at, text.substr(at, length));
        break;
      }
      default: text.insert(at, kTokens[random() % (sizeof kTokens / sizeof kTokens[0])]); break;
    }
  }
  return text;
}

// A record of the type with guard bytes after it that nothing may change.
struct Guarded {
  // The size used here is the parameter, not the member of the same name, which is set after
  // bytes.
  explicit Guarded(uint32_t size) : bytes(size + 64, 0x5a), size(size) {
    memset(bytes.data(), 0, size);
  }
  bool GuardIntact() const {
    for (size_t i = size; i < bytes.size(); i++) {
      if (bytes[i] != 0x5a) return false;
    }
    return true;
  }
  std::vector<unsigned char> bytes;
  uint32_t size;
};

// Text and XML round trips of every registered type, and a few lines aimed past its end.
void ExerciseTypes(RTDTParser* reg) {
  // Starts after the built-in types, so only types from the parsed text are tried.
  for (int i = RTDT_BUILTIN_COUNT; i < reg->count; i++) {
    const RTDataType* type = reg->types[i];
    if (type->size > (1u << 20)) continue;  // large arrays take long, not differently
    Guarded record(type->size);
    // Varied bytes instead of zeros: many char arrays get no terminator this way, and the writers
    // must stop at the end of the member.
    for (uint32_t b = 0; b < type->size; b++) record.bytes[b] = static_cast<unsigned char>(b * 7);
    char* text = nullptr;
    int length = 0;
    if (RTDT_WriteText(reg, type->name, record.bytes.data(), &text, &length, nullptr, nullptr) ==
            0 &&
        text) {
      RTDT_ReadText(reg, type->name, record.bytes.data(), text, nullptr, nullptr);
    }
    free(text);
    // The writers hand over a buffer that is freed here. The reset keeps a failed XML write from
    // leaving the old pointer to be freed twice.
    text = nullptr;
    if (RTDT_WriteXML(reg, type->name, record.bytes.data(), &text, &length) == 0 && text) {
      RTDT_ReadXML(reg, type->name, record.bytes.data(), text);
    }
    free(text);
    std::string lines = "# RTDT Data Type " + std::string(type->name) + "\r\n";
    for (int m = 0; m < type->memberCount; m++) {
      const RTDataMember& member = type->members[m];
      // Valid indexes end at count - 1, so this one is just past the member. The next lines name a
      // nested member that may not exist and a number of 300 digits.
      lines += std::string(member.name) + "[" + std::to_string(member.count) + "] = 7\r\n";
      lines += std::string(member.name) + ".b[99] = 7\r\n";
      lines += std::string(member.name) + " = " + std::string(300, '9') + "\r\n";
    }
    // The result is ignored, since refusing these lines is fine. What counts is that the guard
    // bytes are unchanged.
    RTDT_ReadText(reg, type->name, record.bytes.data(), lines.c_str(), nullptr, nullptr);
    ASSERT_TRUE(record.GuardIntact()) << type->name;
  }
}

void ParseAndExercise(const std::string& text) {
  RTDTParser reg;
  RTDT_ResetAliases();
  ASSERT_EQ(0, RTDT_Init(&reg, 4, nullptr, nullptr));
  // A mutated header may well be refused. The types registered before the error are still
  // exercised.
  RTDT_ParseHeaderFrom(&reg, text.c_str(), "mutated.h");
  ExerciseTypes(&reg);
  RTDT_Free(&reg);
}

TEST(RtdtFuzz, MutatedDataSetHeadersParseAndTheirTypesReadAndWrite) {
  const std::string headers = DataSetHeaders();
  ASSERT_GT(headers.size(), 1000u);
  ParseAndExercise(headers);
  // The seed is fixed, so a failing round number leads to the same text on the next run.
  std::mt19937 random(20240517);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    ParseAndExercise(Mutate(headers, random));
    // A failed ASSERT in a helper only leaves that helper, so the loop has to check for it.
    if (HasFatalFailure()) return;
  }
  RTDT_ResetAliases();
}

TEST(RtdtFuzz, MalformedHeadersTable) {
  // Several cases aim at 32-bit sizes: int a[1073741824] needs 4 * 1073741824 = 4294967296 bytes,
  // which would wrap to 0. In the third, T embeds an S of 4 bytes, so taking the later, larger S
  // would make T too small for its own member.
  const char* const cases[] = {
      "typedef struct { char a[2147483647]; char b[2147483647]; char c[4]; } Huge;",
      "typedef struct { int a[1073741824]; int b; } Wide;",
      "typedef struct { int a; } S; typedef struct { S s; } T; "
      "typedef struct { int a; int b[100]; } S;",
      "typedef struct { int a[-5]; } Neg;",
      "typedef struct { int a[(((((((((((((((((((1)))))))))))))))))))]; } Deep;",
      "typedef struct { int a[1/0]; int b[1%0]; } Zero;",
      "typedef struct { int a; ",
      "typedef struct /* never closed { int a; } X;",
      "typedef int",
      "typedef struct { int a; } int;",
      "#define",
      "#define A (",
      "typedef struct {} Empty;",
      "typedef struct { Unknown u; int v; } Dropped;",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ParseAndExercise(text);
  }
  // Aliases outlast the registry, so they are cleared for the tests that follow.
  RTDT_ResetAliases();
}

}  // namespace

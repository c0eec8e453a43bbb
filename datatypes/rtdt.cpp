/*
 * Keeps a registry of record types and fills it by parsing C header text. The parser walks the
 * text once: defines go into a table used to evaluate array counts, simple typedefs into an alias
 * table, and each struct definition is measured, laid out and added to the registry. A member's
 * type has to be registered before the struct that uses it, so declaration order matters. Defines,
 * aliases and the current source text are file-wide state, so two parses must not overlap. Offsets
 * are not stored; they are the running sum of the members' bytes, which therefore include padding.
 */
#include "datatypes/rtdt.h"

#include <stdio.h>
#include <string.h>

#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/strcopy.h"

// ---------------------------------------------------------------------------------------------
// Built-in types. The member arrays are static; the registry fills in their hashes.

static RTDataMember gSmallStringMembers[] = {{"char", 0, "string", 0, 64, 64}};
// Two strings of 64 bytes each: the last two numbers are the count and the total bytes, 2 * 64 =
// 128.
static RTDataMember gTwoSmallStringsMembers[] = {{"RTDataSmallString", 0, "strings", 0, 2, 128}};
static RTDataMember gLongStringMembers[] = {{"char", 0, "string", 0, 256, 256}};

// Sizes are those of the record layout, not of the host: pointers, time_t and size_t count 4 bytes
// even where the compiler uses 8. RTDT_Init adds the rows in this order.
static const struct {
  const char* name;
  uint32_t size;
  RTDataMember* members;
  int32_t memberCount;
} kBuiltins[RTDT_BUILTIN_COUNT] = {
    {"NULL", 0, nullptr, 0},
    {"char", 1, nullptr, 0},
    {"unsigned char", 1, nullptr, 0},
    {"float", 4, nullptr, 0},
    {"double", 8, nullptr, 0},
    {"int", 4, nullptr, 0},
    {"unsigned int", 4, nullptr, 0},
    {"void*", 4, nullptr, 0},
    {"char*", 4, nullptr, 0},
    {"wchar_t*", 4, nullptr, 0},
    {"short", 2, nullptr, 0},
    {"unsigned short", 2, nullptr, 0},
    {"wchar_t", 4, nullptr, 0},
    {"uns8", 1, nullptr, 0},
    {"uns16", 2, nullptr, 0},
    {"uns32", 4, nullptr, 0},
    {"uns64", 8, nullptr, 0},
    {"int8", 1, nullptr, 0},
    {"int16", 2, nullptr, 0},
    {"int32", 4, nullptr, 0},
    {"int64", 8, nullptr, 0},
    {"time_t", 4, nullptr, 0},
    {"size_t", 4, nullptr, 0},
    {"RTDataSmallString", 64, gSmallStringMembers, 1},
    {"RTDataTwoSmallStrings", 128, gTwoSmallStringsMembers, 1},
    {"RTDataLongString", 256, gLongStringMembers, 1},
};

// ---------------------------------------------------------------------------------------------
// Registry

int RTDT_Init(RTDTParser* registry, uint32_t ptrSize, AllocFn alloc, FreeFn free) {
  // The registry is wiped without releasing anything, so one already in use has to go through
  // RTDT_Free first.
  if (!registry) return RTDT_ERR_ARG;
  memset(registry, 0, sizeof *registry);
  registry->allocator.alloc = alloc;
  registry->allocator.free = free;
  const size_t bytes = sizeof(RTDataType*) * RTDT_SLOT_STEP;
  registry->types = (RTDataType**)AllocatorAlloc(&registry->allocator, bytes);
  if (!registry->types) return RTDT_ERR_NOMEM;
  memset(registry->types, 0, bytes);
  registry->capacity = RTDT_SLOT_STEP;
  // The built-ins go in before any other type and so take the indexes below RTDT_BUILTIN_COUNT;
  // RTDT_Free relies on that to tell them apart.
  for (const auto& b : kBuiltins) {
    RTDataType t;
    memset(&t, 0, sizeof t);
    StrCopyN(t.name, b.name, sizeof t.name);
    t.size = b.size;
    t.members = b.members;
    t.memberCount = b.memberCount;
    int rc = RTDT_AddType(registry, &t);
    if (rc != 0) return rc;
  }
  registry->ptrSize = ptrSize;
  return 0;
}

// Stores a copy of the type but shares its member array, and writes the hashes into that shared
// array. The array must therefore stay alive as long as the registry. When the call fails the
// array still belongs to the caller.
int RTDT_AddType(RTDTParser* registry, const RTDataType* type) {
  if (!registry || !type || !registry->types) return RTDT_ERR_ARG;
  char name[RTDT_NAME_MAX];
  StrCopyN(name, type->name, sizeof name);
  if (RTDT_FindType(registry, name)) return RTDT_ERR_DUPLICATE;
  // Grows while one slot is still free, so the array keeps at least one null entry at its end. The
  // new slots are zeroed before the old pointers are copied over.
  if (registry->capacity - registry->count <= 1) {
    const int grown = registry->capacity + RTDT_SLOT_STEP;
    RTDataType** slots =
        (RTDataType**)AllocatorAlloc(&registry->allocator, sizeof(RTDataType*) * grown);
    if (!slots) return RTDT_ERR_NOMEM;
    memset(slots, 0, sizeof(RTDataType*) * grown);
    memcpy(slots, registry->types, sizeof(RTDataType*) * registry->count);
    AllocatorFree(&registry->allocator, registry->types);
    registry->types = slots;
    registry->capacity = grown;
  }
  RTDataType* copy = (RTDataType*)AllocatorAlloc(&registry->allocator, sizeof(RTDataType));
  if (!copy) return RTDT_ERR_NOMEM;
  *copy = *type;
  copy->name[RTDT_NAME_MAX - 1] = 0;
  copy->nameHash = StrHash(copy->name);
  for (int i = 0; i < copy->memberCount; i++) {
    RTDataMember* m = &copy->members[i];
    m->nameHash = StrHash(m->name);
    m->typeHash = StrHash(m->typeName);
  }
  // The name table is updated before the array: if the insert fails, count is unchanged and the
  // copy can be released without leaving a pointer to it.
  if (registry->names.buckets) {
    if (HashTableInsert(&registry->names, copy->name, copy, 0) != 0) {
      AllocatorFree(&registry->allocator, copy);
      return RTDT_ERR_NOMEM;
    }
  }
  registry->types[registry->count++] = copy;
  return 0;
}

// Uses the name table when there is one and falls back to a scan of the array on a miss. The scan
// compares hashes first and the names after that, since two names can share a hash. The pointer
// returned belongs to the registry.
const RTDataType* RTDT_FindType(const RTDTParser* registry, const char* name) {
  if (!registry || !name) return nullptr;
  if (registry->names.buckets) {
    const RTDataType* t =
        (const RTDataType*)HashTableGet(const_cast<HashTable*>(&registry->names), name, nullptr);
    if (t) return t;
  }
  const uint32_t hash = StrHash(name);
  for (int i = 0; i < registry->count; i++) {
    const RTDataType* t = registry->types[i];
    if (t && t->nameHash == hash && strcmp(t->name, name) == 0) return t;
  }
  return nullptr;
}

uint32_t RTDT_GetTypeSize(const RTDTParser* registry, const char* name) {
  const RTDataType* t = RTDT_FindType(registry, name);
  if (t) return t->size;
  // A pointer type that is not registered still has a size: "Foo*" gives 4, while an unknown "Foo"
  // gives 0.
  return (name && strchr(name, '*')) ? 4 : 0;
}

// Optional speed-up: types registered so far are inserted here, later ones by RTDT_AddType. A
// second call without RTDT_FreeHashTable in between is refused.
int RTDT_CreateHashTable(RTDTParser* registry, int buckets, AllocFn alloc, FreeFn free) {
  if (!registry || registry->names.buckets) return RTDT_ERR_ARG;
  if (HashTableCreate(&registry->names, buckets, alloc, free) != 0) return RTDT_ERR_NOMEM;
  for (int i = 0; i < registry->count; i++) {
    if (HashTableInsert(&registry->names, registry->types[i]->name, registry->types[i], 0) != 0) {
      // A partly filled table is dropped whole, which sends lookups back to the array scan.
      HashTableClear(&registry->names);
      return RTDT_ERR_NOMEM;
    }
  }
  return 0;
}

int RTDT_FreeHashTable(RTDTParser* registry) {
  if (!registry) return RTDT_ERR_ARG;
  if (registry->names.buckets) HashTableClear(&registry->names);
  return 0;
}

// Member arrays of the built-ins and of the start-up additions are static; the header parser
// allocates the others, and only types after the built-ins are released here.
static bool IsStaticMemberArray(const RTDataMember* members) {
  return members == gSmallStringMembers || members == gTwoSmallStringsMembers ||
         members == gLongStringMembers;
}

int RTDT_Free(RTDTParser* registry) {
  if (!registry) return RTDT_ERR_ARG;
  for (int i = 0; i < registry->count; i++) {
    RTDataType* t = registry->types[i];
    if (!t) continue;
    // The static arrays are tested for as well, because a type added after the built-ins may share
    // one of them, and releasing static memory would corrupt the heap.
    if (i >= RTDT_BUILTIN_COUNT && t->members && !IsStaticMemberArray(t->members)) {
      AllocatorFree(&registry->allocator, t->members);
    }
    AllocatorFree(&registry->allocator, t);
  }
  AllocatorFree(&registry->allocator, registry->types);
  registry->types = nullptr;
  registry->count = 0;
  registry->capacity = 0;
  RTDT_FreeHashTable(registry);
  return 0;
}

// An index at or past memberCount gives the sum of the members' bytes, which can be less than
// type->size because the padding at the record's end belongs to no member.
uint32_t RTDT_MemberOffset(const RTDataType* type, int index) {
  uint32_t offset = 0;
  for (int i = 0; type && i < index && i < type->memberCount; i++) {
    offset += (uint32_t)type->members[i].bytes;
  }
  return offset;
}

// Adds up offsets while searching, so the name and its offset come from one pass. On a miss
// *offset is left untouched.
const RTDataMember* RTDT_FindMemberByName(const RTDataType* type, const char* name,
                                          uint32_t* offset) {
  if (!type || !name) return nullptr;
  uint32_t at = 0;
  for (int i = 0; i < type->memberCount; i++) {
    if (strcmp(type->members[i].name, name) == 0) {
      if (offset) *offset = at;
      return &type->members[i];
    }
    at += (uint32_t)type->members[i].bytes;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parser tables. Defines belong to one header text; aliases stay for the whole run.

struct DefineEntry {
  char name[RTDT_NAME_MAX];
  int32_t value;
};
struct AliasEntry {
  char alias[RTDT_NAME_MAX];
  char type[RTDT_NAME_MAX];
  // Kept as text and evaluated when a member uses the alias, with the defines known at that
  // moment.
  char count[RTDT_ALIAS_COUNT_MAX];
};

// The header text being parsed and its name, for log lines.
static const char* gSourceText;
static const char* gSourceName = "header text";
// A refusal does not stop the parse; the flag carries it to the end, where the call returns
// RTDT_ERR_DUPLICATE.
static bool gRefused;  // a declaration of this text was refused

// Counts the line breaks before p, so the first line is 1. Called for log lines, where the cost of
// a scan from the start does not matter.
static int LineAt(int p) {
  int line = 1;
  for (int i = 0; gSourceText && i < p && gSourceText[i]; i++) {
    if (gSourceText[i] == '\n') line++;
  }
  return line;
}

static DefineEntry gCDefines[RTDT_MAX_NUM_DEFINES];
static int gNumCDefines;
static AliasEntry gAliases[RTDT_MAX_NUM_ALIASES];
static int gNumAliases;

int RTDT_DefineCount() { return gNumCDefines; }
void RTDT_ResetAliases() { gNumAliases = 0; }

// Searches from the front, so when a name is defined twice in one header the first value is the
// one found.
static const DefineEntry* FindDefine(const char* name) {
  for (int i = 0; i < gNumCDefines; i++) {
    if (strcmp(gCDefines[i].name, name) == 0) return &gCDefines[i];
  }
  return nullptr;
}

static const AliasEntry* FindAlias(const char* name) {
  for (int i = 0; i < gNumAliases; i++) {
    if (strcmp(gAliases[i].alias, name) == 0) return &gAliases[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Integer expressions: shunting-yard into postfix, then a stack evaluation.

namespace {
enum TokenKind { kOperand, kOperator };
struct Token {
  TokenKind kind;
  char op;  // '+', '-', '*', '/', '%', 'n' (unary minus), '('
  int32_t value;
};
}  // namespace

static bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A higher number binds tighter. "(" has no rank of its own; the callers stop at it before asking.
static int Precedence(char op) {
  if (op == 'n') return 3;
  if (op == '*' || op == '/' || op == '%') return 2;
  return 1;
}

// Evaluates up to the character end or the terminator and returns the position where it stopped,
// so 0 or more means success. "2+3*4" becomes the postfix 2 3 4 * + and then 14, with a return of
// 5. On failure *result is not written.
int RTDT_EvalExpr(const char* text, int end, int32_t* result) {
  if (!text) return -1;
  Token out[RTDT_EXPR_TOKENS_MAX];
  char ops[RTDT_EXPR_TOKENS_MAX];
  int outCount = 0, opCount = 0;
  bool lastWasOperand = false;
  int i = 0;
  for (; text[i] && text[i] != (char)end; i++) {
    const char c = text[i];
    if (IsBlank(c)) continue;
    if (IsNameChar(c)) {
      char word[RTDT_NAME_MAX];
      int n = 0;
      while (IsNameChar(text[i])) {
        if (n >= RTDT_NAME_MAX - 1) {
          GameLog("RTDT_EvalExpr(): operand longer than %d characters\n", RTDT_NAME_MAX - 1);
          return -1;
        }
        word[n++] = text[i++];
      }
      word[n] = 0;
      // The word loop stopped on the character after the word; the for loop's own i++ would step
      // over it without this.
      i--;
      int32_t value = 0;
      if (word[0] >= '0' && word[0] <= '9') {
        uint32_t v = 0;
        // Takes the leading decimal digits and ignores what follows them, so "16u" gives 16.
        // Unsigned arithmetic makes a number that is too large wrap instead of overflowing.
        for (int k = 0; k < n && word[k] >= '0' && word[k] <= '9'; k++) {
          v = v * 10u + (uint32_t)(word[k] - '0');
        }
        value = (int32_t)v;
      } else {
        const DefineEntry* d = FindDefine(word);
        // A name that is not defined counts as 0, as in a preprocessor condition, and is not
        // logged.
        value = d ? d->value : 0;
      }
      if (outCount >= RTDT_EXPR_TOKENS_MAX) {
        GameLog("RTDT_EvalExpr(): more than %d tokens\n", RTDT_EXPR_TOKENS_MAX);
        return -1;
      }
      out[outCount++] = Token{kOperand, 0, value};
      lastWasOperand = true;
      continue;
    }
    char op = c;
    switch (c) {
      case '(':
        if (opCount >= RTDT_EXPR_TOKENS_MAX) {
          GameLog("RTDT_EvalExpr(): more than %d pending operators\n", RTDT_EXPR_TOKENS_MAX);
          return -1;
        }
        ops[opCount++] = '(';
        lastWasOperand = false;
        continue;
      case ')': {
        // Moves the operators of the group to the output and then drops the "(" itself; brackets
        // do not reach the postfix form.
        while (opCount > 0 && ops[opCount - 1] != '(') {
          if (outCount >= RTDT_EXPR_TOKENS_MAX) return -1;
          out[outCount++] = Token{kOperator, ops[--opCount], 0};
        }
        if (opCount == 0) return -1;  // no matching "("
        opCount--;
        // A closed group stands for a value, so the "-" in "(2)-1" is a subtraction and not a
        // sign.
        lastWasOperand = true;
        continue;
      }
      case '-':
        // A "-" at the start, after an operator or after "(" is a sign: in "4*-2" it becomes 'n',
        // and the result is -8.
        if (!lastWasOperand) op = 'n';
        break;
      case '+':
      case '*':
      case '/':
      case '%': break;
      default: return -2;
    }
    // Two-operand operators associate to the left, unary minus to the right.
    while (opCount > 0 && ops[opCount - 1] != '(') {
      const char top = ops[opCount - 1];
      // For "8-3-2" the second "-" pops the first one (equal rank), giving 3 and not 7. For "--2"
      // the sign does not pop the other sign, so the operand is negated twice and 2 comes out.
      const bool pop =
          op == 'n' ? Precedence(top) > Precedence(op) : Precedence(top) >= Precedence(op);
      if (!pop) break;
      if (outCount >= RTDT_EXPR_TOKENS_MAX) {
        GameLog("RTDT_EvalExpr(): more than %d tokens\n", RTDT_EXPR_TOKENS_MAX);
        return -1;
      }
      out[outCount++] = Token{kOperator, top, 0};
      opCount--;
    }
    if (opCount >= RTDT_EXPR_TOKENS_MAX) {
      GameLog("RTDT_EvalExpr(): more than %d pending operators\n", RTDT_EXPR_TOKENS_MAX);
      return -1;
    }
    ops[opCount++] = op;
    lastWasOperand = false;
  }
  while (opCount > 0) {
    const char top = ops[--opCount];
    if (top == '(') return -1;  // left open
    if (outCount >= RTDT_EXPR_TOKENS_MAX) {
      GameLog("RTDT_EvalExpr(): more than %d tokens\n", RTDT_EXPR_TOKENS_MAX);
      return -1;
    }
    out[outCount++] = Token{kOperator, top, 0};
  }

  // As long as the token array, so pushing cannot overrun it: one token pushes at most one value.
  int32_t stack[RTDT_EXPR_TOKENS_MAX];
  int depth = 0;
  for (int k = 0; k < outCount; k++) {
    if (out[k].kind == kOperand) {
      stack[depth++] = out[k].value;
      continue;
    }
    if (out[k].op == 'n') {
      if (depth < 1) return -2;
      stack[depth - 1] = (int32_t)(0u - (uint32_t)stack[depth - 1]);
      continue;
    }
    if (depth < 2) return -2;
    const int32_t b = stack[--depth];
    // The right operand is popped first; the left one stays in place and is overwritten by the
    // result.
    const int32_t a = stack[depth - 1];
    int32_t r = 0;
    switch (out[k].op) {
      // Done in unsigned arithmetic because signed overflow is undefined in C++; the result wraps
      // at 32 bits.
      case '+': r = (int32_t)((uint32_t)a + (uint32_t)b); break;
      case '-': r = (int32_t)((uint32_t)a - (uint32_t)b); break;
      case '*': r = (int32_t)((uint32_t)a * (uint32_t)b); break;
      case '/':
      case '%':
        if (b == 0) {
          GameLog("RTDT_EvalExpr(): division by zero in '%.*s'\n", i, text);
          return -2;
        }
        // INT32_MIN / -1 does not fit in 32 bits and can trap on some processors, so its wrapped
        // result is given directly.
        if (a == INT32_MIN && b == -1) {
          r = out[k].op == '/' ? INT32_MIN : 0;
        } else {
          r = out[k].op == '/' ? a / b : a % b;
        }
        break;
    }
    stack[depth - 1] = r;
  }
  // One value has to remain. Empty text leaves none and "2 3" leaves two; both fail, so a member
  // declared with "[]" is an error.
  if (depth != 1) return -2;
  if (result) *result = stack[0];
  return i;
}

// ---------------------------------------------------------------------------------------------
// Header text

static bool StartsWith(const char* p, const char* word) {
  return strncmp(p, word, strlen(word)) == 0;
}

static int SkipBlanks(const char* t, int p, int n) {
  while (p < n && IsBlank(t[p])) p++;
  return p;
}

// Reads one word (up to white space, or also up to any character of stops) into out; refuses a
// word longer than the buffer. Returns the position after the word, -1 when too long.
static int ReadWord(const char* t, int p, int n, const char* stops, char* out, int size) {
  // One place is kept for the terminator. An empty word is not an error here: out is then "" and
  // the position is unchanged, so callers test for it.
  int k = 0;
  while (p < n && !IsBlank(t[p]) && !(stops && strchr(stops, t[p]))) {
    if (k >= size - 1) return -1;
    out[k++] = t[p++];
  }
  out[k] = 0;
  return p;
}

// Copies text[from, to) without comments into out (size bytes); false when it does not fit.
static bool CopyWithoutComments(const char* t, int from, int to, char* out, int size) {
  int k = 0;
  for (int p = from; p < to;) {
    if (t[p] == '/' && p + 1 < to && t[p + 1] == '/') {
      while (p < to && t[p] != '\n') p++;
      continue;
    }
    if (t[p] == '/' && p + 1 < to && t[p + 1] == '*') {
      const char* close = strstr(t + p + 1, "*/");
      p = close ? (int)(close - t) + 2 : to;
      continue;
    }
    if (k >= size - 1) return false;
    out[k++] = t[p++];
  }
  out[k] = 0;
  return true;
}

// Removes white space from a count text in place.
static void StripBlanks(char* s) {
  char* w = s;
  for (char* r = s; *r; r++) {
    if (!IsBlank(*r)) *w++ = *r;
  }
  *w = 0;
}

// The value is evaluated at once, so it can use defines further up: after "#define A 4", "#define
// B A*2" stores 8. A define that cannot be used is logged and skipped; it does not fail the
// header.
static int ParseDefine(const char* t, int p, int n) {
  p += 7;  // "#define"
  while (p < n && (t[p] == ' ' || t[p] == '\t')) p++;
  char name[RTDT_NAME_MAX];
  int after = ReadWord(t, p, n, nullptr, name, sizeof name);
  if (after < 0) {
    GameLog("RTDT_ParseHeader(): define name longer than %d characters\n", RTDT_NAME_MAX - 1);
    while (p < n && t[p] != '\n') p++;
    return p;
  }
  p = after;
  while (p < n && (t[p] == ' ' || t[p] == '\t' || t[p] == '\r')) p++;
  if (p >= n || t[p] == '\n' || !name[0]) return p;  // no value: nothing is recorded

  char value[RTDT_DEFINE_VALUE_MAX];
  int k = 0;
  bool tooLong = false;
  while (p < n) {
    if (t[p] == '\n') {
      p++;
      break;
    }
    if (t[p] == '/' && p + 1 < n && t[p + 1] == '/') {
      while (p < n && t[p] != '\n') p++;
      if (p < n) p++;
      break;
    }
    if (t[p] == '/' && p + 1 < n && t[p + 1] == '*') {
      // A block comment may run over several lines; the value then goes on after it, on the line
      // where the comment closes.
      const char* close = strstr(t + p + 2, "*/");
      p = close ? (int)(close - t) + 2 : n;
      continue;
    }
    if (k < (int)sizeof value - 1) {
      value[k++] = t[p];
    } else {
      // Reading goes on to the end of the line even though the value is lost, so the parser
      // resumes at the next line and not in the middle of this one.
      tooLong = true;
    }
    p++;
  }
  value[k] = 0;
  if (tooLong) {
    GameLog("RTDT_ParseHeader(): value of define '%s' longer than %d characters, ignored\n", name,
            RTDT_DEFINE_VALUE_MAX - 1);
    return p;
  }
  int32_t v = 0;
  if (RTDT_EvalExpr(value, 0, &v) < 0) {
    GameLog("RTDT_ParseHeader(): value of define '%s' cannot be evaluated, ignored\n", name);
    return p;
  }
  if (gNumCDefines >= RTDT_MAX_NUM_DEFINES) {
    printf("******************************************************\n");
    printf("***** gNumCDefines exceeded RTDT_MAX_NUM_DEFINES! ****\n");
    printf("******************************************************\n");
    return p;
  }
  StrCopyN(gCDefines[gNumCDefines].name, name, RTDT_NAME_MAX);
  gCDefines[gNumCDefines].value = v;
  gNumCDefines++;
  return p;
}

// Reads "unsigned x" or one word, then stars written apart from it, into type. Returns the
// position after them or -1 when the type name does not fit.
static int ReadTypeWord(const char* t, int p, int n, char* type, int size, bool substitute,
                        char* countOverride, int countSize) {
  char word[RTDT_NAME_MAX];
  p = ReadWord(t, p, n, nullptr, word, sizeof word);
  if (p < 0) return -1;
  if (strcmp(word, "unsigned") == 0) {
    char next[RTDT_NAME_MAX];
    p = SkipBlanks(t, p, n);
    p = ReadWord(t, p, n, nullptr, next, sizeof next);
    if (p < 0) return -1;
    char joined[RTDT_NAME_MAX];
    // A blank is put between the two words whatever the spacing in the text, so the name matches
    // the registered "unsigned int" form.
    if (snprintf(joined, sizeof joined, "unsigned %s", next) >= (int)sizeof joined) return -1;
    StrCopyN(word, joined, sizeof word);
  }
  if (countOverride) countOverride[0] = 0;
  if (substitute) {
    // One replacement is made, not a chain: the alias's type has to be a registered name itself.
    const AliasEntry* a = FindAlias(word);
    if (a) {
      StrCopyN(word, a->type, sizeof word);
      int32_t c = 1;
      // Handed over when it differs from 1. With "typedef char Name[32];" a member "Name n;"
      // becomes type "char" with the count text "32".
      if (countOverride && RTDT_EvalExpr(a->count, 0, &c) >= 0 && c != 1) {
        StrCopyN(countOverride, a->count, countSize);
      }
    }
  }
  p = SkipBlanks(t, p, n);
  int len = (int)strlen(word);
  // Stars are joined to the name, so "char *p", "char * p" and "char* p" all look up "char*".
  while (p < n && t[p] == '*') {
    if (len >= (int)sizeof word - 1) return -1;
    word[len++] = '*';
    word[len] = 0;
    p = SkipBlanks(t, p + 1, n);
  }
  if ((int)strlen(word) >= size) return -1;
  StrCopyN(type, word, size);
  return p;
}

// "typedef TYPE ALIAS[count];" from the position after "typedef" and its blanks.
static int ParseAlias(const RTDTParser* registry, const char* t, int p, int n) {
  // Kept for the log line, since p moves on while the alias is read.
  const int at = p;
  AliasEntry e;
  memset(&e, 0, sizeof e);
  bool ok = true;
  p = ReadTypeWord(t, p, n, e.type, sizeof e.type, false, nullptr, 0);
  if (p < 0) {
    ok = false;
  } else {
    p = ReadWord(t, p, n, "[;", e.alias, sizeof e.alias);
    if (p < 0) {
      ok = false;
    } else {
      p = SkipBlanks(t, p, n);
      if (p < n && t[p] == '[') {
        const char* close = (const char*)memchr(t + p, ']', (size_t)(n - p));
        const int stop = close ? (int)(close - t) : n;
        char count[RTDT_DECL_MAX];
        if (stop - p - 1 >= (int)sizeof count) {
          ok = false;
        } else {
          memcpy(count, t + p + 1, (size_t)(stop - p - 1));
          count[stop - p - 1] = 0;
          StripBlanks(count);
          if (strlen(count) >= sizeof e.count) ok = false;
          StrCopyN(e.count, count, sizeof e.count);
        }
        p = stop;
      } else {
        StrCopyN(e.count, "1", sizeof e.count);
      }
    }
  }
  // A word that is too long leaves no position to resume from. Moving p to the end keeps the
  // search below within the text, and the rest of the header is then skipped.
  if (p < 0) p = n;
  const AliasEntry* known = ok && e.alias[0] ? FindAlias(e.alias) : nullptr;
  if (!ok) {
    GameLog("RTDT_ParseHeader(): type alias too long, ignored\n");
  } else if (known && strcmp(known->type, e.type) == 0 && strcmp(known->count, e.count) == 0) {
    // The same alias again (a header read a second time) changes nothing.
  } else if (known || (e.alias[0] && RTDT_FindType(registry, e.alias))) {
    GameLog("RTDT_ParseHeader(): %s:%d: '%s' is declared already; this alias is refused\n",
            gSourceName, LineAt(at), e.alias);
    gRefused = true;
  } else if (e.alias[0] && gNumAliases < RTDT_MAX_NUM_ALIASES) {
    gAliases[gNumAliases++] = e;
  }
  // Returns the position of the ";" and not the one after it; the main loop steps over it as an
  // ordinary word.
  const char* semi = (const char*)memchr(t + p, ';', (size_t)(n - p));
  return semi ? (int)(semi - t) : n;
}

// One member declaration (comments removed, without its ";") into m; false on failure (the
// reason is logged).
static bool ParseMember(RTDTParser* registry, const char* typeName, const char* decl,
                        RTDataMember* m, const RTDataType** memberType) {
  const int n = (int)strlen(decl);
  int p = SkipBlanks(decl, 0, n);
  char type[RTDT_NAME_MAX];
  char countText[RTDT_DECL_MAX];
  char aliasCount[RTDT_ALIAS_COUNT_MAX];
  // Substitution is on here, so an alias is replaced before the type lookup below. aliasCount
  // stays empty when the alias adds no count.
  p = ReadTypeWord(decl, p, n, type, sizeof type, true, aliasCount, sizeof aliasCount);
  if (p < 0) {
    GameLog("RTDT_ParseHeader(): member type name too long in '%s'\n", typeName);
    return false;
  }
  char name[RTDT_NAME_MAX];
  p = ReadWord(decl, p, n, "[", name, sizeof name);
  if (p < 0) {
    GameLog("RTDT_ParseHeader(): member name too long in '%s'\n", typeName);
    return false;
  }
  p = SkipBlanks(decl, p, n);
  StrCopyN(countText, "1", sizeof countText);
  if (p < n && decl[p] == '[') {
    const char* close = strchr(decl + p, ']');
    const int stop = close ? (int)(close - decl) : n;
    memcpy(countText, decl + p + 1, (size_t)(stop - p - 1));
    countText[stop - p - 1] = 0;
    StripBlanks(countText);
  }
  if (aliasCount[0]) StrCopyN(countText, aliasCount, sizeof countText);

  // The type is not registered yet, so the lookup would refuse it anyway; this test gives a
  // clearer reason. A pointer to the type passes it, because its name ends in "*".
  if (strcmp(type, typeName) == 0) {
    GameLog("RTDT_ParseHeader(): member '%s' of '%s' has the type being declared\n", name,
            typeName);
    return false;
  }
  // The lookup uses the whole name with its stars, so a pointer member needs a registered entry
  // such as "void*"; being able to find the type it points to is not enough.
  const RTDataType* t = RTDT_FindType(registry, type);
  if (!t) {
    GameLog("RTDT_ParseHeader(): member '%s' of '%s' has the unknown type '%s'\n", name, typeName,
            type);
    return false;
  }
  int32_t count = 0;
  if (RTDT_EvalExpr(countText, 0, &count) < 0) {
    GameLog("RTDT_ParseHeader(): count '%s' of member '%s' of '%s' cannot be evaluated\n",
            countText, name, typeName);
    return false;
  }
  if (count < 0) {
    GameLog("RTDT_ParseHeader(): negative count %d of member '%s' of '%s'\n", count, name,
            typeName);
    return false;
  }
  // Multiplied in 64 bits so that the limit is tested on the true product; m->bytes is a signed
  // 32-bit field.
  const uint64_t bytes = (uint64_t)t->size * (uint64_t)count;
  if (bytes > 0x7fffffffu) {
    GameLog("RTDT_ParseHeader(): member '%s' of '%s' too large\n", name, typeName);
    return false;
  }
  memset(m, 0, sizeof *m);
  StrCopyN(m->typeName, t->name, sizeof m->typeName);
  StrCopyN(m->name, name, sizeof m->name);
  m->count = count;
  m->bytes = (int32_t)bytes;
  *memberType = t;
  return true;
}

// Finds the end of a struct body from the position after "{": the position of the matching
// "}" (comments skipped), counting ";" on the way. -1 when the body is malformed.
static int ScanBody(const char* t, int p, int n, int* semicolons) {
  *semicolons = 0;
  while (p < n) {
    if (t[p] == '/' && p + 1 < n && t[p + 1] == '/') {
      const char* nl = (const char*)memchr(t + p, '\n', (size_t)(n - p));
      // A line comment that runs to the end of the text leaves no room for the closing "}".
      if (!nl) return -1;
      p = (int)(nl - t) + 1;
      continue;
    }
    if (t[p] == '/' && p + 1 < n && t[p + 1] == '*') {
      const char* close = strstr(t + p + 2, "*/");
      if (!close || close - t >= n) return -1;
      p = (int)(close - t) + 2;
      continue;
    }
    if (t[p] == '}') return p;
    // The total becomes the size of the member array in ParseStruct, so this scan and the loop
    // there have to agree on which ";" count.
    if (t[p] == ';') (*semicolons)++;
    p++;
  }
  return -1;
}

// A struct definition from "typedef" at p. Registers it; returns the position after its ";"
// (or the end), or a negative code in *rc.
static int ParseStruct(RTDTParser* registry, const char* t, int p, int n, int* rc) {
  *rc = RTDT_ERR_PARSE;
  const char* brace = (const char*)memchr(t + p, '{', (size_t)(n - p));
  if (!brace) {
    GameLog("RTDT_ParseHeader(): struct without a body\n");
    return n;
  }
  const int open = (int)(brace - t);
  char head[RTDT_HEAD_MAX];
  if (!CopyWithoutComments(t, p, open, head, sizeof head)) {
    GameLog("RTDT_ParseHeader(): struct head longer than %d characters\n", RTDT_HEAD_MAX - 1);
    return n;
  }
  int declCount = 0;
  // Also proves that the block comments in the body are closed; the member loop uses its strstr
  // result without a test because of this.
  const int close = ScanBody(t, open + 1, n, &declCount);
  if (close < 0) {
    GameLog("RTDT_ParseHeader(): struct body not closed\n");
    return n;
  }

  // The name: the first word after "}", else the tag.
  RTDataType type;
  memset(&type, 0, sizeof type);
  const char* semi = (const char*)memchr(t + close, ';', (size_t)(n - close));
  const int end = semi ? (int)(semi - t) : n;
  // "typedef struct Tag { ... } Name;" registers Name. With nothing between "}" and ";" the word
  // stays empty and the tag is taken from the head.
  int q = SkipBlanks(t, close + 1, end);
  if (q < end) {
    if (ReadWord(t, q, end, ";", type.name, sizeof type.name) < 0) {
      GameLog("RTDT_ParseHeader(): struct name longer than %d characters\n", RTDT_NAME_MAX - 1);
      return n;
    }
  }
  if (!type.name[0]) {
    const int hn = (int)strlen(head);
    // Takes the first word of the head that is neither "typedef" nor "struct".
    for (int h = SkipBlanks(head, 0, hn); h < hn; h = SkipBlanks(head, h, hn)) {
      char word[RTDT_NAME_MAX];
      h = ReadWord(head, h, hn, nullptr, word, sizeof word);
      if (h < 0) {
        GameLog("RTDT_ParseHeader(): struct tag longer than %d characters\n", RTDT_NAME_MAX - 1);
        return n;
      }
      if (strcmp(word, "typedef") != 0 && strcmp(word, "struct") != 0) {
        StrCopyN(type.name, word, sizeof type.name);
        break;
      }
    }
  }
  if (!type.name[0]) {
    GameLog("RTDT_ParseHeader(): struct without a name\n");
    return n;
  }
  // A name means one layout for the whole run: records that embed the first declaration keep
  // its size, so a second one is refused (built-in types included).
  if (RTDT_FindType(registry, type.name) || FindAlias(type.name)) {
    GameLog(
        "RTDT_ParseHeader(): %s:%d: type '%s' is declared already; this declaration is "
        "refused\n",
        gSourceName, LineAt(p), type.name);
    // rc is set to 0 so the caller goes on after this struct and still registers the later
    // declarations; the flag reports the refusal at the end.
    gRefused = true;
    *rc = 0;
    return semi ? end + 1 : n;
  }

  RTDataMember* members = nullptr;
  if (declCount > 0) {
    // One entry for each ";" in the body. The loop below keeps at most one member for each, so
    // members[kept] stays inside the block.
    members = (RTDataMember*)AllocatorAlloc(&registry->allocator,
                                            sizeof(RTDataMember) * (size_t)declCount);
    if (!members) return n;
    memset(members, 0, sizeof(RTDataMember) * (size_t)declCount);
  }
  // The registry's pointer size is the unit of alignment; a size of 0 is taken as 1, which means
  // no padding.
  const uint32_t P = registry->ptrSize ? registry->ptrSize : 1;
  uint32_t size = 0;
  int kept = 0;
  bool failed = false;
  for (int from = open + 1; from < close && !failed;) {
    // The next declaration: up to a ";" outside comments.
    int to = from;
    while (to < close && t[to] != ';') {
      if (t[to] == '/' && t[to + 1] == '/') {
        while (to < close && t[to] != '\n') to++;
      } else if (t[to] == '/' && t[to + 1] == '*') {
        to = (int)(strstr(t + to + 2, "*/") - t) + 2;
      } else {
        to++;
      }
    }
    if (to >= close) break;  // text after the last ";" declares nothing
    char decl[RTDT_DECL_MAX];
    if (!CopyWithoutComments(t, from, to, decl, sizeof decl)) {
      GameLog("RTDT_ParseHeader(): member declaration of '%s' longer than %d characters\n",
              type.name, RTDT_DECL_MAX - 1);
      failed = true;
      break;
    }
    from = to + 1;
    const RTDataType* mt = nullptr;
    RTDataMember* m = &members[kept];
    if (!ParseMember(registry, type.name, decl, m, &mt)) {
      failed = true;
      break;
    }
    // A member whose total bytes are a multiple of P starts on a multiple of P, and the gap is
    // added to the member before it so that summed bytes stay true offsets. With P = 4, "char
    // tag[3]; int id; char c;" gives tag 4 bytes, puts id at 4 and c at 8. The test uses the
    // member's whole size and not its element type, so char[4] is aligned like an int.
    if ((uint32_t)m->bytes % P == 0 && size % P != 0) {
      const uint32_t gap = P - size % P;
      if (kept > 0) members[kept - 1].bytes += (int32_t)gap;
      size += gap;
    }
    // A record's size and every offset in it stay far below the 32-bit limit.
    if ((uint64_t)size + (uint64_t)(uint32_t)m->bytes > 0x7fffffffu - P) {
      GameLog("RTDT_ParseHeader(): %s:%d: type '%s' too large\n", gSourceName, LineAt(p),
              type.name);
      failed = true;
      break;
    }
    size += (uint32_t)m->bytes;
    kept++;
  }
  if (failed) {
    AllocatorFree(&registry->allocator, members);
    return n;
  }
  // Rounds up so that records in an array stay aligned: in the example above 9 becomes 12. No
  // member's bytes grow by this.
  if (size % P != 0) size += P - size % P;
  type.size = size;
  type.memberCount = kept;
  type.members = members;
  *rc = RTDT_AddType(registry, &type);
  // RTDT_AddType takes the member array over on success only, so a failure has to release it here.
  if (*rc != 0) {
    AllocatorFree(&registry->allocator, members);
    return n;
  }
  return semi ? end + 1 : n;
}

int RTDT_ParseHeader(RTDTParser* registry, const char* text) {
  return RTDT_ParseHeaderFrom(registry, text, nullptr);
}

// Walks from declaration to declaration. Anything but a comment, a typedef or a #define is skipped
// word by word, so includes and plain structs have no effect, and text between conditional
// directives is parsed whatever the condition says.
int RTDT_ParseHeaderFrom(RTDTParser* registry, const char* text, const char* source) {
  if (!registry) return RTDT_ERR_ARG;
  // Cleared even for null text, so no define carries over from the header before. Aliases are left
  // alone.
  gNumCDefines = 0;
  if (!text) return 0;
  gSourceText = text;
  gSourceName = source ? source : "header text";
  gRefused = false;
  const int n = (int)strlen(text);
  int p = 0;
  while (p < n - 2) {
    p = SkipBlanks(text, p, n);
    while (p + 1 < n && text[p] == '/' && text[p + 1] == '/') {
      while (p < n && text[p] != '\n') p++;
      p = SkipBlanks(text, p, n);
    }
    if (p + 1 < n && text[p] == '/' && text[p + 1] == '*') {
      const char* close = strstr(text + p + 1, "*/");
      p = close ? (int)(close - text) + 2 : n;
      continue;
    }
    if (p >= n - 1) break;
    if (StartsWith(text + p, "typedef") && (p + 7 >= n || IsBlank(text[p + 7]))) {
      const int q = SkipBlanks(text, p + 7, n);
      // The character after "struct" is tested so that a type whose name merely begins with it is
      // read as an alias, while "struct{" is still taken as a definition.
      if (StartsWith(text + q, "struct") && (q + 6 >= n || !IsNameChar(text[q + 6]))) {
        int rc = 0;
        p = ParseStruct(registry, text, p, n, &rc);
        // A struct that cannot be parsed ends the call, but types registered before it remain.
        if (rc != 0) {
          gSourceText = nullptr;
          return rc;
        }
      } else {
        p = ParseAlias(registry, text, q, n);
      }
      continue;
    }
    if (StartsWith(text + p, "#define")) {
      p = ParseDefine(text, p, n);
      continue;
    }
    while (p < n && !IsBlank(text[p])) p++;
  }
  gSourceText = nullptr;
  // With a refusal the other declarations are registered all the same; the code says that at least
  // one was not taken.
  return gRefused ? RTDT_ERR_DUPLICATE : 0;
}

// Reads one struct definition and ignores the text after it. The define table is not cleared, so
// array counts can use the defines of the header parsed last.
int RTDT_ParseStructText(RTDTParser* registry, const char* text) {
  if (!registry) return RTDT_ERR_ARG;
  if (!text) return RTDT_ERR_PARSE;
  const int n = (int)strlen(text);
  const int p = SkipBlanks(text, 0, n);
  if (!StartsWith(text + p, "typedef")) return RTDT_ERR_PARSE;
  const int q = SkipBlanks(text, p + 7, n);
  if (!StartsWith(text + q, "struct")) return RTDT_ERR_PARSE;
  int rc = 0;
  gSourceText = text;
  gSourceName = "struct text";
  gRefused = false;
  ParseStruct(registry, text, p, n, &rc);
  gSourceText = nullptr;
  // ParseStruct sets rc to 0 for a refused duplicate, so the flag has to be looked at to tell it
  // from a success.
  return rc == 0 && gRefused ? RTDT_ERR_DUPLICATE : rc;
}

int RTDT_LoadHeaderFile(RTDTParser* registry, const char* path) {
  if (!registry) return RTDT_ERR_ARG;
  void* text = nullptr;
  int length = 0;
  if (!path ||
      FileLoad(path, &text, &length, registry->allocator.alloc, registry->allocator.free, 1) != 0) {
    return RTDT_ERR_LOAD;
  }
  const int rc = RTDT_ParseHeaderFrom(registry, (const char*)text, path);
  // The text can go at once: names were copied into the registry and the tables, so none of them
  // points into it.
  AllocatorFree(&registry->allocator, text);
  return rc;
}

// Uniform block layouts read from a stage's text (the std140 rules).
#include "render/blocklayout.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "render/glapi.h"

namespace {

// ---- Tokens --------------------------------------------------------------------------------------

bool IsIdentStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Comments replaced by a space, line breaks kept (a block comment's too).
std::string StripComments(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    if (in.compare(i, 2, "//") == 0) {
      while (i < in.size() && in[i] != '\n') ++i;
      out += ' ';
    } else if (in.compare(i, 2, "/*") == 0) {
      size_t end = in.find("*/", i + 2);
      end = end == std::string::npos ? in.size() : end + 2;
      out += ' ';
      for (; i < end; ++i)
        if (in[i] == '\n') out += '\n';
    } else {
      out += in[i++];
    }
  }
  return out;
}

// Identifiers, numbers and operators (the two-character ones whole).
std::vector<std::string> Tokenize(const std::string& line) {
  static const char* const kPairs[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>", "++", "--"};
  std::vector<std::string> out;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < line.size() && IsIdentChar(line[j])) ++j;
      out.push_back(line.substr(i, j - i));
      i = j;
    } else if (isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < line.size() &&
                isdigit(static_cast<unsigned char>(line[i + 1])))) {
      size_t j = i;
      while (j < line.size() &&
             (IsIdentChar(line[j]) || line[j] == '.' ||
              ((line[j] == '+' || line[j] == '-') && (line[j - 1] == 'e' || line[j - 1] == 'E'))))
        ++j;
      out.push_back(line.substr(i, j - i));
      i = j;
    } else {
      size_t n = 1;
      for (const char* pair : kPairs)
        if (line.compare(i, 2, pair) == 0) n = 2;
      out.push_back(line.substr(i, n));
      i += n;
    }
  }
  return out;
}

// An unsigned decimal or hexadecimal integer literal (a 'u' suffix allowed).
bool ParseInt(const std::string& token, long* value) {
  if (token.empty() || !isdigit(static_cast<unsigned char>(token[0]))) return false;
  char* end = nullptr;
  const long v = strtol(token.c_str(), &end, 0);
  if (*end == 'u' || *end == 'U') ++end;
  if (*end != 0) return false;
  *value = v;
  return true;
}

// ---- Preprocessor --------------------------------------------------------------------------------

struct Macro {
  std::vector<std::string> tokens;
  bool function;  // a function-like macro: not expanded here
};
typedef std::map<std::string, Macro> Macros;

// Appends token with the object-like macros expanded; false on a function-like macro or
// expansion too deep.
bool ExpandInto(const std::string& token, const Macros& macros, int depth,
                std::vector<std::string>* out) {
  auto m = macros.find(token);
  if (m == macros.end()) {
    out->push_back(token);
    return true;
  }
  // A macro that names itself, directly or not, stops at the depth limit; the token limit stops
  // expansions that multiply.
  if (m->second.function || depth > 16 || out->size() > 100000) return false;
  for (const std::string& t : m->second.tokens)
    if (!ExpandInto(t, macros, depth + 1, out)) return false;
  return true;
}

// An #if expression over integers: the C operators but the bitwise ones and the conditional.
class Expression {
 public:
  // Arithmetic wraps around, as the GL's preprocessor does, rather than overflow.
  static long Wrap(unsigned long v) {
    long out;
    memcpy(&out, &v, sizeof out);
    return out;
  }
  explicit Expression(const std::vector<std::string>& tokens) : t_(tokens) {}
  bool Evaluate(long* value) {
    ok_ = true;
    at_ = 0;
    *value = Or();
    return ok_ && at_ == t_.size();
  }

 private:
  bool Take(const char* op) {
    if (at_ < t_.size() && t_[at_] == op) {
      ++at_;
      return true;
    }
    return false;
  }
  long Or() {
    long v = And();
    while (Take("||")) v = (And() != 0) || v != 0;
    return v;
  }
  long And() {
    long v = Equality();
    while (Take("&&")) v = (Equality() != 0) && v != 0;
    return v;
  }
  long Equality() {
    long v = Relation();
    for (;;) {
      if (Take("=="))
        v = v == Relation();
      else if (Take("!="))
        v = v != Relation();
      else
        return v;
    }
  }
  long Relation() {
    long v = Sum();
    for (;;) {
      if (Take("<="))
        v = v <= Sum();
      else if (Take(">="))
        v = v >= Sum();
      else if (Take("<"))
        v = v < Sum();
      else if (Take(">"))
        v = v > Sum();
      else
        return v;
    }
  }
  long Sum() {
    long v = Product();
    for (;;) {
      if (Take("+"))
        v = Wrap(static_cast<unsigned long>(v) + static_cast<unsigned long>(Product()));
      else if (Take("-"))
        v = Wrap(static_cast<unsigned long>(v) - static_cast<unsigned long>(Product()));
      else
        return v;
    }
  }
  long Product() {
    long v = Unary();
    for (;;) {
      if (Take("*")) {
        v = Wrap(static_cast<unsigned long>(v) * static_cast<unsigned long>(Unary()));
      } else if (Take("/") || Take("%")) {
        const bool divide = t_[at_ - 1] == "/";
        const long d = Unary();
        if (d == 0) {
          ok_ = false;
          return 0;
        }
        if (d == -1) {  // the one quotient that overflows
          v = divide ? Wrap(0ul - static_cast<unsigned long>(v)) : 0;
        } else {
          v = divide ? v / d : v % d;
        }
      } else {
        return v;
      }
    }
  }
  long Unary() {
    if (++depth_ > 64) ok_ = false;  // nesting beyond any real condition
    if (!ok_) return 0;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    if (Take("!")) return !Unary();
    if (Take("-")) return Wrap(0ul - static_cast<unsigned long>(Unary()));
    if (Take("+")) return Unary();
    if (Take("(")) {
      const long v = Or();
      if (!Take(")")) ok_ = false;
      return v;
    }
    long v = 0;
    if (at_ >= t_.size() || !ParseInt(t_[at_], &v)) {
      ok_ = false;  // an undefined name, a float, an operator out of place
      return 0;
    }
    ++at_;
    return v;
  }

  const std::vector<std::string>& t_;
  size_t at_ = 0;
  int depth_ = 0;
  bool ok_ = true;
};

// The value of an #if or #elif line's expression with `defined` answered and the macros
// expanded; false when it cannot be evaluated.
bool Condition(const std::vector<std::string>& tokens, size_t from, const Macros& macros,
               bool* result) {
  std::vector<std::string> expanded;
  for (size_t i = from; i < tokens.size(); ++i) {
    if (tokens[i] == "defined") {
      const bool paren = i + 1 < tokens.size() && tokens[i + 1] == "(";
      const size_t name = i + (paren ? 2 : 1);
      if (name >= tokens.size() || !IsIdentStart(tokens[name][0])) return false;
      if (paren && (name + 1 >= tokens.size() || tokens[name + 1] != ")")) return false;
      expanded.push_back(macros.count(tokens[name]) ? "1" : "0");
      i = name + (paren ? 1 : 0);
    } else if (!ExpandInto(tokens[i], macros, 0, &expanded)) {
      return false;
    }
  }
  long value = 0;
  if (!Expression(expanded).Evaluate(&value)) return false;
  *result = value != 0;
  return true;
}

// The tokens of the active regions of text, macros expanded; false on a directive that cannot
// be followed.
bool Preprocess(const std::string& text, std::vector<std::string>* out) {
  struct Level {
    bool outerActive, active, taken, sawElse;
  };
  std::vector<Level> levels;
  Macros macros;
  const auto active = [&levels] { return levels.empty() || levels.back().active; };
  const std::string clean = StripComments(text);
  for (size_t pos = 0; pos < clean.size();) {
    // A logical line: physical lines joined where one ends in a backslash.
    std::string line;
    for (;;) {
      size_t eol = clean.find('\n', pos);
      if (eol == std::string::npos) eol = clean.size();
      line.append(clean, pos, eol - pos);
      pos = eol + 1;
      if (line.empty() || line.back() != '\\' || pos >= clean.size()) break;
      line.pop_back();
    }
    size_t k = 0;
    while (k < line.size() && isspace(static_cast<unsigned char>(line[k]))) ++k;
    if (k >= line.size() || line[k] != '#') {
      if (!active()) continue;
      for (const std::string& t : Tokenize(line))
        if (!ExpandInto(t, macros, 0, out)) return false;
      continue;
    }
    const std::vector<std::string> t = Tokenize(line.substr(k + 1));
    const std::string directive = t.empty() ? "" : t[0];
    if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
      Level level = {active(), false, false, false};
      if (level.outerActive) {
        bool c = false;
        if (directive == "if") {
          if (!Condition(t, 1, macros, &c)) return false;
        } else {
          if (t.size() != 2) return false;
          c = (macros.count(t[1]) != 0) == (directive == "ifdef");
        }
        level.active = level.taken = c;
      }
      levels.push_back(level);
    } else if (directive == "elif") {
      if (levels.empty() || levels.back().sawElse) return false;
      Level& level = levels.back();
      bool c = false;
      if (level.outerActive && !level.taken && !Condition(t, 1, macros, &c)) return false;
      level.active = level.outerActive && !level.taken && c;
      level.taken = level.taken || level.active;
    } else if (directive == "else") {
      if (levels.empty() || levels.back().sawElse) return false;
      Level& level = levels.back();
      level.sawElse = true;
      level.active = level.outerActive && !level.taken;
      level.taken = true;
    } else if (directive == "endif") {
      if (levels.empty()) return false;
      levels.pop_back();
    } else if (!active()) {
      continue;
    } else if (directive == "define") {
      if (t.size() < 2 || !IsIdentStart(t[1][0])) return false;
      // A function-like macro has its parenthesis right after the name.
      const size_t name = line.find(t[1], line.find("define") + 6);
      const size_t after = name + t[1].size();
      Macro m;
      m.function = after < line.size() && line[after] == '(';
      m.tokens.assign(t.begin() + 2, t.end());
      macros[t[1]] = m;
    } else if (directive == "undef") {
      if (t.size() != 2) return false;
      macros.erase(t[1]);
    } else if (directive != "version" && directive != "extension" && directive != "pragma" &&
               directive != "line" && !directive.empty()) {
      return false;  // #error, or one unknown
    }
  }
  return levels.empty();
}

// ---- Declarations --------------------------------------------------------------------------------

struct Type;

struct Field {
  std::string name;
  const Type* type;
  int arraySize;  // 0 for a plain member
};

// A basic type (glType set) or a struct (fields).
struct Type {
  GLenum glType = 0;
  int components = 0;  // per column
  int columns = 0;     // a matrix's column count, 0 for a scalar or a vector
  std::vector<Field> fields;
};

const Type* BasicType(const std::string& name) {
  static const std::map<std::string, Type> kTypes = [] {
    std::map<std::string, Type> m;
    const auto add = [&m](const char* n, GLenum gl, int components, int columns) {
      Type t;
      t.glType = gl;
      t.components = components;
      t.columns = columns;
      m[n] = t;
    };
    add("float", GL_FLOAT, 1, 0);
    add("vec2", GL_FLOAT_VEC2, 2, 0);
    add("vec3", GL_FLOAT_VEC3, 3, 0);
    add("vec4", GL_FLOAT_VEC4, 4, 0);
    add("int", GL_INT, 1, 0);
    add("ivec2", GL_INT_VEC2, 2, 0);
    add("ivec3", GL_INT_VEC3, 3, 0);
    add("ivec4", GL_INT_VEC4, 4, 0);
    add("uint", GL_UNSIGNED_INT, 1, 0);
    add("uvec2", GL_UNSIGNED_INT_VEC2, 2, 0);
    add("uvec3", GL_UNSIGNED_INT_VEC3, 3, 0);
    add("uvec4", GL_UNSIGNED_INT_VEC4, 4, 0);
    add("bool", GL_BOOL, 1, 0);
    add("bvec2", GL_BOOL_VEC2, 2, 0);
    add("bvec3", GL_BOOL_VEC3, 3, 0);
    add("bvec4", GL_BOOL_VEC4, 4, 0);
    add("mat2", GL_FLOAT_MAT2, 2, 2);
    add("mat3", GL_FLOAT_MAT3, 3, 3);
    add("mat4", GL_FLOAT_MAT4, 4, 4);
    add("mat2x2", GL_FLOAT_MAT2, 2, 2);
    add("mat2x3", GL_FLOAT_MAT2x3, 3, 2);
    add("mat2x4", GL_FLOAT_MAT2x4, 4, 2);
    add("mat3x2", GL_FLOAT_MAT3x2, 2, 3);
    add("mat3x3", GL_FLOAT_MAT3, 3, 3);
    add("mat3x4", GL_FLOAT_MAT3x4, 4, 3);
    add("mat4x2", GL_FLOAT_MAT4x2, 2, 4);
    add("mat4x3", GL_FLOAT_MAT4x3, 3, 4);
    add("mat4x4", GL_FLOAT_MAT4, 4, 4);
    return m;
  }();
  auto it = kTypes.find(name);
  return it == kTypes.end() ? nullptr : &it->second;
}

int64_t RoundUp(int64_t n, int64_t to) { return (n + to - 1) / to * to; }

// Larger than any block the GL takes: the reader gives up rather than count further.
const int64_t kTooLarge = 1 << 24;

// std140: a scalar aligns to 4, a two-vector to 8, a three- or four-vector to 16; a matrix is an
// array of its columns, an array's elements and a struct align to 16 at least.
int Alignment(const Type* t, bool array) {
  int a = 16;
  if (t->glType && !t->columns && !array) a = t->components == 1 ? 4 : t->components == 2 ? 8 : 16;
  return a;
}

int64_t Size(const Type* t);

// Each member's offset into the struct or block, and the end of the last.
int64_t LayOut(const std::vector<Field>& fields, std::vector<int64_t>* offsets) {
  int64_t at = 0;
  for (const Field& f : fields) {
    at = RoundUp(at, Alignment(f.type, f.arraySize > 0));
    offsets->push_back(at);
    const int64_t element = Size(f.type);
    at += f.arraySize > 0 ? RoundUp(element, 16) * f.arraySize : element;
    if (at > kTooLarge) return kTooLarge + 1;
  }
  return at;
}

int64_t Size(const Type* t) {
  if (t->glType) return t->columns ? t->columns * 16 : t->components * 4;
  std::vector<int64_t> offsets;
  return RoundUp(LayOut(t->fields, &offsets), 16);
}

// The members the GL lists for a field at offset: a basic one (an array as one member), a
// struct's members each, an array of structs element by element. False when a name would not
// fit.
bool Emit(const std::string& name, const Type* t, int arraySize, int64_t offset,
          std::vector<ShaderBlockMember>* out) {
  if (out->size() >= 4096) return false;  // more members than any program reports
  if (t->glType) {
    ShaderBlockMember m{};
    const std::string full = arraySize == 1 ? name + "[0]" : name;
    if (full.size() >= sizeof m.name) return false;
    snprintf(m.name, sizeof m.name, "%s", full.c_str());
    m.uniformIndex = -1;
    m.offset = static_cast<int>(offset);
    m.arrayStride = arraySize > 0 ? static_cast<int>(RoundUp(Size(t), 16)) : 0;
    m.matrixStride = t->columns ? 16 : 0;
    m.type = UniformTypeFromGL(t->glType);
    m.arraySize = arraySize > 0 ? arraySize : 1;
    out->push_back(m);
    return true;
  }
  std::vector<int64_t> offsets;
  if (LayOut(t->fields, &offsets) > kTooLarge) return false;
  const int64_t stride = Size(t);
  for (int k = 0; k < (arraySize > 0 ? arraySize : 1); ++k) {
    const std::string element = arraySize > 0 ? name + "[" + std::to_string(k) + "]" : name;
    for (size_t i = 0; i < t->fields.size(); ++i) {
      const Field& f = t->fields[i];
      if (!Emit(element + "." + f.name, f.type, f.arraySize, offset + k * stride + offsets[i], out))
        return false;
    }
  }
  return true;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& tokens) : t_(tokens) {}

  bool Run(std::vector<TextBlockLayout>* out) {
    int depth = 0;
    while (at_ < t_.size()) {
      const std::string& t = t_[at_];
      if (depth == 0 && t == "struct") {
        if (!Struct()) return false;
      } else if (depth == 0 && t == "layout") {
        if (!Layout(out)) return false;
      } else if (depth == 0 && t == "uniform" && at_ + 2 < t_.size() && t_[at_ + 2] == "{") {
        return false;  // a block without a layout of its own
      } else {
        if (t == "{") ++depth;
        if (t == "}") --depth;
        ++at_;
      }
    }
    return depth == 0;
  }

 private:
  bool Take(const char* token) {
    if (at_ < t_.size() && t_[at_] == token) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Name(std::string* name) {
    if (at_ >= t_.size() || !IsIdentStart(t_[at_][0])) return false;
    *name = t_[at_++];
    return true;
  }

  // Members up to the closing brace: [precision] type name[[n]] {, name[[n]]} ;
  bool Fields(std::vector<Field>* fields) {
    while (!Take("}")) {
      std::string typeName;
      while (at_ < t_.size() && (t_[at_] == "highp" || t_[at_] == "mediump" || t_[at_] == "lowp" ||
                                 t_[at_] == "column_major"))
        ++at_;
      if (!Name(&typeName)) return false;
      const Type* type = BasicType(typeName);
      if (!type) {
        auto s = structs_.find(typeName);
        if (s == structs_.end()) return false;  // row_major, layout(...), an unknown type
        type = &s->second;
      }
      do {
        Field f{"", type, 0};
        if (!Name(&f.name)) return false;
        if (Take("[")) {
          long n = 0;
          if (at_ >= t_.size() || !ParseInt(t_[at_], &n) || n <= 0 || n > 65536) return false;
          ++at_;
          if (!Take("]")) return false;
          f.arraySize = static_cast<int>(n);
        }
        fields->push_back(f);
      } while (Take(","));
      if (!Take(";")) return false;
    }
    return true;
  }

  bool Struct() {
    ++at_;
    std::string name;
    if (!Name(&name) || !Take("{")) return false;
    // A second declaration would replace the type its own members may already point to (and a
    // member of its own type then nests without end); the GL refuses it as well.
    if (structs_.count(name)) return false;
    Type t;
    if (!Fields(&t.fields) || t.fields.empty() || !Take(";")) return false;
    structs_[name] = t;
    return true;
  }

  // layout(...) followed by a uniform block, a default, or any other declaration (skipped).
  bool Layout(std::vector<TextBlockLayout>* out) {
    ++at_;
    if (!Take("(")) return false;
    bool std140 = false;
    while (!Take(")")) {
      if (at_ >= t_.size()) return false;
      const std::string& q = t_[at_++];
      if (q == "std140") std140 = true;
      if (q == "shared" || q == "packed" || q == "row_major") return false;
    }
    if (!Take("uniform")) return true;  // an input's or output's layout: the statement goes on
    std::string name;
    if (!Name(&name)) return true;  // a default for later blocks: only row_major matters (above)
    if (!Take("{")) return true;    // a plain uniform
    if (!std140) return false;
    std::vector<Field> fields;
    if (!Fields(&fields) || !Take(";")) return false;  // an instance name lands here too
    out->push_back(TextBlockLayout());
    TextBlockLayout& b = out->back();
    std::vector<int64_t> offsets;
    const int64_t end = LayOut(fields, &offsets);
    if (end > kTooLarge) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!Emit(fields[i].name, fields[i].type, fields[i].arraySize, offsets[i], &b.members))
        return false;
    }
    memset(&b.layout, 0, sizeof b.layout);
    if (name.size() >= sizeof b.layout.name) return false;
    snprintf(b.layout.name, sizeof b.layout.name, "%s", name.c_str());
    b.layout.blockIndex = static_cast<int>(out->size()) - 1;
    b.layout.dataSize = static_cast<int>(RoundUp(end, 16));
    b.layout.binding = -1;
    b.layout.memberCount = static_cast<int>(b.members.size());
    return true;
  }

  const std::vector<std::string>& t_;
  size_t at_ = 0;
  std::map<std::string, Type> structs_;
};

}  // namespace

bool BlockLayoutsFromText(const std::string& defines, const std::string& text,
                          std::vector<TextBlockLayout>* out) {
  out->clear();
  std::vector<std::string> tokens;
  if (!Preprocess(defines + "\n" + text, &tokens)) return false;
  if (!Parser(tokens).Run(out)) return false;
  for (TextBlockLayout& b : *out) b.layout.members = b.members.data();
  return true;
}

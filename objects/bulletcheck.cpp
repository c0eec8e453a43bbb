// The check of ".bullet" bytes before Bullet's parser and the importer (objects/physics3dres.cpp)
// read them: see objects/bulletcheck_lib.h for what it refuses and why.
#include "objects/bulletcheck_lib.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <LinearMath/btSerializer.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t LePtr(const uint8_t* p, uint32_t size) {
  return size == 8 ? Le32(p) | uint64_t{Le32(p + 4)} << 32 : Le32(p);
}

// Bounds far above what Bullet writes (438 names, 99 types, 88 structures) and below what
// could make the parser's own walks long.
constexpr uint32_t kMostNames = 100000, kMostStructs = 4096;
// The shape conversions one import may make (a compound converts its children again).
constexpr int64_t kMostConversions = 1 << 16;
// Compound shapes inside compound shapes (the importer converts them by recursion), and a BVH
// tree's depth when it is walked by recursion.
constexpr int kDeepest = 64;

// One DNA block as read: names, types and their lengths, structures.
struct Dna {
  std::vector<const char*> names, types;
  std::vector<int32_t> tlen;            // as stored (a signed short)
  std::vector<const uint8_t*> structs;  // type, member count, then (type, name) per member
  std::vector<int32_t> structOfType;    // -1 for a type without a structure
  std::vector<uint8_t> stars;           // each name's leading '*': 1 a pointer, 2 to pointers
  std::vector<uint32_t> dims;           // each name's array sizes multiplied
  std::unordered_map<std::string, int32_t> typeIndex;

  uint16_t Type(int s) const { return Le16(structs[s]); }
  uint16_t Count(int s) const { return Le16(structs[s] + 2); }
  uint16_t MemberType(int s, int m) const { return Le16(structs[s] + 4 + 4 * m); }
  uint16_t MemberName(int s, int m) const { return Le16(structs[s] + 6 + 4 * m); }
  const char* StructName(int s) const { return types[Type(s)]; }
  // The struct of a named type, or -1.
  int StructNamed(const char* name) const {
    auto t = typeIndex.find(name);
    return t == typeIndex.end() ? -1 : structOfType[t->second];
  }
  // The bytes of member m in a record: a pointer's size, or its type's length, per element.
  uint64_t Size(int s, int m, uint32_t pointer) const {
    const uint16_t name = MemberName(s, m);
    return uint64_t{stars[name] ? pointer : static_cast<uint32_t>(tlen[MemberType(s, m)])} *
           dims[name];
  }
};

// A name as Bullet's DNA has them: up to two '*', an identifier, then array sizes "[n]" of 1 to
// 65535. Other forms (function pointers, sizes the parser would read otherwise) are refused, and
// so is "int" as a name, which the parser takes for the mark of an old broken DNA.
bool NameForm(const char* n, uint8_t* stars, uint32_t* dims) {
  if (strcmp(n, "int") == 0) return false;
  *stars = 0;
  while (*n == '*' && *stars < 2) n++, ++*stars;
  const auto ident = [](char c, bool first) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
  };
  if (!ident(*n, true)) return false;
  while (ident(*n, false)) n++;
  uint64_t product = 1;
  while (*n == '[') {
    n++;
    uint32_t v = 0;
    int digits = 0;
    while (*n >= '0' && *n <= '9' && digits < 6)
      v = v * 10 + static_cast<uint32_t>(*n++ - '0'), digits++;
    if (*n++ != ']' || v == 0 || v > 65535) return false;
    product *= v;
    if (product > 65535) return false;
  }
  *dims = static_cast<uint32_t>(product);
  return *n == 0;
}

// Reads a DNA block (SDNA, NAME, TYPE, TLEN, STRC): null, or what is wrong.
const char* ReadDna(const uint8_t* dna, uint32_t length, Dna* out) {
  uint32_t p = 0;
  const auto need = [&](uint32_t n) { return n <= length && p <= length - n; };
  const auto tag = [&](const char* t) {
    if (!need(4) || memcmp(dna + p, t, 4) != 0) return false;
    p += 4;
    return true;
  };
  const auto align = [&]() { p = (p + 3) & ~3u; };
  const auto strings = [&](std::vector<const char*>* list, uint32_t most) {
    if (!need(4)) return false;
    const uint32_t count = Le32(dna + p);
    p += 4;
    if (count > most) return false;
    for (uint32_t i = 0; i < count; i++) {
      const void* end = need(1) ? memchr(dna + p, 0, length - p) : nullptr;
      if (!end) return false;
      list->push_back(reinterpret_cast<const char*>(dna + p));
      p = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - dna) + 1;
    }
    align();
    return true;
  };
  if (!tag("SDNA") || !tag("NAME") || !strings(&out->names, kMostNames)) return "DNA names broken";
  if (!tag("TYPE") || !strings(&out->types, 65535) || out->types.empty()) return "DNA types broken";
  const uint32_t types = static_cast<uint32_t>(out->types.size());
  if (!tag("TLEN") || !need(2 * types)) return "DNA type lengths broken";
  for (uint32_t t = 0; t < types; t++) {
    out->tlen.push_back(static_cast<int16_t>(Le16(dna + p + 2 * t)));
    if (out->tlen.back() < 0) return "DNA type lengths broken";
    if (!out->typeIndex.emplace(out->types[t], t).second) return "a DNA type named twice";
  }
  p += 2 * types;
  align();
  if (!tag("STRC") || !need(4)) return "DNA structures broken";
  const uint32_t structs = Le32(dna + p);
  p += 4;
  if (structs > types || structs > kMostStructs) return "DNA structures broken";
  out->structOfType.assign(types, -1);
  for (const char* n : out->names) {
    uint8_t stars = 0;
    uint32_t dims = 1;
    if (!NameForm(n, &stars, &dims)) return "a DNA name of an unknown form";
    out->stars.push_back(stars);
    out->dims.push_back(dims);
  }
  for (uint32_t s = 0; s < structs; s++) {
    if (!need(4)) return "DNA structures cut short";
    const uint16_t type = Le16(dna + p), count = Le16(dna + p + 2);
    if (type >= types || out->structOfType[type] >= 0 || !need(4 + 4u * count))
      return "DNA structure out of range";
    // The parser takes struct 0's type for the first of the structures' types.
    if (s > 0 && type < Le16(out->structs[0])) return "DNA structure out of order";
    out->structOfType[type] = static_cast<int32_t>(s);
    out->structs.push_back(dna + p);
    for (uint32_t m = 0; m < count; m++) {
      if (Le16(dna + p + 4 + 4 * m) >= types || Le16(dna + p + 6 + 4 * m) >= out->names.size())
        return "DNA member out of range";
    }
    p += 4 + 4u * count;
  }
  return nullptr;
}

// The library's own DNA for a pointer size, read once.
const Dna* LibraryDna(uint32_t pointer) {
  static const Dna* const kDna[2] = {[] {
                                       Dna* d = new Dna;
                                       ReadDna(reinterpret_cast<const uint8_t*>(sBulletDNAstr),
                                               static_cast<uint32_t>(sBulletDNAlen), d);
                                       return d;
                                     }(),
                                     [] {
                                       Dna* d = new Dna;
                                       ReadDna(reinterpret_cast<const uint8_t*>(sBulletDNAstr64),
                                               static_cast<uint32_t>(sBulletDNAlen64), d);
                                       return d;
                                     }()};
  return kDna[pointer == 8 ? 1 : 0];
}

// The file's DNA against the library's and itself: lengths and members of what the library
// knows, every structure as long as its members, members of a structure type embedded whole
// only where that type has a structure, and no structure that contains itself.
const char* CheckDna(const Dna& f, const Dna& lib, uint32_t pointer) {
  for (size_t t = 0; t < f.types.size(); t++) {
    auto known = lib.typeIndex.find(f.types[t]);
    if (known != lib.typeIndex.end() && lib.tlen[known->second] != f.tlen[t])
      return "a DNA type's length is not the library's";
  }
  const int list = f.StructNamed("ListBase");
  if (list < 0 || f.tlen[f.Type(list)] != static_cast<int32_t>(2 * pointer))
    return "no DNA ListBase of the header's pointer size";
  const uint16_t firstStructType = f.structs.empty() ? 0 : f.Type(0);
  for (size_t s = 0; s < f.structs.size(); s++) {
    uint64_t sum = 0;
    for (int m = 0; m < f.Count(s); m++) {
      sum += f.Size(s, m, pointer);
      if (!f.stars[f.MemberName(s, m)] && f.MemberType(s, m) >= firstStructType &&
          f.structOfType[f.MemberType(s, m)] < 0) {
        return "a DNA member of a type without a structure";
      }
    }
    if (sum != static_cast<uint64_t>(f.tlen[f.Type(s)]))
      return "a DNA structure's length is not its members'";
    const int mine = lib.StructNamed(f.StructName(s));
    if (mine < 0) continue;
    if (lib.Count(mine) != f.Count(s)) return "a DNA structure's members are not the library's";
    for (int m = 0; m < f.Count(s); m++) {
      if (strcmp(f.types[f.MemberType(s, m)], lib.types[lib.MemberType(mine, m)]) != 0 ||
          strcmp(f.names[f.MemberName(s, m)], lib.names[lib.MemberName(mine, m)]) != 0) {
        return "a DNA structure's members are not the library's";
      }
    }
  }
  // Structures that contain themselves (directly or not) would send the parser round for ever:
  // depth first over embedded structures with a bound on the path's length.
  for (size_t s = 0; s < f.structs.size(); s++) {
    struct Frame {
      int s, m;
    } stack[kDeepest];
    int depth = 0, steps = 0;
    stack[depth++] = {static_cast<int>(s), 0};
    while (depth > 0) {
      Frame& top = stack[depth - 1];
      if (top.m >= f.Count(top.s)) {
        depth--;
        continue;
      }
      const int m = top.m++;
      const int inner = f.structOfType[f.MemberType(top.s, m)];
      if (inner < 0 || f.stars[f.MemberName(top.s, m)]) continue;
      if (++steps > 100000 || depth >= kDeepest) return "DNA structures nested too deep";
      for (int k = 0; k < depth; k++) {
        if (stack[k].s == inner) return "a DNA structure contains itself";
      }
      stack[depth++] = {inner, 0};
    }
  }
  return nullptr;
}

struct Chunk {
  char code[4];
  uint32_t len;
  uint64_t address;
  int32_t sdna, nr;
  const uint8_t* data;
};

// A member found by path ("a.b.c", names as the DNA writes them): its offset in the record, its
// type and name.
struct Field {
  uint64_t offset;
  int type, name;
};

class Checker {
 public:
  Checker(const Dna& dna, uint32_t pointer, bool dbl, const std::vector<Chunk>& chunks)
      : f_(dna), pointer_(pointer), dbl_(dbl), chunks_(chunks) {}

  const char* Run() {
    for (size_t i = 0; i < chunks_.size(); i++) {
      const Chunk& c = chunks_[i];
      if (c.address == 0 || !at_.emplace(c.address, static_cast<int>(i)).second)
        return "two chunks at one address, or one at 0";
    }
    flat_.resize(f_.structs.size());
    made_.resize(f_.structs.size());
    conversions_.assign(chunks_.size(), -1);
    heights_.assign(chunks_.size(), 0);
    for (const Chunk& c : chunks_) {
      if (c.sdna < 0) continue;  // bytes the parser keeps as they are (names)
      if (c.sdna >= static_cast<int32_t>(f_.structs.size()))
        return "a chunk of an unknown structure";
      const uint32_t size = static_cast<uint32_t>(f_.tlen[f_.Type(c.sdna)]);
      if (c.nr < 1 || size == 0 || uint64_t{static_cast<uint32_t>(c.nr)} * size > c.len)
        return "a chunk's records do not fit it";
      if (const char* why = Pointers(c, size)) return why;
    }
    int64_t conversions = 0;
    for (size_t i = 0; i < chunks_.size(); i++) {
      const Chunk& c = chunks_[i];
      if (c.sdna < 0) continue;
      const char* why = nullptr;
      if (memcmp(c.code, "SHAP", 4) == 0) {
        why = ShapeChunk(static_cast<int>(i));
        conversions += conversions_[i];
        if (!why && conversions > kMostConversions) why = "shapes inside shapes too many times";
      } else if (memcmp(c.code, "RBDY", 4) == 0) {
        why = Body(c);
      } else if (memcmp(c.code, "CONS", 4) == 0) {
        why = Constraint(c);
      } else if (memcmp(c.code, "QBVH", 4) == 0) {
        const char* kind = dbl_ ? "btQuantizedBvhDoubleData" : "btQuantizedBvhFloatData";
        why = strcmp(f_.StructName(c.sdna), kind) != 0 ? "a BVH record of another precision"
                                                       : Bvh(c.data, c.sdna, nullptr);
      }
      if (why) return why;
    }
    return nullptr;
  }

 private:
  // ---- Records and fields ----

  // The offsets of every pointer in a record of structure s (with its count of '*'), embedded
  // structures and arrays unfolded.
  const std::vector<std::pair<uint32_t, uint8_t>>& Flat(int s) {
    if (made_[s]) return flat_[s];
    std::vector<std::pair<uint32_t, uint8_t>> out;
    uint64_t at = 0;
    for (int m = 0; m < f_.Count(s); m++) {
      const uint16_t name = f_.MemberName(s, m);
      const uint64_t size = f_.Size(s, m, pointer_);
      const uint32_t n = f_.dims[name];
      if (f_.stars[name]) {
        for (uint32_t k = 0; k < n; k++)
          out.emplace_back(static_cast<uint32_t>(at + uint64_t{k} * pointer_), f_.stars[name]);
      } else if (size > 0 && f_.structOfType[f_.MemberType(s, m)] >= 0) {
        const auto& inner = Flat(f_.structOfType[f_.MemberType(s, m)]);
        for (uint32_t k = 0; k < n && !inner.empty(); k++) {
          for (const auto& e : inner)
            out.emplace_back(static_cast<uint32_t>(at + k * (size / n) + e.first), e.second);
        }
      }
      at += size;
    }
    flat_[s] = std::move(out);
    made_[s] = true;
    return flat_[s];
  }

  const char* Pointers(const Chunk& c, uint32_t size) {
    const auto& flat = Flat(c.sdna);
    for (int32_t r = 0; r < c.nr && !flat.empty(); r++) {
      for (const auto& e : flat) {
        const uint64_t v =
            LePtr(c.data + uint64_t{static_cast<uint32_t>(r)} * size + e.first, pointer_);
        if (v == 0) continue;
        if (e.second > 1) return "a pointer to pointers that is not 0";
        if (!at_.count(v)) return "a pointer to no chunk";
      }
    }
    return nullptr;
  }

  bool Find(int s, const char* path, Field* out) const {
    out->offset = 0;
    for (;;) {
      const char* dot = strchr(path, '.');
      const size_t len = dot ? static_cast<size_t>(dot - path) : strlen(path);
      uint64_t at = 0;
      int m = 0;
      for (; m < f_.Count(s); m++) {
        const char* name = f_.names[f_.MemberName(s, m)];
        if (strlen(name) == len && memcmp(name, path, len) == 0) break;
        at += f_.Size(s, m, pointer_);
      }
      if (m == f_.Count(s)) return false;
      out->offset += at;
      out->type = f_.MemberType(s, m);
      out->name = f_.MemberName(s, m);
      if (!dot) return true;
      s = f_.structOfType[out->type];
      if (s < 0 || f_.stars[out->name]) return false;
      path = dot + 1;
    }
  }
  // An int member (absent: 0, as the parser leaves it); false when it is of another type.
  bool Int(const uint8_t* rec, int s, const char* path, int32_t* out) const {
    Field fd;
    *out = 0;
    if (!Find(s, path, &fd)) return true;
    if (strcmp(f_.types[fd.type], "int") != 0 || f_.stars[fd.name]) return false;
    *out = static_cast<int32_t>(Le32(rec + fd.offset));
    return true;
  }
  // A pointer member's chunk (-1 for 0 or an absent member); false when it is no pointer.
  bool Target(const uint8_t* rec, int s, const char* path, int* chunk) const {
    Field fd;
    *chunk = -1;
    if (!Find(s, path, &fd)) return true;
    if (f_.stars[fd.name] != 1) return false;
    const uint64_t v = LePtr(rec + fd.offset, pointer_);
    if (v) *chunk = at_.at(v);  // every pointer names a chunk (checked first)
    return true;
  }
  // A pointer to `count` records of structure `kind`: null only for none; its chunk's records.
  const char* Array(const uint8_t* rec, int s, const char* path, int32_t count, const char* kind,
                    const Chunk** out) const {
    int k = -1;
    if (count < 0 || !Target(rec, s, path, &k)) return "an array with a count below 0";
    *out = k < 0 ? nullptr : &chunks_[k];
    if (count == 0) return nullptr;
    if (k < 0) return "an array of records missing";
    const Chunk& c = chunks_[k];
    if (c.sdna < 0 || strcmp(f_.StructName(c.sdna), kind) != 0 || c.nr < count)
      return "an array shorter than its count";
    return nullptr;
  }
  // Points kept as floats, as doubles or both (floatPath, doublePath): each array there holds
  // `count` vectors; *any counts the arrays there.
  const char* PointArrays(const uint8_t* rec, int s, const char* floatPath, const char* doublePath,
                          int32_t count, const char* notPointer, int* any) const {
    *any = 0;
    const Chunk* array = nullptr;
    for (const auto& a : {std::make_pair(floatPath, "btVector3FloatData"),
                          std::make_pair(doublePath, "btVector3DoubleData")}) {
      int k = -1;
      if (!Target(rec, s, a.first, &k)) return notPointer;
      if (k < 0) continue;
      ++*any;
      if (const char* why = Array(rec, s, a.first, count, a.second, &array)) return why;
    }
    return nullptr;
  }
  // A name the importer reads: 0, or bytes of a name chunk that end in a 0 inside it.
  const char* Name(const uint8_t* rec, int s, const char* path) const {
    int k = -1;
    if (!Target(rec, s, path, &k)) return "a name that is no pointer";
    if (k < 0) return nullptr;
    const Chunk& c = chunks_[k];
    if (c.sdna >= 0 || !memchr(c.data, 0, c.len)) return "a name that does not end in its chunk";
    return nullptr;
  }
  // The field's offset in record k of a chunk, read as an int.
  int32_t RecordInt(const Chunk& c, int32_t k, const char* path) const {
    int32_t v = 0;
    const uint8_t* rec = c.data + uint64_t{static_cast<uint32_t>(k)} *
                                      static_cast<uint32_t>(f_.tlen[f_.Type(c.sdna)]);
    Int(rec, c.sdna, path, &v);
    return v;
  }

  // ---- Shapes ----

  // The importer converts a shape by its type, reading the record as that type's structure.
  struct ShapeKind {
    int type;
    const char* record;
    const char* base;  // the path to its btCollisionShapeData, at the record's start
  };

  const ShapeKind* KindOf(const uint8_t* rec, int s, int32_t* type) const {
    static const ShapeKind kKinds[] = {
        {BOX_SHAPE_PROXYTYPE, "btConvexInternalShapeData", "m_collisionShapeData"},
        {SPHERE_SHAPE_PROXYTYPE, "btConvexInternalShapeData", "m_collisionShapeData"},
        {CAPSULE_SHAPE_PROXYTYPE, "btCapsuleShapeData",
         "m_convexInternalShapeData.m_collisionShapeData"},
        {CONE_SHAPE_PROXYTYPE, "btConeShapeData", "m_convexInternalShapeData.m_collisionShapeData"},
        {CYLINDER_SHAPE_PROXYTYPE, "btCylinderShapeData",
         "m_convexInternalShapeData.m_collisionShapeData"},
        {MULTI_SPHERE_SHAPE_PROXYTYPE, "btMultiSphereShapeData",
         "m_convexInternalShapeData.m_collisionShapeData"},
        {CONVEX_HULL_SHAPE_PROXYTYPE, "btConvexHullShapeData",
         "m_convexInternalShapeData.m_collisionShapeData"},
        {STATIC_PLANE_PROXYTYPE, "btStaticPlaneShapeData", "m_collisionShapeData"},
        {TRIANGLE_MESH_SHAPE_PROXYTYPE, "btTriangleMeshShapeData", "m_collisionShapeData"},
        {SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE, "btScaledTriangleMeshShapeData",
         "m_trimeshShapeData.m_collisionShapeData"},
        {GIMPACT_SHAPE_PROXYTYPE, "btGImpactMeshShapeData", "m_collisionShapeData"},
        {COMPOUND_SHAPE_PROXYTYPE, "btCompoundShapeData", "m_collisionShapeData"},
    };
    for (const ShapeKind& k : kKinds) {
      if (strcmp(f_.StructName(s), k.record) != 0) continue;
      Field base;
      if (!Find(s, k.base, &base) || base.offset != 0) return nullptr;
      if (!Int(rec, s, (std::string(k.base) + ".m_shapeType").c_str(), type)) return nullptr;
      if (*type == k.type) return &k;
    }
    return nullptr;
  }

  // The shape in record 0 of chunk i (a SHAP chunk, or a compound's child): checked once,
  // counting the conversions the importer makes of it.
  const char* ShapeChunk(int i) {
    if (conversions_[i] == -2) return "a compound shape that contains itself";
    if (conversions_[i] >= 0) return nullptr;
    const Chunk& c = chunks_[i];
    if (c.sdna < 0) return "a shape that is no record";
    conversions_[i] = -2;
    int64_t count = 1;
    int height = 1;
    const char* why = Shape(c.data, c.sdna, &count, &height);
    if (!why && height > kDeepest) why = "compound shapes nested too deep";
    conversions_[i] = why ? 0 : count;
    heights_[i] = height;
    return why;
  }

  // A shape's record: what its kind reads. conversions counts the importer's conversions of it,
  // height the compound shapes down to its deepest leaf.
  const char* Shape(const uint8_t* rec, int s, int64_t* conversions, int* height) {
    int32_t type = 0;
    const ShapeKind* kind = KindOf(rec, s, &type);
    if (!kind) return "a shape the importer does not read as its record";
    if (const char* why = Name(rec, s, (std::string(kind->base) + ".*m_name").c_str())) return why;
    const Chunk* array = nullptr;
    int32_t n = 0;
    switch (type) {
      case CONVEX_HULL_SHAPE_PROXYTYPE: {
        if (!Int(rec, s, "m_numUnscaledPoints", &n)) return "a count of another type";
        // Both arrays are read when both are there; one of them is needed for any point.
        int any = 0;
        if (const char* why =
                PointArrays(rec, s, "*m_unscaledPointsFloatPtr", "*m_unscaledPointsDoublePtr", n,
                            "an array that is no pointer", &any))
          return why;
        return n < 0 || (n > 0 && !any) ? "a hull without its points" : nullptr;
      }
      case MULTI_SPHERE_SHAPE_PROXYTYPE:
        if (!Int(rec, s, "m_localPositionArraySize", &n)) return "a count of another type";
        return Array(rec, s, "*m_localPositionArrayPtr", n, "btPositionAndRadius", &array);
      case COMPOUND_SHAPE_PROXYTYPE: {
        if (!Int(rec, s, "m_numChildShapes", &n)) return "a count of another type";
        if (const char* why =
                Array(rec, s, "*m_childShapePtr", n, "btCompoundShapeChildData", &array))
          return why;
        for (int32_t k = 0; k < n; k++) {
          const uint8_t* child =
              array->data + uint64_t{static_cast<uint32_t>(k)} *
                                static_cast<uint32_t>(f_.tlen[f_.Type(array->sdna)]);
          int target = -1;
          if (!Target(child, array->sdna, "*m_childShape", &target))
            return "a child that is no pointer";
          if (target < 0) return "a compound's child shape missing";
          if (const char* why = ShapeChunk(target)) return why;
          *conversions += conversions_[target];
          if (heights_[target] + 1 > *height) *height = heights_[target] + 1;
          if (*conversions > kMostConversions) return "shapes inside shapes too many times";
        }
        return nullptr;
      }
      case TRIANGLE_MESH_SHAPE_PROXYTYPE: return TriangleMesh(rec, s);
      case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        // The importer marks the embedded record a triangle mesh, converts it and scales what it
        // gives, which must be a shape: a mesh with parts.
        Field inner;
        if (!Find(s, "m_trimeshShapeData", &inner)) return "a scaled mesh without its mesh";
        const int t = f_.structOfType[inner.type];
        if (t < 0) return "a scaled mesh without its mesh";
        int32_t parts = 0;
        Int(rec + inner.offset, t, "m_meshInterface.m_numMeshParts", &parts);
        if (parts < 1) return "a scaled mesh of no mesh";
        ++*conversions;
        return TriangleMesh(rec + inner.offset, t);
      }
      case GIMPACT_SHAPE_PROXYTYPE: {
        std::vector<int32_t> triangles;
        return Mesh(rec, s, "m_meshInterface", &triangles);
      }
      default: return nullptr;  // the primitives: fields of their record only
    }
  }

  const char* TriangleMesh(const uint8_t* rec, int s) {
    std::vector<int32_t> triangles;  // per mesh part
    if (const char* why = Mesh(rec, s, "m_meshInterface", &triangles)) return why;
    const Chunk* c = nullptr;
    for (const auto& b : {std::make_pair("*m_quantizedFloatBvh", "btQuantizedBvhFloatData"),
                          std::make_pair("*m_quantizedDoubleBvh", "btQuantizedBvhDoubleData")}) {
      int k = -1;
      if (!Target(rec, s, b.first, &k)) return "a BVH that is no pointer";
      if (k < 0) continue;
      if (const char* why = Array(rec, s, b.first, 1, b.second, &c)) return why;
      if (const char* why = Bvh(c->data, c->sdna, &triangles)) return why;
    }
    int k = -1;
    if (!Target(rec, s, "*m_triangleInfoMap", &k)) return "a triangle map that is no pointer";
    if (k < 0) return nullptr;
    if (const char* why = Array(rec, s, "*m_triangleInfoMap", 1, "btTriangleInfoMapData", &c))
      return why;
    return InfoMap(c->data, c->sdna);
  }

  // The mesh interface embedded at path: its parts, their vertices and their indices, which
  // must name vertices (they are followed without a check when the mesh is used).
  const char* Mesh(const uint8_t* rec, int s, const char* path, std::vector<int32_t>* triangles) {
    Field fd;
    if (!Find(s, path, &fd) || f_.structOfType[fd.type] < 0) return "a mesh without its interface";
    const int mi = f_.structOfType[fd.type];
    const uint8_t* m = rec + fd.offset;
    int32_t parts = 0;
    const Chunk* list = nullptr;
    if (!Int(m, mi, "m_numMeshParts", &parts)) return "a count of another type";
    if (const char* why = Array(m, mi, "*m_meshPartsPtr", parts, "btMeshPartData", &list))
      return why;
    for (int32_t i = 0; i < parts; i++) {
      const int ps = list->sdna;
      const uint8_t* part = list->data + uint64_t{static_cast<uint32_t>(i)} *
                                             static_cast<uint32_t>(f_.tlen[f_.Type(ps)]);
      int32_t nv = 0, nt = 0;
      if (!Int(part, ps, "m_numVertices", &nv) || !Int(part, ps, "m_numTriangles", &nt))
        return "a count of another type";
      if (nv < 0 || nt < 0) return "a mesh part with a count below 0";
      triangles->push_back(nt);
      const Chunk* a = nullptr;
      int any = 0;
      if (const char* why = PointArrays(part, ps, "*m_vertices3f", "*m_vertices3d", nv,
                                        "vertices that are no pointer", &any))
        return why;
      if (nv > 0 && !any) return "a mesh part without its vertices";
      // Each index array the part has: its length, and every index below the vertex count.
      struct Indices {
        const char* path;
        const char* kind;
        int32_t perRecord;  // indices a record holds
        int bytes;          // of each index: 4, 2 or 1
      };
      static const Indices kIndices[] = {{"*m_indices32", "btIntIndexData", 1, 4},
                                         {"*m_3indices16", "btShortIntIndexTripletData", 3, 2},
                                         {"*m_indices16", "btShortIntIndexData", 1, 2},
                                         {"*m_3indices8", "btCharIndexTripletData", 3, 1}};
      any = 0;
      for (const Indices& ix : kIndices) {
        int k = -1;
        if (!Target(part, ps, ix.path, &k)) return "indices that are no pointer";
        if (k < 0) continue;
        any++;
        const int64_t records = ix.perRecord == 3 ? nt : int64_t{nt} * 3;
        if (records > INT32_MAX) return "a mesh part with too many triangles";
        if (const char* why = Array(part, ps, ix.path, static_cast<int32_t>(records), ix.kind, &a))
          return why;
        if (records == 0) continue;
        const uint32_t size = static_cast<uint32_t>(f_.tlen[f_.Type(a->sdna)]);
        if (size < static_cast<uint32_t>(ix.perRecord * ix.bytes)) return "indices of another size";
        for (int64_t r = 0; r < records; r++) {
          const uint8_t* at = a->data + static_cast<uint64_t>(r) * size;
          for (int j = 0; j < ix.perRecord; j++) {
            const uint32_t v = ix.bytes == 4   ? Le32(at + 4 * j)
                               : ix.bytes == 2 ? Le16(at + 2 * j)
                                               : at[j];
            if (v >= static_cast<uint32_t>(nv)) return "a mesh index past its vertices";
          }
        }
      }
      if (nt > 0 && !any) return "a mesh part without its indices";
    }
    return nullptr;
  }

  // A BVH record (float or double, by its structure): its node and subtree arrays as long as
  // their counts, the walks' end within the nodes, internal nodes that move on, subtrees within
  // the nodes, a tree walked by recursion whole and shallow; with a mesh (its triangle counts per
  // part), leaves that name its triangles.
  const char* Bvh(const uint8_t* rec, int s, const std::vector<int32_t>* triangles) {
    const bool dbl = strcmp(f_.StructName(s), "btQuantizedBvhDoubleData") == 0;
    int32_t leaves = 0, quantized = 0, subtrees = 0, use = 0, end = 0, mode = 0;
    if (!Int(rec, s, "m_numContiguousLeafNodes", &leaves) ||
        !Int(rec, s, "m_numQuantizedContiguousNodes", &quantized) ||
        !Int(rec, s, "m_numSubtreeHeaders", &subtrees) || !Int(rec, s, "m_useQuantization", &use) ||
        !Int(rec, s, "m_curNodeIndex", &end) || !Int(rec, s, "m_traversalMode", &mode)) {
      return "a count of another type";
    }
    const Chunk *nodes = nullptr, *qnodes = nullptr, *heads = nullptr;
    if (const char* why =
            Array(rec, s, "*m_contiguousNodesPtr", leaves,
                  dbl ? "btOptimizedBvhNodeDoubleData" : "btOptimizedBvhNodeFloatData", &nodes))
      return why;
    if (const char* why = Array(rec, s, "*m_quantizedContiguousNodesPtr", quantized,
                                "btQuantizedBvhNodeData", &qnodes))
      return why;
    if (const char* why =
            Array(rec, s, "*m_subTreeInfoPtr", subtrees, "btBvhSubtreeInfoData", &heads))
      return why;
    const auto leaf = [&](int32_t part, int32_t triangle) {
      return !triangles || (part >= 0 && static_cast<size_t>(part) < triangles->size() &&
                            triangle >= 0 && triangle < (*triangles)[part]);
    };
    if (!use) {
      if (end < 0 || end > leaves) return "a BVH walk past its nodes";
      for (int32_t i = 0; i < leaves; i++) {
        const int32_t escape = RecordInt(*nodes, i, "m_escapeIndex");
        if (escape == -1) {
          if (!leaf(RecordInt(*nodes, i, "m_subPart"), RecordInt(*nodes, i, "m_triangleIndex")))
            return "a BVH leaf of no triangle";
        } else if (escape < 1) {
          return "a BVH node that does not move on";
        }
      }
      return nullptr;
    }
    if (end < 0 || end > quantized) return "a BVH walk past its nodes";
    std::vector<int32_t> x(static_cast<size_t>(quantized));
    for (int32_t i = 0; i < quantized; i++) {
      x[i] = RecordInt(*qnodes, i, "m_escapeIndexOrTriangleIndex");
      if (x[i] == INT32_MIN) return "a BVH node that does not move on";
      // A leaf holds its part in the high bits, its triangle in the low ones.
      const int shift = 31 - MAX_NUM_PARTS_IN_BITS;
      if (x[i] >= 0 && !leaf(x[i] >> shift, x[i] & ((1 << shift) - 1)))
        return "a BVH leaf of no triangle";
    }
    for (int32_t i = 0; i < subtrees; i++) {
      const int64_t root = RecordInt(*heads, i, "m_rootNodeIndex");
      const int64_t size = RecordInt(*heads, i, "m_subtreeSize");
      if (root < 0 || size < 0 || root + size > quantized) return "a BVH subtree past its nodes";
    }
    if (mode == btQuantizedBvh::TRAVERSAL_RECURSIVE) {
      int64_t size = 0;
      if (quantized == 0 || !Tree(x, 0, 0, &size)) return "a BVH tree that is no tree";
    }
    return nullptr;
  }

  // The subtree at node i (its size into *size): inside the nodes, an internal node's escape
  // equal to its children's sizes and one, no deeper than a walk by recursion may go.
  static bool Tree(const std::vector<int32_t>& x, int64_t i, int depth, int64_t* size) {
    if (i >= static_cast<int64_t>(x.size()) || depth > kDeepest) return false;
    if (x[i] >= 0) {
      *size = 1;
      return true;
    }
    int64_t left = 0, right = 0;
    if (!Tree(x, i + 1, depth + 1, &left) || !Tree(x, i + 1 + left, depth + 1, &right))
      return false;
    *size = 1 + left + right;
    return -static_cast<int64_t>(x[i]) == *size;
  }

  // Triangle info maps: their arrays as long as their counts.
  const char* InfoMap(const uint8_t* rec, int s) {
    int32_t next = 0, table = 0, values = 0, keys = 0;
    if (!Int(rec, s, "m_nextSize", &next) || !Int(rec, s, "m_hashTableSize", &table) ||
        !Int(rec, s, "m_numValues", &values) || !Int(rec, s, "m_numKeys", &keys))
      return "a count of another type";
    const Chunk* c = nullptr;
    if (const char* why = Array(rec, s, "*m_valueArrayPtr", values, "btTriangleInfoData", &c))
      return why;
    // The int arrays are kept as bytes (no structure): 4 a value.
    for (const auto& a :
         {std::make_pair("*m_hashTablePtr", table), std::make_pair("*m_nextPtr", next),
          std::make_pair("*m_keyArrayPtr", keys)}) {
      int k = -1;
      if (a.second < 0 || !Target(rec, s, a.first, &k)) return "an array with a count below 0";
      if (a.second == 0) continue;
      if (k < 0 || chunks_[k].sdna >= 0 || chunks_[k].len / 4 < static_cast<uint32_t>(a.second))
        return "an array shorter than its count";
    }
    return nullptr;
  }

  // ---- Bodies and constraints ----

  const char* Body(const Chunk& c) {
    const char* kind = dbl_ ? "btRigidBodyDoubleData" : "btRigidBodyFloatData";
    if (strcmp(f_.StructName(c.sdna), kind) != 0) return "a rigid body of another precision";
    return Name(c.data, c.sdna, "m_collisionObjectData.*m_name");
  }

  // The importer reads every constraint's header (bodies and type), and a point-to-point one's
  // pivots in the record of the file's precision.
  const char* Constraint(const Chunk& c) {
    static const char* const kHeads[] = {"btTypedConstraintFloatData", "btTypedConstraintData",
                                         "btTypedConstraintDoubleData"};
    const auto isHead = [](const char* name) {
      for (const char* h : kHeads) {
        if (strcmp(h, name) == 0) return true;
      }
      return false;
    };
    std::string type = "m_objectType";
    if (!isHead(f_.StructName(c.sdna))) {
      Field head;
      if (f_.Count(c.sdna) == 0 ||
          strcmp(f_.names[f_.MemberName(c.sdna, 0)], "m_typeConstraintData") != 0 ||
          !Find(c.sdna, "m_typeConstraintData", &head) || !isHead(f_.types[head.type]))
        return "a constraint without its header";
      type = "m_typeConstraintData.m_objectType";
    }
    int32_t kind = 0;
    if (!Int(c.data, c.sdna, type.c_str(), &kind)) return "a count of another type";
    const char* p2p =
        dbl_ ? "btPoint2PointConstraintDoubleData2" : "btPoint2PointConstraintFloatData";
    if (kind == POINT2POINT_CONSTRAINT_TYPE && strcmp(f_.StructName(c.sdna), p2p) != 0)
      return "a point-to-point constraint in another record";
    return nullptr;
  }

  const Dna& f_;
  const uint32_t pointer_;
  const bool dbl_;
  const std::vector<Chunk>& chunks_;
  std::unordered_map<uint64_t, int> at_;  // chunk address -> index
  std::vector<std::vector<std::pair<uint32_t, uint8_t>>> flat_;
  std::vector<bool> made_;
  std::vector<int64_t> conversions_;  // per chunk: -1 not seen, -2 being checked, else the count
  std::vector<int> heights_;          // per chunk checked as a shape
};

// Where needle occurs in the bytes other than at `allowed`.
bool Elsewhere(const uint8_t* d, uint32_t length, const char* needle, const uint8_t* allowed) {
  const size_t n = strlen(needle);
  for (const uint8_t* p = d; length >= n && p <= d + length - n; p++) {
    p = static_cast<const uint8_t*>(memchr(p, needle[0], static_cast<size_t>(d + length - p)));
    if (!p || p > d + length - n) return false;
    if (p != allowed && memcmp(p, needle, n) == 0) return true;
  }
  return false;
}

}  // namespace

const char* CheckBulletBytes(const uint8_t* d, uint32_t length) {
  if (length < 12) return "shorter than its header";
  if (length > INT32_MAX) return "longer than the parser reads";
  if (memcmp(d, "BULLET", 6) != 0) return "not a .bullet header";
  if ((d[6] != 'f' && d[6] != 'd') || (d[7] != '_' && d[7] != '-') || d[8] != 'v')
    return "unknown header flags";
  for (int i = 9; i < 12; i++) {
    if (d[i] < '0' || d[i] > '9') return "unknown version";
  }
  const uint32_t pointer = d[7] == '-' ? 8 : 4;
  const uint32_t head = 16 + pointer;
  std::vector<Chunk> chunks;  // those the parser reads: the ones before the DNA block
  const uint8_t* dna = nullptr;
  uint32_t dnaLen = 0;
  bool ended = false;
  uint32_t at = 12;
  while (at + head <= length) {
    const uint8_t* h = d + at;
    const uint32_t len = Le32(h + 4);
    if (memcmp(h, "ENDB", 4) == 0) {
      ended = true;
      break;
    }
    if (len > length - at - head) return "a chunk runs past the file";
    if (dna) return "a chunk after the DNA block";
    if (memcmp(h, "DNA1", 4) == 0) {
      dna = h + head;
      dnaLen = len;
    } else if (memcmp(h, "SDNA", 4) == 0) {
      return "a chunk named SDNA";  // the parser would stop at it
    } else {
      Chunk c;
      memcpy(c.code, h, 4);
      c.len = len;
      c.address = LePtr(h + 8, pointer);
      c.sdna = static_cast<int32_t>(Le32(h + head - 8));
      c.nr = static_cast<int32_t>(Le32(h + head - 4));
      c.data = h + head;
      chunks.push_back(c);
    }
    at += head + len;
  }
  if (!ended && at != length) return "bytes after the last chunk";
  if (!dna) return "no DNA block";
  // The parser finds its DNA by searching the bytes for these.
  if (Elsewhere(d, length, "DNA1", dna - head) || Elsewhere(d, length, "SDNANAME", dna))
    return "a second DNA mark";
  Dna file;
  if (const char* why = ReadDna(dna, dnaLen, &file)) return why;
  if (const char* why = CheckDna(file, *LibraryDna(pointer), pointer)) return why;
  return Checker(file, pointer, d[6] == 'd', chunks).Run();
}

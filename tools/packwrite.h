// Writing resource packs (".t6"): record streams with group heads and payloads, chunks and the
// file around them, and the payloads of the record types our data set uses (images, display
// meshes, cameras, key paths, ground meshes, collision meshes, lights, damage trees). The pack tool
// (tools/packtool.cpp) and the tests' fixtures both build packs with it; the byte layout is
// objects/respack_layout.h. Depends on: objects/respack_layout.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace packwrite {

typedef std::vector<uint8_t> Bytes;

// A record stream: records in order, group heads around members, the end record, then the
// payloads (4-byte aligned) that the records point at.
class Stream {
 public:
  // A record of a type with its payload (empty: none). Returns its index.
  int Add(int sub, const std::string& name, const Bytes& payload, uint16_t rflags = 4);
  // Overwrites a u32 of a record's payload.
  void PatchU32(int index, int offset, uint32_t value);
  // A group head and its group record; records added until EndGroup are its members.
  void BeginGroup(const std::string& name);
  void EndGroup();
  Bytes Build() const;
  // Bytes a "tmp" chunk keeps for these records: 108 a record and its type's descriptor.
  uint32_t KeptSize() const;

 private:
  struct Item {
    bool head;
    int sub;
    std::string name;
    Bytes payload;
    uint16_t rflags;
    int members;  // group heads: records up to EndGroup
  };
  std::vector<Item> items_;
  int openGroup_ = -1;
};

struct Chunk {
  std::string kind;  // "tmp", "wave" or any other word
  Bytes payload;
  uint16_t kept;
};

// The file: the 128-byte header text, then every chunk with its header and trailer.
Bytes PackBytes(const std::vector<Chunk>& chunks, const std::string& header = "");
int WriteFile(const std::string& path, const Bytes& bytes);

// Payloads.
Bytes ImagePayload(int width, int height, int channels, const Bytes& pixels, uint32_t key = 0);
// A cube map (RGB faces of side x side, in the order +x, -x, +y, -y, +z, -z; faces holds the six
// one after another).
Bytes CubemapPayload(int side, const Bytes& faces, uint32_t key = 0);
Bytes SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b);
Bytes CheckerPixels(int width, int height, int cell, const uint8_t a[3], const uint8_t b[3]);
// Top row the first colour, bottom row the second.
Bytes GradientPixels(int width, int height, const uint8_t from[3], const uint8_t to[3]);
// Left column the first colour, right column the second.
Bytes RampPixels(int width, int height, const uint8_t from[3], const uint8_t to[3]);
// Fur: a strand a column of random length (by the seed) from the root colour at the bottom row
// towards the tip colour.
Bytes StrandPixels(int width, int height, uint32_t seed, const uint8_t root[3],
                   const uint8_t tip[3]);
// A normal map of cells x cells round bumps (domes) on a flat ground, in tangent space: rgb the
// normal x 0.5 + 0.5, (128, 128, 255) where flat.
Bytes BumpPixels(int width, int height, int cells);
// Water: a tiling ripple normal map, the slopes of four waves chosen by the seed (x and y
// around 128 in red and green, the upright part in blue).
Bytes RipplePixels(int width, int height, uint32_t seed);
// ASCII PPM ("P3"): 0 and the RGB pixels, or -1.
int ReadAsciiPpm(const std::string& path, int* width, int* height, Bytes* pixels);

struct Mesh {
  std::vector<float> vertices;  // 8 floats a vertex: position, normal, texture coordinates
  std::vector<uint16_t> indices;
};
Mesh BoxMesh(float sx, float sy, float sz);
Mesh PlaneMesh(float sx, float sz);
Mesh GridMesh(int cells, float size);
// The dark squares of a checkerboard sx by sy of square cells (the top left square light), as
// flat quads facing +z around the origin: one mesh, so its edges are as sharp as the screen's
// pixels however it is scaled.
Mesh CheckerMesh(float sx, float sy, float cell);
// OBJ text: "v", "vt", "vn" and triangular "f" lines; 0 or -1.
int ReadObj(const std::string& path, Mesh* mesh);
Bytes DisplayPayload(const Mesh& mesh, const std::string& fullName);
// A mesh of parts: each part's vertices in its own space, placed at its position (no rotation);
// written as one vertex and index array with a sub-mesh record a part, in the parts' order.
struct MeshPart {
  Mesh mesh;
  float position[3];
};
Bytes DisplayPartsPayload(const std::vector<MeshPart>& parts, const std::string& fullName);

// The face table of a mesh whose triangles sort by depth, added behind a display payload made of
// the mesh (DisplayPayload): a 36-byte face a triangle.
void AddFaceTable(Bytes* payload, const Mesh& mesh);

Bytes CameraPayload(bool ortho, float x, float y, float z, float fov, float nearZ, float farZ,
                    const float rotation[3] = nullptr);

// A light description (RESSUB_LIGHT): kind 1 ambient, 2 directional, 4 point, 8 spot, 16
// hemisphere; flags (0x1 global: light group 31 and the shadow light; 0x8 no specular, 0x10 no
// diffuse, 0x20 the group's shadow intensity); colour 0..1; the four kind-specific values (spot:
// cone angle in degrees, cone exponent, linear and quadratic attenuation; point: linear and
// quadratic attenuation); its name text (the name and its ".dc(" parameters) behind the record.
struct Light {
  int kind = 4;
  int flags = 0;
  float position[3] = {0, 0, 0};
  float direction[3] = {0, 0, -1};
  float colour[3] = {1, 1, 1};
  float intensity = 1.0f;
  float shadowIntensity = 0.5f;
  float shadowRange = -1.0f;
  float params[4] = {0, 0, 0, 0};
};
Bytes LightPayload(const Light& light, const std::string& fullName);

struct PathKey {
  float duration;
  float position[3];
  float rotation[3];
};
Bytes KeyPathPayload(const std::vector<PathKey>& keys, bool loop, float length);
Bytes GroundPayload(const Mesh& mesh, const std::string& fullName);
// A ".bullet" file as a RESSUB_PHYS record: 76 bytes (the file's length at 64, the offset of the
// file from byte 68 at 68, the parsed-file handle 0 at 72), then the file.
Bytes PhysPayload(const Bytes& file);
// A movie as a RESSUB_VID record: the 20-byte movie header (length, offset of the bytes from its
// field, kind: 1 a GLCGZ movie, 0 an Ogg Theora clip), then the movie's bytes.
Bytes VideoPayload(const Bytes& movie, uint32_t kind);

// A skeleton: joints in order, parents first (parent -1: a root), each placed by its bind
// position and Euler rotation relative to its parent; the model-space bind matrices are chained
// from them (parent x (position, Rz Ry Rx)).
struct SkelJoint {
  std::string name;
  int parent = -1;
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};
};
Bytes SkeletonPayload(const std::vector<SkelJoint>& joints);
// A damage tree (RESSUB_DAMAGETREE): the 72-byte record with the count of part names at byte 64
// and the offset of the names at 68, the names (64 bytes each, NUL-padded) right behind it.
Bytes DamageTreePayload(const std::vector<std::string>& parts);
// Values a vertex beside the pack tool's vertex (x y z, nx ny nz, u v) in a vertex stream of
// their own: the stream's number, its components and the values, components a vertex.
struct VertexStream {
  int stream;
  int components;
  std::vector<float> values;
};
// A display mesh whose vertices carry the extra streams after the pack tool's vertex, in their
// order, every stream named in the payload's stream table.
Bytes DisplayStreamsPayload(const Mesh& mesh, const std::vector<VertexStream>& extra,
                            const std::string& fullName);
// The skinning streams: four joint weights (stream 21) and four joint indices (stream 20); every
// vertex follows one joint (joints[v]) fully.
std::vector<VertexStream> SkinStreams(const Mesh& mesh, const std::vector<int>& joints);
// The second texture coordinates (stream 3): the first ones scaled by (su, sv).
VertexStream SecondTexCoords(const Mesh& mesh, float su, float sv);
// The normal-map data (stream 5): a vertex's tangent, square to its normal along the first
// texture coordinate, and the handedness (+1 or -1) of (normal x tangent) against the second.
VertexStream Tangents(const Mesh& mesh);

// A collision mesh: kind 2 (hit boxes, 36-byte triangles) or 3 (triangle mesh records), one
// group record per group, the triangles after them; placed with `placement` (rotation,
// position, scale: 9 floats) when given.
struct ColGroup {
  std::string name;
  uint16_t joint = 0, id = 0;
  float centre[3] = {0, 0, 0};
  float radius = 0;
  std::vector<float> triangles;  // 9 floats a triangle: its three corners
};
Bytes CollisionPayload(int kind, const std::vector<ColGroup>& groups, const std::string& fullName,
                       const float* placement = nullptr);

// A bitmap font baked from a TrueType file with FreeType at pixels: every code 32 to 126 and the
// Latin-1 letters and marks Spanish needs, each in a cell of the RGBA atlas (white, alpha from
// the glyph's coverage) as wide as its advance and as tall as the line. *atlas is the image
// payload (content key key), *font the font payload (44-byte header, 24-byte glyph records).
// 0, or -1 with a message in *error.
int BakeFont(const std::string& ttf, int pixels, uint32_t key, Bytes* atlas, Bytes* font,
             std::string* error);
// The content key of an image that meshes name as their texture: FNV-1a of the name, top bit set.
uint32_t ImageKeyOf(const std::string& name);
// Reads a manifest (one line a resource) and writes the pack: 0, or -1 with a message in *error.
int BuildFromManifest(const std::string& manifest, const std::string& out, std::string* error);

}  // namespace packwrite

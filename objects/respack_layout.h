// The byte layout of resource packs (".t6"): header text, chunk headers and trailers, the
// 108-byte resource records, group heads, and the payload fields that this program and the pack
// tool (tools/packtool) both read or write. Every number is little-endian; the runtime reads
// these bytes field by field into its own records (objects/res.h), never as a struct.
// Depends on: no other module.
#pragma once
#include <stdint.h>
#include <string.h>

namespace packfmt {

// ---- File ----------------------------------------------------------------------------------
constexpr int kHeaderSize = 128;
constexpr char kHeaderPattern[] = "LB?? - Copyright (C) ????, Ardentide, Inc.";
constexpr char kHeaderText[] = "LB01 - Copyright (C) 2025, Ardentide, Inc.";
constexpr uint32_t kMagic = 0xbe136457u;

// Chunk header (20 bytes) and trailer (4 bytes).
constexpr int kChunkHeaderSize = 20;
constexpr int kChunkMagic = 0;  // u32
constexpr int kChunkKind = 4;   // char[10], NUL-padded: "tmp", "wave" or any other word
constexpr int kChunkKindSize = 10;
constexpr int kChunkKeptSize = 14;     // u16: "tmp" chunks, bytes of records and kept descriptors
constexpr int kChunkPayloadSize = 16;  // u32
constexpr int kTrailerSize = 4;

// ---- Records (108 bytes) ---------------------------------------------------------------------
constexpr int kRecordSize = 108;
constexpr int kRecNext = 0, kRecPrev = 4;  // u32, overwritten by binding
constexpr int kRecType = 8;                // u8: 2 a resource, 0 the end (or a group head)
constexpr int kRecSub = 9;                 // u8: the resource type
constexpr int kRecFlags = 10;              // u16
constexpr int kRecRFlags = 12;             // u16: bit 2 always set in a pack
constexpr int kRecReserved = 14;           // u16
constexpr int kRecSceneMask = 16;          // u32
constexpr int kRecName = 20;               // char[64]
constexpr int kRecNameSize = 64;
constexpr int kRecData = 84;    // u32: payload offset counted from this field
constexpr int kRecParams = 88;  // 20 zero bytes
constexpr uint16_t kRFlagInBlock = 0x4;
constexpr uint16_t kRFlagPointer = 0x2;

// Group head (12 bytes): u32 size from the head's first byte to the end of its members,
// u32 reserved, u8 0, u8 0xF2, u16 reserved; a group record (type 2, sub 1) follows it.
constexpr int kGroupHeadSize = 12;
constexpr int kGroupHeadTag = 9;  // the byte that reads 0xF2
constexpr uint8_t kGroupHeadMark = 0xF2;

// Payload descriptors that a "tmp" chunk keeps behind each copied record, by resource type (0:
// the type keeps none).
constexpr uint16_t kDescriptorSize[26] = {0, 0, 32, 76,  0, 72,  108, 16,  44, 20, 0,  0, 0,
                                          0, 0, 72, 108, 0, 208, 0,   556, 40, 28, 76, 0, 0};

// ---- Payloads --------------------------------------------------------------------------------

// Image (32 bytes).
constexpr int kImgFormat = 0, kImgFlags = 2, kImgDims = 4, kImgWidth = 6, kImgHeight = 8,
              kImgDepth = 10, kImgDataSize = 12, kImgTextureSize = 16, kImgKey = 20,
              kImgTexture = 24, kImgPixels = 28;
constexpr int kImgSize = 32;
constexpr uint16_t kImgFormatRGB = 1, kImgFormatRGBA = 2, kImgFormatLum = 9;

// Mip-mapped image (RESSUB_MIPMAPIMG, 208 bytes): u16 format, u16 flags, u16 level widths[16],
// u16 level heights[16], then the level count, sizes, key, texture and level data.
constexpr int kMipWidths = 4, kMipHeights = 36;

// Cube map (RESSUB_CUBEMAP, 28 bytes): u16 format, u16 flags (run time), u16, u16 face side,
// u32 face data bytes (six faces), u32 texture bytes (run time), u32 content key, u32 GL texture
// (run time), u32 offset of the face data (counted from its field).
constexpr int kCubeFormat = 0, kCubeSide = 6, kCubeDataSize = 8, kCubeKey = 16, kCubeData = 24;
constexpr int kCubeSize = 28;

// Movie (20 bytes): u32 byte length of the movie, u32 offset of its bytes (counted from the
// field; 0 once released), u32 state, u32, u32 kind (1 a GLCGZ movie, 0 an Ogg Theora clip).
constexpr int kVidLength = 0, kVidData = 4, kVidState = 8, kVidKind = 16;
constexpr int kVidSize = 20;
constexpr uint32_t kVidKindOgg = 0, kVidKindGlcgz = 1;

// Camera (76 bytes): word 0 flags (bit 0 orthographic), three f32, position, three f32 (1),
// field of view, f32, near, far, aspect, two f32, f32 (1), name text offset.
constexpr int kCamFlags = 0, kCamRotation = 4, kCamPosition = 16, kCamScale = 28, kCamFov = 40,
              kCamWidth = 44, kCamNear = 48, kCamFar = 52, kCamAspect = 56, kCamLens = 60,
              kCamFrameAspect = 64, kCamZoom = 68, kCamText = 72;
constexpr int kCamSize = 76;

// Key path: u8 flags (bit 0 loop), u8, u16 key count, u32, f32 length, keys of 11 f32 from byte
// 12: duration (segment length), value, rotation x y z, position x y z, scale x y z.
constexpr int kKanFlags = 0, kKanCount = 2, kKanLength = 8, kKanKeys = 12;
constexpr int kKanKeySize = 44;

// Display resource (556 bytes). The fields this program reads or the tool writes; the rest is
// zero. Offsets of data are counted from the field that holds them.
constexpr int kDispVertexCount = 0;    // u32
constexpr int kDispVertexStride = 4;   // u32 bytes per vertex
constexpr int kDispVertexBytes = 8;    // u32
constexpr int kDispIndexCount = 12;    // u32
constexpr int kDispIndexBytes = 16;    // u32 (u16 indices)
constexpr int kDispTriangles = 20;     // u32
constexpr int kDispCentre = 24;        // 3 x f32 bounding-sphere centre
constexpr int kDispRadius = 36;        // f32
constexpr int kDispVertexBuffer = 40;  // u32 GL buffer names, filled at run time
constexpr int kDispIndexBuffer = 44;
constexpr int kDispParentName = 64;  // char[64]
constexpr int kDispText = 132;       // offset of the full name text
constexpr int kDispVertices = 136;   // offset of the vertex data (x y z, nx ny nz, u v: f32)
constexpr int kDispIndices = 140;    // offset of the index data
constexpr int kDispRotation = 144;   // 3 x f32
constexpr int kDispPosition = 156;   // 3 x f32
constexpr int kDispScale = 168;      // 3 x f32 (0 reads as 1)
constexpr int kDispPivot = 180;      // 3 x f32 point that rotation and scale act about
constexpr int kDispFaceCount = 204;  // u32 36-byte face entries (0 unless the faces sort)
constexpr int kDispStreams = 208;   // 22 x {u32 components (0 absent), u32 byte offset in a vertex}
constexpr int kDispTextures = 384;  // 8 x u32 default GL texture of each slot (run time)
constexpr int kDispTextureKeys = 416;  // 8 x u32 content keys of the slots' images (0: none)
constexpr int kDispFaces = 540;        // offset of the face table
constexpr int kDispSubCount = 544;     // u32 276-byte sub-meshes (0 here)
constexpr int kDispSubs = 552;         // offset
constexpr int kDispSize = 556;
constexpr int kDispVertexFloats = 8;
// Stream descriptors used by meshes made in code: position, colour, texture coordinates.
constexpr int kDispStreamPosition = 0, kDispStreamColour = 1, kDispStreamTexCoord = 2;
// The normals (the lit programs' attribute 2) and the normal-map data beside them (attribute 3,
// which the normal-mapped programs read).
constexpr int kDispStreamNormal = 4, kDispStreamNormalMap = 5;
// The bytes of one index in a display resource's index data: 2 when the data holds two bytes for
// each of its indices, else 4.
inline uint32_t DispIndexSize(uint32_t indexCount, uint32_t indexBytes) {
  return indexCount && indexBytes == 2u * indexCount ? 2 : 4;
}

// Sub-mesh record of a display resource (276 bytes each, the table at kDispSubs): one part of
// the mesh placed inside it, with its own bounds and its share of the vertex, index and face
// data. Every reader of the record takes its fields from here:
//   vertex count (u32) and the byte offset of its vertices in the vertex data (u32);
//   placement: position (3 x f32), then a 3 x 3 rotation of 9 f32 by columns;
//   bounding sphere: centre (3 x f32) and radius, in the sub-mesh's own space as packed and in
//     the mesh's space once the resource's instances were culled into it;
//   scale (3 x f32); the sub-records (u32 count, u32 offset counted from its field) of
//     kSubPartSize bytes each (centre 3 x f32, radius);
//   a hidden switch (u32, non-zero: its faces are left out of a sorted index build);
//   the byte offsets of its first index in the index data and of its first face in the face
//     table (36-byte entries), and its face count;
//   the view-space centre (3 x f32), scratch that the triangle sort writes into an object's
//     private copy of the table (zero in a pack).
constexpr int kSubVertexCount = 0, kSubPosition = 4, kSubRotation = 16, kSubCentre = 52,
              kSubRadius = 64, kSubScale = 68, kSubPartCount = 80, kSubParts = 84, kSubHidden = 144,
              kSubIndices = 148, kSubFaces = 152, kSubFaceCount = 156, kSubVertices = 160,
              kSubViewCentre = 164;
constexpr int kSubSize = 276;
constexpr int kFaceSize = 36;
// Face record of the face table (36 bytes each, the table at kDispFaces, one a triangle, read by
// the triangle sort of meshes that sort their faces): a hidden word (u32, written by the sort),
// the number of its first index in the index data (u32; its three indices follow one another),
// its centre (3 x f32) and radius in the mesh's space, and its view-space centre (3 x f32,
// scratch of the sort; zero in a pack).
constexpr int kFaceHidden = 0, kFaceFirstIndex = 4, kFaceCentre = 8, kFaceRadius = 20,
              kFaceViewCentre = 24;

// Skeleton (RESSUB_SKEL): u16 flags (bit 0: bind matrices inverted), u16 joint count, u32 offset
// of the joint records (counted from its field), 240 bytes each, parents first: the bind
// rotation (3 x f32 Euler angles) at byte 0 and bind position (3 x f32) at 12, relative to the
// parent joint; the model-space bind matrix (Mat34: position, 3 x 3 by columns) at 48, inverted
// in place at first use into the inverse bind; the joint's name at byte 108, its parent's name
// at 172, the parent's index at 236. Bytes 24-47 and 96-107 are unused (zero).
constexpr int kSkelFlags = 0, kSkelCount = 2, kSkelJoints = 4;
constexpr int kSkelJointSize = 240, kSkelJointRotation = 0, kSkelJointPosition = 12,
              kSkelJointBind = 48, kSkelJointName = 108, kSkelJointParentName = 172;
constexpr int kSkelJointParent = 236;  // s32 index of the parent joint (negative: a root)
// Flag bits set at run time: bind matrices inverted; parent indices checked (a parent not
// before its joint rewritten as -1).
constexpr uint16_t kSkelInverted = 0x1, kSkelParentsChecked = 0x2;

// Collision mesh (RESSUB_COL): a 16-byte descriptor, u8 flags (bit 0: placed), u8 kind (2 hit
// boxes, 3 triangle mesh), u16 group count, u32 offsets (counted from their fields) of the name
// text, the group records and the triangle area; then the placement: rotation (3 x f32, Euler),
// position, scale (3 x f32, applied only when none is 0).
constexpr int kColFlags = 0, kColKind = 1, kColCount = 2, kColText = 4, kColGroups = 8,
              kColTriangles = 12, kColRotation = 16, kColPosition = 28, kColScale = 40;
constexpr int kColSize = 16, kColPlacedSize = 52;
constexpr uint8_t kColPlaced = 0x1;
constexpr uint8_t kColKindHitBoxes = 2, kColKindMesh = 3;
// Group record (92 bytes; a first byte 0 ends the list): name char[64], u32, u16 joint, u16 id,
// bounding-sphere centre (3 x f32) and radius, u32 offset of the group's triangles in the
// triangle area.
constexpr int kColGroupSize = 92, kColGroupName = 0, kColGroupJoint = 68, kColGroupId = 70,
              kColGroupCentre = 72, kColGroupRadius = 84, kColGroupTriangles = 88;
// Hit-box triangles: three corners (36 bytes), the list ended by the u32 0x7fbfffff. Mesh
// triangles: a count byte (255 ends the list), corners at bytes 20, 44 and 68, 92 + 24 x count
// bytes a record.
constexpr int kColHitTriangleSize = 36;
constexpr uint32_t kColHitEnd = 0x7fbfffffu;
constexpr int kColMeshCorner = 20, kColMeshCornerStride = 24, kColMeshRecordSize = 92,
              kColMeshExtraSize = 24;
constexpr uint8_t kColMeshEnd = 255;
constexpr int kSubPartSize = 16;

// Ground mesh (40-byte descriptor): bounding box (6 x f32), u32 triangle count, u32 flags, u32
// offset of the 108-byte triangles, u32 offset of the name text.
constexpr int kGroundMin = 0, kGroundMax = 12, kGroundTriangles = 24, kGroundData = 32,
              kGroundText = 36;
constexpr int kGroundSize = 40;
constexpr int kGroundTriangleSize = 108;

// Damage tree (RESSUB_DAMAGETREE, 72 bytes): u32 count of part names at byte 64, u32 offset
// (counted from its field) of the names, 64 bytes each, NUL-padded; bytes 0-63 unused.
constexpr int kDamageNameCount = 64, kDamageNames = 68;
constexpr int kDamageSize = 72;
constexpr int kDamageNameSize = 64;

// ---- Little-endian access --------------------------------------------------------------------
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline float GetF32(const uint8_t* p) {
  uint32_t u = GetU32(p);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutF32(uint8_t* p, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  PutU32(p, u);
}

}  // namespace packfmt

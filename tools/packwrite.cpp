// Pack writing: streams, chunks, payloads and the manifest reader.
#include "tools/packwrite.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "objects/respack_layout.h"
#include "tools/moviewrite.h"

using namespace packfmt;

namespace packwrite {

namespace {
// Counts from the start of this buffer, so size 5 grows to 8 and size 8 stays as it is. Alignment
// inside a payload holds in the finished stream because Stream::Build starts each payload on a
// multiple of four too.
void Align4(Bytes* b) {
  while (b->size() % 4) b->push_back(0);
}

// No length is stored: the zero byte ends the text. Nothing is padded after it, so a caller that
// appends binary data behind the text has to call Align4 first.
void PutText(Bytes* b, const std::string& text) {
  b->insert(b->end(), text.begin(), text.end());
  b->push_back(0);
}

// Needs r to point at zeroed bytes. At most kRecNameSize - 1 characters are copied, so the last
// byte of the name field stays zero and ends a cut name, and the data offset stays zero until
// Build fills it in.
void WriteRecord(uint8_t* r, int sub, const std::string& name, uint16_t rflags) {
  r[kRecType] = 2;
  r[kRecSub] = static_cast<uint8_t>(sub);
  PutU16(r + kRecRFlags, rflags);
  strncpy(reinterpret_cast<char*>(r + kRecName), name.c_str(), kRecNameSize - 1);
}
}  // namespace

// The returned index counts group heads as well as records. Items are only ever appended, so the
// index stays good for a later PatchU32. While a group is open its head's member count goes up
// here, and Build sizes the group from that count.
int Stream::Add(int sub, const std::string& name, const Bytes& payload, uint16_t rflags) {
  items_.push_back(Item{false, sub, name, payload, rflags, 0});
  if (openGroup_ >= 0) items_[openGroup_].members++;
  return static_cast<int>(items_.size()) - 1;
}

// Lets a field be set after its record was added, which is how an image gets its key once a mesh
// shows it. An index or offset outside the payload changes nothing; in a payload of 8 bytes offset
// 4 is the last one that fits.
void Stream::PatchU32(int index, int offset, uint32_t value) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  Bytes& p = items_[index].payload;
  if (offset >= 0 && static_cast<size_t>(offset) + 4 <= p.size()) PutU32(&p[offset], value);
}

// A 32-bit FNV-1a hash of the name with the top bit forced on, so a key is never 0. It depends on
// the name alone and not on the pixels, so the mesh and the image can each derive it. The loop
// variable is unsigned so that bytes above 127 are not sign-extended into the hash.
uint32_t ImageKeyOf(const std::string& name) {
  uint32_t key = 2166136261u;
  for (unsigned char ch : name) key = (key ^ ch) * 16777619u;
  return key | 0x80000000u;
}

// The head is an item of its own with no payload. Only one group is open at a time: a second
// BeginGroup sends the following records to the new head, and the earlier group keeps the members
// it has so far.
void Stream::BeginGroup(const std::string& name) {
  items_.push_back(Item{true, 1, name, Bytes(), 4, 0});
  openGroup_ = static_cast<int>(items_.size()) - 1;
}

// Records added from here on belong to no group. Calling it with no group open changes nothing.
void Stream::EndGroup() { openGroup_ = -1; }

// Adds up, for each item, the record and the descriptor size its type has in the table. The test
// on 26 keeps a larger type number from reading past the table; such a record counts with its
// record size alone.
uint32_t Stream::KeptSize() const {
  uint32_t kept = 0;
  for (const Item& it : items_) kept += kRecordSize + (it.sub < 26 ? kDescriptorSize[it.sub] : 0);
  return kept;
}

// Works in two passes, since a payload's offset is known only once the records in front of it have
// their places. The record area is sized first and filled in order, then the payloads are appended
// and each record is given its offset.
Bytes Stream::Build() const {
  // Records first.
  size_t recordBytes = kRecordSize;  // the end record
  // The buffer starts zeroed and one record longer than the items need, so the end record is
  // simply the zeros left over after the last item.
  for (const Item& it : items_) recordBytes += kRecordSize + (it.head ? kGroupHeadSize : 0);
  Bytes out(recordBytes, 0);
  // Where each item's record begins, kept as offsets because the inserts below may move the buffer
  // and would leave pointers dangling.
  std::vector<size_t> at(items_.size());
  size_t pos = 0;
  for (size_t i = 0; i < items_.size(); i++) {
    const Item& it = items_[i];
    if (it.head) {
      // A group's size covers its head, its own record and its members' records: with two members
      // that is the head plus three records. Payload bytes are not part of it.
      const size_t size = kGroupHeadSize + kRecordSize * (1 + it.members);
      PutU32(&out[pos], static_cast<uint32_t>(size));
      out[pos + kGroupHeadTag] = kGroupHeadMark;
      pos += kGroupHeadSize;
    }
    at[i] = pos;
    WriteRecord(&out[pos], it.sub, it.name, it.rflags);
    pos += kRecordSize;
  }
  // Then the payloads, each record's data offset counted from its data field.
  for (size_t i = 0; i < items_.size(); i++) {
    // A record without a payload, such as a group's, keeps a data offset of 0.
    if (items_[i].payload.empty()) continue;
    Align4(&out);
    // Has to come after the padding and before the insert, when out.size() is exactly where the
    // payload will begin. A data field at byte 40 with its payload at byte 200 stores 160.
    PutU32(&out[at[i] + kRecData], static_cast<uint32_t>(out.size() - (at[i] + kRecData)));
    out.insert(out.end(), items_[i].payload.begin(), items_[i].payload.end());
  }
  Align4(&out);
  return out;
}

// Lays out the fixed-size header and then, for each chunk, a chunk header, the payload and the
// magic number once more. The stored payload size leaves out that closing magic, so a reader has
// to step over four bytes more.
Bytes PackBytes(const std::vector<Chunk>& chunks, const std::string& header) {
  Bytes out(kHeaderSize, 0);
  const std::string text = header.empty() ? std::string(kHeaderText) : header;
  // A header text longer than the field is cut; a shorter one leaves zeros behind it.
  memcpy(out.data(), text.data(), text.size() < kHeaderSize ? text.size() : kHeaderSize);
  for (const Chunk& c : chunks) {
    uint8_t h[kChunkHeaderSize] = {0};
    PutU32(h + kChunkMagic, kMagic);
    // The whole field may be used, so a kind of exactly kChunkKindSize characters is stored
    // without an ending zero.
    strncpy(reinterpret_cast<char*>(h + kChunkKind), c.kind.c_str(), kChunkKindSize);
    PutU16(h + kChunkKeptSize, c.kept);
    PutU32(h + kChunkPayloadSize, static_cast<uint32_t>(c.payload.size()));
    out.insert(out.end(), h, h + kChunkHeaderSize);
    out.insert(out.end(), c.payload.begin(), c.payload.end());
    uint8_t t[4];
    PutU32(t, kMagic);
    out.insert(out.end(), t, t + 4);
  }
  return out;
}

int WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return -1;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write. Its result
  // counts too, because buffered bytes may reach the disk only then. A failed write can leave a
  // partial file behind.
  return (fclose(f) == 0 && ok) ? 0 : -1;
}

// ---- Images ------------------------------------------------------------------------------------

Bytes ImagePayload(int width, int height, int channels, const Bytes& pixels, uint32_t key) {
  // The descriptor comes first and the pixels follow it directly. A channel count other than 4 or
  // 1 is written as RGB. The data size is taken from the pixels handed in and is not checked
  // against width and height.
  Bytes p(kImgSize, 0);
  const uint16_t format = channels == 4   ? kImgFormatRGBA
                          : channels == 1 ? kImgFormatLum
                                          : kImgFormatRGB;
  PutU16(&p[kImgFormat], format);
  PutU16(&p[kImgDims], 2);
  PutU16(&p[kImgWidth], static_cast<uint16_t>(width));
  PutU16(&p[kImgHeight], static_cast<uint16_t>(height));
  PutU16(&p[kImgDepth], 1);
  PutU32(&p[kImgDataSize], static_cast<uint32_t>(pixels.size()));
  PutU32(&p[kImgKey], key);
  // Offsets in these payloads count from their own field. The pixels start at kImgSize, so the
  // distance is kImgSize less the field's position; 0 stands for no pixels.
  PutU32(&p[kImgPixels], pixels.empty() ? 0 : kImgSize - kImgPixels);
  p.insert(p.end(), pixels.begin(), pixels.end());
  return p;
}

// One side length is enough because the faces are square. The faces are copied as they come, one
// behind the other, so the caller decides their order.
Bytes CubemapPayload(int side, const Bytes& faces, uint32_t key) {
  Bytes p(kCubeSize, 0);
  PutU16(&p[kCubeFormat], kImgFormatRGB);
  PutU16(&p[kCubeSide], static_cast<uint16_t>(side));
  PutU32(&p[kCubeDataSize], static_cast<uint32_t>(faces.size()));
  PutU32(&p[kCubeKey], key);
  PutU32(&p[kCubeData], faces.empty() ? 0 : kCubeSize - kCubeData);
  p.insert(p.end(), faces.begin(), faces.end());
  return p;
}

Bytes SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Bytes p;
  for (int i = 0; i < width * height; i++) p.insert(p.end(), {r, g, b});
  return p;
}

Bytes CheckerPixels(int width, int height, int cell, const uint8_t a[3], const uint8_t b[3]) {
  Bytes p;
  // A cell of 0 would divide by zero below.
  if (cell < 1) cell = 1;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Whole cells are counted in both directions and the parity of the sum picks the colour, so
      // the top left cell is a. With cell 2, x = 3 and y = 0 give 1 + 0, which is odd, so b.
      const uint8_t* c = ((x / cell + y / cell) % 2) ? b : a;
      p.insert(p.end(), c, c + 3);
    }
  }
  return p;
}

Bytes GradientPixels(int width, int height, const uint8_t from[3], const uint8_t to[3]) {
  Bytes p;
  for (int y = 0; y < height; y++) {
    // The last row reaches the end colour exactly because the divisor is height - 1. A picture of
    // one row would divide by zero and takes the first colour instead.
    const float t = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
    for (int x = 0; x < width; x++) {
      // The value is truncated here, where RampPixels rounds: halfway from 0 to 255 is 127 in a
      // gradient and 128 in a ramp. Changing either one changes the bytes of existing packs.
      for (int c = 0; c < 3; c++)
        p.push_back(static_cast<uint8_t>(from[c] + (to[c] - from[c]) * t));
    }
  }
  return p;
}

Bytes RampPixels(int width, int height, const uint8_t from[3], const uint8_t to[3]) {
  Bytes p;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // The same fraction as in GradientPixels but along x, with the same guard for a picture one
      // texel wide.
      const float t = width > 1 ? static_cast<float>(x) / (width - 1) : 0.0f;
      for (int c = 0; c < 3; c++)
        p.push_back(static_cast<uint8_t>(from[c] + (to[c] - from[c]) * t + 0.5f));
    }
  }
  return p;
}

Bytes StrandPixels(int width, int height, uint32_t seed, const uint8_t root[3],
                   const uint8_t tip[3]) {
  // One strand a column: a fixed small generator gives each its length (half to the whole
  // height) and a shade; the strand runs from the root colour at the bottom row towards the tip
  // colour, the rest of the column stays dark.
  uint32_t state = seed ? seed : 1u;
  // A linear congruential generator whose arithmetic wraps at 32 bits. The low bits of such a
  // generator repeat quickly, so the lowest eight are dropped and the next sixteen returned, 0 to
  // 65535. Seed 0 is replaced by 1, so both give the same picture.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) & 0xFFFF;
  };
  Bytes p(static_cast<size_t>(width) * height * 3, 0);
  for (int x = 0; x < width; x++) {
    // For height 64 this is 32 plus 0 to 32. For height 1 it is 0, and the column stays dark. Each
    // column makes exactly two draws, this one and the shade, so a column's strand does not depend
    // on the picture's width.
    const int length =
        height / 2 + static_cast<int>(next() % static_cast<uint32_t>(height / 2 + 1));
    const float shade = 0.7f + 0.3f * static_cast<float>(next()) / 65535.0f;
    for (int i = 0; i < length && i < height; i++) {
      // i counts up from the bottom row, so t is 0 at the root and 1 at the strand's last texel. A
      // strand of one texel takes the root colour.
      const float t = length > 1 ? static_cast<float>(i) / (length - 1) : 0.0f;
      const int y = height - 1 - i;  // rows run top to bottom
      for (int c = 0; c < 3; c++) {
        const float v = (root[c] + (tip[c] - root[c]) * t) * shade;
        p[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(v + 0.5f);
      }
    }
  }
  return p;
}

Bytes BumpPixels(int width, int height, int cells) {
  // A dome in the middle of each cell, its radius 0.4 of the cell: the normal of its surface
  // (z the height) coded as rgb = normal x 0.5 + 0.5; flat (0.5, 0.5, 1) around the domes.
  if (cells < 1) cells = 1;
  Bytes p;
  p.reserve(static_cast<size_t>(width) * height * 3);
  // Cell sizes are kept as floats so that the number of cells need not divide the width or height.
  const float cw = static_cast<float>(width) / cells, ch = static_cast<float>(height) / cells;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Samples the middle of the texel and maps its place in the cell to -0.5 to 0.5, so the
      // dome's centre is at 0, 0 whatever the cell's size in texels.
      const float dx = fmodf(x + 0.5f, cw) / cw - 0.5f, dy = fmodf(y + 0.5f, ch) / ch - 0.5f;
      const float r = 0.4f, d2 = dx * dx + dy * dy;
      float n[3] = {0, 0, 1};
      if (d2 < r * r) {
        // Height of a sphere of radius r above this point. The vector from the sphere's centre to
        // the surface has the direction of the normal, so it only needs to be scaled to length 1.
        const float h = sqrtf(r * r - d2);
        const float len = sqrtf(dx * dx + dy * dy + h * h);
        // y is negated because rows run downwards while the normal's y points up the picture.
        n[0] = dx / len, n[1] = -dy / len, n[2] = h / len;
      }
      // A component of -1 becomes 0, 0 becomes 128 and 1 becomes 255, so flat ground is stored as
      // 128, 128, 255.
      for (float c : n) p.push_back(static_cast<uint8_t>((c * 0.5f + 0.5f) * 255.0f + 0.5f));
    }
  }
  return p;
}

Bytes RipplePixels(int width, int height, uint32_t seed) {
  // A ripple normal map that tiles: the height is a sum of four waves, each a whole number of
  // times across the picture in x and in y (from the seed); a texel holds the surface's normal,
  // x and y slopes around 128 in red and green, the upright part in blue.
  uint32_t state = seed ? seed : 1u;
  // The same generator as in StrandPixels. The order of the draws below fixes what a seed looks
  // like, so an added or moved call changes every ripple picture.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) & 0xFFFF;
  };
  const double kTwoPi = 6.283185307179586;
  struct Wave {
    double kx, ky, phase, amp;
  } waves[4];
  for (int i = 0; i < 4; i++) {
    // kx is 1 to 4 and ky is -1 to 2. Since kx is at least 1, no wave is flat, and whole numbers
    // of periods are what make the left edge meet the right and the top meet the bottom.
    const int kx = 1 + static_cast<int>(next() % 4), ky = static_cast<int>(next() % 4) - 1;
    // The frequencies are in radians a texel: at x = width the angle has grown by kx full turns
    // and the wave is back where it began. The amplitudes fall as 0.6, 0.3, 0.2 and 0.15.
    waves[i] = {kTwoPi * kx / width, kTwoPi * ky / height, kTwoPi * next() / 65536.0,
                0.6 / (1 + i)};
  }
  Bytes p(static_cast<size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      double dx = 0.0, dy = 0.0;  // the height's slopes (height units a texel of the wave's scale)
      for (const Wave& w : waves) {
        const double c = w.amp * cos(w.kx * x + w.ky * y + w.phase);
        // Multiplying by width / kTwoPi turns the frequency back into the whole number kx, so the
        // steepness does not depend on the picture's size. A first wave with kx = 4 adds at most
        // 0.6 x 4 x 0.25 = 0.6.
        dx += c * w.kx * width / kTwoPi * 0.25;
        dy += c * w.ky * height / kTwoPi * 0.25;
      }
      // The normal of a height field is its two slopes negated and 1 upwards. The upright part
      // stays above 0, so the length can't be 0 and blue is at least 128.
      const double n[3] = {-dx, -dy, 1.0};
      const double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int c = 0; c < 3; c++) {
        p[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(127.5 + 127.5 * n[c] / len + 0.5);
      }
    }
  }
  return p;
}

// Accepts the "P3" form only. A file that cannot be opened fails at the first read and takes the
// same way out. On failure the sizes and pixels may already have been changed.
int ReadAsciiPpm(const std::string& path, int* width, int* height, Bytes* pixels) {
  std::ifstream in(path);
  std::string magic;
  if (!(in >> magic) || magic != "P3") return -1;
  // Returns the next number of the file. A word that begins with "#" drops the rest of its line,
  // so comments may stand between any two numbers. False means the file has ended.
  auto next = [&](int* v) {
    std::string tok;
    while (in >> tok) {
      if (tok[0] == '#') {
        std::getline(in, tok);
        continue;
      }
      *v = atoi(tok.c_str());
      return true;
    }
    return false;
  };
  int maxv = 0;
  // The order of the tests is the order of the fields in the file: width, height, largest value.
  // The limits also keep the count below in range of an int: 4096 x 4096 x 3 is 50331648.
  if (!next(width) || !next(height) || !next(&maxv) || *width <= 0 || *height <= 0 ||
      *width > 4096 || *height > 4096 || maxv <= 0) {
    return -1;
  }
  pixels->clear();
  for (int i = 0; i < *width * *height * 3; i++) {
    int v = 0;
    if (!next(&v)) return -1;
    // Scales the file's own range to 0 to 255 in whole numbers: with a largest value of 15, a 7
    // becomes 7 x 255 / 15 = 119.
    pixels->push_back(static_cast<uint8_t>(v * 255 / maxv));
  }
  return 0;
}

// ---- Meshes ------------------------------------------------------------------------------------

namespace {
// Adds four vertices of its own for each quad, so neighbouring faces can differ in normal and
// texture place at a shared corner. The corners have to go round the edge counter-clockwise as
// seen from the side the normal points to; the triangles are then 0 1 2 and 0 2 3.
void Quad(Mesh* m, const float c[4][3], const float n[3]) {
  const uint16_t base = static_cast<uint16_t>(m->vertices.size() / kDispVertexFloats);
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; i++) {
    m->vertices.insert(m->vertices.end(),
                       {c[i][0], c[i][1], c[i][2], n[0], n[1], n[2], uv[i][0], uv[i][1]});
  }
  m->indices.insert(m->indices.end(),
                    {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                     static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
}
}  // namespace

// The box is centred on the origin, so the half sizes are used. It comes out as 24 vertices and 36
// indices, and each row of corners must stay paired with the normal of the same row.
Mesh BoxMesh(float sx, float sy, float sz) {
  Mesh m;
  const float x = sx / 2, y = sy / 2, z = sz / 2;
  const float faces[6][4][3] = {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}},
                                {{x, -y, -z}, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}},
                                {{x, -y, z}, {x, -y, -z}, {x, y, -z}, {x, y, z}},
                                {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}},
                                {{-x, y, z}, {x, y, z}, {x, y, -z}, {-x, y, -z}},
                                {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}};
  const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; f++) Quad(&m, faces[f], normals[f]);
  return m;
}

Mesh PlaneMesh(float sx, float sz) {
  Mesh m;
  const float x = sx / 2, z = sz / 2;
  // Starting at the +z side is what makes the winding agree with the +y normal; starting at -z
  // would turn the face over.
  const float c[4][3] = {{-x, 0, z}, {x, 0, z}, {x, 0, -z}, {-x, 0, -z}};
  const float n[3] = {0, 1, 0};
  Quad(&m, c, n);
  return m;
}

// Each cell is a quad of its own and shows the whole texture once, so a grid repeats the texture
// cells x cells times. Fewer than one cell counts as one, which also keeps the step finite.
Mesh GridMesh(int cells, float size) {
  Mesh m;
  if (cells < 1) cells = 1;
  const float step = size / cells, half = size / 2;
  const float n[3] = {0, 1, 0};
  for (int j = 0; j < cells; j++) {
    for (int i = 0; i < cells; i++) {
      const float x0 = -half + i * step, z0 = -half + j * step;
      const float c[4][3] = {
          {x0, 0, z0 + step}, {x0 + step, 0, z0 + step}, {x0 + step, 0, z0}, {x0, 0, z0}};
      Quad(&m, c, n);
    }
  }
  return m;
}

Mesh CheckerMesh(float sx, float sy, float cell) {
  Mesh m;
  if (cell <= 0) return m;
  // Rounds to the nearest whole number of squares: a width of 1 with cells of 0.3 gives 3. The
  // squares are laid from the left and top edges.
  const int across = static_cast<int>(sx / cell + 0.5f), down = static_cast<int>(sy / cell + 0.5f);
  const float left = -sx / 2, top = sy / 2;
  const float n[3] = {0, 0, 1};
  for (int j = 0; j < down; j++) {
    // The first square of a row alternates: row 0 starts at column 1 and row 1 at column 0. The
    // top left square is therefore a gap, and gaps add no triangles.
    for (int i = (j + 1) % 2; i < across; i += 2) {
      const float x0 = left + i * cell, x1 = x0 + cell, y1 = top - j * cell, y0 = y1 - cell;
      const float c[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
      Quad(&m, c, n);
    }
  }
  return m;
}

// Appends to the mesh it is given. Each face corner becomes a new vertex of position, normal and
// texture place, with no sharing between faces. A face is read as one triangle, and one with fewer
// than three corners fails the file.
int ReadObj(const std::string& path, Mesh* mesh) {
  std::ifstream in(path);
  if (!in) return -1;
  std::vector<float> pos, uv, nrm;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "v" || tag == "vn") {
      float a = 0, b = 0, c = 0;
      ls >> a >> b >> c;
      (tag == "v" ? pos : nrm).insert((tag == "v" ? pos : nrm).end(), {a, b, c});
    } else if (tag == "vt") {
      float a = 0, b = 0;
      ls >> a >> b;
      uv.insert(uv.end(), {a, b});
    } else if (tag == "f") {
      for (int k = 0; k < 3; k++) {
        std::string corner;
        if (!(ls >> corner)) return -1;
        int vi = 0, ti = 0, ni = 0;
        // Values that are absent stay 0, and 0 is no valid index in this format, which counts from
        // 1. A corner of just "3" so keeps the default normal, straight up, and texture place 0,
        // 0.
        sscanf(corner.c_str(), "%d/%d/%d", &vi, &ti, &ni);
        // The position must stand before the face that uses it, since only what has been read so
        // far is known. Negative indices, which count backwards in this format, are refused here.
        if (vi < 1 || static_cast<size_t>(vi) * 3 > pos.size()) return -1;
        float v[8] = {
            pos[(vi - 1) * 3], pos[(vi - 1) * 3 + 1], pos[(vi - 1) * 3 + 2], 0, 1, 0, 0, 0};
        if (ni >= 1 && static_cast<size_t>(ni) * 3 <= nrm.size())
          memcpy(v + 3, &nrm[(ni - 1) * 3], 12);
        if (ti >= 1 && static_cast<size_t>(ti) * 2 <= uv.size())
          memcpy(v + 6, &uv[(ti - 1) * 2], 8);
        // Indices are 16 bits wide, so the file is refused before a vertex number could pass
        // 65534.
        if (mesh->vertices.size() / kDispVertexFloats >= 0xFFFF) return -1;
        mesh->indices.push_back(static_cast<uint16_t>(mesh->vertices.size() / kDispVertexFloats));
        mesh->vertices.insert(mesh->vertices.end(), v, v + 8);
      }
    }
  }
  // A file without faces is a failure as well, so a caller that gets 0 has at least one triangle.
  return mesh->indices.empty() ? -1 : 0;
}

namespace {
// The bounding sphere around the box of the vertices (a point at the origin without vertices),
// written as centre (3 x f32) and radius at out.
void PutBounds(const Mesh& mesh, uint8_t* out) {
  const size_t vcount = mesh.vertices.size() / kDispVertexFloats;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < vcount; i++) {
    for (int c = 0; c < 3; c++) {
      lo[c] = fminf(lo[c], mesh.vertices[i * 8 + c]);
      hi[c] = fmaxf(hi[c], mesh.vertices[i * 8 + c]);
    }
  }
  float r2 = 0;
  // Half of each side of the box is squared and summed, so the radius is half the box's diagonal:
  // sides 2, 4 and 4 give 1 + 4 + 4 = 9 and radius 3. Without vertices the centre is not written,
  // so out has to hold zeros already.
  for (int c = 0; c < 3 && vcount; c++) {
    PutF32(out + 4 * c, (lo[c] + hi[c]) / 2);
    r2 += (hi[c] - lo[c]) * (hi[c] - lo[c]) / 4;
  }
  PutF32(out + 12, sqrtf(r2));
}
}  // namespace

// Header, vertices, indices and name follow one another, and each section's offset is stored just
// before the section is appended, when the payload's size is its start. The other payload builders
// for meshes start from this one and rewrite or extend its result.
Bytes DisplayPayload(const Mesh& mesh, const std::string& fullName) {
  Bytes p(kDispSize, 0);
  const uint32_t vcount = static_cast<uint32_t>(mesh.vertices.size() / kDispVertexFloats);
  const uint32_t vbytes = static_cast<uint32_t>(mesh.vertices.size() * 4);
  const uint32_t ibytes = static_cast<uint32_t>(mesh.indices.size() * 2);
  PutU32(&p[kDispVertexCount], vcount);
  PutU32(&p[kDispVertexStride], kDispVertexFloats * 4);
  PutU32(&p[kDispVertexBytes], vbytes);
  PutU32(&p[kDispIndexCount], static_cast<uint32_t>(mesh.indices.size()));
  PutU32(&p[kDispIndexBytes], ibytes);
  PutU32(&p[kDispTriangles], static_cast<uint32_t>(mesh.indices.size() / 3));
  PutBounds(mesh, &p[kDispCentre]);
  for (int c = 0; c < 3; c++) PutF32(&p[kDispScale + 4 * c], 1.0f);
  PutU32(&p[kDispVertices], kDispSize - kDispVertices);
  for (float f : mesh.vertices) {
    uint8_t b[4];
    PutF32(b, f);
    p.insert(p.end(), b, b + 4);
  }
  PutU32(&p[kDispIndices], static_cast<uint32_t>(p.size() - kDispIndices));
  for (uint16_t i : mesh.indices)
    p.insert(p.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  // Three indices take 6 bytes, so an odd number of triangles leaves the end on an odd pair; the
  // name's offset has to be taken after the padding.
  Align4(&p);
  PutU32(&p[kDispText], static_cast<uint32_t>(p.size() - kDispText));
  PutText(&p, fullName);
  return p;
}

Bytes DisplayPartsPayload(const std::vector<MeshPart>& parts, const std::string& fullName) {
  // One array of the parts as packed (each in its own space), the indices counted from the
  // whole array's start; the mesh's bounds are those of the parts in place.
  Mesh packed, placed;
  for (const MeshPart& part : parts) {
    const uint16_t base = static_cast<uint16_t>(packed.vertices.size() / kDispVertexFloats);
    // A part's indices count from its own first vertex, so they are moved up by the vertices
    // already packed. After a box of 24 vertices the next part's index 0 becomes 24.
    for (uint16_t i : part.mesh.indices) packed.indices.push_back(static_cast<uint16_t>(base + i));
    packed.vertices.insert(packed.vertices.end(), part.mesh.vertices.begin(),
                           part.mesh.vertices.end());
    // Only the first three floats of each vertex are a place; normals and texture coordinates are
    // copied unmoved. This second copy serves the bounds alone and is not written out.
    for (size_t v = 0; v < part.mesh.vertices.size(); v++)
      placed.vertices.push_back(part.mesh.vertices[v] + (v % kDispVertexFloats < 3
                                                             ? part.position[v % kDispVertexFloats]
                                                             : 0.0f));
  }
  Bytes p = DisplayPayload(packed, fullName);
  // Replaces the bounds DisplayPayload took from the unplaced parts, which would sit around the
  // origin wherever the parts are.
  PutBounds(placed, &p[kDispCentre]);
  Align4(&p);
  PutU32(&p[kDispSubCount], static_cast<uint32_t>(parts.size()));
  PutU32(&p[kDispSubs], static_cast<uint32_t>(p.size() - kDispSubs));
  uint32_t vertexAt = 0, indexAt = 0;
  for (const MeshPart& part : parts) {
    Bytes sub(kSubSize, 0);
    PutU32(&sub[kSubVertexCount],
           static_cast<uint32_t>(part.mesh.vertices.size() / kDispVertexFloats));
    for (int c = 0; c < 3; c++) PutF32(&sub[kSubPosition + 4 * c], part.position[c]);
    // Sets elements 0, 4 and 8 of a 3 x 3 matrix, the diagonal, which with the zeros around it
    // means no rotation.
    for (int k = 0; k < 9; k += 4) PutF32(&sub[kSubRotation + 4 * k], 1.0f);
    PutBounds(part.mesh, &sub[kSubCentre]);
    for (int c = 0; c < 3; c++) PutF32(&sub[kSubScale + 4 * c], 1.0f);
    // Both starts are byte offsets into the shared arrays. A box takes 24 x 32 = 768 vertex bytes
    // and 36 x 2 = 72 index bytes, so a part that follows it starts at 768 and 72.
    PutU32(&sub[kSubIndices], indexAt);
    PutU32(&sub[kSubVertices], vertexAt);
    vertexAt += static_cast<uint32_t>(part.mesh.vertices.size() * 4);
    indexAt += static_cast<uint32_t>(part.mesh.indices.size() * 2);
    p.insert(p.end(), sub.begin(), sub.end());
  }
  return p;
}

// Goes behind a finished payload and fills in two header fields, so it has to be given the same
// mesh the payload was built from: the table refers to triangles by their place in that index
// data.
void AddFaceTable(Bytes* payload, const Mesh& mesh) {
  // A face a triangle, in the order of the index data: its first index, the centre of its three
  // corners and the radius around it that holds them.
  Align4(payload);
  const size_t triangles = mesh.indices.size() / 3;
  PutU32(&(*payload)[kDispFaceCount], static_cast<uint32_t>(triangles));
  PutU32(&(*payload)[kDispFaces], static_cast<uint32_t>(payload->size() - kDispFaces));
  for (size_t t = 0; t < triangles; t++) {
    Bytes face(kFaceSize, 0);
    PutU32(&face[kFaceFirstIndex], static_cast<uint32_t>(3 * t));
    float corner[3][3], centre[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
      for (int c = 0; c < 3; c++) {
        // The index is widened to size_t before the multiplication so that the product is computed
        // at full width.
        corner[k][c] = mesh.vertices[size_t{mesh.indices[3 * t + k]} * kDispVertexFloats + c];
        centre[c] += corner[k][c] / 3;
      }
    }
    float radius = 0;
    for (int k = 0; k < 3; k++) {
      const float dx = corner[k][0] - centre[0], dy = corner[k][1] - centre[1],
                  dz = corner[k][2] - centre[2];
      // The largest distance from the centre to a corner. For corners 0 0, 3 0 and 0 3 the centre
      // is 1 1 and the radius is the root of 5, about 2.24.
      radius = fmaxf(radius, sqrtf(dx * dx + dy * dy + dz * dz));
    }
    for (int c = 0; c < 3; c++) PutF32(&face[kFaceCentre + 4 * c], centre[c]);
    PutF32(&face[kFaceRadius], radius);
    payload->insert(payload->end(), face.begin(), face.end());
  }
}

Bytes CameraPayload(bool ortho, float x, float y, float z, float fov, float nearZ, float farZ,
                    const float rotation[3]) {
  Bytes p(kCamSize, 0);
  PutU32(&p[kCamFlags], ortho ? 1 : 0);
  // rotation may be null, which leaves the three angles at 0.
  for (int i = 0; rotation && i < 3; i++) PutF32(&p[kCamRotation + 4 * i], rotation[i]);
  PutF32(&p[kCamPosition], x);
  PutF32(&p[kCamPosition + 4], y);
  PutF32(&p[kCamPosition + 8], z);
  for (int i = 0; i < 3; i++) PutF32(&p[kCamScale + 4 * i], 1.0f);
  PutF32(&p[kCamFov], fov);
  PutF32(&p[kCamNear], nearZ);
  PutF32(&p[kCamFar], farZ);
  PutF32(&p[kCamAspect], 16.0f / 9.0f);
  PutF32(&p[kCamZoom], 1.0f);
  // fov is in radians. For a right angle the vertical aperture is 7 x tan(45 degrees) = 7, and the
  // formula gives it back: 2 atan(70 / 70). The zoom field, 1 for an orthographic camera, is
  // overwritten with that aperture, so the order of the two writes matters.
  if (!ortho) {
    // A perspective lens: focal length 35 and the apertures that give the vertical field of view
    // (fov = 2 atan(aperture x 10 / (2 x focal length))) at 16:9.
    const float apertureH = 7.0f * tanf(fov * 0.5f);
    PutF32(&p[kCamLens], 35.0f);
    PutF32(&p[kCamFrameAspect], apertureH * 16.0f / 9.0f);
    PutF32(&p[kCamZoom], apertureH);
  }
  return p;
}

// The record has a fixed length of 108 bytes. The four params are copied as they are; which of
// them mean something depends on the kind, and the manifest reader sorts them out before the call.
Bytes LightPayload(const Light& light, const std::string& fullName) {
  Bytes p(108, 0);
  p[0] = static_cast<uint8_t>(light.kind);
  p[1] = static_cast<uint8_t>(light.flags);
  for (int i = 0; i < 3; i++) {
    PutF32(&p[4 + 4 * i], light.position[i]);
    PutF32(&p[16 + 4 * i], light.direction[i]);
    PutF32(&p[28 + 4 * i], light.colour[i]);
  }
  PutF32(&p[40], light.intensity);
  PutF32(&p[44], light.shadowIntensity);
  PutF32(&p[48], light.shadowRange);
  for (int i = 0; i < 4; i++) PutF32(&p[52 + 4 * i], light.params[i]);
  // The name text right behind the record; its offset counts from its own field.
  PutU32(&p[104], 108 - 104);
  p.insert(p.end(), fullName.begin(), fullName.end());
  p.push_back(0);
  while (p.size() % 4) p.push_back(0);
  return p;
}

// length is stored as given and not worked out from the keys, so the caller has to keep the two in
// step. The key count is stored in 16 bits.
Bytes KeyPathPayload(const std::vector<PathKey>& keys, bool loop, float length) {
  Bytes p(kKanKeys, 0);
  p[kKanFlags] = loop ? 1 : 0;
  PutU16(&p[kKanCount], static_cast<uint16_t>(keys.size()));
  PutF32(&p[kKanLength], length);
  for (const PathKey& k : keys) {
    uint8_t b[kKanKeySize] = {0};
    // The order of these eleven floats is the file layout of a key: the duration, a zero, the
    // rotation, the position and three ones.
    const float f[11] = {k.duration,
                         0,
                         k.rotation[0],
                         k.rotation[1],
                         k.rotation[2],
                         k.position[0],
                         k.position[1],
                         k.position[2],
                         1,
                         1,
                         1};
    for (int i = 0; i < 11; i++) PutF32(b + 4 * i, f[i]);
    p.insert(p.end(), b, b + kKanKeySize);
  }
  return p;
}

// Names sit in slots of equal size, so a name is found by its number alone. A longer name is cut
// to leave a zero at the end of its slot. With no parts the table is empty but its offset is still
// set.
Bytes DamageTreePayload(const std::vector<std::string>& parts) {
  Bytes p(kDamageSize + parts.size() * kDamageNameSize, 0);
  PutU32(&p[kDamageNameCount], static_cast<uint32_t>(parts.size()));
  PutU32(&p[kDamageNames], kDamageSize - kDamageNames);
  for (size_t i = 0; i < parts.size(); i++) {
    memcpy(&p[kDamageSize + i * kDamageNameSize], parts[i].data(),
           std::min(parts[i].size(), static_cast<size_t>(kDamageNameSize - 1)));
  }
  return p;
}

namespace {
// Rz Ry Rx by columns (m[col * 3 + row]), as the pose builds a joint's rotation.
void RotationZYX(const float r[3], float m[9]) {
  // The angles are in radians and act about x first, then y, then z. A quarter turn about z alone
  // gives m[0] = 0 and m[1] = 1: the x axis ends up along y.
  const float sx = sinf(r[0]), cx = cosf(r[0]), sy = sinf(r[1]), cy = cosf(r[1]);
  const float sz = sinf(r[2]), cz = cosf(r[2]);
  m[0] = cz * cy, m[1] = sz * cy, m[2] = -sy;
  m[3] = cz * sy * sx - sz * cx, m[4] = sz * sy * sx + cz * cx, m[5] = cy * sx;
  m[6] = cz * sy * cx + sz * sx, m[7] = sz * sy * cx - cz * sx, m[8] = cy * cx;
}
}  // namespace

// Stores each joint twice over: its rotation and position relative to the parent, and its bind
// matrix in model space, built by chaining the parents' matrices.
Bytes SkeletonPayload(const std::vector<SkelJoint>& joints) {
  Bytes p(8 + joints.size() * kSkelJointSize, 0);
  PutU16(&p[kSkelCount], static_cast<uint16_t>(joints.size()));
  PutU32(&p[kSkelJoints], 4);
  // The model-space bind matrix of each joint: position, then the 3 x 3 by columns.
  std::vector<std::vector<float>> bind(joints.size(), std::vector<float>(12, 0.0f));
  // Joints are handled in order and read their parent's finished matrix, so a parent has to come
  // first. A joint whose parent index is negative or not before it is written as a root.
  for (size_t j = 0; j < joints.size(); j++) {
    const SkelJoint& jt = joints[j];
    uint8_t* r = &p[8 + j * kSkelJointSize];
    float parentPos[3] = {0, 0, 0}, parentRot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const bool hasParent = jt.parent >= 0 && static_cast<size_t>(jt.parent) < j;
    if (hasParent) {
      for (int i = 0; i < 3; i++) parentPos[i] = bind[jt.parent][i];
      for (int i = 0; i < 9; i++) parentRot[i] = bind[jt.parent][3 + i];
    }
    float local[9], rot[9];
    RotationZYX(jt.rotation, local);
    for (int c = 0; c < 3; c++) {
      // Parent times local, both stored by columns: element (row, c) sums the parent's row against
      // the local column c. Swapping the factors would turn the joint about the model's axes and
      // not its parent's.
      for (int row = 0; row < 3; row++) {
        rot[c * 3 + row] = parentRot[row] * local[c * 3] + parentRot[3 + row] * local[c * 3 + 1] +
                           parentRot[6 + row] * local[c * 3 + 2];
      }
    }
    // The local position is turned by the parent's rotation and then added to the parent's place.
    // Under an unturned parent at 0 1 0, a joint at 0 2 0 ends at 0 3 0.
    for (int row = 0; row < 3; row++) {
      bind[j][row] = parentPos[row] + parentRot[row] * jt.position[0] +
                     parentRot[3 + row] * jt.position[1] + parentRot[6 + row] * jt.position[2];
    }
    for (int i = 0; i < 9; i++) bind[j][3 + i] = rot[i];
    for (int i = 0; i < 3; i++) {
      PutF32(r + kSkelJointRotation + 4 * i, jt.rotation[i]);
      PutF32(r + kSkelJointPosition + 4 * i, jt.position[i]);
    }
    for (int i = 0; i < 12; i++) PutF32(r + kSkelJointBind + 4 * i, bind[j][i]);
    strncpy(reinterpret_cast<char*>(r + kSkelJointName), jt.name.c_str(), 63);
    if (hasParent) {
      strncpy(reinterpret_cast<char*>(r + kSkelJointParentName), joints[jt.parent].name.c_str(),
              63);
    }
    // A root stores -1 here, which is 0xFFFFFFFF in the file, and leaves its parent name empty.
    PutU32(r + kSkelJointParent, static_cast<uint32_t>(hasParent ? jt.parent : -1));
  }
  return p;
}

// Interleaves the extra streams behind the eight basic floats of each vertex, in the order they
// are given. The header then has to say where each stream starts, because the plain layout no
// longer fits.
Bytes DisplayStreamsPayload(const Mesh& mesh, const std::vector<VertexStream>& extra,
                            const std::string& fullName) {
  const size_t count = mesh.vertices.size() / kDispVertexFloats;
  size_t floats = kDispVertexFloats;
  for (const VertexStream& e : extra) floats += static_cast<size_t>(e.components);
  Mesh wide;
  wide.indices = mesh.indices;
  for (size_t v = 0; v < count; v++) {
    const float* f = &mesh.vertices[v * kDispVertexFloats];
    wide.vertices.insert(wide.vertices.end(), f, f + kDispVertexFloats);
    for (const VertexStream& e : extra) {
      for (int c = 0; c < e.components; c++) {
        const size_t at = v * static_cast<size_t>(e.components) + static_cast<size_t>(c);
        // A stream that is too short is filled up with zeros, so each vertex keeps the same
        // length.
        wide.vertices.push_back(at < e.values.size() ? e.values[at] : 0.0f);
      }
    }
  }
  // Written as the plain mesh (its bounds from the vertices' places), then restrided with
  // explicit streams.
  Bytes out = DisplayPayload(mesh, fullName);
  // Keeps only the header, with its counts and bounds, and drops the narrow vertices, the indices
  // and the name. The three are appended again below, and their offsets are written anew since the
  // wider vertices move them.
  out.resize(kDispSize);
  const uint32_t stride = static_cast<uint32_t>(floats * 4);
  PutU32(&out[kDispVertexStride], stride);
  PutU32(&out[kDispVertexBytes], static_cast<uint32_t>(count * stride));
  // Streams: position 0, normal 12 (attribute 2), texture coordinates 24, then the extra ones.
  std::vector<std::array<uint32_t, 3>> streams = {{0, 3, 0}, {4, 3, 12}, {2, 2, 24}};
  // The extra streams begin behind the 32 basic bytes. With second texture coordinates (2 floats)
  // and tangents (4) the starts are 32 and 40 and the stride is 56.
  uint32_t offset = kDispVertexFloats * 4;
  for (const VertexStream& e : extra) {
    streams.push_back(
        {static_cast<uint32_t>(e.stream), static_cast<uint32_t>(e.components), offset});
    offset += static_cast<uint32_t>(e.components) * 4;
  }
  // The table is indexed by stream number, eight bytes each: component count, then byte offset in
  // the vertex. Streams that are not listed stay at zero components.
  for (const auto& st : streams) {
    PutU32(&out[kDispStreams + 8 * st[0]], st[1]);
    PutU32(&out[kDispStreams + 8 * st[0] + 4], st[2]);
  }
  PutU32(&out[kDispVertices], kDispSize - kDispVertices);
  for (float f : wide.vertices) {
    uint8_t b[4];
    PutF32(b, f);
    out.insert(out.end(), b, b + 4);
  }
  PutU32(&out[kDispIndices], static_cast<uint32_t>(out.size() - kDispIndices));
  for (uint16_t i : mesh.indices)
    out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  Align4(&out);
  PutU32(&out[kDispText], static_cast<uint32_t>(out.size() - kDispText));
  PutText(&out, fullName);
  return out;
}

// Each vertex follows a single joint with full weight, so the parts of a skinned mesh move
// rigidly. The joint number is stored as a float like the other vertex data, and a vertex beyond
// the end of joints follows joint 0.
std::vector<VertexStream> SkinStreams(const Mesh& mesh, const std::vector<int>& joints) {
  const size_t count = mesh.vertices.size() / kDispVertexFloats;
  VertexStream weights{21, 4, {}}, indices{20, 4, {}};
  for (size_t v = 0; v < count; v++) {
    weights.values.insert(weights.values.end(), {1, 0, 0, 0});
    indices.values.insert(indices.values.end(),
                          {static_cast<float>(v < joints.size() ? joints[v] : 0), 0, 0, 0});
  }
  return {weights, indices};
}

VertexStream SecondTexCoords(const Mesh& mesh, float su, float sv) {
  VertexStream out{3, 2, {}};
  // v steps over floats and not vertices, so v + 6 and v + 7 are the first texture coordinates.
  for (size_t v = 0; v + kDispVertexFloats <= mesh.vertices.size(); v += kDispVertexFloats) {
    out.values.push_back(mesh.vertices[v + 6] * su);
    out.values.push_back(mesh.vertices[v + 7] * sv);
  }
  return out;
}

// Sums the directions in which the texture's u and v grow over the triangles that use a vertex,
// then makes each sum a unit tangent at right angles to the normal. The fourth value carries a
// sign for mirrored mappings.
VertexStream Tangents(const Mesh& mesh) {
  const size_t count = mesh.vertices.size() / kDispVertexFloats;
  std::vector<float> t(count * 3, 0.0f), b(count * 3, 0.0f);
  auto at = [&mesh](size_t v, int k) { return mesh.vertices[v * kDispVertexFloats + k]; };
  for (size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
    const size_t v0 = mesh.indices[i], v1 = mesh.indices[i + 1], v2 = mesh.indices[i + 2];
    if (v0 >= count || v1 >= count || v2 >= count) continue;
    float e1[3], e2[3];
    for (int k = 0; k < 3; k++) e1[k] = at(v1, k) - at(v0, k), e2[k] = at(v2, k) - at(v0, k);
    const float du1 = at(v1, 6) - at(v0, 6), dv1 = at(v1, 7) - at(v0, 7);
    const float du2 = at(v2, 6) - at(v0, 6), dv2 = at(v2, 7) - at(v0, 7);
    // Twice the signed area of the triangle in texture space. Near zero the mapping has no
    // direction there and the division below would blow up, so the triangle adds nothing.
    const float det = du1 * dv2 - du2 * dv1;
    if (fabsf(det) < 1e-12f) continue;
    for (size_t v : {v0, v1, v2}) {
      for (int k = 0; k < 3; k++) {
        // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B for T and B. Edges along x and y with
        // texture steps (1, 0) and (0, 1) give det 1, T along x and B along y.
        t[v * 3 + k] += (e1[k] * dv2 - e2[k] * dv1) / det;
        b[v * 3 + k] += (e2[k] * du1 - e1[k] * du2) / det;
      }
    }
  }
  VertexStream out{5, 4, {}};
  for (size_t v = 0; v < count; v++) {
    const float n[3] = {at(v, 3), at(v, 4), at(v, 5)};
    float* tv = &t[v * 3];
    // The tangent square to the normal; along any line of the surface when the mapping gives none.
    const float d = tv[0] * n[0] + tv[1] * n[1] + tv[2] * n[2];
    float u[3] = {tv[0] - n[0] * d, tv[1] - n[1] * d, tv[2] - n[2] * d};
    float len = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len < 1e-6f) {
      // Picks the x axis, or y when the normal lies nearly along x, so that the cross product
      // below can't vanish for a unit normal. A normal along z gives the tangent 0 -1 0.
      const float a[3] = {fabsf(n[0]) < 0.9f ? 1.0f : 0.0f, fabsf(n[0]) < 0.9f ? 0.0f : 1.0f, 0};
      u[0] = a[1] * n[2] - a[2] * n[1], u[1] = a[2] * n[0] - a[0] * n[2];
      u[2] = a[0] * n[1] - a[1] * n[0];
      len = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    }
    // A vertex with a zero normal can still have length 0 here; it keeps a zero tangent and no NaN
    // gets into the file.
    for (float& c : u) c /= len > 0 ? len : 1.0f;
    // Handedness: whether normal x tangent runs along the mapping's second axis.
    const float c[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                        n[0] * u[1] - n[1] * u[0]};
    // A box face has normal z, tangent x and the texture's v along y: z cross x is y, so the sign
    // is +1. A mirrored texture turns it to -1, and an exact 0 counts as +1.
    const float w = c[0] * b[v * 3] + c[1] * b[v * 3 + 1] + c[2] * b[v * 3 + 2] < 0 ? -1.0f : 1.0f;
    out.values.insert(out.values.end(), {u[0], u[1], u[2], w});
  }
  return out;
}

// Only the file's size and the offset to its data are filled in; the rest of the 76-byte
// descriptor stays zero. The data begins at byte 76, eight bytes past the offset's field at 68.
Bytes PhysPayload(const Bytes& file) {
  Bytes b(76, 0);
  PutU32(&b[64], static_cast<uint32_t>(file.size()));
  PutU32(&b[68], 76 - 68);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// The movie is stored unchanged behind its descriptor. kind has to match the bytes, as nothing
// here looks into them.
Bytes VideoPayload(const Bytes& movie, uint32_t kind) {
  Bytes b(kVidSize, 0);
  PutU32(&b[kVidLength], static_cast<uint32_t>(movie.size()));
  PutU32(&b[kVidData], kVidSize - kVidData);
  PutU32(&b[kVidKind], kind);
  b.insert(b.end(), movie.begin(), movie.end());
  return b;
}

// Triangles carry their own copies of their corners, so no index data is written. The bounds are
// taken from the corners in use, and a vertex that no triangle names does not widen them.
Bytes GroundPayload(const Mesh& mesh, const std::string& fullName) {
  Bytes p(kGroundSize, 0);
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  const size_t tris = mesh.indices.size() / 3;
  Bytes t;
  for (size_t i = 0; i < tris; i++) {
    float c[3][3];
    for (int k = 0; k < 3; k++) {
      memcpy(c[k], &mesh.vertices[mesh.indices[i * 3 + k] * 8], 12);
      for (int a = 0; a < 3; a++) {
        lo[a] = fminf(lo[a], c[k][a]);
        hi[a] = fmaxf(hi[a], c[k][a]);
      }
    }
    // Corners, then the unit plane normal; the rest of the 108 bytes stays zero.
    const float u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    const float v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    // The cross product of two edges, so the corner order decides which way the ground faces.
    // PlaneMesh's order gives 0 1 0, the same as its vertex normals.
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has no direction and gets a zero normal in place of a division by
    // zero.
    for (float& x : n) x = len > 0 ? x / len : 0;
    uint8_t b[kGroundTriangleSize] = {0};
    for (int k = 0; k < 9; k++) PutF32(b + 4 * k, c[k / 3][k % 3]);
    for (int k = 0; k < 3; k++) PutF32(b + 36 + 4 * k, n[k]);
    t.insert(t.end(), b, b + kGroundTriangleSize);
  }
  for (int a = 0; a < 3; a++) {
    // Without triangles lo and hi still hold their huge starting values, so zeros are written
    // instead.
    PutF32(&p[kGroundMin + 4 * a], tris ? lo[a] : 0);
    PutF32(&p[kGroundMax + 4 * a], tris ? hi[a] : 0);
  }
  PutU32(&p[kGroundTriangles], static_cast<uint32_t>(tris));
  PutU32(&p[kGroundData], static_cast<uint32_t>(p.size() - kGroundData));
  p.insert(p.end(), t.begin(), t.end());
  PutU32(&p[kGroundText], static_cast<uint32_t>(p.size() - kGroundText));
  PutText(&p, fullName);
  return p;
}

Bytes CollisionPayload(int kind, const std::vector<ColGroup>& groups, const std::string& fullName,
                       const float* placement) {
  // The longer, placed header is used with or without a placement; the flag tells whether its nine
  // rotation floats count.
  Bytes p(kColPlacedSize, 0);
  p[kColFlags] = placement ? kColPlaced : 0;
  p[kColKind] = static_cast<uint8_t>(kind);
  PutU16(&p[kColCount], static_cast<uint16_t>(groups.size()));
  if (placement) {
    for (int k = 0; k < 9; k++) PutF32(&p[kColRotation + 4 * k], placement[k]);
  }
  // The triangle area first, to know each group's offset in it.
  Bytes area;
  std::vector<uint32_t> at;
  // Each group's triangles are followed by an end mark of four bytes, so the next group's start
  // includes the marks before it. A rest of fewer than nine floats is left out.
  for (const ColGroup& g : groups) {
    at.push_back(static_cast<uint32_t>(area.size()));
    for (size_t t = 0; t + 9 <= g.triangles.size(); t += 9) {
      uint8_t b[kColMeshRecordSize] = {0};
      const bool hits = kind == kColKindHitBoxes;
      for (int k = 0; k < 9; k++) {
        const int corner = k / 3, axis = k % 3;
        // Hit boxes pack the corners twelve bytes apart from the start of the record, while the
        // mesh kind puts them at a first offset with a wider stride. k = 5 is corner 1, axis 2 in
        // both.
        PutF32(b + (hits ? 12 * corner : kColMeshCorner + kColMeshCornerStride * corner) + 4 * axis,
               g.triangles[t + k]);
      }
      area.insert(area.end(), b, b + (hits ? kColHitTriangleSize : kColMeshRecordSize));
    }
    uint8_t end[4];
    if (kind == kColKindHitBoxes)
      PutU32(end, kColHitEnd);
    else
      end[0] = kColMeshEnd, end[1] = end[2] = end[3] = 0;
    area.insert(area.end(), end, end + 4);
  }
  // The name, the groups and the triangle area follow in this order, each offset taken when the
  // payload has grown to that section's start. The groups' own triangle offsets count from the
  // area's start, so they do not depend on the name's length.
  PutU32(&p[kColText], static_cast<uint32_t>(p.size() - kColText));
  PutText(&p, fullName);
  Align4(&p);
  PutU32(&p[kColGroups], static_cast<uint32_t>(p.size() - kColGroups));
  for (size_t i = 0; i < groups.size(); i++) {
    uint8_t r[kColGroupSize] = {0};
    snprintf(reinterpret_cast<char*>(r + kColGroupName), 64, "%s", groups[i].name.c_str());
    PutU16(r + kColGroupJoint, groups[i].joint);
    PutU16(r + kColGroupId, groups[i].id);
    for (int k = 0; k < 3; k++) PutF32(r + kColGroupCentre + 4 * k, groups[i].centre[k]);
    PutF32(r + kColGroupRadius, groups[i].radius);
    PutU32(r + kColGroupTriangles, at[i]);
    p.insert(p.end(), r, r + kColGroupSize);
  }
  // A group of zeros closes the list.
  p.insert(p.end(), kColGroupSize, 0);  // the end of the groups
  PutU32(&p[kColTriangles], static_cast<uint32_t>(p.size() - kColTriangles));
  p.insert(p.end(), area.begin(), area.end());
  return p;
}

// ---- Manifests ---------------------------------------------------------------------------------

namespace {
// Keeps the slash, so that file names can be put straight behind the result: "a/b.txt" gives "a/".
// A bare name gives an empty text, and files are then looked up in the current directory.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool ReadRgb(std::istringstream& ls, uint8_t out[3]) {
  for (int i = 0; i < 3; i++) {
    // Read as an int, since a uint8_t would take a single character from the stream and not a
    // number.
    int v = -1;
    if (!(ls >> v) || v < 0 || v > 255) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// Whether the next word of the line is `word`; the line is read from where it was either way.
bool NextWordIs(std::istringstream& ls, const char* word) {
  const std::streampos at = ls.tellg();
  std::string next;
  const bool is = (ls >> next) && next == word;
  // Reading at the end of the line sets the stream's fail or end bits, and seekg does nothing on a
  // failed stream, so they are cleared first.
  ls.clear();
  ls.seekg(at);
  return is;
}

// Reads the shape's name and exactly the values that shape takes, leaving the stream at the next
// word for the caller to go on with. On false the caller gives up on the line, as some of it has
// been used.
bool ReadMesh(std::istringstream& ls, const std::string& dir, Mesh* mesh) {
  std::string shape;
  ls >> shape;
  if (shape == "box") {
    float x = 0, y = 0, z = 0;
    if (!(ls >> x >> y >> z)) return false;
    *mesh = BoxMesh(x, y, z);
  } else if (shape == "plane") {
    float x = 0, z = 0;
    if (!(ls >> x >> z)) return false;
    *mesh = PlaneMesh(x, z);
  } else if (shape == "checker") {
    float x = 0, y = 0, cell = 0;
    if (!(ls >> x >> y >> cell) || cell <= 0 || x / cell > 256 || y / cell > 256) return false;
    *mesh = CheckerMesh(x, y, cell);
  } else if (shape == "grid") {
    int n = 0;
    float size = 0;
    // The largest grid has 100 x 100 quads of four vertices, 40000 in all, which 16-bit indices
    // can still reach.
    if (!(ls >> n >> size) || n < 1 || n > 100) return false;
    *mesh = GridMesh(n, size);
  } else if (shape == "obj") {
    std::string file;
    if (!(ls >> file) || ReadObj(dir + file, mesh) != 0) return false;
  } else {
    return false;
  }
  return true;
}

// The words of a mesh or skinned-mesh line for surfaces of several textures and vertex streams:
// "slot <1..7> <image>", "uv2 <su> <sv>" and "tangents".
struct SurfaceWords {
  // Kept in the order of the line. A slot named twice is written twice, so the later image shows.
  std::vector<std::pair<int, std::string>> slots;
  bool uv2 = false, tangents = false;
  float uvScale[2] = {1, 1};
  // Built once the shape is complete, because tangents need the final vertices and triangles. The
  // order here, second texture coordinates before tangents, is their order in each vertex.
  std::vector<VertexStream> Streams(const Mesh& mesh) const {
    std::vector<VertexStream> out;
    if (uv2) out.push_back(SecondTexCoords(mesh, uvScale[0], uvScale[1]));
    if (tangents) out.push_back(Tangents(mesh));
    return out;
  }
};

// 1: the word was one of them and its values read well; 0: another word; -1: bad values.
int ReadSurfaceWord(const std::string& word, std::istringstream& ls,
                    const std::map<std::string, std::pair<int, int>>& images, SurfaceWords* out) {
  if (word == "slot") {
    int slot = 0;
    std::string image;
    // Slot 0 is left to the "texture" word. The image has to stand on an earlier line of the
    // manifest, since only images read so far are known.
    if (!(ls >> slot >> image) || slot < 1 || slot > 7 || !images.count(image)) return -1;
    out->slots.emplace_back(slot, image);
    return 1;
  }
  if (word == "uv2") {
    out->uv2 = true;
    return (ls >> out->uvScale[0] >> out->uvScale[1]) ? 1 : -1;
  }
  if (word == "tangents") {
    out->tangents = true;
    return 1;
  }
  return 0;
}
}  // namespace

// Lays out the glyphs twice: a first pass measures them and places their cells, which gives the
// atlas its height, and a second one draws them. The glyph table is then written from the same
// cells, and the key ties the two payloads together.
int BakeFont(const std::string& ttf, int pixels, uint32_t key, Bytes* atlas, Bytes* font,
             std::string* error) {
  std::vector<uint16_t> codes;
  // The codes go up without a break in order, the space first. The glyph table keeps that order,
  // and the space's width below is taken from the first cell.
  for (uint16_t c = 32; c <= 126; c++) codes.push_back(c);
  for (uint16_t c : {0xA1, 0xBF, 0xC1, 0xC9, 0xCD, 0xD1, 0xD3, 0xDA, 0xDC, 0xE1, 0xE9, 0xED, 0xF1,
                     0xF3, 0xFA, 0xFC}) {
    codes.push_back(c);
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The calls run in order and stop at the first failure. Closing the library also frees a face
  // that was opened from it, so a failed size setting needs no cleanup of its own.
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, ttf.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
    *error = "cannot open " + ttf + " with FreeType";
    if (lib) FT_Done_FreeType(lib);
    return -1;
  }
  // FreeType gives these sizes in 64ths of a pixel; adding 63 before the shift rounds up, so 1000
  // (15.6 pixels) becomes 16. The descender is negative below the baseline and is turned round
  // first.
  const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  const int lineH = ascent + descent;
  const int W = 256;
  // Cells in rows: as wide as each advance, as tall as the line, one pixel apart.
  struct Cell {
    uint16_t code;
    int x, y, w;
  };
  std::vector<Cell> cells;
  int x = 0, y = 0;
  for (uint16_t c : codes) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
    const int w = static_cast<int>((face->glyph->advance.x + 63) >> 6);
    // Starts a new row when the cell would pass the right edge. The free pixel between cells and
    // rows keeps a neighbour's edge out of a filtered glyph.
    if (x + w > W) {
      x = 0;
      y += lineH + 1;
    }
    cells.push_back(Cell{c, x, y, w});
    x += w + 1;
  }
  // The height is doubled up to the first power of two that holds the last row: rows ending at 80
  // give 128.
  int H = 1;
  while (H < y + lineH) H <<= 1;
  Bytes px(static_cast<size_t>(W) * H * 4, 0);
  // The colour is white throughout and only alpha carries the glyph, so a filtered edge fades
  // without darkening.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255;
  for (const Cell& cell : cells) {
    if (FT_Load_Char(face, cell.code, FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    // The glyph's bitmap is placed from the baseline: with ascent 20 and a bitmap top of 14 its
    // first row is 6 rows below the cell's top.
    const int left = face->glyph->bitmap_left, top = ascent - face->glyph->bitmap_top;
    for (int r = 0; r < static_cast<int>(b.rows); r++) {
      for (int c = 0; c < static_cast<int>(b.width); c++) {
        const int tx = cell.x + left + c, ty = cell.y + top + r;
        // A glyph may reach beyond its advance width; what falls outside its cell is cut so that
        // it does not show up in the neighbour.
        if (tx < cell.x || tx >= cell.x + cell.w || ty < cell.y || ty >= cell.y + lineH) continue;
        // Rows of the bitmap are pitch bytes apart, which can be more than its width.
        px[4 * (static_cast<size_t>(ty) * W + tx) + 3] = b.buffer[r * b.pitch + c];
      }
    }
  }
  // Without any cell a quarter of the pixel size stands in for the space.
  const float spaceW = static_cast<float>(cells.empty() ? pixels / 4 : cells[0].w);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  *atlas = ImagePayload(W, H, 4, px, key);
  Bytes f(44, 0);
  PutU16(&f[6], static_cast<uint16_t>(cells.size()));
  PutU32(&f[8], key);
  PutF32(&f[16], spaceW);
  PutF32(&f[20], static_cast<float>(lineH));         // bottom: the line sits on its origin
  PutF32(&f[24], static_cast<float>(lineH) * 0.5f);  // centre
  PutF32(&f[28], static_cast<float>(lineH));
  PutF32(&f[32], 0.0f);
  PutF32(&f[36], 0.0f);
  PutU32(&f[40], 4);  // the glyph table follows the header
  for (const Cell& cell : cells) {
    uint8_t g[24] = {};
    PutU16(g, cell.code);
    // The cell's corners are stored as fractions of the atlas, while the width that follows stays
    // in pixels.
    PutF32(g + 4, static_cast<float>(cell.x) / W);
    PutF32(g + 8, static_cast<float>(cell.y) / H);
    PutF32(g + 12, static_cast<float>(cell.x + cell.w) / W);
    PutF32(g + 16, static_cast<float>(cell.y + lineH) / H);
    PutF32(g + 20, static_cast<float>(cell.w));
    f.insert(f.end(), g, g + 24);
  }
  *font = f;
  return 0;
}

// Reads the manifest line by line into one Stream for each chunk and builds the streams only at
// the end, because a later mesh may still set the key of an earlier image. The first bad line
// stops the work with its number in *error, before the output file is opened.
int BuildFromManifest(const std::string& manifest, const std::string& out, std::string* error) {
  std::ifstream in(manifest);
  if (!in) {
    *error = "cannot read " + manifest;
    return -1;
  }
  const std::string dir = Folder(manifest);
  std::vector<Chunk> chunks;
  std::vector<Stream> streams;
  // The stream is kept by number, since the vector may move its elements when a chunk is added.
  std::map<std::string, std::pair<int, int>> images;  // image name -> stream, record
  std::map<std::string, std::vector<SkelJoint>> skeletons;
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = manifest + ":" + std::to_string(lineNo) + ": " + what;
    return -1;
  };
  // Texture slot `slot` of a display payload shows an image of the pack, found by its content key.
  auto showImage = [&](Bytes* payload, int slot, const std::string& image) {
    // The same key goes into the mesh's slot and into the image's payload, which may lie in an
    // earlier chunk. The image must be known, and callers check that before.
    const uint32_t key = ImageKeyOf(image);
    PutU32(&(*payload)[kDispTextureKeys + 4 * slot], key);
    streams[images[image].first].PatchU32(images[image].second, kImgKey, key);
  };
  while (std::getline(in, line)) {
    lineNo++;
    std::istringstream ls(line);
    std::string what, name;
    if (!(ls >> what) || what[0] == '#') continue;
    if (what == "chunk") {
      std::string kind = "plain";
      ls >> kind;
      chunks.push_back(Chunk{kind, Bytes(), 0});
      streams.emplace_back();
      continue;
    }
    // Chunks and streams grow together, so the two vectors share their indices.
    if (chunks.empty()) {
      chunks.push_back(Chunk{"plain", Bytes(), 0});
      streams.emplace_back();
    }
    // This reference holds for the rest of the line: streams gets new elements only above this
    // point.
    Stream& s = streams.back();
    if (what == "endgroup") {
      s.EndGroup();
      continue;
    }
    if (!(ls >> name) || name.size() > 63) return fail("a name of 1 to 63 characters");
    if (what == "group") {
      s.BeginGroup(name);
    } else if (what == "image") {
      std::string how;
      int w = 0, h = 0;
      ls >> how;
      Bytes px;
      if (how == "ppm") {
        std::string file;
        if (!(ls >> file) || ReadAsciiPpm(dir + file, &w, &h, &px) != 0) return fail("bad PPM");
      } else {
        if (!(ls >> w >> h) || w < 1 || h < 1 || w > 4096 || h > 4096) return fail("bad size");
        uint8_t a[3], b[3];
        if (how == "solid") {
          if (!ReadRgb(ls, a)) return fail("bad colour");
          px = SolidPixels(w, h, a[0], a[1], a[2]);
        } else if (how == "checker") {
          int cell = 0;
          if (!(ls >> cell) || !ReadRgb(ls, a) || !ReadRgb(ls, b)) return fail("bad checker");
          px = CheckerPixels(w, h, cell, a, b);
        } else if (how == "gradient") {
          if (!ReadRgb(ls, a) || !ReadRgb(ls, b)) return fail("bad gradient");
          px = GradientPixels(w, h, a, b);
        } else if (how == "ramp") {
          if (!ReadRgb(ls, a) || !ReadRgb(ls, b)) return fail("bad ramp");
          px = RampPixels(w, h, a, b);
        } else if (how == "bumps") {
          int cells = 0;
          if (!(ls >> cells) || cells < 1 || cells > w || cells > h) return fail("bad bumps");
          px = BumpPixels(w, h, cells);
        } else if (how == "strands") {
          uint32_t seed = 0;
          if (!(ls >> seed) || !ReadRgb(ls, a) || !ReadRgb(ls, b)) return fail("bad strands");
          px = StrandPixels(w, h, seed, a, b);
        } else if (how == "ripples") {
          uint32_t seed = 0;
          if (!(ls >> seed)) return fail("bad ripples");
          px = RipplePixels(w, h, seed);
        } else {
          return fail("unknown image source " + how);
        }
      }
      // A second image of the same name takes over the entry, so later meshes show that one, while
      // the first keeps its record in the pack.
      images[name] = {static_cast<int>(streams.size()) - 1,
                      s.Add(2, name, ImagePayload(w, h, 3, px))};
    } else if (what == "cubemap") {
      // "cubemap <name> <side> <rgb +x> <rgb -x> <rgb +y> <rgb -y> <rgb +z> <rgb -z>": a cube
      // map of six one-colour faces.
      int side = 0;
      if (!(ls >> side) || side < 1 || side > 1024) return fail("bad cube side");
      Bytes faces;
      // The colours are read and appended face by face, so their order on the line is the order of
      // the faces in the payload.
      for (int f = 0; f < 6; f++) {
        uint8_t c[3];
        if (!ReadRgb(ls, c)) return fail("a cube map needs six colours");
        Bytes face = SolidPixels(side, side, c[0], c[1], c[2]);
        faces.insert(faces.end(), face.begin(), face.end());
      }
      s.Add(22, name, CubemapPayload(side, faces));
    } else if (what == "mesh" || what == "ground") {
      Mesh mesh;
      if (!ReadMesh(ls, dir, &mesh)) return fail("bad mesh");
      if (what == "mesh") {
        // "texture <image>": slot 0 shows that image of the pack, found by its content key;
        // "params <text>": name parameters (".dc(key=value)" groups) after the name;
        // "offset <x> <y> <z>": moves every vertex of the shape by that much;
        // "at <x> <y> <z>": the shape is the first part of a mesh of parts, placed there;
        // "part <shape> [offset <x> <y> <z>] at <x> <y> <z>": one more part, its vertices in its
        // own space (a mesh of parts is written with a sub-mesh record a part).
        std::string word, image, params;
        // The shape just read is part 0 at the origin. A plain mesh stays at this one part and is
        // written without part records.
        std::vector<MeshPart> parts(1, MeshPart{mesh, {0, 0, 0}});
        SurfaceWords surface;
        bool ofParts = false, bad = false, faceSort = false;
        auto offset = [&ls](Mesh* m) {
          float d[3];
          if (!(ls >> d[0] >> d[1] >> d[2])) return false;
          // Changes the vertices themselves, unlike "at", which leaves them alone and stores the
          // place beside them.
          for (size_t v = 0; v + 8 <= m->vertices.size(); v += 8) {
            for (int i = 0; i < 3; i++) m->vertices[v + i] += d[i];
          }
          return true;
        };
        auto place = [&ls](float* at) { return static_cast<bool>(ls >> at[0] >> at[1] >> at[2]); };
        // Words may come in any order. Each test below reads its own values and continues on
        // success; whatever gets past them all marks the line bad.
        while (!bad && ls >> word) {
          if (word == "texture" && (ls >> image) && images.count(image)) continue;
          if (word == "params" && (ls >> params)) continue;
          if (word == "facesort") {
            faceSort = true;
            continue;
          }
          const int more = ReadSurfaceWord(word, ls, images, &surface);
          if (more != 0) {
            bad = more < 0;
            continue;
          }
          if (word == "offset" && offset(&parts[0].mesh)) continue;
          if (word == "at" && place(parts[0].position)) {
            ofParts = true;
            continue;
          }
          if (word == "part") {
            parts.push_back(MeshPart{Mesh(), {0, 0, 0}});
            MeshPart& part = parts.back();
            ofParts = true;
            // One chain reads the whole part: its shape, an optional offset with the word after
            // it, and then the required "at" with its place. A failure at any point falls through
            // to bad.
            if (ReadMesh(ls, dir, &part.mesh) && (ls >> word) &&
                (word != "offset" || (offset(&part.mesh) && (ls >> word))) && word == "at" &&
                place(part.position))
              continue;
          }
          bad = true;
        }
        if (bad) {
          return fail(
              "a mesh takes \"texture <image of this pack>\", \"slot <1..7> <image of this "
              "pack>\", \"uv2 <su> <sv>\", \"tangents\", \"facesort\", \"params <text>\", "
              "\"offset <x> <y> <z>\", \"at <x> <y> <z>\" and "
              "\"part <shape> [offset <x> <y> <z>] at <x> <y> <z>\"");
        }
        const std::vector<VertexStream> more = surface.Streams(parts[0].mesh);
        if (ofParts && !more.empty())
          return fail("a mesh of parts takes no \"uv2\" or \"tangents\"");
        // "facesort": the mesh's triangles are drawn in depth order: a face table behind its
        // payload and the name parameter that switches the sort on.
        if (faceSort && ofParts) return fail("\"facesort\" takes a mesh of one shape");
        if (faceSort) params += ".dc(facesort=1)";
        // Name parameters are stored in the payload's full name only; the record keeps the bare
        // name.
        Bytes payload = ofParts        ? DisplayPartsPayload(parts, name + params)
                        : more.empty() ? DisplayPayload(parts[0].mesh, name + params)
                                       : DisplayStreamsPayload(parts[0].mesh, more, name + params);
        // Must follow the payload's completion, as the table is appended at its end and found
        // through the header.
        if (faceSort) AddFaceTable(&payload, parts[0].mesh);
        if (!image.empty()) showImage(&payload, 0, image);
        for (const auto& slot : surface.slots) showImage(&payload, slot.first, slot.second);
        s.Add(20, name, payload);
      } else {
        // "params <text>": name parameters after the name (the ground's "terrainType").
        std::string word, params;
        while (ls >> word) {
          if (word == "params" && (ls >> params)) continue;
          return fail("a ground takes \"params <text>\"");
        }
        s.Add(21, name, GroundPayload(mesh, name + params));
      }
    } else if (what == "collision" && NextWordIs(ls, "hitbox")) {
      // collision <name> hitbox <group> <joint index> <shape> [offset <x> <y> <z>] [hitbox ...]:
      // hit boxes (kind 2) of a skinned model, modelled in its bind pose, each following a joint.
      std::vector<ColGroup> groups;
      std::string word;
      ls >> word;
      while (word == "hitbox") {
        ColGroup g;
        int joint = -1;
        Mesh mesh;
        if (!(ls >> g.name >> joint) || joint < 0 || joint > 65535 || g.name.size() > 63 ||
            !ReadMesh(ls, dir, &mesh)) {
          return fail("a hit box takes \"hitbox <group> <joint index> <shape>\"");
        }
        g.joint = static_cast<uint16_t>(joint);
        // Ids count the boxes from 1 in the order of the line.
        g.id = static_cast<uint16_t>(groups.size() + 1);
        float d[3] = {0, 0, 0};
        // At the end of the line a failed read leaves the string as it was. Without the clear, the
        // old "hitbox" would still be there and the loop would go round again.
        word.clear();
        if ((ls >> word) && word == "offset") {
          if (!(ls >> d[0] >> d[1] >> d[2])) return fail("bad hit box offset");
          word.clear();
          ls >> word;
        }
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        // Follows the indices, so the group gets nine plain floats a triangle, which is the form
        // CollisionPayload takes. The offset is applied here and not to the mesh.
        for (size_t k = 0; k < mesh.indices.size(); k++) {
          const size_t v = static_cast<size_t>(mesh.indices[k]) * 8;
          for (int i = 0; i < 3; i++) {
            const float c = mesh.vertices[v + i] + d[i];
            g.triangles.push_back(c);
            // The first corner starts both bounds, so no artificial start value can end up in
            // them.
            lo[i] = k == 0 ? c : std::min(lo[i], c);
            hi[i] = k == 0 ? c : std::max(hi[i], c);
          }
        }
        float r2 = 0;
        for (int i = 0; i < 3; i++) {
          g.centre[i] = 0.5f * (lo[i] + hi[i]);
          r2 += 0.25f * (hi[i] - lo[i]) * (hi[i] - lo[i]);
        }
        g.radius = sqrtf(r2);
        groups.push_back(g);
      }
      if (!word.empty()) return fail("after a hit box: \"hitbox\" or the end of the line");
      s.Add(7, name, CollisionPayload(kColKindHitBoxes, groups, name));
    } else if (what == "skeleton") {
      // skeleton <name> <joint> <parent joint or -> <x> <y> <z> ...: joints parents first, each at
      // its bind position relative to its parent.
      std::vector<SkelJoint> joints;
      std::string joint, parent;
      SkelJoint j;
      // j is used again for each joint; only its name, parent and position are set, so the
      // rotation keeps its default.
      while (ls >> joint >> parent >> j.position[0] >> j.position[1] >> j.position[2]) {
        j.name = joint;
        j.parent = -1;
        if (parent != "-") {
          for (size_t k = 0; k < joints.size(); k++) {
            if (joints[k].name == parent) j.parent = static_cast<int>(k);
          }
          // Refusing a parent that comes later gives SkeletonPayload the parents-first order it
          // depends on.
          if (j.parent < 0) return fail("joint " + joint + ": parent " + parent + " not before it");
        }
        if (joint.size() > 63) return fail("a joint name of 1 to 63 characters");
        joints.push_back(j);
      }
      // A word that is not a number where one is due stops the loop before the end of the line, so
      // the missing end tells a bad line from a finished one.
      if (joints.empty() || !ls.eof()) return fail("a skeleton takes \"<joint> <parent|-> x y z\"");
      skeletons[name] = joints;
      s.Add(5, name, SkeletonPayload(joints));
    } else if (what == "damagetree") {
      // damagetree <name> [<part> ...]: the parts that go with the named one when it breaks off.
      std::vector<std::string> parts;
      for (std::string part; ls >> part;) {
        if (part.size() > 63) return fail("a part name of 1 to 63 characters");
        parts.push_back(part);
      }
      s.Add(15, name, DamageTreePayload(parts));  // RESSUB_DAMAGETREE
    } else if (what == "skinmesh") {
      // skinmesh <name> <skeleton> part <joint> <shape> [offset x y z] ... [texture <image>]
      // [params <text>] and the surface words of meshes ("slot", "uv2", "tangents"): a skinned
      // mesh of parts, each following one joint of the skeleton.
      std::string skel, word, image, params;
      SurfaceWords surface;
      if (!(ls >> skel) || !skeletons.count(skel)) return fail("skinmesh: unknown skeleton");
      const std::vector<SkelJoint>& joints = skeletons[skel];
      Mesh mesh;
      // The joint index of each vertex, grown in step with mesh.vertices; SkinStreams relies on
      // the two having the same order.
      std::vector<int> owner;
      ls >> word;
      while (!word.empty()) {
        if (word == "part") {
          std::string joint;
          Mesh part;
          if (!(ls >> joint) || !ReadMesh(ls, dir, &part)) return fail("bad part");
          int index = -1;
          for (size_t k = 0; k < joints.size(); k++)
            if (joints[k].name == joint) index = static_cast<int>(k);
          if (index < 0) return fail("part: unknown joint " + joint);
          word.clear();
          ls >> word;
          float d[3] = {0, 0, 0};
          if (word == "offset") {
            if (!(ls >> d[0] >> d[1] >> d[2])) return fail("bad part offset");
            word.clear();
            ls >> word;
          }
          // Taken before the part's vertices are added, so it is the number of the part's first
          // vertex in the joined mesh.
          const uint16_t base = static_cast<uint16_t>(mesh.vertices.size() / 8);
          for (size_t v = 0; v + 8 <= part.vertices.size(); v += 8) {
            for (int i = 0; i < 8; i++)
              mesh.vertices.push_back(part.vertices[v + i] + (i < 3 ? d[i] : 0));
            owner.push_back(index);
          }
          for (uint16_t i : part.indices) mesh.indices.push_back(static_cast<uint16_t>(base + i));
          // The next word has already been read, so the read at the loop's end is skipped.
          continue;
        }
        // Asked before the tests for "texture" and "params", which is harmless: for words it does
        // not know it returns 0 and reads nothing.
        const int more = ReadSurfaceWord(word, ls, images, &surface);
        if (word == "texture" && (ls >> image) && images.count(image)) {
        } else if (word == "params" && (ls >> params)) {
        } else if (more <= 0) {
          return fail(
              "skinmesh takes parts, \"texture <image>\", \"slot <1..7> <image>\", \"uv2 <su> "
              "<sv>\", \"tangents\" and \"params <text>\"");
        }
        word.clear();
        ls >> word;
      }
      if (mesh.indices.empty()) return fail("a skinned mesh needs parts");
      std::vector<VertexStream> more = surface.Streams(mesh);
      // The skin streams go behind the surface streams. They need owner complete, so they are made
      // after the loop.
      for (VertexStream& skin : SkinStreams(mesh, owner)) more.push_back(skin);
      Bytes payload = DisplayStreamsPayload(mesh, more, name + params);
      if (!image.empty()) showImage(&payload, 0, image);
      for (const auto& slot : surface.slots) showImage(&payload, slot.first, slot.second);
      s.Add(20, name, payload);
    } else if (what == "keygroup") {
      // keygroup <name> loop|once <segment ms> <joint> <x y z>... [; <joint> <x y z>...]: a
      // skeletal animation: a group of key paths, one per joint it moves, named after the joint.
      std::string mode, joint, token;
      float segment = 0;
      if (!(ls >> mode >> segment) || segment <= 0 || (mode != "loop" && mode != "once")) {
        return fail("a key group takes \"loop|once <segment ms>\"");
      }
      std::vector<std::pair<std::string, std::vector<PathKey>>> paths;
      while (ls >> joint) {
        if (joint == ";") continue;
        std::vector<PathKey> keys;
        PathKey k{};
        k.duration = segment;
        // The first coordinate is read as a word so that a ";" can be told from a number; the
        // other two are read as numbers directly.
        while (ls >> token && token != ";") {
          k.position[0] = strtof(token.c_str(), nullptr);
          if (!(ls >> k.position[1] >> k.position[2])) return fail("key group: x y z per key");
          keys.push_back(k);
        }
        if (keys.empty() || joint.size() > 63) return fail("key group: a joint needs keys");
        paths.emplace_back(joint, keys);
        if (ls.fail() && !ls.eof()) break;
      }
      if (paths.empty()) return fail("a key group needs a joint's keys");
      // The group is opened only after the whole line has been read well, and one key path for
      // each joint becomes its member.
      s.BeginGroup(name);
      const bool loop = mode == "loop";
      for (const auto& p : paths) {
        // A loop also needs a segment from the last key back to the first. Three keys of 500 ms
        // last 1500 ms looped and 1000 ms played once.
        const float length =
            segment * static_cast<float>(loop ? p.second.size() : p.second.size() - 1);
        s.Add(4, p.first, KeyPathPayload(p.second, loop, length));
      }
      s.EndGroup();
    } else if (what == "collision") {
      // collision <name> <shape as for meshes> [offset <x> <y> <z>]: a collision mesh (kind 3)
      // of one group, the shape's triangles.
      Mesh mesh;
      if (!ReadMesh(ls, dir, &mesh)) return fail("bad collision shape");
      float d[3] = {0, 0, 0};
      std::string word;
      // An offset is optional, so the end of the line right after the shape is accepted, while any
      // other word is refused.
      if ((ls >> word) && (word != "offset" || !(ls >> d[0] >> d[1] >> d[2]))) {
        return fail("a collision mesh takes \"offset <x> <y> <z>\" after its shape");
      }
      ColGroup group;
      group.name = name;
      float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
      for (size_t k = 0; k < mesh.indices.size(); k++) {
        const size_t v = static_cast<size_t>(mesh.indices[k]) * 8;
        // Checks that the corner's three coordinates lie inside the vertex array before they are
        // read.
        if (v + 3 > mesh.vertices.size()) return fail("bad collision shape");
        for (int i = 0; i < 3; i++) {
          const float c = mesh.vertices[v + i] + d[i];
          group.triangles.push_back(c);
          lo[i] = k == 0 ? c : std::min(lo[i], c);
          hi[i] = k == 0 ? c : std::max(hi[i], c);
        }
      }
      if (group.triangles.empty() || mesh.indices.size() % 3 != 0) {
        return fail("bad collision shape");
      }
      float r2 = 0;
      for (int i = 0; i < 3; i++) {
        group.centre[i] = 0.5f * (lo[i] + hi[i]);
        r2 += 0.25f * (hi[i] - lo[i]) * (hi[i] - lo[i]);
      }
      // Half the diagonal of the box around the moved shape, as for hit boxes.
      group.radius = sqrtf(r2);
      s.Add(7, name, CollisionPayload(3, {group}, name));
    } else if (what == "font") {
      // font <name> <TrueType file, absolute or beside the manifest> <pixels>: the atlas image
      // "<name>_atlas" and the font record, tied by a content key made from the name.
      std::string file;
      int pixels = 0;
      if (!(ls >> file >> pixels) || pixels < 4 || pixels > 128) return fail("bad font");
      // The same hash as ImageKeyOf, over the font's own name and not the "_atlas" name its image
      // record gets.
      uint32_t key = 2166136261u;  // FNV-1a of the name, top bit set
      for (unsigned char ch : name) key = (key ^ ch) * 16777619u;
      key |= 0x80000000u;
      Bytes atlas, font;
      std::string why;
      if (BakeFont(file[0] == '/' ? file : dir + file, pixels, key, &atlas, &font, &why) != 0) {
        return fail(why);
      }
      s.Add(2, name + "_atlas", atlas);
      s.Add(8, name, font);
    } else if (what == "camera") {
      // camera <name> <persp|ortho> <x y z> <fov> <near> <far> [rot <rx ry rz>] (radians)
      std::string mode, word;
      float x = 0, y = 0, z = 0, fov = 0, nearZ = 0, farZ = 0, rot[3] = {0, 0, 0};
      if (!(ls >> mode >> x >> y >> z >> fov >> nearZ >> farZ)) return fail("bad camera");
      if ((ls >> word) && (word != "rot" || !(ls >> rot[0] >> rot[1] >> rot[2])))
        return fail("a camera takes \"rot <rx> <ry> <rz>\" after its far plane");
      // A mode other than "ortho" gives a perspective camera, and without "rot" the angles stay 0.
      s.Add(3, name, CameraPayload(mode == "ortho", x, y, z, fov, nearZ, farZ, rot));
    } else if (what == "light") {
      // light <name> <ambient|directional|point|spot|hemi> then, in any order: "flags <n>",
      // "pos <x y z>", "dir <x y z>", "colour <r g b>" (0..1), "intensity <f>", "shadow
      // <intensity> <range>", "cone <angle> <exponent>", "att <linear> <quadratic>", "params
      // <text>" (".dc(" parameters: "radius", "falloff", "lgroup", "add").
      static const char* const kKinds[5] = {"ambient", "directional", "point", "spot", "hemi"};
      std::string kind, word, params;
      ls >> kind;
      Light light;
      light.kind = 0;
      for (int i = 0; i < 5; i++) {
        // Each kind is one bit: ambient 1, directional 2, point 4, spot 8 and hemi 16. Zero is
        // left for an unknown word and is refused below.
        if (kind == kKinds[i]) light.kind = 1 << i;
      }
      if (!light.kind) return fail("a light is ambient, directional, point, spot or hemi");
      // The cone and attenuation values are held back until the line ends, so their words may come
      // in any order. Their place in params is chosen by the kind afterwards.
      float cone[2] = {45.0f, 1.0f}, att[2] = {0, 0};
      while (ls >> word) {
        bool ok = true;
        if (word == "flags") {
          ok = static_cast<bool>(ls >> light.flags) && light.flags >= 0 && light.flags <= 255;
        } else if (word == "pos") {
          ok = static_cast<bool>(ls >> light.position[0] >> light.position[1] >> light.position[2]);
        } else if (word == "dir") {
          ok = static_cast<bool>(ls >> light.direction[0] >> light.direction[1] >>
                                 light.direction[2]);
        } else if (word == "colour") {
          ok = static_cast<bool>(ls >> light.colour[0] >> light.colour[1] >> light.colour[2]);
        } else if (word == "intensity") {
          ok = static_cast<bool>(ls >> light.intensity);
        } else if (word == "shadow") {
          ok = static_cast<bool>(ls >> light.shadowIntensity >> light.shadowRange);
        } else if (word == "cone") {
          ok = static_cast<bool>(ls >> cone[0] >> cone[1]);
        } else if (word == "att") {
          ok = static_cast<bool>(ls >> att[0] >> att[1]);
        } else if (word == "params") {
          ok = static_cast<bool>(ls >> params);
        } else {
          ok = false;
        }
        if (!ok) return fail("bad light word " + word);
      }
      // A spot light (8) stores its cone in params 0 and 1 and the attenuation in 2 and 3; a point
      // light (4) has no cone and puts the attenuation first. The other kinds keep their default
      // params.
      if (light.kind == 8) {
        light.params[0] = cone[0];
        light.params[1] = cone[1];
        light.params[2] = att[0];
        light.params[3] = att[1];
      } else if (light.kind == 4) {
        light.params[0] = att[0];
        light.params[1] = att[1];
      }
      s.Add(6, name, LightPayload(light, name + params));
    } else if (what == "phys") {
      // phys <name> <file.bullet>: a Bullet file as a RESSUB_PHYS record.
      std::string file;
      if (!(ls >> file)) return fail("a phys record names its .bullet file");
      std::ifstream f(dir + file, std::ios::binary);
      if (!f) return fail("cannot read " + file);
      // The extra brackets around the first iterator matter: without them the line would declare a
      // function and not a buffer.
      const Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (bytes.empty()) return fail("an empty .bullet file");
      s.Add(23, name, PhysPayload(bytes));
    } else if (what == "video") {
      // video <name> glcgz|theora <file> | moviegen <options>: a movie file (relative to the
      // manifest) or the movie tool's generated movie as a RESSUB_VID record.
      std::string kind, file;
      if (!(ls >> kind >> file) || (kind != "glcgz" && kind != "theora")) {
        return fail("a video record names glcgz or theora and a file or moviegen");
      }
      Bytes movie;
      if (file == "moviegen") {
        std::vector<std::string> options;
        // The rest of the line goes to the movie tool word by word, and its own message is
        // reported when it refuses one.
        for (std::string word; ls >> word;) options.push_back(word);
        std::string why;
        if (moviewrite::GeneratedMovie(kind, options, &movie, &why) != 0) return fail(why);
      } else {
        std::ifstream f(dir + file, std::ios::binary);
        if (!f) return fail("cannot read " + file);
        movie.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      }
      if (movie.empty()) return fail("an empty movie");
      s.Add(9, name, VideoPayload(movie, kind == "glcgz" ? kVidKindGlcgz : kVidKindOgg));
    } else if (what == "keypath") {
      std::string mode;
      float segment = 0;
      if (!(ls >> mode >> segment) || segment < 0) return fail("bad key path");
      std::vector<PathKey> keys;
      PathKey k{};
      while (ls >> k.position[0] >> k.position[1] >> k.position[2]) {
        k.duration = segment;
        keys.push_back(k);
      }
      if (keys.empty()) return fail("a key path needs keys");
      const bool loop = mode == "loop";
      // Counts segments as the key groups do, so a single key played once has length 0. A mode
      // other than "loop" counts as once.
      const float length = segment * static_cast<float>(loop ? keys.size() : keys.size() - 1);
      s.Add(4, name, KeyPathPayload(keys, loop, length));
    } else {
      return fail("unknown line " + what);
    }
  }
  if (chunks.empty()) return fail("no resources");
  // No record may be added or patched after this, since Build copies the payloads into the chunk.
  for (size_t i = 0; i < chunks.size(); i++) {
    chunks[i].payload = streams[i].Build();
    // Only "tmp" chunks announce a kept size; the others leave it at 0.
    if (chunks[i].kind == "tmp") chunks[i].kept = static_cast<uint16_t>(streams[i].KeptSize());
  }
  if (WriteFile(out, PackBytes(chunks)) != 0) {
    *error = "cannot write " + out;
    return -1;
  }
  return 0;
}

}  // namespace packwrite

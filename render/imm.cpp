// Immediate-mode batch, seven-segment numbers, decal proxies and tag text.
#include "render/imm.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/fileaccess.h"
#include "core/gamelog.h"
#include "datatypes/recordfile.h"
#include "render/glapi.h"
#include "objects/obj.h"
#include "objects/objxform.h"
#include "render/rstate.h"

// Gathers vertices in one shared batch and draws them in a single call, keeps decal proxies bound
// to object ids, and cuts text out from between tags. A caller begins a batch, gives a colour or
// texture coordinate before the vertices it applies to, and flushes; a batch that fills up draws
// itself and goes on. The digit and rectangle helpers share this batch, so beginning one drops
// vertices not yet flushed. Bindings refer to proxy rows by index, and the nearest search resolves
// each used binding to a position before ranking it by distance.
static ImmBatch gImm;
ImmBatch* ImmGet() { return &gImm; }

// Resets the counts and leaves the arrays as they are, so vertices gathered but not flushed are
// lost, and so are the current colour and coordinate.
void ImmBegin(uint32_t mode) {
  gImm.mode = mode;
  gImm.count = 0;
  gImm.colorCount = 0;
  gImm.texCoordCount = 0;
}

void ImmTexCoord(float u, float v) {
  if (gImm.count >= IMM_MAX_VERTICES) return;
  gImm.texCoords[gImm.count][0] = u;
  gImm.texCoords[gImm.count][1] = v;
  gImm.texCoordCount = gImm.count + 1;
}

// Writes the colour into the slot of the next vertex and sets colorCount one past it. After 3
// vertices it fills slot 3 and colorCount becomes 4, so the next ImmVertex finds its colour
// already there. A second call before that vertex overwrites the first.
void ImmColor4(float r, float g, float b, float a) {
  if (gImm.count >= IMM_MAX_VERTICES) return;
  float* c = gImm.colors[gImm.count];
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  gImm.colorCount = gImm.count + 1;
}

void ImmColor(float r, float g, float b) { ImmColor4(r, g, b, 1.0f); }

void ImmVertex(float x, float y, float z) {
  if (gImm.count >= IMM_MAX_VERTICES) return;
  float* p = gImm.positions[gImm.count];
  p[0] = x;
  p[1] = y;
  p[2] = z;
  gImm.count++;
  // A vertex without its own colour or texture coordinate repeats the last one given.
  if (gImm.colorCount > 0) {
    // With one colour given before vertex 0, colorCount is 1. When vertex 1 arrives count is 2, so
    // slot 1 is copied from slot 0 and colorCount becomes 2. A colour count of 0 means the batch
    // has no colours, and nothing is copied.
    for (int i = gImm.colorCount; i < gImm.count; i++) {
      memcpy(gImm.colors[i], gImm.colors[i - 1], sizeof gImm.colors[i]);
    }
    gImm.colorCount = gImm.count;
  }
  if (gImm.texCoordCount > 0) {
    for (int i = gImm.texCoordCount; i < gImm.count; i++) {
      memcpy(gImm.texCoords[i], gImm.texCoords[i - 1], sizeof gImm.texCoords[i]);
    }
    gImm.texCoordCount = gImm.count;
  }
  // Runs of 512: the primitive mode stays and the last colour and coordinate carry over.
  if (gImm.count == IMM_MAX_VERTICES) ImmRestart();
}

void ImmVertex2i(int x, int y) { ImmVertex(static_cast<float>(x), static_cast<float>(y), 0.0f); }
void ImmVertex2f(float x, float y) { ImmVertex(x, y, 0.0f); }
void ImmVertex3fv(const float* v) { ImmVertex(v[0], v[1], v[2]); }

int ImmFlush() {
  const int n = gImm.count;
  if (n > 0) {
    // With no buffer bound, the pointers below are read as client memory addresses; with one
    // bound, GL would take them as offsets into that buffer.
    gGL->BindBuffer(GL_ARRAY_BUFFER, 0);
    const uint32_t colors = 1u << IMM_COLOR_ATTRIB, coords = 1u << IMM_TEXCOORD_ATTRIB;
    uint32_t mask = 1u << IMM_POSITION_ATTRIB;
    // An array is enabled only if the batch was given that attribute; otherwise GL uses the
    // attribute's constant value for the whole draw.
    if (gImm.colorCount > 0) mask |= colors;
    if (gImm.texCoordCount > 0) mask |= coords;
    RStateSetAttribArrays(mask);
    gGL->VertexAttribPointer(IMM_POSITION_ATTRIB, 3, GL_FLOAT, GL_FALSE, 0, gImm.positions);
    if (mask & colors) {
      gGL->VertexAttribPointer(IMM_COLOR_ATTRIB, 4, GL_FLOAT, GL_FALSE, 0, gImm.colors);
    }
    if (mask & coords) {
      gGL->VertexAttribPointer(IMM_TEXCOORD_ATTRIB, 2, GL_FLOAT, GL_FALSE, 0, gImm.texCoords);
    }
    gGL->DrawArrays(gImm.mode, 0, n);
  }
  // The batch is left empty with mode 0, so the next run needs ImmBegin to choose its primitive.
  gImm.mode = 0;
  gImm.count = 0;
  gImm.colorCount = 0;
  gImm.texCoordCount = 0;
  return n;
}

// ImmFlush zeroes the mode and counts, so the mode, colour and coordinate are copied out first and
// put back as the values for slot 0 of the new run. In a quad batch no quad is cut by an automatic
// restart, as 512 is 128 times 4.
int ImmRestart() {
  const uint32_t mode = gImm.mode;
  const bool colors = gImm.colorCount > 0, coords = gImm.texCoordCount > 0;
  float color[4] = {}, coord[2] = {};
  if (colors) memcpy(color, gImm.colors[gImm.colorCount - 1], sizeof color);
  if (coords) memcpy(coord, gImm.texCoords[gImm.texCoordCount - 1], sizeof coord);
  const int drawn = ImmFlush();
  gImm.mode = mode;
  if (colors) ImmColor4(color[0], color[1], color[2], color[3]);
  if (coords) ImmTexCoord(coord[0], coord[1]);
  return drawn;
}

// The restart pointer is only tested for null, not read. Passing null and a zero flush adds the
// four corners to the open batch, which must then already be in quad mode; several rectangles can
// share one draw that way.
void ImmRect(const void* restart, int flush, float x, float y, float z, float w, float h) {
  if (restart) ImmBegin(IMM_QUADS);
  ImmVertex(x, y, z);
  ImmVertex(x + w, y, z);
  ImmVertex(x + w, y + h, z);
  ImmVertex(x, y + h, z);
  if (flush) ImmFlush();
}

// ---- Seven-segment numbers ---------------------------------------------------------------------

const uint8_t kImmSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// Begins and flushes its own batch for each digit, so a colour set beforehand with ImmColor is
// dropped and the quads go out without a colour array. For 7 the mask is 0x07, which gives three
// bars and 12 vertices.
void DebugDrawDigit(float x, float y, float z, int segments) {
  // Each bar is a box inside a cell 5 wide and 11 high with y pointing up: the top bar covers y 10
  // to 11 and the bottom bar y 0 to 1.
  static const struct {
    int bit;
    float x1, y1, x2, y2;
  } kQuads[7] = {
      {1, 0, 10, 5, 11},  {0x40, 0, 5, 5, 6}, {8, 0, 0, 5, 1}, {0x20, 0, 5, 1, 11},
      {0x10, 0, 0, 1, 6}, {2, 4, 5, 5, 11},   {4, 4, 0, 5, 6},
  };
  ImmBegin(IMM_QUADS);
  for (const auto& q : kQuads) {
    if (!(segments & q.bit)) continue;
    ImmVertex(x + q.x1, y + q.y1, z);
    ImmVertex(x + q.x2, y + q.y1, z);
    ImmVertex(x + q.x2, y + q.y2, z);
    ImmVertex(x + q.x1, y + q.y2, z);
  }
  ImmFlush();
}

// Leading zeros are drawn and digits above the hundreds are dropped: 7 appears as 007 and 1234 as
// 234. The step of 6 leaves a gap of 1 between cells.
void DebugDrawNumber(float x, float y, float z, int value) {
  DebugDrawDigit(x, y, z, kImmSegments[(value / 100) % 10]);
  DebugDrawDigit(x + 6, y, z, kImmSegments[(value / 10) % 10]);
  DebugDrawDigit(x + 12, y, z, kImmSegments[value % 10]);
}

// ---- Decal proxies -----------------------------------------------------------------------------

static DecalProxy gProxies[PROXY_COUNT];
static ProxyBinding gBindings[PROXY_BINDINGS];
DecalProxy* ProxyListGet() { return gProxies; }
ProxyBinding* ProxyBindingsGet() { return gBindings; }

void ProxyReset() {
  memset(gProxies, 0, sizeof gProxies);
  memset(gBindings, 0, sizeof gBindings);
}

// Reads into a cleared scratch table and copies it over only on success, so a failed load keeps
// the current proxies. Bindings are not touched: their indices then refer to the rows of the new
// table.
int ProxyListLoad() {
  char path[FILEACCESS_PATH_MAX];
  int rc = FileAccess_GetFolder("PROXY_LIST", path, sizeof path);
  if (rc < 0) return rc;
  static DecalProxy loaded[PROXY_COUNT];
  memset(loaded, 0, sizeof loaded);
  rc = FileAccess_LoadRecord("PROXY_LIST", path, "ProxyList", loaded, sizeof loaded);
  if (rc < 0) return rc;
  memcpy(gProxies, loaded, sizeof gProxies);
  return rc;
}

DecalProxy ProxyGet(int index) {
  DecalProxy p;
  memset(&p, 0, sizeof p);
  if (index >= 0 && index < PROXY_COUNT) p = gProxies[index];
  return p;
}

// Compares at most 32 characters, so a stored name that fills its field needs no terminator. If
// two rows share a name, the lower index wins.
int ProxyFindByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < PROXY_COUNT; i++) {
    if (strncmp(gProxies[i].name, name, sizeof gProxies[i].name) == 0) return i;
  }
  return -1;
}

// Does not look for duplicates: adding a pair twice takes two entries, and both can appear among
// the nearest. An object id of 0 leaves the entry free.
void ProxyBindingAdd(uint32_t objectId, int proxy) {
  if (proxy < 0 || proxy >= PROXY_COUNT) return;
  for (ProxyBinding& b : gBindings) {
    if (b.objectId == 0) {
      b.objectId = objectId;
      b.proxy = proxy;
      return;
    }
  }
}

// A result of 0 means the name was found; a full binding table is not reported.
int ProxyAttachByName(const char* name, uint32_t objectId) {
  const int proxy = ProxyFindByName(name);
  if (proxy < 0) return -1;
  ProxyBindingAdd(objectId, proxy);
  return 0;
}

// Clears every entry holding the pair, duplicates included. The gaps stay where they are until
// ProxyBindingAdd fills them.
void ProxyBindingRemove(uint32_t objectId, int proxy) {
  for (ProxyBinding& b : gBindings) {
    if (b.objectId == objectId && b.proxy == proxy) b = ProxyBinding{0, 0};
  }
}

// Indexes the proxy table directly, so the caller must have checked that b.proxy is in range.
static bool CandidatePosition(const ProxyBinding& b, Vec3* out) {
  const DecalProxy& p = gProxies[b.proxy];
  if (p.followObject) {
    // A followed object is where its world transform puts it; a freed one is no candidate.
    Obj* obj = ObjGetById(b.objectId);
    if (!obj || (obj->lnk.flags & OBJ_FLAG_DEAD)) return false;
    return ObjGetWorldTransform(0, obj, nullptr, out, nullptr, nullptr) >= 0;
  }
  *out = Vec3{p.position[0], p.position[1], p.position[2]};
  return true;
}

static float Distance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Keeps a sorted list of up to five by insertion. Slots that are not filled are not written, so
// the caller's zeroes mark the end.
void ProxyFindNearest(const Vec3* position, ProxyNearest out[PROXY_NEAREST], uint32_t excludeId) {
  if (!position || !out) return;
  float dist[PROXY_NEAREST];
  int used = 0;
  for (const ProxyBinding& b : gBindings) {
    if (b.objectId == 0 || b.objectId == excludeId) continue;
    if (b.proxy < 0 || b.proxy >= PROXY_COUNT) continue;
    Vec3 at;
    if (!CandidatePosition(b, &at)) continue;
    const float d = Distance(*position, at);
    int slot = 0;
    while (slot < used && !(dist[slot] > d)) slot++;  // equal distances stay in front
    if (slot >= PROXY_NEAREST) continue;
    // With distances 1, 2, 3, 4, 5 held and 2.5 arriving, slot is 2 and last is 4: 3 and 4 move
    // back one place and 5 falls off the end.
    const int last = used < PROXY_NEAREST ? used : PROXY_NEAREST - 1;
    for (int i = last; i > slot; i--) {
      out[i] = out[i - 1];
      dist[i] = dist[i - 1];
    }
    out[slot] = ProxyNearest{b.objectId, b.proxy};
    dist[slot] = d;
    if (used < PROXY_NEAREST) used++;
  }
}

static DecalSheets gDecalSheets;
DecalSheets* DecalSheetsGet() { return &gDecalSheets; }

int RenderSetProxyMap(int index, uint32_t texture, float width, float height) {
  if (index < 0 || index >= DECAL_SHEETS) return -1;
  gDecalSheets.textures[index] = texture;
  gDecalSheets.sizes[index][0] = width;
  gDecalSheets.sizes[index][1] = height;
  return 0;
}

int DecalGatherNear(const Vec3* position, DecalGathered out[PROXY_NEAREST], uint32_t excludeId) {
  if (!position || !out) return 0;
  ProxyNearest near[PROXY_NEAREST] = {};
  ProxyFindNearest(position, near, excludeId);
  int n = 0;
  for (const ProxyNearest& p : near) {
    if (p.objectId == 0) break;
    ProxyBinding b = {p.objectId, p.proxy};
    Vec3 at = {0, 0, 0};
    // ProxyFindNearest returns ids without positions, so the position is worked out again here for
    // each binding it accepted.
    CandidatePosition(b, &at);
    out[n++] = DecalGathered{p.proxy, p.objectId, at};
  }
  return n;
}

// ---- Tag text ----------------------------------------------------------------------------------

static int FindTag(const char* text, const char* tag, const char** outStart, int* outLength,
                   bool raw) {
  // Cleared before the first test, so each failing return leaves the outputs null and 0.
  if (outStart) *outStart = nullptr;
  if (outLength) *outLength = 0;
  if (!text || !tag) return -1;
  // The buffers hold tag names of up to 124 characters with the closing brackets and slash. The
  // match is exact, so an opening tag carrying attributes is not found.
  char open[128], close[128];
  snprintf(open, sizeof open, "<%s>", tag);
  snprintf(close, sizeof close, "</%s>", tag);
  const char* start = strstr(text, open);
  if (!start) return -2;
  start += strlen(open);
  const char* end = strstr(start, raw ? "</" : close);
  if (!end) return -3;
  if (!raw) {
    // Spaces are not skipped, so text made of spaces counts as content. An empty pair gives -4
    // here, but 0 with length 0 in the raw search.
    const char* p = start;
    while (p < end && *p >= 10 && *p <= 13) p++;
    if (p == end) return -4;
  }
  // Points into the caller's text without a terminator, so it must be used with the length and
  // while that text lives.
  if (outStart) *outStart = start;
  if (outLength) *outLength = static_cast<int>(end - start);
  return 0;
}

int TagTextFind(const char* text, const char* tag, const char** outStart, int* outLength) {
  return FindTag(text, tag, outStart, outLength, false);
}

int TagTextFindRaw(const char* text, const char* tag, const char** outStart, int* outLength) {
  return FindTag(text, tag, outStart, outLength, true);
}

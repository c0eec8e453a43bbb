// Immediate-mode drawing: one batch of up to 512 vertices (positions, colours, texture
// coordinates in fixed arrays) drawn from client memory with one call; seven-segment digits and
// three-digit numbers drawn with it; the decal proxy list ("PROXY_LIST", 64 named decals, 256
// object bindings and the nearest-five query); and the extraction of the text between an
// XML-like tag pair.
// Depends on: render/glapi (the draw), render/rstate (attribute arrays), datatypes (the
// "ProxyList" record through the file layer), objects (a followed object's world place), core
// (file access, maths). Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/vecmath.h"

enum { IMM_MAX_VERTICES = 512, IMM_QUADS = 7 };
// The attributes a batch feeds, as every program binds them: positions "in_Position" 0, colours
// "in_Color" 1, texture coordinates "in_TexCoord0" 4.
enum { IMM_POSITION_ATTRIB = 0, IMM_COLOR_ATTRIB = 1, IMM_TEXCOORD_ATTRIB = 4 };

struct ImmBatch {
  uint32_t mode;
  int count;
  float positions[IMM_MAX_VERTICES][3];
  float colors[IMM_MAX_VERTICES][4];
  int colorCount;
  float texCoords[IMM_MAX_VERTICES][2];
  int texCoordCount;
};
// The batch (tests read it).
ImmBatch* ImmGet();

void ImmBegin(uint32_t mode);
void ImmTexCoord(float u, float v);
void ImmColor(float r, float g, float b);
void ImmColor4(float r, float g, float b, float a);
void ImmVertex(float x, float y, float z);
void ImmVertex2i(int x, int y);
void ImmVertex2f(float x, float y);
void ImmVertex3fv(const float* v);
// Draws and empties the batch: the number of vertices drawn (0 for an empty batch).
int ImmFlush();
// Draws the batch and begins it again in the same mode with the colour and texture coordinate
// last given still current, so that a run of vertices goes on past a full batch: the number
// drawn.
int ImmRestart();
void ImmRect(const void* restart, int flush, float x, float y, float z, float w, float h);

// Seven-segment table: bit 1 top, 2 upper right, 4 lower right, 8 bottom, 0x10 lower left,
// 0x20 upper left, 0x40 middle.
extern const uint8_t kImmSegments[10];
void DebugDrawDigit(float x, float y, float z, int segments);
// The hundreds, tens and units digits at x, x + 6, x + 12.
void DebugDrawNumber(float x, float y, float z, int value);

// ---- Decal proxies -----------------------------------------------------------------------------

enum { PROXY_COUNT = 64, PROXY_BINDINGS = 256, PROXY_NEAREST = 5, PROXY_RECORD_SIZE = 104 };

struct DecalProxy {
  char name[32];
  int32_t sheetNumber;
  int32_t followObject;
  float proxyWidth, proxyHeight;
  float decalNormal[3];
  float texPos[4];
  float tileXYRepeat[4];
  float position[3];
};
static_assert(sizeof(DecalProxy) == PROXY_RECORD_SIZE, "one ProxyList row");

struct ProxyBinding {
  uint32_t objectId;  // 0: free
  int32_t proxy;
};

// One chosen proxy of ProxyFindNearest (object id 0: an empty slot).
struct ProxyNearest {
  uint32_t objectId;
  int32_t proxy;
};

int ProxyListLoad();
DecalProxy* ProxyListGet();
// A copy of the proxy; the all-zero proxy for an index outside 0..63.
DecalProxy ProxyGet(int index);
int ProxyFindByName(const char* name);
// Stores the pair in the first free entry; indices outside 0..63 and a full table store nothing.
void ProxyBindingAdd(uint32_t objectId, int proxy);
// Binds the proxy of a name to an object id (a model naming a proxy): 0, -1 no such proxy.
int ProxyAttachByName(const char* name, uint32_t objectId);
void ProxyBindingRemove(uint32_t objectId, int proxy);
ProxyBinding* ProxyBindingsGet();
// Empties the table and the bindings (tests, world start).
void ProxyReset();
// Fills out (zeroed by the caller) with the nearest five bound proxies to position, nearest
// first, leaving out the bindings of excludeId; every binding is a candidate.
void ProxyFindNearest(const Vec3* position, ProxyNearest out[PROXY_NEAREST], uint32_t excludeId);

// The decal sheets of the decal programs, the proxy maps: three textures and their sizes (0:
// none). The program action ENVMAP_SET_PROXY sets them; the decal set-up reads them.
enum { DECAL_SHEETS = 3 };
struct DecalSheets {
  uint32_t textures[DECAL_SHEETS];
  float sizes[DECAL_SHEETS][2];
};
DecalSheets* DecalSheetsGet();
// Proxy map index (0..2) becomes the texture with the size of its image: 0, -1 for an index
// outside the three (nothing changes).
int RenderSetProxyMap(int index, uint32_t texture, float width, float height);
// One decal gathered near a position: its proxy and where it is (a followed object's world
// position, else the proxy's own).
struct DecalGathered {
  int32_t proxy;
  uint32_t objectId;
  Vec3 position;
};
// The decals nearest to a position, nearest first, leaving out those bound to excludeId: the
// number written to out (at most PROXY_NEAREST).
int DecalGatherNear(const Vec3* position, DecalGathered out[PROXY_NEAREST], uint32_t excludeId);

// ---- Tag text ----------------------------------------------------------------------------------

// The text between "<tag>" and the next "</tag>": 0 with *outStart and *outLength set; -1 null
// text or tag, -2 no opening tag, -3 no closing tag, -4 nothing but characters 10 to 13 between
// them. The outputs are null and 0 unless the result is 0.
int TagTextFind(const char* text, const char* tag, const char** outStart, int* outLength);
// The same, ending at the first "</" of any name, without the -4 case.
int TagTextFindRaw(const char* text, const char* tag, const char** outStart, int* outLength);

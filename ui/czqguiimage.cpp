// GUI image sets and nine-slice image geometry.
#include "ui/czqguiimage.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "render/dbgtext.h"
#include "objects/dispres.h"
#include "core/hashtable2d.h"
#include "core/xmltree.h"
#include "media/imgres.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "ui/czqgui_lib.h"

HashTable gCZQG_Imgs;

static const char* const kStateNames[CZQG_STATES] = {"normal", "hover", "pressed", "disabled"};
static const char* const kPieceNames[CZQG_PIECES] = {"c",  "l",  "r",  "t", "b",
                                                     "tl", "tr", "bl", "br"};

// Reads the "Imageset" elements of a parsed file into names (Name -> attribute -> text).
struct ImageSetHeader {
  char imagefile[CZQG_IMAGE_NAME_MAX + 1];
  int horz;
  int vert;
};

static void ReadImageset(NTreeNode* set, HashTable* names, ImageSetHeader* header) {
  const char* file = XmlNodeAttribute(set, "Imagefile");
  CzqgCopy(header->imagefile, file, CZQG_IMAGE_NAME_MAX);
  const char* horz = XmlNodeAttribute(set, "NativeHorzRes");
  const char* vert = XmlNodeAttribute(set, "NativeVertRes");
  header->horz = horz ? atoi(horz) : 0;
  header->vert = vert ? atoi(vert) : 0;
  CzqgForEachElement(set, [&](NTreeNode* image) {
    if (!CzqgIsElement(image, "Image")) return true;
    char name[CZQG_IMAGE_NAME_MAX + 1];
    CzqgCopy(name, XmlNodeAttribute(image, "Name"), CZQG_IMAGE_NAME_MAX);
    if (!name[0]) return true;
    CzqgForEachAttribute(image, [&](const char* attr, const char* value) {
      HashTable2DSetString(names, name, attr, value);
    });
    return true;
  });
}

static float AttrFloat(HashTable* attrs, const char* name) {
  const char* text = HashTableGetString(attrs, name);
  return text ? static_cast<float>(atoi(text)) : 0.0f;
}

// Builds the image of a base name from the Names of one file and stores it unless held.
static void StoreImage(HashTable* names, const char* base, const ImageSetHeader& header) {
  if (HashTableFindEntry(&gCZQG_Imgs, base)) return;  // the first definition read stays
  CzqguiImage img;
  memset(&img, 0, sizeof img);
  CzqgCopy(img.name, base, CZQG_IMAGE_NAME_MAX);
  CzqgCopy(img.texture, header.imagefile, CZQG_IMAGE_NAME_MAX);
  if (char* tga = strstr(img.texture, ".tga")) *tga = '\0';
  const float horz = static_cast<float>(header.horz);
  const float vert = static_cast<float>(header.vert);
  for (int s = 0; s < CZQG_STATES; s++) {
    for (int p = 0; p < CZQG_PIECES; p++) {
      char key[CZQG_NAME_SIZE + 32];
      snprintf(key, sizeof key, "%s.%s.%s", base, kStateNames[s], kPieceNames[p]);
      key[CZQG_IMAGE_NAME_MAX] = '\0';
      HashTable* attrs = HashTable2DGetInner(names, key);
      if (!attrs) continue;
      CzqguiImagePiece& piece = img.states[s].pieces[p];
      img.states[s].present = 1;
      piece.present = 1;
      piece.width = AttrFloat(attrs, "Width");
      piece.height = AttrFloat(attrs, "Height");
      piece.leftU = AttrFloat(attrs, "XPos") / horz;
      piece.topV = AttrFloat(attrs, "YPos") / vert;
      piece.rightU = piece.leftU + piece.width / horz;
      piece.bottomV = piece.topV + piece.height / vert;
    }
  }
  HashTableInsert(&gCZQG_Imgs, img.name, &img, sizeof img);
}

int czqgui_LoadImageSetFile(const char* path) {
  if (!path || !path[0]) return -2;
  // Image name -> its attributes, for this file only. Each image's own table of a few attributes
  // gets as many buckets as this one: few, so that hundreds of images do not touch megabytes.
  HashTable names{};
  int rc = HashTableCreate(&names, 16, MemAllocCzqgui, MemFree);
  if (rc < 0) return rc;
  void* text = nullptr;
  int length = 0;
  if (FileAccess_LoadPath("CZQG_IMGSETS", path, &text, &length, MemAllocCzqgui, MemFree, 0) < 0) {
    HashTable2DClear(&names);
    return -1;
  }
  XmlTree tree{};
  XmlTreeParseMemory(static_cast<const char*>(text), length, &tree, MemAllocCzqgui, MemFree);
  NTreeNode* root = XmlTreeRoot(&tree);
  rc = root ? 0 : -1;
  ImageSetHeader header{};
  CzqgForEachTopElement(root, [&](NTreeNode* e) {
    if (CzqgIsElement(e, "Imageset")) ReadImageset(e, &names, &header);
    return true;
  });
  if (rc == 0 && HashTableCount(&names) > 0 && (header.horz <= 0 || header.vert <= 0)) {
    // Texture coordinates are divided by the atlas size: without one the file cannot be used.
    GameLog("czqgui_LoadImageSetFile(): %s has no native resolution, file skipped.\n", path);
    rc = -1;
  }
  if (rc == 0) {
    const char** keys = nullptr;
    int n = HashTableGetNames(&names, &keys, 0);
    for (int i = 0; i < n; i++) {
      char base[CZQG_IMAGE_NAME_MAX + 1];
      CzqgCopy(base, keys[i], CZQG_IMAGE_NAME_MAX);
      if (char* dot = strchr(base, '.')) *dot = '\0';
      StoreImage(&names, base, header);
    }
    MemFree(keys);
  }
  HashTable2DClear(&names);
  XmlTreeFree(&tree);
  MemFree(text);
  return rc;
}

const CzqguiImage* czqgui_FindImage(const char* name) {
  if (!name) return nullptr;
  return static_cast<const CzqguiImage*>(HashTableGet(&gCZQG_Imgs, name, nullptr));
}

// Width (or height) of the first present piece among three.
static float FirstSize(const CzqguiImageState& st, int a, int b, int c, bool width) {
  for (int p : {a, b, c}) {
    if (st.pieces[p].present) return width ? st.pieces[p].width : st.pieces[p].height;
  }
  return 0.0f;
}

static float Min(float a, float b) { return b < a ? b : a; }
static float Max(float a, float b) { return b > a ? b : a; }

int czqgui_BuildImage(const char* image, int state, int alignFlags, float width, float height,
                      CzqguiImageGeometry* geometry) {
  if (!image || !geometry) return -1;
  const CzqguiImage* img = czqgui_FindImage(image);
  if (!img) return -2;
  if (state < 0 || state >= CZQG_STATES || !img->states[state].present) state = 0;
  const CzqguiImageState& st = img->states[state];
  CzqguiImageGeometry* g = geometry;
  g->state = state;
  // A rebuild of the record's own image names it already.
  if (image != g->image) CzqgCopy(g->image, img->name, CZQG_NAME_SIZE - 1);
  CzqgCopy(g->texture, img->texture, CZQG_NAME_SIZE - 1);
  g->width = width;
  g->height = height;
  g->flags |= alignFlags;

  const float w = width, h = height;
  float left, right, bottom, top;
  if (alignFlags & CZQG_ALIGN_LEFT)
    left = 0, right = w;
  else if (alignFlags & CZQG_ALIGN_RIGHT)
    left = -w, right = 0;
  else
    left = -w / 2, right = w / 2;
  if (alignFlags & CZQG_ALIGN_TOP)
    bottom = -h, top = 0;
  else if (alignFlags & CZQG_ALIGN_BOTTOM)
    bottom = 0, top = h;
  else
    bottom = -h / 2, top = h / 2;

  const float il = left + FirstSize(st, CZQG_PIECE_L, CZQG_PIECE_TL, CZQG_PIECE_BL, true);
  const float ir = right - FirstSize(st, CZQG_PIECE_R, CZQG_PIECE_TR, CZQG_PIECE_BR, true);
  const float it = top - FirstSize(st, CZQG_PIECE_T, CZQG_PIECE_TL, CZQG_PIECE_TR, false);
  const float ib = bottom + FirstSize(st, CZQG_PIECE_B, CZQG_PIECE_BL, CZQG_PIECE_BR, false);

  struct Rect {
    int piece;
    float x0, x1, y0, y1;
  };
  const Rect rects[CZQG_PIECES] = {
      {CZQG_PIECE_C, il, ir, ib, it},         {CZQG_PIECE_L, left, il, ib, it},
      {CZQG_PIECE_R, ir, right, ib, it},      {CZQG_PIECE_TL, left, il, it, top},
      {CZQG_PIECE_T, il, ir, it, top},        {CZQG_PIECE_TR, ir, right, it, top},
      {CZQG_PIECE_BL, left, il, bottom, ib},  {CZQG_PIECE_B, il, ir, bottom, ib},
      {CZQG_PIECE_BR, ir, right, bottom, ib},
  };
  // Every piece fits: nine quads are the geometry record's room.
  static_assert(CZQG_PIECES * 4 <= CZQG_QUAD_VERTICES && CZQG_PIECES * 6 <= CZQG_QUAD_INDICES,
                "room for every piece");
  // Vertices, indices and the extent are written through locals, which the stores cannot
  // alias, so that the mesh's bounds need no pass over the vertices.
  CzqguiVertex* v = g->vertices;
  int32_t* ix = g->indices;
  int32_t n = 0;
  float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
  for (const Rect& r : rects) {
    const CzqguiImagePiece& piece = st.pieces[r.piece];
    if (!piece.present) continue;
    const float u0 = piece.leftU, u1 = piece.rightU, v0 = piece.topV, v1 = piece.bottomV;
    v[0] = CzqguiVertex{r.x0, r.y1, 0.0f, u0, v0};
    v[1] = CzqguiVertex{r.x1, r.y1, 0.0f, u1, v0};
    v[2] = CzqguiVertex{r.x1, r.y0, 0.0f, u1, v1};
    v[3] = CzqguiVertex{r.x0, r.y0, 0.0f, u0, v1};
    ix[0] = n, ix[1] = n + 1, ix[2] = n + 2, ix[3] = n + 2, ix[4] = n + 3, ix[5] = n;
    const float xl = Min(r.x0, r.x1), xh = Max(r.x0, r.x1);
    const float yl = Min(r.y0, r.y1), yh = Max(r.y0, r.y1);
    if (n == 0) {
      lo[0] = xl, hi[0] = xh, lo[1] = yl, hi[1] = yh;
    } else {
      lo[0] = Min(lo[0], xl), hi[0] = Max(hi[0], xh);
      lo[1] = Min(lo[1], yl), hi[1] = Max(hi[1], yh);
    }
    v += 4, ix += 6, n += 4;
  }
  g->vertexCount = n;
  g->indexCount = n / 4 * 6;
  g->lo[0] = lo[0], g->lo[1] = lo[1], g->hi[0] = hi[0], g->hi[1] = hi[1];
  return 0;
}

// An image whose pixels carry no alpha: its texture is opaque wherever it is shown.
static bool HasNoAlpha(const ResNode* image) {
  if (image->lnk.sub != RESSUB_IMG1 || !image->data || image->dataSize < size_t{packfmt::kImgSize})
    return false;
  const uint16_t format =
      packfmt::GetU16(static_cast<const uint8_t*>(image->data) + packfmt::kImgFormat);
  return format == packfmt::kImgFormatRGB || format == packfmt::kImgFormatLum;
}

int czqgui_ApplyImage(CzqguiImageGeometry* geometry, void* payload) {
  if (!geometry || !payload) return -1;
  DispMesh* mesh = static_cast<DispMesh*>(payload);
  CzqguiImageGeometry& g = *geometry;
  ResNode* image = nullptr;
  uint32_t texture = 0;
  mesh->opaque = 0;
  if (ResImgFindByName(g.texture, &image, &texture) >= 0 && image) {
    uint32_t key = 0;
    ResImgGetTexture(image, &key, &texture);
    // The GUI's quads face the camera: their image needs no anisotropic filtering.
    if (texture != mesh->texture) imgFacingCamera(texture);
    mesh->imageKey = key;
    mesh->opaque = HasNoAlpha(image) ? 1 : 0;
  } else if (DbgFontTexture()) {
    // The picture is not loaded (its pack missing or damaged): the quads take the empty cell of
    // the built-in font, so nothing shows where the image stands (no texture another item left
    // bound, no blank white) and the item keeps its triangles for aiming.
    texture = DbgFontTexture();
    const float u = 0.5f * DBGFONT_CELL_W / DBGFONT_SIZE, v = 0.5f * DBGFONT_CELL_H / DBGFONT_SIZE;
    for (int i = 0; i < g.vertexCount; i++) {
      g.vertices[i].u = u;
      g.vertices[i].v = v;
    }
  }
  mesh->texture = texture;
  mesh->vertices = &g.vertices[0].x;
  mesh->vertexCount = static_cast<uint32_t>(g.vertexCount);
  mesh->vertexCapacity = g.vertexCount * sizeof(CzqguiVertex);
  mesh->stride = DISPMESH_STRIDE;
  mesh->indices = reinterpret_cast<uint32_t*>(g.indices);
  mesh->indexCount = static_cast<uint32_t>(g.indexCount);
  mesh->indexCapacity = g.indexCount * sizeof(int32_t);
  mesh->triangleCount = static_cast<uint32_t>(g.indexCount / 3);
  mesh->positionComponents = 3;
  mesh->positionOffset = 0;
  mesh->texCoordComponents = 2;
  mesh->texCoordOffset = 12;
  mesh->format = DISPMESH_FORMAT_TEXTURED;
  mesh->ownsTexture = 0;
  if (g.vertexCount > 0) {
    const float lo[3] = {g.lo[0], g.lo[1], 0.0f}, hi[3] = {g.hi[0], g.hi[1], 0.0f};
    DispMeshSetBounds(mesh, lo, hi);
  } else {
    DispMeshBounds(mesh);
  }
  return 0;
}

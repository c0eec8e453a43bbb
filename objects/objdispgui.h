// Display objects that carry their own display resource: image quads of GUI image sets, text
// quads and fur patches. The constructors build the object, its embedded display resource and
// its geometry; an image quad keeps the geometry record that the GUI image sets fill and can be
// switched to another image state or size. Also the glow program of display objects and the
// point-in-mesh test that aims at GUI items.
// Depends on: core (maths, random numbers, the game log), objects/obj, objects/res (shader
// programs, images), objects/objprogram, objects/objkan, objects/objvel, objects/dispappear
// (the program switch); the geometry of image quads and the text of text quads only through
// ObjDispGuiServices, which the GUI and the text renderer fill.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/res.h"

enum {
  CZQG_NAME_SIZE = 64,
  CZQG_QUAD_VERTICES = 36,
  CZQG_QUAD_INDICES = 54,
};

// Alignment flags of an image quad (y grows upwards); neither bit of an axis centres it.
enum {
  CZQG_ALIGN_HCENTRE = 0x1,
  CZQG_ALIGN_LEFT = 0x2,   // left edge at the origin
  CZQG_ALIGN_RIGHT = 0x4,  // right edge at the origin
  CZQG_ALIGN_VCENTRE = 0x8,
  CZQG_ALIGN_TOP = 0x10,     // top edge at the origin
  CZQG_ALIGN_BOTTOM = 0x20,  // bottom edge at the origin
};

struct CzqguiVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(CzqguiVertex) == 20, "vertex stride");

// The geometry one image quad shows, owned by the quad's body.
struct CzqguiImageGeometry {
  char image[CZQG_NAME_SIZE];
  char texture[CZQG_NAME_SIZE];
  float width;
  float height;
  int32_t state;  // the state actually shown
  CzqguiVertex vertices[CZQG_QUAD_VERTICES];
  int32_t indices[CZQG_QUAD_INDICES];
  int32_t vertexCount;
  int32_t indexCount;
  int32_t flags;       // OR of every alignment word ever applied
  float lo[2], hi[2];  // the extent of the quads in x and y (their z is 0), kept as they are built
};

// The bodies of the embedded kinds: the display object, its own display resource (type 2, sub
// RESSUB_DISP5, data pointing at the mesh) and the code-written mesh; an image quad adds the
// geometry record its mesh points into. The resource's name parameters are few: their bucket
// array and the records of the "1" flags set at creation live in the body, so that a quad made
// and freed allocates nothing for them.
enum { OBJDISPGUI_PARAM_BUCKETS = 4, OBJDISPGUI_FLAG_PARAMS = 2 };
struct ObjDispResEmbedded {
  ObjDispRes disp;
  ResNode res;
  DispMesh mesh;
  HashEntry* paramBuckets[OBJDISPGUI_PARAM_BUCKETS];
  HashEntry flagParams[OBJDISPGUI_FLAG_PARAMS];
};
struct ObjDispResImage {
  ObjDispResEmbedded embedded;
  CzqguiImageGeometry geometry;
};

// The scrolling window of a text quad (the text moves to and fro along an axis inside a window
// of its own size, pausing at both ends) and its clip region in the text's own space.
struct DispTextScroll {
  int enabled;
  int axis;
  float window, margin, speed, pause, pauseLeft, offset;
  float clipCorner[3], clipSize[3], clipMargin[3];
  int clipKeep;
  // The object's clip region, written unless clipKeep.
  int regionFlag;
  float regionCorner[3], regionSize[3], regionMargin[3];
};

// A text quad: the embedded display resource (named by the text key), the scrolling window and
// whether the text must be rendered again at the object's next step.
struct ObjDispResText {
  ObjDispResEmbedded embedded;
  DispTextScroll scroll;
  uint32_t renderAgain;
};

// What the display objects of this module need of the GUI and the text renderer above them,
// filled by the top layer (AppBindServices; tests fill it too). A null member answers -1:
//   buildImage  fills a geometry record from an image-set image (state, alignment, size)
//   applyImage  points a display payload at a geometry record and binds its atlas texture
//   renderText  renders the translated text of a key into a text quad's display resource
//   fitText     scales a text quad's geometry down to fit a width and a height
//   alignText   runs a text quad's scrolling window over the elapsed milliseconds
//   clipText    clips a text quad's glyph quads to a clip region, the text at a world matrix
//   clipTree    clips every text quad of an object's subtree to a clip region
struct ObjDispGuiServices {
  int (*buildImage)(const char* image, int state, int alignFlags, float width, float height,
                    CzqguiImageGeometry* geometry);
  int (*applyImage)(CzqguiImageGeometry* geometry, void* payload);
  int (*renderText)(ResNode* res, const char* key, int force, Obj* obj);
  int (*fitText)(Obj* obj, float maxWidth, float maxHeight);
  int (*alignText)(Obj* obj, float elapsedMs);
  int (*clipText)(Obj* text, Obj* region, const Mat34* world);
  int (*clipTree)(Obj* obj, Obj* region);
};
ObjDispGuiServices* ObjDispGuiGetServices();

// An image quad of the image-set image in a state, size and alignment, with the display flags;
// created under parent (first child with creation flag 0x80, else last) or, without one,
// before the insertion point (after it with 0x80). Creation flag 0x4 adds a "spline" channel,
// 0x8 a "base" velocity channel. The shader program of that name, else "shader0". A non-empty
// program is started on it. Its material set-up runs at its first step. 0 with *out set, or the
// failing code (*out null).
int ObjDispResCreateImage(const char* name, const char* image, int state, float width, float height,
                          int alignFlags, uint32_t flags, uint32_t createFlags, Obj* parent,
                          const char* shaderName, const char* programName, Obj** out);
// A text quad showing the text key, fitted to maxWidth; otherwise as ObjDispResCreateImage.
int ObjDispResCreateText(const char* name, const char* textKey, uint32_t flags,
                         uint32_t createFlags, Obj* parent, const char* shaderName,
                         const char* programName, Obj** out, float maxWidth);
// A fur patch: the embedded display resource, named after the object, filled with generated
// strands textured by the image "fur" (blended); otherwise as ObjDispResCreateImage.
int ObjDispResCreateFur(const char* name, uint32_t flags, uint32_t createFlags, Obj* parent,
                        const char* shaderName, const char* programName, Obj** out);
// Fills a display object's embedded mesh with a generated patch of 10 rows of 10 strand quads
// (position, normal, colour and texture coordinates, 48 bytes a vertex), named resName and
// textured by the image of that name: 0, -1 without an embedded mesh (or no memory for it).
int DispResBuildFurPatch(Obj* obj, const char* resName, const char* imageName);
// The glow program on a display object: texture slot 3 = the glow texture, glow parameters 100
// and level, fresnel, program "shaderD12" ("shaderD12_sk" when skinned). ObjDispResSetGlow does
// the same to every live display object of the object's first group child: 255 for a null
// object, 1 when it has a group child, else 0. ObjDispResSetGlowOne touches the object only: 0.
int ObjDispResSetGlow(Obj* obj, uint32_t glowTexture, float level, float fresnelValue);
int ObjDispResSetGlowOne(Obj* obj, uint32_t glowTexture, float level, float fresnelValue);
// The body of a display object with an embedded display resource (image, text, fur), or null.
ObjDispResEmbedded* ObjDispResGetEmbedded(Obj* obj);
// Rebuilds an image quad in another state, size or alignment: 0, -1 when the object is no
// image quad.
int ObjDispResSetGuiImage(Obj* obj, int state, float width, float height, int alignFlags);
// Releases what an image or text quad holds beyond its body (the name parameters of its
// embedded resource); nothing for other display objects. The display objects' release step
// calls it.
void ObjDispGuiRelease(Obj* obj);
// The geometry record of an image quad, or null.
CzqguiImageGeometry* ObjDispResGetGuiImage(Obj* obj);
// The display resource of a text quad (named by its text key), or null for other objects.
ResNode* ObjDispResGetTextRes(Obj* obj);
// The scrolling window of a text quad, or null.
DispTextScroll* ObjDispResGetTextScroll(Obj* obj);
// The width of the text a text quad shows as laid out now (rendered and fitted, before the
// scale of its velocity channel): the extent of its glyph quads along x. 0 with *width set; -1
// for an object that is no text quad or a text with no quads yet (*width 0).
int ObjDispResTextWidth(Obj* obj, float* width);
// Has a text quad rendered again (forced), fitted and aligned at its next step: after its text
// key, language or scale changed. -1 when the object is no text quad.
int ObjDispResTextChanged(Obj* obj);
// The text quad's step before it is drawn, every frame: renders it (forced only when asked for),
// fits it to its box, runs the scrolling window over the frame's game milliseconds and clips it
// to its window, then prepares its draw state again.
void ObjDispResTextStep(Obj* obj);

// Replaces what a display object shows by the resource of that name: a text quad takes it as
// its text key and is rendered, fitted and aligned again at once (its colour kept); an image
// quad takes it as its image, rebuilt in its state, size and alignment; another display object
// takes the resource of that name of its display resource's type (a name that finds nothing
// changes nothing), set up, textured and placed again. -1 for a null name or object or another
// subtype, else 0 (also without a display resource).
int ObjDispResSwapRes(const char* name, Obj* obj);

// 1 when the 2D point lies strictly inside one of the object's mesh triangles transformed by
// mat (null: the object's world transform), else 0; -1 when it has no display mesh.
int ObjHitTestPoint(Obj* obj, const Mat34* mat, const Vec3* point);

// The object tree: every live thing of a running game is an object (cameras, display objects,
// program instances, motion channels, collision actors, folders, markers ...), found by id,
// updated once a frame (objects/objupdate.h), killed by a mark and freed at the frame's end.
// This module owns the object record and its header, the subtype codes and the table of what
// each subtype does (its step, release, name and motion), the id counter and id table, the root
// lists with their fixed folders and camera slots, the insertion point, creation, lookup, kill,
// free and the walks.
// Depends on: core (pools, intrusive lists, hash tables, mutexes, the game log, the new-object
// tag of stores/sys), datatypes/programlist (an object's list positions go with it); what the
// renderer, the scenes and other owners of subtypes do with objects only through
// ObjRenderServices and the subtype table, which those modules fill in their start-up.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/hashtable.h"
#include "core/ilist.h"
#include "core/vecmath.h"

struct ResNode;

enum ObjSubtype {
  OBJSUB_NONE = 0,
  OBJSUB_DATA = 1,
  OBJSUB_CAM = 2,
  OBJSUB_STR = 3,
  OBJSUB_TEXT = 4,
  OBJSUB_FUNC = 5,
  OBJSUB_DISPRES = 6,
  OBJSUB_IMGRES = 7,
  OBJSUB_VIDRES = 8,
  OBJSUB_CZQGUIRES = 9,
  OBJSUB_SKELRES = 10,
  OBJSUB_COLRES = 11,
  OBJSUB_BUF = 12,
  OBJSUB_LIGHTRES = 13,
  OBJSUB_MARKER = 14,
  OBJSUB_VEL = 15,
  OBJSUB_COLACT = 16,
  OBJSUB_GROUP = 17,
  OBJSUB_EXECONTEXT = 18,
  OBJSUB_PARTEMITTER = 19,
  OBJSUB_ATTACHMENT = 20,
  OBJSUB_TRANSFORM = 21,
  OBJSUB_FXGROUP = 22,
  OBJSUB_ANIACTION = 23,
  OBJSUB_RTDTDATA = 24,
  OBJSUB_UVANIM = 25,
  OBJSUB_KAN = 26,
  OBJSUB_WIND = 27,
  OBJSUB_TRACKANIM = 28,
  OBJSUB_GROUNDCOL = 29,
  OBJSUB_BONEACTION = 30,
  OBJSUB_CLIP_REGION = 31,
  OBJSUB_GLCGZVIDTEX = 32,
  OBJSUB_SCROLLINGLIST = 33,
  OBJSUB_OGGPLAYERVIDTEX = 34,
  OBJSUB_FXGROUPEMITTER = 35,
  OBJSUB_RES = 36,
  OBJSUB_PHYS2D = 37,
  OBJSUB_PHYS2DJOINT = 38,
  OBJSUB_PHYS3D = 39,
  OBJSUB_PHYS3DJOINT = 40,
  OBJSUB_COUNT = 41,
};

// Kind byte of tree nodes.
enum { OBJ_NODE_LIST_HEAD = 0, OBJ_NODE_RESOURCE = 2, OBJ_NODE_OBJECT = 3 };

// Object flag word (the list node's flags).
enum {
  OBJ_FLAG_HAS_CHILDREN = 0x0001,    // always set by creation
  OBJ_FLAG_CHILDREN_FIRST = 0x0002,  // children are updated and walked before the object
  OBJ_FLAG_INACTIVE = 0x0004,        // skipped with its subtree by updates and walks
  OBJ_FLAG_DEAD = 0x0008,            // freed by ObjFreeKilled
  OBJ_FLAG_TAG_MASK = 0x0030,
  OBJ_FLAG_KEPT = 0x0080,     // ObjKillByTag passes over it
  OBJ_FLAG_BOUND = 0x0100,    // a display object's one-time binding has run
  OBJ_FLAG_UPDATED = 0x0800,  // updated at least once
};
static_assert(+OBJ_FLAG_HAS_CHILDREN == +ILIST_FLAG_HAS_CHILDREN, "child-list bit");
static_assert(+OBJ_FLAG_DEAD == +ILIST_FLAG_DEAD, "dead bit");
static_assert(+OBJ_FLAG_TAG_MASK == +ILIST_TAG_MASK, "tag bits");

// Object state word.
enum {
  OBJ_STATE_IN_VIEW = 0x1,   // in its camera view's render lists
  OBJ_STATE_RELATIVE = 0x2,  // world transform chains through the parent
  OBJ_STATE_DRAWN = 0x4,     // drawn in the last frame
  OBJ_STATE_PART = 0x10,     // part of its parent (hits are reported for the owner)
};

// Creation flags of ObjCreate.
enum {
  OBJ_PLACE_MASK = 0xF,  // 1 append to the main root, 2 after / 3 before the insertion point
  OBJ_PLACE_APPEND = 1,
  OBJ_PLACE_AFTER_INSERT = 2,
  OBJ_PLACE_BEFORE_INSERT = 3,
  OBJ_CREATE_CHILDREN_FIRST = 0x40,
  OBJ_CREATE_KEEP_BODY = 0x80,  // only the header and the child-list head are zeroed
};

enum {
  OBJ_NAME_SIZE = 64,
  OBJ_CAM_SLOTS = 8,
  OBJ_LIGHT_GROUPS = 256,  // "light_group0" to "light_group255", after "light_groupG"
  OBJ_ATTACH_PAIR_BUCKETS = 256,
  OBJ_FIRST_REUSED_ID = 2000,  // the id after 0xFFFFFFFF
  OBJ_KILL_DEAD = 9000,        // ObjKill of an object that is already dead
  OBJ_LOCKUP_NO_MEMORY = 1047,
  OBJ_LOCKUP_UNEXPECTED_DEAD = 1050,
};

// The object record: list node (next, prev, kind 3, subtype, flag word), id, state word, frame
// stamp, camera index; the subtype's body follows. The child-list head lies directly in front
// of the node.
enum { OBJ_CAM_INDEX_UNKNOWN = 0, OBJ_CAM_INDEX_NONE = -1 };
struct Obj {
  IListNode lnk;
  uint32_t oid;
  uint32_t state;
  uint32_t stamp;
  // The camera slot + 1 (1..8) found at the first update and kept while the object lives;
  // OBJ_CAM_INDEX_NONE in no camera range, OBJ_CAM_INDEX_UNKNOWN not looked up yet.
  int32_t camIndex;
};
static_assert(sizeof(Obj) == 40, "the object header fills its padding, no more");

// Folders (OBJSUB_GROUP) and markers (OBJSUB_MARKER).
struct ObjGroup {
  Obj obj;
  char name[OBJ_NAME_SIZE];
};

// The head of a camera's body (the renderer's Camera record begins with it).
struct ObjCamera {
  Obj obj;
  ResNode* resource;
  char name[OBJ_NAME_SIZE];
  uint32_t flags;
};

// The one-byte motion key and local transform at the start of every motion child's body
// (velocity channels, attachments, fixed transforms, UV and key animations, physics bodies).
enum { OBJ_MOTION_WORLD = 0, OBJ_MOTION_TEXTURE = 2 };
struct ObjMotionHead {
  uint8_t key;
  Mat34 matrix;
};
struct ObjMotion {
  Obj obj;
  ObjMotionHead motion;
};

// ---- What each subtype does -------------------------------------------------------------------

// The per-frame step: the parent whose child list is walked (null at the top level) and the
// object's camera slot (-1: none).
typedef void (*ObjStepFn)(Obj* obj, Obj* parent, int camSlot);
typedef void (*ObjReleaseFn)(Obj* obj);
typedef const char* (*ObjNameFn)(const Obj* obj);
// A motion child's part of its parent's transform for a key: 1 when it counts (and *m was
// multiplied by it, or its lean applied), 0 when it does not.
typedef int (*ObjMotionFn)(Obj* child, int key, Mat34* m);
// A motion child's part of its parent's velocity: adds to *linear and *angular (rotated by the
// running transform *r, which it advances) and returns how many contributors it counted.
typedef int (*ObjMotionVelocityFn)(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);

// Where an object's name lives (ObjGetName).
enum {
  OBJ_NAME_NONE = -1,    // no name
  OBJ_NAME_LOCKUP = -2,  // no creator makes the subtype: asking for its name is a lockup
};

struct ObjSubtypeOps {
  ObjStepFn step;                      // ObjUpdateOne; null: nothing
  ObjReleaseFn release;                // ObjDestroy; null: nothing beyond the common steps
  int32_t nameOffset;                  // bytes from the object to a 64-character name, or above
  ObjNameFn name;                      // the name when it is not kept inline (wins when set)
  ObjNameFn resName;                   // the name of the object's resource (ObjGetResName)
  ObjMotionFn motion;                  // null: not a motion child
  ObjMotionFn own;                     // the object's own part of its transform, before its
                                       // children's (a display object's external matrix)
  ObjMotionVelocityFn motionVelocity;  // null: adds no velocity
};
// The entry of a subtype (null above 40); the owners of subtypes fill theirs in their start-up.
ObjSubtypeOps* ObjGetSubtypeOps(int sub);
// Puts back the table as this module starts it (tests).
void ObjSubtypeOpsDefault();
// "OBJSUB_..." name of a code, "?" above 40.
const char* ObjSubtypeName(int sub);

// A camera as the objects see it (ObjRenderServices.camView).
struct ObjCamView {
  Mat34 world;
  Mat4 viewProj;
  Mat4 projection;
  Mat4 invProjection;
  float focalLength;
};

// What the object tree needs of the renderer and the text renderer, filled by the top layer
// (AppBindServices; tests fill it too). A null member does nothing and answers -1:
//   viewAdd / viewRemove  put an object into / take it out of render view (camera slot) view
//   removeEverywhere      out of every render view's lists and of the 256 light-group lists
//   camSetup              sets a camera object up from a camera resource (CamSetup)
//   camRecordSize         the size of a camera object (0: the head only, sizeof(ObjCamera))
//   textForget            drops the text renderer's rendered-text cache entry of a freed
//                         object; null: nothing
//   textureForget         drops a GL texture name that is about to be deleted from the
//                         render-state cache, so that a later texture given the same name is
//                         bound again; null: nothing
//   textureCreate         a new 2D texture with linear minification and magnification; null
//                         or 0: no texture
//   textureDelete         deletes a texture; null: nothing
//   textureCompressed     uploads a compressed image (GL format, width, height, byte size,
//                         data) as level 0 of a texture bound on unit 0 through the state
//                         cache; 0, -1 (null: -1)
//   texturePixels         uploads unsigned-byte pixels (GL format GL_RGB or GL_RGBA, width,
//                         height) as level 0 of a texture bound on unit 0, the whole image
//                         (sub 0) or over the existing one (sub 1); 0, -1 (null: -1)
//   relistOnBlend         non-zero when a display object that becomes blended must take its
//                         render lists anew (deferred lighting on and its lists not kept);
//                         null: 0
//   lightGroupPlace       takes a light out of the 256 light-group lists and puts it into list
//                         group (0..255)
//   lightDiscretize       non-zero while light discretisation is on (switch and steps >= 1)
//   shadowIntensity       sets the renderer's default shadow intensity
//   proxyAttach           binds the decal proxy of a name to an object id: 0, -1 no such proxy
//   screenToWorld         a screen point (x, y and depth in 0..1) of camera slot's camera to
//                         world space (CamScreenToWorld): 0, -1
//   worldToScreen         the reverse (CamWorldToScreen): 0, -1
//   screenSize            the display's width and height in pixels: 0, -1
//   camView               a camera object's world matrix, view-projection, projection and its
//                         inverse, and focal length: 0, -1 when it is no whole camera
//   camSetFocal           sets a camera object's focal length: 0, -1
//   viewDefSetFlags       sets bits of a render view's definition (RenderViewDefSetFlags)
struct ObjRenderServices {
  int (*viewAdd)(int view, Obj* obj);
  int (*viewRemove)(int view, Obj* obj);
  void (*removeEverywhere)(Obj* obj);
  int (*camSetup)(Obj* camera, ResNode* camRes, int mode, float pathSpeed, int keepMotion);
  size_t camRecordSize;
  void (*textForget)(uint32_t oid);
  void (*textureForget)(uint32_t texture);
  uint32_t (*textureCreate)();
  void (*textureDelete)(uint32_t texture);
  int (*textureCompressed)(uint32_t texture, uint32_t format, int width, int height, int bytes,
                           const void* data);
  int (*texturePixels)(uint32_t texture, uint32_t format, int width, int height, const void* pixels,
                       int sub);
  int (*relistOnBlend)();
  void (*lightGroupPlace)(Obj* light, int group);
  int (*lightDiscretize)();
  void (*shadowIntensity)(float value);
  int (*proxyAttach)(const char* name, uint32_t objectId);
  int (*screenToWorld)(int slot, const Vec3* screen, Vec3* world);
  int (*worldToScreen)(int slot, const Vec3* world, Vec3* screen);
  int (*screenSize)(int* width, int* height);
  int (*camView)(Obj* camera, ObjCamView* out);
  int (*camSetFocal)(Obj* camera, float focalLength);
  int (*viewDefSetFlags)(int view, uint32_t bits);
};
ObjRenderServices* ObjGetRenderServices();

// ---- Lifecycle ---------------------------------------------------------------------------------

// Start-up step: 0, -1 object mutex, -2 free-pass mutex.
int ObjInit();
// Late start-up: frees every object when already set up, makes the lists and tables anew; 0.
int ObjReset(int flag);
// Frees every object and destroys the mutexes.
// The result of the last mutex destroy.
int ObjShutdown();
// The freeing part of ObjShutdown alone.
void ObjFreeAll();
// Builds the main root layout (folders, camera slots, lights, "lastMrk"); 0, or a negative code
// before ObjReset. Ends with the insertion point before "cam0_last".
int ObjCreateRoots();

// ---- Creation ----------------------------------------------------------------------------------

// Creates an object of recordSize bytes (header and body; at least sizeof(Obj)) and hands it
// back through out, which the caller sets to null first: on an allocation failure the lockup
// 1047 is logged and out is left alone, but the result is 0 as well. -1 for a null out, a bad
// subtype or a record smaller than the header.
int ObjCreate(Obj** out, int sub, size_t recordSize, uint32_t createFlags);
// The same, zeroed and not linked.
int ObjCreateUnlinked(Obj** out, int sub, size_t recordSize);

// ---- Tree access -------------------------------------------------------------------------------

inline IListNode* ObjChildList(Obj* obj) { return &obj->lnk - 1; }
inline const IListNode* ObjChildList(const Obj* obj) { return &obj->lnk - 1; }
inline Obj* ObjFromNode(IListNode* node) { return reinterpret_cast<Obj*>(node); }
inline bool ObjIsObject(const IListNode* node) { return node && node->type == OBJ_NODE_OBJECT; }
// The first child, or null (no child list or an empty one).
Obj* ObjFirstChild(Obj* obj);
// The next sibling, or null at the end of the list.
Obj* ObjNextSibling(Obj* obj);
// Links obj as the last child of parent (obj must be unlinked).
void ObjAppendChild(Obj* parent, Obj* obj);
void* ObjBody(Obj* obj);

// ---- Lookup ------------------------------------------------------------------------------------

// The object with that id (killed objects too until they are freed), or null.
Obj* ObjGetById(uint32_t id);
IListNode* ObjGetMainRoot();
IListNode* ObjGetDetachedRoot();
// The first node of the main root list.
Obj* ObjGetRoot();
int ObjCountAll();
// Child-list heads of the root folders; null before ObjCreateRoots.
IListNode* ObjGetDispatchers();
IListNode* ObjGetColas();
IListNode* ObjGetLightGroup(int group);  // -1 "light_groupG", 0..255
uint32_t ObjGetPhys2DJointsId();
uint32_t ObjGetPhys3DJointsId();

Obj* ObjFindChildBySub(Obj* obj, int sub);
Obj* ObjFindChildById(Obj* obj, uint32_t id);
// The n-th (0-based) match: subtype (0 any), name (null any; case-blind). With a start node: it
// and its following siblings; without: every root list, child lists to depth 8, pre-order.
Obj* ObjFindByName(IListNode* start, int sub, const char* name, int n);
// The first object of that subtype (0 any) named so (case-blind), depth first through every
// child list, in the list of head or (null) in every root list.
Obj* ObjFindNamed(const char* name, int sub, IListNode* head);
// The first marker, else the first camera, whose name matches the pattern.
Obj* ObjFindMarkerOrCam(const char* pattern);
int ObjSetInsertPointByName(const char* pattern);
// 0, or the lockup code it logged (-1 to -6) when the object's links are broken.
int ObjCheckLinks(Obj* obj, int sub);

// ---- Cameras and the insertion point -----------------------------------------------------------

Obj* ObjGetCam(int index);
// Sets up the camera of the slot from the camera resource of that name (depth cleared, path
// speed 1, placed from the resource): the set-up's result, 0 when applied, 1 when the resource
// or the camera is missing; -1 without the renderer's set-up.
int ObjCamSetFromRes(const char* name, int slot);
// The name of the camera resource the slot's camera was set up from, to set it up again from
// later: "cam2d" (the screen's, which every slot starts with) when a world reset left it without
// one or the slot has no camera.
const char* ObjCamResName(int slot);
int ObjSetCamSlot(int index, Obj* camera, Obj* first, Obj* last);
Obj* ObjGetCamMarker(int index, int first);
int ObjSetInsertPoint(Obj* obj);
Obj* ObjGetInsertPoint();
int ObjSetInsertPointCam(int index, int first);

// ---- Kill and free -----------------------------------------------------------------------------

// Marks the object and its subtree inactive and dead: 0 (also for null), -1 for a node that is
// not an object, 9000 for a dead one.
int ObjKill(Obj* obj);
int ObjKillRange(IListNode* head, IListNode* stop);
// Tag 0 and up (two low bits): top-level objects of every root list with that tag, unless
// kept. -1: every tagged top-level object that is not kept, what "dispatchers" holds that is not
// kept, and everything in the light-group folders. Other values nothing. 0.
int ObjKillByTag(int tag);
// Frees what was killed: 0.
int ObjFreeKilled();
// The free pass: while another thread holds it, ObjFreeKilled waits, so that thread may read
// objects it found by id. A single try, answered as MutexTryLock does (MUTEX_OK held,
// MUTEX_BUSY, MUTEX_INVALID before ObjInit); the holder lets go with ObjFreePassUnlock and never
// keeps it across a wait for the main thread.
int ObjFreePassTryLock();
int ObjFreePassUnlock();
void ObjFreeList(IListNode* head);
void ObjDestroy(Obj* obj);
// Frees at once an object that was made unlinked and never linked, with its children (a
// constructor that gives up on it half-made).
void ObjDiscardUnlinked(Obj* obj);
// Non-zero while a kill waits for ObjFreeKilled.
int ObjKillPending();

// ---- Walks -------------------------------------------------------------------------------------

typedef int (*ObjWalkFn)(Obj* obj, void* user);
// Every active object of the list and its child lists (children before or after each object by
// its flag 0x2); a negative result ends that list's walk and is returned.
int ObjWalkList(ObjWalkFn fn, void* user, IListNode* head);
enum { OBJ_WALK_SKIP_DEAD = 0x1 };
// Every object of the main and the detached root lists and their child lists (24 levels), in
// ObjWalkList's order; depthLimit n > 0 does not enter objects on level n. Mode
// OBJ_WALK_SKIP_DEAD passes over dead objects with their subtrees.
int ObjWalkMain(ObjWalkFn fn, void* user, int depthLimit, int mode);
// The same over one list (a root list or a child list) alone.
int ObjWalkTree(IListNode* head, ObjWalkFn fn, void* user, int depthLimit, int mode);

// ---- Ground-collision list and attachment pairs ------------------------------------------------

int ObjGroundColListAdd(uint32_t id);
int ObjGroundColListCount();
// Drops entries whose object is gone, is no ground-collision object, or has no ground data.
void ObjGroundColListPrune();
// The attachment-pair table: target id -> attached id -> pair.
HashTable* ObjGetAttachPairs();
// Empties the attachment-pair table and makes it again (256 buckets); the world reset calls it.
int ObjAttachPairsReset();

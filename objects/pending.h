// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// animations, hit tests and effects, attachments and physics, and the object kinds, groups and
// appearance operations the program actions call. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"

struct Obj;
struct ResNode;

// Start-up steps: 0 or a negative code.
int AnimInit();
int HitFX_Init();
int Physics2D_Init();  // any non-zero result is a failure
int Physics3D_Init();  // only results below -1 are failures

// Configuration before start-up.
void Physics2D_Enable();
int Physics2D_SetParams(float fixedStep, const float gravity[2]);

// Per-frame steps.
void Physics2D_Step(int ms);
void Physics3D_Step(int ms);

// Resets and shutdown.
int AnimListReset();
void Physics3D_ResetWorlds();

// Collision actors: this frame's sweep from the previous to the current position (hit tests).
void ObjColActUpdateSweep(Obj* actor);
// Attachments: an attachment under parent that follows the object of targetId, with the given
// attachment flags; 0 with *out set, or a negative code.
int ObjCreateAttachmentById(Obj** out, Obj* parent, uint32_t targetId, uint32_t flags);

// ---- Object kinds, groups and appearance -----------------------------------------------------

// Colour and alpha of a display object (or of the first display object under a group or GUI
// object): 0, -1 when there is none. The setter works over the object's subtree (a NaN
// component stays as it is); blend kind 0..4. 0, -1.
int ObjGetRGBA(Obj* obj, float* r, float* g, float* b, float* a);
int ObjSetRGBA(Obj* obj, int blendKind, float r, float g, float b, float a);
// Alpha and blend kind of a display object or of the display objects of its subtree; 0, -1.
int ObjSetAlpha(Obj* obj, int blendKind, float alpha, int add, int subtree);
// Outline on (values: the seven outline values, then the eighth) or off; 0, -1.
int ObjSetOutline(Obj* obj, int on, const float values[7], float eighth);
// The shader program by name ("%s_sk" for skinned objects); 0, -1.
int ObjDispResSetProgram(const char* program, Obj* obj);
// Texture slots 0..7: from an image by name, the blank image, back from the display resource,
// copied from another display object's slot; 0, -1.
int ObjDispResSetTex(Obj* obj, int slot, const char* image);
int ObjDispResSetBlankTex(Obj* obj, int slot);
int ObjDispResRestoreTex(Obj* obj, int slot);
int ObjDispResCopyTex(Obj* to, int toSlot, Obj* from, int fromSlot);
// The glow texture and values of a display object (program "shaderD12"); 0, -1.
int ObjSetGlow(Obj* obj, uint32_t texture, float glowA, float unused, float glowB);
// Render-option bits of a display object, or of the display objects up to four levels below
// another object: the count changed.
int ObjDispResSetRenderOptions(Obj* obj, uint32_t mode, int bit100000, int bit20, int bit40);
// Object groups by name: kill, hide, show the display objects; kill the collision-resource and
// effect-group objects named like the group; set or clear collision flags. The count, or -1.
int ObjDispResGroupNameKill(const char* group);
int ObjColResGroupNameKill(const char* group);
int ObjFxGroupGroupNameKill(const char* group);
int ObjDispResGroupNameHide(const char* group);
int ObjDispResGroupNameShow(const char* group);
int ObjColResGroupSetFlags(const char* group, uint32_t bits);
int ObjColResGroupClearFlags(const char* group, uint32_t bits);
int ObjGroundColGroupSetFlags(const char* group, uint32_t bits);
int ObjGroundColGroupClearFlags(const char* group, uint32_t bits);

// ---- Attachments and track animations --------------------------------------------------------

// The id of the object an attachment follows; 0 when none.
uint32_t ObjAttachmentTargetId(Obj* attachment);
// A ghost's track animations take the owner's active entries and hold them at their current
// positions (speed 0); 0, -1.
int ObjTrackAnimHoldPose(Obj* ghostTracks, Obj* ownerTracks);

// Services of the objects, scenes, resources and physics subsystem that are not built yet: the
// animations, hit tests and effects, attachments and physics, and the object kinds, groups and
// appearance operations the program actions call. Each is a placeholder in
// pending.cpp; the modules that build them replace their lines here.
// Depends on: core/gamelog.
#pragma once
#include <stddef.h>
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

// ---- Skeletal animation, UV animations, attachments, travel and collision switches ----------
// (called by the motion, path, camera, attachment and travel actions)

// Track animations: the key-animation head of the newest active entry on the channel, or null;
// play an animation on a free entry (0 and the new id, -1); reset the channel's joints; the
// channel group's blend weight and blend mode; the speed ramp of the newest entry (0, -1).
Obj* ObjTrackAnimFindByChannel(Obj* trackAnim, int channel);
int ObjTrackAnimPlay(Obj* trackAnim, const char* tag, int32_t* outId, const char* anim, int channel,
                     uint32_t mode, float speed, float weight, float blendMs, int blendMode);
int ObjTrackAnimResetChannel(Obj* trackAnim, int channel);
int ObjTrackAnimSetBlend(Obj* trackAnim, int channel, float weight, float timeMs);
int ObjTrackAnimSetBlendMode(Obj* trackAnim, int channel, int mode);
int ObjTrackAnimSetSpeed(Obj* trackAnim, int channel, float speed, float timeMs);
// Track entries by id: take a free one tagged so (0 and the id, -1), clear its keep bits.
int ObjTrackAnimAlloc(Obj* trackAnim, const char* tag, int32_t* outId);
int ObjTrackAnimClearFlags(int32_t id, uint32_t bits);
// Slaving of key animations and track entries to a master (0, -1, -2 missing animation or
// entry, -3 slave and master the same).
int ObjKanSyncToKan(Obj* obj, const char* name, Obj* master, const char* masterName,
                    uint32_t flags);
int ObjKanSyncToTrackAnim(Obj* obj, const char* name, Obj* master, int32_t entryId, int channel,
                          uint32_t flags);
int ObjTrackAnimSyncToKan(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                          const char* masterName, uint32_t flags);
int ObjTrackAnimSyncToTrackAnim(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                                int32_t masterEntryId, int masterChannel, uint32_t flags);
// UV animations: the rate and frame count of an OBJSUB_UVANIM object, and its start (current
// time and frame); 0, -1.
int ObjUvAnimGetCounts(Obj* uvAnim, float* rate, int32_t* frameCount);
int ObjUvAnimSetStart(Obj* uvAnim, float time, int32_t frame);
// Attachments: a new attachment first among the follower's children (followerList) following
// the target object and joint, with optional "offset" velocity and key-animation children; 0
// with *out set, or a negative code. Its per-frame update; its current transform (0, -1).
int ObjCreateAttachment(Obj** out, const char* name, uint32_t targetId, int jointSet,
                        int jointIndex, const char* jointName, int secondUse, int secondSet,
                        int secondIndex, const char* secondName, int offsetVel, int offsetKan,
                        IListNode* followerList);
int ObjAttachmentUpdate(Obj* attachment);
// The option bits (ORed in) and the float parameter of an attachment; 0, -1.
int ObjAttachmentSetOptions(Obj* attachment, uint32_t bits, float param);
// The width of the text a text display shows, from its resource data; 0, -1.
int ObjDispResTextWidth(Obj* display, float* width);
// Travel: a model's travel-animation collection by name, or null.
void* AnimTravelCollectionGet(const char* name);
// Collision children of a display-object subtree off / on; 0, -1.
int ObjColOff(Obj* obj);
int ObjColOn(Obj* obj);
// Resource holders (OBJSUB_RES): a holder of a private resource of the type with payloadSize
// zeroed bytes, appended to list (0 with *out set, null when none could be made); the holder's
// resource; the object's first holder child whose resource has the type.
int ObjCreateResHolder(Obj** out, int resSub, size_t payloadSize, IListNode* list);
ResNode* ObjResHolderGetRes(Obj* obj);
Obj* ObjFindChildResOfType(Obj* obj, int resSub);

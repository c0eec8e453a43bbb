// The table of what each subtype does, with the entries of the subtypes built in this folder.
#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "objects/obj.h"
#include "objects/dispres.h"
#include "objects/obj_lib.h"
#include "objects/boneeffects.h"
#include "objects/fxemitter.h"
#include "objects/objattach.h"
#include "objects/objcolact.h"
#include "objects/objdispgui.h"
#include "objects/objfx.h"
#include "objects/ground.h"
#include "objects/objgui.h"
#include "objects/objhit.h"
#include "objects/objmodel.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objprogram.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objvidtex.h"
#include "objects/objxform.h"
#include "objects/physics3d.h"
#include "objects/phys2d.h"
#include "objects/phys2djoint.h"
#include "objects/aniaction.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"
#include "objects/resholder.h"
#include "objects/scrolllist.h"

// Indexed directly by subtype number, so the order must follow the OBJSUB_ values. A new subtype
// needs its name at the matching place, or later names shift.
static const char* const kSubtypeNames[OBJSUB_COUNT] = {
    "OBJSUB_NONE",
    "OBJSUB_DATA",
    "OBJSUB_CAM",
    "OBJSUB_STR",
    "OBJSUB_TEXT",
    "OBJSUB_FUNC",
    "OBJSUB_DISPRES",
    "OBJSUB_IMGRES",
    "OBJSUB_VIDRES",
    "OBJSUB_CZQGUIRES",
    "OBJSUB_SKELRES",
    "OBJSUB_COLRES",
    "OBJSUB_BUF",
    "OBJSUB_LIGHTRES",
    "OBJSUB_MARKER",
    "OBJSUB_VEL",
    "OBJSUB_COLACT",
    "OBJSUB_GROUP",
    "OBJSUB_EXECONTEXT",
    "OBJSUB_PARTEMITTER",
    "OBJSUB_ATTACHMENT",
    "OBJSUB_TRANSFORM",
    "OBJSUB_FXGROUP",
    "OBJSUB_ANIACTION",
    "OBJSUB_RTDTDATA",
    "OBJSUB_UVANIM",
    "OBJSUB_KAN",
    "OBJSUB_WIND",
    "OBJSUB_TRACKANIM",
    "OBJSUB_GROUNDCOL",
    "OBJSUB_BONEACTION",
    "OBJSUB_CLIP_REGION",
    "OBJSUB_GLCGZVIDTEX",
    "OBJSUB_SCROLLINGLIST",
    "OBJSUB_OGGPLAYERVIDTEX",
    "OBJSUB_FXGROUPEMITTER",
    "OBJSUB_RES",
    "OBJSUB_PHYS2D",
    "OBJSUB_PHYS2DJOINT",
    "OBJSUB_PHYS3D",
    "OBJSUB_PHYS3DJOINT",
};

// Any number is accepted: one outside the table gives "?" instead of reading past its ends. The
// string is static and must not be freed.
const char* ObjSubtypeName(int sub) {
  return sub >= 0 && sub < OBJSUB_COUNT ? kSubtypeNames[sub] : "?";
}

// Shared by the whole object code: ObjDestroy takes the release step from it, and the name
// searches take the place of the name. A null function means the subtype has no such step.
ObjSubtypeOps gObjSubtypeOps[OBJSUB_COUNT];
static ObjSubtypeOps* const gOps = gObjSubtypeOps;

// Where the subtypes keep their names: the first body field; after two body words (GUI
// layouts); after the motion head (velocity channels, key animations), and a word more
// (attachments); after one word (effect groups: the requested effect). Bodies that differ set
// their own offset.
static const size_t kBody = sizeof(Obj);
// The first byte behind the motion head, measured from the start of the object.
static const size_t kAfterMotion = offsetof(ObjMotion, motion) + sizeof(ObjMotionHead);

// Rebuilds the table from nothing, so the order matters: the reset comes first, then name offsets
// and registrations, then single fields. Where two steps write the same field the later one wins,
// and a second call discards changes made to entries in between.
void ObjSubtypeOpsDefault() {
  // The name offset needs an explicit "none": ObjInlineName rejects only negative offsets, so a
  // zero would make it read the object's own header as a name.
  for (ObjSubtypeOps& ops : gObjSubtypeOps)
    ops =
        ObjSubtypeOps{nullptr, nullptr, OBJ_NAME_NONE, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Subtypes no creator makes.
  for (int sub : {OBJSUB_DATA, OBJSUB_STR, OBJSUB_TEXT, OBJSUB_IMGRES, OBJSUB_VIDRES, OBJSUB_BUF}) {
    gOps[sub].nameOffset = OBJ_NAME_LOCKUP;
  }
  // MakeNamed writes the names of folders and markers through ObjGroup, so these two must keep the
  // name at the same place for searches to find what it wrote.
  for (int sub : {OBJSUB_FUNC, OBJSUB_LIGHTRES, OBJSUB_GROUP, OBJSUB_MARKER}) {
    gOps[sub].nameOffset = static_cast<int32_t>(kBody);
  }
  // Cameras keep the name elsewhere in their record, which is why MakeNamed has a separate branch
  // for them. Both places have to agree.
  gOps[OBJSUB_CAM].nameOffset = static_cast<int32_t>(offsetof(ObjCamera, name));
  gOps[OBJSUB_CZQGUIRES].nameOffset = static_cast<int32_t>(offsetof(ObjCzqguiRes, name));
  gOps[OBJSUB_VEL].nameOffset = static_cast<int32_t>(offsetof(ObjVel, name));
  gOps[OBJSUB_KAN].nameOffset = static_cast<int32_t>(kAfterMotion);
  gOps[OBJSUB_ATTACHMENT].nameOffset = static_cast<int32_t>(offsetof(ObjAttachment, name));
  gOps[OBJSUB_FXGROUP].nameOffset = static_cast<int32_t>(offsetof(ObjFxGroup, requested));
  // The registrations must follow the reset above, which would wipe whatever they enter.
  ObjGroundRegister();
  ObjModelRegister();
  Physics3D_RegisterOps();
  ObjBoneActionRegister();
  ObjFxGroupEmitterRegister();

  // Steps decided by the object update itself and by the modules of this folder.
  gOps[OBJSUB_TEXT].step = ObjTextStep;
  gOps[OBJSUB_FUNC].step = ObjFuncStep;
  gOps[OBJSUB_VEL].step = ObjVelStep;
  gOps[OBJSUB_COLACT].step = ObjColActStep;
  // ObjDestroy calls a release step while the object's id can still be looked up. Having one also
  // changes how a killed object is freed: FreeAtOnce turns it down, and it waits on the killed
  // list instead.
  gOps[OBJSUB_COLACT].release = ObjColActRelease;
  gOps[OBJSUB_EXECONTEXT].step = ObjExeContextStep;
  gOps[OBJSUB_EXECONTEXT].release = ObjExeContextRelease;
  gOps[OBJSUB_KAN].step = ObjKanStep;
  gOps[OBJSUB_COLRES].step = ObjColResStep;
  gOps[OBJSUB_ATTACHMENT].step = ObjAttachmentStep;
  gOps[OBJSUB_ATTACHMENT].release = ObjAttachmentRelease;
  gOps[OBJSUB_SKELRES].step = ObjSkelStep;
  gOps[OBJSUB_SKELRES].release = ObjSkelRelease;
  gOps[OBJSUB_TRACKANIM].step = ObjTrackAnimStep;
  gOps[OBJSUB_TRACKANIM].nameOffset = static_cast<int32_t>(offsetof(ObjTrackAnim, name));
  gOps[OBJSUB_ANIACTION].step = ObjAniActionStep;
  gOps[OBJSUB_UVANIM].step = ObjUvAnimStep;
  // These two run after the name offsets and steps above, so a field they set for their subtypes
  // replaces the earlier value.
  ObjDispResRegister();
  ObjLightRegister();
  gOps[OBJSUB_CZQGUIRES].step = ObjCzqguiStep;
  gOps[OBJSUB_CLIP_REGION].step = ObjClipRegionStep;
  gOps[OBJSUB_GLCGZVIDTEX].step = ObjVidTexStep;
  gOps[OBJSUB_GLCGZVIDTEX].release = ObjVidTexRelease;
  // Both video texture subtypes share one step and one release function, so a change to either
  // function affects both.
  gOps[OBJSUB_OGGPLAYERVIDTEX].step = ObjVidTexStep;
  gOps[OBJSUB_OGGPLAYERVIDTEX].release = ObjVidTexRelease;
  gOps[OBJSUB_SCROLLINGLIST].step = ObjScrollListStep;
  gOps[OBJSUB_RES].release = ObjResHolderRelease;
  // A lambda without captures fits the release field and drops anything the physics function might
  // return. The same holds for the joint below.
  gOps[OBJSUB_PHYS2D].release = [](Obj* obj) { Physics2D_FreeObj(obj); };
  gOps[OBJSUB_PHYS2DJOINT].release = [](Obj* obj) { Physics2D_FreeJoint(obj); };

  // Motion children.
  gOps[OBJSUB_VEL].motion = ObjMotionVel;
  gOps[OBJSUB_VEL].motionVelocity = ObjMotionVelocityOfVel;
  gOps[OBJSUB_ATTACHMENT].motion = ObjMotionKeyed;
  gOps[OBJSUB_ATTACHMENT].motionVelocity = ObjMotionVelocityOfAttachment;
  gOps[OBJSUB_TRANSFORM].motion = ObjMotionKeyed;
  gOps[OBJSUB_TRANSFORM].motionVelocity = ObjMotionVelocityOfTransform;
  // Only the motion is set; motionVelocity stays null from the reset, so readers of that field
  // must expect null for this subtype.
  gOps[OBJSUB_UVANIM].motion = ObjMotionKeyed;
  gOps[OBJSUB_KAN].motion = ObjKanMotion;
  gOps[OBJSUB_KAN].motionVelocity = ObjMotionVelocityOfKan;
  // The 2D and 3D bodies share one motion function and differ only in how their velocity is read.
  gOps[OBJSUB_PHYS2D].motion = ObjMotionAlways;
  gOps[OBJSUB_PHYS2D].motionVelocity = ObjMotionVelocityOfPhys2D;
  gOps[OBJSUB_PHYS3D].motion = ObjMotionAlways;
  gOps[OBJSUB_PHYS3D].motionVelocity = ObjMotionVelocityOfPhys3D;
}

namespace {
// Its constructor fills the table during static initialisation, before ObjInit is called from
// main. The order between source files is not fixed, so constructors of statics elsewhere cannot
// count on a filled table, and the registration functions cannot count on constructed statics of
// other files.
struct DefaultOps {
  DefaultOps() { ObjSubtypeOpsDefault(); }
} gDefaultOps;
}  // namespace

// Gives the entry itself, not a copy, so writing through the pointer changes the subtype for
// everyone. Null for a number outside 0 to OBJSUB_COUNT - 1, which ObjDestroy and ObjInlineName
// check for.
ObjSubtypeOps* ObjGetSubtypeOps(int sub) {
  return sub >= 0 && sub < OBJSUB_COUNT ? &gOps[sub] : nullptr;
}

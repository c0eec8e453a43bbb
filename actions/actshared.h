// What the action families share: reading an instruction's params and the params-block head
// safely, the owner of a program, the branch to a label (a transient GOTO or GOSUB made current,
// then again now), the two start actions made current as redirects, the bound of the waits'
// forced kill, the plain colour blend, the 1 x 1 glow textures by colour, and an attachment
// frozen where it puts its follower.
// Depends on: core (text, the game log), datatypes (the execution engine, the action sets),
// objects (object look-up, attachments, key animations, velocity channels, fixed transforms),
// media (run-time images), render (the GL table), actions/actparams.
#pragma once
#include <stdint.h>

#include "actions/actparams.h"
#include "datatypes/psmexec.h"
#include "datatypes/psmsets.h"

struct Obj;

// The bytes of the current params record: inside an event action those of the event action's
// copy, else those of the instruction (0 without context).
int32_t ActParamsSize(const PSM_ExeContext* context);
// The params as T when there are at least sizeof(T) bytes of them, else null.
template <typename T>
T* ActParams(PSM_ExeContext* context, void* params) {
  return params && ActParamsSize(context) >= static_cast<int32_t>(sizeof(T))
             ? static_cast<T*>(params)
             : nullptr;
}
// The params-block head when the block holds one (the set's params type is at least as large),
// else null. ActSceneParams: the same for the scene programs' block.
SM_ParamsHead* ActHead(PSM_ExeContext* context, void* paramsBlock);
SM_Scene_Params* ActSceneParams(PSM_ExeContext* context, void* paramsBlock);
// The owner named by the head (an object that is gone: null).
Obj* ActOwner(PSM_ExeContext* context, void* paramsBlock);
// A text field of a params record (64 bytes, perhaps unterminated) as a terminated copy.
struct ActText {
  char text[SM_NAME_SIZE];
  explicit ActText(const char* field);
  bool empty() const { return text[0] == 0; }
  operator const char*() const { return text; }
};

// Makes "GOTO" (or with gosub "GOSUB") of the label current: PSM_AGAIN, or -1 without context
// or label. The label is cut to 63 characters.
int32_t SM_Branch(PSM_ExeContext* context, const char* label, int gosub);
// Makes the transient instruction (id, name, params copied) current: PSM_AGAIN or -1.
int32_t ActRedirect(PSM_ExeContext* context, int32_t id, const char* name, const void* params,
                    int32_t size);

// RUN_PROGRAM of the program with wait made current (the caller returns PSM_AGAIN).
void SM_RedirectRunProgram(PSM_ExeContext* context, const char* program);
// RUN_PROGRAM_WITH_PARAMS_PTR made current: the program, free and wait as given, params the
// calling instance (its params block is copied into the new one).
void SM_RedirectRunProgWithParamsPtr(PSM_ExeContext* context, const char* program, int free,
                                     int wait);

// 1 when the value is above 15000 (the waits' kill bound), else 0.
int SM_Over15000(uint32_t value);

// The plain colour blend (handler form, SM_ColorBlend_Params): the owner's colour and alpha
// move to the targets over the duration; stay until then, then next; -1 without params block
// or params.
int32_t SM_ColorBlend(PSM_ExeContext* context, void* paramsBlock, void* params, int32_t calls,
                      int32_t instrMs, int32_t* slice);

// The name of the glow texture of a colour: "GlowTex0x" and two lower-case hex digits for each
// byte (component x 255 + 0.5, clamped to 0..255). bytes (may be null) receives the four.
void ActGlowTextureName(const float rgba[4], char name[SM_NAME_SIZE], uint8_t bytes[4]);
// The GL texture of the colour's 1 x 1 glow image, made (repeat wrapping, nearest filtering)
// when missing; 0 when it cannot be made.
uint32_t ActGlowTexture(const float rgba[4]);

// Freezes a new attachment where it puts its follower now: its offset channels (velocity and key
// animation) brought up to date, the attachment updated once, its transform copied into a fixed
// transform (OBJSUB_TRANSFORM, at rest) linked right after it, and the attachment killed. 0, -1
// for an object that is no attachment or a transform that could not be made (the attachment is
// killed all the same).
int ActAttachmentBake(Obj* attachment);

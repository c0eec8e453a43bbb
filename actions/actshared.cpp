/*
 * Guards what action handlers read from the execution context and gives them a way to pass control
 * on. Sizes are checked before a raw pointer is cast: the params against the instruction, the
 * params block against the size its state machine declares, and from the head the owner is reached
 * by id. The redirects fill a local record and end in ActRedirect, which makes it the current
 * instruction. The glow textures use the image resources as their cache, with a name built from
 * the colour bytes as the key.
 */
#include "actions/actshared.h"

#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "media/imgres.h"
#include "objects/obj.h"
#include "objects/dispappear.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/glapi.h"

int32_t ActParamsSize(const PSM_ExeContext* c) {
  if (!c) return 0;
  if (!c->eventAction) return c->instrParamsSize;
  // An event action's handler gets a copy as large as its params or the action's, when it has
  // params at all.
  const PSM_Instruction& ins = c->eventAction->instruction;
  if (!ins.params || ins.paramsSize <= 0) return 0;
  int32_t size = ins.paramsSize;
  const PSM_Action* action =
      c->stateMachine ? PSM_StateMachineFindAction(c->stateMachine, ins.actionName) : nullptr;
  // The larger size wins: 16 bytes given for an action that declares 64 count as 64. Without a
  // state machine or a matching action the instruction's own size stands.
  if (action && static_cast<int32_t>(action->paramsSize) > size) {
    size = static_cast<int32_t>(action->paramsSize);
  }
  return size;
}

SM_ParamsHead* ActHead(PSM_ExeContext* c, void* block) {
  if (!c || !block || !c->stateMachine) return nullptr;
  // The block carries no size of its own, so the one declared by the state machine has to vouch
  // for the cast.
  if (c->stateMachine->paramsSize < sizeof(SM_ParamsHead)) return nullptr;
  return static_cast<SM_ParamsHead*>(block);
}

SM_Scene_Params* ActSceneParams(PSM_ExeContext* c, void* block) {
  if (!c || !block || !c->stateMachine) return nullptr;
  if (c->stateMachine->paramsSize < sizeof(SM_Scene_Params)) return nullptr;
  return static_cast<SM_Scene_Params*>(block);
}

Obj* ActOwner(PSM_ExeContext* c, void* block) {
  SM_ParamsHead* head = ActHead(c, block);
  // The head holds an id and not a pointer, so the object is looked up anew on each call; id 0
  // means no owner.
  return head && head->owner ? ObjGetById(head->owner) : nullptr;
}

ActText::ActText(const char* field) {
  // Terminated first, so that a null field leaves an empty text.
  text[0] = 0;
  if (field) StrCopyN(text, field, sizeof text);
}

int32_t ActRedirect(PSM_ExeContext* c, int32_t id, const char* name, const void* params,
                    int32_t size) {
  if (!c) return -1;
  PSM_Instruction instruction;
  memset(&instruction, 0, sizeof instruction);
  StrCopyN(instruction.actionName, name, sizeof instruction.actionName);
  instruction.actionId = id;
  instruction.params = const_cast<void*>(params);
  // Null params force the size to 0, so the instruction cannot claim bytes that are not there.
  instruction.paramsSize = params ? size : 0;
  if (PSM_ExeContextSetInstruction(c, &instruction) != PSM_OK) return -1;
  return PSM_AGAIN;
}

int32_t SM_Branch(PSM_ExeContext* c, const char* label, int gosub) {
  if (!c || !label) return -1;
  char text[SM_NAME_SIZE];
  memset(text, 0, sizeof text);
  // The whole cleared buffer travels as the record, not just the label's length, so the bytes
  // behind the label are zero.
  StrCopyN(text, label, sizeof text);
  return gosub ? ActRedirect(c, PSM_ACT_GOSUB, "GOSUB", text, sizeof text)
               : ActRedirect(c, PSM_ACT_GOTO, "GOTO", text, sizeof text);
}

void SM_RedirectRunProgram(PSM_ExeContext* c, const char* program) {
  if (!c || !program) return;
  SM_RunProgram_Params p;
  memset(&p, 0, sizeof p);
  StrCopyN(p.program, program, sizeof p.program);
  p.wait = 1;
  ActRedirect(c, PSM_ACT_RUN_PROGRAM, "RUN_PROGRAM", &p, sizeof p);
}

void SM_RedirectRunProgWithParamsPtr(PSM_ExeContext* c, const char* program, int free, int wait) {
  if (!c || !program) return;
  SM_RunProgWithParamsPtr_Params p;
  memset(&p, 0, sizeof p);
  StrCopyN(p.program, program, sizeof p.program);
  p.free = free;
  p.wait = wait;
  // The params block travels as the id of the instance that owns it.
  const SM_ParamsHead* head = ActHead(c, c->paramsBlock);
  p.params = head ? head->self : 0;
  ActRedirect(c, PSM_ACT_RUN_PROGRAM_WITH_PARAMS_PTR, "RUN_PROGRAM_WITH_PARAMS_PTR", &p, sizeof p);
}

int SM_Over15000(uint32_t value) { return value > 15000u ? 1 : 0; }

int32_t SM_ColorBlend(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                      int32_t*) {
  SM_ColorBlend_Params* p = ActParams<SM_ColorBlend_Params>(c, params);
  if (!p || !ActHead(c, block)) return -1;
  Obj* owner = ActOwner(c, block);
  // The start colour is read on the first call and kept in the params record, which has to last
  // until the blend ends. If no colour can be read, the start values already in the record are
  // used.
  if (calls == 0) {
    float rgba[4];
    if (owner && ObjGetRGBA(owner, &rgba[0], &rgba[1], &rgba[2], &rgba[3]) == 0) {
      memcpy(p->start, rgba, sizeof rgba);
    }
  }
  // Handled before the division below, which a duration of 0 would break.
  if (p->duration == 0) {
    ObjSetRGBA(owner, 0, p->target[0], p->target[1], p->target[2], p->target[3]);
    return PSM_NEXT;
  }
  // With 100 of 400 ms gone f is 0.25, and a component going from 0.2 to 1.0 stands at 0.4.
  const float f = ms <= 0 ? 0.0f : static_cast<float>(ms) / static_cast<float>(p->duration);
  if (f < 1.0f) {
    float v[4];
    for (int i = 0; i < 4; i++) v[i] = p->start[i] + f * (p->target[i] - p->start[i]);
    ObjSetRGBA(owner, 0, v[0], v[1], v[2], v[3]);
    return PSM_STAY;
  }
  // The target is set exactly, so a late call, say 416 of 400 ms, does not overshoot it.
  ObjSetRGBA(owner, 0, p->target[0], p->target[1], p->target[2], p->target[3]);
  return PSM_NEXT;
}

// ---- Glow textures -----------------------------------------------------------------------------

static uint8_t ColourByte(float v) {
  // 0.5 becomes 128; 1.0 gives 255.5, which the upper clamp turns into 255 before the cast.
  const float b = v * 255.0f + 0.5f;
  if (!(b > 0.0f)) return 0;  // NaN and below
  if (b >= 255.0f) return 255;
  return static_cast<uint8_t>(b);
}

void ActGlowTextureName(const float rgba[4], char name[SM_NAME_SIZE], uint8_t bytes[4]) {
  uint8_t b[4];
  for (int i = 0; i < 4; i++) b[i] = ColourByte(rgba[i]);
  // Opaque red becomes "GlowTex0xff0000ff". Colours that round to the same four bytes share one
  // name and so one texture.
  snprintf(name, SM_NAME_SIZE, "GlowTex0x%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  if (bytes) memcpy(bytes, b, sizeof b);
}

uint32_t ActGlowTexture(const float rgba[4]) {
  if (!rgba) return 0;
  char name[SM_NAME_SIZE];
  uint8_t bytes[4];
  ActGlowTextureName(rgba, name, bytes);
  ResNode* res = nullptr;
  uint32_t texture = 0;
  // An image found without a texture stays in res; the creation below is then skipped and the
  // image is only filled and uploaded.
  if (ResImgFindByName(name, &res, &texture) == 0 && texture) return texture;
  // Without a GL driver (before the window opens) no texture can be made.
  if (!gGL->GenTextures) return 0;
  if (!res && (imgCreate(&res, name, 1, 1, 1, 0, 4) != 0 || !res || !res->data)) {
    GameLog("ActGlowTexture(): the image %s could not be made\n", name);
    return 0;
  }
  uint8_t* pixels = res->data ? ImgPixels(res->data) : nullptr;
  if (!pixels) return 0;
  // The pixel has to be in place before the upload reads it.
  memcpy(pixels, bytes, sizeof bytes);
  if (imgUpload(res, 0, 0) != 0) {
    GameLog("ActGlowTexture(): the image %s could not be uploaded\n", name);
    return 0;
  }
  texture = ImgPayloadU32(res->data, packfmt::kImgTexture);
  // Set once when the texture is made, since later calls return at the look-up. The 2D binding is
  // left at 0, not at what was bound before.
  if (texture) {
    gGL->BindTexture(GL_TEXTURE_2D, texture);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gGL->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gGL->BindTexture(GL_TEXTURE_2D, 0);
  }
  return texture;
}

int ActAttachmentBake(Obj* att) {
  if (!att || att->lnk.sub != OBJSUB_ATTACHMENT) return -1;
  Obj* t = nullptr;
  ObjCreateUnlinked(&t, OBJSUB_TRANSFORM, sizeof(ObjTransform));
  if (Obj* v = ObjFindChildVel(att)) ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(v));
  if (Obj* kan = ObjFindChildKan(att)) ObjKanUpdate(kan, 0);
  ObjAttachmentUpdate(att);
  if (t) {
    // The place in the list and the matrix both come from the attachment, so this must be done
    // before it is killed.
    IListInsertAfter(&att->lnk, &t->lnk);
    // Set twice: the place before is the same, so the fixed transform starts at rest (its
    // velocity is the change between the two).
    const Mat34& m = reinterpret_cast<ObjMotion*>(att)->motion.matrix;
    ObjTransformSet(t, &m);
    ObjTransformSet(t, &m);
  }
  ObjKill(att);
  return t ? 0 : -1;
}

// The object update: once a frame every live object of the main root list is updated once, in
// tree order, by its subtype's step (objects/obj.h ObjSubtypeOps). Objects created during the
// update are picked up by further passes (at most five); a pass during which no list changed is
// the last (core/ilist.h IListChanges). Also the steps decided here: function
// and text objects, and joining or leaving the render view.
// Depends on: core, objects/obj, objects/objcolact (the actors' frame start).
#pragma once
#include "objects/obj.h"

int ObjUpdateAll(int flag);
// Updates one child list (recursively) with its owner as the parent; the number updated.
int ObjUpdateList(IListNode* head, Obj* parent, int cameraCount);
void ObjUpdateOne(Obj* obj, Obj* parent);

// Makes an object drawable in its camera slot's render view (state bit 0x1), or hidden.
void ObjMakeDrawable(Obj* obj, int camSlot);
void ObjMakeHidden(Obj* obj, int camSlot);

// Text display objects re-render their text on every update while on.
void ObjSetTextForceRender(int on);
int ObjGetTextForceRender();
// A function that resource instantiation and model creation call for every display object they
// create; none by default.
typedef void (*ObjCreateHook)(Obj* obj);
void ObjSetCreateHook(ObjCreateHook hook);
ObjCreateHook ObjGetCreateHook();

// Function objects (OBJSUB_FUNC).
enum { OBJFUNC_DRAWABLE = 0x1 };
struct ObjFunc {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  void* function;  // call kind 1 void(), 2 void(Obj*), 3 void(Obj*, void*)
  uint8_t callKind;
  uint32_t flags;
};
void ObjFuncStep(Obj* obj, Obj* parent, int camSlot);
// Calls the function by its call kind (1 no argument, 2 the object, 3 the object and null; any
// other kind calls nothing); nothing without a function.
void ObjFuncCall(ObjFunc* f);
void ObjTextStep(Obj* obj, Obj* parent, int camSlot);
// A text object (OBJSUB_TEXT) as the render lists draw it: its text and its box in window
// pixels.
struct ObjText {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  const char* text;
  int16_t x, y, width, height;
};

// How display objects look and whether they collide: colour and alpha with an operation kind, the
// blend kind, the eight texture slots, the shader program, the outline and the render options,
// and the collision children they test against the collision actors. The operations of the
// appearance and collision actions, the hit effects, the GUI text code and the game.
// Depends on: core (the game log, text), objects/obj, objects/dispres, objects/dispsetup
// (preparing before a slot changes), objects/objdispgui (text quads' own payload),
// objects/objmodel (collision objects and their payloads), objects/objquery (cameras),
// objects/objvel (render views), objects/res (images and programs by name); the renderer's
// list choice through ObjRenderServices.
#pragma once
#include <stdint.h>

#include "objects/obj.h"

struct ResNode;

// A colour or alpha argument of this value leaves the component as it is (the float value of the
// integer 0x7FC00000).
constexpr float OBJ_COLOUR_UNCHANGED = 2143289344.0f;

enum {
  OBJ_COLOUR_SET = 0,
  OBJ_COLOUR_ADD = 1,
  OBJ_COLOUR_SUB = 2,
  OBJ_COLOUR_MUL = 3,
  OBJ_COLOUR_DIV = 4,
};

// The colour of a display object (alpha 1.0 while it is opaque), or of the first display object
// depth-first (8 levels) under a group or GUI-layout object; each output optional. 0, -1.
int ObjGetRGBA(Obj* obj, float* r, float* g, float* b, float* a);
// Combines each component that is not OBJ_COLOUR_UNCHANGED by the kind (0..4) into a display
// object's colour, or into that of every display object (8 levels) under a group or GUI-layout
// object; an alpha below 1.0 makes an opaque object blended (kind 1). -1 for a kind outside
// 0..4 (nothing changed), null or another subtype; else 0.
int ObjSetRGBA(Obj* obj, int kind, float r, float g, float b, float a);
// Alpha (added with add) and blend kind of a display object and, with recurse, of every display
// object below it. 0.
int ObjSetAlpha(Obj* obj, int blendKind, float alpha, int add, int recurse);
// The three colour components of a display object and, with recurse, of every one below it. 0.
int ObjSetRGB(Obj* obj, const float rgb[3], int recurse);

// Texture slot 0..7 = the GL texture of the image of that name (0 when there is none; a text
// quad's own payload takes it too): -1 for a null object or name, another subtype or a bad slot,
// else the image look-up's result.
int ObjDispResSetTex(Obj* obj, int slot, const char* imageName);
// The slot = the image "blank": 0, -1.
int ObjDispResSetBlankTex(Obj* obj, int slot);
// The slot = the display resource's own texture of it: 0, -1, -2 without a resource or payload.
int ObjDispResRestoreTex(Obj* obj, int slot);
// dst's slot = src's slot: 0, -1.
int ObjDispResCopyTex(Obj* dst, int dstSlot, Obj* src, int srcSlot);
// 1 for the four programs whose objects carry display flags 0x100 and 0x200 ("shader7",
// "shader37" and their skinned variants), else 0 (also for null).
int ObjDispResSingledOutProgram(const ResNode* program);
// The shader program of that name ("<name>_sk" for a skinned object); a name that finds none
// changes nothing. An object drawn with "shader7", "shader37" or their skinned variants carries
// display flags 0x100 and 0x200, any other does not; one in the render lists joins them anew.
// -1 for a null name or object or another subtype, else 0.
int ObjDispResSetProgram(const char* name, Obj* obj);
// The word at byte 132 of the display resource's pack payload: 0 without one.
uint32_t ObjDispResGetPayloadWord(Obj* obj);

// Outline on (width value1, then the outline colour and the fill colour's red, green and blue
// from values2to8; the fill alpha 0) or off; the object leaves its view's lists and joins them
// again (not when it lies in no camera range). 0, -1 for null or another subtype.
int ObjDispResSetOutline(Obj* obj, int on, const float values2to8[7], float value1);
// Render options of a display object (mode bits 0x1000 / 0x2000 / 0, 0x100000 for b, 0x20 for c,
// 0x40 for d), or of every display object below another object that is not itself inside a
// display object. The number of display objects changed.
int ObjDispResSetRenderOptions(Obj* obj, uint32_t mode, int b, int c, int d);

// Collision children: kills the OBJSUB_COLRES children (and switches the display object's and,
// for a display-group owner, its members' collision flags off): the number killed.
int ObjKillColRes(Obj* obj);
// Switches collision off / on for a display object (its group's members too) or a collision
// object: the collision children's disabled bit and the display flags 0x1 and 0x2. 0, -1.
int ObjColOff(Obj* obj);
int ObjColOn(Obj* obj);
// Stores value in the per-group byte of the hit-box group named partName (with case) of every
// hit-box collision child (or of the collision object itself); a display-group owner passes it
// to its members. 0, -1.
int ObjColResSetPartFlag(Obj* obj, const char* partName, uint8_t value);

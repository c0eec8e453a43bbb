// Resource instantiation: turns loaded resources into objects (display resources into display
// objects, collision meshes into collision objects, ground meshes into ground objects, lights
// into light objects), steered by their name parameters; and the shader-program choice and the
// texture-scroll set-up that display objects use.
// Depends on: core (hash tables, the game log), objects (object tree, resources, display
// objects, models, ground objects, lights, programs, velocity channels, object groups).
#pragma once
#include <stdint.h>

#include "core/ilist.h"

struct Obj;
struct ResNode;

// What instantiation needs of the layers above and of modules not built here, filled by the top
// layer (tests fill it too). A null member logs once that the step is not available and skips it.
//   windSetup      the wind-lean set-up of a display object from its display resource
//   terrainApply   a terrain definition applied to a display object
struct ResInstServices {
  int (*windSetup)(Obj* obj, ResNode* disp);
  int (*terrainApply)(Obj* obj, const char* definition);
};
ResInstServices* ResInstGetServices();

enum { RESINST_IMMEDIATE = 0x1 };  // make display objects even when they name a create trigger

// "group.pattern": the first matching member, placed after position (null: the insertion
// point): 0, the negative result, 1 unknown group, 2 nothing matched. "name": a group object
// named so (returned through outGroup) holding every matching top-level resource: 0 or the
// first negative result.
// The member of a resource group with that name and subtype (ResFind from the group's first
// child); null for no group, no members or no match.
ResNode* ResGroupMember(ResNode* group, const char* name, int sub);
// The resource a resource is a child of, or null.
ResNode* ResParentGroup(ResNode* res);

int ResInstantiate(const char* name, IListNode* position, uint32_t options, Obj** outGroup);
int ResInstantiateDefault(const char* name);
int ResInstantiateAtMarker(const char* name, const char* pattern);
int ResInstantiateAtCam(const char* name, int camera, int last);

ResNode* ResChooseShader(ResNode* res);
int ResCheckShader(const char* shaderName, ResNode* res);
int ResSetupUvAnim(Obj* displayObject);

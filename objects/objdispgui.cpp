// Image and text quads: display objects with an embedded display resource.
#include "objects/objdispgui.h"

static ObjDispGuiServices gServices;

ObjDispGuiServices* ObjDispGuiGetServices() { return &gServices; }

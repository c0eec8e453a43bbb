// GUI layout files: reading templates, item definitions, layouts and imports into the store.
#include "ui/czqguifile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/xmltree.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdtvalue.h"
#include "render/rstate.h"
#include "ui/czqgui_lib.h"

// Walks the XML tree of a layout file and turns its elements into templates, item definitions and
// placed items in the store, following imports recursively. czqgui_LoadLayoutFile gets the tree,
// puts the path on the chain and hands the top elements to their readers. A reader settles the
// identity first, then the namespace map, then the attributes, expanding templates in place. An
// import loads another file through the same function, with a context whose state tells the
// readers which elements to take. A template has to be read before an element that uses it. The
// chain is file-wide state, so loads must not overlap.
static const int kNameMax = CZQG_NAME_SIZE - 1;

// ---- The chain of files being read ------------------------------------------------------------

// Paths of the files being read, outermost first: an import of one of them would never end.
static const char* gChain[CZQG_IMPORT_DEPTH_MAX + 1];
// Number of paths in use in gChain; back to its earlier value when a load returns.
static int gChainDepth;

// Compares the text of the paths, so it recognises a file only under the same resolved spelling.
static bool InChain(const char* path) {
  for (int i = 0; i < gChainDepth; i++) {
    if (strcmp(gChain[i], path) == 0) return true;
  }
  return false;
}

// ---- Small helpers ----------------------------------------------------------------------------

int czqgui_MapNamespace(char* ns, const List* map) {
  // An empty namespace is never mapped, so an imported element without any namespace counts as
  // unmapped and its reader refuses it.
  if (!ns || !ns[0] || !map) return 0;
  for (ListNode* n = map->head; n; n = n->next) {
    const CzqguiNamespacePair* pair = static_cast<const CzqguiNamespacePair*>(n->data);
    if (strcmp(pair->source, ns) == 0) {
      // The buffer must have room for CZQG_NAME_SIZE characters. The first match ends the search,
      // so targets are not mapped again: with a to b and b to c in the map, "a" becomes "b".
      memmove(ns, pair->target, strlen(pair->target) + 1);
      return 1;
    }
  }
  return 0;
}

int czqgui_ReadNamespacePair(NTreeNode* element, CzqguiNamespacePair* pair) {
  const char* source = XmlNodeAttribute(element, "sourceNamespace");
  const char* target = XmlNodeAttribute(element, "targetNamespace");
  // Both attributes are required before anything is written, so on -1 the pair is left untouched.
  if (!source || !target || !pair) return -1;
  CzqgCopy(pair->source, source, kNameMax);
  CzqgCopy(pair->target, target, kNameMax);
  return 0;
}

// Treats both arguments as a source name followed directly by a target name, the layout of
// CzqguiNamespacePair. strncmp stops at the terminator, so leftover bytes behind a short name do
// not affect the result.
int czqgui_PairEquals(const void* record, const void* key) {
  if (!record || !key) return 0;
  const char* a = static_cast<const char*>(record);
  const char* b = static_cast<const char*>(key);
  return strncmp(a, b, CZQG_NAME_SIZE) == 0 &&
                 strncmp(a + CZQG_NAME_SIZE, b + CZQG_NAME_SIZE, CZQG_NAME_SIZE) == 0
             ? 1
             : 0;
}

int czqgui_ReadIdentity(NTreeNode* element, char* ns, char* name, char* part, int* override_) {
  // Without a "namespace" attribute ns keeps what the caller put there, which is how an element
  // inherits the namespace around it; ns must therefore hold a terminated string beforehand.
  if (const char* v = XmlNodeAttribute(element, "namespace")) CzqgCopy(ns, v, kNameMax);
  char full[CZQG_NAME_SIZE];
  CzqgCopy(full, XmlNodeAttribute(element, "name"), kNameMax);
  // Splits at the first dot: "button.bg" gives name "button" and part "bg", and "a.b.c" gives "a"
  // and "b.c". The part is copied before the dot is overwritten. Callers that pass no part still
  // get the name cut at the dot.
  char* dot = strchr(full, '.');
  if (part) CzqgCopy(part, dot ? dot + 1 : "", kNameMax);
  if (dot) *dot = '\0';
  CzqgCopy(name, full, kNameMax);
  if (override_) {
    const char* v = XmlNodeAttribute(element, "override");
    *override_ = v ? atoi(v) : 0;
  }
  return 0;
}

// ---- Attributes -------------------------------------------------------------------------------

// The templates being expanded, innermost last: a template met again would expand without end.
struct Expansion {
  // Points at the names inside the template table's records, so templates must not be removed
  // during an expansion.
  const char* names[CZQG_TEMPLATE_DEPTH_MAX];
  int depth;
  // Keeps the log to one message per element, however many templates are skipped.
  bool logged;
};

static void ApplyOne(void* record, int role, const char* name, const char* value, Expansion* ex);

static void ApplyTemplates(void* record, int role, const char* value, Expansion* ex) {
  // strtok_r writes into its input, so the list is split in a copy; text past
  // CZQG_TEMPLATE_LIST_MAX characters is dropped.
  char list[CZQG_TEMPLATE_LIST_MAX + 1];
  CzqgCopy(list, value, CZQG_TEMPLATE_LIST_MAX);
  char* save = nullptr;
  // The position is kept in a local because ApplyOne can come back here for a nested list while
  // this one is half read.
  for (char* tok = strtok_r(list, " \n\t\r", &save); tok;
       tok = strtok_r(nullptr, " \n\t\r", &save)) {
    const CzqguiTemplate* t =
        static_cast<const CzqguiTemplate*>(HashTableGet(&gCZQG_Templates, tok, nullptr));
    if (!t) continue;
    // The depth test comes first and also keeps the push below inside names. Only templates still
    // being expanded count: if A names B and B names A, the inner A is skipped, while the list "A
    // A" applies A twice, since A is popped in between.
    bool cycle = ex->depth >= CZQG_TEMPLATE_DEPTH_MAX;
    for (int i = 0; i < ex->depth && !cycle; i++) cycle = strcmp(ex->names[i], t->name) == 0;
    if (cycle) {
      if (!ex->logged) {
        GameLog("czqgui_ApplyAttributes(): template %s expands into itself or too deep, skipped.\n",
                t->name);
      }
      ex->logged = true;
      continue;
    }
    ex->names[ex->depth++] = t->name;
    for (ListNode* n = t->attributes.head; n; n = n->next) {
      const CzqguiTemplateAttr* a = static_cast<const CzqguiTemplateAttr*>(n->data);
      ApplyOne(record, role, a->name, a->value, ex);
    }
    ex->depth--;
  }
}

static void ApplyData(CzqguiItem* item, const char* name, const char* value) {
  // Relies on the caller having checked for the "data." prefix; "data.pos.x" addresses the member
  // "pos.x".
  const char* path = strchr(name, '.') + 1;
  char member[CZQG_NAME_SIZE];
  CzqgCopy(member, path, kNameMax);
  // The type has to be known by now, so "datatype" must come before the "data." attributes, in the
  // element or in a template expanded earlier.
  if (!member[0] || !value[0] || !item->dataType[0]) return;
  // The record is allocated at the first member that is set and zeroed, so members without an
  // attribute read as zero. An item without "data." attributes gets no record here.
  if (!item->data) {
    uint32_t size = RTDT_GetTypeSize(&gRTDTParser, item->dataType);
    if (size == 0) return;
    item->data = MemAllocCzqgui(size);
    if (!item->data) return;
    memset(item->data, 0, size);
    item->dataLength = static_cast<int32_t>(size);
  }
  RTDT_SetMemberFromText(&gRTDTParser, item->dataType, member, item->data, value);
}

static void ApplyColor(float* color, const char* value) {
  unsigned int rgba = 0;
  // Text that is not "0x" plus hex digits leaves the colour as it was.
  if (strncmp(value, "0x", 2) != 0 || sscanf(value, "0x%8x", &rgba) != 1) return;
  // The highest byte goes to color[0]: 0xFF800000 gives 1.0, 128/255 (about 0.5), 0 and 0. Digits
  // are not padded, so "0xFF" is 0x000000FF and sets only color[3] to 1.
  for (int i = 0; i < 4; i++) color[i] = static_cast<float>((rgba >> (24 - 8 * i)) & 0xFF) / 255.0f;
}

// The position, rotation and scale attributes shared by parts and items.
static bool ApplyTransform(Vec3* pos, Vec3* rot, Vec3* scale, float* w, float* h, const char* name,
                           const char* value) {
  // The keys are built per axis, so "ypos", "yrot" and "yscale" go to component 1 of their
  // vectors. Indexing from x needs x, y and z to lie next to each other in Vec3.
  static const char* const kAxes[] = {"x", "y", "z"};
  // Converted before the name is known; text that is no number gives 0, which is stored only if
  // the name matches.
  float f = static_cast<float>(atof(value));
  for (int i = 0; i < 3; i++) {
    char key[16];
    snprintf(key, sizeof key, "%spos", kAxes[i]);
    if (strcmp(name, key) == 0) return (&pos->x)[i] = f, true;
    snprintf(key, sizeof key, "%srot", kAxes[i]);
    if (strcmp(name, key) == 0) return (&rot->x)[i] = f, true;
    snprintf(key, sizeof key, "%sscale", kAxes[i]);
    if (strcmp(name, key) == 0) return (&scale->x)[i] = f, true;
  }
  if (strcmp(name, "width") == 0) return *w = f, true;
  if (strcmp(name, "height") == 0) return *h = f, true;
  return false;
}

static void ApplyPart(CzqguiItemPart* p, const char* name, const char* value) {
  // The shared names are tried first; a true result means the attribute has been used up.
  if (ApplyTransform(&p->position, &p->rotation, &p->scale, &p->width, &p->height, name, value)) {
    return;
  }
  const int i = atoi(value);
  const float f = static_cast<float>(atof(value));
  if (strcmp(name, "type") == 0) {
    static const char* const kKinds[] = {"imageset", "disp5", "text", "clip"};
    // The kind is the index in kKinds, so "text" gives 2; an unknown type keeps the kind already
    // set.
    for (int k = 0; k < 4; k++) {
      if (strcmp(value, kKinds[k]) == 0) p->kind = k;
    }
  } else if (strcmp(name, "res") == 0) {
    CzqgCopy(p->res, value, kNameMax);
  } else if (strcmp(name, "col") == 0) {
    p->col = i;
  } else if (strcmp(name, "scroll") == 0) {
    p->scroll = i;
  } else if (strcmp(name, "scroll_speed") == 0) {
    p->scrollSpeed = f;
  } else if (strcmp(name, "scroll_border") == 0) {
    p->scrollBorder = f;
  } else if (strcmp(name, "scroll_pause") == 0) {
    p->scrollPause = i;
  } else if (strcmp(name, "color") == 0) {
    ApplyColor(p->color, value);
  } else if (strcmp(name, "skel") == 0) {
    p->skel = i;
  } else if (strcmp(name, "lightgrp") == 0) {
    p->lightgrp = i;
  } else if (strcmp(name, "program") == 0) {
    CzqgCopy(p->program, value, kNameMax);
  } else if (strcmp(name, "shader") == 0) {
    CzqgCopy(p->shader, value, kNameMax);
  } else if (strcmp(name, "blend") == 0) {
    p->blend = BlendTypeFromName(value);
  } else if (strcmp(name, "hjust") == 0) {
    // Any value other than "left" and "right" counts as centred; "vjust" below treats its values
    // in the same way.
    p->alignFlags |= strcmp(value, "left") == 0    ? CZQG_ALIGN_LEFT
                     : strcmp(value, "right") == 0 ? CZQG_ALIGN_RIGHT
                                                   : CZQG_ALIGN_HCENTRE;
  } else if (strcmp(name, "vjust") == 0) {
    p->alignFlags |= strcmp(value, "top") == 0      ? CZQG_ALIGN_TOP
                     : strcmp(value, "bottom") == 0 ? CZQG_ALIGN_BOTTOM
                                                    : CZQG_ALIGN_VCENTRE;
  }
}

static void ApplyItem(CzqguiItem* it, const char* name, const char* value) {
  if (ApplyTransform(&it->position, &it->rotation, &it->scale, &it->width, &it->height, name,
                     value)) {
    return;
  }
  if (strcmp(name, "program") == 0) {
    CzqgCopy(it->program, value, kNameMax);
  } else if (strcmp(name, "updatefunc") == 0) {
    CzqgCopy(it->updateFunc, value, kNameMax);
  } else if (strcmp(name, "datatype") == 0) {
    CzqgCopy(it->dataType, value, kNameMax);
  } else if (strncmp(name, "data.", 5) == 0) {
    // The prefix test above guarantees the dot that ApplyData looks for.
    ApplyData(it, name, value);
  }
}

static void ApplyLayout(CzqguiLayout* l, const char* name, const char* value) {
  if (strcmp(name, "program") == 0) {
    CzqgCopy(l->program, value, kNameMax);
  } else if (strcmp(name, "updatefunc") == 0) {
    CzqgCopy(l->updateFunc, value, kNameMax);
  } else if (strcmp(name, "datatype") == 0) {
    CzqgCopy(l->dataType, value, kNameMax);
  }
}

static void ApplyOne(void* record, int role, const char* name, const char* value, Expansion* ex) {
  // Identity is read by czqgui_ReadIdentity. The test is also needed for templates, whose stored
  // attributes include their own "name".
  if (strcmp(name, "name") == 0 || strcmp(name, "namespace") == 0) return;
  if (strcmp(name, "template") == 0) {
    // Expansion happens at the place of the attribute, so what follows it in the element replaces
    // the template's values, and the template replaces what came before. With width="10"
    // template="T" and a T that sets width to 20, the result is 20.
    ApplyTemplates(record, role, value, ex);
  } else if (role == CZQG_ROLE_PART) {
    ApplyPart(static_cast<CzqguiItemPart*>(record), name, value);
  } else if (role == CZQG_ROLE_ITEM) {
    ApplyItem(static_cast<CzqguiItem*>(record), name, value);
  } else if (role == CZQG_ROLE_LAYOUT) {
    ApplyLayout(static_cast<CzqguiLayout*>(record), name, value);
  }
}

int czqgui_ApplyAttributes(NTreeNode* element, void* record, int role) {
  if (!element || !record) return -1;
  // Starts with an empty stack for each element, so cycle detection and the log flag do not carry
  // over.
  Expansion ex{};
  CzqgForEachAttribute(element, [&](const char* name, const char* value) {
    if (strcmp(name, "override") != 0) ApplyOne(record, role, name, value, &ex);
  });
  return 0;
}

// ---- Element readers --------------------------------------------------------------------------

int czqgui_ReadTemplate(NTreeNode* element, CzqguiImportContext* ctx) {
  // Outside an import templates are always read; within one, only a template import takes them.
  if (ctx && ctx->state != CZQG_IMPORT_TEMPLATES) return -1;
  char name[CZQG_NAME_SIZE], ns[CZQG_NAME_SIZE] = "";
  czqgui_ReadIdentity(element, ns, name, nullptr, nullptr);
  auto* t = static_cast<CzqguiTemplate*>(HashTableGet(&gCZQG_Templates, name, nullptr));
  if (t) {
    // A redefinition replaces the whole attribute list rather than merging with the old one, and
    // keeps the table's record.
    ListClear(&t->attributes);
  } else {
    CzqguiTemplate fresh;
    memset(&fresh, 0, sizeof fresh);
    strcpy(fresh.name, name);
    ListInit(&fresh.attributes);
    ListSetAllocator(&fresh.attributes, MemAllocCzqgui, MemFree);
    if (HashTableInsert(&gCZQG_Templates, name, &fresh, sizeof fresh) < 0) return -2;
    // The attributes have to go into the table's record, not into the local one used to create it.
    t = static_cast<CzqguiTemplate*>(HashTableGet(&gCZQG_Templates, name, nullptr));
  }
  int position = 0;
  CzqgForEachAttribute(element, [&](const char* attr, const char* value) {
    CzqguiTemplateAttr a;
    memset(&a, 0, sizeof a);
    // Numbers the attributes from 0 in document order, the order in which an expansion applies
    // them.
    a.position = position++;
    CzqgCopy(a.name, attr, kNameMax);
    CzqgCopy(a.value, value, kNameMax);
    ListPushBack(&t->attributes, &a, sizeof a);
  });
  return 0;
}

int czqgui_ReadItemDefEntry(NTreeNode* element, const char* ns, int override_,
                            CzqguiImportContext* ctx) {
  CzqguiItemPart part;
  czqgui_DefaultPart(&part);
  char space[CZQG_NAME_SIZE], def[CZQG_NAME_SIZE];
  // Starts from the enclosing namespace, which the element's own attribute may replace.
  CzqgCopy(space, ns, kNameMax);
  czqgui_ReadIdentity(element, space, def, part.name, nullptr);
  // One of the two names is enough: ".bg" has an empty definition name and is accepted.
  if (!def[0] && !part.name[0]) return -4;
  // During an item import the namespace must be a source in the map and is rewritten here, before
  // storing. With "base" mapped to "hud", an entry "button.bg" from "base" is stored under "hud".
  if (ctx && (ctx->state != CZQG_IMPORT_ITEMS || !czqgui_MapNamespace(space, &ctx->map))) {
    return -5;
  }
  czqgui_ApplyAttributes(element, &part, CZQG_ROLE_PART);
  if (override_) {
    czqgui_ItemDefPutPart(space, def, &part);
  } else {
    czqgui_ItemDefAddPart(space, def, &part);
  }
  return 0;
}

int czqgui_ReadLayoutItem(NTreeNode* element, const char* ns, const char* layout, int override_,
                          CzqguiImportContext* ctx) {
  CzqguiItem item;
  czqgui_DefaultItem(&item);
  CzqgCopy(item.nameSpace, ns, kNameMax);
  czqgui_ReadIdentity(element, item.nameSpace, item.name, nullptr, nullptr);
  if (!item.name[0]) return -2;
  // An imported item is placed in the importing context's target layout, so the layout name passed
  // in is dropped. This and the namespace test come before the attributes, so a refused item has
  // not allocated data through them.
  if (ctx) {
    if (ctx->state != CZQG_IMPORT_LAYOUT || !czqgui_MapNamespace(item.nameSpace, &ctx->map)) {
      return -3;
    }
    layout = ctx->targetLayout;
  }
  czqgui_ApplyAttributes(element, &item, CZQG_ROLE_ITEM);
  if (override_) {
    czqgui_LayoutPutItem(layout, &item);
  } else {
    czqgui_LayoutAddItem(layout, &item);
  }
  // The data record that ApplyData may have allocated belongs to this function and is released
  // after the store call, on both branches.
  MemFree(item.data);
  return 0;
}

int czqgui_ReadGroupChildren(const char* ns, const char* layout, int override_, NTreeNode* group,
                             CzqguiImportContext* ctx) {
  int rc = 0;
  // The children's results are ignored, so one bad entry does not stop the group. A nested
  // "layout" or "czqgui" does stop it, but what was read before stays in the store.
  CzqgForEachElement(group, [&](NTreeNode* child) {
    if (CzqgIsElement(child, "layout") || CzqgIsElement(child, "czqgui")) {
      rc = -1;
      return false;
    }
    if (CzqgIsElement(child, "template")) {
      czqgui_ReadTemplate(child, ctx);
    } else if (CzqgIsElement(child, "item")) {
      // A null layout means the group stands at file level, where an "item" is a definition entry;
      // inside a layout it is a placed item.
      if (layout) {
        czqgui_ReadLayoutItem(child, ns, layout, override_, ctx);
      } else {
        czqgui_ReadItemDefEntry(child, ns, override_, ctx);
      }
    }
    return true;
  });
  return rc;
}

// A "czqgui" group: its own namespace (default: the enclosing one) and override flag.
static void ReadGroup(NTreeNode* group, const char* ns, const char* layout,
                      CzqguiImportContext* ctx) {
  if (!CzqgHasElementChildren(group)) return;
  // czqgui_ReadIdentity always writes a name, so it needs a buffer even though a group's name
  // plays no part.
  char space[CZQG_NAME_SIZE], unused[CZQG_NAME_SIZE];
  CzqgCopy(space, ns, kNameMax);
  int override_ = 0;
  czqgui_ReadIdentity(group, space, unused, nullptr, &override_);
  czqgui_ReadGroupChildren(space, layout, override_, group, ctx);
}

int czqgui_ReadLayout(NTreeNode* element, const char* fileNs, CzqguiImportContext* ctx) {
  char ns[CZQG_NAME_SIZE], name[CZQG_NAME_SIZE];
  CzqgCopy(ns, fileNs, kNameMax);
  czqgui_ReadIdentity(element, ns, name, nullptr, nullptr);
  if (!name[0]) return -2;
  // The layout is fetched before its children are read, because they refer to it by name.
  CzqguiLayout* layout = czqgui_GetLayout(name, 1);
  if (!layout) return -2;
  czqgui_ApplyAttributes(element, layout, CZQG_ROLE_LAYOUT);
  CzqgForEachElement(element, [&](NTreeNode* child) {
    if (CzqgIsElement(child, "czqgui")) {
      ReadGroup(child, ns, name, ctx);
    } else if (CzqgIsElement(child, "import")) {
      // Inside a layout item definitions cannot be imported; at file level, layout items cannot.
      czqgui_ReadImport(child, name, CZQG_ALLOW_TEMPLATE | CZQG_ALLOW_LAYOUT, ctx);
    } else if (CzqgIsElement(child, "template")) {
      czqgui_ReadTemplate(child, ctx);
    } else if (CzqgIsElement(child, "item")) {
      // Items placed directly in a layout do not override; only a "czqgui" group can pass that
      // flag.
      czqgui_ReadLayoutItem(child, ns, name, 0, ctx);
    }
    return true;
  });
  return 0;
}

static int FindLayoutFile(const char* file, char* out, int size) {
  return FileAccess_FindFile("CZQG_LAYOUTS", nullptr, file, out, size);
}

int czqgui_ReadImport(NTreeNode* element, const char* targetLayout, int allowed,
                      CzqguiImportContext* outer) {
  // A nested import can only continue the kind of import it is found in, whatever the caller
  // allowed: while items are being imported, a nested template import is refused.
  if (outer) {
    allowed = outer->state == CZQG_IMPORT_TEMPLATES ? CZQG_ALLOW_TEMPLATE
              : outer->state == CZQG_IMPORT_ITEMS   ? CZQG_ALLOW_ITEM
              : outer->state == CZQG_IMPORT_LAYOUT  ? CZQG_ALLOW_LAYOUT
                                                    : 0;
  }
  CzqguiImportContext ctx;
  memset(&ctx, 0, sizeof ctx);
  const char* type = XmlNodeAttribute(element, "type");
  const char* location = XmlNodeAttribute(element, "layoutLocation");
  if (!type) type = "";
  // A type that is unknown or not allowed here leaves the state at CZQG_IMPORT_NONE, which is
  // turned down below.
  if (strcmp(type, "template") == 0 && (allowed & CZQG_ALLOW_TEMPLATE)) {
    ctx.state = CZQG_IMPORT_TEMPLATES;
  } else if (strcmp(type, "item") == 0 && (allowed & CZQG_ALLOW_ITEM)) {
    ctx.state = CZQG_IMPORT_ITEMS;
  } else if (strncmp(type, "layout:", 7) == 0 && (allowed & CZQG_ALLOW_LAYOUT)) {
    ctx.state = CZQG_IMPORT_LAYOUT;
    // Skips the seven characters of "layout:", so "layout:main" gives "main".
    CzqgCopy(ctx.sourceLayout, type + 7, kNameMax);
  }
  if (!location || !location[0]) return -1;
  char path[FILEACCESS_PATH_MAX];
  // Templates have no namespace, so this kind needs no map. The map stays empty, which is why it
  // has no allocator and is not cleared.
  if (ctx.state == CZQG_IMPORT_TEMPLATES) {
    int rc = FindLayoutFile(location, path, sizeof path);
    if (rc < 0) return rc;
    if (InChain(path)) return -1;
    ListInit(&ctx.map);
    return czqgui_LoadLayoutFile(path, &ctx);
  }
  if (ctx.state == CZQG_IMPORT_LAYOUT && (!ctx.sourceLayout[0] || !targetLayout)) return -3;
  if (ctx.state == CZQG_IMPORT_NONE) return -2;
  if (targetLayout) CzqgCopy(ctx.targetLayout, targetLayout, kNameMax);

  ListInit(&ctx.map);
  ListSetAllocator(&ctx.map, MemAllocCzqgui, MemFree);
  CzqguiNamespacePair pair;
  // A pair on the import element itself takes precedence; "map" children are then not read.
  if (czqgui_ReadNamespacePair(element, &pair) == 0) {
    // Joins the two maps: if this import maps a to b and the outer one b to c, the pair becomes a
    // to c. A target the outer map does not list refuses the import.
    if (outer && !czqgui_MapNamespace(pair.target, &outer->map)) return -5;
    ListPushBack(&ctx.map, &pair, sizeof pair);
  } else {
    if (outer) return -6;
    CzqgForEachElement(element, [&](NTreeNode* child) {
      CzqguiNamespacePair p;
      if (!CzqgIsElement(child, "map") || czqgui_ReadNamespacePair(child, &p) != 0) return true;
      for (ListNode* n = ctx.map.head; n; n = n->next) {
        // The first pair for a source wins; later duplicates are skipped.
        if (strcmp(static_cast<CzqguiNamespacePair*>(n->data)->source, p.source) == 0) return true;
      }
      ListPushBack(&ctx.map, &p, sizeof p);
      return true;
    });
    if (ctx.map.count == 0) return -7;
  }
  int rc = 0;
  if (FindLayoutFile(location, path, sizeof path) == 0) {
    if (InChain(path)) {
      rc = -1;
    } else {
      czqgui_LoadLayoutFile(path, &ctx);
    }
  }
  // The map must last for the whole load, since the readers and nested imports use it through the
  // context.
  ListClear(&ctx.map);
  return rc;
}

// ---- Files ------------------------------------------------------------------------------------

// The parsed tree of a file, from the cache or read and parsed now (*parsedLength > 0).
static XmlTree* GetTree(const char* path, int* parsedLength, XmlTree* scratch) {
  *parsedLength = 0;
  // On a hit the length stays 0, which the caller returns as the sign of a cached tree.
  if (auto* cached = static_cast<XmlTree*>(HashTableGet(&gCZQG_FileXmlTrees, path, nullptr))) {
    return cached;
  }
  void* text = nullptr;
  int length = 0;
  if (FileAccess_LoadPath("CZQG_LAYOUTS", path, &text, &length, MemAllocCzqgui, MemFree, 0) < 0) {
    return nullptr;
  }
  memset(scratch, 0, sizeof *scratch);
  XmlTreeParseMemory(static_cast<const char*>(text), length, scratch, MemAllocCzqgui, MemFree);
  MemFree(text);
  *parsedLength = length;
  // After a successful insert the nodes belong to the cached record, so the scratch copy must not
  // be freed. The caller tells the cases apart by comparing the returned pointer with its scratch.
  if (HashTableInsert(&gCZQG_FileXmlTrees, path, scratch, sizeof *scratch) == 0) {
    return static_cast<XmlTree*>(HashTableGet(&gCZQG_FileXmlTrees, path, nullptr));
  }
  return scratch;  // not cached: freed after this read
}

int czqgui_LoadLayoutFile(const char* path, CzqguiImportContext* ctx) {
  if (!path || !path[0]) return -2;
  if (InChain(path)) return -1;
  // Equality is still allowed because gChain has one slot more than the limit: the outermost file
  // plus eight nested imports fill indexes 0 to 8.
  if (gChainDepth > CZQG_IMPORT_DEPTH_MAX) {
    GameLog("czqgui_LoadLayoutFile(): imports nested deeper than %d at %s, skipped.\n",
            CZQG_IMPORT_DEPTH_MAX, path);
    return -1;
  }
  XmlTree scratch;
  int length = 0;
  XmlTree* tree = GetTree(path, &length, &scratch);
  NTreeNode* root = XmlTreeRoot(tree);
  if (!root) {
    if (tree == &scratch) XmlTreeFree(&scratch);
    return -1;
  }
  char fileNs[CZQG_NAME_SIZE] = "";
  // The same condition as in CzqgForEachTopElement: only a "body" that is a mere container gives
  // its namespace to the elements inside.
  if (CzqgIsElement(root, "body") && CzqgHasElementChildren(root)) {
    CzqgCopy(fileNs, XmlNodeAttribute(root, "namespace"), kNameMax);
  }
  // Pushed after the early returns, so those need no pop. Only the pointer is kept; the caller's
  // path buffer must live until this load ends.
  gChain[gChainDepth++] = path;
  const int state = ctx ? ctx->state : CZQG_IMPORT_NONE;
  CzqgForEachTopElement(root, [&](NTreeNode* e) {
    if (CzqgIsElement(e, "czqgui")) {
      // Groups are entered for every kind of import; the readers inside refuse what the context
      // does not want.
      ReadGroup(e, fileNs, nullptr, ctx);
    } else if (CzqgIsElement(e, "import")) {
      czqgui_ReadImport(e, nullptr, CZQG_ALLOW_TEMPLATE | CZQG_ALLOW_ITEM, ctx);
    } else if (CzqgIsElement(e, "template")) {
      czqgui_ReadTemplate(e, ctx);
    } else if (CzqgIsElement(e, "item")) {
      if (!ctx || state == CZQG_IMPORT_ITEMS) czqgui_ReadItemDefEntry(e, fileNs, 0, ctx);
    } else if (CzqgIsElement(e, "layout")) {
      // A template import visits layouts too, since they can hold templates and template imports
      // of their own. An item import has nothing to take from them.
      if (!ctx || state == CZQG_IMPORT_TEMPLATES || state == CZQG_IMPORT_LAYOUT) {
        czqgui_ReadLayout(e, fileNs, ctx);
      }
    }
    return true;
  });
  gChainDepth--;
  // Cached trees stay for later reads; only one that could not be cached is released here.
  if (tree == &scratch) XmlTreeFree(&scratch);
  return length;
}

int czqgui_LoadLayoutByName(const char* file, CzqguiImportContext* ctx) {
  char path[FILEACCESS_PATH_MAX];
  int rc = FindLayoutFile(file, path, sizeof path);
  if (rc < 0) return rc;
  return czqgui_LoadLayoutFile(path, ctx);
}

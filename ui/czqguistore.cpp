// The GUI layout store and the start-up, reload and shutdown of the GUI layout system.
#include "ui/czqguistore.h"

#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "core/xmltree.h"
#include "ui/czqgui_lib.h"
#include "ui/czqguifile.h"
#include "ui/czqguiimage.h"

// Holds the GUI definitions in hash tables and manages their life from start-up through reload to
// shutdown. Initialisation creates the tables, then walks the image-set files and the layout files
// to fill them. A layout lists placed items, which refer by namespace and name to item
// definitions, and these hold lists of parts. The tables keep copies of the layouts and
// definitions, but list nodes and item data blocks are separate allocations that have to be freed
// before their table is cleared. Update functions are registered by code, so they survive a reload
// and are dropped only at shutdown.
HashTable gCZQG_Layouts;
HashTable gCZQG_UpdateFuncs;
HashTable gCZQG_Namespaces;
HashTable gCZQG_Templates;
HashTable gCZQG_FileXmlTrees;

static int gFailTable;
static int gFailCode;

// Makes CreateTables use this code in place of creating one table, counted from 1 in the order of
// kTables: 2 is gCZQG_Layouts. A negative code stops the creation there. Table 0, the starting
// value, matches none, and the setting lasts until the next call.
void czqgui_FailTableCreation(int table, int code) {
  gFailTable = table;
  gFailCode = code;
}

// A name as the store keeps it: at most 63 characters.
struct Name {
  char text[CZQG_NAME_SIZE];
  // Insertion and lookup both go through this cut, so a 70-character name is still found; two
  // names that share their first 63 characters are the same key.
  explicit Name(const char* s) { CzqgCopy(text, s, CZQG_NAME_SIZE - 1); }
  // The pointer lives only as long as the Name. A temporary passed to a call lasts until that full
  // expression ends, so the result must not be stored.
  operator const char*() const { return text; }
};

void czqgui_DefaultPart(CzqguiItemPart* part) {
  // Everything not set below is zero, including position.z, which makes Place hand out the running
  // depth for the part.
  memset(part, 0, sizeof *part);
  strcpy(part->shader, "shader0");
  part->scale = Vec3{1.0f, 1.0f, 1.0f};
  for (float& c : part->color) c = 1.0f;
  part->col = 1;
  part->scrollSpeed = 0.025f;
  part->scrollBorder = 5.0f;
  part->scrollPause = 500;
}

void czqgui_DefaultItem(CzqguiItem* item) {
  // Scale starts at 1; no data block is attached until a caller sets one.
  memset(item, 0, sizeof *item);
  item->scale = Vec3{1.0f, 1.0f, 1.0f};
}

static void InitList(List* list) {
  ListInit(list);
  // Nodes come from the GUI allocator and go back through MemFree, which has to be in place before
  // the first push.
  ListSetAllocator(list, MemAllocCzqgui, MemFree);
}

// ---- Item definitions ---------------------------------------------------------------------------

static CzqguiItemDef* FindDef(const char* ns, const char* name) {
  if (!ns || !name) return nullptr;
  // The result points into the table's own copy, so changes through it change the stored
  // definition, and it is invalid once the definition is removed.
  return static_cast<CzqguiItemDef*>(
      HashTable2DGet(&gCZQG_Namespaces, Name(ns), Name(name), nullptr));
}

List* czqgui_GetItemDef(const char* ns, const char* name) {
  CzqguiItemDef* def = FindDef(ns, name);
  return def ? &def->parts : nullptr;
}
List* czqgui_GetItemDef(const char* name) { return czqgui_GetItemDef("", name); }

CzqguiItemDef* czqgui_GetOrCreateItemDef(const char* ns, const char* name) {
  if (!ns || !name) return nullptr;
  if (CzqguiItemDef* def = FindDef(ns, name)) return def;
  CzqguiItemDef def;
  memset(&def, 0, sizeof def);
  CzqgCopy(def.name, name, CZQG_NAME_SIZE - 1);
  InitList(&def.parts);
  // The table copies the definition while its part list is still empty, so no node is shared with
  // the local variable. The stored copy is then looked up, since the local one ends with this
  // function.
  if (HashTable2DInsert(&gCZQG_Namespaces, Name(ns), def.name, &def, sizeof def) < 0) {
    return nullptr;
  }
  return FindDef(ns, name);
}

int czqgui_ItemDefAddPart(const char* ns, const char* name, const CzqguiItemPart* part) {
  CzqguiItemDef* def = part ? czqgui_GetOrCreateItemDef(ns, name) : nullptr;
  // Always appends, so calling twice with one name gives two parts; czqgui_ItemDefPutPart replaces
  // instead. The result is 0 even when nothing was added.
  if (def) ListPushBack(&def->parts, part, sizeof *part);
  return 0;
}
int czqgui_ItemDefAddPart(const char* name, const CzqguiItemPart* part) {
  return czqgui_ItemDefAddPart("", name, part);
}

int czqgui_ItemDefPutPart(const char* ns, const char* name, const CzqguiItemPart* part) {
  CzqguiItemDef* def = part ? czqgui_GetOrCreateItemDef(ns, name) : nullptr;
  if (!def) return 0;
  bool matched = false;
  for (ListNode* n = def->parts.head; n; n = n->next) {
    CzqguiItemPart* p = static_cast<CzqguiItemPart*>(n->data);
    // Every part of that name is overwritten in its place in the list, which keeps the order in
    // which parts are created and given depth.
    if (strcmp(p->name, part->name) == 0) {
      *p = *part;
      matched = true;
    }
  }
  if (!matched) ListPushBack(&def->parts, part, sizeof *part);
  return 0;
}

int czqgui_DeleteItemDef(const char* ns, const char* name) {
  CzqguiItemDef* def = FindDef(ns, name);
  if (!def) return 0;
  // The nodes are released while the definition can still be reached; removing the entry
  // afterwards drops the list head.
  ListClear(&def->parts);
  HashTable2DRemove(&gCZQG_Namespaces, Name(ns), Name(name));
  return 1;
}

int czqgui_CopyItemDef(const char* srcNs, const char* srcName, const char* dstNs,
                       const char* dstName) {
  // An existing target is kept as it is and counts as success, even when the source does not
  // exist.
  if (FindDef(dstNs, dstName)) return 0;
  CzqguiItemDef* src = FindDef(srcNs, srcName);
  if (!src) return -1;
  if (src->parts.count == 0) return -2;
  CzqguiItemDef* dst = czqgui_GetOrCreateItemDef(dstNs, dstName);
  if (!dst) return -1;
  // Looked up again because creating the target may have changed the table since the first lookup.
  src = FindDef(srcNs, srcName);
  for (ListNode* n = src->parts.head; n; n = n->next) {
    ListPushBack(&dst->parts, n->data, sizeof(CzqguiItemPart));
  }
  return 0;
}
int czqgui_CopyItemDef(const char* srcName, const char* dstName) {
  return czqgui_CopyItemDef("", srcName, "", dstName);
}

int czqgui_SetItemDefRes(const char* ns, const char* def, const char* part, const char* res) {
  CzqguiItemDef* d = FindDef(ns, def);
  if (!d || !res) return -1;
  for (ListNode* n = d->parts.head; n; n = n->next) {
    CzqguiItemPart* p = static_cast<CzqguiItemPart*>(n->data);
    // Only the first part of that name is changed. A null part name matches nothing and ends in
    // -2.
    if (part && strcmp(p->name, part) == 0) {
      CzqgCopy(p->res, res, CZQG_NAME_SIZE - 1);
      return 0;
    }
  }
  return -2;
}
int czqgui_SetItemDefRes(const char* def, const char* part, const char* res) {
  return czqgui_SetItemDefRes("", def, part, res);
}

// ---- Layouts ------------------------------------------------------------------------------------

CzqguiLayout* czqgui_GetLayout(const char* name, int create) {
  if (!name) return nullptr;
  Name key(name);
  auto* layout = static_cast<CzqguiLayout*>(HashTableGet(&gCZQG_Layouts, key, nullptr));
  if (layout || !create) return layout;
  CzqguiLayout fresh;
  memset(&fresh, 0, sizeof fresh);
  // The key is already cut to 63 characters, so it fits the name field.
  strcpy(fresh.name, key);
  InitList(&fresh.items);
  // As with definitions, the layout goes in with an empty list and the stored copy is fetched
  // afterwards.
  if (HashTableInsert(&gCZQG_Layouts, key, &fresh, sizeof fresh) < 0) return nullptr;
  return static_cast<CzqguiLayout*>(HashTableGet(&gCZQG_Layouts, key, nullptr));
}

int czqgui_LayoutExists(const char* name) { return czqgui_GetLayout(name, 0) ? 1 : 0; }

HashTable* czqgui_GetLayoutTable() { return &gCZQG_Layouts; }

// Frees the data blocks of a layout's items and the items themselves.
static void FreeItems(CzqguiLayout* layout) {
  for (ListNode* n = layout->items.head; n; n = n->next) {
    CzqguiItem* item = static_cast<CzqguiItem*>(n->data);
    // The item owns this block and ListClear does not know of it, so it must go before the node
    // that holds the only pointer.
    MemFree(item->data);
    item->data = nullptr;
  }
  ListClear(&layout->items);
}

struct PlacedBy {
  // The layout about to be deleted, whose own use of the item must not count.
  const CzqguiLayout* except;
  const CzqguiItem* item;
  bool found;
};
static int PlacesItem(HashEntry* entry, void* user) {
  PlacedBy* q = static_cast<PlacedBy*>(user);
  const CzqguiLayout* layout = static_cast<const CzqguiLayout*>(entry->value);
  // The callback returns 0 throughout, so once a match is found the remaining layouts are passed
  // over by this test.
  if (layout == q->except || q->found) return 0;
  for (ListNode* n = layout->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    if (strcmp(it->name, q->item->name) == 0 && strcmp(it->nameSpace, q->item->nameSpace) == 0) {
      q->found = true;
      break;
    }
  }
  return 0;
}

int czqgui_DeleteLayout(const char* name) {
  CzqguiLayout* layout = czqgui_GetLayout(name, 0);
  if (!layout) return 0;
  // A definition goes with the layout only when no other held layout still places it.
  for (ListNode* n = layout->items.head; n; n = n->next) {
    const CzqguiItem* item = static_cast<const CzqguiItem*>(n->data);
    PlacedBy query{layout, item, false};
    HashTableForEach(&gCZQG_Layouts, PlacesItem, &query);
    // If layouts A and B both place one button, deleting A keeps its definition and deleting B
    // then removes it. An item placed twice in one layout is harmless: the second call finds no
    // definition and returns 0.
    if (!query.found) czqgui_DeleteItemDef(item->nameSpace, item->name);
  }
  FreeItems(layout);
  HashTableRemove(&gCZQG_Layouts, layout->name);
  return 1;
}

// A copy of the item with its own copy of the data block (none when the copy fails).
static CzqguiItem CopyItem(const CzqguiItem* item) {
  CzqguiItem copy = *item;
  // The pointer copied from the source is dropped at once, so two items never own the same block
  // and none is freed twice.
  copy.data = nullptr;
  if (item->data && item->dataLength > 0) {
    copy.data = MemAllocCzqgui(static_cast<size_t>(item->dataLength));
    if (copy.data) memcpy(copy.data, item->data, static_cast<size_t>(item->dataLength));
  }
  // Keeps the rule that a length above 0 comes with a block, also when the allocation failed.
  if (!copy.data) copy.dataLength = 0;
  return copy;
}

int czqgui_LayoutAddItem(const char* name, const CzqguiItem* item) {
  CzqguiLayout* layout = item ? czqgui_GetLayout(name, 1) : nullptr;
  if (!layout) return 0;
  CzqguiItem copy = CopyItem(item);
  // The list takes over the block with the item; if the push fails, nobody else holds it and it is
  // freed here.
  if (!ListPushBack(&layout->items, &copy, sizeof copy)) MemFree(copy.data);
  return 0;
}

int czqgui_LayoutPutItem(const char* name, const CzqguiItem* item) {
  CzqguiLayout* layout = item ? czqgui_GetLayout(name, 1) : nullptr;
  if (!layout) return 0;
  bool matched = false;
  for (ListNode* n = layout->items.head; n; n = n->next) {
    CzqguiItem* it = static_cast<CzqguiItem*>(n->data);
    if (strcmp(it->name, item->name) == 0 && strcmp(it->nameSpace, item->nameSpace) == 0) {
      // The old block is released before the item is overwritten, so the item passed in must not
      // be the held one itself.
      MemFree(it->data);
      *it = CopyItem(item);
      matched = true;
    }
  }
  if (!matched) return czqgui_LayoutAddItem(name, item);
  return 0;
}

int czqgui_CopyLayoutItems(const char* target, const char* source) {
  if (!target || !source) return -1;
  CzqguiLayout* dst = czqgui_GetLayout(target, 1);
  CzqguiLayout* src = czqgui_GetLayout(source, 1);
  if (!dst || !src) return -2;
  // Fetched again because creating the source layout may have changed the table.
  dst = czqgui_GetLayout(target, 0);
  // Appending a list to itself while walking it would never reach the end.
  if (dst == src) return 0;
  for (ListNode* n = src->items.head; n; n = n->next) {
    CzqguiItem copy = CopyItem(static_cast<const CzqguiItem*>(n->data));
    if (!ListPushBack(&dst->items, &copy, sizeof copy)) MemFree(copy.data);
  }
  return 0;
}

// ---- Update functions -----------------------------------------------------------------------

int czqgui_InstallUpdateFunc(const char* name, CzqguiUpdateFn fn) {
  // The function pointer itself is the value, with size 0, and czqgui_GetUpdateFunc casts it back;
  // there is no copied block behind it as there is for layouts.
  return HashTableInsert(&gCZQG_UpdateFuncs, name, reinterpret_cast<const void*>(fn), 0);
}

CzqguiUpdateFn czqgui_GetUpdateFunc(const char* name) {
  if (!name || !name[0]) return nullptr;
  return reinterpret_cast<CzqguiUpdateFn>(HashTableGet(&gCZQG_UpdateFuncs, name, nullptr));
}

// ---- Lifecycle ------------------------------------------------------------------------------

struct TableSpec {
  HashTable* table;
  const char* name;
};
static const TableSpec kTables[] = {
    {&gCZQG_Imgs, "gCZQG_Imgs"},
    {&gCZQG_Layouts, "gCZQG_Layouts"},
    {&gCZQG_UpdateFuncs, "gCZQG_UpdateFuncs"},
    {&gCZQG_Namespaces, "gCZQG_Namespaces"},
    {&gCZQG_Templates, "gCZQG_Templates"},
    {&gCZQG_FileXmlTrees, "gCZQG_FileXmlTrees"},
};

// Creates the tables in order, all but the update functions when keepUpdateFuncs; logs and
// returns the code of the first that fails (the later ones are not created).
static int CreateTables(bool keepUpdateFuncs) {
  // The bound must equal the number of entries in kTables, and i + 1 is the number that
  // czqgui_FailTableCreation uses.
  for (int i = 0; i < 6; i++) {
    const TableSpec& t = kTables[i];
    if (keepUpdateFuncs && t.table == &gCZQG_UpdateFuncs) continue;
    int rc =
        gFailTable == i + 1 ? gFailCode : HashTableCreate(t.table, 256, MemAllocCzqgui, MemFree);
    if (rc < 0) {
      GameLog("czqgui_Init(): Failed to create %s hash table! (error code: %i)\n", t.name, rc);
      return rc;
    }
  }
  return 0;
}

// A file of a walk is read when its base name does not begin with '.' and its path holds
// ".xml"; other files count as handled.
static bool WalkReads(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  // "gui/.menu.xml" is refused for its leading dot, while "gui/menu.xml.bak" is read, because the
  // extension may stand anywhere in the path.
  return base[0] != '.' && strstr(path, ".xml") != nullptr;
}
static int WalkImageSet(const char* path, void*) {
  return WalkReads(path) ? czqgui_LoadImageSetFile(path) : 0;
}
static int WalkLayout(const char* path, void*) {
  if (!WalkReads(path)) return 0;
  int rc = czqgui_LoadLayoutFile(path, nullptr);
  // A positive result of the loader is turned into 0, so the walk sees only success or an error.
  return rc < 0 ? rc : 0;
}

static int ReadAllFiles() {
  int images =
      FileAccess_WalkFiles("CZQG_IMGSETS", nullptr, FILEACCESS_RESULT_PATH, WalkImageSet, nullptr);
  int layouts =
      FileAccess_WalkFiles("CZQG_LAYOUTS", nullptr, FILEACCESS_RESULT_PATH, WalkLayout, nullptr);
  // Both walks run even if the first fails. The image result is returned unless only the layouts
  // failed: -1 and -2 give -1, 3 and -2 give -2, 3 and 5 give 3.
  return layouts < 0 && images >= 0 ? layouts : images;
}

int czqgui_Init() {
  int rc = CreateTables(false);
  if (rc < 0) return rc;
  return ReadAllFiles();
}

int czqgui_Reload() {
  czqgui_FreeAll();
  // czqgui_FreeAll leaves the update functions alone, so their table still exists and must not be
  // created again.
  int rc = CreateTables(true);
  if (rc < 0) return rc;
  return ReadAllFiles();
}

void czqgui_Shutdown() {
  czqgui_FreeAll();
  HashTableClear(&gCZQG_UpdateFuncs);
}

static int FreeLayoutEntry(HashEntry* entry, void*) {
  FreeItems(static_cast<CzqguiLayout*>(entry->value));
  return 0;
}
static int FreeTemplateEntry(HashEntry* entry, void*) {
  ListClear(&static_cast<CzqguiTemplate*>(entry->value)->attributes);
  return 0;
}
static int FreeDefEntry(HashEntry* entry, void*) {
  ListClear(&static_cast<CzqguiItemDef*>(entry->value)->parts);
  return 0;
}
static int FreeNamespaceEntry(HashEntry* entry, void* stop) {
  // Once the flag is set, the remaining namespaces are passed over without being touched.
  if (*static_cast<bool*>(stop)) return 0;
  // A name of CZQG_NAMESPACE_NAME_MAX characters or more stops the freeing before its value is
  // used as a table.
  if (entry->name && strlen(entry->name) >= CZQG_NAMESPACE_NAME_MAX) {
    *static_cast<bool*>(stop) = true;
    return 0;
  }
  HashTable* inner = static_cast<HashTable*>(entry->value);
  // The value of a namespace is itself a table: first the part lists of its definitions go, then
  // the inner table, and the outer one is cleared by the caller.
  HashTableForEach(inner, FreeDefEntry, nullptr);
  HashTableClear(inner);
  return 0;
}
static int FreeTreeEntry(HashEntry* entry, void*) {
  XmlTreeFree(static_cast<XmlTree*>(entry->value));
  return 0;
}

int czqgui_FreeAll() {
  // For each table with nested allocations the contents go first, because clearing drops the
  // entries through which they are reached.
  HashTableForEach(&gCZQG_Layouts, FreeLayoutEntry, nullptr);
  HashTableClear(&gCZQG_Layouts);
  HashTableForEach(&gCZQG_Templates, FreeTemplateEntry, nullptr);
  HashTableClear(&gCZQG_Templates);
  bool stop = false;
  HashTableForEach(&gCZQG_Namespaces, FreeNamespaceEntry, &stop);
  // On this path the namespace, image and XML tree tables are not cleared; layouts and templates
  // are already gone.
  if (stop) {
    GameLogLockup(-1);
    return -1;
  }
  HashTableClear(&gCZQG_Namespaces);
  HashTableClear(&gCZQG_Imgs);
  HashTableForEach(&gCZQG_FileXmlTrees, FreeTreeEntry, nullptr);
  HashTableClear(&gCZQG_FileXmlTrees);
  return 0;
}

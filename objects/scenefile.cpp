/*
 * Builds, fills and saves the in-memory record of a scene. Reading goes from a file or a text in
 * memory through ParseInto, which turns it into an XML tree, to ReadSections, which appends what
 * it finds to the record's lists; actor groups send it back into ReadFile, and a chain of ReadPath
 * entries on the stack stops a file from including itself. Saving walks the same lists, writes one
 * main file and one file per actor group into a time-stamped folder, and then copies those that
 * differ over the scene's own files. Reader and writer share the kActorFields table, so an actor
 * field is described once for both directions.
 */
#include "objects/scenefile.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/asyncfile.h"
#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "core/xmltree.h"

// The position in this table is the numeric type and follows the order of SceneObjType. The
// functions below use the literal 8 as its length, so a new name means changing the enum, the
// table and both bounds.
static const char* const kObjTypeNames[] = {"DISPGROUP", "DISP3",    "DISP2", "LIGHT",
                                            "FXGROUP",   "OBJGROUP", "TEXT",  "LAYOUT"};

// An unknown or null text gives 0, which is also the index of "DISPGROUP", so a caller cannot tell
// a bad name from that type by the result.
int SceneObjTypeFromName(const char* text) {
  for (int i = 0; i < 8; i++) {
    if (text && strcmp(text, kObjTypeNames[i]) == 0) return i;
  }
  return 0;
}

const char* SceneObjTypeName(int type) {
  return type >= 0 && type < 8 ? kObjTypeNames[type] : kObjTypeNames[0];
}

// ---- Record ----------------------------------------------------------------------------------

static void InitList(List* list, AllocFn alloc, FreeFn freefn) {
  ListInit(list);
  ListSetAllocator(list, alloc, freefn);
}

// Adds a trigger name once. A name already present counts as success, and -2 means that the list
// could not take a new node.
static int AddTrigger(Scene* scene, const char* name) {
  char t[32];
  // The name is cut to its first 31 characters before the comparison, so two longer names that
  // agree in those 31 characters become one entry.
  StrCopyN(t, name, sizeof t);
  for (ListNode* n = scene->triggers.head; n; n = n->next) {
    if (strcmp(static_cast<const char*>(n->data), t) == 0) return 0;
  }
  return ListPushBack(&scene->triggers, t, sizeof t) ? 0 : -2;
}

// Zeroes the whole record before setting up its containers, so a record already in use must go
// through SceneClear first or the contents of its lists are lost without being released. Zeroing
// also leaves state at SCENE_NEW. A failed hash table gives SCENE_NO_MEMORY, a failed first
// trigger -2.
int SceneInit(Scene* scene) {
  if (!scene) return -1;
  memset(scene, 0, sizeof(*scene));
  InitList(&scene->resources, MemAllocScene, MemFree);
  InitList(&scene->actors, MemAllocScene, MemFree);
  InitList(&scene->actorGroups, MemAllocScene, MemFree);
  InitList(&scene->dispatchers, MemAllocScene, MemFree);
  InitList(&scene->triggers, MemAllocScene, MemFree);
  InitList(&scene->pendingPrograms, malloc, free);
  if (HashTableCreate(&scene->instances, SCENE_INSTANCE_BUCKETS, MemAllocScene, MemFree) != 0) {
    return SCENE_NO_MEMORY;
  }
  // Every initialised record starts with this trigger, and because AddTrigger skips duplicates, a
  // file that declares it again does not add a second one.
  return AddTrigger(scene, "SCENE_START");
}

// Empties the containers only: name, state, scene bit and the record's own memory stay. That lets
// it serve records that live inside another container as well as those from SceneAlloc.
void SceneClear(Scene* scene) {
  if (!scene) return;
  ListClear(&scene->resources);
  ListClear(&scene->actors);
  ListClear(&scene->actorGroups);
  ListClear(&scene->dispatchers);
  ListClear(&scene->triggers);
  ListClear(&scene->pendingPrograms);
  HashTableClear(&scene->instances);
}

int SceneAlloc(Scene** out) {
  if (!out) return -1;
  *out = static_cast<Scene*>(MemAllocScene(sizeof(Scene)));
  if (!*out) return SCENE_NO_MEMORY;
  // SceneInit can fail after some containers are set up, so the partly built record is cleared
  // before its memory is released. Each kind of failure reaches the caller as SCENE_NO_MEMORY with
  // a null pointer.
  if (SceneInit(*out) != 0) {
    SceneClear(*out);
    MemFree(*out);
    *out = nullptr;
    return SCENE_NO_MEMORY;
  }
  return 0;
}

void SceneFree(Scene* scene) {
  if (!scene) return;
  SceneClear(scene);
  MemFree(scene);
}

int SceneGetState(const Scene* scene) { return scene ? scene->state : -1; }

int SceneAddResource(Scene* scene, const SceneResEntry* entry) {
  if (!scene || !entry) return -1;
  return ListPushBack(&scene->resources, entry, sizeof(*entry)) ? 0 : -2;
}

int SceneRemoveResource(Scene* scene, const SceneResEntry* entry) {
  if (!scene || !entry) return -1;
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    // Matches either the stored record itself or one with the same bytes. The byte comparison
    // covers all fields, including done and request, so a copy taken before one of them changed no
    // longer matches. Only the first match is removed.
    if (n->data == entry || memcmp(n->data, entry, sizeof(*entry)) == 0) {
      ListUnlink(&scene->resources, n);
      ListNodeFree(n);
      return 0;
    }
  }
  return -2;
}

// Records which object id belongs to which actor name. A null name is stored as an empty one, and
// -2 means that the table refused the entry.
int SceneAddInstance(Scene* scene, uint32_t id, const char* name, SceneInstance** out) {
  if (!scene) return -1;
  SceneInstance rec = {};
  StrCopyN(rec.name, name ? name : "", sizeof rec.name);
  rec.id = id;
  if (HashTableInsertById(&scene->instances, id, &rec, sizeof rec) < 0) return -2;
  // The local rec ends with this call, so the pointer handed out is fetched from the table. It is
  // valid only as long as the entry stays there.
  if (out) *out = static_cast<SceneInstance*>(HashTableGetById(&scene->instances, id, nullptr));
  return 0;
}

// ---- Reader ----------------------------------------------------------------------------------

static NTreeNode* Child(ListNode* n) { return static_cast<NTreeNode*>(n->data); }

// The text content of an element (its first text child), or null.
static const char* TextOf(NTreeNode* element) {
  for (ListNode* c = element->children.head; c; c = c->next) {
    XmlNode* x = XmlNodeOf(Child(c));
    if (x && x->kind == XML_NODE_TEXT) return x->value;
  }
  return nullptr;
}

// True only for an element with exactly this name, case included. Text nodes and nodes without XML
// data give false, so callers can test any child without checking its kind first.
static bool Is(NTreeNode* node, const char* name) {
  XmlNode* x = XmlNodeOf(node);
  return x && x->kind == XML_NODE_ELEMENT && x->name && strcmp(x->name, name) == 0;
}

// Missing text and text without leading digits both give 0, and anything after the number is
// ignored: "12abc" gives 12.
static int Int(const char* text) { return text ? static_cast<int>(strtol(text, nullptr, 10)) : 0; }

// Ties an XML element to a place in SceneActor. A size of 0 selects the integer path in both
// ReadActor and ActorBlock.
struct ActorField {
  const char* element;
  size_t offset;
  int size;  // characters kept plus one; 0 for an integer
};
// The size is taken from the member itself, so resizing an array in SceneActor also changes how
// much the reader keeps.
#define STR_FIELD(e, f) \
  { e, offsetof(SceneActor, f), sizeof(SceneActor::f) }
#define INT_FIELD(e, f) \
  { e, offsetof(SceneActor, f), 0 }
// The order here is the order in which ActorBlock writes the elements; the reader accepts any
// order. Adding a row makes a field both readable and savable. An integer row needs a member as
// wide as int, because the value is moved with memcpy.
static const ActorField kActorFields[] = {
    STR_FIELD("name", name),
    STR_FIELD("trigger", trigger),
    STR_FIELD("obj_name", objName),
    STR_FIELD("col_name", colName),
    INT_FIELD("obj_type", objType),
    STR_FIELD("prog_name", progName),
    STR_FIELD("shader_name", shaderName),
    INT_FIELD("light_group", lightGroup),
    INT_FIELD("playermode", playerMode),
    INT_FIELD("colmode", colMode),
    INT_FIELD("violencemode", violenceMode),
    INT_FIELD("flag_fog", fog),
    INT_FIELD("flag_shadow_recieve", shadowReceive),
    INT_FIELD("flag_shadow_cast", shadowCast),
    INT_FIELD("flag_forcedg", forceDispGroup),
    INT_FIELD("flag_nophysx", noPhysics),
    INT_FIELD("flag_noanisfx", noAniSfx),
    INT_FIELD("flag_reflect", reflect),
    STR_FIELD("group_name", groupName),
    INT_FIELD("camera", camera),
    INT_FIELD("repeat_create", repeatCreate),
};

// Starts from a zeroed actor, so an element that is absent, empty or unknown leaves its field at 0
// or as an empty string. When an element occurs twice, the later one wins.
static void ReadActor(Scene* scene, NTreeNode* actorNode) {
  SceneActor a = {};
  for (ListNode* c = actorNode->children.head; c; c = c->next) {
    NTreeNode* f = Child(c);
    XmlNode* x = XmlNodeOf(f);
    const char* text = TextOf(f);
    if (!x || x->kind != XML_NODE_ELEMENT || !text) continue;
    for (const ActorField& field : kActorFields) {
      // The first-letter test only spares most of the strcmp calls; the full comparison decides.
      if (x->name[0] != field.element[0] || strcmp(x->name, field.element) != 0) continue;
      char* at = reinterpret_cast<char*>(&a) + field.offset;
      if (field.size) {
        StrCopyN(at, text, field.size);
      } else {
        // obj_type is the one integer field written as a word in the file: "LIGHT" is stored as 3,
        // and ActorBlock turns 3 back into "LIGHT".
        const int v =
            strcmp(field.element, "obj_type") == 0 ? SceneObjTypeFromName(text) : Int(text);
        memcpy(at, &v, sizeof v);
      }
      break;
    }
  }
  ListPushBack(&scene->actors, &a, sizeof a);
}

// One link per file being read, from the innermost outwards. The links live on the stack of the
// nested ReadFile calls, so each is valid exactly while its file is being read.
struct ReadPath {
  const char* folder;     // the scene's sub-folder of "SCENE"
  const ReadPath* outer;  // the file that listed this one
  const char* file;       // this file's name
};

static int ReadFile(Scene* scene, const char* folder, const char* file, const ReadPath* outer);

// Appends the content of each known section to the scene and passes over sections and items it
// does not know. Nothing is cleared first, which is what lets an actor-group file add its actors
// to the same record.
static void ReadSections(Scene* scene, NTreeNode* root, const ReadPath* path) {
  // A root other than "body" is itself the only section.
  List single;
  ListInit(&single);
  List* sections = &root->children;
  // A group file may consist of a bare actors_list without a body. Putting that root into a
  // one-entry list lets the loop below treat both shapes alike.
  if (!Is(root, "body")) {
    ListSetAllocator(&single, MemAllocSceneXml, MemFree);
    ListPushBack(&single, root, 0);
    sections = &single;
  }
  for (ListNode* s = sections->head; s; s = s->next) {
    NTreeNode* section = Child(s);
    const bool actors = Is(section, "actors_list");
    for (ListNode* c = section->children.head; c; c = c->next) {
      NTreeNode* item = Child(c);
      if (actors) {
        if (Is(item, "actor")) ReadActor(scene, item);
      } else if (Is(section, "resource_list") && Is(item, "resource")) {
        const char* text = TextOf(item);
        if (!text) continue;
        // Fields that the file does not carry, done and request, start at 0.
        SceneResEntry e = {};
        StrCopyN(e.name, text, sizeof e.name);
        XmlNode* x = XmlNodeOf(item);
        // Attributes count by position: the first is "add", the second "scene".
        XmlAttr* first = static_cast<XmlAttr*>(ListDataAt(&x->attributes, 0));
        XmlAttr* second = static_cast<XmlAttr*>(ListDataAt(&x->attributes, 1));
        e.add = static_cast<uint32_t>(first ? Int(first->value) : 0);
        e.scene = static_cast<uint32_t>(second ? Int(second->value) : 0);
        SceneAddResource(scene, &e);
      } else if (Is(section, "actor_groups") && Is(item, "name")) {
        const char* text = TextOf(item);
        if (!text) continue;
        ListPushString(&scene->actorGroups, text);
        // An empty group name is kept in the list but has no file to read; SceneSave skips such
        // entries too.
        if (!text[0]) continue;
        std::string file = std::string(text) + ".xml";
        bool onPath = false;
        // Walks from the current file out to the first one. If a.xml lists group b and b.xml lists
        // group a, the second a.xml is found on the chain and skipped, which ends the recursion.
        // Case is ignored, so "A" counts as a.xml. Only files still being read are on the chain,
        // so two sibling groups may both include a third.
        for (const ReadPath* p = path; p; p = p->outer) {
          if (strcasecmp(p->file, file.c_str()) == 0) onPath = true;
        }
        if (onPath) {
          GameLog("Scene %s: actor group %s includes itself, skipped\n", scene->name, text);
          continue;
        }
        // The result is ignored on purpose of the flow here: a group file that cannot be loaded
        // leaves its name in the list, and the rest of the scene is still read.
        ReadFile(scene, path->folder, file.c_str(), path);
      } else if (Is(section, "dispatchers_list") && Is(item, "dispatcher")) {
        SceneDispatcher d = {};
        for (ListNode* f = item->children.head; f; f = f->next) {
          NTreeNode* field = Child(f);
          const char* text = TextOf(field);
          if (!text) continue;
          if (Is(field, "trigger"))
            StrCopyN(d.trigger, text, sizeof d.trigger);
          else if (Is(field, "program"))
            StrCopyN(d.program, text, sizeof d.program);
          else if (Is(field, "repeat_create"))
            d.repeatCreate = Int(text);
          else if (Is(field, "playermode"))
            d.playerMode = Int(text);
        }
        ListPushBack(&scene->dispatchers, &d, sizeof d);
      } else if (Is(section, "triggers_list") && Is(item, "trigger")) {
        const char* text = TextOf(item);
        if (text) AddTrigger(scene, text);
      }
    }
  }
  ListClear(&single);
}

// Parses the text, frees it (through freeText when given) and reads the tree: the text goes
// before the walk, the tree after it.
static int ParseInto(Scene* scene, const char* text, int length, const ReadPath* path,
                     void (*freeText)(void*)) {
  // The parser's return value is not used; success is judged by whether the tree has a root
  // element. The tree is zeroed first so that the root test and XmlTreeFree have a defined state
  // to work on.
  XmlTree tree;
  memset(&tree, 0, sizeof tree);
  XmlTreeParseMemory(text, length, &tree, MemAllocSceneXml, MemFree);
  if (freeText) freeText(const_cast<char*>(text));
  NTreeNode* root = XmlTreeRoot(&tree);
  if (!root || !XmlNodeOf(root) || XmlNodeOf(root)->kind != XML_NODE_ELEMENT) {
    XmlTreeFree(&tree);
    return -1;
  }
  ReadSections(scene, root, path);
  XmlTreeFree(&tree);
  return 0;
}

static int ReadFile(Scene* scene, const char* folder, const char* file, const ReadPath* outer) {
  void* buffer = nullptr;
  int length = 0;
  // Only the file's own bytes go to the parser: zeros after the document would make it
  // malformed, and a malformed document is read a second time, a byte at a time.
  if (FileAccess_LoadFile("SCENE", folder, file, &buffer, &length, MemAllocSceneFile, MemFree, 0) !=
          0 ||
      !buffer) {
    return -1;
  }
  // The new link points to the caller's folder and file strings without copying them, so both must
  // outlive the parse.
  const ReadPath path = {folder, outer, file};
  return ParseInto(scene, static_cast<const char*>(buffer), length, &path, MemFree);
}

static void Lower(char* dst, const char* src, int size) {
  StrCopyN(dst, src, size);
  for (char* p = dst; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
}

// Adds to whatever the record already holds, so it needs a record fresh from SceneInit for a plain
// load. The folder is always the lower-case name, and so is the default file name: "Intro" reads
// intro.xml in the folder intro. A given fileName is used with its case unchanged.
int SceneRead(Scene* scene, const char* name, const char* fileName) {
  if (!scene || !name) return -1;
  if (!name[0]) return -2;
  char lower[SCENE_NAME_SIZE + 8];
  Lower(lower, name, sizeof lower);
  char file[96];
  if (fileName)
    StrCopyN(file, fileName, sizeof file);
  else
    snprintf(file, sizeof file, "%s.xml", lower);
  return ReadFile(scene, lower, file, nullptr);
}

int SceneReadText(Scene* scene, const char* text, int length, const char* name) {
  if (!scene || !text) return -1;
  char lower[SCENE_NAME_SIZE + 8];
  Lower(lower, name ? name : "", sizeof lower);
  // The text has no file name of its own. Group file names always end in ".xml", so the empty
  // string here never matches one in the self-inclusion test.
  const ReadPath path = {lower, nullptr, ""};
  return ParseInto(scene, text, length, &path, nullptr);
}

// The name is copied into the record first and the read uses that copy, so a name longer than 31
// characters looks up the folder and file of its first 31. All read failures come back as -3.
int SceneLoadFile(Scene* scene, const char* name) {
  if (!scene || !name) return -1;
  if (!name[0]) return -2;
  scene->loadTime = ClockMonoMs();
  StrCopyN(scene->name, name, sizeof scene->name);
  return SceneRead(scene, scene->name, nullptr) == 0 ? 0 : -3;
}

// ---- Writer ----------------------------------------------------------------------------------

namespace {

// One output file: every write is checked; a file with a failed write is never copied.
struct OutFile {
  // There is no destructor, and copying or moving an OutFile copies the raw handle. The vector in
  // SceneSave depends on this when it grows: a destructor that closed the file would close handles
  // still in use by the moved entries.
  FILE* f = nullptr;
  bool ok = false;
  std::string path;
  std::string name;  // file name inside the scene's folder
  bool Open(const std::string& p, const std::string& n) {
    path = p;
    name = n;
    f = fopen(p.c_str(), "w");
    ok = f != nullptr;
    if (!ok) GameLog("SceneSave: cannot open %s (%s)\n", p.c_str(), strerror(errno));
    return ok;
  }
  // After a failed open or write this does nothing, so SceneSave can write straight through
  // without checking each call and ask Close for the outcome.
  void Put(const std::string& s) {
    if (ok && fwrite(s.data(), 1, s.size(), f) != s.size()) ok = false;
  }
  // Buffered data may reach the disk only at fclose, so its result counts as a write as well. The
  // answer is true only if the open, all writes and the close succeeded.
  bool Close() {
    if (f) {
      if (fclose(f) != 0) ok = false;
      f = nullptr;
    }
    if (!ok) GameLog("SceneSave: writing %s failed\n", path.c_str());
    return ok;
  }
};

// Replaces the characters that would end a text or a double-quoted attribute early: a<b becomes
// a&lt;b. It works on one source character at a time, so the ampersands it inserts are not escaped
// again.
std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  // The result holds at most 511 characters; longer output is cut.
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Writes every field, including zeros and empty strings, in table order. Only strings need
// escaping, since numbers and type names contain no markup characters.
std::string ActorBlock(const SceneActor& a) {
  std::string s = "\t<actor>\n";
  for (const ActorField& field : kActorFields) {
    const char* at = reinterpret_cast<const char*>(&a) + field.offset;
    std::string value;
    if (field.size) {
      value = Escape(at);
    } else {
      int v;
      memcpy(&v, at, sizeof v);
      value = strcmp(field.element, "obj_type") == 0 ? SceneObjTypeName(v) : std::to_string(v);
    }
    s += Fmt("\t\t<%s>%s</%s>\n", field.element, value.c_str(), field.element);
  }
  return s + "\t</actor>\n";
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

}  // namespace

// Reports existence separately, because 0 is returned for a file that cannot be loaded but can
// also be a real checksum.
static uint32_t FileCrc(const std::string& path, bool* exists) {
  void* data = nullptr;
  int length = 0;
  *exists = FileLoad(path.c_str(), &data, &length, malloc, free, 0) == 0 && data;
  const uint32_t crc = *exists ? Crc32(data, static_cast<size_t>(length)) : 0;
  free(data);
  return crc;
}

// Writes everything into the time-stamped folder first and touches the scene's own files only
// after closing each new one. It also changes the record, since groups named only by actors are
// added to actorGroups.
int SceneSave(Scene* scene) {
  if (!scene) return -1;
  time_t now = TimeNowSec();
  struct tm local;
  localtime_r(&now, &local);
  char stamp[64];
  asctime_r(&local, stamp);
  stamp[strcspn(stamp, "\n")] = 0;
  // Drops the weekday and its space, then makes the rest usable as a folder name: "09:07:03"
  // becomes "09_07_03". The stamp counts whole seconds, so two saves within one second share a
  // folder.
  std::string ts = strlen(stamp) > 4 ? stamp + 4 : stamp;
  for (char& c : ts) {
    if (c == ':' || c == ' ') c = '_';
  }
  char swatch[512];
  if (FileAccess_GetFolder("SCENE_SWATCH", swatch, sizeof swatch) != 0) return -2;
  const std::string folder = std::string(swatch) + "/" + scene->name + "/" + ts;
  if (DirCreate(folder.c_str(), 1) != 0 && !DirExists(folder.c_str())) {
    GameLog("SceneSave: cannot create %s\n", folder.c_str());
    return -2;
  }

  // Every group an actor names joins the actor groups.
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    // Group files are opened from actorGroups alone. Without this pass, an actor whose group is
    // not listed there would match no file below and be missing from the save.
    const SceneActor* a = static_cast<const SceneActor*>(n->data);
    if (a->groupName[0] && !ListFindString(&scene->actorGroups, a->groupName, 1)) {
      ListPushString(&scene->actorGroups, a->groupName);
    }
  }

  OutFile main;
  main.Open(folder + "/" + scene->name + ".xml", std::string(scene->name) + ".xml");
  main.Put(kDeclaration);
  main.Put(Fmt("<!--\n\t\tVANTORE2 SCENE FILE: %s\n", Escape(scene->name).c_str()));
  main.Put("-->\n\n<body>\n\n<resource_list>\n");
  for (ListNode* n = scene->resources.head; n; n = n->next) {
    const SceneResEntry* e = static_cast<const SceneResEntry*>(n->data);
    main.Put(Fmt("\t<resource add=\"%i\" scene=\"%i\">%s</resource>\n", static_cast<int>(e->add),
                 static_cast<int>(e->scene), Escape(e->name).c_str()));
  }
  main.Put("</resource_list>\n\n<actor_groups>\n");
  std::vector<OutFile> groups;
  for (ListNode* n = scene->actorGroups.head; n; n = n->next) {
    const char* g = static_cast<const char*>(n->data);
    if (!g[0]) continue;
    main.Put(Fmt("\t<name>%s</name>\n", Escape(g).c_str()));
    // Opening the same path again with "w" would truncate a file that is already being written, so
    // a repeated name gets its line in the main file but no second OutFile.
    bool seen = false;
    for (const OutFile& o : groups) seen = seen || o.name == std::string(g) + ".xml";
    if (seen) continue;
    groups.emplace_back();
    groups.back().Open(folder + "/" + g + ".xml", std::string(g) + ".xml");
    groups.back().Put(std::string(kDeclaration) + "<body>\n<actors_list>\n");
  }
  main.Put("</actor_groups>\n\n<actors_list>\n");
  for (ListNode* n = scene->actors.head; n; n = n->next) {
    const SceneActor* a = static_cast<const SceneActor*>(n->data);
    // Actors without a group stay in the main file. The others go only to the group file of
    // exactly the same name, and the reader gathers them again through the actor_groups section.
    if (!a->groupName[0]) {
      main.Put(ActorBlock(*a));
      continue;
    }
    for (OutFile& o : groups) {
      if (o.name == std::string(a->groupName) + ".xml") o.Put(ActorBlock(*a));
    }
  }
  main.Put("</actors_list>\n\n");
  for (OutFile& o : groups) o.Put("</actors_list>\n</body>\n");
  main.Put("<dispatchers_list>\n");
  for (ListNode* n = scene->dispatchers.head; n; n = n->next) {
    const SceneDispatcher* d = static_cast<const SceneDispatcher*>(n->data);
    main.Put("\t<dispatcher>\n");
    main.Put(Fmt("\t\t<trigger>%s</trigger>\n", Escape(d->trigger).c_str()));
    main.Put(Fmt("\t\t<program>%s</program>\n", Escape(d->program).c_str()));
    main.Put(Fmt("\t\t<repeat_create>%d</repeat_create>\n", d->repeatCreate));
    main.Put(Fmt("\t\t<playermode>%d</playermode>\n", d->playerMode));
    main.Put("\t</dispatcher>\n");
  }
  main.Put("</dispatchers_list>\n\n<triggers_list>\n");
  for (ListNode* n = scene->triggers.head; n; n = n->next) {
    main.Put(Fmt("\t<trigger>%s</trigger>\n", Escape(static_cast<const char*>(n->data)).c_str()));
  }
  main.Put("</triggers_list>\n\n<scene_settings>\n</scene_settings>\n\n</body>\n");

  int result = 0;
  // Puts the main file in front so that one loop finishes all of them. The moved-from main still
  // holds the same handle and must not be written to or closed from here on.
  groups.insert(groups.begin(), std::move(main));
  char lower[SCENE_NAME_SIZE + 8];
  Lower(lower, scene->name, sizeof lower);
  for (OutFile& o : groups) {
    // The file must be closed before its checksum is taken or it is copied, as part of the data
    // may still be in the buffer. A failure sets the result and moves on, so the remaining files
    // are still saved.
    if (!o.Close()) {
      result = -2;
      continue;
    }
    char target[512];
    // When the lookup yields no path, the target is put together by hand from the category folder,
    // the lower-case scene name and the file name.
    if (FileAccess_GetPath("SCENE", lower, o.name.c_str(), target, sizeof target) != 0) {
      char base[512];
      if (FileAccess_GetFolder("SCENE", base, sizeof base) != 0) {
        result = -2;
        continue;
      }
      const std::string path = std::string(base) + "/" + lower + "/" + o.name;
      StrCopyN(target, path.c_str(), sizeof target);
    }
    std::string dir(target);
    dir = dir.substr(0, dir.rfind('/'));
    if (!DirExists(dir.c_str())) DirCreate(dir.c_str(), 1);
    bool oldExists = false, newExists = false;
    const uint32_t oldCrc = FileCrc(target, &oldExists);
    const uint32_t newCrc = FileCrc(o.path, &newExists);
    if (!newExists) {
      result = -2;
      continue;
    }
    // Copies when there is no old file or the checksums differ, so files with equal checksums are
    // left untouched.
    if ((!oldExists || oldCrc != newCrc) && FileCopy(o.path.c_str(), target) != 0) {
      GameLog("SceneSave: cannot copy %s to %s\n", o.path.c_str(), target);
      result = -2;
    }
  }
  return result;
}

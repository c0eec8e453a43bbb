// The on-screen keyboard: settings, the keyboard process, its layout of keys, focus, navigation,
// pointer, key presses and the cabinet keypad with its multi-tap pages.
#include "ui/keyboard.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "media/sound.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "render/camera.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/font.h"
#include "ui/keyboard_lib.h"
#include "ui/localization.h"
#include "ui/profanity.h"
#include "ui/translation.h"

namespace {

// The working copy that BuildLayout makes of the requested layout goes by this name, so label
// changes land on the copy and the source layout stays as loaded.
const char* const kLayout = "KB_layout";
const char* const kProc = "KeyboardProc";
const char* const kValid = "KEYBOARD_INPUT_VALID";
const char* const kInvalid = "KEYBOARD_INPUT_INVALID";
// The cursor triggers work as a group: CursorStep does nothing until the ready trigger has fired,
// then it switches between show and hide.
const char* const kCursorReady = "KB_CURSOR_READY";
const char* const kCursorShow = "KB_CURSOR_SHOW";
const char* const kCursorHide = "KB_CURSOR_HIDE";
const char* const kCursorItem = "KB_Cursor_KB";
// KeyboardFocusKey multiplies a key's z by this factor and Unfocus divides by it, so the two must
// stay paired or a key drifts in depth.
const float kDepthFactor = 3.3f;
// Time in milliseconds that the keypad cursor stays shown after a typed character, counted down by
// CursorStep.
const int kCursorMs = 500;

// An empty name or a volume of zero or less silences the sound, see PlaySound.
struct Sound {
  char name[KB_NAME_SIZE];
  float volume;
};

// Choices that outlive a single run: the setters fill them, KbProcInit reads them to add input
// handlers, and KeyboardShutdown puts the defaults back. The pointer position is held by address,
// so the caller's two floats must stay valid while the pointer is in use.
struct Settings {
  int camera = 1;
  int pointer = 0;
  int pointerSelect = 0;
  const float* pointerX = nullptr;
  const float* pointerY = nullptr;
  int nav = 0;
  int navSelect = 0, navNext = 0, navPrev = 0;
  float keyScaleX = 1.15f, keyScaleY = 1.15f;
  int removeLayout = 0;
  Sound press{}, focus{};
};

Settings gSettings;
// State of the current run. KbProcInit zeroes it, and after the run it still holds the final text
// and result for KeyboardGetText.
KeyboardState gState;
// Snapshot of the last finished run, taken in KbProcExit and handed to the completion callback.
KeyboardState gPrevious;
// Kept as an object id and not as a pointer, so a layout killed elsewhere is noticed at the next
// lookup in LayoutObject.
uint32_t gLayoutObject;
// Written by KeyboardPointerToWorld and read by KeyboardHitButtons, so the conversion has to come
// before the hit tests of a frame.
Vec3 gPointerWorld;
uint32_t gHandlers[4];  // pointer select, navigation select, next, previous
HashTable gNumpadConfigs;
bool gNumpadTable;

// Turns pointers into small numbers that fit the 32-bit fields of the setup record. A reference is
// the slot index plus one, so the first slot gives 1, and 0 means none. Slots are not released one
// by one; KeyboardShutdown empties the tables.
template <class T>
struct RefTable {
  T items[KB_REFS];
  uint32_t Put(T item, const char* what) {
    if (!item) return 0;
    // An item already stored gives back its old reference, so passing the same buffer on each
    // start does not use up the table.
    for (int i = 0; i < KB_REFS; i++) {
      if (items[i] == item) return uint32_t(i + 1);
    }
    for (int i = 0; i < KB_REFS; i++) {
      if (!items[i]) {
        items[i] = item;
        return uint32_t(i + 1);
      }
    }
    GameLog("Keyboard: no room for another %s reference\n", what);
    return 0;
  }
  // Reference 0 and numbers beyond the table give null, which KbProcInit takes as "not supplied".
  T Get(uint32_t ref) const { return ref >= 1 && ref <= KB_REFS ? items[ref - 1] : nullptr; }
};
RefTable<wchar_t*> gTextRefs;
RefTable<KeyboardValidator> gValidatorRefs;
RefTable<KeyboardDoneFn> gCallbackRefs;

// ---- Objects ------------------------------------------------------------------------------------

bool Alive(const Obj* obj) { return obj && !(obj->lnk.flags & OBJ_FLAG_DEAD); }
bool IsGui(const Obj* obj) { return Alive(obj) && obj->lnk.sub == OBJSUB_CZQGUIRES; }
// A plain cast without a check: call it after IsGui has confirmed the object's subtype.
ObjCzqguiRes* AsGui(Obj* obj) { return reinterpret_cast<ObjCzqguiRes*>(obj); }
ObjVel* VelOf(Obj* obj) { return reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL)); }
Obj* LayoutObject() {
  Obj* obj = gLayoutObject ? ObjGetById(gLayoutObject) : nullptr;
  return IsGui(obj) ? obj : nullptr;
}
// The focused key can be killed while its id is still stored, so callers must be ready for null
// even when gState.focus is set.
Obj* Focused() {
  Obj* obj = gState.focus ? ObjGetById(gState.focus) : nullptr;
  return Alive(obj) ? obj : nullptr;
}
bool HasPart(Obj* item, const char* part) { return czqgui_FindItemObject(item, part) != nullptr; }

// What a key does when pressed. It is not stored anywhere: KindOf works it out from the parts the
// item has.
enum Kind { kNone, kChar, kDelete, kShift, kCaps, kAlt, kPrev, kNext, kCancel };

Kind KindOf(Obj* item) {
  if (!IsGui(item) || AsGui(item)->isLayout) return kNone;
  // A character key is recognised by having all three label parts, and this test comes before the
  // single-part kinds.
  if (HasPart(item, "upper") && HasPart(item, "lower") && HasPart(item, "alt")) return kChar;
  static const struct {
    const char* part;
    Kind kind;
  } kParts[] = {{"delete", kDelete}, {"shift", kShift}, {"capslock", kCaps}, {"alternate", kAlt},
                {"prev", kPrev},     {"next", kNext},   {"cancel", kCancel}};
  // The first matching part decides, so the table order settles an item that has several of these
  // parts.
  for (const auto& p : kParts) {
    if (HasPart(item, p.part)) return p.kind;
  }
  return kNone;
}

// The placed item of "KB_layout" an item object stands for.
const CzqguiItem* LayoutItemOf(Obj* item) {
  CzqguiLayout* layout = czqgui_GetLayout(kLayout, 0);
  if (!layout || !IsGui(item)) return nullptr;
  for (ListNode* n = layout->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    // Items of the working layout carry the "_KB" names given in BuildLayout, and the comparison
    // is between those names.
    if (strcmp(it->name, AsGui(item)->name) == 0) return it;
  }
  return nullptr;
}

// Returns null both for an unknown definition and for a definition without that part.
const CzqguiItemPart* PartDef(const char* ns, const char* def, const char* part) {
  List* parts = czqgui_GetItemDef(ns, def);
  for (ListNode* n = parts ? parts->head : nullptr; n; n = n->next) {
    const CzqguiItemPart* p = static_cast<const CzqguiItemPart*>(n->data);
    if (strcmp(p->name, part) == 0) return p;
  }
  return nullptr;
}

// The text key a part of an item object shows ("" when none).
const char* PartRes(Obj* item, const char* part) {
  const CzqguiItem* it = LayoutItemOf(item);
  // The item's name serves as the definition's name too, because BuildLayout copies each
  // definition under the name of its item.
  const CzqguiItemPart* p = it ? PartDef(it->nameSpace, it->name, part) : nullptr;
  return p ? p->res : "";
}

// The optional name replaces the configured one, but the configured sound must still have a name
// and a volume, since it acts as the on switch.
void PlaySound(const Sound& s, const char* name = nullptr) {
  if (!s.name[0] || s.volume <= 0.0f) return;
  SoundPlay(name && name[0] ? name : s.name, -1, s.volume, 0, 256, 0);
}

// ---- Entry --------------------------------------------------------------------------------------

int EntryLength() { return static_cast<int>(wcsnlen(gState.entry, KB_TEXT_MAX)); }

// Saves the entry in the state's own text and records the result. A result other than
// KB_RESULT_RUNNING ends the loop in KbProcRun, so this is how a run finishes from within. Text
// that fills the whole buffer loses its last character to the terminator.
void CopyEntry(int result) {
  const int n = EntryLength() < KB_TEXT_MAX - 1 ? EntryLength() : KB_TEXT_MAX - 1;
  wmemcpy(gState.text, gState.entry, size_t(n));
  gState.text[n] = L'\0';
  gState.result = result;
}

void Append(const wchar_t* text) {
  int length = EntryLength();
  // One place is kept for the terminator: with a maxLength of 5 the entry holds four characters,
  // and the rest of the text is dropped silently.
  for (; text && *text && length < gState.maxLength - 1; text++) gState.entry[length++] = *text;
  gState.entry[length] = L'\0';
}

void RemoveLast() {
  const int length = EntryLength();
  if (length > 0) gState.entry[length - 1] = L'\0';
}

// Called after a character or delete key has changed the entry. Shift lasts for one character: it
// is cleared here and comes back only with automatic capitals, on an empty entry or after a space.
// After "Ab " the next letter is a capital, after "Ab" it is not.
void RecomputeShift() {
  gState.shift = 0;
  const int length = EntryLength();
  if (length == 0) {
    if (gState.flags & KB_FLAG_AUTO_CAPS) {
      gState.shift = 1;
    } else {
      // Without automatic capitals, deleting back to an empty entry restores the starting modes
      // that the flags ask for.
      if (gState.flags & KB_FLAG_CAPS_LOCK) gState.capsLock = 1;
      if (gState.flags & KB_FLAG_ALTERNATE) gState.alternate = 1;
    }
  } else if ((gState.flags & KB_FLAG_AUTO_CAPS) && gState.entry[length - 1] == L' ') {
    gState.shift = 1;
  }
}

bool Acceptable() {
  return !gState.validator || gState.validator(gState.entry, gState.validatorArg);
}

// "next": accepted when the validator and the profanity rule allow it.
void TryAccept() {
  // A refusal returns with the result unchanged, so the keyboard keeps running and the user can go
  // on editing.
  if (!Acceptable()) return;
  if (!(gState.flags & KB_FLAG_NO_PROFANITY_TEST) && ProfanityCheck(gState.entry)) return;
  CopyEntry(KB_RESULT_ACCEPTED);
}

// Names the part whose label is visible, which is also the one KeyboardPressKey types. Alternate
// wins over the other modes; otherwise caps lock and shift cancel each other, so both on gives
// "lower" and one alone gives "upper".
const char* LabelPart() {
  if (gState.alternate) return "alt";
  return gState.capsLock == gState.shift ? "lower" : "upper";
}

// ---- Layout -------------------------------------------------------------------------------------

void CopyButtonLabels(const CzqguiItem* it, const char* def) {
  // Builds one text key per label from the template text of the "base" part. With a base text
  // "KB_Key", a button text "A" and a lower part "a", the copied definition gets "KB_Key_A" and
  // "KB_Key_a".
  const CzqguiItemPart* base = PartDef(it->nameSpace, it->name, "base");
  // The length check protects the read below: data shorter than a KeyboardButton must not be read
  // as one.
  if (!base || !localizationHasText(base->res) || !it->data ||
      it->dataLength < int32_t(sizeof(KeyboardButton))) {
    return;
  }
  const KeyboardButton* button = static_cast<const KeyboardButton*>(it->data);
  char upper[KB_NAME_SIZE];
  StrCopyN(upper, button->text, sizeof upper);
  static const char* const kLabels[] = {"upper", "lower", "alt"};
  // The copy's base part now holds the key's own character, which KeyboardPressKey later uses as a
  // sound name. The pointer "base" still refers to the source definition, so the loop below keeps
  // reading the template key from it.
  czqgui_SetItemDefRes(it->nameSpace, def, "base", upper);
  for (const char* label : kLabels) {
    const CzqguiItemPart* part = PartDef(it->nameSpace, it->name, label);
    // The upper label comes from the button's data, while the other two take the resource named by
    // the source part, or an empty string if the part is absent.
    const char* key = strcmp(label, "upper") == 0 ? upper : part ? part->res : "";
    char made[2 * CZQG_NAME_SIZE + 2];
    snprintf(made, sizeof made, "%s_%s", base->res, key);
    if (strlen(made) >= CZQG_NAME_SIZE) continue;  // a name the store cannot hold
    // Layouts are rebuilt on each start, so the text may exist from an earlier run and is then
    // reused.
    if (!localizationHasText(made)) localizationCopyTextFilled(base->res, key, made);
    czqgui_SetItemDefRes(it->nameSpace, def, label, made);
  }
}

// The layout's units have their origin in the middle of the view (data/prod/czqgui/layouts/
// keyboard.xml), while the cameras the keyboard shows through put theirs elsewhere ("cam2d" at
// the bottom left, the menus' "menucam" at the top left), and a camera a world reset left sits at
// the origin, the layout's plane at its own depth where nothing is drawn. The root goes on the
// camera's line of sight, kViewDepth units in front of it, from the camera's placement as it
// stands now (a camera just switched has not stepped its matrices yet).
constexpr float kViewDepth = 50.0f;

void CentreOnCamera(Obj* root) {
  ObjVel* vel = root ? VelOf(root) : nullptr;
  const Camera* cam = CamGet(gSettings.camera);
  if (!vel || !cam) return;
  Vec3 centre{};
  if (cam->flags & CAM_2D) {
    // The middle of the view in screen fractions; converting it to world space works wherever the
    // 2D camera has its origin.
    const Vec3 middle{0.5f, 0.5f, 0.0f};
    if (CamScreenToWorld(gSettings.camera, &middle, &centre) != 0) return;
  } else {
    Mat34 world;
    if (ObjGetWorldTransform(0, ObjGetCam(gSettings.camera), &world, nullptr, nullptr, nullptr) <
        0) {
      return;
    }
    // The camera looks along its negative third axis. With no rotation and the camera at the
    // origin, forward is (0, 0, -1) and the layout's centre lands at (0, 0, -50).
    const Vec3 forward{-world.rot.m[6], -world.rot.m[7], -world.rot.m[8]};
    centre = Vec3{world.pos.x + kViewDepth * forward.x, world.pos.y + kViewDepth * forward.y,
                  world.pos.z + kViewDepth * forward.z};
  }
  vel->position = centre;
  ObjVelBuildMatrix(vel);
}

// Replaces the working layout with a renamed copy of the named one and shows it. Returns 0, -1 for
// an unknown layout, -2 when the copy cannot be made, and otherwise the error of the instantiation
// or -3.
int BuildLayout(const char* name) {
  // The previous run's copy goes first, otherwise its items would remain in the layout that is
  // filled below.
  czqgui_DeleteLayout(kLayout);
  CzqguiLayout* source = czqgui_GetLayout(name, 0);
  if (!source) {
    GameLog("Keyboard: no layout '%s'\n", name);
    return -1;
  }
  CzqguiLayout* target = czqgui_GetLayout(kLayout, 1);
  if (!target) return -2;
  StrCopyN(target->updateFunc, source->updateFunc, sizeof target->updateFunc);
  StrCopyN(target->dataType, source->dataType, sizeof target->dataType);
  StrCopyN(target->program, source->program, sizeof target->program);
  for (ListNode* n = source->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    CzqguiItem item;
    memset(&item, 0, sizeof item);
    // The precision leaves four characters for "_KB" and the terminator, so a long name loses its
    // end and not its suffix. "KB_Data" becomes "KB_Data_KB", the form KbProcExit looks for.
    snprintf(item.name, sizeof item.name, "%.*s_KB", int(sizeof item.name) - 4, it->name);
    // The definition has to be copied before CopyButtonLabels runs, because that function edits
    // the copy by this new name.
    czqgui_CopyItemDef(it->nameSpace, it->name, it->nameSpace, item.name);
    if (strcmp(it->dataType, "KeyboardButton") == 0) CopyButtonLabels(it, item.name);
    StrCopyN(item.nameSpace, it->nameSpace, sizeof item.nameSpace);
    StrCopyN(item.updateFunc, it->updateFunc, sizeof item.updateFunc);
    StrCopyN(item.dataType, it->dataType, sizeof item.dataType);
    item.position = {it->position.x, it->position.y, 0.0f};
    item.scale = it->scale;
    item.width = it->width;
    item.height = it->height;
    item.dataLength = it->dataLength;
    item.data = it->data;  // the store keeps its own copy
    czqgui_LayoutAddItem(kLayout, &item);
  }
  Obj* root = nullptr;
  const int rc = czqgui_InstantiateLayout(kLayout, nullptr, nullptr, 0, nullptr, &root);
  // The id is set to 0 on failure, so LayoutObject cannot return the layout of an earlier run.
  gLayoutObject = rc == 0 && root ? root->oid : 0;
  if (!gLayoutObject) {
    GameLog("Keyboard: layout '%s' could not be shown (%d)\n", name, rc);
    return rc < 0 ? rc : -3;
  }
  CentreOnCamera(root);
  // Switch navigation needs a starting point, so the first item with data gets the focus;
  // KeyboardFocusKey refuses items without any. With a pointer, hovering chooses the key instead.
  if (gSettings.nav && !gSettings.pointer) {
    for (Obj* c = ObjFirstChild(root); c; c = ObjNextSibling(c)) {
      if (IsGui(c) && czqgui_GetItemData(c)) {
        KeyboardFocusKey(c);
        break;
      }
    }
  }
  return 0;
}

// ---- Focus and navigation ---------------------------------------------------------------------

void Unfocus(Obj* item) {
  ObjVel* vel = item ? VelOf(item) : nullptr;
  if (!vel) return;
  // Takes back the depth change of KeyboardFocusKey. The scale is left alone here, because
  // KeyboardUpdateKeys shrinks it gradually over the following frames.
  vel->position.z /= kDepthFactor;
  ObjVelBuildMatrix(vel);
  czqgui_SetItemsState(item, 1);
}

// Moves the focus through the layout's keys in child order, wrapping at both ends. Children that
// are not keys are skipped.
void MoveFocus(int step) {
  Obj* root = LayoutObject();
  if (!root) return;
  Obj* keys[256];
  int count = 0, at = -1;
  for (Obj* c = ObjFirstChild(root); c && count < 256; c = ObjNextSibling(c)) {
    if (KindOf(c) == kNone) continue;
    if (c->oid == gState.focus) at = count;
    keys[count++] = c;
  }
  if (count == 0) return;
  // Adding count keeps the sum from going negative: stepping back from key 0 of 40 gives (0 - 1 +
  // 40) % 40 = 39. When no key has the focus, the first one gets it.
  const int next = at < 0 ? 0 : (at + step + count) % count;
  KeyboardFocusKey(keys[next]);
}

int NavHandler(InputId id, uint32_t event, InputAxis*, InputButton* button, intptr_t) {
  if (!gState.active || !button) return 0;
  const bool press = event == INPUT_EVENT_PRESSED;
  // A press moves at once; a held button moves again when its hold time reaches the threshold set
  // by the previous move.
  if (!press && !(event == INPUT_EVENT_HELD && button->heldMs >= gState.navRepeatMs)) return 0;
  // The threshold is counted from the current hold time, so a new press also replaces what an
  // earlier, longer hold left behind.
  gState.navRepeatMs = button->heldMs + KB_NAV_REPEAT_MS;
  MoveFocus(id == gSettings.navNext ? 1 : -1);
  return 0;
}

// Serves both the pointer's and the navigation's select input, which act on whichever key has the
// focus.
int SelectHandler(InputId, uint32_t event, InputAxis*, InputButton*, intptr_t) {
  if (!gState.active || event != INPUT_EVENT_PRESSED) return 0;
  // KeyboardPressKey plays its own sound on success, so the press sound is played here just for a
  // select that hit no usable key.
  if (KeyboardPressKey() < 0) PlaySound(gSettings.press);
  return 0;
}

// Clearing the id makes a second removal do nothing, which matters because both
// KeyboardClearNavSwitches and KbProcExit remove the navigation handlers.
void RemoveHandler(uint32_t* id) {
  if (*id) InputRemoveHandler(*id);
  *id = 0;
}

// ---- The key items' update function ------------------------------------------------------------

int KeyUpdate(Obj* item) {
  if (!IsGui(item) || AsGui(item)->isLayout) return 0;
  if (gSettings.pointer && gState.active) {
    Obj* focused = Focused();
    if (KeyboardHitButtons(item)) {
      // The focused key keeps the focus while the pointer is still on it, so two overlapping
      // buttons do not take it from each other every frame.
      if (focused != item && !(focused && KeyboardHitButtons(focused))) {
        KeyboardFocusKey(item);
        // Must follow KeyboardFocusKey, which resets this mark to 0.
        gState.focusFromPointer = 1;
      }
    } else if (focused == item && gState.focusFromPointer) {
      // Focus gained by hovering ends when the pointer leaves; focus set by the navigation
      // switches stays.
      KeyboardUnfocus();
    }
  }
  const char* shown = LabelPart();
  // The three labels lie in the same item, and alpha picks the visible one. Mode changes therefore
  // show up here without touching the layout.
  for (const char* part : {"alt", "lower", "upper"}) {
    czqgui_SetItemAlpha(item, nullptr, part, strcmp(part, shown) == 0 ? 1.0f : 0.0f);
  }
  return 0;
}

// The update function of the entry's text item: the box of the cursor item covers the text's
// last glyph quad, moved right a space width for each trailing space. Bitmap fonts only (a
// FreeType text is one quad).
int CursorUpdate(Obj* item) {
  if (gFreeTypeText || !item) return 0;
  Obj* text = nullptr;
  for (Obj* c = ObjFirstChild(item); c && !text; c = ObjNextSibling(c)) {
    if (Alive(c) && ObjDispResGetTextRes(c)) text = c;
  }
  ResNode* res = text ? ObjDispResGetTextRes(text) : nullptr;
  const DispMesh* mesh = res ? static_cast<const DispMesh*>(res->data) : nullptr;
  // At least one whole quad of four vertices is needed for the arithmetic below.
  if (!mesh || !mesh->vertices || mesh->vertexCount < 4) return 0;
  static TextParams params;
  localizationGetText(res->name, &params);
  localizationApplyCallback(&params);
  // The terminator is forced because the wide string functions below read until they find one.
  params.text[TEXT_CHARS - 1] = 0;
  // A text of just an underscore leaves the cursor box where it is.
  if (wcscmp(params.text, L"_") == 0) return 0;
  Obj* box = czqgui_FindSubItemObject(LayoutObject(), kCursorItem, "box");
  ObjVel* vel = box ? VelOf(box) : nullptr;
  Obj* boxParent = box ? ObjGetParent(box) : nullptr;
  if (!vel || !boxParent) return 0;
  // The last quad: bottom-left, bottom-right, top-right, top-left.
  const float* q = mesh->vertices + 5 * (mesh->vertexCount - 4);
  // Indices 10 and 11 are x and y of the third vertex, the top-right corner, so the differences
  // from the first vertex give the glyph's size.
  const float width = q[10] - q[0], height = q[11] - q[1];
  int trailing = 0;
  for (size_t n = wcslen(params.text); n > 0 && params.text[n - 1] == L' '; n--) trailing++;
  // A scale of zero counts as unscaled, otherwise trailing spaces would not move the cursor at
  // all.
  const float scaleX = params.scaleX != 0.0f ? params.scaleX : 1.0f;
  const Vec3 centre{(q[0] + q[10]) * 0.5f + trailing * FontSpaceWidth(params.fontName) * scaleX,
                    (q[1] + q[11]) * 0.5f, q[2]};
  // From the text's space into the space of the box's parent.
  Mat34 textWorld, parentWorld, at;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, text, &textWorld, nullptr, nullptr, nullptr);
  ObjGetWorldTransform(OBJ_MOTION_WORLD, boxParent, &parentWorld, nullptr, nullptr, nullptr);
  Mat34Invert(&parentWorld, &parentWorld);
  Mat34Compose(&at, nullptr, &centre, nullptr);
  // The point goes from text space to world space first, then through the inverted parent matrix.
  // Swapping the two products would put the box in the wrong place as soon as either object is
  // moved or rotated.
  Mat34Mul(&at, &textWorld, &at);
  Mat34Mul(&at, &parentWorld, &at);
  vel->position = at.pos;
  vel->scale = Vec3{width, height, 1.0f};
  vel->flags |= OBJVEL_SCALE;
  ObjVelBuildMatrix(vel);
  return 0;
}

// ---- Keypad -------------------------------------------------------------------------------------

void CursorStep(int frameMs) {
  gState.cursorMs -= frameMs;
  if (!TriggerIsFired(0, kCursorReady)) return;
  // The fired check keeps the trigger from going off again on each frame while the cursor remains
  // shown.
  if (!TriggerIsFired(0, kCursorShow) && gState.cursorMs > 0) {
    TriggerMark(0, kCursorHide);
    TriggerFire(0, kCursorShow);
  } else if (!TriggerIsFired(0, kCursorHide) && gState.cursorMs <= 0) {
    TriggerMark(0, kCursorShow);
    TriggerFire(0, kCursorHide);
  }
}

// Reads the cabinet's buttons for one frame. In numpad mode digits go through multi-tap, otherwise
// they are typed directly.
void KeypadStep(int frameMs) {
  CursorStep(frameMs);
  gState.tapMs -= frameMs;
  for (int d = 0; d <= 9; d++) {
    // The ten digit inputs must have consecutive numbers, starting at KB_INPUT_DIGIT0.
    if (!InputButtonPressed(KB_INPUT_DIGIT0 + d)) continue;
    if (gState.numpad) {
      KeyboardNumpadTap(d);
    } else {
      const wchar_t digit[2] = {wchar_t(L'0' + d), 0};
      Append(digit);
      gState.cursorMs = kCursorMs;
    }
  }
  // The hash button depends on the mode: it turns the page when the configuration has several,
  // taps key 11 when it does not, and accepts the entry outside numpad mode.
  if (InputButtonPressed(KB_INPUT_HASH)) {
    const KB_NumpadEntry_Config_t* c = gState.numpadConfig;
    if (gState.numpad && c && c->pageCount > 1) {
      gState.numpadPage = (gState.numpadPage + 1) % c->pageCount;
      // Forgetting the last key makes the next tap start a new character; otherwise the same digit
      // on the new page could replace the character typed on the old one.
      gState.tapKey = -1;
    } else if (gState.numpad) {
      KeyboardNumpadTap(11);
    } else {
      TryAccept();
    }
  }
  // The hash button is taken in numpad mode, so the start button accepts there.
  if (gState.numpad && InputButtonPressed(KB_INPUT_START)) TryAccept();
  if (InputButtonPressed(KB_INPUT_DELETE)) {
    RemoveLast();
    // After a deletion a quick tap on the same key must add a character and not replace the one
    // before it.
    gState.tapKey = -1;
    gState.deleteHeldMs = 0;
  }
  if (InputButtonHeldMs(KB_INPUT_DELETE)) {
    gState.deleteHeldMs += frameMs;
    // Holding delete past the limit leaves the keyboard with the "previous" result. The result
    // test keeps an acceptance from the same frame from being overwritten.
    if (gState.deleteHeldMs > KB_DELETE_HOLD_MS && !gState.result) CopyEntry(KB_RESULT_PREV);
  } else {
    gState.deleteHeldMs = 0;
  }
}

// ---- The process --------------------------------------------------------------------------------

int KbProcInit(void* params) {
  // The parameter block is needed to set up a run; without one the start fails before any state is
  // changed.
  const keyboard_setup_data_t* setup = static_cast<const keyboard_setup_data_t*>(params);
  if (!setup) return -1;
  memset(&gState, 0, sizeof gState);
  // Zero is a real key, digit 0, so "no key tapped yet" needs a negative value after the memset.
  gState.tapKey = -1;
  gState.validFired = -1;
  ObjSetInsertPointCam(gSettings.camera, 1);
  if (gSettings.pointer) {
    gHandlers[0] =
        InputAddHandler(gSettings.pointerSelect, 1, INPUT_EVENT_PRESSED, 0, 0, SelectHandler);
  }
  if (gSettings.nav) {
    gHandlers[1] =
        InputAddHandler(gSettings.navSelect, 1, INPUT_EVENT_PRESSED, 0, 0, SelectHandler);
    gHandlers[2] = InputAddHandler(gSettings.navNext, 1, INPUT_EVENT_PRESSED | INPUT_EVENT_HELD, 0,
                                   0, NavHandler);
    gHandlers[3] = InputAddHandler(gSettings.navPrev, 1, INPUT_EVENT_PRESSED | INPUT_EVENT_HELD, 0,
                                   0, NavHandler);
  }
  // Numpad mode belongs to the run: on exactly when its block names a configuration.
  char config[KB_NAME_SIZE];
  StrCopyN(config, setup->numpadConfig, sizeof config);
  gState.numpad = config[0] != '\0';
  gState.numpadConfig = gState.numpad ? KeyboardFindNumpadConfig(config) : nullptr;
  gState.flags = setup->flags;
  // A zero or unknown reference gives null, and the entry then uses the state's own buffer.
  wchar_t* buffer = gTextRefs.Get(setup->text);
  gState.entry = buffer ? buffer : gState.buffer;
  // A negative or too large length means the full KB_TEXT_MAX, so a caller who passes one must
  // supply a buffer of at least that many characters.
  gState.maxLength =
      setup->maxLength < 0 || setup->maxLength > KB_TEXT_MAX ? KB_TEXT_MAX : setup->maxLength;
  // Text already in the caller's buffer is kept as the starting entry, and this bounds it even if
  // it came without a terminator.
  if (gState.maxLength > 0) gState.entry[gState.maxLength - 1] = L'\0';
  // With length 0 the caller's buffer must not be written at all, since Append stores a terminator
  // even when it adds nothing.
  if (gState.maxLength == 0) gState.entry = gState.buffer;
  gState.validator = gValidatorRefs.Get(setup->validator);
  gState.validatorArg = setup->validatorArg;
  gState.done = gCallbackRefs.Get(setup->completion);
  // Automatic capitals start with shift on just for an empty entry; prefilled text starts in the
  // normal state.
  gState.shift = (setup->flags & KB_FLAG_AUTO_CAPS) && EntryLength() == 0;
  gState.alternate = (setup->flags & KB_FLAG_ALTERNATE) != 0;
  gState.capsLock = (setup->flags & KB_FLAG_CAPS_LOCK) != 0;
  TriggerMark(0, kValid);
  TriggerMark(0, kInvalid);
  char layout[KB_NAME_SIZE];
  StrCopyN(layout, setup->layoutName, sizeof layout);
  BuildLayout(layout);
  return 0;
}

void KbProcRun(void*) {
  while (gState.result == KB_RESULT_RUNNING) {
    // The input handlers and the pointer part of KeyUpdate wait for this, so they do nothing
    // between setup and the first pass.
    gState.active = 1;
    const int frameMs = FrameTimesGet().gameMs;
    // The pointer is converted before the keys are updated, so hit tests use a position from this
    // frame.
    if (gSettings.pointer && gSettings.pointerX && gSettings.pointerY) {
      KeyboardPointerToWorld(*gSettings.pointerX, *gSettings.pointerY);
    }
    KeyboardUpdateKeys();
    // Keypad input is read when a flag above the low seven bits is set or numpad mode is on.
    if ((gState.flags & ~0x7Fu) || gState.numpad) KeypadStep(frameMs);
    // Leaves at once when the keypad finished the run; a key pressed through a handler is seen by
    // the loop condition after the sleep.
    if (gState.result != KB_RESULT_RUNNING) break;
    ProcSleepFrames(1);
  }
}

// Ends a run however it stopped. Input goes first, so no handler can act on a closing keyboard;
// then the layout is killed or hidden, the text is saved, and the completion callback comes last
// with a finished snapshot.
void KbProcExit(void*) {
  for (uint32_t& h : gHandlers) RemoveHandler(&h);
  if (gState.numpad) {
    TriggerRemove(0, kCursorReady);
    TriggerRemove(0, kCursorShow);
    TriggerRemove(0, kCursorHide);
  }
  gState.numpadPage = 0;
  gState.numpadConfig = nullptr;
  if (Obj* root = LayoutObject()) {
    if (gSettings.removeLayout) {
      ObjKill(root);
      gLayoutObject = 0;
    } else {
      // A layout that stays on screen has its entry items faded out by name. The names carry the
      // "_KB" ending that BuildLayout adds.
      for (const char* name : {"KB_Data_KB", "KB_Password_KB", "KB_PhoneNumber_KB",
                               "KB_BirthDay_KB", "KB_PostalCode_KB"}) {
        czqgui_SetAlphaTree(czqgui_FindLayoutObject(root, name), 0.0f);
      }
    }
  }
  gState.active = 0;
  // The caller's buffer may go with the caller: the kept state reads its own copy.
  // A start that failed before the entry was set up has nothing to copy.
  if (gState.result == KB_RESULT_RUNNING && gState.entry) CopyEntry(KB_RESULT_RUNNING);
  gState.entry = gState.text;
  gPrevious = gState;
  // The struct copy brought along a pointer to gState's text. Pointing it at the snapshot's own
  // array keeps the next run from changing what the snapshot shows.
  gPrevious.entry = gPrevious.text;
  if (gState.done) gState.done(&gPrevious);
}

// Called by the file walk once per configuration file; a configuration is stored under the name
// inside the record, not under its file name.
int LoadNumpadFile(const char* path, void*) {
  KB_NumpadEntry_Config_t config;
  memset(&config, 0, sizeof config);
  if (FileAccess_LoadRecord("NumpadConfig", path, "KB_NumpadEntry_Config_t", &config,
                            sizeof config) != 0) {
    GameLog("Keyboard: numpad configuration %s could not be read\n", path);
    return -1;
  }
  // The name becomes the hash key, so it must end within its array even if the file filled it
  // completely.
  config.name[KB_NAME_SIZE - 1] = '\0';
  int leading = 0;
  while (leading < KB_NUMPAD_PAGES && config.pages[leading].pageType[0]) leading++;
  config.pageCount += leading;
  if (config.pageCount > KB_NUMPAD_PAGES) config.pageCount = KB_NUMPAD_PAGES;
  return HashTableInsert(&gNumpadConfigs, config.name, &config, sizeof config) < 0 ? -1 : 0;
}

// The C records against the registry's record types: a parameter block or a configuration read
// with another layout would be copied past its end.
int CheckLayouts() {
#define M(type, member) RTDT_MIRROR_MEMBER(type, member)
  // Each member list ends with an empty entry. A field added to one of these structs needs its row
  // here as well, or the comparison will not cover it.
  static const RTDTMirrorMember kSetup[] = {M(keyboard_setup_data_t, layoutName),
                                            M(keyboard_setup_data_t, flags),
                                            M(keyboard_setup_data_t, text),
                                            M(keyboard_setup_data_t, maxLength),
                                            M(keyboard_setup_data_t, validator),
                                            M(keyboard_setup_data_t, validatorArg),
                                            M(keyboard_setup_data_t, completion),
                                            M(keyboard_setup_data_t, numpadConfig),
                                            {}};
  static const RTDTMirrorMember kButton[] = {
      M(KeyboardButton, text), M(KeyboardButton, focusScaleX), M(KeyboardButton, focusScaleY), {}};
  static const RTDTMirrorMember kKey[] = {M(KB_NumpadKey_t, chars), {}};
  static const RTDTMirrorMember kPage[] = {
      M(KB_NumpadPage_t, pageType), M(KB_NumpadPage_t, keys), {}};
  static const RTDTMirrorMember kConfig[] = {M(KB_NumpadEntry_Config_t, name),
                                             M(KB_NumpadEntry_Config_t, pages),
                                             M(KB_NumpadEntry_Config_t, pageCount),
                                             {}};
#undef M
  static const RTDTMirrorType kTypes[] = {
      {"keyboard_setup_data_t", sizeof(keyboard_setup_data_t), kSetup},
      {"KeyboardButton", sizeof(KeyboardButton), kButton},
      {"KB_NumpadKey_t", sizeof(KB_NumpadKey_t), kKey},
      {"KB_NumpadPage_t", sizeof(KB_NumpadPage_t), kPage},
      {"KB_NumpadEntry_Config_t", sizeof(KB_NumpadEntry_Config_t), kConfig},
  };
  // A nonzero result makes KeyboardInit stop with -4 before it registers anything.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

}  // namespace

// ---- Start-up and settings ----------------------------------------------------------------------

int KeyboardInit() {
  if (CheckLayouts() != 0) return -4;
  KeyboardBindTexts();
  // Layout items refer to these functions by name, and BuildLayout carries the names over, so they
  // must match the strings in the layout data.
  czqgui_InstallUpdateFunc("KeyboardNumpadCursor", CursorUpdate);
  czqgui_InstallUpdateFunc("KeyboardUF", KeyUpdate);
  KeyboardSetKeyScale(0, 1.15f, 1.15f);
  ProcDef def;
  memset(&def, 0, sizeof def);
  StrCopyN(def.name, kProc, sizeof def.name);
  def.init = KbProcInit;
  def.run = KbProcRun;
  def.exit = KbProcExit;
  StrCopyN(def.paramType, "keyboard_setup_data_t", sizeof def.paramType);
  def.priority = 1;
  int rc = ProcAddDef(&def);
  if (rc < 0) return rc;
  rc = KeyboardLoadNumpadConfigs();
  // Failing to create the table (-2) is the one loading error that stops start-up; a problem in
  // the walk itself just means that configurations may be absent.
  return rc == -2 ? -2 : 0;
}

void KeyboardShutdown() {
  if (gNumpadTable) HashTableClear(&gNumpadConfigs);
  memset(&gNumpadConfigs, 0, sizeof gNumpadConfigs);
  gNumpadTable = false;
  gSettings = Settings();
  memset(&gState, 0, sizeof gState);
  memset(&gPrevious, 0, sizeof gPrevious);
  gLayoutObject = 0;
  memset(gHandlers, 0, sizeof gHandlers);
  gTextRefs = {};
  gValidatorRefs = {};
  gCallbackRefs = {};
}

int KeyboardLoadNumpadConfigs() {
  // Clearing a table releases it: it is made anew for every load.
  if (gNumpadTable) HashTableClear(&gNumpadConfigs);
  memset(&gNumpadConfigs, 0, sizeof gNumpadConfigs);
  // The current configuration points into the table that was just cleared, so it must not be used
  // again.
  gState.numpadConfig = nullptr;
  gNumpadTable =
      HashTableCreate(&gNumpadConfigs, KB_NUMPAD_BUCKETS, MemAllocKeyboard, MemFree) >= 0;
  if (!gNumpadTable) return -2;
  return FileAccess_WalkFiles("NumpadConfig", nullptr, FILEACCESS_RESULT_PATH, LoadNumpadFile,
                              nullptr);
}

// The result belongs to the table, so it must not be kept across KeyboardLoadNumpadConfigs or
// KeyboardShutdown.
KB_NumpadEntry_Config_t* KeyboardFindNumpadConfig(const char* name) {
  if (!gNumpadTable || !name) return nullptr;
  return static_cast<KB_NumpadEntry_Config_t*>(HashTableGet(&gNumpadConfigs, name, nullptr));
}

// Takes effect at the next start, because KbProcInit adds the handlers. Calling it during a run
// removes the current handlers at once.
void KeyboardSetNavSwitches(int selectInput, int leftInput, int rightInput) {
  KeyboardClearNavSwitches();
  gSettings.nav = 1;
  gSettings.navSelect = selectInput;
  gSettings.navNext = leftInput;
  gSettings.navPrev = rightInput;
}

void KeyboardClearNavSwitches() {
  gSettings.nav = 0;
  // Slot 0 belongs to the pointer and is left alone.
  for (int i = 1; i < 4; i++) RemoveHandler(&gHandlers[i]);
}

// Stores the addresses and not the values: KbProcRun reads both floats on each pass. The select
// handler is added at the next start.
void KeyboardSetPointer(int selectInput, const float* x, const float* y) {
  gSettings.pointer = 1;
  gSettings.pointerSelect = selectInput;
  gSettings.pointerX = x;
  gSettings.pointerY = y;
}

// Returns the outcome of removing the handler, or 0 when none was installed.
int KeyboardClearPointer() {
  gSettings.pointer = 0;
  const int rc = gHandlers[0] ? InputRemoveHandler(gHandlers[0]) : 0;
  gHandlers[0] = 0;
  return rc;
}

// Sets the focus scale for keys without one of their own, and also whether the layout is killed
// when a run ends or stays with its entry items hidden.
void KeyboardSetKeyScale(int destroyOnExit, float xScale, float yScale) {
  gSettings.removeLayout = destroyOnExit;
  gSettings.keyScaleX = xScale;
  gSettings.keyScaleY = yScale;
}

void KeyboardSetSounds(const char* pressSound, float pressVolume, const char* focusSound,
                       float focusVolume) {
  StrCopyN(gSettings.press.name, pressSound ? pressSound : "", KB_NAME_SIZE);
  gSettings.press.volume = pressVolume;
  StrCopyN(gSettings.focus.name, focusSound ? focusSound : "", KB_NAME_SIZE);
  gSettings.focus.volume = focusVolume;
}

void KeyboardSetCamera(int camera) { gSettings.camera = camera; }
int KeyboardGetCamera() { return gSettings.camera; }

// Applies to the run in progress, since KbProcInit clears the state and takes the mode from its
// parameter block. An unknown name returns null but leaves numpad mode on, and taps then type
// nothing.
KB_NumpadEntry_Config_t* KeyboardSetNumpad(const char* name) {
  gState.numpad = 1;
  gState.numpadConfig = KeyboardFindNumpadConfig(name);
  gState.numpadPage = 0;
  return gState.numpadConfig;
}

void KeyboardClearNumpad() {
  gState.numpad = 0;
  gState.numpadConfig = nullptr;
  gState.numpadPage = 0;
}

// The number returned goes into the setup block's text field. It is 0 for a null buffer or a full
// table, and the keyboard then uses its own buffer.
uint32_t KeyboardRefText(wchar_t* buffer) { return gTextRefs.Put(buffer, "buffer"); }
uint32_t KeyboardRefValidator(KeyboardValidator v) { return gValidatorRefs.Put(v, "validator"); }
uint32_t KeyboardRefCallback(KeyboardDoneFn f) { return gCallbackRefs.Put(f, "callback"); }

// ---- Running ------------------------------------------------------------------------------------

int KeyboardStart(const keyboard_setup_data_t* setup) {
  // Reset before the process starts, so a caller that polls right away does not read the previous
  // run's result.
  gState.result = KB_RESULT_RUNNING;
  return ProcStart(kProc, setup) ? 1 : 0;
}

int KeyboardStop() { return ProcKillByName(kProc); }

int KeyboardStopAndRemove() {
  // The layout is killed before the process stops, so KbProcExit finds no layout and skips its own
  // hiding or killing.
  if (Obj* root = LayoutObject()) ObjKill(root);
  gLayoutObject = 0;
  return KeyboardStop();
}

int KeyboardIsRunning() { return ProcIsRunning(kProc) ? 1 : 0; }

// Reads the text saved by CopyEntry, which is empty until the run ends, and returns the result
// code along with it. A buffer of length 4 receives "HEL" from "HELLO".
int KeyboardGetText(wchar_t* buffer, int length) {
  if (buffer && length > 0) {
    const int n = static_cast<int>(wcsnlen(gState.text, size_t(length - 1)));
    wmemcpy(buffer, gState.text, size_t(n));
    buffer[n] = L'\0';
  }
  return gState.result;
}

int KeyboardTakeError(char* buffer, int length) {
  // An error is reported once: the key is cleared after the first read, even if no buffer was
  // passed.
  if (!gState.errorKey[0]) return 0;
  if (buffer && length > 0) StrCopyN(buffer, gState.errorKey, size_t(length));
  gState.errorKey[0] = '\0';
  return 1;
}

uint32_t KeyboardGetLayoutObject() { return gLayoutObject; }
KeyboardState* KeyboardGetFocus() { return nullptr; }
KeyboardState* KeyboardGetState() {
  // Before the first run the entry is null; this lets callers read it as an empty string.
  if (!gState.entry) gState.entry = gState.text;
  return &gState;
}
KeyboardState* KeyboardGetPrevious() { return &gPrevious; }

// ---- Keys ---------------------------------------------------------------------------------------

int KeyboardIsCharKey(Obj* item) {
  const Kind k = KindOf(item);
  return k == kChar || k == kDelete || k == kShift || k == kCaps || k == kAlt;
}
int KeyboardIsExitKey(Obj* item) {
  const Kind k = KindOf(item);
  return k == kPrev || k == kNext || k == kCancel;
}
int KeyboardIsKey(Obj* item) { return KindOf(item) != kNone; }

// Gives the focus to an item: enlarges it, shifts its depth and takes the focus from the previous
// key. Returns -1 without a velocity child and -2 without item data, in which case the old focus
// stays.
int KeyboardFocusKey(Obj* item) {
  ObjVel* vel = item ? VelOf(item) : nullptr;
  if (!vel) return -1;
  const KeyboardButton* data = static_cast<const KeyboardButton*>(czqgui_GetItemData(item));
  if (!data) return -2;
  Obj* previous = Focused();
  // Focusing the same key again must stop here, or its depth would be multiplied a second time
  // while Unfocus divides just once.
  if (previous == item) return 0;
  Unfocus(previous);
  const CzqguiItem* it = LayoutItemOf(item);
  // The data is read as a KeyboardButton just when the item declares that type, since other types
  // have another layout.
  const bool button = it && strcmp(it->dataType, "KeyboardButton") == 0;
  vel->flags |= OBJVEL_SCALE;
  // A button may bring its own scale; a value of 0 falls back to the common one, 1.15 by default.
  vel->scale.x = button && data->focusScaleX != 0.0f ? data->focusScaleX : gSettings.keyScaleX;
  vel->scale.y = button && data->focusScaleY != 0.0f ? data->focusScaleY : gSettings.keyScaleY;
  vel->position.z *= kDepthFactor;
  ObjVelBuildMatrix(vel);
  czqgui_SetItemsState(item, 1);
  gState.focus = item->oid;
  gState.focusFromPointer = 0;
  PlaySound(gSettings.focus);
  return 0;
}

int KeyboardUnfocus() {
  Obj* item = Focused();
  if (!item) return 0;
  if (!VelOf(item)) return -1;
  Unfocus(item);
  gState.focus = 0;
  return 0;
}

// Carries out the focused key. Returns -1 when nothing has the focus, -2 when the focused object
// is gone and -3 for an item that is not a key.
int KeyboardPressKey() {
  if (!gState.focus) return -1;
  Obj* item = Focused();
  if (!item) return -2;
  bool played = false;
  switch (KindOf(item)) {
    case kChar:
      // With a full entry nothing is typed, and the ordinary press sound is played at the end
      // instead.
      if (EntryLength() < gState.maxLength - 1) {
        wchar_t label[KB_TEXT_MAX];
        localizationGetString(PartRes(item, LabelPart()), label, KB_TEXT_MAX);
        Append(label);
        if (gSettings.press.name[0] && gSettings.press.volume > 0.0f) {
          // Without the flag the sound is named after the key's base part, so a character can have
          // its own sound; with it all characters share the configured one.
          PlaySound(gSettings.press,
                    (gState.flags & KB_FLAG_PRESS_SOUND) ? nullptr : PartRes(item, "base"));
          played = true;
        }
      }
      // Runs after the character is in, because the next shift state depends on the last
      // character. The label to type had to be read before this.
      RecomputeShift();
      break;
    case kPrev: CopyEntry(KB_RESULT_PREV); break;
    case kNext: TryAccept(); break;
    case kCancel: CopyEntry(KB_RESULT_CANCELLED); break;
    case kDelete:
      RemoveLast();
      RecomputeShift();
      break;
    case kCaps: gState.capsLock = !gState.capsLock; break;
    case kShift: gState.shift = !gState.shift; break;
    case kAlt: gState.alternate = !gState.alternate; break;
    default: return -3;
  }
  if (!played) PlaySound(gSettings.press);
  return 0;
}

int KeyboardHitButtons(Obj* item) {
  if (!item) return 0;
  for (Obj* c = ObjFirstChild(item); c; c = ObjNextSibling(c)) {
    if (!Alive(c) || c->lnk.sub != OBJSUB_DISPRES) continue;
    ObjDispRes* disp = reinterpret_cast<ObjDispRes*>(c);
    // Just the part named "button" with a hit mesh counts, so labels and decoration do not react
    // to the pointer.
    if (strcmp(disp->name, "button") != 0 || !(disp->flags & DISPRES_HIT_MESH)) continue;
    if (ObjHitTestPoint(c, nullptr, &gPointerWorld) == 1) return 1;
  }
  return 0;
}

int KeyboardPointerToWorld(float x, float y) {
  if (!KeyboardIsRunning()) return 0;
  const Vec3 screen{x, y, 0.0f};
  return CamScreenToWorld(1, &screen, &gPointerWorld);
}

void KeyboardNumpadTap(int key) {
  if (key < 0 || key >= KB_NUMPAD_KEYS) return;
  const KB_NumpadEntry_Config_t* c = gState.numpadConfig;
  // Taps are ignored without a configuration, as when numpad mode was switched on with an unknown
  // name.
  if (!c || gState.numpadPage < 0 || gState.numpadPage >= KB_NUMPAD_PAGES) return;
  const KB_NumpadPage_t& page = c->pages[gState.numpadPage];
  const wchar_t* chars = page.keys[key].chars;
  // A key that uses its whole character array has no terminator, so the count is bounded by the
  // array size.
  const int count = static_cast<int>(wcsnlen(chars, KB_NUMPAD_KEY_CHARS));
  wchar_t typed = 0;
  bool replace = false;
  // On a "num" page the digit keys type themselves without multi-tap, and key 10 types nothing.
  // Key 11 still uses its character list.
  if (strcmp(page.pageType, "num") == 0 && key != 11) {
    typed = key <= 9 ? wchar_t(L'0' + key) : 0;
    gState.tapIndex = 0;
  } else if (gState.tapKey == key && gState.tapMs > 0 && gState.tapIndex + 1 < count) {
    // Another tap on the same key within the time limit moves to the next character and replaces
    // the last one. With "ABC" on a key, one tap gives "A" and a quick second one turns it into
    // "B".
    gState.tapIndex++;
    typed = chars[gState.tapIndex];
    replace = EntryLength() > 0 && count > 1;
  } else {
    gState.tapIndex = 0;
    typed = count > 0 ? chars[0] : 0;
  }
  gState.tapKey = key;
  // The time limit starts anew with each tap, so a sequence can go on as long as the gaps between
  // taps are short.
  gState.tapMs = KB_NUMPAD_TAP_MS;
  gState.cursorMs = kCursorMs;
  if (!typed) return;
  // Removing first also makes room, so the exchange works when the entry is full.
  if (replace) RemoveLast();
  const wchar_t text[2] = {typed, 0};
  Append(text);
}

void KeyboardUpdateKeys() {
  if (Obj* root = LayoutObject()) {
    for (Obj* c = ObjFirstChild(root); c; c = ObjNextSibling(c)) {
      // The focused key is passed over, so it keeps its enlarged size and its highlighted state.
      if (!IsGui(c) || c->oid == gState.focus) continue;
      if (ObjVel* vel = VelOf(c)) {
        if (vel->scale.x != 1.0f && vel->scale.y != 1.0f) {
          // Lets a key that lost the focus shrink by 0.02 a frame and stop at 1, so from 1.15 it
          // takes eight frames.
          vel->scale.x = vel->scale.x - 0.02f < 1.0f ? 1.0f : vel->scale.x - 0.02f;
          vel->scale.y = vel->scale.y - 0.02f < 1.0f ? 1.0f : vel->scale.y - 0.02f;
          ObjVelBuildMatrix(vel);
        }
      }
      const Kind k = KindOf(c);
      const bool on = (k == kCaps && gState.capsLock) || (k == kAlt && gState.alternate) ||
                      (k == kShift && gState.shift);
      // State 2 shows a mode key as switched on; the other keys without focus go back to state 0.
      czqgui_SetItemsState(c, on ? 2 : 0);
    }
  }
  // The valid and invalid triggers exist for validators, so without one they are left untouched.
  if (!gState.validator) return;
  const bool ok = Acceptable();
  const char* fire = ok ? kValid : kInvalid;
  // Tests run every frame, but the trigger is fired just when it is not in the fired state
  // already.
  if (!TriggerIsFired(0, fire)) TriggerFire(0, fire);
  TriggerMark(0, ok ? kInvalid : kValid);
  gState.validFired = ok ? 1 : 0;
}

/*
 * Holds the locale records in a table of slots, tracks the current slot and answers field queries
 * from it. localizationInit fills the table: its file walk hands each path to LoadLocaleFile,
 * which loads a record and passes it to localizationAddLocale. localizationInitLanguages must
 * follow, since it matches the saved language against the current slot's list before it loads the
 * texts. A process locale or a forced default slot affects localizationInit only when set before
 * it. Queries use Filled or Checked, which give null for an empty slot, or localizationGetLocale,
 * which hands out a zeroed record instead.
 */
#include "ui/localization.h"

#include <locale.h>
#include <string.h>

#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "core/strformat.h"
#include "core/strutil.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "stores/adjust.h"
#include "ui/localization_lib.h"
#include "ui/textformat.h"
#include "ui/translation.h"

// 1 when localizationInitLanguages chose chinese, japanese or korean, otherwise 0.
int32_t gFreeTypeText;

// The language adjustment saves an index into this list, so reordering the names would change what
// stored settings mean.
static const char* const kLanguages[LANGUAGE_COUNT] = {
    "english", "spanish",    "chinese", "japanese", "arabic", "turkish",
    "russian", "portuguese", "italian", "french",   "korean"};
static const char kAdjGroup[] = "languages";
static const char kAdjName[] = "language";
static const char kDefaultProcessLocale[] = "en_IN.utf8";
static const char kFallbackProcessLocale[] = "C.UTF-8";

static Locale gLocales[LOCALE_SLOTS];
// What each slot's record holds. A record is written only when its slot is filled or handed out
// empty, so the table's pages (255 records) cost memory only for the slots in use.
enum : uint8_t { kSlotUnwritten, kSlotEmpty, kSlotFilled };
static uint8_t gSlotState[LOCALE_SLOTS];
static bool gTableReady;  // every slot not filled reads as empty
static bool gInitDone;    // localizationInit ran: an empty current slot is a lockup from now on
// Changes only to 0 or to a slot Filled has accepted, so localizationGetLocale can index with it
// unchecked.
static int gCurrent;
static bool gForceDefault;
static char gLanguage[LANGUAGE_NAME] = "english";
static char gProcessLocale[LANGUAGE_NAME] = "en_IN.utf8";

// ---- The language adjustment -----------------------------------------------------------------

// An adjustment that does not exist (no store loaded) reads 0: index 0, never changed by hand.
static int AdjGetInt() { return Adj_GetInt(kAdjGroup, kAdjName); }
static int AdjGetStamp() { return Adj_GetStamp(kAdjGroup, kAdjName); }
static void AdjSetAndSave(int value) {
  Adj_SetInt(kAdjGroup, kAdjName, value);
  Adj_Save(kAdjGroup, kAdjName);
}

// ---- Slots ----------------------------------------------------------------------------------

// The slot's record as an empty slot reads: zeros and id -1.
static Locale* EmptyRecord(int slot) {
  // A slot already empty is handed out as it is, with whatever a caller wrote through the pointer.
  // On a filled slot this would erase the locale, so localizationGetLocale tests the state first.
  if (gSlotState[slot] != kSlotEmpty) {
    memset(&gLocales[slot], 0, sizeof gLocales[slot]);
    gLocales[slot].id = -1;
    gSlotState[slot] = kSlotEmpty;
  }
  return &gLocales[slot];
}

static void MarkAllEmpty() {
  // A record handed out empty may have been written through since: it is cleared again too.
  for (int i = 0; i < LOCALE_SLOTS; i++) {
    if (gSlotState[i] != kSlotUnwritten) {
      // EmptyRecord does nothing for a slot marked empty, so the mark is taken back first to force
      // the clearing. Slots never written are skipped and stay untouched.
      gSlotState[i] = kSlotUnwritten;
      EmptyRecord(i);
    }
  }
  gTableReady = true;
}

static void EnsureTable() {
  if (!gTableReady) MarkAllEmpty();
}

static Locale* Filled(int slot) {
  // This has to come before the state test: after localizationReset the old states still say
  // filled until the table is cleared.
  EnsureTable();
  if (slot < 0 || slot >= LOCALE_SLOTS || gSlotState[slot] != kSlotFilled) return nullptr;
  return &gLocales[slot];
}

// The current slot's record for the accessors with a check.
static const Locale* Checked() {
  const Locale* locale = Filled(gCurrent);
  if (!locale && gInitDone) GameLogLockup(-1);
  return locale;
}

static int LanguageIndex(const char* name) {
  for (int i = 0; i < LANGUAGE_COUNT; i++) {
    if (strcmp(kLanguages[i], name) == 0) return i;
  }
  return -1;
}

static bool Lists(const Locale* locale, int index) {
  if (!locale || index < 0 || index >= LANGUAGE_COUNT) return false;
  for (const LocaleLanguage& language : locale->languages) {
    if (strcmp(language.string, kLanguages[index]) == 0) return true;
  }
  return false;
}

// Taking the array by reference gets the field's size from its type; a plain pointer would not
// compile here.
template <size_t N>
static void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

// Every text of a copied record ends inside its field.
static void TerminateTexts(Locale* l) {
  Terminate(l->name);
  Terminate(l->code);
  for (LocaleLanguage& language : l->languages) Terminate(language.string);
  for (LocaleServiceBlock& block : l->serviceBlocks) {
    Terminate(block.textA);
    Terminate(block.textB);
    Terminate(block.file);
  }
  Terminate(l->extraTextA);
  Terminate(l->extraTextB);
  Terminate(l->extraTextC);
  Terminate(l->entryFormats.phoneGroups);
  Terminate(l->dateOrder);
}

Locale* localizationCopyLocale(Locale* destination, const Locale* source) {
  if (!destination || !source) return nullptr;
  // The changes go to a local copy, so the source stays as it was and may even be the destination.
  Locale copy = *source;
  // Must come before the string work below, because a field that fills its whole array has no
  // terminator.
  TerminateTexts(&copy);
  char ssl[FILEACCESS_PATH_MAX] = "";
  FileAccess_GetFolder("SSL", ssl, sizeof ssl);
  for (LocaleServiceBlock& block : copy.serviceBlocks) {
    char file[LOCALE_FILE];
    // The name is moved aside because the path is formatted back into the same field: ca.pem with
    // the folder /ssl becomes /ssl/ca.pem. Copying a record that has already been through here
    // adds the folder again.
    StrCopyN(file, block.file, sizeof file);
    StrFormat(block.file, sizeof block.file, "%s/%s", ssl, file);
  }
  // Only ASCII capitals change, whatever the process locale.
  for (char* c = copy.name; *c; c++) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  *destination = copy;
  return destination;
}

int localizationAddLocale(const Locale* locale) {
  if (!locale) return -1;
  EnsureTable();
  // The record's own id picks the slot. The first record for a slot stays, and a later one with
  // the same id is refused.
  const int slot = locale->id;
  if (slot < 0 || slot >= LOCALE_SLOTS || gSlotState[slot] == kSlotFilled) return -1;
  localizationCopyLocale(&gLocales[slot], locale);
  gSlotState[slot] = kSlotFilled;
  return 0;
}

int localizationSelectLocale(int slot) {
  // The forced default replaces even a valid request. If the slot is not filled, the old one stays
  // current. The language name and the loaded texts do not change here.
  if (gForceDefault) slot = LOCALE_DEFAULT_SLOT;
  if (!Filled(slot)) return -1;
  gCurrent = slot;
  return 0;
}

void localizationForceDefaultLocale() { gForceDefault = true; }

Locale* localizationGetLocaleBySlot(int slot) { return Filled(slot); }

// Does not return null. What a caller writes into an empty slot's record stays there until the
// table is emptied or the slot is filled.
Locale* localizationGetLocale() {
  EnsureTable();
  return gSlotState[gCurrent] == kSlotFilled ? &gLocales[gCurrent] : EmptyRecord(gCurrent);
}

// The number comes back even when its slot is empty, so it is no proof of a loaded locale.
int localizationGetLocaleIndex() { return gCurrent; }

int localizationGetLocaleTag(int slot) {
  const Locale* locale = Filled(slot);
  return locale ? locale->localeTag : -1;
}

// ---- Fields -----------------------------------------------------------------------------------

const char* localizationGetLocaleName() {
  const Locale* l = Checked();
  return l ? l->name : nullptr;
}

const char* localizationGetLocaleCode() {
  const Locale* l = Checked();
  return l ? l->code : nullptr;
}

const char* localizationGetDateOrder() {
  const Locale* l = Checked();
  return l ? l->dateOrder : nullptr;
}

int localizationGetLocaleNumber() {
  const Locale* l = Checked();
  return l ? l->localeNumber : 0;
}

int localizationGetLocaleNumberBySlot(int slot) {
  const Locale* l = Filled(slot);
  if (!l && gInitDone) GameLogLockup(-1);
  return l ? l->localeNumber : 0;
}

static const LocaleServiceBlock* Block(int block) {
  // Blocks are numbered from 1, so block 2 reads serviceBlocks[1]. A wrong number returns before
  // Checked and therefore cannot report a lockup.
  if (block != 1 && block != 2) return nullptr;
  const Locale* l = Checked();
  return l ? &l->serviceBlocks[block - 1] : nullptr;
}

const char* localizationGetServiceBlockTextA(int block) {
  const LocaleServiceBlock* b = Block(block);
  return b ? b->textA : nullptr;
}

const char* localizationGetServiceBlockTextB(int block) {
  const LocaleServiceBlock* b = Block(block);
  return b ? b->textB : nullptr;
}

int localizationGetServiceBlockValue(int block, int i) {
  if (i < 0 || i >= 5) return 0;
  const LocaleServiceBlock* b = Block(block);
  return b ? b->values[i] : 0;
}

const char* localizationGetServiceBlockFile(int block) {
  const LocaleServiceBlock* b = Block(block);
  return b ? b->file : nullptr;
}

const char* localizationGetLocaleExtraTextA() {
  const Locale* l = Checked();
  return l ? l->extraTextA : nullptr;
}

int localizationGetLocaleExtraValueA() {
  const Locale* l = Checked();
  return l ? l->extraValueA : 0;
}

const char* localizationGetLocaleExtraTextB() {
  const Locale* l = Checked();
  return l ? l->extraTextB : nullptr;
}

int localizationGetLocaleExtraValueB() {
  const Locale* l = Checked();
  return l ? l->extraValueB : 0;
}

// The name itself does not depend on the slot; the check only withholds it while the current slot
// is empty.
const char* localizationGetLanguageNameChecked() { return Checked() ? gLanguage : nullptr; }

const char* localizationGetLocaleExtraTextC() { return localizationGetLocale()->extraTextC; }

// An empty slot gives a pointer to zeros, with no lockup, so the keyboard's checks read lengths of
// 0 there.
const LocaleEntryFormats* localizationGetEntryFormats() {
  return &localizationGetLocale()->entryFormats;
}

// ---- Languages ----------------------------------------------------------------------------------

const char* localizationGetLanguageName() { return gLanguage; }

void LocalizationSetLanguageName(const char* name) {
  StrCopyN(gLanguage, name ? name : "", sizeof gLanguage);
}

const char* localizationGetLanguageNameByIndex(int index) {
  return index >= 0 && index < LANGUAGE_COUNT ? kLanguages[index] : nullptr;
}

// Goes through Filled, so asking while the current slot is empty answers 0 without a lockup.
int localizationIsLanguageAllowed(int index) { return Lists(Filled(gCurrent), index) ? 1 : 0; }

const char* localizationGetLocaleLanguage(int index) {
  const Locale* locale = Filled(gCurrent);
  if (!locale || index < 0 || index >= LOCALE_LANGUAGES) return nullptr;
  const char* name = locale->languages[index].string;
  // Unused places in the list hold an empty text and read as null, like an index outside it.
  return name[0] ? name : nullptr;
}

int localizationResetLanguage() {
  const Locale* locale = Filled(gCurrent);
  const int first = locale ? LanguageIndex(locale->languages[0].string) : -1;
  // 0 stands both for english and for a first language that is missing or unknown; in the second
  // case the adjustment is left alone. The language name and texts follow only at the next
  // localizationInitLanguages.
  if (first < 0) return 0;
  AdjSetAndSave(first);
  return first;
}

// ---- Start-up ---------------------------------------------------------------------------------

void localizationSetProcessLocale(const char* name) {
  // The name is only stored here; localizationInit applies it.
  StrCopyN(gProcessLocale, name ? name : kDefaultProcessLocale, sizeof gProcessLocale);
}

static void ApplyProcessLocale() {
  // setlocale returns null and changes nothing when the system lacks the locale. LC_ALL also
  // covers character classes and multibyte conversion, so the fallback is a UTF-8 locale too.
  if (setlocale(LC_ALL, gProcessLocale)) return;
  GameLog("localizationInit(): the system has no locale '%s'; using %s\n", gProcessLocale,
          kFallbackProcessLocale);
  setlocale(LC_ALL, kFallbackProcessLocale);
}

// The C records against the registry's record types: reading a file into a record of another
// layout would write outside it.
static int CheckLayouts() {
// Each list below ends with an empty entry in place of a count, and a member added to one of these
// structs needs its row here.
#define M(type, member) RTDT_MIRROR_MEMBER(type, member)
  static const RTDTMirrorMember kBlock[] = {M(LocaleServiceBlock, textA),
                                            M(LocaleServiceBlock, textB),
                                            M(LocaleServiceBlock, values),
                                            M(LocaleServiceBlock, file),
                                            {}};
  static const RTDTMirrorMember kFormats[] = {M(LocaleEntryFormats, regionCodeLength),
                                              M(LocaleEntryFormats, provinceCodeLength),
                                              M(LocaleEntryFormats, postalCodeLength),
                                              M(LocaleEntryFormats, postalCodeFree),
                                              M(LocaleEntryFormats, phoneLength),
                                              M(LocaleEntryFormats, reserved),
                                              M(LocaleEntryFormats, phoneGroups),
                                              M(LocaleEntryFormats, reserved2),
                                              {}};
  static const RTDTMirrorMember kLanguage[] = {M(LocaleLanguage, string), {}};
  static const RTDTMirrorMember kLocale[] = {
      M(Locale, name),         M(Locale, code),        M(Locale, id),
      M(Locale, localeNumber), M(Locale, languages),   M(Locale, serviceBlocks),
      M(Locale, extraTextA),   M(Locale, extraValueA), M(Locale, extraTextB),
      M(Locale, extraValueB),  M(Locale, extraTextC),  M(Locale, entryFormats),
      M(Locale, dateOrder),    M(Locale, localeTag),   {}};
  static const RTDTMirrorMember kText[] = {M(TextParams, key),          M(TextParams, text),
                                           M(TextParams, fontName),     M(TextParams, hAlign),
                                           M(TextParams, vAlign),       M(TextParams, scaleX),
                                           M(TextParams, scaleY),       M(TextParams, extra),
                                           M(TextParams, callbackName), {}};
#undef M
  // The registry knows LocaleLanguage under another name, so the names here are the registry's and
  // the sizes come from the C structs.
  static const RTDTMirrorType kTypes[] = {
      {"LocaleServiceBlock", sizeof(LocaleServiceBlock), kBlock},
      {"LocaleEntryFormats", sizeof(LocaleEntryFormats), kFormats},
      {"RTDataSmallString", sizeof(LocaleLanguage), kLanguage},
      {"Locale", sizeof(Locale), kLocale},
      {"TextParams", sizeof(TextParams), kText},
  };
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

// One locale file: a typed record entered into the slot its id names. Hidden files, files that
// are not ".txt", unreadable files, ids outside the table and taken slots are skipped.
static int LoadLocaleFile(const char* path, void*) {
  char name[FILEACCESS_PATH_MAX];
  StrPathFileName(path, name, sizeof name, nullptr);
  if (name[0] == '.' || !strstr(path, ".txt")) return -1;
  Locale record;
  // Fields the load does not write then read as zero and not as leftover stack contents.
  memset(&record, 0, sizeof record);
  if (FileAccess_LoadRecord("LOCALES", path, "Locale", &record, sizeof record) != 0) return -1;
  return localizationAddLocale(&record);
}

int localizationInit(uint8_t localeIndex) {
  // A mismatch ends with -4 before the process locale or the table is touched.
  if (CheckLayouts() != 0) return -4;
  ApplyProcessLocale();
  // Must precede the walk: localizationAddLocale refuses a filled slot, so records from an earlier
  // run would keep the new ones out.
  MarkAllEmpty();
  gInitDone = true;
  int rc =
      FileAccess_WalkFiles("LOCALES", nullptr, FILEACCESS_RESULT_PATH, LoadLocaleFile, nullptr);
  if (rc < 0) return rc;
  rc = TranslationCreateTables();
  if (rc != 0) return rc;
  localizationSetCallback("TIME_OF_DAY", TimeOfDayTextCallback);
  const int slot = gForceDefault ? static_cast<int>(LOCALE_DEFAULT_SLOT) : localeIndex;
  // Files may have loaded without one for this slot; gCurrent then keeps its old value.
  if (!Filled(slot)) {
    GameLog("Set Locale failed!\n");
    return -1;
  }
  gCurrent = slot;
  return 0;
}

int localizationInitLanguages() {
  const Locale* locale = Filled(gCurrent);
  const int index = AdjGetInt();
  int chosen;
  // The saved index is kept only when its stamp is above 1 and the current locale lists that
  // language. Otherwise the locale's first language is saved in its place.
  if (AdjGetStamp() > 1 && Lists(locale, index)) {
    chosen = index;
  } else {
    chosen = locale ? LanguageIndex(locale->languages[0].string) : -1;
    if (chosen >= 0) {
      AdjSetAndSave(chosen);
    } else {
      chosen = 0;  // english; the adjustment keeps its value
    }
  }
  int count = 0;
  int low = -1;
  int high = -1;
  for (int i = 0; i < LANGUAGE_COUNT; i++) {
    if (!Lists(locale, i)) continue;
    count++;
    if (low < 0) low = i;
    high = i;
  }
  // The range runs from the lowest to the highest listed index: spanish and french give 1 to 9.
  // Values between them may be languages the locale lacks, and the Lists test above replaces such
  // a value on the next run. With fewer than two there is nothing to choose.
  if (count >= 2) {
    Adj_SetMax(kAdjGroup, kAdjName, high);
    Adj_SetMin(kAdjGroup, kAdjName, low);
  } else {
    Adj_SetHidden(kAdjGroup, kAdjName, 1);
  }
  gFreeTypeText = (chosen == 2 || chosen == 3 || chosen == 10) ? 1 : 0;
  // Set before localizationLoadTexts, so the new name is in place while the texts load.
  LocalizationSetLanguageName(kLanguages[chosen]);
  const int files = localizationLoadTexts();
  // A positive file count becomes 0 for success; zero and negative results are passed on.
  return files > 0 ? 0 : files;
}

void localizationReset() {
  TranslationFreeTables();
  // The slot states are left alone, because MarkAllEmpty reads them on the next use to find the
  // records to clear. The stored process locale name is kept as well.
  gTableReady = false;
  gInitDone = false;
  gCurrent = 0;
  gForceDefault = false;
  gFreeTypeText = 0;
  LocalizationSetLanguageName("english");
}

// Locales and languages: the table of the 255 locale slots read from the data category
// "LOCALES", the current slot (the market the cabinet is set up for), the current language
// chosen among the locale's languages from the operator's adjustment "languages"/"language",
// and the process locale. The translated texts of the current language are in
// ui/translation.h, the shared formatting operations in ui/textformat.h.
//
// Depends on: core (files, hash tables, log), datatypes (typed records), stores/adjust (the
// adjustment "languages"/"language"). Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  LOCALE_SLOTS = 255,         // slots 0 to 254
  LOCALE_DEFAULT_SLOT = 254,  // the slot of the forced default locale
  LOCALE_TEXT = 64,
  LOCALE_LANGUAGES = 8,
  LOCALE_FILE = 256,
  LANGUAGE_COUNT = 11,  // indexes 0 (english) to 10 (korean)
  LANGUAGE_NAME = 64,
};

// Record type "LocaleServiceBlock".
struct LocaleServiceBlock {
  char textA[LOCALE_TEXT];
  char textB[LOCALE_TEXT];
  int32_t values[5];
  char file[LOCALE_FILE];  // "<SSL folder>/<file>" once entered into the table
};

// Record type "LocaleEntryFormats".
struct LocaleEntryFormats {
  int32_t regionCodeLength;
  int32_t provinceCodeLength;
  int32_t postalCodeLength;
  int32_t postalCodeFree;
  int32_t phoneLength;
  char reserved[8];
  char phoneGroups[4];  // three digit characters ("3", "3", "4") and a terminator
  char reserved2[4];
};

// Record type "RTDataSmallString": one language name.
struct LocaleLanguage {
  char string[LOCALE_TEXT];
};

// Record type "Locale". A slot is empty when its id is -1.
struct Locale {
  char name[LOCALE_TEXT];  // lower-cased when entered into the table
  char code[LOCALE_TEXT];
  int32_t id;
  int32_t localeNumber;
  LocaleLanguage languages[LOCALE_LANGUAGES];
  LocaleServiceBlock serviceBlocks[2];
  char extraTextA[LOCALE_TEXT];
  int32_t extraValueA;
  char extraTextB[LOCALE_TEXT];
  int32_t extraValueB;
  char extraTextC[32];
  LocaleEntryFormats entryFormats;
  char dateOrder[LOCALE_TEXT];
  int32_t localeTag;
};
static_assert(offsetof(LocaleServiceBlock, values) == 128, "LocaleServiceBlock layout");
static_assert(offsetof(LocaleServiceBlock, file) == 148, "LocaleServiceBlock layout");
static_assert(sizeof(LocaleServiceBlock) == 404, "LocaleServiceBlock layout");
static_assert(offsetof(LocaleEntryFormats, reserved) == 20, "LocaleEntryFormats layout");
static_assert(offsetof(LocaleEntryFormats, phoneGroups) == 28, "LocaleEntryFormats layout");
static_assert(offsetof(LocaleEntryFormats, reserved2) == 32, "LocaleEntryFormats layout");
static_assert(sizeof(LocaleEntryFormats) == 36, "LocaleEntryFormats layout");
static_assert(offsetof(Locale, id) == 128, "Locale layout");
static_assert(offsetof(Locale, languages) == 136, "Locale layout");
static_assert(offsetof(Locale, serviceBlocks) == 648, "Locale layout");
static_assert(offsetof(Locale, extraTextA) == 1456, "Locale layout");
static_assert(offsetof(Locale, extraValueA) == 1520, "Locale layout");
static_assert(offsetof(Locale, extraTextB) == 1524, "Locale layout");
static_assert(offsetof(Locale, extraValueB) == 1588, "Locale layout");
static_assert(offsetof(Locale, extraTextC) == 1592, "Locale layout");
static_assert(offsetof(Locale, entryFormats) == 1624, "Locale layout");
static_assert(offsetof(Locale, dateOrder) == 1660, "Locale layout");
static_assert(offsetof(Locale, localeTag) == 1724, "Locale layout");
static_assert(sizeof(Locale) == 1728, "Locale layout");

// Set to 1 by localizationInitLanguages when the chosen language is chinese, japanese or
// korean (0 otherwise): the start-up's FreeType font steps and the FreeType text path run only
// while it is set.
extern int32_t gFreeTypeText;

// ---- Start-up steps -----------------------------------------------------------------------

// Sets the process locale, loads the locales of "LOCALES", creates the translation tables,
// binds "TIME_OF_DAY" and makes the slot localeIndex (254 once the default is forced) current.
// 0; the walk's negative result; -3 or -5 when a table cannot be created; -1 after "Set Locale
// failed!" when the slot is empty (the current slot is then left as it was); -4 when the
// record layouts differ from the registry's (a lockup line is logged).
int localizationInit(uint8_t localeIndex);
// Chooses the language, narrows the language adjustment to the locale's languages (or hides
// it), sets gFreeTypeText and loads the translations. 0, or -1 when "TRANSLATIONS" is not a
// data category.
int localizationInitLanguages();

// The process locale that localizationInit sets for every category (null: "en_IN.utf8"). When
// the system refuses it, one line is logged and "C.UTF-8" is used.
void localizationSetProcessLocale(const char* name);

// Forgets the locales, the current slot and language, the forced default, gFreeTypeText and
// every translation table (tests, and a second start-up in one process).
void localizationReset();

// ---- Slots ----------------------------------------------------------------------------------

// Slot arguments outside 0 to 254 count as empty slots.
// -1 when the slot is empty, else makes it current: 0.
int localizationSelectLocale(int slot);
// From now on localizationInit and localizationSelectLocale use slot 254.
void localizationForceDefaultLocale();
// The slot's record, or null when it is empty.
Locale* localizationGetLocaleBySlot(int slot);
// Enters a copy (see localizationCopyLocale) into the slot of its id: 0, or -1 when the id lies
// outside 0 to 254 or the slot is taken.
int localizationAddLocale(const Locale* locale);
// Copies source into destination with both service files put into the "SSL" folder and the
// name lower-cased; the destination (null when either is null).
Locale* localizationCopyLocale(Locale* destination, const Locale* source);
// The current slot's record, empty or not.
Locale* localizationGetLocale();
int localizationGetLocaleIndex();
// The slot's localeTag, -1 when the slot is empty.
int localizationGetLocaleTag(int slot);

// ---- Fields of the current locale ------------------------------------------------------------

// While the current slot is empty each of these logs "LOCKUP: -1" and answers null or 0. Before
// the first localizationInit they answer null or 0 without a lockup line.
const char* localizationGetLocaleName();
const char* localizationGetLocaleCode();
const char* localizationGetDateOrder();
int localizationGetLocaleNumber();
// The same for a given slot (an empty slot logs the lockup line too).
int localizationGetLocaleNumberBySlot(int slot);
// Service block 1 or 2 (another number answers null or 0, without a lockup line); value i of 0
// to 4.
const char* localizationGetServiceBlockTextA(int block);
const char* localizationGetServiceBlockTextB(int block);
int localizationGetServiceBlockValue(int block, int i);
const char* localizationGetServiceBlockFile(int block);
const char* localizationGetLocaleExtraTextA();
int localizationGetLocaleExtraValueA();
const char* localizationGetLocaleExtraTextB();
int localizationGetLocaleExtraValueB();
const char* localizationGetLanguageNameChecked();
// Without the check: the fields of the current slot, empty or not.
const char* localizationGetLocaleExtraTextC();
const LocaleEntryFormats* localizationGetEntryFormats();

// ---- Languages ------------------------------------------------------------------------------

// The current language's name: "english" until a language is chosen; never null.
const char* localizationGetLanguageName();
// The name of a language index (0 to 10), or null.
const char* localizationGetLanguageNameByIndex(int index);
// 1 when the index is 0 to 10 and the current locale lists its language, else 0.
int localizationIsLanguageAllowed(int index);
// The current locale's language name number index (0 to 7), or null when the index lies outside
// them, the entry is empty or the current slot is (no lockup line).
const char* localizationGetLocaleLanguage(int index);
// Sets the language adjustment to the index of the current locale's first language and saves
// it; that index, or 0 (nothing changed) when the first language is not a known one.
int localizationResetLanguage();

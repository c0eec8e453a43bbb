#include "ui/translation.h"

#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/flaghash.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "datatypes/recordfile.h"
#include "ui/localization.h"
#include "ui/localization_lib.h"

static const char kCategory[] = "TRANSLATIONS";

// Texts by key (owned copies of whole records); callbacks by name and by key, and the names
// already reported missing (borrowed values).
static FlagHashTable gTexts;
static HashTable gByName;
static HashTable gByKey;
static HashTable gWarnedNames;

void TranslationFreeTables() {
  FlagHashTableClear(&gTexts);
  HashTableClear(&gByName);
  HashTableClear(&gByKey);
  HashTableClear(&gWarnedNames);
  TextFormatFreeTable();
}

int TranslationCreateTables() {
  TranslationFreeTables();
  if (FlagHashTableCreate(&gTexts, 1024, malloc, free) != 0 ||
      HashTableCreate(&gByKey, 1024, malloc, free) != 0 ||
      HashTableCreate(&gByName, 1024, malloc, free) != 0) {
    return -3;
  }
  if (HashTableCreate(&gWarnedNames, 128, malloc, free) != 0 || TextFormatCreateTable() != 0) {
    return -5;
  }
  return 0;
}

template <size_t N>
static void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

// Every text of a record ends inside its field.
static void TerminateTexts(TextParams* r) {
  Terminate(r->key);
  r->text[TEXT_CHARS - 1] = 0;
  Terminate(r->fontName);
  Terminate(r->extra);
  Terminate(r->callbackName);
}

// A stored text: the record's fields without its key (the entry's name) and with the text and
// callback name at their own lengths (the text, its terminator, then the name and its
// terminator after the header). Most texts are a few words, so a whole record per key would
// leave most of the table's memory unused (4,684 bytes for a text of ten characters).
struct StoredText {
  char fontName[TEXT_FONT];
  char hAlign;
  char vAlign;
  float scaleX;
  float scaleY;
  char extra[TEXT_EXTRA];
  int32_t textChars;  // without the terminator
  wchar_t text[1];
};

static const char* CallbackNameOf(const StoredText* stored) {
  return reinterpret_cast<const char*>(stored->text + stored->textChars + 1);
}

static const StoredText* Find(const char* key) {
  return static_cast<const StoredText*>(FlagHashTableGet(&gTexts, key, nullptr));
}

// The fields a stored text and its record share (font, alignment, scale, extra), either way.
template <typename To, typename From>
static void CopyLook(To* to, const From* from) {
  static_assert(sizeof to->fontName == sizeof from->fontName, "font name fields");
  static_assert(sizeof to->extra == sizeof from->extra, "extra fields");
  memcpy(to->fontName, from->fontName, sizeof to->fontName);
  to->hAlign = from->hAlign;
  to->vAlign = from->vAlign;
  to->scaleX = from->scaleX;
  to->scaleY = from->scaleY;
  memcpy(to->extra, from->extra, sizeof to->extra);
}

// The whole record of a stored text: fields past their terminators are zero.
static void Expand(const char* key, const StoredText* stored, TextParams* record) {
  memset(record, 0, sizeof *record);
  StrCopyN(record->key, key, sizeof record->key);
  memcpy(record->text, stored->text, sizeof(wchar_t) * (stored->textChars + 1));
  CopyLook(record, stored);
  StrCopyN(record->callbackName, CallbackNameOf(stored), sizeof record->callbackName);
}

// Stores a record whose texts end inside their fields.
static int Store(const TextParams* record) {
  alignas(StoredText) unsigned char bytes[sizeof(StoredText) + sizeof(TextParams)];
  StoredText* stored = reinterpret_cast<StoredText*>(bytes);
  memset(stored, 0, sizeof *stored);
  CopyLook(stored, record);
  stored->textChars = static_cast<int32_t>(wcslen(record->text));
  memcpy(stored->text, record->text, sizeof(wchar_t) * (stored->textChars + 1));
  const size_t nameChars = strlen(record->callbackName);
  memcpy(const_cast<char*>(CallbackNameOf(stored)), record->callbackName, nameChars + 1);
  const size_t size =
      reinterpret_cast<const unsigned char*>(CallbackNameOf(stored)) + nameChars + 1 - bytes;
  return FlagHashTableInsert(&gTexts, record->key, stored, static_cast<int32_t>(size),
                             TEXT_LOAD_TAG);
}

// ---- Texts ----------------------------------------------------------------------------------

int localizationGetText(const char* key, TextParams* destination) {
  if (!destination) return -1;
  const StoredText* found = key ? Find(key) : nullptr;
  if (found) {
    Expand(key, found, destination);
    return 0;
  }
  memset(destination, 0, sizeof *destination);
  if (!key) return -1;
  StrCopyN(destination->key, key, sizeof destination->key);
  return 0;
}

static TextCallback CallbackOf(HashTable* table, const char* name) {
  HashEntry* entry = HashTableFindEntry(table, name);
  return entry ? reinterpret_cast<TextCallback>(entry->value) : nullptr;
}

static void CopyText(wchar_t* out, const wchar_t* text, int length) {
  int i = 0;
  for (; i < length - 1 && text[i]; i++) out[i] = text[i];
  out[i] = 0;
}

void localizationGetString(const char* key, wchar_t* buffer, int length) {
  if (!key || !buffer || length < 1) return;
  const StoredText* found = Find(key);
  // A text without a callback is copied straight from the table.
  if ((!found || !CallbackNameOf(found)[0]) && !CallbackOf(&gByKey, key)) {
    CopyText(buffer, found ? found->text : L"", length);
    return;
  }
  TextParams record;
  localizationGetText(key, &record);
  localizationApplyCallback(&record);
  CopyText(buffer, record.text, length);
}

int localizationHasText(const char* key) { return key && Find(key) ? 1 : 0; }

int localizationAddText(const TextParams* record) {
  if (!record) return -1;
  TextParams copy = *record;
  TerminateTexts(&copy);
  return Store(&copy);
}

int localizationRemoveText(const char* key) {
  if (!key) return -1;
  return FlagHashTableRemove(&gTexts, key) == 1 ? 1 : 0;
}

int localizationCopyTextFilled(const char* sourceKey, const char* fillKey, const char* newKey) {
  if (!sourceKey || !newKey) return -1;
  const StoredText* source = Find(sourceKey);
  if (!source || Find(newKey)) return -1;
  TextParams copy;
  Expand(newKey, source, &copy);
  if (fillKey) localizationGetString(fillKey, copy.text, TEXT_CHARS);
  return Store(&copy);
}

int localizationCopyText(const char* sourceKey, const char* newKey) {
  return localizationCopyTextFilled(sourceKey, nullptr, newKey);
}

int localizationListKeys(const char*** keys, int count) {
  if (!keys || count < 0 || !gTexts.buckets) return -1;
  return FlagHashTableGetNames(&gTexts, keys, count);
}

// ---- The CSV form ---------------------------------------------------------------------------

namespace {

// One line being split into fields.
struct Line {
  const wchar_t* p;
  const wchar_t* end;
  bool AtEnd() const { return p >= end; }
};

// Collects characters into a field of capacity cap (terminator included); the rest is dropped.
template <class C>
struct Field {
  C* out;
  int cap;
  int n;
  void Put(wchar_t c) {
    if (n < cap - 1) out[n++] = static_cast<C>(sizeof(C) == 1 ? (c & 0xFF) : c);
    out[n] = 0;
  }
};

// The next character of an escaped field: a backslash takes the character after it ("\n" gives
// a line feed); a backslash at the end of the line gives nothing. False at the line end or at an
// unescaped stop character (which is consumed when it is a comma).
bool NextEscaped(Line* line, wchar_t stop, wchar_t* c) {
  if (line->AtEnd()) return false;
  wchar_t ch = *line->p++;
  if (ch == stop) return false;
  if (ch == L'\\') {
    if (line->AtEnd()) return false;
    ch = *line->p++;
    if (ch == L'n') ch = L'\n';
  }
  *c = ch;
  return true;
}

template <class C>
void ReadEscaped(Line* line, C* out, int cap) {
  Field<C> f = {out, cap, 0};
  wchar_t c;
  while (NextEscaped(line, L',', &c)) f.Put(c);
}

// The text: quoted (commas inside are characters) or up to the next unescaped comma. False when
// the record ends with it.
bool ReadText(Line* line, wchar_t* out) {
  if (line->AtEnd() || *line->p != L'"') {
    ReadEscaped(line, out, TEXT_CHARS);
    return true;
  }
  line->p++;
  Field<wchar_t> f = {out, TEXT_CHARS, 0};
  wchar_t c;
  while (NextEscaped(line, L'"', &c)) f.Put(c);
  if (line->AtEnd()) return false;  // the quote closed at the line end, or never
  if (*line->p == L',') line->p++;  // anything else starts the font name at once
  return true;
}

void ReadPlain(Line* line, char* out, int cap) {
  Field<char> f = {out, cap, 0};
  while (!line->AtEnd()) {
    const wchar_t ch = *line->p++;
    if (ch == L',') return;
    f.Put(ch);
  }
}

// An alignment letter: the field's first character (a comma when the field is empty), the rest
// of the field skipped.
char ReadLetter(Line* line) {
  if (line->AtEnd()) return 0;
  const char letter = static_cast<char>(*line->p & 0xFF);
  while (!line->AtEnd() && *line->p++ != L',') {
  }
  return letter;
}

float ReadNumber(Line* line) {
  char text[64];
  text[0] = 0;
  ReadEscaped(line, text, sizeof text);
  return text[0] ? static_cast<float>(strtod(text, nullptr)) : 0.0f;
}

void ParseLine(Line line, TextParams* r) {
  memset(r, 0, sizeof *r);
  ReadEscaped(&line, r->key, TEXT_KEY);
  if (!ReadText(&line, r->text)) return;
  ReadPlain(&line, r->fontName, TEXT_FONT);
  r->hAlign = ReadLetter(&line);
  r->vAlign = ReadLetter(&line);
  r->scaleX = ReadNumber(&line);
  r->scaleY = ReadNumber(&line);
  ReadEscaped(&line, r->extra, TEXT_EXTRA);
  ReadEscaped(&line, r->callbackName, TEXT_CALLBACK_NAME);
}

// The file's characters: 16-bit units after a byte-order mark (a swapped mark swaps every
// unit), else one per byte; they end at the first zero. Null without memory.
wchar_t* Widen(const unsigned char* bytes, int size, int* count) {
  const unsigned mark = bytes[0] | (bytes[1] << 8);
  const bool utf16 = mark == 0xFEFF || mark == 0xFFFE;
  // Either mark is accepted, but the units are not always taken little-endian: a mark that reads
  // as 0xFFFE says the file was written big-endian, and read little-endian every character of it
  // would come out with its bytes the wrong way round ('A', 0x0041, as 0x4100). Such a file's
  // units are read big-endian; the data set's own files are little-endian.
  const bool swapped = mark == 0xFFFE;
  const int n = utf16 ? (size - 2) / 2 : size;
  wchar_t* units = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (static_cast<size_t>(n) + 1)));
  if (!units) return nullptr;
  int i = 0;
  for (; i < n; i++) {
    unsigned c = bytes[i];
    if (utf16) {
      const unsigned char* u = bytes + 2 + 2 * i;
      c = swapped ? (u[0] << 8) | u[1] : u[0] | (u[1] << 8);
    }
    if (c == 0) break;
    units[i] = static_cast<wchar_t>(c);
  }
  units[i] = 0;
  *count = i;
  return units;
}

}  // namespace

int localizationParseCsv(const void* data, int bytes) {
  if (!data || bytes <= 3) return 0;
  int count = 0;
  wchar_t* units = Widen(static_cast<const unsigned char*>(data), bytes, &count);
  if (!units) return -1;
  int stored = 0;
  const wchar_t* p = units;
  const wchar_t* end = units + count;
  while (p < end) {
    while (p < end && (*p == L'\r' || *p == L'\n')) p++;
    const wchar_t* start = p;
    while (p < end && *p != L'\r' && *p != L'\n') p++;
    if (p == start || *start == L'#') continue;
    Line line = {start, p - start > TEXT_CSV_LINE ? start + TEXT_CSV_LINE : p};
    TextParams record;
    ParseLine(line, &record);
    if (Store(&record) == 0) stored++;
  }
  free(units);
  return stored;
}

// ---- Loading ----------------------------------------------------------------------------------

// One file of "TRANSLATIONS": a record per ".xml" file, many per ".csv" file. Negative when an
// XML file cannot be read.
static int LoadTextFile(const char* path, void*) {
  char name[FILEACCESS_PATH_MAX];
  StrPathFileName(path, name, sizeof name, nullptr);
  if (name[0] == '.') return 0;
  if (strstr(path, ".xml")) {
    TextParams record;
    memset(&record, 0, sizeof record);
    const int rc = FileAccess_LoadRecord(kCategory, path, "TextParams", &record, sizeof record);
    if (rc != 0) return rc < 0 ? rc : -1;
    return localizationAddText(&record) == 0 ? 0 : -1;
  }
  if (strstr(path, ".csv")) {
    void* data = nullptr;
    int length = 0;
    if (FileAccess_LoadPath(kCategory, path, &data, &length, MemAllocFile, MemFree, 1) == 0) {
      localizationParseCsv(data, length - 2);  // without the two zeros appended
      MemFree(data);
    }
  }
  return 0;
}

int localizationLoadTexts() {
  return FileAccess_WalkFiles(kCategory, nullptr, FILEACCESS_RESULT_PATH, LoadTextFile, nullptr);
}

int localizationReloadTexts() {
  FlagHashTableClear(&gTexts);
  if (FlagHashTableCreate(&gTexts, 1024, malloc, free) != 0) return -3;
  return localizationLoadTexts();
}

int localizationRefreshTexts() {
  FlagHashTableRemoveFlagged(&gTexts, TEXT_LOAD_TAG, 0);
  return localizationLoadTexts();
}

int localizationLoadLanguage(const char* name) {
  if (!name) return -1;
  char previous[LANGUAGE_NAME];
  StrCopyN(previous, localizationGetLanguageName(), sizeof previous);
  // The walk finds the files of the current language: the new one.
  LocalizationSetLanguageName(name);
  const int rc = localizationLoadTexts();
  if (rc < 0) {
    LocalizationSetLanguageName(previous);
    return rc;
  }
  return 0;
}

// ---- Callbacks ------------------------------------------------------------------------------

int localizationInstallCallback(const char* name, TextCallback callback) {
  if (!name || !callback) return -1;
  return HashTableInsert(&gByName, name, reinterpret_cast<const void*>(callback), 0);
}

int localizationSetCallback(const char* key, TextCallback callback) {
  if (!key || !callback) return -1;
  return HashTableInsert(&gByKey, key, reinterpret_cast<const void*>(callback), 0);
}

int localizationSetCallbackByString(const char* key, const char* name) {
  if (!key || !name) return -1;
  TextCallback callback = CallbackOf(&gByName, name);
  if (callback) return localizationSetCallback(key, callback);
  if (!HashTableFindEntry(&gWarnedNames, name)) {
    GameLog(
        "ERROR: localizationSetCallbackByString():  Could not locate text callback '%s'. "
        "Did you forget to install this callback?\n",
        name);
    HashTableInsert(&gWarnedNames, name, nullptr, 0);
  }
  return -1;
}

int localizationApplyCallback(TextParams* record) {
  if (!record) return 0;
  TerminateTexts(record);
  TextCallback callback = CallbackOf(&gByKey, record->key);
  if (!callback) {
    if (!record->callbackName[0]) return 0;
    localizationSetCallbackByString(record->key, record->callbackName);
    callback = CallbackOf(&gByKey, record->key);
    if (!callback) {
      record->text[0] = 0;
      return 0;
    }
  }
  wchar_t out[TEXT_CHARS];
  out[0] = 0;
  callback(record->text, out, TEXT_CHARS, record);
  out[TEXT_CHARS - 1] = 0;
  CopyText(record->text, out, TEXT_CHARS);
  return 0;
}

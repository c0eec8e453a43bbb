// Translated texts and text callbacks: the texts of the current language, each a TextParams
// record under its key, read from the data category "TRANSLATIONS" (one record per ".xml"
// file, many per ".csv" file, 8-bit or UTF-16 with its byte-order mark); and the text
// callbacks that fill a text at display time, installed under a name and bound to keys.
//
// The tables are created by localizationInit (ui/localization.h); before that every lookup
// finds nothing and every insert fails.
// Depends on: core (files, hash tables, log), datatypes (typed records), ui/localization.
// Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

enum {
  TEXT_KEY = 256,
  TEXT_CHARS = 1024,
  TEXT_FONT = 32,
  TEXT_EXTRA = 32,
  TEXT_CALLBACK_NAME = 256,
  TEXT_CSV_LINE = 511,  // characters of a CSV line that are read; the rest of the line is dropped
  TEXT_LOAD_TAG = 1,    // the flag of every entry read from a file or added
};

static_assert(sizeof(wchar_t) == 4, "texts are 32-bit characters");

// Record type "TextParams".
struct TextParams {
  char key[TEXT_KEY];
  wchar_t text[TEXT_CHARS];  // the text, or the format its callback receives
  char fontName[TEXT_FONT];
  char hAlign;  // 'C' centre, 'R' right, anything else left (either case)
  char vAlign;  // 'C' centre, 'B' bottom, anything else top (either case)
  float scaleX;
  float scaleY;
  char extra[TEXT_EXTRA];
  char callbackName[TEXT_CALLBACK_NAME];
};
static_assert(offsetof(TextParams, text) == 256, "TextParams layout");
static_assert(offsetof(TextParams, fontName) == 4352, "TextParams layout");
static_assert(offsetof(TextParams, hAlign) == 4384, "TextParams layout");
static_assert(offsetof(TextParams, vAlign) == 4385, "TextParams layout");
static_assert(offsetof(TextParams, scaleX) == 4388, "TextParams layout");
static_assert(offsetof(TextParams, scaleY) == 4392, "TextParams layout");
static_assert(offsetof(TextParams, extra) == 4396, "TextParams layout");
static_assert(offsetof(TextParams, callbackName) == 4428, "TextParams layout");
static_assert(sizeof(TextParams) == 4684, "TextParams layout");

// A text callback: writes the text for record (whose key it may test) into out, size wide
// characters with the terminator, using format (the record's translated text). Its result is
// not read. A callback that uses format as a printf format checks it first
// (localizationFormatChecked, ui/textformat.h).
typedef int (*TextCallback)(const wchar_t* format, wchar_t* out, int size, TextParams* record);

// ---- Texts ----------------------------------------------------------------------------------

// Clears destination; -1 for a null key or destination. A present key copies its whole record;
// a missing one sets only destination's key. 0.
int localizationGetText(const char* key, TextParams* destination);
// The key's text after its callback, at most length - 1 characters and a terminator. A null key
// (or buffer, or a length below 1) does nothing.
void localizationGetString(const char* key, wchar_t* buffer, int length);
int localizationHasText(const char* key);
// Stores a copy under its key with the load tag (replacing a present one); the insert's result.
int localizationAddText(const TextParams* record);
// 1 removed, 0 not present, -1 null key.
int localizationRemoveText(const char* key);
// -1 when the source is missing or the new key present; else stores a copy under the new key.
int localizationCopyText(const char* sourceKey, const char* newKey);
// As localizationCopyText; with a fill key the copy's text becomes the fill key's text after
// its callback.
int localizationCopyTextFilled(const char* sourceKey, const char* fillKey, const char* newKey);
// Fills *keys with at most count keys (count 0: all), allocating the array (the caller frees it
// with free) when *keys is null; the number filled, -1 for a null argument or no memory. The
// keys belong to the table.
int localizationListKeys(const char*** keys, int count);

// Reads every file of "TRANSLATIONS": the number of files read, -1 when the category is not
// defined.
int localizationLoadTexts();
// Empties the table, creates it again (-3 when that fails) and reads every file.
int localizationReloadTexts();
// Removes the entries that carry the load tag and reads every file again.
int localizationRefreshTexts();
// Makes name the current language and reads its files: 0, or the walk's negative result (the
// former language is then kept).
int localizationLoadLanguage(const char* name);

// Reads the records of one CSV text (8-bit, or UTF-16 after a byte-order mark) of bytes bytes
// into the text table: the number of records stored; 0 for 3 bytes or less, -1 without memory.
int localizationParseCsv(const void* data, int bytes);

// ---- Callbacks ------------------------------------------------------------------------------

// Enters the callback under the name (replacing a present one); -1 for a null name or function,
// else the insert's result.
int localizationInstallCallback(const char* name, TextCallback callback);
// Binds the key to the callback; the insert's result.
int localizationSetCallback(const char* key, TextCallback callback);
// Binds the key to the callback installed under the name; -1 (logged once per name) when there
// is none.
int localizationSetCallbackByString(const char* key, const char* name);
// Replaces the record's text by its callback's output (an unknown callback name: an empty
// text); a record without a callback stays as it is. 0.
int localizationApplyCallback(TextParams* record);

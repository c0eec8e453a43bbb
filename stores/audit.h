// The audits store: the cabinet's books. Each audit is one typed record known by a short name
// ("cashbox", "system", ...). The store keeps one live record per audit; owners change its
// fields in place and call Aud_Save. Plain audits are saved as three copies of a UTF-16 XML
// file (the record save's bytes), secure ones sealed with AES-256-GCM (a fresh random nonce per
// save; the key derived with HKDF from the file layer's key table and what names the audit in the
// install, its data category and file name, never the spelling of the install's path) and
// Base64-encoded into three hidden copies: nonce, ciphertext and tag, in an AudFormatBuf record.
// A copy sealed the earlier way (under the save folder's path as spelled) still loads through
// that spelling and is saved again at once under the current key.
//
// Saves are crash-safe and go through the one writer of operator data (core/savequeue.h):
// Aud_Save copies the record on the caller's thread and queues it; the writer renders it and
// writes copy 0, 1 and 2 one after another (each a temporary file, flushed and renamed over the
// old one). A save queued while an earlier one of the same audit still waits replaces it, so the
// newest state is always the one written and saves never finish out of order. A load takes the
// first intact copy (copy 0 is always the newest) and logs each damaged one (a secure copy
// whose tag does not verify is damaged); when every copy is damaged the files are kept aside,
// the defaults are loaded (zero without them) and one "AUDIT DAMAGED" line names the audit and
// says its books were reset. Aud_Init refuses to start when the data set's audit records do not
// match the program's structs.
// Depends on: core/alloc, core/savequeue, core/cipher, core/fileaccess, core/filelookup,
// core/fileutil, core/gamelog, core/hashtable, core/list, core/mempool, core/strutil, core/thread,
// datatypes/rtdtcore, datatypes/rtdttext, datatypes/rtdtxml, stores/health; OpenSSL.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Result codes.
enum {
  AUD_OK = 0,
  AUD_ERR_FOLDER = -1,   // no save folder, or a secure operation on a plain audit
  AUD_ERR_DEF = -2,      // no definition, its type has no size, or no record
  AUD_ERR_TABLE = -5,    // a table insertion failed
  AUD_ERR_NOTHING = -6,  // nothing could be loaded
  AUD_ERR_TEXT = -8,     // the record could not be turned into text
  AUD_ERR_CIPHER = -9,   // encipherment failed (or no key table is set)
};

enum { AUD_NAME_MAX = 32, AUD_TYPE_NAME_MAX = 40, AUD_FORMAT_TEXT_MAX = 1024 };

// RTDT record type "AudDef" (108 bytes): one per definition file.
struct AudDef {
  char name[AUD_NAME_MAX];
  char typeName[AUD_TYPE_NAME_MAX];
  int32_t secure;  // 1: stored enciphered
  uint8_t reserved[32];
};
static_assert(offsetof(AudDef, typeName) == 32, "AudDef layout");
static_assert(offsetof(AudDef, secure) == 72, "AudDef layout");
static_assert(sizeof(AudDef) == 108, "AudDef layout");

// RTDT record type "AudFormatBuf" (1032 bytes): a hidden copy of a secure audit. The text held
// here is the first 1023 characters; a longer Base64 text is written and read whole. The Base64
// text holds the 12-byte nonce, the ciphertext (cipherLen bytes) and the 16-byte tag.
struct AudFormatBuf {
  int32_t cipherLen;  // bytes of the enciphered text (= the plain text's length)
  int32_t textLen;    // length of the whole Base64 text
  char text[AUD_FORMAT_TEXT_MAX];
};
static_assert(sizeof(AudFormatBuf) == 1032, "AudFormatBuf layout");

typedef int (*AudMigrateFn)(const char* name, void* record);

int Aud_Init();
// The live record, created zero-filled with its type's size on first use; null when the audit
// has no definition or its type has no size.
void* Aud_GetRecord(const char* name);
const AudDef* Aud_GetDef(const char* name);
// Queues the three copies (secure audits: Aud_SaveSecure); returns without waiting.
int Aud_Save(const char* name);
int Aud_Load(const char* name);
int Aud_SaveSecure(const char* name);
int Aud_LoadSecure(const char* name);
int Aud_ResetToDefaults(const char* name);
int Aud_LoadDefault(const char* name);
int Aud_LoadAll();
int Aud_SaveAll();
int Aud_ResetAllToDefaults();
int Aud_LoadDefs();
int Aud_AddDefs(const AudDef* defs, int count);
int Aud_SetMigrateFunc(const char* name, AudMigrateFn fn);

// The layout check of records that a layer above keeps in audits (the cash box, tickets, game
// audits, the card reader): the owner calls it at its own start with the C structs that mirror
// its record types. 0 when they match the registry; on the first mismatch (logged with a lockup
// line naming it) the audits of those types are dropped, so that no record is read or written
// through the wrong layout, owner's line "<owner>: the audit records of the data set do not
// match the program; its audits are off" is logged and the result is -1 (the owner does not
// start).
struct RTDTMirrorType;
int Aud_CheckOwnerLayouts(const char* owner, const RTDTMirrorType* types, int count);

// Waits until every save of the audit (every audit for null) queued so far is on disk; the
// result of the last write of that audit (0, or the failing copy's code).
int Aud_Flush(const char* name);
// Waits until every queued save is written (the writer itself is stopped by the shutdown of
// the save queue).
int Aud_Shutdown();
// Forgets every definition and record (tests, and a second start-up in one process); waits for
// the queued saves first.
void Aud_Reset();

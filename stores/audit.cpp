#include "stores/audit.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <openssl/crypto.h>

#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/cipher.h"
#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/strutil.h"
#include "core/savequeue.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"
#include "stores/health.h"

// The free function paired with the pool entry points, in the FreeFn form.
static HashTable gAudDefs;
static HashTable gAudVals;
static HashTable gAudMigrateFuncs;

static const char* const kSaveCategory = "AUD_SAVE";
static const char* const kDefaultCategory = "AUD_DEFAULT";
static const char* const kFormatType = "AudFormatBuf";

// ---- Tables ----------------------------------------------------------------------------------

static int CreateTable(HashTable* table, const char* name) {
  if (table->buckets) return 0;
  int rc = HashTableCreate(table, HASHTABLE_DEFAULT_BUCKETS, MemAllocAud, MemFree);
  if (rc != 0) {
    GameLog("Aud_Init(): Failed to create %s hash table (error code: %i)\n", name, rc);
  }
  return rc;
}

static int CreateTables() {
  int rc = CreateTable(&gAudDefs, "gAudDefs");
  if (rc == 0) rc = CreateTable(&gAudVals, "gAudVals");
  if (rc == 0) rc = CreateTable(&gAudMigrateFuncs, "gAudMigrateFuncs");
  return rc;
}

const AudDef* Aud_GetDef(const char* name) {
  if (!name || !gAudDefs.buckets) return nullptr;
  return static_cast<const AudDef*>(HashTableGet(&gAudDefs, name, nullptr));
}

static uint32_t RecordSize(const AudDef* def) {
  return RTDT_GetTypeSize(&gRTDTParser, def->typeName);
}

void* Aud_GetRecord(const char* name) {
  const AudDef* def = Aud_GetDef(name);
  if (!def) return nullptr;
  int32_t size = 0;
  void* record = HashTableGet(&gAudVals, name, &size);
  if (record) return record;
  const uint32_t bytes = RecordSize(def);
  if (bytes == 0) return nullptr;
  void* zeros = calloc(1, bytes);
  if (!zeros) return nullptr;
  int rc = HashTableInsert(&gAudVals, name, zeros, static_cast<int32_t>(bytes));
  free(zeros);
  if (rc != 0) return nullptr;
  return HashTableGet(&gAudVals, name, nullptr);
}

static int SaveFolder(char* out, int size) {
  if (FileAccess_GetFolder(kSaveCategory, out, size) != 0 || out[0] == 0) return AUD_ERR_FOLDER;
  return 0;
}

// The three copy paths of an audit ("%s/%s.%d.xml" or the hidden "%s/.%s.%d.xml"): 0, or -1
// (logged) when they do not fit.
static int CopyPaths(const char* folder, const char* name, bool hidden,
                     char paths[3][FILEACCESS_PATH_MAX]) {
  for (int i = 0; i < 3; i++) {
    const int n = snprintf(paths[i], FILEACCESS_PATH_MAX, hidden ? "%s/.%s.%d.xml" : "%s/%s.%d.xml",
                           folder, name, i);
    if (n < 0 || n >= FILEACCESS_PATH_MAX) {
      GameLog("Error saving aud file '%s/%s%s.%d.xml'\n", folder, hidden ? "." : "", name, i);
      return -1;
    }
  }
  return 0;
}

// ---- Saves through the one writer ---------------------------------------------------------

// Waits for the saves of one audit (they are known in the writer's queue by copy 0's path).
int Aud_Flush(const char* name) {
  if (!name) return SaveQueue_Flush(nullptr, 0);
  const AudDef* def = Aud_GetDef(name);
  char folder[FILEACCESS_PATH_MAX];
  char paths[3][FILEACCESS_PATH_MAX];
  if (!def || SaveFolder(folder, sizeof folder) != 0 ||
      CopyPaths(folder, name, def->secure == 1, paths) != 0) {
    return 0;
  }
  return SaveQueue_Flush(paths[0], 0);
}

int Aud_Shutdown() {
  SaveQueue_Flush(nullptr, 0);
  return 0;
}

void Aud_Reset() {
  Aud_Shutdown();
  HashTableClear(&gAudDefs);
  HashTableClear(&gAudVals);
  HashTableClear(&gAudMigrateFuncs);
}

// ---- Plain copies ----------------------------------------------------------------------------

// Loads one saved copy (UTF-16 XML whose root is the audit's type) into the scratch record: 0,
// -2 missing, -1 present but damaged.
static int LoadPlainCopy(const AudDef* def, const char* path, const char*, void* scratch,
                         uint32_t size) {
  if (!FileExists(path)) return -2;
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(kSaveCategory, path, &data, &length, MemAllocAud, MemFree, 0) != 0) {
    return -1;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The root element "<type>" in UTF-16 little-endian.
  char root[AUD_TYPE_NAME_MAX + 4];
  const int rootLength = snprintf(root, sizeof root, "<%s>", def->typeName);
  bool rooted = false;
  for (int at = 2; !rooted && at + 2 * rootLength <= length; at += 2) {
    rooted = true;
    for (int i = 0; i < rootLength && rooted; i++) {
      rooted = bytes[at + 2 * i] == static_cast<uint8_t>(root[i]) && bytes[at + 2 * i + 1] == 0;
    }
  }
  int rc = -1;
  if (length >= 4 && IsUtf16Bom(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8))) && rooted &&
      FileAccess_ReadRecord(def->typeName, scratch, size, data, length, 1) == 0) {
    rc = 0;
  }
  MMS_Free(data);
  return rc;
}

static void SaveDone(FileSaveJob* job) {
  if (job->result != 0) GameLog("Error saving aud file '%s'\n", job->path);
}

// ---- Secure copies ---------------------------------------------------------------------------

// The cipher key of an audit: HKDF-SHA-256 of the file layer's key table with what names the
// audit inside the install as context, its data category and file name ("AUD_SAVE/<name>.xml"):
// the install read through a symbolic link or a relative root finds the same key. -1 without a
// key table.
static int DeriveKeyFrom(const char* salt, const char* context, uint8_t key[32]) {
  const uint8_t* table = nullptr;
  int tableLength = 0;
  if (CryptoKeyTableGet(&table, &tableLength) != 0 || !table || tableLength <= 0) return -1;
  return CryptoDeriveKeyHkdf(table, tableLength, salt, static_cast<int>(strlen(salt)), context,
                             static_cast<int>(strlen(context)), key, 32) == 0
             ? 0
             : -1;
}

static int DeriveKey(const char* name, uint8_t key[32]) {
  char context[AUD_NAME_MAX + 32];
  snprintf(context, sizeof context, "%s/%s.xml", kSaveCategory, name);
  return DeriveKeyFrom("velmora secure audit v3", context, key);
}

// Copies saved by earlier versions were sealed under the audit's path as the save folder was
// spelled then ("<folder>/<name>.xml"): such a copy opens only through that same spelling.
static int DeriveFolderKey(const char* folder, const char* name, uint8_t key[32]) {
  char context[FILEACCESS_PATH_MAX + AUD_NAME_MAX + 8];
  snprintf(context, sizeof context, "%s/%s.xml", folder, name);
  return DeriveKeyFrom("velmora secure audit v2", context, key);
}

// The queued payload of a secure save: this head, then the record.
struct SecurePayload {
  char name[AUD_NAME_MAX];
  char typeName[AUD_TYPE_NAME_MAX];
  uint32_t recordSize;
};

// The AudFormatBuf record of a secure copy, as the record save renders it (XML, 8-bit, the
// terminator included), with the whole Base64 text in its text element: the record's own
// member holds only the first 1023 characters. A MemAllocFileSave buffer.
static int RenderFormat(const char* base64, int plainLength, void** out, int* outLength) {
  AudFormatBuf buf;
  memset(&buf, 0, sizeof buf);
  buf.cipherLen = plainLength;
  buf.textLen = static_cast<int32_t>(strlen(base64));
  snprintf(buf.text, sizeof buf.text, "%s", base64);
  void* xml = nullptr;
  int length = 0;
  int rc = FileAccess_RenderRecord(kFormatType, &buf, 0, 1, &xml, &length);
  if (rc != 0) return rc;
  const size_t kept = strlen(buf.text);
  const size_t whole = strlen(base64);
  const char* text = static_cast<const char*>(xml);
  const char* cut = strstr(text, "<text>");
  if (kept == whole || !cut) {
    *out = xml;
    *outLength = length;
    return cut ? 0 : -1;
  }
  cut += 6;
  const size_t head = static_cast<size_t>(cut - text);
  const size_t tail = static_cast<size_t>(length) - head - kept;  // the terminator included
  char* spliced = static_cast<char*>(MemAllocFileSave(head + whole + tail));
  if (!spliced) {
    MemFree(xml);
    return -3;
  }
  memcpy(spliced, text, head);
  memcpy(spliced + head, base64, whole);
  memcpy(spliced + head + whole, cut + kept, tail);
  MemFree(xml);
  *out = spliced;
  *outLength = static_cast<int>(head + whole + tail);
  return 0;
}

// The writer's side of a secure save: the record's text, sealed with AES-256-GCM under a fresh
// nonce, in Base64, in an AudFormatBuf record.
static int RenderSecure(const void* payload, int length, void** out, int* outLength) {
  const SecurePayload* head = static_cast<const SecurePayload*>(payload);
  if (length < static_cast<int>(sizeof *head) ||
      static_cast<uint32_t>(length) - sizeof *head < head->recordSize) {
    return AUD_ERR_TEXT;
  }
  void* text = nullptr;
  int textLength = 0;
  if (FileAccess_RenderRecord(head->typeName, head + 1, 0, 0, &text, &textLength) != 0) {
    GameLog("Save error parsing aud '%s'\n", head->name);
    return AUD_ERR_TEXT;
  }
  uint8_t key[32];
  const int sealedLength = textLength + CRYPTO_GCM_OVERHEAD;
  uint8_t* sealed = static_cast<uint8_t*>(MemAllocFileSave(static_cast<size_t>(sealedLength)));
  int rc = sealed ? DeriveKey(head->name, key) : -1;
  if (rc == 0) rc = CryptoSealAesGcm(key, text, textLength, sealed);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(text, static_cast<size_t>(textLength));
  MemFree(text);
  if (rc != 0) {
    MemFree(sealed);
    GameLog("Error encrypting aud '%s'\n", head->name);
    return AUD_ERR_CIPHER;
  }
  char* base64 = CryptoBase64Encode(sealed, sealedLength, MemAllocFileSave);
  MemFree(sealed);
  if (!base64) {
    GameLog("Save error parsing aud '%s'\n", head->name);
    return AUD_ERR_TEXT;
  }
  rc = RenderFormat(base64, textLength, out, outLength);
  MemFree(base64);
  if (rc != 0) {
    GameLog("Save error parsing aud '%s'\n", head->name);
    return AUD_ERR_TEXT;
  }
  return 0;
}

static void SecureDone(int result, const char* path, const void*, int, void*) {
  if (result != 0) GameLog("Error saving aud file '%s'\n", path);
}

int Aud_SaveSecure(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  if (def->secure != 1) return AUD_ERR_FOLDER;
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;
  // Without a key table nothing could be read back: refused at once.
  const uint8_t* table = nullptr;
  int tableLength = 0;
  if (CryptoKeyTableGet(&table, &tableLength) != 0 || !table || tableLength <= 0) {
    GameLog("Error encrypting aud '%s'\n", name);
    return AUD_ERR_CIPHER;
  }
  const uint32_t size = RecordSize(def);
  // The caller's thread copies the record; the writer renders, seals and writes it.
  const size_t payloadSize = sizeof(SecurePayload) + size;
  SecurePayload* payload = static_cast<SecurePayload*>(MemCallocFileSave(payloadSize));
  if (!payload) return AUD_ERR_TEXT;
  snprintf(payload->name, sizeof payload->name, "%s", def->name);
  snprintf(payload->typeName, sizeof payload->typeName, "%s", def->typeName);
  payload->recordSize = size;
  memcpy(payload + 1, record, size);
  char paths[3][FILEACCESS_PATH_MAX];
  if (CopyPaths(folder, name, true, paths) != 0) {
    MMS_Free(payload);
    return AUD_ERR_FOLDER;
  }
  SaveRequest request;
  memset(&request, 0, sizeof request);
  request.category = kSaveCategory;
  for (int i = 0; i < 3; i++) request.paths[i] = paths[i];
  request.pathCount = 3;
  request.payload = payload;
  request.payloadLength = static_cast<int>(payloadSize);
  request.render = RenderSecure;
  request.done = SecureDone;
  request.flags = SAVEQUEUE_MAKE_FOLDER;
  const int rc = SaveQueue_Submit(&request);
  MMS_Free(payload);
  if (rc != 0) {
    GameLog("Error saving aud file '%s'\n", paths[0]);
    return rc == -1 ? AUD_ERR_TEXT : rc;
  }
  return 0;
}

// Opens one hidden copy into the scratch record: 0, 1 opened but sealed the earlier way (under
// the folder's spelling; it is to be saved again), -2 missing, -1 damaged (it does not parse, or
// its tag verifies under neither key).
static int LoadSecureCopy(const AudDef* def, const char* path, const char* folder, void* scratch,
                          uint32_t size) {
  if (!FileExists(path)) return -2;
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(kSaveCategory, path, &data, &length, MemAllocAud, MemFree, 1) != 0) {
    return -1;
  }
  const char* xml = static_cast<const char*>(data);
  AudFormatBuf buf;
  uint8_t* sealed = nullptr;
  int sealedLength = 0;
  if (FileAccess_ReadRecord(kFormatType, &buf, sizeof buf, data, length - 2, 1) == 0 &&
      buf.cipherLen > 0 && buf.cipherLen <= INT32_MAX - CRYPTO_GCM_OVERHEAD - 3) {
    sealedLength = buf.cipherLen + CRYPTO_GCM_OVERHEAD;
    // The whole Base64 text, which may be longer than the record's member.
    const char* start = strstr(xml, "<text>");
    const char* end = start ? strstr(start, "</text>") : nullptr;
    const int64_t expected = 4 * ((static_cast<int64_t>(sealedLength) + 2) / 3);
    if (start && end && end - (start + 6) == buf.textLen && buf.textLen == expected) {
      // The decoder reads up to the terminator: hand it the text alone.
      char* base64 = static_cast<char*>(MemAllocAud(static_cast<size_t>(buf.textLen) + 1));
      if (base64) {
        memcpy(base64, start + 6, static_cast<size_t>(buf.textLen));
        base64[buf.textLen] = 0;
        sealed = static_cast<uint8_t*>(CryptoBase64Decode(base64, sealedLength, MemAllocAud));
        MMS_Free(base64);
      }
    }
  }
  MMS_Free(data);
  if (!sealed) return -1;
  int rc = -1;
  uint8_t key[32];
  uint8_t* plain = static_cast<uint8_t*>(MemAllocAud(static_cast<size_t>(buf.cipherLen) + 1));
  bool opened = false, earlier = false;
  if (plain && DeriveKey(def->name, key) == 0) {
    opened = CryptoOpenAesGcm(key, sealed, sealedLength, plain) == 0;
    if (!opened && DeriveFolderKey(folder, def->name, key) == 0) {
      opened = earlier = CryptoOpenAesGcm(key, sealed, sealedLength, plain) == 0;
    }
  }
  if (opened) {
    plain[buf.cipherLen] = 0;
    char header[AUD_TYPE_NAME_MAX + 24];
    snprintf(header, sizeof header, "# RTDT Data Type %s", def->typeName);
    if (strncmp(reinterpret_cast<char*>(plain), header, strlen(header)) == 0 &&
        FileAccess_ReadRecord(def->typeName, scratch, size, plain, buf.cipherLen, 0) == 0) {
      rc = earlier ? 1 : 0;
    }
  }
  OPENSSL_cleanse(key, sizeof key);
  if (plain) OPENSSL_cleanse(plain, static_cast<size_t>(buf.cipherLen));
  MMS_Free(plain);
  MMS_Free(sealed);
  return rc;
}

// ---- Defaults --------------------------------------------------------------------------------

// Loads the default file "<name><ext>" of AUD_DEFAULT into the record: 0, or -6.
static int LoadDefaultFile(const AudDef* def, const char* ext, void* record) {
  char file[AUD_NAME_MAX + 8];
  snprintf(file, sizeof file, "%s%s", def->name, ext);
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_FindFile(kDefaultCategory, nullptr, file, path, sizeof path) != 0) {
    return AUD_ERR_NOTHING;
  }
  const uint32_t size = RecordSize(def);
  void* scratch = calloc(1, size);
  if (!scratch) return AUD_ERR_NOTHING;
  const int rc = FileAccess_LoadRecord(kDefaultCategory, path, def->typeName, scratch, size);
  if (rc == 0) memcpy(record, scratch, size);
  free(scratch);
  return rc == 0 ? 0 : AUD_ERR_NOTHING;
}

int Aud_LoadDefault(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  return LoadDefaultFile(Aud_GetDef(name), ".xml", record);
}

static int LoadDefaults(const AudDef* def, void* record) {
  if (LoadDefaultFile(def, ".xml", record) == 0) return 0;
  return LoadDefaultFile(def, ".txt", record);
}

// ---- Loads -----------------------------------------------------------------------------------

// Every copy that exists is damaged: the files are moved aside so that the next save cannot
// overwrite what may still be recovered by hand.
static void KeepDamaged(char paths[3][FILEACCESS_PATH_MAX]) {
  const long stamp = static_cast<long>(TimeNowSec());
  for (int i = 0; i < 3; i++) {
    if (!FileExists(paths[i])) continue;
    char aside[FILEACCESS_PATH_MAX * 4];
    snprintf(aside, sizeof aside, "%s.damaged.%ld", paths[i], stamp);
    if (rename(paths[i], aside) == 0) {
      GameLog("AUDIT DAMAGED: '%s' kept as '%s'\n", paths[i], aside);
    } else {
      GameLog("AUDIT DAMAGED: '%s' could not be moved aside\n", paths[i]);
    }
  }
}

// Loads the three copies through the loader; the first intact one wins, and every damaged copy
// before it is logged. A loader's 1 is an intact copy that is to be saved again.
typedef int (*CopyLoader)(const AudDef* def, const char* path, const char* folder, void* scratch,
                          uint32_t size);

static int LoadCopies(const char* name, const char* pattern, CopyLoader loader) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;
  char paths[3][FILEACCESS_PATH_MAX];
  const uint32_t size = RecordSize(def);
  void* scratch = calloc(1, size);
  if (!scratch) return AUD_ERR_DEF;
  int damaged = 0;
  for (int i = 0; i < 3; i++) {
    snprintf(paths[i], FILEACCESS_PATH_MAX, pattern, folder, name, i);
    memset(scratch, 0, size);
    int rc = loader(def, paths[i], folder, scratch, size);
    if (rc == 0 || rc == 1) {
      memcpy(record, scratch, size);
      free(scratch);
      if (i > 0) {
        GameLog("Aud_Load(): audit '%s' loaded from copy %d (%d damaged or missing)\n", name, i, i);
      }
      if (rc == 1) {
        GameLog("Aud_Load(): audit '%s' was sealed under its folder's path; saved again\n", name);
        Aud_SaveSecure(name);
      }
      return 0;
    }
    if (rc == -1) {
      GameLog("Aud_Load(): copy '%s' of audit '%s' is damaged\n", paths[i], name);
      damaged++;
    }
  }
  free(scratch);
  const int loaded = LoadDefaults(def, record);
  if (damaged > 0) {
    KeepDamaged(paths);
    if (loaded != 0) memset(record, 0, size);
    GameLog(
        "AUDIT DAMAGED: no saved copy of audit '%s' could be read; its books were reset to %s\n",
        name, loaded == 0 ? "the defaults" : "zero");
  }
  return loaded == 0 ? 0 : AUD_ERR_NOTHING;
}

int Aud_LoadSecure(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  if (Aud_GetDef(name)->secure != 1) return AUD_ERR_FOLDER;
  return LoadCopies(name, "%s/.%s.%d.xml", LoadSecureCopy);
}

int Aud_Load(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  if (Aud_GetDef(name)->secure == 1) return Aud_LoadSecure(name);
  return LoadCopies(name, "%s/%s.%d.xml", LoadPlainCopy);
}

// ---- Saves -----------------------------------------------------------------------------------

// Queues the three copies; the writer renders and writes them (the caller's thread only copies
// the record).
int Aud_Save(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  if (def->secure == 1) return Aud_SaveSecure(name);
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;
  char paths[3][FILEACCESS_PATH_MAX];
  if (CopyPaths(folder, name, false, paths) != 0) return AUD_ERR_FOLDER;
  const char* copies[3] = {paths[0], paths[1], paths[2]};
  const int rc = FileAccess_SaveRecordCopies(kSaveCategory, copies, 3, def->typeName, record,
                                             RecordSize(def), 1, SaveDone);
  if (rc != 0) {
    GameLog("Error saving aud file '%s'\n", paths[0]);
    return AUD_ERR_TEXT;
  }
  return 0;
}

int Aud_ResetToDefaults(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  if (LoadDefaults(def, record) != 0) memset(record, 0, RecordSize(def));
  return Aud_Save(name);
}

struct ForEachArgs {
  int (*fn)(const char*);
};

static int ForEachDef(HashEntry* entry, void* user) {
  static_cast<ForEachArgs*>(user)->fn(static_cast<const AudDef*>(entry->value)->name);
  return 0;
}

static int ForAll(int (*fn)(const char*)) {
  if (!gAudDefs.buckets) return 0;
  ForEachArgs args = {fn};
  HashTableForEach(&gAudDefs, ForEachDef, &args);
  return 0;
}

int Aud_LoadAll() { return ForAll(Aud_Load); }
int Aud_SaveAll() { return ForAll(Aud_Save); }
int Aud_ResetAllToDefaults() { return ForAll(Aud_ResetToDefaults); }

// ---- Definitions -----------------------------------------------------------------------------

static int StoreDef(const AudDef* def) {
  AudDef copy = *def;
  copy.name[AUD_NAME_MAX - 1] = 0;
  copy.typeName[AUD_TYPE_NAME_MAX - 1] = 0;
  HashTableRemove(&gAudDefs, copy.name);
  return HashTableInsert(&gAudDefs, copy.name, &copy, sizeof copy);
}

int Aud_AddDefs(const AudDef* defs, int count) {
  if (!defs || count <= 0) return -1;
  if (CreateTables() != 0) return -1;
  int rc = 0;
  for (int i = 0; i < count; i++) {
    int r = StoreDef(&defs[i]);
    if (r != 0) rc = r;
  }
  return rc;
}

struct DropArgs {
  const RTDTMirrorType* types;
  int count;
  std::vector<std::string> names;
};

static int CollectOfTypes(HashEntry* entry, void* user) {
  DropArgs* args = static_cast<DropArgs*>(user);
  const AudDef* def = static_cast<const AudDef*>(entry->value);
  for (int i = 0; i < args->count; i++) {
    if (strcmp(def->typeName, args->types[i].typeName) == 0) {
      args->names.push_back(def->name);
      break;
    }
  }
  return 0;
}

int Aud_CheckOwnerLayouts(const char* owner, const RTDTMirrorType* types, int count) {
  if (CoreRTDT_CheckMirrors(types, count, 1) == 0) return 0;
  DropArgs args = {types, count, {}};
  if (gAudDefs.buckets) HashTableForEach(&gAudDefs, CollectOfTypes, &args);
  for (const std::string& name : args.names) {
    HashTableRemove(&gAudVals, name.c_str());
    HashTableRemove(&gAudDefs, name.c_str());
  }
  GameLog("%s: the audit records of the data set do not match the program; its audits are off\n",
          owner ? owner : "");
  return -1;
}

static int LoadDefFile(const char* path, void*) {
  AudDef def;
  memset(&def, 0, sizeof def);
  const int rc = FileAccess_LoadRecord("AUD_DEF", path, "AudDef", &def, sizeof def);
  if (rc != 0 || def.name[0] == 0) {
    GameLog("Failed to load audit def file '%s'\n", path);
    return -1;
  }
  StoreDef(&def);
  return 0;
}

int Aud_LoadDefs() {
  if (CreateTables() != 0) return AUD_ERR_NOTHING;
  if (FileAccess_WalkFiles("AUD_DEF", nullptr, 1, LoadDefFile, nullptr) < 0) {
    return AUD_ERR_NOTHING;
  }
  return 0;
}

int Aud_SetMigrateFunc(const char* name, AudMigrateFn fn) {
  if (!name || CreateTables() != 0) return AUD_ERR_TABLE;
  HashTableRemove(&gAudMigrateFuncs, name);
  return HashTableInsert(&gAudMigrateFuncs, name, &fn, sizeof fn) == 0 ? 0 : AUD_ERR_TABLE;
}

int Aud_Init() {
  int rc = CreateTables();
  if (rc != 0) return rc;
  // Records of the data set that do not match the program's would be read and written past
  // their ends: the store does not start.
  if (Health_CheckAuditLayouts() != 0) {
    GameLog(
        "Aud_Init(): the audit records of the data set do not match the program; the game "
        "runs without audits\n");
    return AUD_ERR_DEF;
  }
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) == 0) FileAccess_RemoveStaleTemps(folder, 0, "Aud_Init()");
  Aud_LoadDefs();
  Aud_LoadAll();
  return 0;
}

/*
 * Keeps one record in memory per audit definition and stores it on disk as three copies. Aud_Init
 * creates the tables, loads the definitions and then each audit's record, from the first intact
 * copy or else from a default file. A save turns the record into text on the calling thread,
 * enciphered for secure audits, and hands it to the audit's own writer thread, so it returns
 * before the files are written. Aud_Flush waits for the writers and reports failures; Aud_Shutdown
 * stops and joins them. Records have no lock, and the writers see only the text.
 */
#include "operator/audit.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <openssl/crypto.h>

#include "core/alloc.h"
#include "core/cipher.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/strutil.h"
#include "core/thread.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"
#include "operator/health.h"

// The free function paired with the pool entry points, in the FreeFn form.
static HashTable gAudDefs;
static HashTable gAudVals;
static HashTable gAudMigrateFuncs;
static HashTable gAudWriters;  // name -> AudWriter* (borrowed; freed by Aud_Shutdown)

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
  if (rc == 0) rc = CreateTable(&gAudWriters, "gAudWriters");
  return rc;
}

const AudDef* Aud_GetDef(const char* name) {
  if (!name || !gAudDefs.buckets) return nullptr;
  return static_cast<const AudDef*>(HashTableGet(&gAudDefs, name, nullptr));
}

static uint32_t RecordSize(const AudDef* def) {
  return RTDT_GetTypeSize(&gRTDTParser, def->typeName);
}

// Creates the record on first use, filled with zeros, so a defined audit has a record even when no
// file was loaded. Null means no definition, a type of size 0, or a failed allocation or insert.
// Loads copy into this same block, so the pointer serves for both reading and changing the values.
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
  // The table holds its own copy of the bytes, so the temporary block goes and the record is
  // looked up again for its address in the table.
  free(zeros);
  if (rc != 0) return nullptr;
  return HashTableGet(&gAudVals, name, nullptr);
}

static int SaveFolder(char* out, int size) {
  if (FileAccess_GetFolder(kSaveCategory, out, size) != 0 || out[0] == 0) return AUD_ERR_FOLDER;
  return 0;
}

// ---- Writer threads --------------------------------------------------------------------------

// One per audit: writes the newest queued text to the three copies, one after another.
struct AudWriter {
  char name[AUD_NAME_MAX];
  pthread_mutex_t lock;
  pthread_cond_t cond;
  uint8_t* pending;  // newest queued text, not yet taken by the thread
  int pendingLength;
  char pendingPaths[3][FILEACCESS_PATH_MAX];
  uint64_t queued;   // saves queued so far
  uint64_t written;  // the newest save whose copies are all written (older ones are covered)
  // Result of the newest write round: 0, or the code of its last copy that failed. A later round
  // without errors sets it back to 0.
  int lastResult;
  int stop;
  ThreadHandle thread;
};

// The lock is held except while files are written, so QueueSave can replace the waiting text
// during a slow write and does not wait for the disk.
static void WriterMain(void* arg) {
  AudWriter* w = static_cast<AudWriter*>(arg);
  pthread_mutex_lock(&w->lock);
  for (;;) {
    while (!w->pending && !w->stop) pthread_cond_wait(&w->cond, &w->lock);
    // Leaving only with nothing pending means that a stop requested right after a save does not
    // drop that save.
    if (!w->pending) break;
    uint8_t* text = w->pending;
    const int length = w->pendingLength;
    // Save 1 is taken with target 1. If saves 2 and 3 arrive while it is written, 3 replaces 2 and
    // queued becomes 3; the next round takes target 3, so written goes from 1 to 3 and save 2
    // counts as done.
    const uint64_t target = w->queued;
    char paths[3][FILEACCESS_PATH_MAX];
    // QueueSave may rewrite pendingPaths once the lock is released, so the thread works from its
    // own copy. Clearing pending below makes the text the thread's own to free.
    memcpy(paths, w->pendingPaths, sizeof paths);
    w->pending = nullptr;
    pthread_mutex_unlock(&w->lock);

    int result = 0;
    // A failing copy does not stop the remaining ones. As they are written in turn, an
    // interruption in the middle catches at most one of the three files during its write.
    for (int i = 0; i < 3; i++) {
      int rc = FileAccess_SaveFile(kSaveCategory, paths[i], text, length);
      if (rc != 0) {
        GameLog("Error saving aud file '%s'\n", paths[i]);
        result = rc;
      }
    }
    MMS_Free(text);

    pthread_mutex_lock(&w->lock);
    // Advanced even after a failed copy; otherwise Aud_Flush would wait for this save forever. The
    // failure is passed on through lastResult.
    w->written = target;
    w->lastResult = result;
    pthread_cond_broadcast(&w->cond);
  }
  pthread_mutex_unlock(&w->lock);
}

// Returns the audit's writer, starting its thread at the first save. The table stores the pointer
// and not the struct, so the thread and its callers share one AudWriter and one lock. Lookup and
// insert are separate steps with no lock around them here: two threads must not make the first
// save of an audit at the same moment.
static AudWriter* GetWriter(const char* name) {
  if (CreateTables() != 0) return nullptr;
  AudWriter** slot = static_cast<AudWriter**>(HashTableGet(&gAudWriters, name, nullptr));
  if (slot && *slot) return *slot;
  AudWriter* w = static_cast<AudWriter*>(calloc(1, sizeof(AudWriter)));
  if (!w) return nullptr;
  snprintf(w->name, sizeof w->name, "%s", name);
  pthread_mutex_init(&w->lock, nullptr);
  pthread_cond_init(&w->cond, nullptr);
  ThreadDesc desc = {WriterMain, 0, w, THREAD_JOINABLE};
  int rc = ThreadStart(&w->thread, &desc);
  if (rc != 0) {
    GameLog("Aud_Save(): cannot start the writer of audit '%s' (error code: %i)\n", name, rc);
    pthread_cond_destroy(&w->cond);
    pthread_mutex_destroy(&w->lock);
    free(w);
    return nullptr;
  }
  if (HashTableInsert(&gAudWriters, name, &w, sizeof w) != 0) {
    pthread_mutex_lock(&w->lock);
    w->stop = 1;
    pthread_cond_signal(&w->cond);
    pthread_mutex_unlock(&w->lock);
    ThreadJoinTimed(w->thread, 0);
    pthread_cond_destroy(&w->cond);
    pthread_mutex_destroy(&w->lock);
    free(w);
    return nullptr;
  }
  return w;
}

// Hands the text (allocated with MemAllocAud; owned by the writer from here on) to the audit's
// writer. A save still waiting is replaced: the newest state covers it.
static int QueueSave(const char* name, uint8_t* text, int length, const char* folder,
                     const char* pattern) {
  AudWriter* w = GetWriter(name);
  if (!w) {
    MMS_Free(text);
    for (int i = 0; i < 3; i++) {
      char path[FILEACCESS_PATH_MAX];
      snprintf(path, sizeof path, pattern, folder, name, i);
      GameLog("Error saving aud file '%s'\n", path);
    }
    return AUD_ERR_TEXT;
  }
  pthread_mutex_lock(&w->lock);
  if (w->pending) MMS_Free(w->pending);
  w->pending = text;
  w->pendingLength = length;
  for (int i = 0; i < 3; i++) {
    // With pattern "%s/%s.%d.xml", folder "save" and name "coins" the paths run from
    // save/coins.0.xml to save/coins.2.xml. A pattern must take folder, name and index in this
    // order.
    snprintf(w->pendingPaths[i], FILEACCESS_PATH_MAX, pattern, folder, name, i);
  }
  w->queued++;
  pthread_cond_signal(&w->cond);
  pthread_mutex_unlock(&w->lock);
  return 0;
}

// Waits for the count of saves and not for an empty slot: pending is already null while the thread
// is still writing the text it took.
static int FlushWriter(HashEntry* entry, void* user) {
  AudWriter* w = *static_cast<AudWriter**>(entry->value);
  int* result = static_cast<int*>(user);
  pthread_mutex_lock(&w->lock);
  while (w->written < w->queued) pthread_cond_wait(&w->cond, &w->lock);
  if (w->lastResult != 0) *result = w->lastResult;
  pthread_mutex_unlock(&w->lock);
  return 0;
}

// With a name, waits for that audit alone and returns 0 if it has no writer yet; with null, waits
// for them all and returns the code of the last failing writer visited. Call it before reading the
// files back, as Aud_Save returns while they may still be old.
int Aud_Flush(const char* name) {
  if (!gAudWriters.buckets) return 0;
  int result = 0;
  if (name) {
    HashEntry* entry = HashTableFindEntry(&gAudWriters, name);
    if (entry) FlushWriter(entry, &result);
    return result;
  }
  HashTableForEach(&gAudWriters, FlushWriter, &result);
  return result;
}

// The join comes before the destroy calls and the free because the thread uses the lock and the
// condition until it ends.
static int StopWriter(HashEntry* entry, void*) {
  AudWriter* w = *static_cast<AudWriter**>(entry->value);
  pthread_mutex_lock(&w->lock);
  w->stop = 1;
  pthread_cond_signal(&w->cond);
  pthread_mutex_unlock(&w->lock);
  ThreadJoinTimed(w->thread, 0);
  if (w->pending) MMS_Free(w->pending);
  pthread_cond_destroy(&w->cond);
  pthread_mutex_destroy(&w->lock);
  free(w);
  return 0;
}

int Aud_Shutdown() {
  if (!gAudWriters.buckets) return 0;
  HashTableForEach(&gAudWriters, StopWriter, nullptr);
  // The entries now point at freed writers. With the table cleared, a later save finds none and
  // starts a new one.
  HashTableClear(&gAudWriters);
  return 0;
}

void Aud_Reset() {
  Aud_Shutdown();
  HashTableClear(&gAudDefs);
  HashTableClear(&gAudVals);
  HashTableClear(&gAudMigrateFuncs);
}

// ---- Text forms ------------------------------------------------------------------------------

// UTF-16 little-endian with its byte-order mark, in a MemAllocAud buffer.
static uint8_t* WideToUtf16Bom(const wchar_t* text, int* outLength) {
  const size_t n = wcslen(text);
  uint8_t* out = static_cast<uint8_t*>(MemAllocAud(2 + n * 4));
  if (!out) return nullptr;
  size_t k = 0;
  out[k++] = 0xFF;
  out[k++] = 0xFE;
  for (size_t i = 0; i < n; i++) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 becomes 0xF600 here; its upper ten bits give 0xD83D and the lower ten 0xDE00,
      // stored low byte first as 3D D8 00 DE.
      c -= 0x10000;
      const uint16_t hi = static_cast<uint16_t>(0xD800 | (c >> 10));
      const uint16_t lo = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
      out[k++] = hi & 0xFF;
      out[k++] = hi >> 8;
      out[k++] = lo & 0xFF;
      out[k++] = lo >> 8;
    } else {
      if (c > 0xFFFF) c = '?';
      out[k++] = c & 0xFF;
      out[k++] = (c >> 8) & 0xFF;
    }
  }
  *outLength = static_cast<int>(k);
  return out;
}

// Parses the text of a saved copy (plain: UTF-16 XML) into a scratch record; 0 when it is the
// audit's record.
static int ParsePlainCopy(const AudDef* def, const uint8_t* data, int length, void* record) {
  if (length < 4 || !IsUtf16Bom(static_cast<uint16_t>(data[0] | (data[1] << 8)))) return -1;
  wchar_t* wide = nullptr;
  int size = 0;
  if (StrUtf16ToWide(data + 2, (length - 2) & ~1, &wide, &size, MemAllocAud, MemFree) != 0) {
    return -1;
  }
  wchar_t root[AUD_TYPE_NAME_MAX + 4];
  swprintf(root, AUD_TYPE_NAME_MAX + 4, L"<%s>", def->typeName);
  int rc = -1;
  // The opening tag must name the audit's type, so a well-formed file of some other type counts as
  // damaged and is not read into this record.
  if (wcsstr(wide, root)) rc = RTDT_ReadWideXML(&gRTDTParser, def->typeName, record, wide);
  MMS_Free(wide);
  return rc == 0 ? 0 : -1;
}

// Loads one saved copy into the scratch record: 0, -2 missing, -1 present but damaged.
static int LoadPlainCopy(const AudDef* def, const char* path, void* scratch) {
  if (!FileExists(path)) return -2;
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(kSaveCategory, path, &data, &length, MemAllocAud, MemFree, 1) != 0) {
    return -1;
  }
  int rc = ParsePlainCopy(def, static_cast<const uint8_t*>(data), length - 2, scratch);
  MMS_Free(data);
  return rc;
}

// ---- Secure form -----------------------------------------------------------------------------

// Key (32 bytes) and IV (16 bytes) of an audit, mixed from the file layer's key table and the
// audit's key path. -1 without a key table.
static int DeriveKey(const char* keyPath, uint8_t key[32], uint8_t iv[16]) {
  const uint8_t* table = nullptr;
  int tableLength = 0;
  if (CryptoKeyTableGet(&table, &tableLength) != 0 || !table || tableLength <= 0) return -1;
  // The prefix makes the second input differ from the first, so key and IV are mixed from
  // different text though both come from one path.
  char ivText[FILEACCESS_PATH_MAX + 8];
  snprintf(ivText, sizeof ivText, "iv:%s", keyPath);
  if (CryptoMixKey(table, tableLength, keyPath, static_cast<int>(strlen(keyPath)), key, 32) != 0 ||
      CryptoMixKey(table, tableLength, ivText, static_cast<int>(strlen(ivText)), iv, 16) != 0) {
    return -1;
  }
  return 0;
}

// Overwrites key and IV with random bytes after use. If none can be had, OPENSSL_cleanse clears
// them, which unlike a plain memset is not optimized away.
static void WipeKey(uint8_t key[32], uint8_t iv[16]) {
  if (CryptoRandomBytes(key, 32) != 0) OPENSSL_cleanse(key, 32);
  if (CryptoRandomBytes(iv, 16) != 0) OPENSSL_cleanse(iv, 16);
}

// The AudFormatBuf XML of a secure copy with the whole Base64 text (the record's own text
// member holds only its first 1023 characters). A MemAllocAud buffer, or null.
static uint8_t* FormatXml(const char* base64, int cipherLength, int* outLength) {
  AudFormatBuf buf;
  memset(&buf, 0, sizeof buf);
  buf.cipherLen = cipherLength;
  // The length is that of the whole text and not of the shortened member, since LoadSecureCopy
  // compares it with the text found between the tags.
  buf.textLen = static_cast<int32_t>(strlen(base64));
  snprintf(buf.text, sizeof buf.text, "%s", base64);
  char* xml = nullptr;
  int length = 0;
  if (RTDT_WriteXML(&gRTDTParser, kFormatType, &buf, &xml, &length) != 0 || !xml) {
    CoreRTDT_FreeBlock(xml);
    return nullptr;
  }
  // With 2000 characters of Base64 the member keeps 1023. The XML is then cut after "<text>", and
  // the result is the part before, all 2000 characters, and what followed the 1023. Base64 has no
  // characters that XML must escape, so it can be inserted as it is.
  const size_t kept = strlen(buf.text);
  const char* cut = strstr(xml, "<text>");
  if (cut) cut += 6;
  if (cut && strncmp(cut, buf.text, kept) != 0) cut = nullptr;
  const size_t head = cut ? static_cast<size_t>(cut - xml) : 0;
  if (!cut && kept != strlen(base64)) {
    CoreRTDT_FreeBlock(xml);
    return nullptr;
  }
  if (kept == strlen(base64)) {
    // Nothing to splice: the record holds the whole text.
    const size_t n = strlen(xml);
    uint8_t* out = static_cast<uint8_t*>(MemAllocAud(n + 1));
    if (out) memcpy(out, xml, n + 1);
    *outLength = static_cast<int>(n);
    CoreRTDT_FreeBlock(xml);
    return out;
  }
  const size_t whole = strlen(base64);
  const size_t tail = strlen(cut + kept);
  const size_t n = head + whole + tail;
  uint8_t* out = static_cast<uint8_t*>(MemAllocAud(n + 1));
  if (out) {
    memcpy(out, xml, head);
    memcpy(out + head, base64, whole);
    memcpy(out + head + whole, cut + kept, tail + 1);
  }
  *outLength = static_cast<int>(n);
  CoreRTDT_FreeBlock(xml);
  return out;
}

// Works in steps: record to RTDT text, enciphered in place, then Base64, then the XML around it,
// each form freed once the next exists. 0 means the text was queued; Aud_Flush tells whether the
// files were written. An audit that is not secure gets the same code as a missing save folder.
int Aud_SaveSecure(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  if (def->secure != 1) return AUD_ERR_FOLDER;
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;

  char* text = nullptr;
  int length = 0;
  if (RTDT_WriteText(&gRTDTParser, def->typeName, record, &text, &length, nullptr, nullptr) != 0 ||
      !text) {
    CoreRTDT_FreeBlock(text);
    GameLog("Save error parsing aud '%s'\n", name);
    return AUD_ERR_TEXT;
  }
  // AES in OFB mode works as a stream, so the cipher text is exactly as long as the text. The
  // length has to be kept from here on, as cipher bytes may contain zeros and strlen would stop at
  // them.
  const int cipherLength = static_cast<int>(strlen(text));

  char keyPath[FILEACCESS_PATH_MAX + AUD_NAME_MAX + 8];
  // This path is not opened here; it is only key input. LoadCopies builds the same string, and
  // changing either one, or the save folder, leaves stored secure copies unreadable.
  snprintf(keyPath, sizeof keyPath, "%s/%s.xml", folder, name);
  uint8_t key[32], iv[16];
  int rc = DeriveKey(keyPath, key, iv);
  if (rc == 0) rc = CryptoEncryptAesOfb(key, iv, text, cipherLength);
  WipeKey(key, iv);
  if (rc != 0) {
    CoreRTDT_FreeBlock(text);
    GameLog("Error encrypting aud '%s'\n", name);
    return AUD_ERR_CIPHER;
  }
  char* base64 = CryptoBase64Encode(text, cipherLength, MemAllocAud);
  CoreRTDT_FreeBlock(text);
  if (!base64) {
    GameLog("Save error parsing aud '%s'\n", name);
    return AUD_ERR_TEXT;
  }
  int xmlLength = 0;
  uint8_t* xml = FormatXml(base64, cipherLength, &xmlLength);
  MMS_Free(base64);
  if (!xml) {
    GameLog("Save error parsing aud '%s'\n", name);
    return AUD_ERR_TEXT;
  }
  DirCreate(folder, 1);
  return QueueSave(name, xml, xmlLength, folder, "%s/.%s.%d.xml");
}

// Deciphers one hidden copy into the scratch record: 0, -2 missing, -1 damaged.
static int LoadSecureCopy(const AudDef* def, const char* path, const char* keyPath,
                          void* scratch) {
  if (!FileExists(path)) return -2;
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(kSaveCategory, path, &data, &length, MemAllocAud, MemFree, 1) != 0) {
    return -1;
  }
  const char* xml = static_cast<const char*>(data);
  int rc = -1;
  AudFormatBuf buf;
  uint8_t* plain = nullptr;
  if (RTDT_ReadXML(&gRTDTParser, kFormatType, &buf, xml) == 0 && buf.textLen > 0 &&
      buf.cipherLen > 0) {
    // The whole Base64 text, which may be longer than the record's member.
    const char* start = strstr(xml, "<text>");
    const char* end = start ? strstr(start, "</text>") : nullptr;
    // The stored length must match the text actually present, which rejects a file with missing
    // characters. Four Base64 characters hold three bytes, so a textLen of 8 allows a cipherLen up
    // to 6; 7 would give 28 against 24 and is refused, which keeps the deciphering within the
    // decoded bytes.
    if (start && end && end - (start + 6) == buf.textLen &&
        static_cast<int64_t>(buf.cipherLen) * 4 <= static_cast<int64_t>(buf.textLen) * 3) {
      // The decoder reads up to the terminator: hand it the text alone.
      char* base64 = static_cast<char*>(MemAllocAud(static_cast<size_t>(buf.textLen) + 1));
      if (base64) {
        memcpy(base64, start + 6, static_cast<size_t>(buf.textLen));
        base64[buf.textLen] = 0;
        plain = static_cast<uint8_t*>(CryptoBase64Decode(base64, buf.textLen, MemAllocAud));
        MMS_Free(base64);
      }
    }
  }
  MMS_Free(data);
  if (!plain) return -1;
  uint8_t key[32], iv[16];
  int drc = DeriveKey(keyPath, key, iv);
  if (drc == 0) drc = CryptoDecryptAesOfb(key, iv, plain, buf.cipherLen);
  WipeKey(key, iv);
  if (drc == 0) {
    plain[buf.cipherLen] = 0;  // the decoded buffer is longer than the cipher text
    char header[AUD_TYPE_NAME_MAX + 24];
    snprintf(header, sizeof header, "# RTDT Data Type %s", def->typeName);
    // OFB deciphers wrong input without an error, so a wrong key or altered bytes show only in the
    // result. The header line is checked for the audit's type before the text is parsed.
    if (strncmp(reinterpret_cast<char*>(plain), header, strlen(header)) == 0 &&
        RTDT_ReadText(&gRTDTParser, def->typeName, scratch, reinterpret_cast<char*>(plain),
                      nullptr, nullptr) == 0) {
      rc = 0;
    }
  }
  OPENSSL_cleanse(plain, static_cast<size_t>(buf.cipherLen));
  MMS_Free(plain);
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
  void* data = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(kDefaultCategory, path, &data, &length, MemAllocAud, MemFree, 1) != 0) {
    return AUD_ERR_NOTHING;
  }
  const uint32_t size = RecordSize(def);
  // Parsing goes to a scratch block and the record is overwritten only after success, so a bad
  // default file leaves the current values as they were.
  void* scratch = calloc(1, size);
  int rc = -1;
  if (scratch) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    const int n = length - 2;
    if (n >= 2 && IsUtf16Bom(static_cast<uint16_t>(b[0] | (b[1] << 8)))) {
      wchar_t* wide = nullptr;
      int wsize = 0;
      if (StrUtf16ToWide(b + 2, (n - 2) & ~1, &wide, &wsize, MemAllocAud, MemFree) == 0) {
        rc = strcmp(ext, ".xml") == 0
                 ? RTDT_ReadWideXML(&gRTDTParser, def->typeName, scratch, wide)
                 : RTDT_ReadWideText(&gRTDTParser, def->typeName, scratch, wide, nullptr, nullptr);
        MMS_Free(wide);
      }
    } else {
      const char* text = static_cast<const char*>(data);
      rc = strcmp(ext, ".xml") == 0
               ? RTDT_ReadXML(&gRTDTParser, def->typeName, scratch, text)
               : RTDT_ReadText(&gRTDTParser, def->typeName, scratch, text, nullptr, nullptr);
    }
    if (rc == 0) memcpy(record, scratch, size);
    free(scratch);
  }
  MMS_Free(data);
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
static void KeepDamaged(const char* name, char paths[3][FILEACCESS_PATH_MAX]) {
  const long stamp = static_cast<long>(time(nullptr));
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
  GameLog("AUDIT DAMAGED: every saved copy of audit '%s' is damaged; loading its defaults\n",
          name);
}

// Loads the three copies through loadCopy; the first intact one wins.
typedef int (*CopyLoader)(const AudDef* def, const char* path, const char* keyPath,
                          void* scratch);

static int LoadPlainThunk(const AudDef* def, const char* path, const char*, void* scratch) {
  return LoadPlainCopy(def, path, scratch);
}

// Shared by plain and secure loads; pattern and loader carry the difference. The copies are tried
// in the order 0, 1, 2, and the record changes only when one is intact or a default file is read.
// With neither, it keeps its contents and the result is AUD_ERR_NOTHING.
static int LoadCopies(const char* name, const char* pattern, CopyLoader loader) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;
  char keyPath[FILEACCESS_PATH_MAX + AUD_NAME_MAX + 8];
  snprintf(keyPath, sizeof keyPath, "%s/%s.xml", folder, name);
  char paths[3][FILEACCESS_PATH_MAX];
  const uint32_t size = RecordSize(def);
  void* scratch = calloc(1, size);
  if (!scratch) return AUD_ERR_DEF;
  int damaged = 0;
  for (int i = 0; i < 3; i++) {
    snprintf(paths[i], FILEACCESS_PATH_MAX, pattern, folder, name, i);
    // Clears what a failed attempt on the previous copy may have left, so that members from two
    // files do not mix.
    memset(scratch, 0, size);
    int rc = loader(def, paths[i], keyPath, scratch);
    if (rc == 0) {
      memcpy(record, scratch, size);
      free(scratch);
      if (i > 0) {
        GameLog("Aud_Load(): audit '%s' loaded from copy %d (%d damaged or missing)\n", name, i,
                i);
      }
      return 0;
    }
    if (rc == -1) damaged++;
  }
  free(scratch);
  // On a first start all copies are missing and damaged is 0: nothing is moved aside or logged as
  // damaged, and the defaults load.
  if (damaged > 0) KeepDamaged(name, paths);
  return LoadDefaults(def, record) == 0 ? 0 : AUD_ERR_NOTHING;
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
  return LoadCopies(name, "%s/%s.%d.xml", LoadPlainThunk);
}

// ---- Saves -----------------------------------------------------------------------------------

int Aud_Save(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  if (def->secure == 1) return Aud_SaveSecure(name);
  char folder[FILEACCESS_PATH_MAX];
  if (SaveFolder(folder, sizeof folder) != 0) return AUD_ERR_FOLDER;
  DirCreate(folder, 1);
  wchar_t* wide = nullptr;
  int length = 0;
  if (RTDT_WriteWideXML(&gRTDTParser, def->typeName, record, &wide, &length) != 0 || !wide) {
    CoreRTDT_FreeBlock(wide);
    GameLog("Save error parsing aud '%s'\n", name);
    return AUD_ERR_TEXT;
  }
  int bytes = 0;
  uint8_t* text = WideToUtf16Bom(wide, &bytes);
  CoreRTDT_FreeBlock(wide);
  if (!text) return AUD_ERR_TEXT;
  return QueueSave(name, text, bytes, folder, "%s/%s.%d.xml");
}

int Aud_ResetToDefaults(const char* name) {
  void* record = Aud_GetRecord(name);
  if (!record) return AUD_ERR_DEF;
  const AudDef* def = Aud_GetDef(name);
  // Without a readable default file the record becomes all zeros, so a reset does not keep old
  // counts.
  if (LoadDefaults(def, record) != 0) memset(record, 0, RecordSize(def));
  // The reset state is saved at once, as the next start would otherwise load the old copies.
  return Aud_Save(name);
}

struct ForEachArgs {
  int (*fn)(const char*);
};

static int ForEachDef(HashEntry* entry, void* user) {
  static_cast<ForEachArgs*>(user)->fn(static_cast<const AudDef*>(entry->value)->name);
  return 0;
}

// The result of each single call is dropped, so 0 does not mean that each audit was loaded or
// saved. fn may create records and writers, but must not add or remove definitions while their
// table is being walked.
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
  // Removing the old entry first makes the latest definition of a name win.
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

static int LoadDefFile(const char* path, void*) {
  void* data = nullptr;
  int length = 0;
  AudDef def;
  memset(&def, 0, sizeof def);
  int rc = FileAccess_LoadPath("AUD_DEF", path, &data, &length, MemAllocAud, MemFree, 1);
  if (rc == 0) {
    const char* text = static_cast<const char*>(data);
    rc = strstr(path, ".xml") ? RTDT_ReadXML(&gRTDTParser, "AudDef", &def, text)
                              : RTDT_ReadText(&gRTDTParser, "AudDef", &def, text, nullptr,
                                              nullptr);
    MMS_Free(data);
  }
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
  Health_CheckLayouts();
  // Definitions come first because Aud_LoadAll walks them. Both results are ignored: missing files
  // do not fail start-up, and records can still be created later from definitions passed to
  // Aud_AddDefs.
  Aud_LoadDefs();
  Aud_LoadAll();
  return 0;
}

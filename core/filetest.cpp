#include "core/filetest.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/cipher.h"
#include "core/digest.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/hashtable.h"
#include "core/strcopy.h"

namespace {
struct KeyMaterial {
  bool present;
  uint8_t manifestKey[32];
  uint8_t manifestIv[16];
  uint8_t tableA[512];
  uint8_t tableB[256];
};
}  // namespace

static KeyMaterial gKeys;

void FileAccess_SetFileTestKeys(const void* manifestKey, const void* manifestIv, const void* tableA,
                                const void* tableB) {
  if (!manifestKey || !manifestIv || !tableA || !tableB) {
    memset(&gKeys, 0, sizeof gKeys);
    return;
  }
  memcpy(gKeys.manifestKey, manifestKey, sizeof gKeys.manifestKey);
  memcpy(gKeys.manifestIv, manifestIv, sizeof gKeys.manifestIv);
  memcpy(gKeys.tableA, tableA, sizeof gKeys.tableA);
  memcpy(gKeys.tableB, tableB, sizeof gKeys.tableB);
  gKeys.present = true;
}

int FileAccess_LoadFileTestKeyFile(const char* path) {
  uint8_t* bytes = nullptr;
  int length = 0;
  int rc = CryptoReadKeyFile(path, &bytes, &length);
  if (rc != 0) return rc;
  if (length == FILETEST_KEY_FILE_SIZE) {
    FileAccess_SetFileTestKeys(bytes, bytes + 32, bytes + 48, bytes + 560);
  } else {
    rc = -6;
  }
  OPENSSL_cleanse(bytes, static_cast<size_t>(length));
  free(bytes);
  return rc;
}

int FileAccess_LoadFileTestKeysDefault() {
  char path[FILEACCESS_PATH_MAX];
  int rc = CryptoKeyFilePath(FILETEST_KEY_FILE, path, sizeof path);
  return rc != 0 ? rc : FileAccess_LoadFileTestKeyFile(path);
}

// ---------------------------------------------------------------------------------------------
// Manifest

// Copies the field from p up to the stop character (or the end of the text) into out, keeping
// at most size - 1 characters; returns the position after the stop character.
static const char* ReadField(const char* p, char stop, char* out, int size) {
  int k = 0;
  while (*p && *p != stop) {
    if (k < size - 1) out[k++] = *p;
    p++;
  }
  out[k] = 0;
  return *p ? p + 1 : p;
}

// The manifest table's bucket array (made with the first entry; the system allocator's, as the
// rest of the registry): a released data set lists many thousand files.
enum { kManifestBuckets = 100000 };

int FileAccess_AddFileTestLines(const char* text) {
  HashTable* table = FileAccess_GetManifestTable();
  if (!text || !table) return 0;
  if (!table->buckets && HashTableCreate(table, kManifestBuckets, nullptr, nullptr) != 0) return 0;
  int added = 0;
  const char* p = text;
  while (*p) {
    FileTestEntry entry;
    memset(&entry, 0, sizeof entry);
    char path[FILEACCESS_PATH_MAX];
    char size[512];
    char digest[41];
    p = ReadField(p, ',', path, sizeof path);
    p = ReadField(p, ',', size, sizeof size);
    p = ReadField(p, ',', digest, sizeof digest);
    p = ReadField(p, ',', entry.locale, sizeof entry.locale);
    p = ReadField(p, '\n', entry.language, sizeof entry.language);
    // A language field read up to the line feed keeps no carriage return.
    const size_t n = strlen(entry.language);
    if (n > 0 && entry.language[n - 1] == '\r') entry.language[n - 1] = 0;
    if (!digest[0] || !path[0]) continue;
    if (CryptoHexDecode(digest, (int)strlen(digest), entry.digest, FILETEST_DIGEST_SIZE, 0) != 0) {
      continue;  // fewer than 40 digits: no usable digest
    }
    entry.size = (int32_t)strtol(size, nullptr, 10);
    if (HashTableInsert(table, path, &entry, sizeof entry) == 0) added++;
  }
  return added;
}

int FileAccess_LoadFileTestManifest(const char* folder) {
  FileAccess_SetFileTest([](const char* path, const void* data, int length) {
    return FileAccess_FileTestContent(path, data, length);
  });
  if (!gKeys.present || !folder) return -1;
  if (!FileAccess_GetManifestTable() && FileAccess_Init() != 0) return -1;
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[FILEACCESS_PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", folder, e->d_name) >= (int)sizeof path) continue;
    void* text = nullptr;
    int length = 0;
    if (CryptoLoadCompressedFile(gKeys.manifestKey, gKeys.manifestIv, path, 1, &text, &length, 1,
                                 MemAllocFile, MemFree) != 0) {
      MemFree(text);
      continue;
    }
    FileAccess_AddFileTestLines((const char*)text);
    MemFree(text);
  }
  closedir(dir);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The test

// Enciphers a digest in place with the key and IV mixed from the key tables and the path, as
// manifests store it: 0, or FILETEST_NO_CIPHER.
static int EncipherDigest(const char* path, uint8_t digest[FILETEST_DIGEST_SIZE]) {
  uint8_t key[32];
  uint8_t iv[16];
  const int n = (int)strlen(path);
  if (CryptoMixKey(gKeys.tableA, sizeof gKeys.tableA, path, n, key, sizeof key) != 0 ||
      CryptoMixKey(gKeys.tableB, sizeof gKeys.tableB, path, n, iv, sizeof iv) != 0 ||
      CryptoEncryptAesOfb(key, iv, digest, FILETEST_DIGEST_SIZE) != 0) {
    return FILETEST_NO_CIPHER;
  }
  return 0;
}

int FileAccess_FileTestDigest(const char* path, const void* data, int length,
                              uint8_t out[FILETEST_DIGEST_SIZE]) {
  if (!gKeys.present || !path || !out || (!data && length > 0)) return -1;
  int outLength = FILETEST_DIGEST_SIZE;
  if (CryptoDigest(DIGEST_SHA1, data, length, out, &outLength) != 0) return FILETEST_NO_DIGEST;
  return EncipherDigest(path, out);
}

static bool NamesDiffer(const char* a, const char* b) { return !b || strcmp(a, b) != 0; }

int FileAccess_FileTestContent(const char* path, const void* content, int length) {
  if (!path) return FILETEST_NULL_PATH;
  HashTable* table = FileAccess_GetManifestTable();
  const FileTestEntry* entry =
      table ? (const FileTestEntry*)HashTableGet(table, path, nullptr) : nullptr;
  if (!entry) return FILETEST_NOT_LISTED;
  // Entries for another locale, or for a language the locale does not list, are not tested;
  // every language of the locale is, the current one or not.
  if (entry->locale[0] && NamesDiffer(entry->locale, FileAccess_CurrentLocale()))
    return FILETEST_PASSED;
  if (entry->language[0] && !FileAccess_LocaleHasLanguage(entry->language)) {
    return FILETEST_PASSED;
  }
  if (!gKeys.present) return FILETEST_NO_CIPHER;

  const int64_t size = FileSize(path);
  uint8_t digest[FILETEST_DIGEST_SIZE];
  memset(digest, 0, sizeof digest);
  int outLength = FILETEST_DIGEST_SIZE;
  if (size > FILETEST_HASH_IN_MEMORY_MAX) {
    // Too large to load whole: hashed as a stream, in this process.
    if (CryptoDigestFile(DIGEST_SHA1, path, digest, &outLength) != 0) return FILETEST_NO_DIGEST;
  } else {
    void* loaded = nullptr;
    const void* data = content;
    int64_t available = content ? length : 0;
    if (!content) {
      int loadedLength = 0;
      const int rc = FileLoad(path, &loaded, &loadedLength, MemAllocFileTest, MemFree, 0);
      if (rc != 0) return rc;
      data = loaded;
      available = loadedLength;
    }
    const int64_t hashed = size < 0 ? 0 : (size < available ? size : available);
    const int rc = CryptoDigest(DIGEST_SHA1, data, (int)hashed, digest, &outLength);
    MemFree(loaded);
    if (rc != 0) return FILETEST_NO_DIGEST;
  }
  if (size != entry->size) return FILETEST_SIZE_MISMATCH;
  if (EncipherDigest(path, digest) != 0) return FILETEST_NO_CIPHER;
  return memcmp(digest, entry->digest, FILETEST_DIGEST_SIZE) == 0 ? FILETEST_PASSED
                                                                  : FILETEST_DIGEST_MISMATCH;
}

int FileAccess_FileTest(const char* path, const void* content) {
  // Without a length the content is taken to be the file's size on disk.
  const int64_t size = path ? FileSize(path) : -1;
  return FileAccess_FileTestContent(path, content, content && size > 0 ? (int)size : 0);
}

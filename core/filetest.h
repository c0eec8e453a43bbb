// The file test: released data files are listed in a manifest with their size and SHA-1 digest
// (stored enciphered for each file's path), optionally for one locale and one language only.
// Loads of the file layer test what they loaded; the operator's test pages run the test over
// every manifest entry.
// Depends on: core/alloc, core/cipher, core/digest, core/fileaccess, core/filelookup,
// core/fileutil, core/hashtable, core/strcopy; OpenSSL.
#pragma once
#include <stdint.h>

enum {
  FILETEST_DIGEST_SIZE = 20,
  FILETEST_NAME_SIZE = 64,
  FILETEST_HASH_IN_MEMORY_MAX = 209715199,  // larger files are hashed as a stream
};

// Results of FileAccess_FileTest.
enum {
  FILETEST_PASSED = 0,
  FILETEST_NULL_PATH = -1,
  FILETEST_NOT_LISTED = -2,
  FILETEST_SIZE_MISMATCH = -3,
  FILETEST_NO_DIGEST = -7,
  FILETEST_NO_CIPHER = -8,
  FILETEST_DIGEST_MISMATCH = -10,
};

// One manifest entry (the value of the manifest table, keyed by the file's path).
struct FileTestEntry {
  int32_t size;
  uint8_t digest[FILETEST_DIGEST_SIZE];  // enciphered for the file's path
  char locale[FILETEST_NAME_SIZE];       // empty: any locale
  char language[FILETEST_NAME_SIZE];     // empty: any language
};

// The key material: the manifest key (32 bytes) and IV (16 bytes) that decipher the manifest
// files, and the key tables (512 and 256 bytes) from which each file's digest key and IV are
// derived. Copied; a null argument forgets all of it. Start-up supplies it from its settings.
void FileAccess_SetFileTestKeys(const void* manifestKey, const void* manifestIv, const void* tableA,
                                const void* tableB);
// The key file of the file test in the user folder: the four parts one after another
// (32 + 16 + 512 + 256 bytes), owned by the running user and readable by nobody else.
#define FILETEST_KEY_FILE "filetestkeys.bin"
enum { FILETEST_KEY_FILE_SIZE = 32 + 16 + 512 + 256 };
// 0; the codes of CryptoReadKeyFile; -6 the file does not have FILETEST_KEY_FILE_SIZE bytes.
int FileAccess_LoadFileTestKeyFile(const char* path);
// FileAccess_LoadFileTestKeyFile of FILETEST_KEY_FILE in the user folder.
int FileAccess_LoadFileTestKeysDefault();

// Reads every manifest file of the folder (names beginning with "." skipped) into the
// manifest table and makes the file layer's loads run the file test. 0 when the folder was
// read to its end; -1 without key material or when the folder cannot be opened. Unreadable
// manifest files are skipped.
int FileAccess_LoadFileTestManifest(const char* folder);
// Adds the lines of one manifest text ("path,size,digest,locale,language" per line); the
// number of entries added.
int FileAccess_AddFileTestLines(const char* text);

// Checks the file on disk against its manifest entry; content (when given, length bytes) is the
// file as just loaded. See the FILETEST_ codes; a load failure returns the load's code.
int FileAccess_FileTest(const char* path, const void* content);
int FileAccess_FileTestContent(const char* path, const void* content, int length);

// The digest a manifest lists for a file of this path and content (for the tool that writes
// manifests): SHA-1, enciphered with the path's key and IV. 0, -7 or -8; -1 without keys.
int FileAccess_FileTestDigest(const char* path, const void* data, int length,
                              uint8_t out[FILETEST_DIGEST_SIZE]);

// The test takes the current locale code and language name from the file layer's services
// (FileAccess_GetServices in core/filelookup.h).

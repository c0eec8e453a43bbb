// Ciphers over memory and files, compressed enciphered files, Base64, key mixing and random
// bytes. No key or IV is kept here: every one is passed in by the caller, and the key table the
// program mixes its file keys from is a setting (a key file or bytes given at start-up).
// Results: 0 success, 1 missing record, 2 bad argument, 3 cipher library failure, 4 bad final
// block, 5 end of data, 6 zlib error, 7 short write.
// Depends on: core/alloc, core/fileaccess, core/fileutil, core/thread; OpenSSL, zlib.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "core/alloc.h"
#include "core/fileutil.h"

enum {
  CIPHER_BLOWFISH_CBC = 0,  // any key length; IV at least the cipher's (8)
  CIPHER_AES256_CBC = 1,    // key >= 32, IV >= 16
  CIPHER_AES256_OFB = 2,
  CIPHER_AES256_CFB = 3,  // 128-bit feedback
  CIPHER_AES128_CBC = 4,  // key >= 16, IV >= 16; file streams only
  CIPHER_NONE = 5,        // file streams only
};

enum { CIPHER_ENCRYPT = 0, CIPHER_DECRYPT = 1 };

enum {
  CRYPTO_OK = 0,
  CRYPTO_NO_RECORD = 1,
  CRYPTO_BAD_ARGUMENT = 2,
  CRYPTO_FAILED = 3,
  CRYPTO_BAD_FINAL = 4,
  CRYPTO_END = 5,
  CRYPTO_ZLIB = 6,
  CRYPTO_SHORT_WRITE = 7,
};

enum { CRYPTO_ZIP_BLOCK = 16384, CRYPTO_FILE_BLOCK = 4096 };

// ---- Memory cipher ---------------------------------------------------------------------------

struct CipherMem {
  uint8_t* sink;  // produced bytes not yet read
  size_t sinkLength;
  size_t sinkCapacity;
  size_t sinkPosition;
  void* cipher;  // EVP_CIPHER_CTX
  int finished;
};

int CryptoCipherMemOpen(CipherMem* m, int direction, int type, const void* key, int keyLength,
                        const void* iv, int ivLength);
int CryptoCipherMemWrite(CipherMem* m, const void* data, int* length);
int CryptoCipherMemRead(CipherMem* m, void* out, int* length);
int CryptoCipherMemReset(CipherMem* m);
int CryptoCipherMemClose(CipherMem* m);
// One-shot: input through the cipher into output (at most *outLength bytes; set to the bytes
// produced). Input and output may be the same buffer.
int CryptoCipherMem(int direction, int type, const void* key, int keyLength, const void* iv,
                    int ivLength, const void* input, int inputLength, void* output, int* outLength);
// AES-256-OFB in place with a 32-byte key and a 16-byte IV; the length never changes.
int CryptoEncryptAesOfb(const void* key, const void* iv, void* buffer, int length);
int CryptoDecryptAesOfb(const void* key, const void* iv, void* buffer, int length);

// ---- Base64 (standard alphabet, no line breaks) ----------------------------------------------

char* CryptoBase64Encode(const void* data, int length, AllocFn alloc);
// A new zeroed buffer of `length` bytes holding the decoded bytes, or null.
void* CryptoBase64Decode(const char* text, int length, AllocFn alloc);

// ---- Cipher file streams ---------------------------------------------------------------------

struct CipherFile {
  FILE* file;         // reading or appending
  FileAtomic atomic;  // writing ("w"): the file is replaced only when the stream closes well
  void* cipher;
  int write;
  int end;
  int finalDone;
  int failed;
  int pendingLength;
  int pendingPosition;
  uint8_t pending[CRYPTO_FILE_BLOCK + 64];
};

int CryptoCipherFileOpen(CipherFile* s, const char* path, const char* mode, int direction, int type,
                         const void* key, int keyLength, const void* iv, int ivLength);
int CryptoCipherFileRead(CipherFile* s, void* out, int* length);
int CryptoCipherFileWrite(CipherFile* s, const void* data, int* length);
// Flushes the last block (writing) and releases; 0, or 3 when the file could not be completed.
int CryptoCipherFileClose(CipherFile* s);
int CryptoCipherFileAtEnd(const CipherFile* s);

// ---- Compressed enciphered streams and files -------------------------------------------------

struct CipherZip {
  z_stream z;
  CipherFile file;
  uint8_t work[CRYPTO_ZIP_BLOCK];
  int zlibError;
  int direction;  // 1 read and inflate, 0 deflate and write
  int end;
  int failed;
  int closed;
  int inputEnd;
};

int CryptoZipOpen(CipherZip* s, int direction, int type, const char* path, const void* key,
                  int keyLength, const void* iv, int ivLength);
int CryptoZipRead(CipherZip* s, void* out, int* length);
// With null data and null length the zlib stream is finished.
int CryptoZipWrite(CipherZip* s, const void* data, int* length);
int CryptoZipClose(CipherZip* s);
int CryptoZipAtEnd(const CipherZip* s);

// AES-256-CBC (32-byte key, 16-byte IV) over a zlib stream; with lengthPrefix the content
// starts with its 32-bit little-endian length. A length prefix is believed only as far as the
// file can hold it (zlib's best ratio of its size) and up to CRYPTO_COMPRESSED_MAX: a larger one
// fails with 3 before anything is allocated.
enum { CRYPTO_COMPRESSED_MAX = 64 * 1024 * 1024 };
int CryptoLoadCompressedFile(const void* key, const void* iv, const char* path, int lengthPrefix,
                             void** buffer, int* length, int twoZeros, AllocFn alloc, FreeFn free);
int CryptoZipFile(const char* source, const char* target, int direction, int type, int lengthPrefix,
                  const void* key, int keyLength, const void* iv, int ivLength);
int CryptoZipEncryptFile(const void* key, const void* iv, const char* source, const char* target,
                         int lengthPrefix);
int CryptoZipDecryptFile(const void* key, const void* iv, const char* source, const char* target,
                         int lengthPrefix);
int CryptoCipherFile(const char* source, const char* target, int direction, int type,
                     const void* key, int keyLength, const void* iv, int ivLength);
int CryptoEncryptFileOfb(const void* key, const void* iv, const char* source, const char* target);
int CryptoDecryptFileOfb(const void* key, const void* iv, const char* source, const char* target);
int CryptoEncryptFileCbc(const void* key, const void* iv, const char* source, const char* target);
int CryptoDecryptFileCbc(const void* key, const void* iv, const char* source, const char* target);
// Reads a whole file and deciphers it in place (AES-256-OFB); the buffer is malloc'd. 0 or -1.
int CryptoLoadDecryptOfb(const void* key, const void* iv, const char* path, void** out, int* size);

// ---- Asynchronous compressed enciphered job --------------------------------------------------

struct CryptoZipJob {
  int32_t state;  // 0 running, 1 done, 2 failed
  char path[FILEUTIL_PATH_MAX];
  int direction;
  int type;
  uint8_t* key;
  int keyLength;
  uint8_t* iv;
  int ivLength;
  void* buffer;
  int length;
  int count;
  AllocFn alloc;
  FreeFn free;
  int error;  // 3 thread, 5 no memory, 6 open, 7 read, 8 write, 9 close
  CipherZip stream;
  int streamError;
};

int CryptoZipJobOpen(CryptoZipJob* job, const char* path, int direction, int type, const void* key,
                     int keyLength, const void* iv, int ivLength, AllocFn alloc, FreeFn free);
int CryptoZipJobRead(CryptoZipJob* job, void* buffer, int length);
int CryptoZipJobWrite(CryptoZipJob* job, const void* buffer, int length);
int CryptoZipJobClose(CryptoZipJob* job);
int CryptoZipJobCount(const CryptoZipJob* job);
int CryptoZipJobState(const CryptoZipJob* job);
int CryptoZipJobError(const CryptoZipJob* job);
int CryptoZipJobStreamError(const CryptoZipJob* job);
void* CryptoZipJobBuffer(const CryptoZipJob* job);
int CryptoZipJobLength(const CryptoZipJob* job);

// ---- Authenticated encipherment ----------------------------------------------------------------

enum { CRYPTO_GCM_NONCE = 12, CRYPTO_GCM_TAG = 16, CRYPTO_GCM_OVERHEAD = 28 };

// AES-256-GCM with a 32-byte key and a fresh random nonce: out receives the nonce, the
// ciphertext (length bytes) and the tag, length + CRYPTO_GCM_OVERHEAD bytes in all. 0, 2 bad
// argument, 3 failure.
int CryptoSealAesGcm(const void* key, const void* plain, int length, void* out);
// Opens what CryptoSealAesGcm made: plain receives sealedLength - CRYPTO_GCM_OVERHEAD bytes.
// 0; 2 bad argument (or shorter than the overhead); 4 the tag does not verify (the data or the
// key is not the one sealed: nothing in plain may be used); 3 failure.
int CryptoOpenAesGcm(const void* key, const void* sealed, int sealedLength, void* plain);
// HKDF with SHA-256 (extract and expand): outLength bytes of key from the input key material,
// an optional salt and the context info. 0, 2 bad argument, 3 failure.
int CryptoDeriveKeyHkdf(const void* ikm, int ikmLength, const void* salt, int saltLength,
                        const void* info, int infoLength, void* out, int outLength);

// ---- Keys and random bytes -------------------------------------------------------------------

// Derives output bytes from a key table and a text (see the algorithm in cipher.cpp); 0 or 2.
int CryptoMixKey(const void* table, int tableLength, const void* text, int textLength, void* output,
                 int outputLength);
// Cryptographic random bytes; 0, or 3 when the source failed.
int CryptoRandomBytes(void* buffer, int count);

// The key table that file keys and IVs are mixed from. It is never part of the program: it is
// read from a key file that only its owner may read (root on a cabinet), or handed over at
// start-up. The default key file is CRYPTO_KEY_FILE in the user folder ("USER_DIR").
#define CRYPTO_KEY_FILE "keytable.bin"
enum { CRYPTO_KEY_TABLE_MAX = 65536 };
// 0; -1 null path; -2 missing or unreadable; -3 the file is not owned by this user, or others
// may read or change it; -4 empty or larger than CRYPTO_KEY_TABLE_MAX; -5 no memory.
int CryptoKeyTableLoad(const char* path);
// Reads a whole key file under the same rules and codes as CryptoKeyTableLoad, into a malloc'd
// buffer that the caller wipes (OPENSSL_cleanse) and frees.
int CryptoReadKeyFile(const char* path, uint8_t** bytes, int* length);
// The path of a key file in the user folder; 0, -1 too long, -2 no user folder.
int CryptoKeyFilePath(const char* name, char* out, int size);
// CryptoKeyTableLoad of CRYPTO_KEY_FILE in the user folder.
int CryptoKeyTableLoadDefault();
// 0; -1 null or bad length; -5 no memory.
int CryptoKeyTableSet(const void* bytes, int length);
// 0 with the table, -2 when none is set.
int CryptoKeyTableGet(const uint8_t** bytes, int* length);
// Wipes and forgets the table.
void CryptoKeyTableClear();

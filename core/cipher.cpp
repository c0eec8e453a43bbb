/*
 * Enciphers and deciphers memory blocks and files through OpenSSL, derives and generates key
 * material, and holds one process-wide key table. Memory, file and compressed streams take their
 * context from CipherCreate; the AES-GCM calls build their own. Written data in a compressed
 * stream goes through deflate, then the cipher, then an atomic file that replaces the target at
 * close; reading runs the same chain backwards. Streams are opened, used and closed in that order,
 * and a written file is complete after a successful close. Jobs run open, read and write on a
 * thread and publish the outcome through an atomic state.
 */
#include "core/cipher.h"

#include <fcntl.h>
#include <limits.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/thread.h"

// ---- Cipher set-up ---------------------------------------------------------------------------

static pthread_once_t gProvidersOnce = PTHREAD_ONCE_INIT;

// Blowfish lives in OpenSSL's legacy provider; loading it explicitly hides the default one, so
// both are loaded.
static OSSL_PROVIDER* gLegacyProvider;
static OSSL_PROVIDER* gDefaultProvider;

// Runs at process exit. Clearing both pointers afterwards makes a second call do nothing.
static void UnloadProviders() {
  if (gLegacyProvider) OSSL_PROVIDER_unload(gLegacyProvider);
  if (gDefaultProvider) OSSL_PROVIDER_unload(gDefaultProvider);
  gLegacyProvider = gDefaultProvider = nullptr;
}

// Reached through pthread_once, so parallel first users wait until both providers are in place and
// the exit handler is registered a single time.
static void LoadProviders() {
  gLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
  gDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
  atexit(UnloadProviders);
}

// CIPHER_NONE yields the null cipher, which passes bytes through unchanged. An unknown type yields
// null, which CipherCreate turns into a failed open.
static const EVP_CIPHER* CipherFor(int type) {
  switch (type) {
    case CIPHER_BLOWFISH_CBC: pthread_once(&gProvidersOnce, LoadProviders); return EVP_bf_cbc();
    case CIPHER_AES256_CBC: return EVP_aes_256_cbc();
    case CIPHER_AES256_OFB: return EVP_aes_256_ofb();
    case CIPHER_AES256_CFB: return EVP_aes_256_cfb128();
    case CIPHER_AES128_CBC: return EVP_aes_128_cbc();
    case CIPHER_NONE: return EVP_enc_null();
    default: return nullptr;
  }
}

// A cipher context for the type, direction, key and IV, or null (lengths checked per type).
static EVP_CIPHER_CTX* CipherCreate(int type, int direction, const void* key, int keyLength,
                                    const void* iv, int ivLength, int fileStream) {
  // Memory streams accept types up to CIPHER_AES256_CFB in the enum's order, so inserting a new
  // type in the middle of the enum changes what they accept.
  if (!fileStream && type > CIPHER_AES256_CFB) return nullptr;
  if (direction != CIPHER_ENCRYPT && direction != CIPHER_DECRYPT) return nullptr;
  const EVP_CIPHER* cipher = CipherFor(type);
  if (!cipher) return nullptr;
  if (type != CIPHER_NONE) {
    if (!key || !iv || keyLength <= 0) return nullptr;
    // A longer IV passes and its surplus is ignored. For AES-CBC, 16 or 20 bytes pass and 12 are
    // refused, because OpenSSL takes no length for the IV and would read past a short one.
    if (ivLength < EVP_CIPHER_get_iv_length(cipher)) return nullptr;
    // The same reasoning holds for the key: AES-256 reads 32 bytes whatever the caller owns.
    // Blowfish is exempt because its key length is variable and is set on the context further
    // down.
    if (type != CIPHER_BLOWFISH_CBC && keyLength < EVP_CIPHER_get_key_length(cipher)) {
      return nullptr;
    }
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return nullptr;
  int enc = direction == CIPHER_ENCRYPT ? 1 : 0;
  // The first init fixes cipher and direction without a key. The Blowfish key length has to be
  // changed at this point, since loading the key uses the length in force.
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1;
  if (ok && type == CIPHER_BLOWFISH_CBC) {
    ok = EVP_CIPHER_CTX_set_key_length(ctx, keyLength) == 1;
  }
  if (ok && type != CIPHER_NONE) {
    ok = EVP_CipherInit_ex(ctx, nullptr, nullptr, static_cast<const unsigned char*>(key),
                           static_cast<const unsigned char*>(iv), enc) == 1;
  }
  if (!ok) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

static EVP_CIPHER_CTX* Ctx(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

// ---- Memory cipher ---------------------------------------------------------------------------

static int SinkReserve(CipherMem* m, size_t more) {
  if (m->sinkLength + more <= m->sinkCapacity) return 0;
  // Capacity starts at 256 and doubles until the request fits: 300 bytes held plus 300 more goes
  // 256, 512, 1024. The doubling keeps many small writes from copying the sink each time.
  size_t capacity = m->sinkCapacity ? m->sinkCapacity : 256;
  while (capacity < m->sinkLength + more) capacity *= 2;
  // The result goes into its own variable because a failed realloc leaves the old block allocated;
  // m->sink must still point at it for MemRelease.
  uint8_t* grown = static_cast<uint8_t*>(realloc(m->sink, capacity));
  if (!grown) return -1;
  m->sink = grown;
  m->sinkCapacity = capacity;
  return 0;
}

// Wipes the whole capacity, not just the used length, and zeroes the record, so closing twice
// finds nothing left to free.
static void MemRelease(CipherMem* m) {
  EVP_CIPHER_CTX_free(Ctx(m->cipher));
  if (m->sink) OPENSSL_cleanse(m->sink, m->sinkCapacity);
  free(m->sink);
  memset(m, 0, sizeof *m);
}

// Zeroes the record without freeing what it held, so a stream already in use must be closed before
// it is opened again. After a failure the cipher stays null and the other calls return
// CRYPTO_NO_RECORD.
int CryptoCipherMemOpen(CipherMem* m, int direction, int type, const void* key, int keyLength,
                        const void* iv, int ivLength) {
  if (!m) return CRYPTO_NO_RECORD;
  memset(m, 0, sizeof *m);
  m->cipher = CipherCreate(type, direction, key, keyLength, iv, ivLength, 0);
  return m->cipher ? CRYPTO_OK : CRYPTO_FAILED;
}

// Appends the cipher's output to the sink; nothing reaches the caller until a read. A cipher or
// memory failure sets *length to 0, while a refused argument leaves it as it was.
int CryptoCipherMemWrite(CipherMem* m, const void* data, int* length) {
  if (!m || !m->cipher || m->finished) return CRYPTO_NO_RECORD;
  if (!data || !length || *length <= 0) return CRYPTO_BAD_ARGUMENT;
  int block = EVP_CIPHER_CTX_get_block_size(Ctx(m->cipher));
  // One update can emit bytes held back from earlier calls on top of its own input, hence the
  // extra block. With AES-CBC, writing 20 bytes stores 16 and keeps 4 in the context for the next
  // call.
  if (SinkReserve(m, static_cast<size_t>(*length) + block) != 0) {
    *length = 0;
    return CRYPTO_FAILED;
  }
  int produced = 0;
  if (EVP_CipherUpdate(Ctx(m->cipher), m->sink + m->sinkLength, &produced,
                       static_cast<const unsigned char*>(data), *length) != 1) {
    *length = 0;
    return CRYPTO_FAILED;
  }
  m->sinkLength += static_cast<size_t>(produced);
  return CRYPTO_OK;
}

static int MemFinish(CipherMem* m) {
  if (m->finished) return CRYPTO_OK;
  // Set before the work so the final step runs once per message. A failure is therefore reported
  // by the call that triggered it, and later calls see a finished stream.
  m->finished = 1;
  int block = EVP_CIPHER_CTX_get_block_size(Ctx(m->cipher));
  if (SinkReserve(m, static_cast<size_t>(block) + 1) != 0) return CRYPTO_FAILED;
  int produced = 0;
  if (EVP_CipherFinal_ex(Ctx(m->cipher), m->sink + m->sinkLength, &produced) != 1) {
    // When deciphering a padded mode this means the last block was incomplete or its padding did
    // not fit, as with a wrong key.
    return CRYPTO_BAD_FINAL;
  }
  m->sinkLength += static_cast<size_t>(produced);
  return CRYPTO_OK;
}

// The first read ends the message: it flushes the last block, and writes are refused from then on
// until a reset. Bytes already in the sink are handed out even when finishing failed, so the
// return code must be checked before they are used.
int CryptoCipherMemRead(CipherMem* m, void* out, int* length) {
  if (!m || !m->cipher) return CRYPTO_NO_RECORD;
  if (!out || !length || *length < 0) return CRYPTO_BAD_ARGUMENT;
  int rc = MemFinish(m);
  size_t available = m->sinkLength - m->sinkPosition;
  // Delivers the smaller of what is left and what was asked for. With 48 bytes in the sink, reads
  // of 32 return 32, then 16, then 0, each with CRYPTO_OK.
  size_t n = available < static_cast<size_t>(*length) ? available : static_cast<size_t>(*length);
  memmove(out, m->sink + m->sinkPosition, n);
  m->sinkPosition += n;
  *length = static_cast<int>(n);
  return rc;
}

int CryptoCipherMemReset(CipherMem* m) {
  if (!m || !m->cipher) return CRYPTO_NO_RECORD;
  // The result is ignored because the output is discarded just below.
  MemFinish(m);
  if (m->sink) OPENSSL_cleanse(m->sink, m->sinkCapacity);
  m->sinkLength = 0;
  m->sinkPosition = 0;
  // Start over with the same key and the original IV.
  if (EVP_CipherInit_ex(Ctx(m->cipher), nullptr, nullptr, nullptr, nullptr, -1) != 1) {
    return CRYPTO_FAILED;
  }
  m->finished = 0;
  return CRYPTO_OK;
}

// Accepts a record whose open failed, since that left it zeroed apart from a null cipher.
int CryptoCipherMemClose(CipherMem* m) {
  if (!m) return CRYPTO_NO_RECORD;
  if (m->cipher) MemFinish(m);
  MemRelease(m);
  return CRYPTO_OK;
}

// One-shot form of open, write, read and close. *outLength is the room in output on entry and the
// bytes delivered on return; output beyond that room is dropped. A padded mode needs more room
// than the input: 32 bytes under AES-CBC become 48.
int CryptoCipherMem(int direction, int type, const void* key, int keyLength, const void* iv,
                    int ivLength, const void* input, int inputLength, void* output,
                    int* outLength) {
  if (!input || inputLength <= 0 || !output || !outLength) return CRYPTO_BAD_ARGUMENT;
  CipherMem m;
  int rc = CryptoCipherMemOpen(&m, direction, type, key, keyLength, iv, ivLength);
  if (rc != CRYPTO_OK) return rc;
  int taken = inputLength;
  rc = CryptoCipherMemWrite(&m, input, &taken);
  if (rc == CRYPTO_OK && taken != inputLength) rc = CRYPTO_FAILED;
  // Output is first touched here, after the input has been fully consumed into the sink, so input
  // and output may be the same buffer.
  if (rc == CRYPTO_OK) rc = CryptoCipherMemRead(&m, output, outLength);
  CryptoCipherMemClose(&m);
  return rc;
}

// Works in place. OFB is a stream mode without padding, so the result has exactly the input's
// length. Key must hold 32 bytes and iv 16, as their sizes are not passed.
int CryptoEncryptAesOfb(const void* key, const void* iv, void* buffer, int length) {
  int out = length;
  return CryptoCipherMem(CIPHER_ENCRYPT, CIPHER_AES256_OFB, key, 32, iv, 16, buffer, length, buffer,
                         &out);
}

int CryptoDecryptAesOfb(const void* key, const void* iv, void* buffer, int length) {
  int out = length;
  return CryptoCipherMem(CIPHER_DECRYPT, CIPHER_AES256_OFB, key, 32, iv, 16, buffer, length, buffer,
                         &out);
}

// ---- Base64 ----------------------------------------------------------------------------------

char* CryptoBase64Encode(const void* data, int length, AllocFn alloc) {
  if (!data || length < 0) return nullptr;
  // Four characters for each started group of three bytes, plus the terminator: 5 bytes need 4 *
  // ((5 + 2) / 3) + 1 = 9. The caller releases the text with the partner of alloc, or with free
  // when alloc is null.
  size_t size = 4 * ((static_cast<size_t>(length) + 2) / 3) + 1;
  char* text = static_cast<char*>(alloc ? alloc(size) : malloc(size));
  if (!text) return nullptr;
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), static_cast<const unsigned char*>(data),
                  length);
  text[size - 1] = 0;
  return text;
}

// Length is the size of the original data, which the caller must know. The result has that many
// bytes, zero-filled where the text decodes to fewer and cut where it decodes to more.
void* CryptoBase64Decode(const char* text, int length, AllocFn alloc) {
  if (!text || length < 0) return nullptr;
  size_t textLength = strlen(text);
  // EVP_DecodeBlock wants whole groups of four and writes three bytes per group.
  size_t room = 3 * (textLength / 4) + 3;
  unsigned char* decoded = static_cast<unsigned char*>(malloc(room));
  if (!decoded) return nullptr;
  int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(text),
                          static_cast<int>(textLength));
  if (n < 0) {
    free(decoded);
    return nullptr;
  }
  // A length of 0 still allocates one byte, so null is left to mean failure.
  size_t size = length > 0 ? static_cast<size_t>(length) : 1;
  unsigned char* out = static_cast<unsigned char*>(alloc ? alloc(size) : malloc(size));
  if (out) {
    memset(out, 0, size);
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives 3, of which the first is data.
    // Copying at most length bytes drops those extras.
    memcpy(out, decoded,
           static_cast<size_t>(n) < static_cast<size_t>(length) ? static_cast<size_t>(n)
                                                                : static_cast<size_t>(length));
  }
  OPENSSL_cleanse(decoded, room);
  free(decoded);
  return out;
}

// ---- Cipher file streams ---------------------------------------------------------------------

static void FileRelease(CipherFile* s, int keepFile) {
  // Abort is reached for read streams with fd -1 and after a successful commit too, so
  // FileAtomicAbort has to accept both. Clearing the cipher marks the stream as closed for the
  // other calls.
  EVP_CIPHER_CTX_free(Ctx(s->cipher));
  s->cipher = nullptr;
  if (s->file) fclose(s->file);
  s->file = nullptr;
  if (!keepFile) FileAtomicAbort(&s->atomic);
  s->atomic.fd = -1;
  OPENSSL_cleanse(s->pending, sizeof s->pending);
}

// Mode "w" writes through an atomic file, so the old target stays until close commits. Mode "a"
// appends straight to the target through stdio, and other modes read. Every failure after the
// context exists releases what was acquired.
int CryptoCipherFileOpen(CipherFile* s, const char* path, const char* mode, int direction, int type,
                         const void* key, int keyLength, const void* iv, int ivLength) {
  if (!s) return CRYPTO_NO_RECORD;
  memset(s, 0, sizeof *s);
  // Zero is a valid descriptor, so the zeroed record needs -1 to say that no atomic file is open.
  s->atomic.fd = -1;
  if (!path || !mode) return CRYPTO_FAILED;
  s->write = mode[0] == 'w' || mode[0] == 'a';
  s->cipher = CipherCreate(type, direction, key, keyLength, iv, ivLength, 1);
  if (!s->cipher) return CRYPTO_FAILED;
  if (mode[0] == 'w') {
    if (FileAtomicOpen(&s->atomic, path) != 0) {
      FileRelease(s, 0);
      return CRYPTO_FAILED;
    }
  } else {
    s->file = fopen(path, mode);
    if (!s->file) {
      FileRelease(s, 0);
      return CRYPTO_FAILED;
    }
  }
  return CRYPTO_OK;
}

// Serves bytes from pending and refills it one file block at a time, so callers may ask for sizes
// unrelated to the cipher's blocks. A short count comes with CRYPTO_OK; CRYPTO_END follows on the
// next call, when nothing at all could be delivered.
int CryptoCipherFileRead(CipherFile* s, void* out, int* length) {
  if (!s || !s->cipher) return CRYPTO_NO_RECORD;
  if (!out || !length || *length < 0 || s->write || !s->file) return CRYPTO_BAD_ARGUMENT;
  int wanted = *length;
  int delivered = 0;
  uint8_t raw[CRYPTO_FILE_BLOCK];
  while (delivered < wanted) {
    if (s->pendingPosition < s->pendingLength) {
      int n = s->pendingLength - s->pendingPosition;
      if (n > wanted - delivered) n = wanted - delivered;
      memcpy(static_cast<uint8_t*>(out) + delivered, s->pending + s->pendingPosition,
             static_cast<size_t>(n));
      s->pendingPosition += n;
      delivered += n;
      continue;
    }
    // Checked after pending has been drained, because the final step can itself put bytes there.
    if (s->finalDone) break;
    s->pendingLength = 0;
    s->pendingPosition = 0;
    size_t n = fread(raw, 1, sizeof raw, s->file);
    if (n > 0) {
      // Pending must have room for CRYPTO_FILE_BLOCK plus one cipher block. An update may also
      // yield nothing, for example while the last block of a padded message is held back; the loop
      // then reads on.
      if (EVP_CipherUpdate(Ctx(s->cipher), s->pending, &s->pendingLength, raw,
                           static_cast<int>(n)) != 1) {
        *length = delivered;
        return CRYPTO_FAILED;
      }
      continue;
    }
    if (ferror(s->file)) {
      *length = delivered;
      return CRYPTO_FAILED;
    }
    // End of input: the final step releases the held-back block and checks the padding. The flag
    // is set first so that the step is not repeated on the next read.
    s->finalDone = 1;
    if (EVP_CipherFinal_ex(Ctx(s->cipher), s->pending, &s->pendingLength) != 1) {
      s->pendingLength = 0;
      *length = delivered;
      return CRYPTO_BAD_FINAL;
    }
  }
  *length = delivered;
  // Asking for 0 bytes is not an end of file, hence the test on wanted.
  if (delivered == 0 && wanted > 0) {
    s->end = 1;
    return CRYPTO_END;
  }
  return CRYPTO_OK;
}

// Append streams have a stdio file and the others an atomic one. Empty output is skipped, as the
// cipher often produces none.
static int FileStageWrite(CipherFile* s, const void* data, size_t n) {
  if (n == 0) return 0;
  if (s->file) return fwrite(data, 1, n, s->file) == n ? 0 : -1;
  return FileAtomicWrite(&s->atomic, data, n);
}

// Feeds the input in pieces of at most CRYPTO_FILE_BLOCK because the output goes through the fixed
// pending buffer. On failure *length tells how much input went through completely.
int CryptoCipherFileWrite(CipherFile* s, const void* data, int* length) {
  if (!s || !s->cipher) return CRYPTO_NO_RECORD;
  if (!data || !length || *length <= 0 || !s->write) return CRYPTO_BAD_ARGUMENT;
  int taken = 0;
  while (taken < *length) {
    int chunk = *length - taken;
    if (chunk > CRYPTO_FILE_BLOCK) chunk = CRYPTO_FILE_BLOCK;
    int produced = 0;
    if (EVP_CipherUpdate(Ctx(s->cipher), s->pending, &produced,
                         static_cast<const uint8_t*>(data) + taken, chunk) != 1 ||
        FileStageWrite(s, s->pending, static_cast<size_t>(produced)) != 0) {
      // The target now lacks some bytes, so this makes close abandon the file instead of
      // committing it.
      s->failed = 1;
      *length = taken;
      return CRYPTO_FAILED;
    }
    taken += chunk;
  }
  return CRYPTO_OK;
}

// Closing is what makes a written file valid: it adds the final block, flushes and commits. A
// repeated close, or one after a failed open, finds no cipher and returns CRYPTO_OK.
int CryptoCipherFileClose(CipherFile* s) {
  if (!s) return CRYPTO_NO_RECORD;
  if (!s->cipher) return CRYPTO_OK;
  int rc = CRYPTO_OK;
  if (s->write) {
    int produced = 0;
    // A failed stream skips the final step and is not committed; FileRelease then aborts the
    // atomic file, leaving the previous target in place.
    if (s->failed || EVP_CipherFinal_ex(Ctx(s->cipher), s->pending, &produced) != 1 ||
        FileStageWrite(s, s->pending, static_cast<size_t>(produced)) != 0) {
      rc = CRYPTO_FAILED;
    }
    if (rc == CRYPTO_OK && s->file && fflush(s->file) != 0) rc = CRYPTO_FAILED;
    if (rc == CRYPTO_OK && s->atomic.fd >= 0 && FileAtomicCommit(&s->atomic) != 0) {
      rc = CRYPTO_FAILED;
    }
  }
  FileRelease(s, 0);
  return rc;
}

int CryptoCipherFileAtEnd(const CipherFile* s) { return s ? s->end : 1; }

// ---- Compressed enciphered streams -----------------------------------------------------------

int CryptoZipOpen(CipherZip* s, int direction, int type, const char* path, const void* key,
                  int keyLength, const void* iv, int ivLength) {
  if (!s) return CRYPTO_NO_RECORD;
  memset(s, 0, sizeof *s);
  // Stays 1 until both the cipher file and zlib are ready, so that CryptoZipClose after a failed
  // open does not end a zlib stream that was not started.
  s->closed = 1;
  if (!path || !key || !iv || keyLength < 0 || ivLength < 0 || (direction != 0 && direction != 1)) {
    return CRYPTO_BAD_ARGUMENT;
  }
  s->direction = direction;
  int rc = CryptoCipherFileOpen(&s->file, path, direction == 1 ? "rb" : "wb",
                                direction == 1 ? CIPHER_DECRYPT : CIPHER_ENCRYPT, type, key,
                                keyLength, iv, ivLength);
  if (rc != CRYPTO_OK) return rc;
  // The memset above left zlib's allocator fields null, which selects its default allocators, and
  // avail_in at 0, which inflateInit also expects to find initialised.
  s->zlibError = direction == 1 ? inflateInit(&s->z) : deflateInit(&s->z, 6);
  if (s->zlibError != Z_OK) {
    FileRelease(&s->file, 0);
    return CRYPTO_ZLIB;
  }
  s->closed = 0;
  return CRYPTO_OK;
}

// Ends zlib and drops the file at the first error; further calls merely mark the stream as failed.
// Later reads and writes then return CRYPTO_NO_RECORD, and CryptoZipClose reports CRYPTO_FAILED.
static void ZipFail(CipherZip* s) {
  s->failed = 1;
  if (s->closed) return;
  if (s->direction == 1) {
    inflateEnd(&s->z);
  } else {
    deflateEnd(&s->z);
  }
  FileRelease(&s->file, 0);
  s->closed = 1;
}

// Returns CRYPTO_END together with the last bytes, unlike CryptoCipherFileRead. Asking for 100
// with 60 left gives a length of 60 and CRYPTO_END, so callers must use the bytes before acting on
// the code.
int CryptoZipRead(CipherZip* s, void* out, int* length) {
  if (!s || s->direction != 1 || s->closed) return CRYPTO_NO_RECORD;
  if (!out || !length || *length < 0) return CRYPTO_BAD_ARGUMENT;
  s->z.next_out = static_cast<Bytef*>(out);
  s->z.avail_out = static_cast<uInt>(*length);
  while (s->z.avail_out > 0) {
    if (s->end) break;
    // Refills only when zlib has used up its input, since next_in points into work and a refill
    // would overwrite unread bytes.
    if (s->z.avail_in == 0 && !s->inputEnd) {
      int n = CRYPTO_ZIP_BLOCK;
      int rc = CryptoCipherFileRead(&s->file, s->work, &n);
      if (rc == CRYPTO_END) {
        s->inputEnd = 1;
      } else if (rc != CRYPTO_OK) {
        *length -= static_cast<int>(s->z.avail_out);
        return rc;
      }
      s->z.next_in = s->work;
      s->z.avail_in = static_cast<uInt>(n);
    }
    // Tested after the refill so that inflate is not called again with no input, which would loop
    // on Z_BUF_ERROR.
    if (s->z.avail_in == 0 && s->inputEnd) break;
    int zr = inflate(&s->z, Z_NO_FLUSH);
    // If the output is full at this very moment the read returns CRYPTO_OK, and the next one
    // returns CRYPTO_END with 0 bytes.
    if (zr == Z_STREAM_END) {
      s->end = 1;
      break;
    }
    if (zr == Z_BUF_ERROR) continue;  // needs more input
    if (zr != Z_OK) {
      s->zlibError = zr;
      *length -= static_cast<int>(s->z.avail_out);
      ZipFail(s);
      return CRYPTO_ZLIB;
    }
  }
  int missing = static_cast<int>(s->z.avail_out);
  *length -= missing;
  if (missing > 0) {
    s->end = 1;
    return CRYPTO_END;
  }
  return CRYPTO_OK;
}

// Deflates what is in z's input (flush as given) and writes every produced chunk.
static int ZipDeflate(CipherZip* s, int flush) {
  for (;;) {
    s->z.next_out = s->work;
    s->z.avail_out = CRYPTO_ZIP_BLOCK;
    int zr = deflate(&s->z, flush);
    // Z_BUF_ERROR is not a failure here. It occurs when the previous round filled work exactly and
    // nothing remains; no bytes are produced and the test at the bottom ends the loop.
    if (zr == Z_STREAM_ERROR) {
      s->zlibError = zr;
      ZipFail(s);
      return CRYPTO_ZLIB;
    }
    int have = CRYPTO_ZIP_BLOCK - static_cast<int>(s->z.avail_out);
    if (have > 0) {
      int written = have;
      int rc = CryptoCipherFileWrite(&s->file, s->work, &written);
      if (rc != CRYPTO_OK || written != have) {
        ZipFail(s);
        return rc != CRYPTO_OK ? rc : CRYPTO_SHORT_WRITE;
      }
    }
    // Without a finish, spare room in work shows that deflate has taken all the input. With
    // Z_FINISH only Z_STREAM_END will do, because the trailer may need another round.
    if (flush == Z_FINISH ? zr == Z_STREAM_END : s->z.avail_out != 0) return CRYPTO_OK;
  }
}

int CryptoZipWrite(CipherZip* s, const void* data, int* length) {
  if (!s || s->direction != 0 || s->closed) return CRYPTO_NO_RECORD;
  // Null data with a null length ends the compressed stream but leaves the file uncommitted;
  // CryptoZipClose is still needed. Its own finish is then harmless, as a finished deflate reports
  // Z_STREAM_END again without output.
  if (!data && !length) {
    s->z.next_in = nullptr;
    s->z.avail_in = 0;
    return ZipDeflate(s, Z_FINISH);
  }
  if (!data || !length || *length < 0) return CRYPTO_BAD_ARGUMENT;
  // The input is used up before returning, so zlib keeps no need of the caller's buffer. The cast
  // is there because next_in is not const.
  s->z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  s->z.avail_in = static_cast<uInt>(*length);
  return ZipDeflate(s, Z_NO_FLUSH);
}

int CryptoZipClose(CipherZip* s) {
  if (!s) return CRYPTO_NO_RECORD;
  if (s->closed) return s->failed ? CRYPTO_FAILED : CRYPTO_OK;
  int rc = CRYPTO_OK;
  if (s->direction == 1) {
    inflateEnd(&s->z);
    FileRelease(&s->file, 0);
  } else {
    // Deflate's last bytes have to pass through the cipher before CryptoCipherFileClose adds the
    // final block and commits.
    rc = ZipDeflate(s, Z_FINISH);
    if (rc != CRYPTO_OK) return rc;  // the stream was released and the old file kept
    deflateEnd(&s->z);
    rc = CryptoCipherFileClose(&s->file);
  }
  s->closed = 1;
  return rc;
}

int CryptoZipAtEnd(const CipherZip* s) { return s ? s->end : 1; }

// Little-endian, whatever the host: bytes 10 27 00 00 (hex) give 10000. The top byte is widened
// first because shifting it as an int could reach the sign bit.
static uint32_t GetU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Fills the caller's buffer when *buffer is set, otherwise allocates one, which requires the
// length prefix. On success *length includes the two extra zero bytes if they were asked for.
int CryptoLoadCompressedFile(const void* key, const void* iv, const char* path, int lengthPrefix,
                             void** buffer, int* length, int twoZeros, AllocFn alloc,
                             FreeFn freeFn) {
  if (!key || !iv || !path || !buffer || !length) return CRYPTO_BAD_ARGUMENT;
  bool caller = *buffer != nullptr;
  if (caller && *length <= 0) return CRYPTO_BAD_ARGUMENT;
  if (!caller && !lengthPrefix) return CRYPTO_BAD_ARGUMENT;
  int extra = twoZeros ? 2 : 0;
  CipherZip* s = static_cast<CipherZip*>(malloc(sizeof(CipherZip)));
  if (!s) return CRYPTO_FAILED;
  int rc = CryptoZipOpen(s, 1, CIPHER_AES256_CBC, path, key, 32, iv, 16);
  if (rc != CRYPTO_OK) {
    free(s);
    return rc;
  }
  // With a caller's buffer of 100 bytes and twoZeros, 98 are read. A buffer of 1 gives -1, which
  // the range check below refuses when no prefix replaces it.
  long long dataLength = caller ? *length - extra : 0;
  if (lengthPrefix) {
    uint8_t word[4];
    int n = 4;
    rc = CryptoZipRead(s, word, &n);
    if (rc != CRYPTO_OK || n != 4) {
      CryptoZipClose(s);
      free(s);
      return rc != CRYPTO_OK ? rc : CRYPTO_FAILED;
    }
    dataLength = GetU32(word);
    // zlib inflates at most about 1032 bytes per input byte: a length the file cannot hold is
    // refused before anything is allocated for it.
    struct stat st;
    const long long most = stat(path, &st) == 0 ? static_cast<long long>(st.st_size) * 1032 : 0;
    if (dataLength > most || dataLength > CRYPTO_COMPRESSED_MAX) {
      CryptoZipClose(s);
      free(s);
      return CRYPTO_FAILED;
    }
  }
  // Keeps the size, extra bytes included, within int and within the caller's buffer. A prefix of
  // 98 plus 2 fits a buffer of 100, and 99 does not.
  if (dataLength < 0 || dataLength > INT_MAX - 2 || (caller && dataLength + extra > *length)) {
    CryptoZipClose(s);
    free(s);
    return caller ? CRYPTO_BAD_ARGUMENT : CRYPTO_FAILED;
  }
  size_t size = static_cast<size_t>(dataLength) + extra;
  // Asks for at least one byte so that an empty payload does not look like a failed allocation.
  void* data = caller ? *buffer : (alloc ? alloc(size ? size : 1) : malloc(size ? size : 1));
  if (!data) {
    CryptoZipClose(s);
    free(s);
    return CRYPTO_FAILED;
  }
  // Clearing the whole block up front also supplies the two closing zeros, since the read fills
  // only dataLength bytes.
  memset(data, 0, size);
  int n = static_cast<int>(dataLength);
  rc = n > 0 ? CryptoZipRead(s, data, &n) : CRYPTO_OK;
  CryptoZipClose(s);
  free(s);
  // The payload must be there in full; a shorter one counts as failure. A block allocated here is
  // released again, while a caller's buffer stays with the caller and may be partly filled.
  if (rc != CRYPTO_OK || n != dataLength) {
    if (!caller) {
      if (freeFn) {
        freeFn(data);
      } else {
        free(data);
      }
      *buffer = nullptr;
      *length = 0;
    }
    return CRYPTO_FAILED;
  }
  *buffer = data;
  *length = static_cast<int>(size);
  return CRYPTO_OK;
}

// Direction 0 compresses and enciphers source into target, and 1 reverses it. In both cases the
// target is replaced only by a successful commit. With lengthPrefix the plain size goes first
// inside the compressed stream.
int CryptoZipFile(const char* source, const char* target, int direction, int type, int lengthPrefix,
                  const void* key, int keyLength, const void* iv, int ivLength) {
  if (!source || !target || !key || !iv || (direction != 0 && direction != 1)) {
    return CRYPTO_BAD_ARGUMENT;
  }
  CipherZip* s = static_cast<CipherZip*>(malloc(sizeof(CipherZip)));
  uint8_t* block = static_cast<uint8_t*>(malloc(CRYPTO_ZIP_BLOCK));
  int rc = CRYPTO_OK;
  if (!s || !block) {
    free(s);
    free(block);
    return CRYPTO_FAILED;
  }
  if (direction == 0) {
    // Opened before the target, so a missing source leaves the target alone and s untouched.
    FILE* in = fopen(source, "rb");
    if (!in) {
      rc = CRYPTO_FAILED;
    } else {
      rc = CryptoZipOpen(s, 0, type, target, key, keyLength, iv, ivLength);
      if (rc == CRYPTO_OK && lengthPrefix) {
        long long size = FileSize(source);
        // Low 32 bits of the size, lowest byte first, as GetU32 reads them: 10000 becomes 10 27 00
        // 00 in hex.
        uint8_t word[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        int n = 4;
        rc = CryptoZipWrite(s, word, &n);
      }
      size_t got;
      while (rc == CRYPTO_OK && (got = fread(block, 1, CRYPTO_ZIP_BLOCK, in)) > 0) {
        int n = static_cast<int>(got);
        rc = CryptoZipWrite(s, block, &n);
      }
      if (rc == CRYPTO_OK && ferror(in)) rc = CRYPTO_FAILED;
      fclose(in);
      if (rc == CRYPTO_OK) {
        rc = CryptoZipClose(s);
      } else {
        // Drop the half-written target; the old file, if any, stays.
        s->failed = 1;
        // Also reached when the open or a write failed. Those paths have already released the
        // stream and set closed, so this releases nothing twice.
        ZipFail(s);
      }
    }
  } else {
    rc = CryptoZipOpen(s, 1, type, source, key, keyLength, iv, ivLength);
    FileAtomic out;
    // Lets the abort at the end run even if FileAtomicOpen was not reached.
    out.fd = -1;
    if (rc == CRYPTO_OK && FileAtomicOpen(&out, target) != 0) rc = CRYPTO_FAILED;
    if (rc == CRYPTO_OK && lengthPrefix) {
      uint8_t word[4];
      int n = 4;
      rc = CryptoZipRead(s, word, &n);
    }
    while (rc == CRYPTO_OK) {
      int n = CRYPTO_ZIP_BLOCK;
      rc = CryptoZipRead(s, block, &n);
      // The last block arrives together with CRYPTO_END, so it has to be written before the loop
      // condition stops on that code.
      if ((rc == CRYPTO_OK || rc == CRYPTO_END) && n > 0 &&
          FileAtomicWrite(&out, block, static_cast<size_t>(n)) != 0) {
        rc = CRYPTO_SHORT_WRITE;
      }
    }
    if (rc == CRYPTO_END) rc = CRYPTO_OK;
    CryptoZipClose(s);
    if (rc == CRYPTO_OK) {
      if (FileAtomicCommit(&out) != 0) rc = CRYPTO_SHORT_WRITE;
    } else {
      FileAtomicAbort(&out);
    }
  }
  free(s);
  free(block);
  return rc;
}

int CryptoZipEncryptFile(const void* key, const void* iv, const char* source, const char* target,
                         int lengthPrefix) {
  return CryptoZipFile(source, target, 0, CIPHER_AES256_CBC, lengthPrefix, key, 32, iv, 16);
}

int CryptoZipDecryptFile(const void* key, const void* iv, const char* source, const char* target,
                         int lengthPrefix) {
  return CryptoZipFile(source, target, 1, CIPHER_AES256_CBC, lengthPrefix, key, 32, iv, 16);
}

// The cipher sits on the reading side for both directions: bytes are transformed while being read
// from source and written out as they come. Enciphering therefore also opens its stream with "rb".
int CryptoCipherFile(const char* source, const char* target, int direction, int type,
                     const void* key, int keyLength, const void* iv, int ivLength) {
  if (!source || !target) return CRYPTO_BAD_ARGUMENT;
  CipherFile* s = static_cast<CipherFile*>(malloc(sizeof(CipherFile)));
  if (!s) return CRYPTO_FAILED;
  int rc = CryptoCipherFileOpen(s, source, "rb", direction, type, key, keyLength, iv, ivLength);
  if (rc != CRYPTO_OK) {
    free(s);
    return rc;
  }
  FileAtomic out;
  if (FileAtomicOpen(&out, target) != 0) {
    CryptoCipherFileClose(s);
    free(s);
    return CRYPTO_FAILED;
  }
  uint8_t block[1024];
  for (;;) {
    int n = sizeof block;
    rc = CryptoCipherFileRead(s, block, &n);
    // CRYPTO_END carries no bytes from this reader, so leaving before the write loses nothing.
    if (rc != CRYPTO_OK) break;
    if (FileAtomicWrite(&out, block, static_cast<size_t>(n)) != 0) {
      rc = CRYPTO_SHORT_WRITE;
      break;
    }
  }
  if (rc == CRYPTO_END) rc = CRYPTO_OK;
  CryptoCipherFileClose(s);
  free(s);
  // A bad final block surfaces only at the end of the source, after earlier blocks were written;
  // aborting keeps that partial output from becoming the target.
  if (rc != CRYPTO_OK) {
    FileAtomicAbort(&out);
    return rc;
  }
  return FileAtomicCommit(&out) == 0 ? CRYPTO_OK : CRYPTO_SHORT_WRITE;
}

int CryptoEncryptFileOfb(const void* key, const void* iv, const char* source, const char* target) {
  return CryptoCipherFile(source, target, CIPHER_ENCRYPT, CIPHER_AES256_OFB, key, 32, iv, 16);
}

int CryptoDecryptFileOfb(const void* key, const void* iv, const char* source, const char* target) {
  return CryptoCipherFile(source, target, CIPHER_DECRYPT, CIPHER_AES256_OFB, key, 32, iv, 16);
}

int CryptoEncryptFileCbc(const void* key, const void* iv, const char* source, const char* target) {
  return CryptoCipherFile(source, target, CIPHER_ENCRYPT, CIPHER_AES256_CBC, key, 32, iv, 16);
}

int CryptoDecryptFileCbc(const void* key, const void* iv, const char* source, const char* target) {
  return CryptoCipherFile(source, target, CIPHER_DECRYPT, CIPHER_AES256_CBC, key, 32, iv, 16);
}

// Returns 0 or -1. On success the caller owns *out and releases it with free. An empty file fails,
// because CryptoCipherMem refuses a length of 0.
int CryptoLoadDecryptOfb(const void* key, const void* iv, const char* path, void** out, int* size) {
  if (!key || !iv || !path || !out || !size) return -1;
  void* buffer = nullptr;
  int length = 0;
  if (FileLoad(path, &buffer, &length, nullptr, nullptr, 0) != 0) return -1;
  if (CryptoDecryptAesOfb(key, iv, buffer, length) != CRYPTO_OK) {
    free(buffer);
    return -1;
  }
  *out = buffer;
  *size = length;
  return 0;
}

// ---- Asynchronous compressed enciphered job --------------------------------------------------

static void JobSetState(CryptoZipJob* job, int state) {
  // The release store makes the results written before it visible to a thread that sees the new
  // state through CryptoZipJobState. It must stay the last write of a step. 0 is running, 1 done,
  // 2 failed.
  __atomic_store_n(&job->state, state, __ATOMIC_RELEASE);
}

// Overwrites the key copies with random bytes before releasing them with the job's own function.
// Nulling the pointers lets both the open thread and CryptoZipJobClose call it.
static void JobWipeKeys(CryptoZipJob* job) {
  FreeFn release = job->free ? job->free : free;
  if (job->key) {
    CryptoRandomBytes(job->key, job->keyLength);
    release(job->key);
  }
  if (job->iv) {
    CryptoRandomBytes(job->iv, job->ivLength);
    release(job->iv);
  }
  job->key = nullptr;
  job->iv = nullptr;
}

static void JobOpenThread(void* arg) {
  CryptoZipJob* job = static_cast<CryptoZipJob*>(arg);
  job->streamError = CryptoZipOpen(&job->stream, job->direction, job->type, job->path, job->key,
                                   job->keyLength, job->iv, job->ivLength);
  // The key copies stay in the job on this path, and CryptoZipJobClose wipes them.
  if (job->streamError != CRYPTO_OK) {
    job->error = 6;
    JobSetState(job, 2);
    return;
  }
  // The cipher context has its own key schedule by now, so the copies are no longer needed. They
  // must be gone before the state changes, as the owner may close the job right after.
  JobWipeKeys(job);
  JobSetState(job, 1);
}

static void JobReadThread(void* arg) {
  CryptoZipJob* job = static_cast<CryptoZipJob*>(arg);
  int n = job->length;
  job->streamError = CryptoZipRead(&job->stream, job->buffer, &n);
  job->count = n;
  // Only a full buffer counts as done. Asking for 100 bytes with 60 left gives error 7 and state
  // 2, with 60 in count, so an owner reading to the end has to look at count.
  if (n == job->length && (job->streamError == CRYPTO_OK || job->streamError == CRYPTO_END)) {
    JobSetState(job, 1);
  } else {
    job->error = 7;
    JobSetState(job, 2);
  }
}

static void JobWriteThread(void* arg) {
  CryptoZipJob* job = static_cast<CryptoZipJob*>(arg);
  int n = job->length;
  job->streamError = CryptoZipWrite(&job->stream, job->buffer, &n);
  job->count = n;
  if (job->streamError == CRYPTO_OK && n == job->length) {
    JobSetState(job, 1);
  } else {
    job->error = 8;
    JobSetState(job, 2);
  }
}

static int JobStart(CryptoZipJob* job, ThreadEntry entry) {
  ThreadDesc desc = {entry, 0, job, 0, "cipher-job"};
  ThreadHandle handle;
  // Without a thread nobody else would leave the running state, so it is set to failed here for
  // owners that only poll.
  if (ThreadStart(&handle, &desc) != 0) {
    job->error = 3;
    JobSetState(job, 2);
    return 3;
  }
  return 0;
}

// Returns 2 for a null job, 1 for a bad argument with the job untouched, 5 without memory, 3
// without a thread and 0 when started. Path, key and IV are copied, so the caller's own may go
// once this returns. The job must outlive the step.
int CryptoZipJobOpen(CryptoZipJob* job, const char* path, int direction, int type, const void* key,
                     int keyLength, const void* iv, int ivLength, AllocFn alloc, FreeFn freeFn) {
  if (!job) return 2;
  if (!path || !key || !iv || (direction != 0 && direction != 1) || keyLength <= 0 ||
      ivLength <= 0) {
    return 1;
  }
  // Also sets the state to 0, running, before the thread exists.
  memset(job, 0, sizeof *job);
  snprintf(job->path, sizeof job->path, "%s", path);
  job->direction = direction;
  job->type = type;
  job->alloc = alloc;
  job->free = freeFn;
  job->key = static_cast<uint8_t*>(alloc ? alloc(static_cast<size_t>(keyLength))
                                         : malloc(static_cast<size_t>(keyLength)));
  job->iv = static_cast<uint8_t*>(alloc ? alloc(static_cast<size_t>(ivLength))
                                        : malloc(static_cast<size_t>(ivLength)));
  if (!job->key || !job->iv) {
    FreeFn release = freeFn ? freeFn : free;
    if (job->key) release(job->key);
    if (job->iv) release(job->iv);
    job->key = nullptr;
    job->iv = nullptr;
    job->error = 5;
    JobSetState(job, 2);
    return 5;
  }
  memcpy(job->key, key, static_cast<size_t>(keyLength));
  memcpy(job->iv, iv, static_cast<size_t>(ivLength));
  job->keyLength = keyLength;
  job->ivLength = ivLength;
  return JobStart(job, JobOpenThread);
}

// Reads into the caller's buffer directly, so it must stay valid until the state leaves 0. The
// stream is not locked: start a step after the previous one has ended.
int CryptoZipJobRead(CryptoZipJob* job, void* buffer, int length) {
  if (!job) return 2;
  if (!buffer || length <= 0) return 1;
  job->buffer = buffer;
  job->length = length;
  job->count = 0;
  job->error = 0;
  // Reset before the thread starts. Otherwise a poll could take the previous step's result for
  // this one, or this store could overwrite the new thread's result.
  JobSetState(job, 0);
  return JobStart(job, JobReadThread);
}

int CryptoZipJobWrite(CryptoZipJob* job, const void* buffer, int length) {
  if (!job) return 2;
  if (!buffer || length <= 0) return 1;
  job->buffer = const_cast<void*>(buffer);
  job->length = length;
  job->count = 0;
  job->error = 0;
  JobSetState(job, 0);
  return JobStart(job, JobWriteThread);
}

// Runs on the calling thread and may block: for a written stream it compresses the remainder and
// commits the file. No step may be running, since both would use the same stream.
int CryptoZipJobClose(CryptoZipJob* job) {
  if (!job) return 2;
  JobWipeKeys(job);
  job->streamError = CryptoZipClose(&job->stream);
  if (job->streamError != CRYPTO_OK) {
    job->error = 9;
    JobSetState(job, 2);
    return 9;
  }
  JobSetState(job, 1);
  return 0;
}

int CryptoZipJobCount(const CryptoZipJob* job) { return job ? job->count : 2; }
// The acquire load pairs with JobSetState. Read count, error and buffer contents after this has
// returned something other than 0.
int CryptoZipJobState(const CryptoZipJob* job) {
  return job ? __atomic_load_n(&job->state, __ATOMIC_ACQUIRE) : 2;
}
int CryptoZipJobError(const CryptoZipJob* job) { return job ? job->error : 2; }
int CryptoZipJobStreamError(const CryptoZipJob* job) { return job ? job->streamError : 2; }
void* CryptoZipJobBuffer(const CryptoZipJob* job) { return job ? job->buffer : nullptr; }
int CryptoZipJobLength(const CryptoZipJob* job) { return job ? job->length : 2; }

// ---- Keys and random bytes -------------------------------------------------------------------

// Two cursors walk the table and the text; each output byte is table[p] ^ text[q], and each
// step moves the cursors by the byte under the other cursor, the index and the output length.
int CryptoMixKey(const void* table, int tableLength, const void* text, int textLength, void* output,
                 int outputLength) {
  if (!table || !text || !output || tableLength <= 0 || textLength <= 0 || outputLength <= 0) {
    return CRYPTO_BAD_ARGUMENT;
  }
  const uint8_t* t = static_cast<const uint8_t*>(table);
  const uint8_t* x = static_cast<const uint8_t*>(text);
  uint8_t* out = static_cast<uint8_t*>(output);
  uint32_t tl = static_cast<uint32_t>(tableLength);
  uint32_t xl = static_cast<uint32_t>(textLength);
  uint32_t ol = static_cast<uint32_t>(outputLength);
  // With lengths table 4, text 3 and output 2, the cursors start at p = (2 + 3) % 4 = 1 and q = (2
  // + 4) % 3 = 0.
  uint32_t p = (ol + xl) % tl;
  uint32_t q = (ol + tl) % xl;
  for (uint32_t i = 0; i < ol; i++) {
    out[i] = t[p] ^ x[q];
    p = (p + x[q] + i + ol) % tl;
    // Uses p as just moved, so swapping these two lines changes each key derived. Continuing the
    // example with t[0] = 7, t[1] = 9 and x[0] = 5: the first byte is 9 ^ 5 = 12, p becomes (1 + 5
    // + 0 + 2) % 4 = 0, and q becomes (0 + 7 + 0 + 2) % 3 = 0.
    q = (q + t[p] + i + ol) % xl;
  }
  return CRYPTO_OK;
}

// ---- Authenticated encipherment ----------------------------------------------------------------

int CryptoSealAesGcm(const void* key, const void* plain, int length, void* out) {
  // Output is nonce, ciphertext, tag, so out needs length + CRYPTO_GCM_OVERHEAD bytes. The key
  // must hold 32 bytes. An empty message is allowed and yields just nonce and tag.
  if (!key || !out || length < 0 || (length > 0 && !plain)) return CRYPTO_BAD_ARGUMENT;
  unsigned char* nonce = static_cast<unsigned char*>(out);
  unsigned char* body = nonce + CRYPTO_GCM_NONCE;
  // Drawn anew for each message, because repeating a nonce under one key breaks GCM. It is written
  // before plain is read, so the two buffers must not overlap at the start.
  if (RAND_bytes(nonce, CRYPTO_GCM_NONCE) != 1) return CRYPTO_FAILED;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return CRYPTO_FAILED;
  int n = 0, rc = CRYPTO_FAILED;
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, CRYPTO_GCM_NONCE, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, static_cast<const unsigned char*>(key), nonce) ==
          1 &&
      (length == 0 ||
       EVP_EncryptUpdate(ctx, body, &n, static_cast<const unsigned char*>(plain), length) == 1) &&
      EVP_EncryptFinal_ex(ctx, body + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, CRYPTO_GCM_TAG, body + length) == 1) {
    rc = CRYPTO_OK;
  }
  EVP_CIPHER_CTX_free(ctx);
  return rc;
}

// Takes the layout CryptoSealAesGcm writes. CRYPTO_BAD_FINAL means the tag did not match, from
// altered data or another key; CRYPTO_FAILED means OpenSSL could not be set up.
int CryptoOpenAesGcm(const void* key, const void* sealed, int sealedLength, void* plain) {
  if (!key || !sealed || sealedLength < CRYPTO_GCM_OVERHEAD) return CRYPTO_BAD_ARGUMENT;
  const int length = sealedLength - CRYPTO_GCM_OVERHEAD;
  if (length > 0 && !plain) return CRYPTO_BAD_ARGUMENT;
  const unsigned char* nonce = static_cast<const unsigned char*>(sealed);
  const unsigned char* body = nonce + CRYPTO_GCM_NONCE;
  unsigned char tag[CRYPTO_GCM_TAG];
  memcpy(tag, body + length, sizeof tag);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return CRYPTO_FAILED;
  unsigned char* out = static_cast<unsigned char*>(plain);
  int n = 0, rc = CRYPTO_FAILED;
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, CRYPTO_GCM_NONCE, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, static_cast<const unsigned char*>(key), nonce) ==
          1 &&
      (length == 0 || EVP_DecryptUpdate(ctx, out, &n, body, length) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, CRYPTO_GCM_TAG, tag) == 1) {
    // The update has already put plaintext into out, but the tag is checked here. Until this
    // succeeds those bytes are unverified.
    rc = EVP_DecryptFinal_ex(ctx, out + n, &n) == 1 ? CRYPTO_OK : CRYPTO_BAD_FINAL;
  }
  EVP_CIPHER_CTX_free(ctx);
  // Removes the unverified plaintext, so a caller that ignores the return code finds zeros.
  if (rc != CRYPTO_OK && length > 0) OPENSSL_cleanse(out, static_cast<size_t>(length));
  return rc;
}

// HKDF with SHA-256: equal inputs give equal output, and a different info gives an independent key
// from the same secret. Salt and info may be empty. HKDF can yield at most 255 * 32 = 8160 bytes,
// so a longer request fails.
int CryptoDeriveKeyHkdf(const void* ikm, int ikmLength, const void* salt, int saltLength,
                        const void* info, int infoLength, void* out, int outLength) {
  if (!ikm || ikmLength <= 0 || !out || outLength <= 0 || saltLength < 0 || infoLength < 0 ||
      (saltLength > 0 && !salt) || (infoLength > 0 && !info)) {
    return CRYPTO_BAD_ARGUMENT;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  if (!ctx) return CRYPTO_FAILED;
  size_t length = static_cast<size_t>(outLength);
  int rc = CRYPTO_FAILED;
  if (EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
      (saltLength == 0 || EVP_PKEY_CTX_set1_hkdf_salt(ctx, static_cast<const unsigned char*>(salt),
                                                      saltLength) == 1) &&
      EVP_PKEY_CTX_set1_hkdf_key(ctx, static_cast<const unsigned char*>(ikm), ikmLength) == 1 &&
      (infoLength == 0 || EVP_PKEY_CTX_add1_hkdf_info(ctx, static_cast<const unsigned char*>(info),
                                                      infoLength) == 1) &&
      EVP_PKEY_derive(ctx, static_cast<unsigned char*>(out), &length) == 1 &&
      length == static_cast<size_t>(outLength)) {
    rc = CRYPTO_OK;
  }
  EVP_PKEY_CTX_free(ctx);
  return rc;
}

int CryptoRandomBytes(void* buffer, int count) {
  if (!buffer || count < 0) return CRYPTO_BAD_ARGUMENT;
  if (count == 0) return CRYPTO_OK;
  return RAND_bytes(static_cast<unsigned char*>(buffer), count) == 1 ? CRYPTO_OK : CRYPTO_FAILED;
}

// ---- Key table -------------------------------------------------------------------------------

static pthread_mutex_t gKeyLock = PTHREAD_MUTEX_INITIALIZER;
// Owned here and guarded by gKeyLock together with its length; null means no table is set.
static uint8_t* gKeyTable;
static int gKeyTableLength;

// Wipes the bytes before freeing them. Pointers obtained from CryptoKeyTableGet dangle afterwards.
void CryptoKeyTableClear() {
  pthread_mutex_lock(&gKeyLock);
  if (gKeyTable) {
    OPENSSL_cleanse(gKeyTable, static_cast<size_t>(gKeyTableLength));
    free(gKeyTable);
  }
  gKeyTable = nullptr;
  gKeyTableLength = 0;
  pthread_mutex_unlock(&gKeyLock);
}

// Keeps its own copy, so the caller may wipe its bytes. Returns -1 for a null or out-of-range
// table and -5 without memory; in both cases the current table stays.
int CryptoKeyTableSet(const void* bytes, int length) {
  if (!bytes || length <= 0 || length > CRYPTO_KEY_TABLE_MAX) return -1;
  uint8_t* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
  if (!copy) return -5;
  memcpy(copy, bytes, static_cast<size_t>(length));
  // Called with the lock free because it takes gKeyLock itself, and a default mutex locked twice
  // by one thread would hang.
  CryptoKeyTableClear();
  pthread_mutex_lock(&gKeyLock);
  gKeyTable = copy;
  gKeyTableLength = length;
  pthread_mutex_unlock(&gKeyLock);
  return 0;
}

// Hands out the table itself, not a copy: it must not be freed and stays valid until the next set
// or clear. The lock keeps pointer and length consistent with each other, not the bytes alive.
// Returns -2 when no table is set.
int CryptoKeyTableGet(const uint8_t** bytes, int* length) {
  if (!bytes || !length) return -1;
  pthread_mutex_lock(&gKeyLock);
  *bytes = gKeyTable;
  *length = gKeyTableLength;
  pthread_mutex_unlock(&gKeyLock);
  return *bytes ? 0 : -2;
}

// Returns 0, or -1 null argument, -2 cannot be opened or read or is not a regular file, -3 wrong
// owner or mode, -4 empty or too large, -5 no memory. Mode 0600 passes; 0640 leaves 040 after the
// mask and is refused. The caller wipes and frees *out.
int CryptoReadKeyFile(const char* path, uint8_t** out, int* length) {
  if (!path || !out || !length) return -1;
  *out = nullptr;
  *length = 0;
  // O_NOFOLLOW refuses a symbolic link as the last path component. The checks then use fstat on
  // this descriptor, so they apply to the very file that is read, even if the path is replaced
  // meanwhile.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -2;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -2;
  }
  // Only the owner (root on a cabinet) may read or change a key file.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return -3;
  }
  if (st.st_size <= 0 || st.st_size > CRYPTO_KEY_TABLE_MAX) {
    close(fd);
    return -4;
  }
  size_t size = static_cast<size_t>(st.st_size);
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
  if (!bytes) {
    close(fd);
    return -5;
  }
  const ssize_t got = FileReadFull(fd, bytes, size);
  close(fd);
  // The file shrank or a read failed; a partial key is wiped instead of returned.
  if (got != static_cast<ssize_t>(size)) {
    OPENSSL_cleanse(bytes, size);
    free(bytes);
    return -2;
  }
  *out = bytes;
  *length = static_cast<int>(size);
  return 0;
}

int CryptoKeyTableLoad(const char* path) {
  uint8_t* bytes = nullptr;
  int length = 0;
  int rc = CryptoReadKeyFile(path, &bytes, &length);
  if (rc != 0) return rc;
  rc = CryptoKeyTableSet(bytes, length);
  // The table holds its own copy by now, or was refused; either way this temporary one is wiped.
  OPENSSL_cleanse(bytes, static_cast<size_t>(length));
  free(bytes);
  return rc;
}

int CryptoKeyFilePath(const char* name, char* out, int size) {
  char folder[FILEACCESS_PATH_MAX];
  if (!name || !out || size <= 0) return -1;
  if (FileAccess_GetFolder("USER_DIR", folder, sizeof folder) != 0) return -2;
  int n = snprintf(out, static_cast<size_t>(size), "%s/%s", folder, name);
  // snprintf returns the length it needed without the terminator, so n equal to size already means
  // the path was cut.
  return n < 0 || n >= size ? -1 : 0;
}

// Passes on whichever code failed first; if the path cannot be built, the current table is left as
// it is.
int CryptoKeyTableLoadDefault() {
  char path[FILEACCESS_PATH_MAX];
  int rc = CryptoKeyFilePath(CRYPTO_KEY_FILE, path, sizeof path);
  return rc != 0 ? rc : CryptoKeyTableLoad(path);
}

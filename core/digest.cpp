/*
 * Computes MD5 and SHA-1 digests through OpenSSL, converts bytes to and from hexadecimal text, and
 * stores data in files that carry their own digest. A DigestContext goes through Init, any number
 * of Updates, Final and then Free; the one-shot functions run that chain themselves and end in
 * FinishInto. The save function writes digest length, digest, data length and data, and the load
 * function reads them in that order and recomputes the digest to compare.
 */
#include "core/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileutil.h"

// An unknown kind is not an error here: it gets OpenSSL's null digest, which accepts data and
// gives an empty result of size 0.
static const EVP_MD* DigestMethod(int kind) {
  switch (kind) {
    case DIGEST_MD5: return EVP_md5();
    case DIGEST_SHA1: return EVP_sha1();
    default: return EVP_md_null();
  }
}

int CryptoDigestSize(int kind) { return EVP_MD_get_size(DigestMethod(kind)); }

static EVP_MD_CTX* Md(DigestContext* ctx) { return static_cast<EVP_MD_CTX*>(ctx->md); }

// Clears the result as well, so it must be copied out first. The context itself stays the
// caller's, and a second call does no harm because md is null by then.
void CryptoDigestFree(DigestContext* ctx) {
  if (!ctx) return;
  EVP_MD_CTX_free(Md(ctx));
  ctx->md = nullptr;
  ctx->method = nullptr;
  memset(ctx->result, 0, sizeof ctx->result);
  ctx->resultLength = 0;
}

int CryptoDigestEnd(DigestContext* ctx) {
  CryptoDigestFree(ctx);
  return 0;
}

// Overwrites the context without looking at it, so one still in use must be freed first or its
// OpenSSL state is lost. After a failure the fields are zero, so Update and Final return 1 and
// Free is harmless.
int CryptoDigestInit(DigestContext* ctx, int kind) {
  if (!ctx) return 1;
  memset(ctx, 0, sizeof *ctx);
  const EVP_MD* method = DigestMethod(kind);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md || EVP_DigestInit_ex(md, method, nullptr) != 1) {
    EVP_MD_CTX_free(md);
    return 3;
  }
  ctx->md = md;
  ctx->method = method;
  return 0;
}

// length is read as the byte count, stays as it is on success and becomes 0 when OpenSSL fails.
// Empty input is refused with 2.
int CryptoDigestUpdate(DigestContext* ctx, const void* data, int* length) {
  if (!ctx || !ctx->md) return 1;
  if (!data || !length || *length <= 0) return 2;
  if (EVP_DigestUpdate(Md(ctx), data, static_cast<size_t>(*length)) != 1) {
    *length = 0;
    return 3;
  }
  return 0;
}

int CryptoDigestFinal(DigestContext* ctx) {
  if (!ctx || !ctx->md) return 1;
  unsigned int n = 0;
  // Finishing uses up the OpenSSL state, so it is started again at once with the stored method.
  // The context can then take a new message, while result keeps this digest until the next Final
  // or Free.
  if (EVP_DigestFinal_ex(Md(ctx), ctx->result, &n) != 1 ||
      EVP_DigestInit_ex(Md(ctx), static_cast<const EVP_MD*>(ctx->method), nullptr) != 1) {
    CryptoDigestFree(ctx);
    return 3;
  }
  ctx->resultLength = static_cast<int32_t>(n);
  return 0;
}

// Ends a one-shot digest: unless rc already failed, copies the result into out (zero-filled up to
// *outLength) and sets *outLength; frees the context. rc, or 3 when out is too small.
static int FinishInto(DigestContext* ctx, int rc, void* out, int* outLength) {
  // This also catches a negative size, so the memset below never sees one. With a 32-byte buffer,
  // MD5 fills 16 bytes, leaves 16 zeros and sets *outLength to 16.
  if (rc == 0 && *outLength < ctx->resultLength) rc = 3;
  if (rc == 0) {
    memset(out, 0, static_cast<size_t>(*outLength));
    memcpy(out, ctx->result, static_cast<size_t>(ctx->resultLength));
    *outLength = ctx->resultLength;
  }
  CryptoDigestFree(ctx);
  return rc;
}

// *outLength must hold the size of out on entry and holds the digest's length after success.
int CryptoDigest(int kind, const void* data, int length, void* out, int* outLength) {
  if (!data || !out || !outLength || length <= 0 || *outLength == 0) return 2;
  DigestContext ctx;
  int rc = CryptoDigestInit(&ctx, kind);
  if (rc != 0) return rc;
  int taken = length;
  rc = CryptoDigestUpdate(&ctx, data, &taken);
  if (rc == 0 && taken != length) rc = 3;
  if (rc == 0) rc = CryptoDigestFinal(&ctx);
  return FinishInto(&ctx, rc, out, outLength);
}

// Every failure gives 3. Unlike CryptoDigest, this accepts empty input: an empty file yields the
// digest of no bytes.
int CryptoDigestFile(int kind, const char* path, void* out, int* outLength) {
  if (!path || !out || !outLength) return 3;
  FILE* file = fopen(path, "rb");
  if (!file) return 3;
  DigestContext ctx;
  if (CryptoDigestInit(&ctx, kind) != 0) {
    fclose(file);
    return 3;
  }
  unsigned char block[1024];
  int rc = 0;
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) {
    int taken = static_cast<int>(n);
    if (CryptoDigestUpdate(&ctx, block, &taken) != 0) {
      rc = 3;
      break;
    }
  }
  // fread returns 0 both at the end and on an error; without this check a partly read file would
  // get a digest.
  if (ferror(file)) rc = 3;
  fclose(file);
  if (rc == 0 && CryptoDigestFinal(&ctx) != 0) rc = 3;
  return FinishInto(&ctx, rc, out, outLength);
}

// ---- Hexadecimal text ------------------------------------------------------------------------

int CryptoHexEncode(const void* bytes, int count, char* out, int outSize, int separator) {
  if (!bytes || !out) return -1;
  if (outSize <= 0) return 0;
  memset(out, 0, static_cast<size_t>(outSize));
  static const char digits[] = "0123456789abcdef";
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  int need = separator > 0 ? 3 : 2;
  int used = 0;
  // Each byte needs its digits, the separator if one is used, and one more place for the closing
  // zero. With size 7 and no separator, three bytes fit. With a separator, count bytes need 3 *
  // count + 1 places; bytes that do not fit are left out whole and the result is still 0.
  for (int i = 0; i < count && outSize - used > need; i++) {
    out[used++] = digits[in[i] >> 4];
    out[used++] = digits[in[i] & 15];
    if (separator > 0 && i + 1 < count) out[used++] = static_cast<char>(separator);
  }
  return 0;
}

// Any other character counts as 0, so decoding does not report bad digits.
static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int CryptoHexDecode(const char* text, int textLength, void* out, int count, int separator) {
  if (!text || !out) return -1;
  // A separator only changes the spacing; the character found in its place is not compared. Four
  // separated bytes need 11 characters of text.
  int step = separator > 0 ? 3 : 2;
  // The last byte needs no separator after it.
  if (textLength < step * count - (separator > 0 && count > 0 ? 1 : 0)) return -2;
  unsigned char* bytes = static_cast<unsigned char*>(out);
  memset(bytes, 0, static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; i++) {
    int at = i * step;
    if (at + 2 > textLength) break;
    bytes[i] = static_cast<unsigned char>(HexValue(text[at]) << 4 | HexValue(text[at + 1]));
  }
  return 0;
}

// Tells only equal (0) from different (1), not which is greater; a count of zero or less compares
// as equal.
int CryptoCompare(const void* a, const void* b, int count) {
  if (!a || !b) return -1;
  return memcmp(a, b, static_cast<size_t>(count > 0 ? count : 0)) != 0 ? 1 : 0;
}

// ---- Digest-prefixed files -------------------------------------------------------------------

static void PutU32(uint8_t* p, uint32_t v) {
  // Lowest byte first, written by shifts so that the file format does not depend on the
  // processor's byte order.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

static uint32_t GetU32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since as an int it could reach the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The file is 8 bytes longer than digest and data together: 100 bytes with MD5 take 4 + 16 + 4 +
// 100 = 124. Positive results come from CryptoDigest, negative ones from the file steps.
int CryptoSaveDigestFile(int kind, const char* path, const void* data, int length) {
  if (!path || !data || length <= 0) return -1;
  uint8_t digest[DIGEST_MAX_SIZE];
  int digestLength = sizeof digest;
  int rc = CryptoDigest(kind, data, length, digest, &digestLength);
  if (rc != 0) return rc;
  FileAtomic f;
  if (FileAtomicOpen(&f, path) != 0) return -2;
  uint8_t word[4];
  PutU32(word, static_cast<uint32_t>(digestLength));
  // Each piece has its own error code, so the caller can tell how far the writing got.
  if (FileAtomicWrite(&f, word, 4) != 0) {
    rc = -3;
  } else if (FileAtomicWrite(&f, digest, static_cast<size_t>(digestLength)) != 0) {
    rc = -4;
  } else if (PutU32(word, static_cast<uint32_t>(length)), FileAtomicWrite(&f, word, 4) != 0) {
    rc = -5;
  } else if (FileAtomicWrite(&f, data, static_cast<size_t>(length)) != 0) {
    rc = -6;
  }
  if (rc != 0) {
    FileAtomicAbort(&f);
    return rc;
  }
  // Nothing reached its place on disk: the data did not get written.
  return FileAtomicCommit(&f) == 0 ? 0 : -6;
}

// read may deliver less than asked, so it is repeated until count bytes are in; reaching the end
// of the file earlier is a failure.
static int ReadExact(int fd, void* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(out) + done, count - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// *buffer must be set on entry: null asks for a new buffer that the caller then owns, anything
// else is the caller's own with its size in *length.
int CryptoLoadDigestFile(int kind, const char* path, void** buffer, int* length, AllocFn alloc,
                         FreeFn freeFn, int twoZeros) {
  if (!path || !buffer) return -1;
  // Remembered now because *buffer is filled in later, and the cleanup must know whose buffer it
  // is.
  bool caller = *buffer != nullptr;
  if (caller && (!length || *length <= 0)) return -2;
  if (!length) return -2;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -2;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -2;
  }
  uint8_t word[4];
  if (ReadExact(fd, word, 4) != 0) {
    close(fd);
    return -3;
  }
  // The stored digest must be exactly as long as this kind's digest.
  uint32_t storedLength = GetU32(word);
  int expected = CryptoDigestSize(kind);
  uint8_t stored[DIGEST_MAX_SIZE];
  if (expected < 0 || storedLength != static_cast<uint32_t>(expected) ||
      ReadExact(fd, stored, storedLength) != 0) {
    close(fd);
    return -4;
  }
  if (ReadExact(fd, word, 4) != 0) {
    close(fd);
    return -5;
  }
  uint32_t dataLength = GetU32(word);
  // What the file can still hold after the two length words and the digest. Checking against it
  // before allocating keeps a damaged length from asking for a huge buffer; extra bytes at the end
  // are accepted.
  long long room = static_cast<long long>(st.st_size) - 8 - storedLength;
  if (dataLength == 0 || static_cast<long long>(dataLength) > room ||
      dataLength > static_cast<uint32_t>(INT32_MAX - 2)) {
    close(fd);
    return -8;
  }
  // The reported length includes the two zeros, so 100 data bytes give 102. The limit of INT32_MAX
  // - 2 above keeps this sum within an int.
  int needed = static_cast<int>(dataLength) + (twoZeros ? 2 : 0);
  if (!caller) {
    *buffer = alloc ? alloc(static_cast<size_t>(needed)) : malloc(static_cast<size_t>(needed));
    if (!*buffer) {
      close(fd);
      return -6;
    }
  } else if (*length < needed) {
    close(fd);
    return -7;
  }
  // The read fills the data bytes; only what follows them needs zeroing.
  memset(static_cast<char*>(*buffer) + dataLength, 0, static_cast<size_t>(needed) - dataLength);
  // Each piece is digested right after it is read, while it is still in the processor's cache.
  DigestContext ctx;
  // If this fails the loop is skipped, and the zeroed context can still be freed below.
  int rc = CryptoDigestInit(&ctx, kind) == 0 ? 0 : -9;
  const size_t kPiece = 256 * 1024;
  // done moves by a full piece each time, though the last may be shorter: 600 KiB is read as 256,
  // 256 and 88.
  for (size_t done = 0; rc == 0 && done < dataLength; done += kPiece) {
    uint8_t* piece = static_cast<uint8_t*>(*buffer) + done;
    int n = static_cast<int>(dataLength - done < kPiece ? dataLength - done : kPiece);
    if (ReadExact(fd, piece, static_cast<size_t>(n)) != 0) {
      rc = -8;
    } else if (CryptoDigestUpdate(&ctx, piece, &n) != 0) {
      rc = -9;
    }
  }
  close(fd);
  if (rc == 0 && CryptoDigestFinal(&ctx) != 0) rc = -9;
  if (rc == 0) {
    *length = needed;
    // *length is already set here, so with the caller's own buffer a mismatch returns -10 with the
    // data and its length in place. The caller must check the result before using them.
    if (ctx.resultLength != expected ||
        memcmp(ctx.result, stored, static_cast<size_t>(expected)) != 0) {
      rc = -10;
    }
  }
  CryptoDigestFree(&ctx);
  if (rc != 0) {
    // Only a buffer allocated here is released; the caller's own stays, possibly partly filled.
    if (!caller) {
      // freeFn has to match alloc, because a null one means free().
      if (freeFn) {
        freeFn(*buffer);
      } else {
        free(*buffer);
      }
      *buffer = nullptr;
      *length = 0;
    }
  }
  return rc;
}

// Message digests (MD5, SHA-1), hexadecimal text and digest-prefixed files.
// Digest results: 0 success, 1 missing context, 2 bad argument, 3 failure.
// Depends on: core/alloc, core/fileutil; OpenSSL.
#pragma once
#include <stdint.h>

#include "core/alloc.h"

enum {
  DIGEST_MD5 = 0,   // 16 bytes
  DIGEST_SHA1 = 1,  // 20 bytes
  // any other kind: the null digest (0 bytes)
  DIGEST_MAX_SIZE = 64,
};

struct DigestContext {
  void* md;  // the running digest (EVP_MD_CTX)
  const void* method;
  uint8_t result[128];
  int32_t resultLength;
};

int CryptoDigestInit(DigestContext* ctx, int kind);
int CryptoDigestUpdate(DigestContext* ctx, const void* data, int* length);
int CryptoDigestFinal(DigestContext* ctx);
void CryptoDigestFree(DigestContext* ctx);
int CryptoDigestEnd(DigestContext* ctx);
// Length in bytes of a kind's digest (0 for the null digest).
int CryptoDigestSize(int kind);

// Digest of data into out (its whole *outLength zeroed first); *outLength becomes the digest's.
int CryptoDigest(int kind, const void* data, int length, void* out, int* outLength);
int CryptoDigestFile(int kind, const char* path, void* out, int* outLength);

// "%02x" per byte with an optional one-character separator between bytes; -1 or 0.
int CryptoHexEncode(const void* bytes, int count, char* out, int outSize, int separator);
// -1 null argument, -2 text too short, else 0.
int CryptoHexDecode(const char* text, int textLength, void* out, int count, int separator);
// -1 null argument, 1 different, 0 equal.
int CryptoCompare(const void* a, const void* b, int count);

// Digest-prefixed file: u32 digest length D, the D digest bytes, u32 data length N, the data
// (little-endian). The file is replaced crash-safe.
// 0; -1 bad argument; 2 or 3 digest failure; -2 cannot create; -3..-6 a field not written.
int CryptoSaveDigestFile(int kind, const char* path, const void* data, int length);
// 0; -1 null path or buffer pointer; -2 caller buffer without a length, or cannot open;
// -3 no digest length; -4 the stored digest is missing or its length is not the kind's;
// -5 no data length; -6 no memory; -7 caller buffer too small; -8 the data is shorter than its
// stated length (nothing is allocated for a length the file cannot hold); -9 digest failure;
// -10 the data does not match its digest. After -8 to -10 a buffer allocated here is freed
// and *buffer is null, *length 0.
int CryptoLoadDigestFile(int kind, const char* path, void** buffer, int* length, AllocFn alloc,
                         FreeFn free, int twoZeros);

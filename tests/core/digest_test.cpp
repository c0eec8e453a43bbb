/*
 * Checks the digest functions, the hex text helpers and the digest-prefixed file format against
 * fixed answers and exact return codes. Digests are compared as hex strings, so those checks lean
 * on the hex encoder as well. The file tests share a fixture that saves one good file and keeps a
 * copy of its bytes. Tests of bad input write changed versions made from that copy, load them, and
 * look at the return code, the buffer and the length together.
 */
#include "core/digest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/counting_alloc.h"
#include "tests/support/testenv.h"

using testenv::ReadFile;
using testenv::TempDir;
using testenv::WriteFile;

namespace {

// The separator 0 asks for bare digits. The text holds up to 127 bytes (2 * 127 digits and the
// terminator make 255); longer input would be cut and no longer match.
std::string Hex(const void* bytes, int count) {
  char text[256];
  CryptoHexEncode(bytes, count, text, sizeof text, 0);
  return text;
}

// outLength goes in as the room in out and comes back as the digest's size, which decides how many
// bytes become hex. A failure gives a word of its own, so it cannot be mistaken for the empty text
// of a digest of no bytes.
std::string DigestHex(int kind, const std::string& data) {
  unsigned char out[DIGEST_MAX_SIZE];
  int outLength = sizeof out;
  if (CryptoDigest(kind, data.data(), static_cast<int>(data.size()), out, &outLength) != 0) {
    return "error";
  }
  return Hex(out, outLength);
}

TEST(Digest, KnownAnswers) {
  EXPECT_EQ(DigestHex(DIGEST_MD5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestHex(DIGEST_SHA1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(DigestHex(DIGEST_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(DigestHex(7, "abc"), "");  // the null digest
  EXPECT_EQ(CryptoDigestSize(DIGEST_MD5), 16);
  EXPECT_EQ(CryptoDigestSize(DIGEST_SHA1), 20);
}

TEST(Digest, ContextDigestsSeveralMessagesAndChecksArguments) {
  DigestContext ctx;
  ASSERT_EQ(CryptoDigestInit(&ctx, DIGEST_SHA1), 0);
  // The second round has no Init of its own, so it matches only if Final leaves the context ready
  // for a new message. Feeding "a" and then "bc" must equal hashing "abc" in one call.
  for (int round = 0; round < 2; round++) {
    int n = 1;
    EXPECT_EQ(CryptoDigestUpdate(&ctx, "a", &n), 0);
    n = 2;
    EXPECT_EQ(CryptoDigestUpdate(&ctx, "bc", &n), 0);
    EXPECT_EQ(CryptoDigestFinal(&ctx), 0);
    EXPECT_EQ(Hex(ctx.result, ctx.resultLength), "a9993e364706816aba3e25717850c26c9cd0d89d");
  }
  int zero = 0;
  EXPECT_EQ(CryptoDigestUpdate(&ctx, "a", &zero), 2);
  EXPECT_EQ(CryptoDigestEnd(&ctx), 0);
  EXPECT_EQ(CryptoDigestInit(nullptr, DIGEST_SHA1), 1);
  EXPECT_EQ(CryptoDigestFinal(nullptr), 1);

  // SHA-1 needs 20 bytes, so room for 10 gives 3. Empty or null data gives 2 instead.
  unsigned char small[10];
  int smallLength = sizeof small;
  EXPECT_EQ(CryptoDigest(DIGEST_SHA1, "abc", 3, small, &smallLength), 3);
  EXPECT_EQ(CryptoDigest(DIGEST_SHA1, "abc", 0, small, &smallLength), 2);
  EXPECT_EQ(CryptoDigest(DIGEST_SHA1, nullptr, 3, small, &smallLength), 2);

  TempDir dir;
  WriteFile(dir / "abc", "abc");
  unsigned char out[32];
  int outLength = sizeof out;
  EXPECT_EQ(CryptoDigestFile(DIGEST_MD5, (dir / "abc").c_str(), out, &outLength), 0);
  EXPECT_EQ(Hex(out, outLength), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(CryptoDigestFile(DIGEST_MD5, (dir / "missing").c_str(), out, &outLength), 3);
}

TEST(HexText, EncodeCutsAtWholeBytesAndDecodes) {
  const unsigned char bytes[] = {0x01, 0xAB};
  char text[16];
  EXPECT_EQ(CryptoHexEncode(bytes, 2, text, 16, ':'), 0);
  EXPECT_STREQ(text, "01:ab");
  // "01:ab" needs 6 chars with its terminator. With 5 the second byte is dropped whole, but the
  // separator already written stays.
  EXPECT_EQ(CryptoHexEncode(bytes, 2, text, 5, ':'), 0);
  EXPECT_STREQ(text, "01:");
  // "01ab" would need 5 chars. One char of the 4 stays unused rather than holding half of the
  // second byte.
  EXPECT_EQ(CryptoHexEncode(bytes, 2, text, 4, 0), 0);
  EXPECT_STREQ(text, "01");
  EXPECT_EQ(CryptoHexEncode(nullptr, 2, text, 16, 0), -1);

  unsigned char back[2];
  EXPECT_EQ(CryptoHexDecode("01:ab", 5, back, 2, ':'), 0);
  EXPECT_EQ(back[0], 0x01);
  EXPECT_EQ(back[1], 0xAB);
  EXPECT_EQ(CryptoHexDecode("01AB", 4, back, 2, 0), 0);
  EXPECT_EQ(back[1], 0xAB);
  // Three digits leave half a byte over, which is refused with -2.
  EXPECT_EQ(CryptoHexDecode("01a", 3, back, 2, 0), -2);
  EXPECT_EQ(CryptoHexDecode(nullptr, 3, back, 2, 0), -1);

  // Only the given number of bytes counts: the strings differ at the third, so 2 finds them equal
  // and 3 does not.
  EXPECT_EQ(CryptoCompare("abc", "abd", 2), 0);
  EXPECT_EQ(CryptoCompare("abc", "abd", 3), 1);
  EXPECT_EQ(CryptoCompare(nullptr, "abd", 3), -1);
}

// A counting allocator shows whether a reader allocated anything.
using testenv::CountingAlloc;

struct LoadResult {
  int rc;
  void* buffer;
  int length;
};

// A null buffer with an allocator makes the reader allocate the memory itself; on success the
// caller must free it. After a failure the buffer should still be null.
LoadResult Load(const std::string& path, int twoZeros = 0) {
  LoadResult r = {0, nullptr, 0};
  r.rc = CryptoLoadDigestFile(DIGEST_SHA1, path.c_str(), &r.buffer, &r.length, CountingAlloc, free,
                              twoZeros);
  return r;
}

class DigestFile : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on a file that was not
  // saved.
  void SetUp() override {
    path_ = dir_ / "five.dat";
    ASSERT_EQ(CryptoSaveDigestFile(DIGEST_SHA1, path_.c_str(), "hello", 5), 0);
    bytes_ = ReadFile(path_);
  }
  void Put(const std::string& bytes) { WriteFile(path_, bytes); }
  TempDir dir_;
  std::string path_;
  std::string bytes_;
};

TEST_F(DigestFile, HasTheLayout) {
  // 4 bytes of digest length, 20 of digest, 4 of data length and 5 of data make 33. Both lengths
  // are stored low byte first.
  ASSERT_EQ(bytes_.size(), 33u);
  EXPECT_EQ(bytes_.substr(0, 4), std::string("\x14\0\0\0", 4));
  EXPECT_EQ(Hex(bytes_.data() + 4, 20), DigestHex(DIGEST_SHA1, "hello"));
  EXPECT_EQ(bytes_.substr(24, 4), std::string("\x05\0\0\0", 4));
  EXPECT_EQ(bytes_.substr(28), "hello");

  LoadResult r = Load(path_, 1);
  ASSERT_EQ(r.rc, 0);
  // The length counts the two added zero bytes: 5 + 2.
  EXPECT_EQ(r.length, 7);
  EXPECT_EQ(std::string(static_cast<char*>(r.buffer), 7), std::string("hello\0\0", 7));
  free(r.buffer);
}

TEST_F(DigestFile, AnyChangedByteFailsWithoutBuffer) {
  for (size_t i = 0; i < bytes_.size(); i++) {
    std::string changed = bytes_;
    // Flipping the lowest bit always changes the byte. The digest length 20 becomes 21 at byte 0,
    // and the data length 5 becomes 4 at byte 24.
    changed[i] ^= 0x01;
    Put(changed);
    LoadResult r = Load(path_);
    if (i < 4) {
      EXPECT_EQ(r.rc, -4) << "byte " << i;  // a digest length that is not SHA-1's
    } else if (i >= 24 && i < 28) {
      EXPECT_LT(r.rc, 0) << "byte " << i;  // a data length the file does not match
    } else {
      // Bytes 4 to 23 are the stored digest and 28 to 32 the data; a change in either makes the
      // two disagree.
      EXPECT_EQ(r.rc, -10) << "byte " << i;
    }
    EXPECT_EQ(r.buffer, nullptr) << "byte " << i;
    EXPECT_EQ(r.length, 0) << "byte " << i;
  }
}

TEST_F(DigestFile, ForgedLengthsAreRejectedBeforeAnyAllocation) {
  struct Case {
    const char* what;
    size_t offset;
    std::string field;
    int rc;
  } cases[] = {
      {"digest length beyond the 64-byte buffer", 0, std::string("\xc8\0\0\0", 4), -4},
      {"MD5's digest length for SHA-1", 0, std::string("\x10\0\0\0", 4), -4},
      {"data length of 2 GiB", 24, std::string("\0\0\0\x80", 4), -8},
      {"data length one past the file", 24, std::string("\x06\0\0\0", 4), -8},
      {"data length 0", 24, std::string("\0\0\0\0", 4), -8},
  };
  for (const Case& c : cases) {
    std::string forged = bytes_;
    // The field keeps its width of 4, so the file stays 33 bytes long and only the stated length
    // is false.
    forged.replace(c.offset, 4, c.field);
    Put(forged);
    // Reset right before the load, so that the count covers this load alone.
    testenv::CountingAllocReset();
    LoadResult r = Load(path_);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.buffer, nullptr) << c.what;
    EXPECT_EQ(testenv::CountingAllocCounts().allocs, 0) << c.what;
  }
}

TEST_F(DigestFile, ShortFilesAndCallerBuffers) {
  // Keeping 0 or 3 bytes cuts the digest length, 10 cuts the digest, 26 cuts the data length, and
  // 30 leaves 2 of the 5 data bytes. A cut digest shares -4 with a wrong digest length.
  const struct {
    size_t keep;
    int rc;
  } cuts[] = {{0, -3}, {3, -3}, {10, -4}, {26, -5}, {30, -8}};
  for (auto cut : cuts) {
    Put(bytes_.substr(0, cut.keep));
    LoadResult r = Load(path_);
    EXPECT_EQ(r.rc, cut.rc) << "kept " << cut.keep;
    EXPECT_EQ(r.buffer, nullptr);
  }
  Put(bytes_);

  // With a buffer of the caller's own, length goes in as its room and comes back as the bytes
  // filled, so no allocator is needed.
  char mine[8];
  void* buffer = mine;
  int length = 6;  // N + 1 cannot hold the two zero bytes
  EXPECT_EQ(CryptoLoadDigestFile(DIGEST_SHA1, path_.c_str(), &buffer, &length, nullptr, nullptr, 1),
            -7);
  length = 7;
  EXPECT_EQ(CryptoLoadDigestFile(DIGEST_SHA1, path_.c_str(), &buffer, &length, nullptr, nullptr, 1),
            0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(buffer, mine);
  EXPECT_EQ(std::string(mine, 7), std::string("hello\0\0", 7));
  length = 0;
  EXPECT_EQ(CryptoLoadDigestFile(DIGEST_SHA1, path_.c_str(), &buffer, &length, nullptr, nullptr, 0),
            -2);

  LoadResult missing = Load(dir_ / "missing");
  EXPECT_EQ(missing.rc, -2);
  EXPECT_EQ(CryptoLoadDigestFile(DIGEST_SHA1, nullptr, &buffer, &length, nullptr, nullptr, 0), -1);

  EXPECT_EQ(CryptoSaveDigestFile(DIGEST_SHA1, path_.c_str(), "x", 0), -1);
  EXPECT_EQ(CryptoSaveDigestFile(DIGEST_SHA1, (dir_ / "no/folder").c_str(), "x", 1), -2);
  // The refused saves, one of them aimed at this very path, must leave the good file as it was.
  EXPECT_EQ(ReadFile(path_), bytes_);
}

}  // namespace

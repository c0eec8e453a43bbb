/*
 * Checks the cipher, Base64, compressed-file, key-mixing and random calls against known answers,
 * round trips and exact return codes. Small helpers turn hex into binary strings and wrap the
 * one-shot cipher call, while WriteZip and LoadZip write an enciphered, compressed file and load
 * it back. Streams are opened, written or read, then closed, and their lengths are passed by
 * pointer so a short read can report what it got. Zip jobs are started and then polled until the
 * step ends, before the next one starts. The loaded key table outlives the call that loads it, so
 * its test clears it at the end.
 */
#include "core/cipher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "tests/support/counting_alloc.h"
#include "tests/support/testenv.h"

using testenv::ReadFile;
using testenv::TempDir;
using testenv::WriteFile;

namespace {

// Two digits make one byte, so the 64 digits of kAesKey become 32 bytes. The result is binary and
// may hold zero bytes, which is why callers pass its size() along with data().
std::string FromHex(const std::string& hex) {
  std::string bytes(hex.size() / 2, 0);
  CryptoHexDecode(hex.data(), static_cast<int>(hex.size()), &bytes[0],
                  static_cast<int>(bytes.size()), 0);
  return bytes;
}

// The buffer has one char beyond the two digits per byte for the terminator, as 32 bytes need 65.
// Returning text.data() builds the string up to that terminator.
std::string ToHex(const std::string& bytes) {
  std::vector<char> text(bytes.size() * 2 + 1);
  CryptoHexEncode(bytes.data(), static_cast<int>(bytes.size()), text.data(),
                  static_cast<int>(text.size()), 0);
  return text.data();
}

// Test keys only (published test vectors and made-up bytes); the program holds none.
const std::string kAesKey =
    FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kAesIv = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kPlain =
    FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

std::string Cipher(int direction, int type, const std::string& key, const std::string& iv,
                   const std::string& input, int* rc = nullptr) {
  // The 64 spare bytes leave room for the padding that block modes add to the input.
  std::string out(input.size() + 64, 0);
  // Goes in as the room in `out` and comes back as the bytes produced.
  int outLength = static_cast<int>(out.size());
  int result = CryptoCipherMem(direction, type, key.data(), static_cast<int>(key.size()), iv.data(),
                               static_cast<int>(iv.size()), input.data(),
                               static_cast<int>(input.size()), &out[0], &outLength);
  if (rc) *rc = result;
  // A failed call yields an empty string, so a test that expects failure must look at rc and not
  // at the output alone.
  out.resize(result == 0 ? outLength : 0);
  return out;
}

TEST(Cipher, KnownAnswers) {
  // The OFB and CFB answers share their first 16 bytes because both modes XOR the first block with
  // the enciphered IV; they part from the second block on. The Blowfish text ends in four zero
  // bytes, so it is built with an explicit length of 32 (28 characters and the zeros), as a plain
  // literal would stop at the first zero.
  struct Case {
    int type;
    std::string key, iv, plain, expected;
  } cases[] = {
      {CIPHER_AES256_CBC, kAesKey, kAesIv, kPlain,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
      {CIPHER_AES256_OFB, kAesKey, kAesIv, kPlain,
       "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"},
      {CIPHER_AES256_CFB, kAesKey, kAesIv, kPlain,
       "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"},
      {CIPHER_BLOWFISH_CBC, FromHex("0123456789abcdeff0e1d2c3b4a59687"),
       FromHex("fedcba9876543210"), std::string("7654321 Now is the time for \0\0\0\0", 32),
       "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc"},
  };
  for (const Case& c : cases) {
    int rc = -1;
    std::string enciphered = Cipher(CIPHER_ENCRYPT, c.type, c.key, c.iv, c.plain, &rc);
    ASSERT_EQ(rc, 0) << "type " << c.type;
    // Block modes add a padding block after the known answer.
    EXPECT_EQ(ToHex(enciphered.substr(0, c.expected.size() / 2)), c.expected) << c.type;
    // Deciphers the whole output, padding included, and compares the full string, so padding left
    // on the end would fail here.
    EXPECT_EQ(Cipher(CIPHER_DECRYPT, c.type, c.key, c.iv, enciphered), c.plain) << c.type;
  }
}

TEST(Cipher, RejectsShortKeysAndUnknownTypes) {
  int rc = 0;
  // AES-256 needs 32 key bytes, and this passes 16.
  Cipher(CIPHER_ENCRYPT, CIPHER_AES256_CBC, kAesKey.substr(0, 16), kAesIv, "x", &rc);
  EXPECT_EQ(rc, 3);
  // OFB adds no padding but still needs a full 16-byte IV, so 8 bytes are refused with the same
  // code as a short key.
  Cipher(CIPHER_ENCRYPT, CIPHER_AES256_OFB, kAesKey, kAesIv.substr(0, 8), "x", &rc);
  EXPECT_EQ(rc, 3);
  Cipher(CIPHER_ENCRYPT, 9, kAesKey, kAesIv, "x", &rc);
  EXPECT_EQ(rc, 3);
  Cipher(CIPHER_ENCRYPT, CIPHER_AES128_CBC, kAesKey, kAesIv, "x", &rc);  // file streams only
  EXPECT_EQ(rc, 3);
  // Blowfish takes any key length.
  Cipher(CIPHER_ENCRYPT, CIPHER_BLOWFISH_CBC, "k5key", "8bytesIV", "x", &rc);
  EXPECT_EQ(rc, 0);
  CipherMem m;
  // A null state has its own code, 1, apart from the 3 given for a bad key, IV or type.
  EXPECT_EQ(CryptoCipherMemOpen(nullptr, 0, 1, nullptr, 0, nullptr, 0), 1);
  // One byte short of the 32 needed. The same state then opens normally on the next line, so a
  // refused open does not spoil it for another try.
  EXPECT_EQ(CryptoCipherMemOpen(&m, 0, 1, kAesKey.data(), 31, kAesIv.data(), 16), 3);
  EXPECT_EQ(CryptoCipherMemOpen(&m, 0, 1, kAesKey.data(), 32, kAesIv.data(), 16), 0);
  int zero = 0;
  // A zero length is refused with 2, yet the stream stays usable enough to close with 0.
  EXPECT_EQ(CryptoCipherMemWrite(&m, "x", &zero), 2);
  EXPECT_EQ(CryptoCipherMemClose(&m), 0);
}

// The text is 37 bytes, two 16-byte blocks and 5 more, so it ends inside a block. OFB XORs the
// data with a key stream, which lets the result replace the input byte for byte with no padding.
// Both calls start from the same key and IV, as the second must produce the same stream to undo
// the first.
TEST(Cipher, OfbInPlaceRoundTripKeepsTheLength) {
  std::string buffer = "secure audit copy, 37 bytes of text!!";
  const std::string original = buffer;
  ASSERT_EQ(CryptoEncryptAesOfb(kAesKey.data(), kAesIv.data(), &buffer[0],
                                static_cast<int>(buffer.size())),
            0);
  EXPECT_EQ(buffer.size(), original.size());
  EXPECT_NE(buffer, original);
  ASSERT_EQ(CryptoDecryptAesOfb(kAesKey.data(), kAesIv.data(), &buffer[0],
                                static_cast<int>(buffer.size())),
            0);
  EXPECT_EQ(buffer, original);
}

TEST(Base64, NoLineBreaksAndRoundTrip) {
  // Three bytes fill one group of four characters exactly, so no '=' follows. The returned text
  // belongs to the caller and is released with free.
  char* text = CryptoBase64Encode("abc", 3, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "YWJj");
  free(text);

  std::string data(200, 0);
  // The pattern includes a zero byte: at i = 59, 59 * 13 + 1 = 768, which is 3 * 256. The decoded
  // data must therefore be compared by length and not as a C string.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + 1);
  text = CryptoBase64Encode(data.data(), 200, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).find('\n'), std::string::npos);
  // 200 bytes make 67 groups of three, the last one padded, and 67 * 4 = 268.
  EXPECT_EQ(strlen(text), 268u);
  // The count passed is the 200 bytes of decoded data, not the 268 characters of text.
  char* back = static_cast<char*>(CryptoBase64Decode(text, 200, nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back, 200), data);
  free(back);
  free(text);
  EXPECT_EQ(CryptoBase64Decode(nullptr, 3, nullptr), nullptr);
}

TEST(Cipher, FileStreamsRoundTripEveryType) {
  TempDir dir;
  std::string data(10000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31 + 7);
  const int types[] = {CIPHER_BLOWFISH_CBC, CIPHER_AES256_CBC, CIPHER_AES256_OFB,
                       CIPHER_AES256_CFB,   CIPHER_AES128_CBC, CIPHER_NONE};
  // The same 32-byte key and 16-byte IV go to every type, including AES-128 and Blowfish, which
  // the file streams accept.
  for (int type : types) {
    const std::string path = dir / ("stream" + std::to_string(type));
    CipherFile out;
    ASSERT_EQ(CryptoCipherFileOpen(&out, path.c_str(), "wb", CIPHER_ENCRYPT, type, kAesKey.data(),
                                   32, kAesIv.data(), 16),
              0)
        << type;
    // Neither 3000 nor 7000 is a multiple of 16, so an AES block is begun by the first write and
    // completed by the second. This checks that the stream carries a partial block over.
    int n = 3000;
    EXPECT_EQ(CryptoCipherFileWrite(&out, data.data(), &n), 0);
    n = 7000;
    EXPECT_EQ(CryptoCipherFileWrite(&out, data.data() + 3000, &n), 0);
    EXPECT_EQ(CryptoCipherFileClose(&out), 0);
    // CIPHER_NONE is left out because it is not expected to change the bytes.
    if (type != CIPHER_NONE) {
      EXPECT_NE(ReadFile(path).substr(0, 100), data.substr(0, 100));
    }

    CipherFile in;
    ASSERT_EQ(CryptoCipherFileOpen(&in, path.c_str(), "rb", CIPHER_DECRYPT, type, kAesKey.data(),
                                   32, kAesIv.data(), 16),
              0);
    std::string back;
    // 777 does not line up with the cipher blocks: 10000 bytes are 12 full reads and a remainder
    // of 676.
    char block[777];
    int rc;
    do {
      // The call overwrites n with the count it read, so the request must be set again on each
      // pass.
      n = sizeof block;
      rc = CryptoCipherFileRead(&in, block, &n);
      // Appending comes before the loop tests rc, because the read that reports the end with 5 can
      // still deliver bytes.
      back.append(block, n);
    } while (rc == 0);
    EXPECT_EQ(rc, 5) << type;
    EXPECT_EQ(CryptoCipherFileAtEnd(&in), 1);
    EXPECT_EQ(CryptoCipherFileClose(&in), 0);
    EXPECT_EQ(back, data) << type;
  }
  CipherFile s;
  EXPECT_EQ(CryptoCipherFileOpen(&s, (dir / "missing").c_str(), "rb", CIPHER_DECRYPT,
                                 CIPHER_AES256_CBC, kAesKey.data(), 32, kAesIv.data(), 16),
            3);
}

// Writes a compressed enciphered file holding a length word and then `data`.
void WriteZip(const std::string& path, uint32_t length, const std::string& data) {
  CipherZip* z = new CipherZip;
  // ASSERT_EQ needs a function returning void, and a failure leaves only this helper, not the
  // calling test.
  ASSERT_EQ(
      CryptoZipOpen(z, 0, CIPHER_AES256_CBC, path.c_str(), kAesKey.data(), 32, kAesIv.data(), 16),
      0);
  // The length is stored low byte first: 5000 is 0x1388 and becomes 88 13 00 00. It is a separate
  // argument from the data so that tests can write a word that does not match what follows.
  unsigned char word[4] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  int n = 4;
  EXPECT_EQ(CryptoZipWrite(z, word, &n), 0);
  n = static_cast<int>(data.size());
  // With empty data the file holds the length word alone, as some of the oversized claims below
  // need.
  if (n > 0) {
    EXPECT_EQ(CryptoZipWrite(z, data.data(), &n), 0);
  }
  EXPECT_EQ(CryptoZipClose(z), 0);
  delete z;
}

// After a successful load the buffer is the test's to free. After a failed one the tests expect it
// to be null and the length 0.
struct Loaded {
  int rc;
  void* buffer;
  int length;
};

// The 1 after the path tells the loader that the file starts with a length word. twoZeros asks for
// two zero bytes after the data, and these count in the returned length.
Loaded LoadZip(const std::string& path, int twoZeros = 0) {
  Loaded l = {0, nullptr, 0};
  l.rc = CryptoLoadCompressedFile(kAesKey.data(), kAesIv.data(), path.c_str(), 1, &l.buffer,
                                  &l.length, twoZeros, nullptr, nullptr);
  return l;
}

TEST(CompressedFile, RoundTripThroughFilesAndStreams) {
  TempDir dir;
  std::string data;
  // The lines repeat every 97, which gives the compressor enough to get below a quarter of the
  // size.
  for (int i = 0; i < 5000; i++) data += "line " + std::to_string(i % 97) + "\n";
  WriteFile(dir / "plain", data);
  ASSERT_EQ(CryptoZipEncryptFile(kAesKey.data(), kAesIv.data(), (dir / "plain").c_str(),
                                 (dir / "packed").c_str(), 1),
            0);
  EXPECT_LT(ReadFile(dir / "packed").size(), data.size() / 4);

  Loaded l = LoadZip(dir / "packed", 1);
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.length, static_cast<int>(data.size()) + 2);
  EXPECT_EQ(std::string(static_cast<char*>(l.buffer), data.size()), data);
  // Index size + 1 is the second of the two added zeros.
  EXPECT_EQ(static_cast<char*>(l.buffer)[data.size() + 1], 0);
  free(l.buffer);

  ASSERT_EQ(CryptoZipDecryptFile(kAesKey.data(), kAesIv.data(), (dir / "packed").c_str(),
                                 (dir / "unpacked").c_str(), 1),
            0);
  EXPECT_EQ(ReadFile(dir / "unpacked"), data);

  // The wrong key never yields the data.
  std::string wrongKey = kAesKey;
  // Changes a single bit, turning the first key byte from 0x60 into 0x61.
  wrongKey[0] ^= 1;
  void* buffer = nullptr;
  int length = 0;
  EXPECT_NE(CryptoLoadCompressedFile(wrongKey.data(), kAesIv.data(), (dir / "packed").c_str(), 1,
                                     &buffer, &length, 0, nullptr, nullptr),
            0);
  EXPECT_EQ(buffer, nullptr);
}

TEST(CompressedFile, DamagedFilesFailCleanly) {
  TempDir dir;
  std::string data(3000, 0);
  // Random-looking bytes hardly compress, so the file stays near 3000 bytes and each cut removes
  // real data.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(rand());
  WriteZip(dir / "whole", static_cast<uint32_t>(data.size()), data);
  const std::string whole = ReadFile(dir / "whole");

  // Cut inside the last cipher block, at a block boundary, and in the middle.
  for (size_t keep : {whole.size() - 5, whole.size() - 16, whole.size() / 2}) {
    // Dropping 5 bytes leaves 11 of the last 16-byte block, while dropping 16 removes that block
    // whole. Each cut must end in an error with no buffer and no length handed out.
    WriteFile(dir / "cut", whole.substr(0, keep));
    Loaded l = LoadZip(dir / "cut");
    EXPECT_NE(l.rc, 0) << "kept " << keep;
    EXPECT_EQ(l.buffer, nullptr);
    EXPECT_EQ(l.length, 0);
  }

  // A length word of 10 before only 8 bytes: the data read ends early and the load fails.
  WriteZip(dir / "short", 10, "12345678");
  Loaded l = LoadZip(dir / "short");
  EXPECT_EQ(l.rc, 3);
  EXPECT_EQ(l.buffer, nullptr);

  // Reading the stream directly: 5 at the end with the length cut to what was there.
  CipherZip* z = new CipherZip;
  ASSERT_EQ(CryptoZipOpen(z, 1, CIPHER_AES256_CBC, (dir / "short").c_str(), kAesKey.data(), 32,
                          kAesIv.data(), 16),
            0);
  char out[20];
  int n = sizeof out;
  EXPECT_EQ(CryptoZipRead(z, out, &n), 5);
  // 20 bytes were asked for and 12 were there: the 4 of the length word and the 8 of data.
  EXPECT_EQ(n, 12);
  EXPECT_EQ(CryptoZipAtEnd(z), 1);
  EXPECT_EQ(CryptoZipClose(z), 0);
  EXPECT_EQ(CryptoZipClose(z), 0);  // a second close does nothing
  delete z;

  Loaded missing = LoadZip(dir / "missing");
  EXPECT_EQ(missing.rc, 3);
  void* buffer = nullptr;
  int length = 0;
  // The same file is loaded with the length-word flag at 0, so its first four bytes are not taken
  // as a size.
  EXPECT_EQ(CryptoLoadCompressedFile(kAesKey.data(), kAesIv.data(), (dir / "short").c_str(), 0,
                                     &buffer, &length, 0, nullptr, nullptr),
            2);  // nothing tells the size
}

// A length word the file cannot hold is refused before anything is allocated for it (a 16-byte
// stream once made the loader zero-fill 2 GB).

TEST(CompressedFile, LengthWordsBeyondWhatTheFileHoldsAreRefused) {
  TempDir dir;
  // The third claim, 128000, is modest in itself and is refused only because 10 bytes follow it.
  // The last one is just one past CRYPTO_COMPRESSED_MAX.
  const uint32_t claims[] = {0x7FFFFFF0u, 0xFFFFFFFFu, 2000u * 64u,
                             static_cast<uint32_t>(CRYPTO_COMPRESSED_MAX) + 1u};
  for (uint32_t claim : claims) {
    const std::string data = claim == 2000u * 64u ? std::string(10, 'x') : std::string();
    WriteZip(dir / "claim", claim, data);
    // Reset after WriteZip, so the counts cover the load alone.
    testenv::CountingAllocReset();
    void* buffer = nullptr;
    int length = 0;
    EXPECT_EQ(3, CryptoLoadCompressedFile(kAesKey.data(), kAesIv.data(), (dir / "claim").c_str(), 1,
                                          &buffer, &length, 0, testenv::CountingAlloc, free))
        << claim;
    EXPECT_EQ(nullptr, buffer);
    // The code 3 alone would not show when the refusal came; the largest request staying under
    // 4096 shows that no buffer of the claimed size was asked for.
    EXPECT_LT(testenv::CountingAllocCounts().largest, 4096u) << claim;
  }
  // A length the file can hold still loads.
  WriteZip(dir / "fine", 5000, std::string(5000, 'y'));
  Loaded l = LoadZip(dir / "fine");
  ASSERT_EQ(0, l.rc);
  EXPECT_EQ(5000, l.length);
  free(l.buffer);
}

// State 0 means the step is still running. It returns 1 for a step that finished and 2 for one
// that failed, and it has no time limit.
int WaitForZipJob(const CryptoZipJob* job) {
  int state;
  while ((state = CryptoZipJobState(job)) == 0) std::this_thread::yield();
  return state;
}

TEST(CompressedFile, JobsOpenWriteReadAndClose) {
  TempDir dir;
  const std::string path = dir / "job.z";
  const std::string data = "compressed enciphered job data, compressed enciphered job data";
  // One job object serves all three opens below, with a close between them.
  CryptoZipJob* job = new CryptoZipJob;
  ASSERT_EQ(CryptoZipJobOpen(job, path.c_str(), 0, CIPHER_AES256_CBC, kAesKey.data(), 32,
                             kAesIv.data(), 16, nullptr, nullptr),
            0);
  ASSERT_EQ(WaitForZipJob(job), 1);
  EXPECT_EQ(job->key, nullptr);  // the key copies are wiped once the stream is open
  ASSERT_EQ(CryptoZipJobWrite(job, data.data(), static_cast<int>(data.size())), 0);
  ASSERT_EQ(WaitForZipJob(job), 1);
  EXPECT_EQ(CryptoZipJobCount(job), static_cast<int>(data.size()));
  EXPECT_EQ(CryptoZipJobClose(job), 0);

  char back[128] = {};
  ASSERT_EQ(CryptoZipJobOpen(job, path.c_str(), 1, CIPHER_AES256_CBC, kAesKey.data(), 32,
                             kAesIv.data(), 16, nullptr, nullptr),
            0);
  ASSERT_EQ(WaitForZipJob(job), 1);
  ASSERT_EQ(CryptoZipJobRead(job, back, static_cast<int>(data.size())), 0);
  ASSERT_EQ(WaitForZipJob(job), 1);
  EXPECT_EQ(std::string(back, data.size()), data);
  // Asking for more than is left fails the step with the bytes that were there.
  ASSERT_EQ(CryptoZipJobRead(job, back, 10), 0);
  // The earlier read took all the data, so nothing is left: the call to start the read returns 0,
  // and the failure shows only in the state, the error code and a count of 0.
  EXPECT_EQ(WaitForZipJob(job), 2);
  EXPECT_EQ(CryptoZipJobError(job), 7);
  EXPECT_EQ(CryptoZipJobCount(job), 0);
  EXPECT_EQ(CryptoZipJobClose(job), 0);

  // A missing file is not reported by the open call either; it arrives as state 2 with error 6
  // once the step has run.
  ASSERT_EQ(CryptoZipJobOpen(job, (dir / "missing").c_str(), 1, CIPHER_AES256_CBC, kAesKey.data(),
                             32, kAesIv.data(), 16, nullptr, nullptr),
            0);
  EXPECT_EQ(WaitForZipJob(job), 2);
  EXPECT_EQ(CryptoZipJobError(job), 6);
  CryptoZipJobClose(job);
  // Bad arguments, unlike file errors, are refused at once: 2 for a null job, and 1 for a mode
  // other than 0 or 1 or a null buffer.
  EXPECT_EQ(CryptoZipJobOpen(nullptr, "x", 0, 1, "k", 1, "i", 1, nullptr, nullptr), 2);
  EXPECT_EQ(CryptoZipJobOpen(job, "x", 2, 1, "k", 1, "i", 1, nullptr, nullptr), 1);
  EXPECT_EQ(CryptoZipJobRead(job, nullptr, 4), 1);
  delete job;
}

TEST(Keys, MixKey) {
  const unsigned char table[3] = {0x10, 0x20, 0x30};
  const unsigned char text[2] = {0x01, 0x02};
  // The 0xEE fill shows that the refused calls, one with an empty text and one with an empty
  // table, write nothing.
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(CryptoMixKey(table, 3, text, 0, out, 4), 2);
  EXPECT_EQ(CryptoMixKey(table, 0, text, 2, out, 4), 2);
  EXPECT_EQ(out[0], 0xEE);
  ASSERT_EQ(CryptoMixKey(table, 3, text, 2, out, 4), 0);
  // p = (4 + 2) % 3 = 0, q = (4 + 3) % 2 = 1.
  EXPECT_EQ(out[0], 0x10 ^ 0x02);
  // p = (0 + 2 + 0 + 4) % 3 = 0, q = (1 + 0x10 + 0 + 4) % 2 = 1.
  EXPECT_EQ(out[1], 0x10 ^ 0x02);
  // p = (0 + 2 + 1 + 4) % 3 = 1, q = (1 + 0x20 + 1 + 4) % 2 = 0.
  EXPECT_EQ(out[2], 0x20 ^ 0x01);
}

TEST(Keys, KeyTableFromAFileOnlyItsOwnerMayRead) {
  TempDir dir;
  // A test key table; a cabinet's comes from its own key file.
  std::string table(256, 0);
  // 151 is odd, so i * 151 + 17 takes each of the 256 byte values exactly once.
  for (int i = 0; i < 256; i++) table[i] = static_cast<char>(i * 151 + 17);
  const std::string path = dir / "keytable.bin";
  WriteFile(path, table);

  // Mode 0644 lets the group and others read the file, which is refused with -3; 0600 leaves it to
  // the owner. The mode is set explicitly because that of a new file depends on the umask.
  chmod(path.c_str(), 0644);
  EXPECT_EQ(CryptoKeyTableLoad(path.c_str()), -3);
  chmod(path.c_str(), 0600);
  ASSERT_EQ(CryptoKeyTableLoad(path.c_str()), 0);
  // A failed load keeps the table loaded before it, as the Get below still returns all 256 bytes.
  EXPECT_EQ(CryptoKeyTableLoad((dir / "missing").c_str()), -2);

  const uint8_t* bytes = nullptr;
  int length = 0;
  ASSERT_EQ(CryptoKeyTableGet(&bytes, &length), 0);
  ASSERT_EQ(length, 256);

  // Key and IV for a file are mixed from the table and the file's path.
  const std::string file = "/zquser/aud/save/.cashbox.0.xml";
  unsigned char key[32], iv[16];
  ASSERT_EQ(CryptoMixKey(bytes, length, file.data(), static_cast<int>(file.size()), key, 32), 0);
  ASSERT_EQ(CryptoMixKey(bytes, length, file.data(), static_cast<int>(file.size()), iv, 16), 0);
  std::string record = "<cashbox><coins>12</coins></cashbox>";
  const std::string original = record;
  ASSERT_EQ(CryptoEncryptAesOfb(key, iv, &record[0], static_cast<int>(record.size())), 0);
  EXPECT_NE(record, original);
  ASSERT_EQ(CryptoDecryptAesOfb(key, iv, &record[0], static_cast<int>(record.size())), 0);
  EXPECT_EQ(record, original);

  CryptoKeyTableClear();
  EXPECT_EQ(CryptoKeyTableGet(&bytes, &length), -2);
  EXPECT_EQ(CryptoKeyTableSet(table.data(), 0), -1);
  // A table need not have 256 bytes, as 16 are accepted, but an empty one is refused.
  EXPECT_EQ(CryptoKeyTableSet(table.data(), 16), 0);
  // Leaves no table behind for another test in the same process.
  CryptoKeyTableClear();
}

TEST(Keys, RandomBytes) {
  // Both arrays start as zeros, so calls that wrote nothing would leave them equal and fail the
  // comparison. Two real 32-byte draws match with a chance of 1 in 2^256.
  unsigned char a[32] = {}, b[32] = {};
  EXPECT_EQ(CryptoRandomBytes(a, 32), 0);
  EXPECT_EQ(CryptoRandomBytes(b, 32), 0);
  EXPECT_NE(memcmp(a, b, 32), 0);
}

}  // namespace

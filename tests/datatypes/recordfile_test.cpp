/*
 * Saves a small record to disk as text or XML, in single-byte or UTF-16 form, loads it back and
 * compares the bytes, then does the same for key-value tables. The record calls find the layout by
 * type name in the global registry, so SetUp must parse the declaration of Rec before any test
 * body runs. Background saves are drained with FileAccess_WaitForSaves before a test reads their
 * files or results. TearDown calls it as well, ahead of shutting the registry down.
 */
#include "datatypes/recordfile.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/hashtable.h"
#include "core/mempool.h"
#include "datatypes/rtdtcore.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

// Must stay in step with the declaration parsed in SetUp. The members take 4 + 4 + 64 = 72 bytes
// with no padding between them, which is what lets the tests compare whole records with memcmp.
struct Rec {
  int32_t id;
  float f;
  char name[64];
};

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, RTDT_Init(&gRTDTParser, 4, nullptr, nullptr));
    ASSERT_EQ(0, RTDT_ParseHeader(&gRTDTParser,
                                  "typedef struct { int id; float f; char name[64]; } Rec;"));
    ASSERT_EQ(0, RTDT_CreateHashTable(&gRTDTParser, 64, nullptr, nullptr));
    // mkdir makes one level at a time, so the parent comes first.
    mkdir(roots.user("aud").c_str(), 0755);
    mkdir(roots.user("aud/save").c_str(), 0755);
    // Both values are picked to be awkward: a float this small becomes 0 when printed with six
    // decimals, and <, & and > have a meaning of their own in XML. The assignment also zeroes the
    // rest of name, so all 64 bytes are defined for memcmp.
    rec = {7, 0.0000001f, "seven <&>"};
  }
  void TearDown() override {
    FileAccess_WaitForSaves(0);
    CoreRTDT_Shutdown();
  }
  testenv::DataRoots roots;
  Rec rec;
};

TEST_F(RecordFileTest, RoundTripsByFormAndEncoding) {
  // The extension decides the form, and r.xml.bak is expected to be XML too: ".xml" anywhere in
  // the name counts, not just at the end.
  const char* names[] = {"r.txt", "r.xml", "r.xml.bak"};
  for (const char* name : names) {
    for (int utf16 = 0; utf16 < 2; utf16++) {
      const std::string path = roots.user(name);
      ASSERT_EQ(0, FileAccess_SaveRecord("USER_DIR", path.c_str(), "Rec", &rec, utf16)) << name;
      const std::string bytes = testenv::ReadFile(path);
      const bool xml = strstr(name, ".xml") != nullptr;
      if (utf16) {
        // UTF-16 files start with the low-byte-first mark FF FE, have an even length, and end with
        // a terminator of two zero bytes.
        EXPECT_EQ(std::string("\xff\xfe", 2), bytes.substr(0, 2));
        EXPECT_EQ(0u, bytes.size() % 2);
        // The length is passed because a string built from the bare literal would stop at the
        // first zero byte and be empty.
        EXPECT_EQ(std::string("\0\0", 2), bytes.substr(bytes.size() - 2));
      } else {
        EXPECT_EQ(xml ? '<' : '#', bytes[0]) << name;
        EXPECT_EQ('\0', bytes.back()) << name;  // the text's terminator is written too
      }
      Rec back;
      // The filler makes any byte the load leaves unwritten show up in the memcmp, including those
      // of name after its terminator.
      memset(&back, 0x5a, sizeof back);
      ASSERT_EQ(0, FileAccess_LoadRecord("USER_DIR", path.c_str(), "Rec", &back, sizeof back))
          << name;
      EXPECT_EQ(0, memcmp(&rec, &back, sizeof back)) << name << utf16;
    }
  }
  // A UTF-16 text that starts with FE FF is taken as UTF-16 too.
  const std::string path = roots.user("be.txt");
  // Only the mark is swapped: the characters after it are still low byte first. The mark takes 2
  // bytes and the six characters of "id = 9" take 12, hence 14. No terminator is written, so the
  // load must also cope with a file that lacks one.
  testenv::WriteFile(path, std::string("\xfe\xff"
                                       "i\0d\0 \0=\0 \0"
                                       "9\0",
                                       14));
  Rec back;
  ASSERT_EQ(0, FileAccess_LoadRecord("USER_DIR", path.c_str(), "Rec", &back, sizeof back));
  EXPECT_EQ(9, back.id);
}

TEST_F(RecordFileTest, StorageModes) {
  // Digest-prefixed: the digest length 20 first, and it loads back.
  const std::string audit = roots.user("aud/save/a.0.xml");
  ASSERT_EQ(0, FileAccess_SaveRecord("AUD_SAVE", audit.c_str(), "Rec", &rec, 0));
  const std::string bytes = testenv::ReadFile(audit);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string("\x14\0\0\0", 4), bytes.substr(0, 4));
  Rec back;
  ASSERT_EQ(0, FileAccess_LoadRecord("AUD_SAVE", audit.c_str(), "Rec", &back, sizeof back));
  EXPECT_EQ(0, memcmp(&rec, &back, sizeof back));
  // A damaged copy does not load.
  std::string damaged = bytes;
  // Flipping one bit keeps the length the same, so the damage can be noticed only by checking the
  // content.
  damaged[damaged.size() - 5] ^= 1;
  testenv::WriteFile(audit, damaged);
  EXPECT_LT(FileAccess_LoadRecord("AUD_SAVE", audit.c_str(), "Rec", &back, sizeof back), 0);

  // A whole-file (read-only) category: -2, nothing written.
  const std::string conf = roots.data("prod/conf/r.txt");
  // The folders exist, so the refusal below comes from the category and not from a missing path,
  // and the stat after it can show that no file was made.
  mkdir(roots.data("prod").c_str(), 0755);
  mkdir(roots.data("prod/conf").c_str(), 0755);
  EXPECT_EQ(-2, FileAccess_SaveRecord("CONFIG", conf.c_str(), "Rec", &rec, 0));
  struct stat st;
  EXPECT_NE(0, stat(conf.c_str(), &st));
  EXPECT_EQ(-1, FileAccess_SaveRecord("USER_DIR", conf.c_str(), "Rec", nullptr, 0));
  // An unknown type gives a different code for each encoding: -5 for single-byte and -2 for
  // UTF-16.
  EXPECT_EQ(-5, FileAccess_SaveRecord("USER_DIR", roots.user("x.txt").c_str(), "NoType", &rec, 0));
  EXPECT_EQ(-2, FileAccess_SaveRecord("USER_DIR", roots.user("x.txt").c_str(), "NoType", &rec, 1));
  EXPECT_LT(FileAccess_LoadRecord("USER_DIR", roots.user("missing.txt").c_str(), "Rec", &back,
                                  sizeof back),
            0);
}

// The record is copied when the save is asked for; saves of one path keep their order, and a
// save still waiting is replaced by a newer one of the same file.
TEST_F(RecordFileTest, BackgroundSavesCopyKeepOrderAndCoverWaitingOnes) {
  // Static because the callback captures nothing and could not reach an ordinary local. It
  // outlives the test body, so it is emptied first in case the test runs again in the same
  // process.
  static std::vector<int> finished;
  finished.clear();
  const std::string path = roots.user("bg.txt");
  for (int i = 1; i <= 20; i++) {
    rec.id = i;
    strcpy(rec.name, "seven <&>");
    ASSERT_EQ(0, FileAccess_SaveRecordAsync("USER_DIR", path.c_str(), "Rec", &rec, sizeof rec,
                                            i % 2, [](FileSaveJob* job) {
                                              EXPECT_EQ(0, job->result);
                                              // The id is read from the job's own copy, so it
                                              // tells which of the 20 requests was written.
                                              finished.push_back(((const Rec*)job->record)->id);
                                            }));
    rec.id = -1;  // changed at once: the job has its own copy
    strcpy(rec.name, "changed");
  }
  ASSERT_EQ(0, FileAccess_WaitForSaves(10000));
  ASSERT_FALSE(finished.empty());
  // Replaced saves leave gaps, so 1, 4, 20 passes, but 4, 3 would mean two saves of one path
  // changed places. The last id has to be 20 because nothing newer can replace that request.
  for (size_t i = 1; i < finished.size(); i++) EXPECT_LT(finished[i - 1], finished[i]);
  EXPECT_EQ(20, finished.back());
  Rec back;
  ASSERT_EQ(0, FileAccess_LoadRecord("USER_DIR", path.c_str(), "Rec", &back, sizeof back));
  EXPECT_EQ(20, back.id);
  EXPECT_STREQ("seven <&>", back.name);

  // Without a callback the file is still written; a failure is logged.
  testenv::TruncateGameLog();
  const std::string plain = roots.user("nocb.xml");
  ASSERT_EQ(0, FileAccess_SaveRecordAsync("USER_DIR", plain.c_str(), "Rec", &rec, sizeof rec, 0,
                                          nullptr));
  // The folder does not exist, yet the request itself returns 0: the failure comes up only when
  // the file is written, and with no callback the log is the one place to see it.
  const std::string bad = roots.user("no/such/folder/r.txt");
  ASSERT_EQ(
      0, FileAccess_SaveRecordAsync("USER_DIR", bad.c_str(), "Rec", &rec, sizeof rec, 0, nullptr));
  ASSERT_EQ(0, FileAccess_WaitForSaves(10000));
  EXPECT_EQ(0, FileAccess_LoadRecord("USER_DIR", plain.c_str(), "Rec", &back, sizeof back));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("saving '" + bad + "' failed"));
  // An unknown type, unlike a bad path, is refused at the call.
  EXPECT_EQ(-1, FileAccess_SaveRecordAsync("USER_DIR", plain.c_str(), "NoType", &rec, sizeof rec, 0,
                                           nullptr));
}

// A save is the same bytes whichever way it goes: at once, in the background, or as copies.
TEST_F(RecordFileTest, BackgroundCopiesAreTheRecordSavesBytes) {
  for (int utf16 = 0; utf16 < 2; utf16++) {
    const std::string at = roots.user("at.xml");
    const std::string c0 = roots.user("copies/c.0.xml"), c1 = roots.user("copies/c.1.xml");
    ASSERT_EQ(0, FileAccess_SaveRecord("USER_DIR", at.c_str(), "Rec", &rec, utf16));
    // These pointers belong to c0 and c1, which live until after the wait below.
    const char* paths[] = {c0.c_str(), c1.c_str()};
    ASSERT_EQ(0, FileAccess_SaveRecordCopies("USER_DIR", paths, 2, "Rec", &rec, sizeof rec, utf16,
                                             nullptr));
    ASSERT_EQ(0, FileAccess_WaitForSaves(10000));
    EXPECT_EQ(testenv::ReadFile(at), testenv::ReadFile(c0)) << utf16;
    EXPECT_EQ(testenv::ReadFile(at), testenv::ReadFile(c1)) << utf16;
  }
}

// A load over a record keeps the values of the members the file leaves out, in every form and
// encoding; the plain load clears them.
TEST_F(RecordFileTest, ALoadOverARecordKeepsWhatTheFileLeavesOut) {
  const struct {
    const char* name;
    const char* text;
  } files[] = {
      {"id_only.txt", "# RTDT Data Type Rec\r\nid = 9\r\n"},
      {"id_only.xml", "<?xml version=\"1.0\"?>\n<Rec>\n<id>9</id>\n</Rec>\n"},
  };
  for (const auto& file : files) {
    for (int utf16 = 0; utf16 < 2; utf16++) {
      SCOPED_TRACE(testing::Message() << file.name << (utf16 ? " UTF-16" : ""));
      std::string bytes = utf16 ? std::string("\xff\xfe", 2) : std::string();
      // The texts are plain ASCII, so a zero byte after each character is enough to make UTF-16
      // with the low byte first.
      for (const char* c = file.text; *c; c++) {
        bytes.push_back(*c);
        if (utf16) bytes.push_back('\0');
      }
      const std::string path = roots.user(file.name);
      testenv::WriteFile(path, bytes);
      Rec over = {1, 2.5f, "kept"};
      ASSERT_EQ(0, FileAccess_LoadRecordOver("USER_DIR", path.c_str(), "Rec", &over, sizeof over));
      EXPECT_EQ(9, over.id);
      EXPECT_EQ(2.5f, over.f);
      EXPECT_STREQ("kept", over.name);
      // Starts from the same values as the record above, so the zero and the empty name below can
      // only come from the load.
      Rec plain = {1, 2.5f, "kept"};
      ASSERT_EQ(0, FileAccess_LoadRecord("USER_DIR", path.c_str(), "Rec", &plain, sizeof plain));
      EXPECT_EQ(9, plain.id);
      EXPECT_EQ(0.0f, plain.f);
      EXPECT_STREQ("", plain.name);
    }
  }
}

// A record smaller than its type is neither read into nor saved from: nothing past its end is
// touched.
TEST_F(RecordFileTest, RecordsSmallerThanTheirTypeAreRefused) {
  const std::string path = roots.user("r.txt");
  ASSERT_EQ(0, FileAccess_SaveRecord("USER_DIR", path.c_str(), "Rec", &rec, 0));
  // Two char arrays have no padding between them, so a write past the 8 bytes of record lands in
  // guard. The type needs 72 bytes.
  struct {
    char record[8];
    char guard[8];
  } small;
  memset(&small, 0x5a, sizeof small);
  EXPECT_EQ(FILEACCESS_RECORD_TOO_SMALL, FileAccess_LoadRecord("USER_DIR", path.c_str(), "Rec",
                                                               small.record, sizeof small.record));
  for (char c : small.guard) EXPECT_EQ(0x5a, c);
  // The record is untouched as well: the size is checked before anything is cleared or filled.
  for (char c : small.record) EXPECT_EQ(0x5a, c);
  EXPECT_EQ(-1, FileAccess_SaveRecordAsync("USER_DIR", path.c_str(), "Rec", small.record,
                                           sizeof small.record, 0, nullptr));
}

TEST_F(RecordFileTest, KeyValueTables) {
  HashTable table;
  memset(&table, 0, sizeof table);
  ASSERT_EQ(0, HashTableCreate(&table, 16, nullptr, nullptr));
  HashTableSetString(&table, "volume", "7");
  HashTableSetString(&table, "name", "cabinet one");
  const std::string path = roots.user("aud/save/kv.txt");
  ASSERT_EQ(0, FileAccess_SaveHashTable("AUD_SAVE", path.c_str(), &table));
  HashTableClear(&table);
  // Goes in zeroed and without HashTableCreate, unlike the table that was saved. The load returns
  // the number of pairs it read, here 2.
  HashTable back;
  memset(&back, 0, sizeof back);
  EXPECT_EQ(2, FileAccess_LoadHashTable("AUD_SAVE", path.c_str(), &back, nullptr, nullptr));
  EXPECT_STREQ("cabinet one", HashTableGetString(&back, "name"));
  EXPECT_STREQ("7", HashTableGetString(&back, "volume"));
  HashTableClear(&back);
  EXPECT_EQ(-1, FileAccess_LoadHashTable("AUD_SAVE", nullptr, &back, nullptr, nullptr));
  EXPECT_LT(
      FileAccess_LoadHashTable("AUD_SAVE", roots.user("none").c_str(), &back, nullptr, nullptr), 0);
}

}  // namespace

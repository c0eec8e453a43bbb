/*
 * Drives the audit store, whose records live in memory, are changed in place and are saved as
 * three copies each. Aud_GetRecord gives the live record, so a typical test edits it through a
 * typed pointer, saves, flushes, wipes the memory and loads it back. Aud_Save only queues the
 * writing, so Aud_Flush has to come before a copy is read, renamed or damaged. Plain audits go to
 * readable files, secure ones to sealed files with a leading dot that need the key table. Further
 * tests alter the data set's types, reopen the install by other paths and kill a writer part way.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/cipher.h"
#include "datatypes/recordfile.h"
#include <openssl/evp.h>
#include <pthread.h>
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "datatypes/rtdtcore.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

using opdata::OperatorDataTest;

namespace {

class AuditTest : public OperatorDataTest {
 protected:
  // The log is emptied after the store has started, so later searches of it find only what the
  // test itself caused.
  void SetUp() override {
    OperatorDataTest::SetUp();
    ASSERT_EQ(0, Aud_Init());
    testenv::TruncateGameLog();
  }
  // A secure audit over the light-gun record, the largest of the health records.
  void AddSecure(const char* name, const char* type) {
    AudDef def;
    memset(&def, 0, sizeof def);
    snprintf(def.name, sizeof def.name, "%s", name);
    snprintf(def.typeName, sizeof def.typeName, "%s", type);
    // This flag alone decides the form of the copies: sealed and dot-named when 1, plain when 0.
    def.secure = 1;
    ASSERT_EQ(0, Aud_AddDefs(&def, 1));
  }
  bool Exists(const std::string& file) { return FileExists(AudPath(file).c_str()) == 1; }
  // Flips bits of one byte 20 places from the end and keeps the length, so the damage shows only
  // in the content. The size check keeps the index inside the file. A second call on the same file
  // would undo the first.
  void Damage(const std::string& file) {
    std::string bytes = testenv::ReadFile(AudPath(file));
    ASSERT_GT(bytes.size(), 40u);
    bytes[bytes.size() - 20] ^= 0x55;
    testenv::WriteFile(AudPath(file), bytes);
  }
};

TEST_F(AuditTest, DataSetDefinesTheHealthRecordsAndTheirLayoutsMatch) {
  // Matching layouts are what allow the other tests to cast a record from Aud_GetRecord to its C++
  // struct.
  EXPECT_EQ(0, Health_CheckLayouts());
  for (const char* name :
       {"system", "io_connections", "io_umc_conn", "io_irtrack", "io_switch_telem", "cardreader"}) {
    ASSERT_NE(nullptr, Aud_GetDef(name)) << name;
  }
  EXPECT_STREQ("IoConnectionsAudit", Aud_GetDef("io_connections")->typeName);
}

TEST_F(AuditTest, FirstRecordIsZeroFilledOfItsTypeSizeAndUnknownAuditsAreNull) {
  const uint8_t* rec = static_cast<const uint8_t*>(Aud_GetRecord("io_connections"));
  ASSERT_NE(nullptr, rec);
  for (size_t i = 0; i < sizeof(IoConnectionsAudit); i++) ASSERT_EQ(0, rec[i]) << i;
  EXPECT_EQ(rec, Aud_GetRecord("io_connections"));  // the same live record every time
  // An unknown name gives a null record, while saving or loading it returns AUD_ERR_DEF.
  EXPECT_EQ(nullptr, Aud_GetRecord("nosuch"));
  EXPECT_EQ(AUD_ERR_DEF, Aud_Save("nosuch"));
  EXPECT_EQ(AUD_ERR_DEF, Aud_Load("nosuch"));
}

TEST_F(AuditTest, PlainSaveWritesThreeUtf16CopiesThatLoadBack) {
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  sys->watchdogs = 7;
  sys->lastUnforcedReboot = -5;
  ASSERT_EQ(0, Aud_Save("system"));
  ASSERT_EQ(0, Aud_Flush("system"));
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(Exists("system." + std::to_string(i) + ".xml")) << i;
  }
  EXPECT_FALSE(Exists(".system.0.xml"));
  // Wiping the live record means 7 and -5 can only come back from disk. The pointer stays good,
  // because loading fills the same record in place.
  memset(sys, 0, sizeof *sys);
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(7u, sys->watchdogs);
  EXPECT_EQ(-5, sys->lastUnforcedReboot);
}

TEST_F(AuditTest, DamagedOrMissingFirstCopyLoadsTheNextAndLogsWhich) {
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  sys->traps = 3;
  Aud_Save("system");
  Aud_Flush("system");
  Damage("system.0.xml");
  sys->traps = 0;
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(3u, sys->traps);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("loaded from copy 1"));

  // A missing copy is passed over just as a damaged one is, so copy 2 alone still restores the
  // record.
  unlink(AudPath("system.0.xml").c_str());
  unlink(AudPath("system.1.xml").c_str());
  sys->traps = 0;
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(3u, sys->traps);
}

TEST_F(AuditTest, EveryCopyDamagedKeepsTheFilesAsideLogsAndLoadsDefaults) {
  // The defaults name only maint_reboots. After the fallback that field is 4 and traps is 0, which
  // shows that the 9 left in memory is not mixed into the result.
  testenv::WriteFile(roots.data("prod/aud/defaults/core/system.txt"),
                     "# RTDT Data Type SystemAudit\r\nmaint_reboots = 4\r\n");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  sys->traps = 9;
  Aud_Save("system");
  Aud_Flush("system");
  for (int i = 0; i < 3; i++) Damage("system." + std::to_string(i) + ".xml");
  // Falling back to a defaults file counts as a successful load; AUD_ERR_NOTHING is for the case
  // where there is no such file either.
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(0u, sys->traps);
  EXPECT_EQ(4u, sys->maint_reboots);
  int aside = 0;
  // Damaged copies are renamed, not deleted. This keeps their content and frees the normal names
  // for the next save.
  for (auto& e : std::filesystem::directory_iterator(roots.user("aud/save"))) {
    if (e.path().filename().string().find(".damaged.") != std::string::npos) aside++;
  }
  EXPECT_EQ(3, aside);
  EXPECT_FALSE(Exists("system.0.xml"));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("AUDIT DAMAGED"));
}

TEST_F(AuditTest, NoCopiesAndNoDefaultsIsMinusSixWithAZeroRecordAndNoAlarm) {
  // Copies that never existed are not damage: the load reports AUD_ERR_NOTHING and leaves a zero
  // record, but writes no alarm to the log.
  EXPECT_EQ(AUD_ERR_NOTHING, Aud_Load("io_umc_conn"));
  EXPECT_EQ(0, static_cast<IoUmcConnAudit*>(Aud_GetRecord("io_umc_conn"))->umc.disconnects);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("AUDIT DAMAGED"));
}

TEST_F(AuditTest, ResetToDefaultsWithoutDefaultFileZeroesAndSaves) {
  auto* c = static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  c->board.disconnects = 12;
  ASSERT_EQ(0, Aud_ResetToDefaults("io_connections"));
  EXPECT_EQ(0, c->board.disconnects);
  Aud_Flush(nullptr);
  // This 5 is never saved, so reading 0 afterwards proves that the reset itself wrote the zeroed
  // record.
  c->board.disconnects = 5;
  ASSERT_EQ(0, Aud_Load("io_connections"));
  EXPECT_EQ(0, c->board.disconnects);
}

TEST_F(AuditTest, LaterSavesCoverEarlierOnesAndTheNewestStateIsOnDisk) {
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  // No flush comes between the 200 saves, so many can be waiting together. Whatever is merged or
  // skipped, the last state must be the one that stays on disk.
  for (uint32_t i = 1; i <= 200; i++) {
    sys->watchdogs = i;
    ASSERT_EQ(0, Aud_Save("system"));
  }
  ASSERT_EQ(0, Aud_Flush(nullptr));
  sys->watchdogs = 0;
  for (int copy = 0; copy < 3; copy++) {
    // Every copy holds the last state: no older save finished after a newer one.
    std::string only = "system." + std::to_string(copy) + ".xml";
    // The other two copies are moved away so that the load has to use this one; otherwise a good
    // copy 0 would hide a stale copy 1 or 2.
    for (int other = 0; other < 3; other++) {
      if (other != copy)
        rename(AudPath("system." + std::to_string(other) + ".xml").c_str(),
               AudPath("hold" + std::to_string(other)).c_str());
    }
    ASSERT_EQ(0, Aud_Load("system"));
    EXPECT_EQ(200u, sys->watchdogs) << copy;
    // The names go back before the next pass, which needs its own copy in place.
    for (int other = 0; other < 3; other++) {
      if (other != copy)
        rename(AudPath("hold" + std::to_string(other)).c_str(),
               AudPath("system." + std::to_string(other) + ".xml").c_str());
    }
  }
}

TEST_F(AuditTest, SecureAuditWritesOnlyHiddenCopiesAndRoundTrips) {
  AddSecure("sec_sys", "SystemAudit");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  sys->watchdogs = 41;
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Exists(".sec_sys." + std::to_string(i) + ".xml"));
  EXPECT_FALSE(Exists("sec_sys.0.xml"));
  // Nothing of the record is readable in the copy.
  EXPECT_EQ(std::string::npos, testenv::ReadFile(AudPath(".sec_sys.0.xml")).find("watchdogs"));
  sys->watchdogs = 0;
  ASSERT_EQ(0, Aud_Load("sec_sys"));
  EXPECT_EQ(41u, sys->watchdogs);
  // The secure calls do not convert a plain audit; they refuse it with AUD_ERR_FOLDER.
  EXPECT_EQ(AUD_ERR_FOLDER, Aud_SaveSecure("system"));
  EXPECT_EQ(AUD_ERR_FOLDER, Aud_LoadSecure("system"));
}

// The install opened through another spelling of its path: a symbolic link to it, or a root
// relative to the working folder. The file layer's categories are built from it again.
void OpenInstallAs(const std::string& root) {
  // The order matters: the old categories are dropped first, and the new root must be set before
  // FileAccess_InitCategories builds paths from it.
  FileAccess_Reset();
  FileAccess_SetInstallRoot(root.c_str());
  FileAccess_InitCategories();
}

TEST_F(AuditTest, SecureAuditHoldsThroughALinkAndARelativeRoot) {
  AddSecure("sec_sys", "SystemAudit");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  sys->watchdogs = 31;
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  testenv::TempDir elsewhere;
  const std::string link = elsewhere.path() + "/install";
  ASSERT_EQ(0, symlink(roots.install().c_str(), link.c_str()));
  // The working folder belongs to the whole process, so it is kept here and put back after the
  // loop.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The install path is cut at its last slash: /a/b/install would give the parent /a/b and the
  // base install, which is a valid relative root while the parent is the working folder.
  const std::string parent = roots.install().substr(0, roots.install().rfind('/'));
  const std::string base = roots.install().substr(roots.install().rfind('/') + 1);
  struct Spelling {
    const char* what;
    std::string folder;  // the working folder
    std::string root;
  } spellings[] = {
      {"symbolic link", cwd, link},
      {"relative root", parent, base},
      {"relative through the link", elsewhere.path(), "./install/"},
      {"the install itself", cwd, roots.install()},
  };
  uint32_t value = 31;
  // Each row reads what the row before it saved: the link reads 31 and saves 32, the relative root
  // reads 32 and saves 33, and so on. A key that depended on the spelling would fail at the first
  // change of row.
  for (const Spelling& s : spellings) {
    ASSERT_EQ(0, chdir(s.folder.c_str())) << s.what;
    OpenInstallAs(s.root);
    sys->watchdogs = 0;
    EXPECT_EQ(0, Aud_Load("sec_sys")) << s.what;
    EXPECT_EQ(value, sys->watchdogs) << s.what;
    // A save through this spelling reads back through the next.
    sys->watchdogs = ++value;
    ASSERT_EQ(0, Aud_Save("sec_sys")) << s.what;
    ASSERT_EQ(0, Aud_Flush("sec_sys")) << s.what;
  }
  ASSERT_EQ(0, chdir(cwd));
  OpenInstallAs(roots.install());
  // The loads could also succeed from a later copy, so the log is checked to show that no copy was
  // refused on the way.
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("AUDIT DAMAGED"));
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("is damaged"));
}

// A hidden copy as earlier versions sealed it: the key's context was the audit's path as the
// save folder was spelled, under its own salt.
std::string EarlierSecureCopy(const char* type, const void* record, const std::string& keyPath) {
  void* text = nullptr;
  int textLength = 0;
  // EXPECT is used throughout this helper because the ASSERT macros need a function that returns
  // void.
  EXPECT_EQ(0, FileAccess_RenderRecord(type, record, 0, 0, &text, &textLength));
  const uint8_t* table = nullptr;
  int tableLength = 0;
  EXPECT_EQ(0, CryptoKeyTableGet(&table, &tableLength));
  static const char kSalt[] = "velmora secure audit v2";
  uint8_t key[32];
  EXPECT_EQ(0, CryptoDeriveKeyHkdf(table, tableLength, kSalt, sizeof kSalt - 1, keyPath.data(),
                                   static_cast<int>(keyPath.size()), key, 32));
  // Sealing makes the data longer by CRYPTO_GCM_OVERHEAD bytes, so the output must have room for
  // them beyond the text.
  std::vector<uint8_t> sealed(static_cast<size_t>(textLength) + CRYPTO_GCM_OVERHEAD);
  EXPECT_EQ(0, CryptoSealAesGcm(key, text, textLength, sealed.data()));
  MMS_Free(text);
  // The encoder is told to allocate with malloc, so its result goes to free, while rendered
  // records go back through MMS_Free.
  char* base64 = CryptoBase64Encode(sealed.data(), static_cast<int>(sealed.size()), malloc);
  const std::string whole = base64;
  free(base64);
  AudFormatBuf buf;
  memset(&buf, 0, sizeof buf);
  buf.cipherLen = textLength;
  buf.textLen = static_cast<int32_t>(whole.size());
  // The record's text field may be too short for the Base64 text, and snprintf then cuts it. It
  // only serves to get the surrounding XML; the full text is put between the tags below.
  snprintf(buf.text, sizeof buf.text, "%s", whole.c_str());
  void* xml = nullptr;
  int xmlLength = 0;
  EXPECT_EQ(0, FileAccess_RenderRecord("AudFormatBuf", &buf, 0, 1, &xml, &xmlLength));
  std::string copy(static_cast<const char*>(xml), static_cast<size_t>(xmlLength));
  MMS_Free(xml);
  const size_t at = copy.find("<text>") + 6;
  copy.replace(at, copy.find("</text>") - at, whole);  // the whole text, as the store writes it
  return copy;
}

TEST_F(AuditTest, ACopySealedTheEarlierWayLoadsOnceAndIsSavedAgain) {
  AddSecure("sec_sys", "SystemAudit");
  SystemAudit old;
  memset(&old, 0, sizeof old);
  old.traps = 17;
  old.watchdogs = 4;
  const std::string folder = roots.user("aud/save");
  DirCreate(folder.c_str(), 1);
  // The key path has neither the leading dot nor a copy number, so one key and one sealed text
  // serve all three files.
  const std::string copy = EarlierSecureCopy("SystemAudit", &old, folder + "/sec_sys.xml");
  for (int i = 0; i < 3; i++) {
    const std::string path = AudPath(".sec_sys." + std::to_string(i) + ".xml");
    ASSERT_EQ(0, FileAccess_SaveFile("AUD_SAVE", path.c_str(), copy.data(),
                                     static_cast<int>(copy.size())));
  }
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  ASSERT_EQ(0, Aud_Load("sec_sys")) << testenv::ReadGameLog();
  EXPECT_EQ(17u, sys->traps);
  EXPECT_EQ(4u, sys->watchdogs);
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("audit 'sec_sys' was sealed under its folder's path"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("is damaged")) << log;
  // The load has already queued the new save by itself; the flush only waits for it.
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  // Every copy was written again, under the key that no spelling of the path changes.
  for (int i = 0; i < 3; i++) {
    const std::string path = AudPath(".sec_sys." + std::to_string(i) + ".xml");
    void* bytes = nullptr;
    int length = 0;
    ASSERT_EQ(0,
              FileAccess_LoadPath("AUD_SAVE", path.c_str(), &bytes, &length, nullptr, nullptr, 0));
    // The files must no longer hold the bytes planted above, which shows that all three were
    // replaced and not just the one that was loaded.
    EXPECT_NE(copy, std::string(static_cast<const char*>(bytes), static_cast<size_t>(length))) << i;
    MMS_Free(bytes);
  }
  testenv::TempDir elsewhere;
  const std::string link = elsewhere.path() + "/install";
  ASSERT_EQ(0, symlink(roots.install().c_str(), link.c_str()));
  // Through the link the folder's path is spelled differently, so a key made from that spelling
  // would not open the copies. The load works and does not log the earlier form again.
  OpenInstallAs(link);
  testenv::TruncateGameLog();
  memset(sys, 0, sizeof *sys);
  ASSERT_EQ(0, Aud_Load("sec_sys"));
  EXPECT_EQ(17u, sys->traps);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("sealed under")) << "loaded once only";
  OpenInstallAs(roots.install());
}

// No copy opens (another cabinet's key table): the copies are kept aside, the books start from
// the defaults and one line names the audit.
TEST_F(AuditTest, SecureCopiesThatNoKeyOpensAreKeptAsideAndTheResetIsLogged) {
  AddSecure("sec_sys", "SystemAudit");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  sys->traps = 8;
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  static const char kOther[] = "some other cabinet's key table";
  // The copies were sealed under the previous table, so now none of the three opens although the
  // files are intact.
  CryptoKeyTableSet(kOther, sizeof kOther);
  testenv::TruncateGameLog();
  // With no defaults file for this audit the load ends in AUD_ERR_NOTHING, and the record is
  // zeroed instead of keeping the 8 in memory.
  EXPECT_EQ(AUD_ERR_NOTHING, Aud_Load("sec_sys"));
  EXPECT_EQ(0u, sys->traps);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Exists(".sec_sys." + std::to_string(i) + ".xml")) << i;
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos,
            log.find("AUDIT DAMAGED: no saved copy of audit 'sec_sys' could be read; its books "
                     "were reset to zero"))
      << log;
  // The first and the last match being at the same place means the line was logged once, not once
  // per copy. The check before it rules out that both searches found nothing.
  EXPECT_EQ(log.find("AUDIT DAMAGED: no saved"), log.rfind("AUDIT DAMAGED: no saved")) << log;
}

TEST_F(AuditTest, FileTestReportIsASecureAuditOfTheDataSet) {
  ASSERT_NE(nullptr, Aud_GetDef("stat_f"));
  EXPECT_EQ(1, Aud_GetDef("stat_f")->secure);
  EXPECT_EQ(136u, RTDT_GetTypeSize(&gRTDTParser, "FileTestFailAudit"));
  // The text starts 8 bytes into the record and takes 128, which makes the 136 checked above.
  // Filling 127 of them leaves the final zero byte as the terminator.
  char* report = static_cast<char*>(Aud_GetRecord("stat_f")) + 8;
  memset(report, 'r', 127);
  ASSERT_EQ(0, Aud_SaveSecure("stat_f"));
  Aud_Flush("stat_f");
  memset(report, 0, 128);
  ASSERT_EQ(0, Aud_Load("stat_f"));
  EXPECT_EQ(std::string(127, 'r'), std::string(report));
}

TEST_F(AuditTest, LargestSecureRecordRoundTripsWhole) {
  // Full serial and firmware texts and large counters: the Base64 text is far over the
  // 1023 characters the copy's record holds.
  AddSecure("sec_guns", "IoIrtrackAudit");
  auto* ir = static_cast<IoIrtrackAudit*>(Aud_GetRecord("sec_guns"));
  // Values near both ends of the 32-bit range take the most digits, which makes the rendered text
  // long and tests the signs too.
  ir->events[0] = -2147483647;
  ir->events[1] = 2147483647;
  for (int g = 0; g < 2; g++) {
    // Each gun gets its own letter, A or B, so records swapped between the guns would show in the
    // comparison.
    memset(ir->guns[g].serial, 'A' + g, 31);
    memset(ir->guns[g].firmware, 'x', 31);
    for (int e = 0; e < 15; e++) ir->guns[g].events[e] = -1000000000 - e;
  }
  // This has to be a copy of the struct, since the pointer leads to the live record that is wiped
  // before the load.
  IoIrtrackAudit expected = *ir;
  ASSERT_EQ(0, Aud_Save("sec_guns"));
  ASSERT_EQ(0, Aud_Flush("sec_guns"));
  std::string copy = testenv::ReadFile(AudPath(".sec_guns.0.xml"));
  size_t start = copy.find("<text>"), end = copy.find("</text>");
  ASSERT_NE(std::string::npos, start);
  // The 6 is the length of the opening tag, so only the Base64 text itself is measured.
  EXPECT_GT(end - start - 6, 1023u);
  memset(ir, 0, sizeof *ir);
  ASSERT_EQ(0, Aud_Load("sec_guns"));
  EXPECT_EQ(0, memcmp(&expected, ir, sizeof expected));
}

TEST_F(AuditTest, SecureCopiesNeedTheKeyTableAndDamagedOnesFallThrough) {
  AddSecure("sec_sys", "SystemAudit");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  sys->traps = 8;
  Aud_Save("sec_sys");
  Aud_Flush("sec_sys");
  Damage(".sec_sys.0.xml");
  sys->traps = 0;
  ASSERT_EQ(0, Aud_Load("sec_sys"));
  EXPECT_EQ(8u, sys->traps);

  // Another key table cannot read the copies; without one nothing is saved.
  static const char kOther[] = "some other cabinet's key table";
  CryptoKeyTableSet(kOther, sizeof kOther);
  sys->traps = 0;
  EXPECT_EQ(AUD_ERR_NOTHING, Aud_Load("sec_sys"));
  EXPECT_EQ(0u, sys->traps);
  CryptoKeyTableClear();
  // The lack of a key is reported by Aud_Save itself, so a caller learns of it without waiting for
  // a flush.
  EXPECT_EQ(AUD_ERR_CIPHER, Aud_Save("sec_sys"));
}

// Every plain copy is what the record save writes for the record (terminator included).
TEST_F(AuditTest, PlainCopiesAreTheRecordSavesBytes) {
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  sys->watchdogs = 77;
  ASSERT_EQ(0, Aud_Save("system"));
  ASSERT_EQ(0, Aud_Flush("system"));
  const std::string direct = AudPath("direct.xml");
  ASSERT_EQ(0, FileAccess_SaveRecord("AUD_SAVE", direct.c_str(), "SystemAudit", sys, 1));
  const std::string bytes = testenv::ReadFile(direct);
  // UTF-16 text ends in a terminator of two zero bytes. The length is given explicitly because a
  // string built from the bare literal would stop at its first zero and be empty.
  EXPECT_EQ(std::string("\0\0", 2), bytes.substr(bytes.size() - 2));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(bytes, testenv::ReadFile(AudPath("system." + std::to_string(i) + ".xml"))) << i;
  }
}

// The caller's thread only queues: no file is flushed on it.
static pthread_t gCaller;
// Atomic because the hook runs on whichever thread does the saving, while the test reads the
// totals on its own thread.
static std::atomic<int> gSyncsOnCaller, gSyncs;
static void CountSyncs(int step, const char*) {
  // The hook is called at several steps of each file, so the others are passed over to count one
  // sync per copy.
  if (step != FILESAVE_STEP_SYNCED) return;
  gSyncs++;
  if (pthread_equal(pthread_self(), gCaller)) gSyncsOnCaller++;
}

TEST_F(AuditTest, SavesFlushNothingOnTheCallersThread) {
  AddSecure("sec_sys", "SystemAudit");
  gCaller = pthread_self();
  gSyncs = gSyncsOnCaller = 0;
  // The hook is shared by the whole process. It is removed only after the flush, when both saves
  // have finished and can no longer be missed.
  FileSetSaveStepHook(CountSyncs);
  ASSERT_EQ(0, Aud_Save("system"));
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush(nullptr));
  FileSetSaveStepHook(nullptr);
  // Two audits with three copies each make 6 syncs. This total also shows that the hook really
  // ran, without which the zero below would prove nothing.
  EXPECT_EQ(6, gSyncs.load());
  EXPECT_EQ(0, gSyncsOnCaller.load());
}

// Secure copies are sealed afresh on every save and anything changed in them is refused.
TEST_F(AuditTest, SecureCopiesDifferOnEverySaveAndAFlippedBitIsDamage) {
  AddSecure("sec_sys", "SystemAudit");
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("sec_sys"));
  sys->traps = 5;
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  const std::string first = testenv::ReadFile(AudPath(".sec_sys.0.xml"));
  ASSERT_EQ(0, Aud_Save("sec_sys"));
  ASSERT_EQ(0, Aud_Flush("sec_sys"));
  const std::string second = testenv::ReadFile(AudPath(".sec_sys.0.xml"));
  EXPECT_NE(first, second);

  // One bit of the ciphertext flipped (the Base64 text stays valid): the tag does not verify.
  const size_t start = second.find("<text>") + 6;
  const size_t end = second.find("</text>");
  ASSERT_LT(start, end);
  std::string text = second.substr(start, end - start);
  std::vector<uint8_t> sealed(text.size());
  // EVP_DecodeBlock counts padding as data: a text ending in two equals signs gives a length 2 too
  // high, with zero bytes at the end.
  const int n = EVP_DecodeBlock(sealed.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<int>(text.size()));
  ASSERT_GT(n, 40);
  // Skipping the nonce and 20 bytes more puts the change inside the sealed data, and the length
  // check above makes sure the index exists.
  sealed[CRYPTO_GCM_NONCE + 20] ^= 0x04;
  std::vector<char> encoded(text.size() + 4);
  // The padding is taken off the length again, so encoding gives the same number of characters and
  // the same ending. The file then differs only by the flipped bit, not by its size.
  EVP_EncodeBlock(reinterpret_cast<uint8_t*>(encoded.data()), sealed.data(),
                  n - static_cast<int>(std::count(text.end() - 2, text.end(), '=')));
  std::string flipped = second;
  flipped.replace(start, end - start, encoded.data());
  ASSERT_EQ(second.size(), flipped.size());
  testenv::WriteFile(AudPath(".sec_sys.0.xml"), flipped);
  testenv::TruncateGameLog();
  sys->traps = 0;
  ASSERT_EQ(0, Aud_Load("sec_sys"));
  EXPECT_EQ(5u, sys->traps);
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("copy '" + AudPath(".sec_sys.0.xml") +
                                        "' of audit "
                                        "'sec_sys' is damaged"))
      << log;
  EXPECT_NE(std::string::npos, log.find("loaded from copy 1")) << log;
}

// A data set whose audit records are larger than the program's: the store does not start, says
// so, and nothing is read into the program's records.
TEST_F(AuditTest, LargerAudDefInTheDataSetStopsTheStoreCleanly) {
  const std::string header = roots.data("prod/headers/core_rtdt_datatypes.h");
  std::string text = testenv::ReadFile(header);
  // Matching the end of the struct along with the member makes sure that the edit lands in AudDef.
  const size_t at = text.find("    char reserved[32];\n} AudDef;");
  ASSERT_NE(std::string::npos, at);
  text.replace(at, strlen("    char reserved[32];"), "    char reserved[96];");
  testenv::WriteFile(header, text);
  Aud_Reset();
  CoreRTDT_Shutdown();
  ASSERT_EQ(0, CoreRTDT_Init());
  // The 64 bytes added to reserved bring the type to 172. Checking this first proves that the
  // restarted parser read the edited header, so the failure below has the intended cause.
  ASSERT_EQ(172u, RTDT_GetTypeSize(&gRTDTParser, "AudDef"));
  testenv::TruncateGameLog();
  EXPECT_NE(0, Aud_Init());
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("record type AudDef has 172 bytes")) << log;
  EXPECT_NE(std::string::npos, log.find("the game runs without audits")) << log;
  // The failed start leaves no definitions behind, so callers get the same answers as for an
  // unknown audit.
  EXPECT_EQ(nullptr, Aud_GetRecord("system"));
  EXPECT_EQ(AUD_ERR_DEF, Aud_Save("system"));
}

// Temporary files that a killed save left behind go when the store starts; others stay.
TEST_F(AuditTest, StartUpRemovesTemporaryFilesOfEndedSaves) {
  DirCreate(roots.user("aud/save").c_str(), 1);
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Waiting also reaps the child; until then its process id would still exist and the file would
  // look as if it belonged to a running save.
  waitpid(child, nullptr, 0);  // a process id that is surely gone
  const std::string stale = AudPath("system.0.xml.tmp" + std::to_string(child) + ".3");
  // This file carries the test's own process id, which is alive, so start-up must leave it alone.
  // The third name contains .tmp but no process id and must stay as well.
  const std::string live = AudPath("system.1.xml.tmp" + std::to_string(getpid()) + ".4");
  const std::string other = AudPath("notes.tmp.txt");
  for (const auto& f : {stale, live, other}) testenv::WriteFile(f, "x");
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  EXPECT_FALSE(FileExists(stale.c_str()));
  EXPECT_TRUE(FileExists(live.c_str()));
  EXPECT_TRUE(FileExists(other.c_str()));
}

// The child: saves the audit with a growing counter and reports each save once all three
// copies are on disk; it is killed at a random step of a random save.
static int gStepsLeft;
// Counts hook calls down and kills the process when the count runs out: with 1 the first step is
// the last. SIGKILL cannot be caught, so no clean-up runs, much as in a power cut.
static void KillAtStep(int, const char*) {
  if (--gStepsLeft <= 0) kill(getpid(), SIGKILL);
}

TEST_F(AuditTest, KilledWriterNeverLeavesAnOlderOrDefaultAudit) {
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  // A complete save before the first round means there is always a good audit to return to.
  sys->watchdogs = 1;
  Aud_Save("system");
  Aud_Flush(nullptr);
  Aud_Shutdown();  // no writer threads across fork
  std::mt19937 random(1234);
  // The highest counter known to be on disk. It is the lower limit for what a load may return
  // after a kill.
  uint32_t completed = 1;
  const int kRounds = 300;
  for (int round = 0; round < kRounds; round++) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Up to 40 steps reach into the third save, so the kill can fall inside a copy, between copies
    // or between saves.
    const int steps = 1 + static_cast<int>(random() % 40);  // 5 steps per copy, 15 per save
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      alarm(30);  // a child that hangs ends instead of holding the test
      gStepsLeft = steps;
      FileSetSaveStepHook(KillAtStep);
      for (uint32_t v = completed + 1; v < completed + 100; v++) {
        sys->watchdogs = v;
        Aud_Save("system");
        if (v % 2 == 0)
          Aud_Flush("system");  // odd saves may be covered by the next one
        else
          continue;
        // The value is sent only after the flush, so what the parent reads is surely on disk. A
        // save killed before this point may be there too but is not promised.
        if (write(fds[1], &v, sizeof v) != sizeof v) _exit(3);
      }
      _exit(4);  // never reached: every save passes the hook 15 times
    }
    // The parent must close its own writing end, or the read loop would never see the end of the
    // pipe after the child dies.
    close(fds[1]);
    uint32_t v;
    while (read(fds[0], &v, sizeof v) == sizeof v) completed = v;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Checking for SIGKILL itself also catches a child that was ended by the alarm or that left
    // through one of its exits.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << round;
    sys->watchdogs = 0;
    ASSERT_EQ(0, Aud_Load("system")) << round;
    // Greater is allowed because a later save may have reached a copy before it was reported.
    // Smaller would mean that a finished save was lost.
    ASSERT_GE(sys->watchdogs, completed) << round;
    // The next child counts on from what is really on disk, so its first value is newer than that
    // of any copy the load accepted.
    completed = sys->watchdogs;
  }
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("AUDIT DAMAGED"));
}

}  // namespace

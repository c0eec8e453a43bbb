/*
 * Checks files against a manifest that gives a size, a hex digest, a locale and a language for a
 * path. The fixture installs key material and three callbacks, and has helpers that build manifest
 * lines and write them enciphered into the maps folder, from which the loader reads them. The
 * callbacks read the globals below, so a test can change the locale or language between two checks
 * without loading the manifest again. Loading needs the key material first and returns -1 without
 * it.
 */
#include "core/filetest.h"
#include "core/filelookup.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/cipher.h"
#include "core/digest.h"
#include "core/fileaccess.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

std::string gLocale;
std::string gLanguage;
std::vector<std::string> gLocaleLanguages;  // the current locale's
// An empty global stands for "nothing set": the callback then gives null, so clear() is enough to
// take a setting away.
const char* Locale() { return gLocale.empty() ? nullptr : gLocale.c_str(); }
const char* Language() { return gLanguage.empty() ? nullptr : gLanguage.c_str(); }
// A place past the end gives null, so a short list will do: with {"english"}, place 0 is "english"
// and place 1 null. An empty string inside the list comes back as an empty string, not as null.
const char* LocaleLanguage(int i) {
  return i >= 0 && i < (int)gLocaleLanguages.size() ? gLocaleLanguages[i].c_str() : nullptr;
}

class FileTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast keeps the low eight bits: i = 36 gives 255 and i = 37 gives 262, stored as 6.
    for (int i = 0; i < 512; i++) tableA[i] = (uint8_t)(i * 7 + 3);
    for (int i = 0; i < 256; i++) tableB[i] = (uint8_t)(i * 13 + 1);
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)(i + 100);
    for (int i = 0; i < 16; i++) iv[i] = (uint8_t)(i + 200);
    // The arrays are members of the fixture, so they stay valid through the whole test body;
    // TearDown withdraws them before they go.
    FileAccess_SetFileTestKeys(key, iv, tableA, tableB);
    *FileAccess_GetServices() = FileAccessServices{Language, Locale, LocaleLanguage};
    gLocale = "en_US";
    gLanguage = "english";
    gLocaleLanguages = {"english"};
    mkdir(roots.data("maps").c_str(), 0755);
  }
  void TearDown() override {
    *FileAccess_GetServices() = FileAccessServices{};
    FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);
  }
  // A manifest line for a file with the given content.
  std::string Line(const std::string& path, const std::string& content,
                   const std::string& locale = "", const std::string& language = "") {
    uint8_t digest[FILETEST_DIGEST_SIZE];
    // EXPECT, not ASSERT, because a fatal assertion returns without a value and does not compile
    // in a function that returns a string.
    EXPECT_EQ(0,
              FileAccess_FileTestDigest(path.c_str(), content.data(), (int)content.size(), digest));
    // Two hex digits a byte plus the closing zero: 41 characters hold a digest of up to 20 bytes.
    char hex[41];
    CryptoHexEncode(digest, FILETEST_DIGEST_SIZE, hex, sizeof hex, 0);
    return path + "," + std::to_string(content.size()) + "," + hex + "," + locale + "," + language +
           "\n";
  }
  // Writes a manifest file (compressed and enciphered) into the manifest folder.
  void WriteManifest(const std::string& name, const std::string& text) {
    // The plain text is staged in a folder of its own, so the loader does not meet it in maps.
    testenv::TempDir plain;
    testenv::WriteFile(plain / "m.txt", text);
    ASSERT_EQ(0, CryptoZipEncryptFile(key, iv, (plain / "m.txt").c_str(),
                                      roots.data("maps/" + name).c_str(), 1));
  }
  testenv::DataRoots roots;
  uint8_t tableA[512], tableB[256], key[32], iv[16];
};

TEST_F(FileTestTest, ChecksSizeAndDigest) {
  const std::string good = roots.data("good.bin"), longer = roots.data("longer.bin"),
                    changed = roots.data("changed.bin"), other = roots.data("locale.bin"),
                    lang = roots.data("lang.bin"), nodigest = roots.data("nodigest.bin");
  const std::string content = "released data\n";
  // All six start out equal; the four rewritten below then differ from what the manifest says,
  // while good and nodigest still match it.
  for (const auto& p : {good, longer, changed, other, lang, nodigest}) {
    testenv::WriteFile(p, content);
  }
  // 15 bytes against the 14 listed, so the size alone gives it away.
  testenv::WriteFile(longer, content + "x");
  // Still 14 bytes, like the two "other content" files, so the size agrees and the digest has to
  // tell them apart.
  testenv::WriteFile(changed, "RELEASED DATA\n");
  testenv::WriteFile(other, "other content\n");
  testenv::WriteFile(lang, "other content\n");
  WriteManifest("a.map", Line(good, content) + Line(longer, content) + Line(changed, content) +
                             Line(other, content, "de_DE") + Line(lang, content, "", "german") +
                             nodigest + ",14,,,\n");
  // The dot name keeps this manifest out of the load. hidden.bin itself is not written, so a
  // listed entry would fail to load instead of giving FILETEST_NOT_LISTED.
  WriteManifest(".hidden", Line(roots.data("hidden.bin"), "x"));
  // A file that cannot be read as a manifest does not fail the load, which still returns 0.
  testenv::WriteFile(roots.data("maps/garbage"), "not a manifest");
  ASSERT_EQ(0, FileAccess_LoadFileTestManifest(roots.data("maps").c_str()));

  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(good.c_str(), nullptr));
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(good.c_str(), content.data()));
  EXPECT_EQ(FILETEST_SIZE_MISMATCH, FileAccess_FileTest(longer.c_str(), nullptr));
  EXPECT_EQ(FILETEST_DIGEST_MISMATCH, FileAccess_FileTest(changed.c_str(), nullptr));
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(other.c_str(), nullptr));  // another locale
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(lang.c_str(), nullptr));   // another language
  // The size is right, but an entry with an empty digest counts as no entry.
  EXPECT_EQ(FILETEST_NOT_LISTED, FileAccess_FileTest(nodigest.c_str(), nullptr));
  EXPECT_EQ(FILETEST_NOT_LISTED, FileAccess_FileTest(roots.data("hidden.bin").c_str(), nullptr));
  EXPECT_EQ(FILETEST_NULL_PATH, FileAccess_FileTest(nullptr, nullptr));

  // The locale and language entries are tested when they match.
  gLocale = "de_DE";
  EXPECT_EQ(FILETEST_DIGEST_MISMATCH, FileAccess_FileTest(other.c_str(), nullptr));
  gLocale.clear();
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(other.c_str(), nullptr));  // no locale
  // A language entry is tested when the locale lists its language, chosen or not, in any of
  // its eight places.
  struct {
    std::vector<std::string> languages;
    int result;
  } const kLanguages[] = {
      {{"english", "german"}, FILETEST_DIGEST_MISMATCH},
      {{"french", "", "", "", "", "", "", "german"}, FILETEST_DIGEST_MISMATCH},
      {{"english", "french"}, FILETEST_PASSED},
      {{"German"}, FILETEST_PASSED},
      {{}, FILETEST_PASSED},
  };
  // The chosen language stays "english" throughout. Names compare with case, so "German" does not
  // match, and empty places before the eighth do not end the search.
  for (const auto& c : kLanguages) {
    gLocaleLanguages = c.languages;
    EXPECT_EQ(c.result, FileAccess_FileTest(lang.c_str(), nullptr)) << &c - kLanguages;
  }
  gLocaleLanguages = {"german"};
  gLanguage.clear();  // nothing chosen yet
  EXPECT_EQ(FILETEST_DIGEST_MISMATCH, FileAccess_FileTest(lang.c_str(), nullptr));

  // A file removed after the manifest was read: the load's code.
  remove(good.c_str());
  // The entry is still in memory; otherwise the result would be FILETEST_NOT_LISTED.
  EXPECT_EQ(-2, FileAccess_FileTest(good.c_str(), nullptr));
}

TEST_F(FileTestTest, ManifestLinesAndKeys) {
  const std::string path = roots.data("twice.bin");
  testenv::WriteFile(path, "second");
  // A later line for the same path replaces the earlier one; a last line without line feed
  // still counts.
  EXPECT_EQ(2, FileAccess_AddFileTestLines((Line(path, "first!") + Line(path, "second")).c_str()));
  // Both texts are 6 bytes long, so the digest alone shows which line is in force. The count of 2
  // above is of lines, not of different paths.
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(path.c_str(), nullptr));
  std::string last = Line(path, "first!");
  last.pop_back();
  EXPECT_EQ(1, FileAccess_AddFileTestLines(last.c_str()));
  EXPECT_EQ(FILETEST_DIGEST_MISMATCH, FileAccess_FileTest(path.c_str(), nullptr));
  // Over-long fields are cut, never overrun.
  std::string longLine = std::string(400, 'p') + ",1," + std::string(80, 'a') + "," +
                         std::string(100, 'l') + "," + std::string(100, 'g') + "\n";
  EXPECT_EQ(1, FileAccess_AddFileTestLines(longLine.c_str()));
  // The stored path was cut, so the full 400 characters no longer find it, although the line was
  // counted.
  EXPECT_EQ(FILETEST_NOT_LISTED, FileAccess_FileTest(std::string(400, 'p').c_str(), nullptr));

  FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(-1, FileAccess_LoadFileTestManifest(roots.data("maps").c_str()));
  // The keys go back in so that the next -1 comes from the missing folder and not from missing
  // keys.
  FileAccess_SetFileTestKeys(key, iv, tableA, tableB);
  EXPECT_EQ(-1, FileAccess_LoadFileTestManifest(roots.data("no-such-folder").c_str()));
}

TEST_F(FileTestTest, KeyFileSuppliesTheKeyMaterial) {
  const std::string path = roots.data("good.bin");
  testenv::WriteFile(path, "released");
  WriteManifest("a.map", Line(path, "released"));
  // Withdrawn after the manifest is written; otherwise the loads below would work with the keys
  // from SetUp.
  FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);

  testenv::TempDir dir;
  // The key file is the four parts end to end: 32 + 16 + 512 + 256 = 816 bytes.
  std::string bytes(reinterpret_cast<char*>(key), 32);
  bytes.append(reinterpret_cast<char*>(iv), 16);
  bytes.append(reinterpret_cast<char*>(tableA), 512);
  bytes.append(reinterpret_cast<char*>(tableB), 256);
  const std::string keys = dir / "keys.bin", shortFile = dir / "short.bin";
  testenv::WriteFile(keys, bytes);
  testenv::WriteFile(shortFile, bytes.substr(1));
  // An accepted mode, so the 815-byte file is refused for its length.
  chmod(shortFile.c_str(), 0600);
  chmod(keys.c_str(), 0640);  // others of the group may read it: refused
  EXPECT_EQ(-3, FileAccess_LoadFileTestKeyFile(keys.c_str()));
  EXPECT_EQ(-6, FileAccess_LoadFileTestKeyFile(shortFile.c_str()));
  // A refused key file leaves no key material installed, so the manifest still cannot be loaded.
  EXPECT_EQ(-1, FileAccess_LoadFileTestManifest(roots.data("maps").c_str()));
  chmod(keys.c_str(), 0600);
  ASSERT_EQ(0, FileAccess_LoadFileTestKeyFile(keys.c_str()));
  ASSERT_EQ(0, FileAccess_LoadFileTestManifest(roots.data("maps").c_str()));
  EXPECT_EQ(FILETEST_PASSED, FileAccess_FileTest(path.c_str(), nullptr));
}

}  // namespace

/*
 * Sets up the locale, translation and adjustment state a localisation test runs on, and lets a
 * test replace the data files as plain text. SetUp loads no locale, so files written or removed
 * before localizationInit or Restart are the ones that get read. Adjustment saves are queued, so
 * TearDown and ReloadAdjustments flush the queue before they drop any state.
 */
#include "tests/ui/localization_fixture.h"

#include <filesystem>

#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/savequeue.h"
#include "stores/adjust.h"
#include "tests/support/testenv.h"
#include "ui/localization.h"

namespace locfix {

void LocalizationTest::SetUp() {
  OperatorDataTest::SetUp();
  localizationReset();
  ASSERT_EQ(0, Adj_Init());
  *FileAccess_GetServices() = FileAccessServices{
      localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
  DateGetServices()->dateOrder = localizationGetDateOrder;
  testenv::TruncateGameLog();
}

void LocalizationTest::TearDown() {
  SaveQueue_Flush(nullptr, 0);
  localizationReset();
  DateGetServices()->dateOrder = nullptr;
  OperatorDataTest::TearDown();
}

void LocalizationTest::WriteLocale(const std::string& file, int id,
                                   const std::vector<std::string>& languages,
                                   const std::string& more) {
  // The extra lines go last, so a field repeated there replaces the one written here: with "name =
  // CAPITALS" in them the file's own name is not the one loaded.
  std::string text = "# RTDT Data Type Locale\nname = " + file + "\ncode = code_" + file +
                     "\nid = " + std::to_string(id) + "\n";
  for (size_t i = 0; i < languages.size(); i++) {
    text += "languages[" + std::to_string(i) + "].string = " + languages[i] + "\n";
  }
  testenv::WriteFile(roots.data("prod/locales/" + file), text + more);
}

void LocalizationTest::RemoveLocales() {
  std::filesystem::remove_all(roots.data("prod/locales"));
  std::filesystem::create_directories(roots.data("prod/locales"));
}

void LocalizationTest::WriteTranslation(const std::string& language, const std::string& file,
                                        const std::string& bytes) {
  testenv::WriteFile(roots.data("prod/translation/" + language + "/" + file), bytes);
}

void LocalizationTest::ReloadAdjustments() {
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  Adj_Reset();
  ASSERT_EQ(0, Adj_Init());
}

void LocalizationTest::Restart(int slot) {
  localizationReset();
  ReloadAdjustments();
  ASSERT_EQ(0, localizationInit(static_cast<uint8_t>(slot)));
  ASSERT_EQ(0, localizationInitLanguages());
}

int LocalizationTest::LogCount(const std::string& text) {
  const std::string log = testenv::ReadGameLog();
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

// Each byte is widened, not decoded: "A" becomes 41 00. A multi-byte UTF-8 character would come
// out as several units, so pass single-byte characters only.
std::string Utf16(const std::string& text) {
  std::string out = "\xff\xfe";
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace locfix

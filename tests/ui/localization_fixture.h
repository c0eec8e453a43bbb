// A temporary install folder with the project's data set (locales, translations, record types,
// the adjustment definitions), the adjustments store loaded from it and bound to the
// localisation as the game binds it, and the file layer asking the localisation for its
// language and locale. Every test starts with an empty localisation and an empty game log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/operator_data.h"

namespace locfix {

class LocalizationTest : public opdata::OperatorDataTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes prod/locales/<file>: a Locale record with these fields and languages (and any further
  // "path = value" lines).
  void WriteLocale(const std::string& file, int id, const std::vector<std::string>& languages,
                   const std::string& more = "");
  // Removes every locale file of the data set.
  void RemoveLocales();
  // Writes prod/translation/<language>/<file>.
  void WriteTranslation(const std::string& language, const std::string& file,
                        const std::string& bytes);
  // The adjustments forgotten and loaded again once every queued save is written.
  void ReloadAdjustments();
  // The next start of the game: the localisation and the adjustments forgotten and loaded again
  // (saved values included), then localizationInit (slot) and localizationInitLanguages.
  void Restart(int slot);
  // How often text occurs in the game log.
  static int LogCount(const std::string& text);
};

// The UTF-16 little-endian form of 8-bit text, with its byte-order mark.
std::string Utf16(const std::string& text);

}  // namespace locfix

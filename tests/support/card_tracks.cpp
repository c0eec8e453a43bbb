/*
 * Builds track texts from the fields of an OwnCard. Both tracks share the class text and the
 * numbers with their check digit, and track 1 adds a verification text that OwnCardDigest makes
 * from the same fields.
 */
#include "tests/support/card_tracks.h"

#include <stdio.h>

#include "io/cardrecord.h"

namespace iotest {

char LuhnDigit(const std::string& digits) {
  int sum = 0;
  bool twice = true;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, twice = !twice) {
    int d = *it - '0';
    // Doubling starts at the rightmost digit, because the check digit will stand to its right.
    // "18" gives 7 + 1 = 8, so its check digit is 2.
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return (char)('0' + (10 - sum % 10) % 10);
}

std::string WithLuhn(const std::string& digits) { return digits + LuhnDigit(digits); }

static std::string ClassText(const OwnCard& c) {
  if (!c.entity) return std::string(1, c.cls);
  return c.cls == '<' ? "&lt;" : c.cls == '>' ? "&gt;" : std::string(1, c.cls);
}

static std::string Numbers(const OwnCard& c) {
  const std::string body = c.serial + c.code1 + c.code2 + c.code3;
  // The marker counts towards the check digit but is not returned; the callers put it before the
  // class.
  return body + LuhnDigit("7314" + body);
}

std::string OwnTrack1(const OwnCard& c) {
  const std::string numbers = Numbers(c);
  Track1Fields f = {};
  snprintf(f.serial, sizeof f.serial, "%s", c.serial.c_str());
  snprintf(f.code1, sizeof f.code1, "%s", c.code1.c_str());
  snprintf(f.code2, sizeof f.code2, "%s", c.code2.c_str());
  snprintf(f.code3, sizeof f.code3, "%s", c.code3.c_str());
  f.check[0] = numbers.back();
  char verify[CARD_OWN_VERIFY_LENGTH + 1] = "";
  if (OwnCardDigest(&f, verify) != 0) snprintf(verify, sizeof verify, "%026d", 0);
  std::string text = verify;
  // Either branch changes the first character, so the text is sure to differ.
  if (!c.goodVerify) text[0] = text[0] == 'a' ? 'b' : 'a';
  return "%P7314" + ClassText(c) + text + "^" + numbers + "0?";
}

std::string OwnTrack2(const OwnCard& c) { return ";7314" + ClassText(c) + Numbers(c) + "0?"; }

}  // namespace iotest

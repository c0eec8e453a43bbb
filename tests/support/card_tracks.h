// Track texts for card tests: payment card numbers completed with their Luhn digit, and the
// system's own cards (player, operator, promo) with their check digit and, on track 1, the
// verification text made under the key table the test installed.
#pragma once
#include <string>

namespace iotest {

// The Luhn check digit of a digit text.
char LuhnDigit(const std::string& digits);
// digits followed by its Luhn check digit.
std::string WithLuhn(const std::string& digits);

struct OwnCard {
  char cls = '<';  // '<' player, ':' operator, '>' promo
  std::string serial = "123456789";
  std::string code1 = "001", code2 = "002", code3 = "003";
  bool goodVerify = true;  // false: a verification text that does not match
  bool entity = false;     // the class as "&lt;" / "&gt;", as the payment terminal sends it
};

// The track texts with sentinels ("%P...?", ";...?"), marker "7314".
std::string OwnTrack1(const OwnCard& card);
std::string OwnTrack2(const OwnCard& card);

}  // namespace iotest

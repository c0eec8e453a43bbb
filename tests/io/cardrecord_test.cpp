/*
 * Track texts go through the decoders, and the tests check what ends up in the single record that
 * CardRecordGet hands out. That record is shared: results of one track stay in place until
 * CardRecordClear, which lets track 2 rely on a verified track 1 read before it. Payment numbers
 * are judged by length, network, check digit and expiry, own cards by marker, class and a
 * verification text that needs the key table. The last tests feed broken and randomly edited texts
 * and check the masking used for logs.
 */
#include "io/cardrecord.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>

#include "core/cipher.h"
#include "tests/support/card_tracks.h"

namespace {

using iotest::OwnCard;
using iotest::OwnTrack1;
using iotest::OwnTrack2;
using iotest::WithLuhn;

class CardRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const uint8_t kKeys[64] = {7, 3, 1, 4, 9, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    ASSERT_EQ(0, CryptoKeyTableSet(kKeys, sizeof kKeys));
    // Null sets the marker back to the built-in one, which the OwnCard texts carry; a marker left
    // by another test would make them foreign.
    CardSetOwnMarker(nullptr);
    CardRecordClear(CardRecordGet());
  }
  void TearDown() override { CryptoKeyTableClear(); }
  CardRecord* r = CardRecordGet();
};

TEST_F(CardRecordTest, PaymentNumbersByLengthNetworkAndLuhn) {
  // WithLuhn adds the check digit, so 18 typed digits become 19, which is accepted, while 20 and
  // 11 give -2. Network 2 covers numbers from 2221 through 2720: 272099 still belongs to it,
  // 272100 gives -1 with network 0.
  const struct {
    std::string number;
    int result;
    int network;
  } cases[] = {
      {WithLuhn("411111111111111111"), 0, 1},    // 19 digits
      {WithLuhn("4111111111"), -2, 0},           // 11
      {WithLuhn("4111111111111111111"), -2, 0},  // 20
      {WithLuhn("222100000000000"), 0, 2},
      {WithLuhn("272099999999999"), 0, 2},
      {WithLuhn("272100000000000"), -1, 0},
      {WithLuhn("530000000000000"), 0, 2},
      {WithLuhn("601100000000000"), 0, 4},
      {WithLuhn("340000000000000"), 0, 3},
      {WithLuhn("360000000000000"), -1, 0},
      {"4111111111111112", -1, 1},  // wrong check digit
      {"41111111111x1111", -1, 1},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a check that left the output alone would show. The
    // network is set even for a refused number, such as 1 with a wrong check digit.
    int32_t network = -7;
    EXPECT_EQ(c.result, PaymentCardCheck(c.number.c_str(), &network)) << c.number;
    EXPECT_EQ(c.network, network) << c.number;
  }
}

// A payment card is good through the last day of its month.
TEST_F(CardRecordTest, ExpiryRefusesBadTextsAndHoldsThroughTheLastDay) {
  // The text is year then month: months 13 and 00 give -2, a non-digit or a missing character
  // gives -1.
  EXPECT_EQ(-2, CardExpiryCheckAt("2613", 0));
  EXPECT_EQ(-2, CardExpiryCheckAt("2600", 0));
  EXPECT_EQ(-1, CardExpiryCheckAt("26a2", 0));
  EXPECT_EQ(-1, CardExpiryCheckAt("261", 0));
  struct tm t = {};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  const time_t newYear = mktime(&t);
  EXPECT_EQ(0, CardExpiryCheckAt("2612", newYear - 60));  // 31 December, 23:59
  EXPECT_EQ(-3, CardExpiryCheckAt("2612", newYear));
  t = {};
  t.tm_year = 2028 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  EXPECT_EQ(0, CardExpiryCheckAt("2802", mktime(&t)));  // the leap day of a card of February
}

TEST_F(CardRecordTest, PaymentTrack1GivesNameExpiryAndNetwork) {
  const std::string number = WithLuhn("411111111111111");
  // The name splits at its marks: surname up to the slash, first name up to the space, middle name
  // up to the dot, then the title. Expiry, service code and the rest follow the second caret.
  CardDecodeTrack1(("%B" + number + "^DOE/JOHN A.MR^4912101123456?").c_str());
  EXPECT_EQ(1, r->track1Valid);
  EXPECT_EQ(CARD_TYPE_CREDIT, r->cardType);
  EXPECT_EQ(1, r->network);
  EXPECT_EQ(number, r->accountNumber);
  EXPECT_STREQ("DOE", r->surname);
  EXPECT_STREQ("JOHN", r->firstName);
  EXPECT_STREQ("A", r->middleName);
  EXPECT_STREQ("MR", r->title);
  EXPECT_STREQ("4912", r->expiry);
  EXPECT_STREQ("101", r->serviceCode);
  EXPECT_STREQ("123456", r->discretionary);

  // A number beginning with 59 has a country code before the name.
  CardDecodeTrack1("%B5900000000000000^840ROE/ANN^4912101?");
  EXPECT_STREQ("ROE", r->surname);
  EXPECT_STREQ("ANN", r->firstName);
  EXPECT_EQ(0, r->track1Valid);  // 59 belongs to no network

  // Track 2 alone fills the record.
  CardRecordClear(r);
  CardDecodeTrack2((";" + number + "=4912101999?").c_str());
  EXPECT_EQ(1, r->track2Valid);
  EXPECT_STREQ("4912", r->expiry);
  // No clear before this one: the decode itself has to take back the track2Valid set just above.
  CardDecodeTrack2((";" + number + "=0001101999?").c_str());  // expired
  EXPECT_EQ(0, r->track2Valid);
}

// However long the name, the fields after it are read after its closing '^'; the name's texts
// come from its first 27 characters.
TEST_F(CardRecordTest, PaymentTrack1ReadsTheFieldsAfterANameOfAnyLength) {
  const std::string number = WithLuhn("411111111111111");
  // "DOE/" takes 4 of the 27 characters, so 23 letters of the first name are the limit and the
  // 24th is dropped. In the last row HUBERT ends at character 25 and the cut falls into the middle
  // name.
  const struct {
    std::string name, surname, firstName;
  } cases[] = {
      {"DOE/" + std::string(22, 'J'), "DOE", std::string(22, 'J')},  // 26 characters
      {"DOE/" + std::string(23, 'J'), "DOE", std::string(23, 'J')},  // 27
      {"DOE/" + std::string(24, 'J'), "DOE", std::string(23, 'J')},  // 28
      {"DOE/" + std::string(36, 'J'), "DOE", std::string(23, 'J')},  // 40
      {"WOLFESCHLEGELSTEIN/HUBERT BLAINE", "WOLFESCHLEGELSTEIN", "HUBERT"},
  };
  for (const auto& c : cases) {
    CardRecordClear(r);
    CardDecodeTrack1(("%B" + number + "^" + c.name + "^4912101123456?").c_str());
    EXPECT_EQ(1, r->track1Valid) << c.name;
    EXPECT_STREQ(c.surname.c_str(), r->surname) << c.name;
    EXPECT_STREQ(c.firstName.c_str(), r->firstName) << c.name;
    EXPECT_STREQ("4912", r->expiry) << c.name;
    EXPECT_STREQ("101", r->serviceCode) << c.name;
    EXPECT_STREQ("123456", r->discretionary) << c.name;
  }
}

TEST_F(CardRecordTest, OwnCardFieldsMoveOnForAnEntityClass) {
  OwnCard card;
  card.entity = true;
  Track1Fields f1;
  // The entity stands for one class character but is longer in the text, so a parser with fixed
  // offsets would read serial and codes from the wrong places.
  ParseTrack1Fields(OwnTrack1(card).c_str(), &f1);
  EXPECT_STREQ("<", f1.classChar);
  EXPECT_STREQ("123456789", f1.serial);
  EXPECT_STREQ("003", f1.code3);
  Track2Fields f2;
  ParseTrack2Fields(OwnTrack2(card).c_str(), &f2);
  EXPECT_STREQ("<", f2.classChar);
  EXPECT_STREQ("123456789", f2.serial);
  EXPECT_STREQ("002", f2.code2);
  EXPECT_EQ(0, OwnCardTrack2(&f2, r));
  EXPECT_EQ(1, r->track2Valid);
}

// Operator and promo cards open menus and give credit: they need the matching verification
// text; a player card keeps being taken on its numbers.
TEST_F(CardRecordTest, OnlyPlayerCardsAreTakenWithoutAMatchingVerificationText) {
  const struct {
    char cls;
    bool goodVerify;
    int track1Valid;
    int verified;
  } cases[] = {{'<', true, 1, 1},  {'<', false, 1, 0}, {':', true, 1, 1},
               {':', false, 0, 0}, {'>', true, 1, 1},  {'>', false, 0, 0}};
  for (const auto& c : cases) {
    OwnCard card;
    card.cls = c.cls;
    card.goodVerify = c.goodVerify;
    // The record is carried over from the previous row, so a refused card has to reset track1Valid
    // and verified itself.
    CardDecodeTrack1(OwnTrack1(card).c_str());
    EXPECT_EQ(c.track1Valid, r->track1Valid) << c.cls << c.goodVerify;
    EXPECT_EQ(c.verified, r->verified) << c.cls << c.goodVerify;
    // The serial is stored even when the card is refused, so readers of the record must go by the
    // valid flags first.
    EXPECT_EQ(123456789u, r->serial);
    // Track 2 has no verification text: only with a verified track 1 of the same card.
    CardDecodeTrack2(OwnTrack2(card).c_str());
    EXPECT_EQ(c.cls == '<' || c.goodVerify ? 1 : 0, r->track2Valid) << c.cls << c.goodVerify;
  }
  OwnCard op;
  op.cls = ':';
  CardRecordClear(r);
  CardDecodeTrack2(OwnTrack2(op).c_str());
  EXPECT_EQ(0, r->track2Valid);

  // Another marker makes the card a stranger's; a wrong check digit is refused.
  CardSetOwnMarker("1111");
  CardDecodeTrack1(OwnTrack1(OwnCard()).c_str());
  EXPECT_EQ(0, r->track1Valid);
  CardSetOwnMarker(nullptr);
  std::string t2 = OwnTrack2(OwnCard());
  // The check digit is third from the end; adding 1, with 9 turning into 0, makes sure it is wrong
  // while still being a digit.
  t2[t2.size() - 3] = t2[t2.size() - 3] == '9' ? '0' : (char)(t2[t2.size() - 3] + 1);
  CardRecordClear(r);
  CardDecodeTrack2(t2.c_str());
  EXPECT_EQ(0, r->track2Valid);
}

TEST_F(CardRecordTest, VerificationNeedsTheKeyTable) {
  CryptoKeyTableClear();
  CardDecodeTrack1(OwnTrack1(OwnCard()).c_str());
  EXPECT_EQ(1, r->track1Valid);  // a player card still
  EXPECT_EQ(0, r->verified);
}

TEST_F(CardRecordTest, MalformedTrackTextsAreRefusedWithoutHarm) {
  const std::string number = WithLuhn("411111111111111");
  const std::string cases[] = {
      "",
      "%",
      "%B",
      std::string(300, '%'),
      "%B" + std::string(200, '4') + "^A/B^4912101?",
      "%B" + number + "^" + std::string(100, 'N') + "4912101?",  // no end to the name
      "%B" + number + "^DOE/JOHN^49",
      "%B" + number,
      "B" + number + "^DOE/JOHN^4912101",  // no sentinels
      "%B4111x11111111111^DOE/JOHN^4912101?",
      "%B" + number + "^DOE/JOHN^49a2101?",
      "%P7314<abc",
      "%P7314:" + std::string(26, 'a') + "^12345",
      "%P7314<" + std::string(26, 'a') + "^1234567890120030040",
      "%P7314&lt",
      ";7314<12345",
      ";7314<abcdefghi0010020030?",
      ";" + number,
      ";" + number + "=",
      ";=4912101?",
      std::string(127, ';'),
  };
  for (const std::string& t : cases) {
    CardRecordClear(r);
    CardDecodeTrack1(t.c_str());
    CardDecodeTrack2(t.c_str());
    EXPECT_EQ(0, r->track1Valid) << t;
    EXPECT_EQ(0, r->track2Valid) << t;
    EXPECT_LT(strlen(r->track1Raw), sizeof r->track1Raw);
  }
  std::mt19937 random(34);
  const std::string seeds[] = {OwnTrack1(OwnCard()), OwnTrack2(OwnCard()),
                               "%B" + number + "^DOE/JOHN A.MR^4912101123456?",
                               ";" + number + "=4912101999?"};
  for (int i = 0; i < 4000; i++) {
    std::string t = seeds[i % 4];
    const int edits = 1 + (int)(random() % 4);
    for (int e = 0; e < edits; e++) {
      // The position may equal the length: that appends on an insert, and the other two edits skip
      // it.
      const size_t at = random() % (t.size() + 1);
      switch (random() % 3) {
        case 0:
          // The range is 1 to 255; a zero would end the text early at c_str.
          if (at < t.size()) t[at] = (char)(1 + random() % 255);
          break;
        case 1:
          if (at < t.size()) t.erase(at, 1);
          break;
        default: t.insert(at, 1, "^=?<&;%/. 09"[random() % 12]); break;
      }
    }
    CardRecordClear(r);
    CardDecodeTrack1(t.c_str());
    CardDecodeTrack2(t.c_str());
    // An edited text may still be a good card, so the valid flags aren't checked, just that the
    // fields end within their buffers.
    ASSERT_LT(strlen(r->accountNumber), sizeof r->accountNumber);
    ASSERT_LT(strlen(r->discretionary), sizeof r->discretionary);
  }
}

TEST_F(CardRecordTest, LogTextsShowNumbersAsFirstSixAndLastFourAndNoTracks) {
  char out[512];
  CardMaskForLog(
      "<CardNum>4111111111111111</CardNum><Track1Data>%B41^DOE/J^49?</Track1Data>"
      "<TxnAmt>12.50</TxnAmt><InvoiceId>12345678901</InvoiceId>",
      out, sizeof out);
  // Of 16 digits the first 6 and last 4 stay and 6 become stars; the 14 characters of track data
  // turn into 14 stars. The 11-digit invoice id is left as it is.
  EXPECT_EQ("<CardNum>411111******1111</CardNum><Track1Data>" + std::string(14, '*') +
                "</Track1Data><TxnAmt>12.50</TxnAmt><InvoiceId>12345678901</InvoiceId>",
            std::string(out));
  // A size of 8 leaves 7 characters and the terminating zero; masking holds when the text is cut,
  // and for a number without tags.
  CardMaskForLog("4111111111111111", out, 8);
  EXPECT_STREQ("411111*", out);
}

}  // namespace

// Card swipes decoded: the CardRecord that both card readers (the USB stripe readers and the
// payment terminal) fill, the track-text decoding of the system's own cards (player, operator,
// promo) and of payment cards (ISO/IEC 7813 tracks, network by prefix, Luhn check digit,
// expiry), and the masking that keeps card numbers and track texts out of the logs.
//
// The own-card marker is a setting; the verification key and IV are mixed from the file
// layer's key table (core/cipher.h), never held by the program.
// Depends on: core/cipher, core/digest, core/clock (the wall clock for expiry), core/gamelog.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <time.h>

enum {
  CARD_TYPE_UNKNOWN = -1,
  CARD_TYPE_PLAYER = 0,
  CARD_TYPE_OPERATOR = 1,
  CARD_TYPE_PROMO = 2,
  CARD_TYPE_GIFT = 3,
  CARD_TYPE_CREDIT = 4,
};

// Issuer networks of payment cards (by number prefix).
enum {
  CARD_NET_NONE = 0,
  CARD_NET_VISA = 1,      // 4
  CARD_NET_MASTER = 2,    // 51-55, 2221-2720
  CARD_NET_AMEX = 3,      // 34, 37
  CARD_NET_DISCOVER = 4,  // 6011, 64, 65
  CARD_NET_JCB = 5,       // 35
};

enum {
  CARD_TRACK_SIZE = 128,  // a track text: 127 characters and the terminator
  CARD_OWN_VERIFY_LENGTH = 26,
  CARD_DISCRETIONARY_MAX = 78,
  CARD_NUMBER_MAX = 19,
};

// Error codes shared by the card and JAMMA drivers.
enum {
  CARD_ERR_NO_MEMORY = -9097,
};

// A decoded swipe: one of the system's own cards or a payment card; tracks 1 and 2 only.
struct CardRecord {
  int32_t track1Valid;
  int32_t track2Valid;
  int32_t cardType;  // CARD_TYPE_*
  uint32_t serial;   // own card: 9 digits
  uint32_t code1;    // own card: 3 digits each
  uint32_t code2;
  uint32_t code3;
  char verifyText[32];  // own card: the 26-character verification text of track 1
  int32_t verified;     // own card: 1 when the verification text matched
  int32_t network;      // CARD_NET_*
  char firstName[32];
  char surname[32];
  char middleName[32];
  char title[32];
  char accountNumber[32];
  char expiry[8];  // YYMM
  char serviceCode[8];
  char discretionary[128];
  char track1Raw[128];
  char track2Raw[128];
};
static_assert(sizeof(CardRecord) == 628, "CardRecord layout");
static_assert(offsetof(CardRecord, verifyText) == 28, "CardRecord layout");
static_assert(offsetof(CardRecord, accountNumber) == 196, "CardRecord layout");
static_assert(offsetof(CardRecord, track2Raw) == 500, "CardRecord layout");

// The fixed fields of an own card's track text, each a short terminated text.
struct Track1Fields {
  char formatCode[2];
  char marker[5];
  char classChar[2];  // '<', ':' or '>' (an "&lt;"/"&gt;" entity already turned into its char)
  char verify[CARD_OWN_VERIFY_LENGTH + 1];
  char serial[10];
  char code1[4];
  char code2[4];
  char code3[4];
  char check[2];
};
struct Track2Fields {
  char marker[5];
  char classChar[2];
  char serial[10];
  char code1[4];
  char code2[4];
  char code3[4];
  char check[2];
};

// The shared record (one instance, filled by the readers' polls on the game thread).
CardRecord* CardRecordGet();
void CardRecordClear(CardRecord* record);

// The own-card marker (four digits). Null or anything but four digits restores the default.
void CardSetOwnMarker(const char* marker);
const char* CardGetOwnMarker();

// '<' for "&lt;", '>' for "&gt;" at text (width 4 into *width), else the character (width 1).
char TrackEntityChar(const char* text, int* width);

// Split an own card's track text into its fields (a field missing from a short text is empty).
void ParseTrack1Fields(const char* text, Track1Fields* fields);
void ParseTrack2Fields(const char* text, Track2Fields* fields);
// Own-card tests: -1 when the text is not an own card's (nothing changed), else 0 with the
// record's track flag set or cleared.
int OwnCardTrack1(const Track1Fields* fields, CardRecord* record);
int OwnCardTrack2(const Track2Fields* fields, CardRecord* record);
// 1 when the check digit fits marker, serial and codes (Luhn), else 0.
int OwnCardCheckDigit(const char* marker, uint32_t serial, uint32_t code1, uint32_t code2,
                      uint32_t code3, int checkDigit);
// The verification text of track-1 fields (26 lower-case hex digits and the terminator): 0, or
// -1 without a key table (or a digest or cipher failure).
int OwnCardDigest(const Track1Fields* fields, char out[CARD_OWN_VERIFY_LENGTH + 1]);

// Payment-card checks. PaymentCardCheck: 0 valid; -2 not 12 to 19 characters; -1 no network or
// a failed Luhn check (network out gets the network found).
int PaymentCardCheck(const char* number, int32_t* network);
// YYMM: 0 valid, -1 not four digits, -2 month outside 01-12, -3 expired (the card is good up to
// the end of its month: it expires at local midnight starting the next month).
int CardExpiryCheck(const char* yymm);
int CardExpiryCheckAt(const char* yymm, time_t now);
// The cardholder name after the number's '^': the index just after its closing '^'.
int ParseCardholderName(CardRecord* record, const char* text);

// Decoding of a track text into the shared record, as the stripe readers' poll does it.
void CardDecodeTrack1(const char* text);
void CardDecodeTrack2(const char* text);

// Masking for log lines: every run of 12 to 19 digits keeps its first 6 and last 4 digits
// (the rest becomes '*'); the text of an element whose name holds "Track" (XML) becomes '*'s.
// The result is always terminated within size.
void CardMaskForLog(const char* text, char* out, size_t size);

// "CARD LIB: <text>" in the game log (text formatted into at most 2048 bytes).
void CardLibLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Memory of the card drivers: MemAllocCard and its free.
void* CardMemAlloc(size_t size);
void CardMemFree(void* block);

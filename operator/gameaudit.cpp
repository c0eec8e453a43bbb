/*
 * Keeps the game's own audits and works out the ticket payout from the adjustments. The game
 * reports starts, wins, floors, coins and play time; each report changes a stored record in place
 * and saves it, mostly in the audit of the map type that gServices names at that moment. The
 * payout functions turn difficulty, game cost and ticket value into tickets per game, and the
 * escrow update compares that with what was recently paid. The text callbacks read the same
 * records back for the operator pages, which GameAudDiagInit installs after checking the record
 * layouts.
 */
#include "operator/gameaudit.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/gamelog.h"
#include "datatypes/rtdtcore.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/currency.h"
#include "operator/pagetext.h"
#include "ui/textformat.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/videotests.h"
#include "operator/redemption.h"
#include "ui/translation.h"

namespace {

GameAuditServices gServices;

const wchar_t kUnavailable[] = L"Unavailable";

// The audit of a map type: "GameplayGeneral" / "Floors" for 1, with the digit for 2 to 5.
bool AuditName(const char* base, int mapType, char* out, size_t size) {
  // A map type outside the range is refused and out is not written. This is how a map type of 0
  // ends up recording nothing.
  if (mapType < 1 || mapType > GAME_MAP_TYPES) return false;
  if (mapType == 1) {
    snprintf(out, size, "%s", base);
  } else {
    snprintf(out, size, "%s%d", base, mapType);
  }
  return true;
}

// Finds the record of a map type and also hands back its name, which the caller needs for Aud_Save
// after changing the record. Null when the map type is out of range or the record does not exist.
template <class T>
T* MapAudit(const char* base, int mapType, char* name, size_t size) {
  if (!AuditName(base, mapType, name, size)) return nullptr;
  return static_cast<T*>(Aud_GetRecord(name));
}

// Without the service the map type is 0, which AuditName refuses, so the per-map counters stay
// unchanged.
int MapType() { return gServices.floorMapType ? gServices.floorMapType() : 0; }
int TargetEndFloor() { return gServices.targetEndFloor ? gServices.targetEndFloor() : 0; }

// Changes the current map type's GameplayGeneral audit and saves it.
template <class Fn>
void UpdateGeneral(Fn change) {
  char name[AUD_NAME_MAX];
  GameplayGeneralAudit* a =
      MapAudit<GameplayGeneralAudit>("GameplayGeneral", MapType(), name, sizeof name);
  if (!a) return;
  change(a);
  Aud_Save(name);
}

// Each step of difficulty takes 5 points off the payout: setting 0 gives 60 percent, setting 4
// gives 40. From 12 on the result is 0 or less, which TicketsAt and AudPayoutTest replace by 40.
int PercentPoints() { return 60 - 5 * Adj_GetInt("gameplay", "setDifficulty"); }

// The game's cost in stored money units.
int64_t CostUnits() {
  // A cost supplied by the service takes precedence over the "gameCost" adjustment.
  const float cost =
      gServices.realCost ? gServices.realCost() : Adj_GetFloat("playerCost", "gameCost");
  return CurrencyToUnits(cost);
}

// Tickets per game at pct percent: trunc(pct / 100 x cost / ticket value), the money counted in
// whole units so that an exact payout stays exact.
int TicketsAt(long double pct, const char* caller) {
  if (pct <= 0) {
    GameLog("%s(): Bad value (tgtPct = %d)! Forcing 40%% payout!\n", caller, static_cast<int>(pct));
    pct = 40;
  }
  const int64_t cost = CostUnits();
  const int value = Adj_GetInt("tickets", "ticketValue");
  const int divisor = Adj_GetDivisor("tickets", "ticketValue");
  if (value <= 0 || divisor <= 0) {
    GameLog("%s(): Bad value (tktVal = %d)! Forcing ticket value to 1/100 of play cost!\n", caller,
            value);
    // Without a usable ticket value a ticket is taken as a hundredth of the cost. The cost then
    // cancels out and the percentage itself is the number of tickets, 45 percent giving 45, but a
    // game that costs nothing must still give none.
    if (cost <= 0) {
      GameLog("%s(): Bad value (cost = %lld)! No tickets per game!\n", caller,
              static_cast<long long>(cost));
      return 0;
    }
    // pct / 100 x cost / (cost / 100)
    return static_cast<int>(truncl(pct));
  }
  // The whole product is formed before the one division, so no rounding creeps in between. With
  // pct 40, a cost of 100 units, a ticket value of 2 and both divisors 100, this is 40 x 100 x 100
  // / (100 x 100 x 2) = 20 tickets.
  const long double tickets =
      pct * static_cast<long double>(cost) * divisor / (100.0L * CurrencyMoneyDivisor() * value);
  // The limit is tested before the conversion, because converting a floating value that does not
  // fit into an int is undefined.
  if (tickets >= INT32_MAX) return INT32_MAX;
  return static_cast<int>(truncl(tickets));
}

// The field of a value key of an audit of the given record type (see PageValueAudit).
bool ValueField(const char* key, const char* type, char* field, int size) {
  // The audit name found in the key is dropped: the callers choose the record by map type, not by
  // key.
  char audit[AUD_NAME_MAX];
  return PageValueAudit(key, type, audit, sizeof audit, field, size);
}

// Sum over the floors of (100 - floor) x games.
int64_t FloorPoints(const FloorsAudit* f) {
  // Two games in slot 90 and one in slot 50 give 2 x 10 + 50 = 70. The factor is widened first so
  // that large counts do not overflow the product.
  int64_t sum = 0;
  for (int i = 0; i < GAME_FLOOR_SLOTS; i++)
    sum += static_cast<int64_t>(100 - i) * f->floorCount[i];
  return sum;
}

}  // namespace

GameAuditServices* GameAuditGetServices() { return &gServices; }

void GameAudCountStart() {
  UpdateGeneral([](GameplayGeneralAudit* a) { a->Starts += 1; });
}

void GameAudSetCoinsPlaced(int coins) {
  // Stored, not added up: the pages treat this as the number of coins placed in one game and
  // multiply it by the starts.
  UpdateGeneral([coins](GameplayGeneralAudit* a) { a->coinsPlaced = coins; });
}

void GameAudCountReplay() {
  UpdateGeneral([](GameplayGeneralAudit* a) { a->Replays += 1; });
}

// Hard wins go to the "GameplayGeneral" audit whatever the current map type is.
void GameAudCountHardWin() {
  GameplayGeneralAudit* a = static_cast<GameplayGeneralAudit*>(Aud_GetRecord("GameplayGeneral"));
  if (!a) return;
  a->HardWins += 1;
  Aud_Save("GameplayGeneral");
}

void GameAudCountWin() {
  // A win is hard from a target end floor of 75 on. On map type 2 such a win raises HardWins in
  // "GameplayGeneral" and Wins in "GameplayGeneral2".
  if (TargetEndFloor() > 74) GameAudCountHardWin();
  UpdateGeneral([](GameplayGeneralAudit* a) { a->Wins += 1; });
}

int GameAudRecordFloor(int floor) {
  const int type = MapType();
  char name[AUD_NAME_MAX];
  FloorsAudit* floors = MapAudit<FloorsAudit>("Floors", type, name, sizeof name);
  if (!floors) return 0;
  // The second remainder brings negative floors into range as well: -1 lands in the last slot
  // instead of before the array.
  floors->floorCount[((floor % GAME_FLOOR_SLOTS) + GAME_FLOOR_SLOTS) % GAME_FLOOR_SLOTS] += 1;
  const int rc = Aud_Save(name);
  // The distance from the target floor picks one of six bars: 20 and more, 11 to 19, 2 to 10, -8
  // to 1, -18 to -9, and below that. Floor 50 with a target of 45 gives 5 and so bar3.
  const int d = floor - TargetEndFloor();
  UpdateGeneral([d](GameplayGeneralAudit* a) {
    if (d > 19)
      a->bar1 += 1;
    else if (d > 10)
      a->bar2 += 1;
    else if (d > 1)
      a->bar3 += 1;
    else if (d >= -8)
      a->bar4 += 1;
    else if (d >= -18)
      a->bar5 += 1;
    else
      a->bar6 += 1;
  });
  // The result is that of saving the floors; the outcome of the second save is not reported.
  return rc;
}

// Both totals grow from game to game. The pages divide them by the starts or by each other, so
// score and shown must come from the same game.
int GameAudAddCoins(int score, int shown) {
  char name[AUD_NAME_MAX];
  GameplayGeneralAudit* a =
      MapAudit<GameplayGeneralAudit>("GameplayGeneral", MapType(), name, sizeof name);
  if (!a) return 0;
  a->coinScore += score;
  a->coinsShown += shown;
  return Aud_Save(name);
}

int GameAudAddPlayTime(char category, int plays, int seconds) {
  // The category is the index itself, not a digit character. Going through unsigned char turns a
  // negative value into a large one, -1 into 255, so the single upper check refuses it too.
  const unsigned c = static_cast<unsigned char>(category);
  GamePlayTimeAudit* a = static_cast<GamePlayTimeAudit*>(Aud_GetRecord("GamePlayTime"));
  if (!a || c >= GAME_PLAY_TIME_CATEGORIES) return 0;
  a->categories[c].numPlays += plays;
  a->categories[c].totalPlayTime += seconds;
  return Aud_Save("GamePlayTime");
}

// ---- Payout maths -----------------------------------------------------------------------------

float GetTargetPayoutPercent() { return static_cast<float>(PercentPoints()); }

// The result is a number of tickets per game at the target percentage, not an amount of money.
int GetDollarsPerTicket() { return TicketsAt(PercentPoints(), "GetDollarsPerTicket"); }

int GetDollarsPerTicketAtPct(float percent) {
  return TicketsAt(static_cast<long double>(percent), "GetDollarsPerTicketAtPct");
}

// The value of one ticket in money. When the adjustment is not above zero, a hundredth of the game
// cost stands in, the same substitute that TicketsAt uses: a cost of 1.00 gives 0.01.
double PayoutTicketValue(const char* caller) {
  const double value = Adj_GetFloat("tickets", "ticketValue");
  if (value > 0) return value;
  const int64_t cost = CostUnits();
  GameLog("%s(): Bad value (tktVal = %d)! Forcing ticket value to 1/100 of play cost!\n", caller,
          Adj_GetInt("tickets", "ticketValue"));
  return CurrencyFromUnits(cost) / 100.0;
}

int AudPayoutTest() {
  int games = Adj_GetInt("debug", "maxKittyGames");
  if (games == 0) {
    GameLog("AudPayoutTest(): Bad value (kgames = %d)! Forcing to 50!\n", games);
    games = 50;
  }
  const int off = Adj_GetInt("debug", "maxKittyPctOff");
  int pct = PercentPoints();
  // The same substitute as in TicketsAt, so the ticket count and the percentage it is divided by
  // belong together. It also keeps the divisor below from being 0.
  if (pct <= 0) {
    GameLog("AudPayoutTest(): Bad value (tgtPct = %d)! Forcing 40%% payout!\n", pct);
    pct = 40;
  }
  // T / p x o / 100 with p = pct / 100: the tickets one game is worth at a 100 % payout, o %
  // of them, times the games.
  const int64_t perGame = static_cast<int64_t>(GetDollarsPerTicket()) * off / pct;
  // The fraction is dropped per game, before multiplying. With 24 tickets at 40 percent and off =
  // 12, 24 x 12 / 40 is 7, and 50 games give 350, not 360.
  const int64_t limit = perGame * games;
  return limit > INT32_MAX ? INT32_MAX : (limit < INT32_MIN ? INT32_MIN : static_cast<int>(limit));
}

int AudEscrowUpdate(int, int) {
  EscrowAudit* e = static_cast<EscrowAudit*>(Aud_GetRecord("escrow"));
  if (!e) return 0;
  // The kitty is what the target payout would have given less what was paid. A recent count of 10
  // at 40 tickets per game is 400; with 430 recent tickets the kitty is -30, so a negative value
  // means more was paid than planned.
  const int64_t due = static_cast<int64_t>(Rdm_RecentCount()) * GetDollarsPerTicket();
  int64_t kitty = due - Rdm_RecentTickets();
  if (kitty > INT32_MAX) kitty = INT32_MAX;
  if (kitty < INT32_MIN) kitty = INT32_MIN;
  const int32_t old = e->Kitty;
  // Only a direct step from one sign to the other restarts the counter. Reaching 0 or leaving it
  // counts as one more game without a change. The old balance has to be read before it is
  // overwritten below.
  if ((old < 0 && kitty >= 1) || (old > 0 && kitty < 0)) {
    e->gamesSinceSignChange = 0;
  } else {
    e->gamesSinceSignChange += 1;
  }
  e->Kitty = static_cast<int32_t>(kitty);
  return Aud_Save("escrow");
}

float GetKittyBalance() {
  const EscrowAudit* e = static_cast<EscrowAudit*>(Aud_GetRecord("escrow"));
  // A missing record reads as a balance of 0.
  return e ? static_cast<float>(e->Kitty) : 0.0f;
}

float GetRecentPercentPaidOut() {
  const rdmRecentHistAudit_T* r =
      static_cast<rdmRecentHistAudit_T*>(Aud_GetRecord("recenthistory"));
  return r ? r->percentPaidOut : 0.0f;
}

// Map type 0 does not mean all map types here, as it does for the page texts; it gives 0.
int GameAudFloorPoints(int mapType) {
  char name[AUD_NAME_MAX];
  const FloorsAudit* f = MapAudit<FloorsAudit>("Floors", mapType, name, sizeof name);
  return f ? static_cast<int>(FloorPoints(f)) : 0;
}

int AudRecentKittyByMoney() {
  const rdmRecentHistAudit_T* r =
      static_cast<rdmRecentHistAudit_T*>(Aud_GetRecord("recenthistory"));
  if (!r) return 0;
  const long double cost = CurrencyFromUnits(CostUnits());
  const long double perGame = GetDollarsPerTicket();
  long double acc = 0;
  for (const rdmRecentHistEntry_T& e : r->entries) {
    if (!e.used) continue;
    // An entry's share of tickets follows the money it brought in, relative to the present cost.
    // With a cost of 0 the share is 0 and only the tickets won are subtracted.
    const long double ratio = cost > 0 ? e.gameMoney / cost : 0;
    // The running balance is cut to a whole number after each entry. At 40 tickets per game and a
    // cost of 1.00, an entry of 0.50 with 15 won gives 20 - 15 = 5; a following one of 1.00 with
    // 50 won gives 40 - 50 + 5 = -5.
    acc = truncl(perGame * ratio - e.ticketsWon + acc);
  }
  return static_cast<int>(acc);
}

// Widened before the multiplication by 100, which could overflow an int. The fraction is dropped,
// so 1 of 3 is 33; a b of 0 or less gives 0.
int AudPercent(int a, int b) {
  return b > 0 ? static_cast<int>(static_cast<int64_t>(a) * 100 / b) : 0;
}

// Turns the 1-based number after the prefix into a 0-based index: "Entry7" with prefix "Entry"
// gives 6. A missing prefix, a missing number and a 0 all give 0, the same as number 1.
int AudKeyIndex(const char* key, const char* prefix) {
  if (!key || !prefix) return 0;
  const char* at = strstr(key, prefix);
  if (!at) return 0;
  const long n = strtol(at + strlen(prefix), nullptr, 10);
  return n >= 1 && n <= INT32_MAX ? static_cast<int>(n - 1) : 0;
}

// ---- Page values ------------------------------------------------------------------------------

int GameplayGeneralAuditValueText(int mapType, const char* key, const wchar_t* format, wchar_t* out,
                                  int size) {
  char field[64];
  // A key that does not parse leaves the output alone, while a parsed key with an unknown field
  // ends in "Unavailable".
  if (!ValueField(key, "GameplayGeneralAudit", field, sizeof field)) return 0;
  // The audits the page reads: one map type, or all five summed.
  GameplayGeneralAudit sum;
  memset(&sum, 0, sizeof sum);
  int64_t floorPoints = 0;
  int64_t placedSum = 0;
  // Map type 0 stands for all map types and widens the loop to the full range.
  const int first = mapType == 0 ? 1 : mapType;
  const int last = mapType == 0 ? GAME_MAP_TYPES : mapType;
  for (int t = first; t <= last; t++) {
    char name[AUD_NAME_MAX];
    const GameplayGeneralAudit* g =
        MapAudit<GameplayGeneralAudit>("GameplayGeneral", t, name, sizeof name);
    const FloorsAudit* f = MapAudit<FloorsAudit>("Floors", t, name, sizeof name);
    // One missing record makes the whole value unavailable, so a partial sum is never shown as the
    // total.
    if (!g || !f) {
      PageCopy(out, size, kUnavailable);
      return 0;
    }
    // The record is added up as a plain row of 32-bit integers beginning at Starts. This holds
    // only while Starts is the first member and all the others are int32_t; a member of another
    // type would be summed wrongly.
    const int32_t* from = &g->Starts;
    int32_t* to = &sum.Starts;
    for (size_t i = 0; i < sizeof sum / sizeof(int32_t); i++) to[i] += from[i];
    floorPoints += FloorPoints(f);
    placedSum += g->coinsPlaced;
  }
  // On the page of all map types the coins placed per game are the five audits' mean.
  const int64_t placed = mapType == 0 ? placedSum / GAME_MAP_TYPES : placedSum;
  // Counters shown just as they are stored, found by exact field name. The averages and
  // percentages are worked out after this table.
  static const struct {
    const char* name;
    size_t offset;
  } kWords[] = {
      {"Starts", offsetof(GameplayGeneralAudit, Starts)},
      {"Replays", offsetof(GameplayGeneralAudit, Replays)},
      {"Wins", offsetof(GameplayGeneralAudit, Wins)},
      {"HardWins", offsetof(GameplayGeneralAudit, HardWins)},
      {"bar1", offsetof(GameplayGeneralAudit, bar1)},
      {"bar2", offsetof(GameplayGeneralAudit, bar2)},
      {"bar3", offsetof(GameplayGeneralAudit, bar3)},
      {"bar4", offsetof(GameplayGeneralAudit, bar4)},
      {"bar5", offsetof(GameplayGeneralAudit, bar5)},
      {"bar6", offsetof(GameplayGeneralAudit, bar6)},
  };
  for (const auto& w : kWords) {
    if (strcmp(field, w.name) == 0) {
      int32_t v;
      memcpy(&v, reinterpret_cast<const char*>(&sum) + w.offset, sizeof v);
      return localizationFormatChecked(out, size, format, "i", v);
    }
  }
  const int starts = sum.Starts;
  if (strcmp(field, "AvgFloor") == 0) {
    // The weighted floor sum per started game: 70 points over 3 starts give 23.33. The divisor is
    // the number of starts, not of floors recorded.
    return localizationFormatChecked(out, size, format, "f",
                                     starts < 1 ? 0.0 : static_cast<double>(floorPoints) / starts);
  }
  if (strcmp(field, "AvgCoins") == 0) {
    return localizationFormatChecked(
        out, size, format, "f", starts < 1 ? 0.0 : static_cast<double>(sum.coinScore) / starts);
  }
  if (strcmp(field, "AvgCoinsPctShown") == 0) {
    return localizationFormatChecked(
        out, size, format, "i", sum.coinsShown < 1 ? 0 : AudPercent(sum.coinScore, sum.coinsShown));
  }
  if (strcmp(field, "AvgCoinsPctTotal") == 0) {
    // All coins placed over all starts, against the coins scored: 200 placed, 10 starts and a
    // score of 500 give 50000 / 2000 = 25 percent. The total is used as divisor only when both
    // factors are at least 1.
    const int64_t total = placed * starts;
    const int pct = (placed < 1 || starts < 1)
                        ? 0
                        : static_cast<int>(static_cast<int64_t>(sum.coinScore) * 100 / total);
    return localizationFormatChecked(out, size, format, "i", pct);
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

int FloorsAuditText(int mapType, const char* key, const wchar_t* format, wchar_t* out, int size) {
  char field[64];
  if (!ValueField(key, "FloorsAudit", field, sizeof field)) return 0;
  char* end = nullptr;
  const long n = strtol(field, &end, 10);
  // The whole field has to be a number within the slots, so an empty field or "12a" is refused.
  // Field numbers start at 1 and slots at 0: field "1" shows slot 0.
  if (end == field || *end != '\0' || n < 1 || n > GAME_FLOOR_SLOTS) {
    PageCopy(out, size, kUnavailable);
    return 0;
  }
  int64_t count = 0;
  const int first = mapType == 0 ? 1 : mapType;
  const int last = mapType == 0 ? GAME_MAP_TYPES : mapType;
  for (int t = first; t <= last; t++) {
    char name[AUD_NAME_MAX];
    const FloorsAudit* f = MapAudit<FloorsAudit>("Floors", t, name, sizeof name);
    if (!f) {
      PageCopy(out, size, kUnavailable);
      return 0;
    }
    count += f->floorCount[n - 1];
  }
  return localizationFormatChecked(out, size, format, "i", static_cast<int>(count));
}

int EscrowAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  char audit[AUD_NAME_MAX], field[64];
  // Here the record is the one named in the key, unlike the map type texts, which ignore that
  // name.
  if (!PageValueAudit(key, "EscrowAudit", audit, sizeof audit, field, sizeof field)) return 0;
  const EscrowAudit* e = static_cast<EscrowAudit*>(Aud_GetRecord(audit));
  if (!e || strcmp(field, "Kitty") != 0) {
    PageCopy(out, size, kUnavailable);
    return 0;
  }
  return localizationFormatChecked(out, size, format, "i", e->Kitty);
}

int GamePlayTimeAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  const GamePlayTimeAudit* a = static_cast<GamePlayTimeAudit*>(Aud_GetRecord("GamePlayTime"));
  if (!a || !key) return 0;
  // The category is the first of '0'..'9', ':'..'?' found anywhere in the key (none: 0).
  int category = 0;
  // The lowest category wins, not the leftmost character: a key holding both '7' and '2' selects
  // category 2. Digits elsewhere in a key therefore affect the choice.
  for (int c = 0; c < GAME_PLAY_TIME_CATEGORIES; c++) {
    if (strchr(key, '0' + c)) {
      category = c;
      break;
    }
  }
  const int seconds = a->categories[category].totalPlayTime;
  const int plays = a->categories[category].numPlays;
  if (strstr(key, "totalPlayTime")) {
    // Split into days, hours, minutes and seconds: 93784 seconds give 1, 2, 3 and 4.
    return localizationFormatChecked(out, size, format, "iiii", seconds / 86400,
                                     seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60);
  }
  if (strstr(key, "avgPlayTime")) {
    // 1000 seconds over 3 plays give 333, shown as 5 minutes and 33 seconds. No plays give 0
    // instead of a division by zero.
    const int avg = plays > 0 ? seconds / plays : 0;
    return localizationFormatChecked(out, size, format, "ii", avg / 60, avg % 60);
  }
  if (strstr(key, "numPlays")) return localizationFormatChecked(out, size, format, "i", plays);
  PageCopy(out, size, kUnavailable);
  return 0;
}

// ---- Pages ------------------------------------------------------------------------------------

namespace {

const char* RecordKey(const TextParams* record) { return record ? record->key : nullptr; }

// A text callback receives nothing that tells the map type, so it is fixed at compile time: each
// map type gets a plain function of its own, and 0 gives the one for all map types.
template <int kMapType>
int GeneralCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return GameplayGeneralAuditValueText(kMapType, RecordKey(record), format, out, size);
}
template <int kMapType>
int FloorsCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return FloorsAuditText(kMapType, RecordKey(record), format, out, size);
}
int EscrowCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return EscrowAuditValueText(RecordKey(record), format, out, size);
}
int PlayTimeCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return GamePlayTimeAuditValueText(RecordKey(record), format, out, size);
}

}  // namespace

// The game audits' records as the data set must declare them.
static const RTDTMirrorType kLayouts[] = {
    {"GamePlayTimeAudit", sizeof(GamePlayTimeAudit), nullptr},
    {"GameplayGeneralAudit", sizeof(GameplayGeneralAudit), nullptr},
    {"FloorsAudit", sizeof(FloorsAudit), nullptr},
    {"EscrowAudit", sizeof(EscrowAudit), nullptr},
};

int GameAudDiagInit() {
  // The check comes first because the functions above cast the stored records straight to these
  // structs. If a layout differs, neither callbacks nor pages are installed.
  if (Aud_CheckOwnerLayouts("GameAudDiagInit()", kLayouts,
                            int(sizeof kLayouts / sizeof kLayouts[0])) != 0) {
    return -1;
  }
  static const struct {
    const char* name;
    TextCallback fn;
  } kCallbacks[] = {
      {"textCallback_GameplayGeneralAuditValue", GeneralCallback<1>},
      {"textCallback_GameplayGeneral2AuditValue", GeneralCallback<2>},
      {"textCallback_GameplayGeneral3AuditValue", GeneralCallback<3>},
      {"textCallback_GameplayGeneral4AuditValue", GeneralCallback<4>},
      {"textCallback_GameplayGeneral5AuditValue", GeneralCallback<5>},
      {"textCallback_GameplayGeneralAllAuditValue", GeneralCallback<0>},
      {"textCallback_FloorsAudit", FloorsCallback<1>},
      {"textCallback_Floors2Audit", FloorsCallback<2>},
      {"textCallback_Floors3Audit", FloorsCallback<3>},
      {"textCallback_Floors4Audit", FloorsCallback<4>},
      {"textCallback_Floors5Audit", FloorsCallback<5>},
      {"textCallback_FloorsAllAudit", FloorsCallback<0>},
      {"textCallback_EscrowAuditValue", EscrowCallback},
      {"textCallback_GamePlayTimeAuditValue", PlayTimeCallback},
  };
  // The pages: menu type, page, layout, and the code of a failure (types and pages of one kind
  // share a code).
  static const struct {
    const char* type;
    const char* menu;
    const char* layout;
    // Tells the caller which kind of page failed. A failed menu type returns the negated code, a
    // failed page the negated code plus 10: for Floors2, with code 4, that is -4 or -14.
    int code;
  } kPages[] = {
      {"MenuType_DiagAuditGameplayGeneral", "DiagMenuAuditsGameplayGeneral",
       "DiagAudGameplayGeneralLayout", 1},
      {"MenuType_DiagAuditGameplayGeneral2", "DiagMenuAuditsGameplayGeneral2",
       "DiagAudGameplayGeneral2Layout", 1},
      {"MenuType_DiagAuditGameplayGeneral3", "DiagMenuAuditsGameplayGeneral3",
       "DiagAudGameplayGeneral3Layout", 1},
      {"MenuType_DiagAuditGameplayGeneralAll", "DiagMenuAuditsGameplayGeneralAll",
       "DiagAudGameplayGeneralAllLayout", 1},
      {"MenuType_DiagAuditEscrow", "DiagMenuAuditEscrow", "DiagAudEscrowLayout", 2},
      {"MenuType_DiagAuditsFloors", "DiagMenuAuditsFloors", "DiagAudFloorsLayout", 3},
      {"MenuType_DiagAuditsFloors2", "DiagMenuAuditsFloors2", "DiagAudFloors2Layout", 4},
      {"MenuType_DiagAuditsFloors3", "DiagMenuAuditsFloors3", "DiagAudFloors3Layout", 5},
      {"MenuType_DiagAuditsFloorsAll", "DiagMenuAuditsFloorsAll", "DiagAudFloorsAllLayout", 6},
  };
  for (const auto& c : kCallbacks) localizationInstallCallback(c.name, c.fn);
  // The first failure ends the loop; pages installed before it stay in place.
  for (const auto& p : kPages) {
    const int rc = DiagInstallMenu(p.type, p.menu, "DiagMenuAudits", 4, p.layout);
    if (rc == -1) return -p.code;
    if (rc < 0) return -(p.code + 10);
  }
  return 0;
}

/*
 * Shows the cash box and system audit records held in memory on two operator pages. AudDiagInit
 * installs the text callbacks, then the menu types, then the parent list and its two view pages.
 * When a line's text is built, its callback splits the line's key into audit and field, fetches
 * the record from the audit store and formats the matching member with the line's own format. A
 * record or field that cannot be shown yields a fixed word instead. One shared flag picks the coin
 * page's layout.
 */
#include "operator/auddiag.h"

#include <string.h>

#include "stores/sys.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

const wchar_t kUnavailable[] = L"Unavailable";
int gCoinOffline = 0;

// The flag is read when the page is built, so AudDiagSetCoinOffline affects the next build and not
// a screen already made.
int CoinPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kOnline[] = {"DiagAudCoinLayout", ""};
  static const char* const kOffline[] = {"DiagAudCoinOfflineLayout", ""};
  return MenuCreateScreen(menu, entry, metrics, gCoinOffline ? kOffline : kOnline);
}

int SystemPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kLayouts[] = {"DiagAudSystemLayout", ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}

// The amount is turned into currency text first, so format receives a string and not a number.
int Money(const wchar_t* format, wchar_t* out, int size, int64_t units) {
  char text[64];
  CurrencyFormatValueNarrow(CurrencyFromUnits(units), text, sizeof text);
  return localizationFormatChecked(out, size, format, "s", text);
}

int Count(const wchar_t* format, wchar_t* out, int size, int64_t value) {
  return localizationFormatChecked(out, size, format, "i", static_cast<int>(value));
}

}  // namespace

void AudDiagSetCoinOffline(int flag) { gCoinOffline = flag ? 1 : 0; }
int AudDiagCoinOffline() { return gCoinOffline; }

int CashBoxAuditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  char audit[AUD_NAME_MAX], field[64];
  if (!record || !out || size < 1) return 0;
  if (!PageValueKey(record->key, audit, sizeof audit, field, sizeof field)) return 0;
  const AudDef* def = Aud_GetDef(audit);
  // The cast below is valid only for this record type, so a key naming another kind of audit gets
  // an empty text before a record is touched.
  if (!def || strcmp(def->typeName, "CashBoxAudits") != 0) {
    out[0] = L'\0';
    return 0;
  }
  const auto* a = static_cast<const CashBoxAudits*>(Aud_GetRecord(audit));
  if (!a) {
    PageCopy(out, size, kUnavailable);
    return 0;
  }
  if (!format) format = L"";
  if (strcmp(field, "total") == 0) return Money(format, out, size, a->moneyIn);
  // When this adjustment is nonzero, both lines of source 1 read as unavailable: the loop below
  // breaks out to the final copy instead of formatting them.
  const bool slot1Card = Adj_GetInt("altPay", "coinSlot2CC") != 0;
  static const struct {
    const char* clicks;
    const char* money;
    int source;
  } kSources[] = {
      {"coin0clicks", "coin0money", 0},
      {"coin1clicks", "coin1money", 1},
      {"coin2clicks", "coin2money", 2},
      {"coin3clicks", "coin3money", 3},
      {"servicePresses", "serviceMoney", CASHBOX_SOURCE_SERVICE},
      {"creditCardSwipes", "creditCardMoney", CASHBOX_SOURCE_CARD},
  };
  // Field "coin2money" fails both tests in the first two rows, matches the third by its money name
  // and shows sources[2].in; "coin2clicks" would show the pulses of the same source.
  for (const auto& s : kSources) {
    const bool clicks = strcmp(field, s.clicks) == 0;
    if (!clicks && strcmp(field, s.money) != 0) continue;
    if (s.source == 1 && slot1Card) break;
    const CashBoxSource& src = a->sources[s.source];
    return clicks ? Count(format, out, size, src.pulses) : Money(format, out, size, src.in);
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

int SystemAuditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  char audit[AUD_NAME_MAX], field[64];
  if (!record || !out || size < 1) return 0;
  if (!PageValueAudit(record->key, "SystemAudit", audit, sizeof audit, field, sizeof field)) {
    return 0;
  }
  const auto* s = static_cast<const SystemAudit*>(Aud_GetRecord(audit));
  static const char* const kFields[] = {"watchdogs", "exceptions", "traps", "maint_watchdogs",
                                        "maint_reboots"};
  // A null record skips the loop and ends at the unavailable text, like an unknown field.
  for (int i = 0; s && i < 5; i++) {
    if (strcmp(field, kFields[i]) != 0) continue;
    // Kept in the order of kFields, since the matching index picks the value: "traps" is index 2
    // in both.
    const uint32_t values[] = {s->watchdogs, s->exceptions, s->traps, s->maint_watchdogs,
                               s->maint_reboots};
    return Count(format ? format : L"", out, size, values[i]);
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

int AudDiagInit() {
  localizationInstallCallback("textCallback_CashBoxAuditValue", CashBoxAuditValueText);
  localizationInstallCallback("textCallback_SystemAuditValue", SystemAuditValueText);
  const MenuType kTypes[] = {
      {"MenuType_DiagAuditCoin",
       CoinPageBuild,
       nullptr,
       nullptr,
       nullptr,
       {nullptr, nullptr, nullptr, MenuNavBack}},
      {"MenuType_DiagAuditSystem",
       SystemPageBuild,
       nullptr,
       nullptr,
       nullptr,
       {nullptr, nullptr, nullptr, MenuNavBack}},
  };
  for (const MenuType& t : kTypes) {
    if (MenuInstallMenuType(&t) != 0) return -1;
  }
  if (DiagInstallListPage(AUD_DIAG_MENU, "DiagIconAudits", 12, DIAG_MENU_MAIN) != 0) return -2;
  const struct {
    const char* name;
    const char* type;
    uint32_t sort;
  } kPages[] = {{"DiagMenuAuditsCoin", "MenuType_DiagAuditCoin", 1},
                {"DiagMenuAuditsSystem", "MenuType_DiagAuditSystem", 2}};
  for (int i = 0; i < 2; i++) {
    if (DiagInstallViewPage(kPages[i].name, kPages[i].type, "DiagIconAudits", kPages[i].sort,
                            AUD_DIAG_MENU) != 0) {
      return -3 - i;
    }
  }
  return 0;
}

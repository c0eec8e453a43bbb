// Audit pages: the list "DiagMenuAudits" and its coin and system pages, whose lines read their
// values through two text callbacks that decode each line's text key
// ("DiagMenuAud_<audit>_<field>_VALUE").
// Depends on: core (game log), ui (menus, texts), stores/audit, stores/adjust,
// operator/cashbox, operator/currency, operator/diag, operator/pagetext.
#pragma once
#include <wchar.h>

struct TextParams;

#define AUD_DIAG_MENU "DiagMenuAudits"

// Start-up step: 0, -1 (menu type), -2 ("DiagMenuAudits"), -3 (coin page), -4 (system page).
int AudDiagInit();
void AudDiagSetCoinOffline(int flag);
int AudDiagCoinOffline();

int CashBoxAuditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int SystemAuditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record);

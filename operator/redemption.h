// The redemption layer's statistics, start lamps and start-up: the all-time audit "history" and
// the window of the last 500 games "recenthistory", from which the percent of the players' money
// paid back in tickets is computed; the cabinet's start lamps lit from the credit; RedemptionInit;
// and the values and labels of the ticket audit page and the ticket adjustments.
//
// Depends on: core (log), io (lamp outputs), stores/adjust.h, stores/audit.h,
// operator/cashbox.h, operator/tickets.h, datatypes/rtdtcore, ui/textformat, ui/translation. Main
// thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

enum { RDM_RECENT_GAMES = 500 };

// The audit "history".
struct rdmHistoryAudit_T {
  int32_t games;
  float percentPaidOut;  // 100 x ticketValuePaid / moneyPlayed
  float prevPercentPaidOut;
  int32_t ticketsAwarded;
  int32_t scoreTotal;
  float ticketValuePaid;  // tickets x "ticketValue" at the time of each game
  float moneyPlayed;
};
static_assert(sizeof(rdmHistoryAudit_T) == 28, "rdmHistoryAudit_T layout");

// One game of the recent window.
struct rdmRecentHistEntry_T {
  int32_t used;
  int32_t ticketsWon;
  int32_t kittyLevel;
  int32_t endFloor;
  int32_t score;
  float ticketMoney;
  float gameMoney;
};

// The audit "recenthistory": the last 500 games, oldest first.
struct rdmRecentHistAudit_T {
  int32_t count;
  float percentPaidOut;
  float prevPercentPaidOut;
  rdmRecentHistEntry_T entries[RDM_RECENT_GAMES];
};
static_assert(sizeof(rdmRecentHistAudit_T) == 14012, "rdmRecentHistAudit_T layout");

// GameInit step: RdmProc_Init, RdmAdjDiagInit, RdmAudDiagInit and RdmTicketInit, each run; the
// code of the last that failed (-1 to -4), or 0. This game passes (0, 1, 1, 0, 0).
int RedemptionInit(int mode, int meter0, int meter1, int output0, int output1);

// Books a finished game in "history" and "recenthistory": the save result of the latter (0
// without it).
int Rdm_RecordGame(int tickets, int endFloor, int kittyLevel, int score, float money);
// "history", "recenthistory" and "tickets" zeroed and saved; both players resent with the error
// marks cleared (the gameplay reset).
void Rdm_ResetAudits();
void Rdm_ClearHistory();
void Rdm_ClearRecentHistory();

// Sums over the used games of the recent window (all 500 slots).
int Rdm_RecentTickets();
float Rdm_RecentTicketValue();
float Rdm_RecentMoney();
int Rdm_RecentScore();
int Rdm_RecentCount();
int Rdm_HistoryGames();
// The tickets the window's money would buy at the payout fraction minus those it awarded; the
// ticket value falls back as in the payout maths when it is not above 0.
int Rdm_RecentKitty(float fraction);
// Used games of the window with that end floor; their average score, and the average of all.
int Rdm_RecentCountEndFloor(int endFloor);
float Rdm_RecentAvgScoreEndFloor(int endFloor);
float Rdm_RecentAvgScore();
// Recompute the percent paid out (the old one kept as the previous) without saving; null: the
// audit's own record.
void Rdm_UpdateHistoryPercent(rdmHistoryAudit_T* record);
void Rdm_UpdateRecentPercent(rdmRecentHistAudit_T* record);

// The indexed twins on the audits named "<base>_<n>".
void Rdm_ClearRecentHistoryIndexed(int index);
void Rdm_ClearHistoryIndexed(int index);  // "history" and "recenthistory"
void Rdm_ResetAuditsIndexed(int index);   // all three
void Rdm_UpdateHistoryPercentIndexed(int index);
int Rdm_RecordRecentGameIndexed(int tickets, int endFloor, int kittyLevel, int score, float money,
                                int index);
int Rdm_RecordGameIndexed(int tickets, int endFloor, int kittyLevel, int score, float money,
                          int index);
int Rdm_RecentTicketsIndexed(int index);
float Rdm_RecentTicketValueIndexed(int index);
float Rdm_RecentMoneyIndexed(int index);
int Rdm_RecentScoreIndexed(int index);
int Rdm_RecentKittyIndexed(float fraction, int index);
int Rdm_RecentCountEndFloorIndexed(int endFloor, int index);
float Rdm_RecentAvgScoreEndFloorIndexed(int endFloor, int index);
float Rdm_RecentAvgScoreIndexed(int index);
int Rdm_RecentCountIndexed(int index);
int Rdm_HistoryGamesIndexed(int index);

// Start lamps: two digital outputs (0 to 7) and a PWM level lamp (0 to 15); -1 none. Written
// inverted: output 0 lights a lamp.
void Rdm_StartLampsSetIds(int lamp1, int lamp2, int levelLamp);
void Rdm_StartLampsUpdate(float cost);
void Rdm_StartLampsSet(uint8_t lamp1On, uint8_t lamp2On, uint8_t levelOn);
// The multi-lamp variants: a lamp mode 1 to 4 (others store 0), two PWM lamps or three outputs,
// updated from credits or forced.
void Rdm_LampModeSet(int mode);
void Rdm_LampIdsSetPwm(int output1, int output2, int pwm1, int pwm2);
void Rdm_LampIdsSetOutputs(int output1, int output2, int output3);
void Rdm_LampsUpdateByModeOutputs(float cost, float credit2, float credit3, float credit4);
void Rdm_LampsUpdateByMode(float cost, float credit2, float credit3, float credit4);
void Rdm_LampsSetPwm(uint8_t on1, uint8_t on2, uint8_t on3, uint8_t on4);
void Rdm_LampsSetOutputs(uint8_t on1, uint8_t on2, uint8_t on3);
// Forgets the lamp numbers and mode (tests, and a second start-up).
void Rdm_LampsReset();

// The award label words of "tickets"/"awardLabel": 0 tickets, 1 coupons, 2 points (points only
// where allowed); another value gives empty labels.
void Rdm_AwardLabels(int allowPoints, wchar_t* singular, wchar_t* plural, int size);
// The texts of the ticket adjustments' names and help, and of the ticket audit page's item
// names and values (key the text key, format its translated text).
// The text callback of the ticket adjustments' names and help texts. 0.
int RdmAdjDiagInit();
// The ticket audit page of the dispenser mode ("DiagMenuAuditsTickets2P" for mode 2, else
// "DiagMenuAuditsTickets") and the three text callbacks of the ticket audits. 0, -1 when the
// menu type cannot be installed, -2 when the page cannot.
int RdmAudDiagInit(int mode);
// Unlink the ticket audit page of the mode from "DiagMenuAudits", and link it back.
void RdmAudDiagHideTickets(int mode);
void RdmAudDiagShowTickets(int mode);
int RdmAdjDiagItemNameHelpText(const char* key, const wchar_t* format, wchar_t* out, int size);
int RdmAudDiagItemNameText(const char* key, const wchar_t* format, wchar_t* out, int size);
int TicketAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size);
int HistoryAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size);

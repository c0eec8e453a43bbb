// Record types of the redemption side (tickets, credits and their audits).
//
// Read last: may use every type of the other headers. Money is counted in whole units of the
// smallest stored unit (the divisor of the "coin" adjustments: 1/100 of a dollar when it is 100),
// in 64-bit words.

#define CASHBOX_SOURCES 12
#define CASHBOX_OUT_CATEGORIES 16
#define RDM_RECENT_GAMES 500

// One money source of the cash box: what came in from it, what was spent from it, its credit
// still unspent (in = spent + left), the coin or button pulses counted and the bookings made.
typedef struct CashBoxSource
{
    int64 in;
    int64 spent;
    int64 left;
    int   pulses;
    int   entries;
} CashBoxSource;

// The audit "cashbox": the credit and the money booked by source, and the coin meter pulses
// (meters 0 and 1) not yet sent to the board. Sources 0 to 3 are the coin slots, 4 the
// service-credit button, 9 the card.
typedef struct CashBoxAudits
{
    int64         moneyIn;                   // all money ever booked in
    int64         moneySpent;                // all money ever spent
    int64         credit;                    // the current credit
    CashBoxSource sources[CASHBOX_SOURCES];
    int           lastSpendLowSource;        // 1 when the last spend finished below source 6
    int           lastSpendSource;           // the source that paid the whole last spend, or -1
    int           lastReference;             // reference of the last booking made with one
    int           lastSource;                // source of the last money-in
    int           unpaidSpends;              // spends refused because the sources fell short
    int           meterPulses[2];            // coin meter pulses not yet sent to the board
} CashBoxAudits;

// One spend category of "cashbox_out": its total and what each source paid (only the spent
// words of the source blocks are used).
typedef struct CashBoxOutCategory
{
    int64         total;
    CashBoxSource sources[CASHBOX_SOURCES];
} CashBoxOutCategory;

// The audit "cashbox_out": the money spent by category (0 a game bought, 2 credit cleared by
// the operator).
typedef struct CashBoxOutAudits
{
    CashBoxOutCategory categories[CASHBOX_OUT_CATEGORIES];
} CashBoxOutAudits;

// The audit "tickets": the tickets awarded to each player and still owed to them, the units
// each dispenser was last known to have left to pay of its board command, and the ticket meter
// pulses (coin meters 0 and 1) not yet sent to the board, and the pulses each dispenser's meter
// on a digital output has yet to give; then each dispenser's matching of the board's counts:
// the count last counted, the most tickets one report covered, and the commands sent that the
// board is not known to have taken (a count each, oldest first, 8 a dispenser; bit i of
// dispenserSilent set when command i shows in no count); last the tickets one unit given to
// the dispensers is worth (the multiplier in effect when it was given; 0: "ticketMultiplier").
typedef struct rdmTicketAudit_T
{
    int ticketsAwardedPlayer1;
    int ticketsOwedPlayer1;
    int ticketsAwardedPlayer2;
    int ticketsOwedPlayer2;
    int dispenserUnits[2];
    int meterPulses[2];
    int outputPulses[2];
    int dispenserLeft[2];
    int dispenserStep[2];
    int dispenserKept[2];
    int dispenserSent[16];
    int dispenserSilent[2];
    int unitTickets;
} rdmTicketAudit_T;

// The audit "history": every game recorded, with the percent of the money played that was paid
// back in tickets.
typedef struct rdmHistoryAudit_T
{
    int   games;
    float percentPaidOut;
    float prevPercentPaidOut;
    int   ticketsAwarded;
    int   scoreTotal;
    float ticketValuePaid;
    float moneyPlayed;
} rdmHistoryAudit_T;

// One game of the recent window.
typedef struct rdmRecentHistEntry_T
{
    int   used;
    int   ticketsWon;
    int   kittyLevel;
    int   endFloor;
    int   score;
    float ticketMoney;
    float gameMoney;
} rdmRecentHistEntry_T;

// The audit "recenthistory": the last 500 games, oldest first.
typedef struct rdmRecentHistAudit_T
{
    int                  count;
    float                percentPaidOut;
    float                prevPercentPaidOut;
    rdmRecentHistEntry_T entries[RDM_RECENT_GAMES];
} rdmRecentHistAudit_T;

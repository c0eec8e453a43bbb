// Record types of the game title (parameter presets and saved game data).
//
// This file is read first of all the headers: its types may use only the built-in types and
// the types declared above them here. The game's types join it as the game is built.

#define GAME_PLAY_TIME_CATEGORIES 16
#define GAME_FLOOR_SLOTS 100

// One category of "GamePlayTime".
typedef struct GamePlayTimeEntry
{
    int totalPlayTime;  // seconds
    int numPlays;
} GamePlayTimeEntry;

// The audit "GamePlayTime": play time and plays by category (the game books category 0).
typedef struct GamePlayTimeAudit
{
    GamePlayTimeEntry categories[GAME_PLAY_TIME_CATEGORIES];
} GamePlayTimeAudit;

// The audits "GameplayGeneral" to "GameplayGeneral5", one per floor-map type.
typedef struct GameplayGeneralAudit
{
    int Starts;
    int Replays;        // games started within 60 s of the previous game's end
    int Wins;
    int coinsShown;
    int coinScore;
    int coinsPlaced;    // of the latest game
    int bar1;           // floor reached - target end floor above 19
    int bar2;           // 11 to 19
    int bar3;           // 2 to 10
    int bar4;           // -8 to 1
    int bar5;           // -18 to -9
    int bar6;           // below -18
    int HardWins;       // wins with a target end floor above 74 ("GameplayGeneral" only)
} GameplayGeneralAudit;

// The audits "Floors" to "Floors5": games by floor reached (mod 100).
typedef struct FloorsAudit
{
    int floorCount[GAME_FLOOR_SLOTS];
} FloorsAudit;

// The audit "escrow": the kitty that steers the payout.
typedef struct EscrowAudit
{
    int Kitty;                 // tickets, may be negative
    int reserved1;
    int reserved2;
    int gamesSinceSignChange;
} EscrowAudit;

#define AT_SCENES 32

// A scene name of an attract page's list.
typedef struct AtSceneName
{
    char name[64];
} AtSceneName;

// One attract page (a file of the category ATTRACT_PAGES; the page's name is the file name up to
// its first '.').
typedef struct AttractPageInfo
{
    int         kind;             // 0 one scene, 1 camera resource, 2 scene list
    int         duration;         // seconds
    int         transitionOut;
    int         reserved1;
    int         isCoinPage;
    int         coinPageInPlace;
    int         moneyIn;
    int         reserved2;
    char        scene[64];
    char        resource[32];
    char        camera[32];
    int         cameraSlot;
    AtSceneName scenes[AT_SCENES];
    int         order[AT_SCENES];
    int         next;
    int         count;
    int         shuffle;
} AttractPageInfo;

// ---- Animation collections -----------------------------------------------------------------

// One clip of a model's travel collection: the distance one cycle covers, its length in frames
// (0 reads as 30), its turn radius (0 straight) and the heading angle in degrees. speed and
// curvature are worked out at load (distance / (frames x 16), 1 / radius).
typedef struct TravelAnimEntry
{
    char  name[32];     // empty: a free slot
    float distance;
    float frames;
    float radius;
    float speed;
    float curvature;
    float angle;
} TravelAnimEntry;

// A model's travel animations, chosen by angle, speed and curvature.
typedef struct TravelAnimCollection
{
    char            name[64];    // set at load to the collection's name
    int             count;       // set at load to the number of used entries
    TravelAnimEntry entries[256];
} TravelAnimCollection;

// One death animation: the hit zone it answers, the animation, the limit it needs, two
// distance/frames pairs (speed and speed2 worked out at load), the top speed and its kind.
typedef struct DieAnimEntry
{
    char          zone[32];    // empty: a free slot
    char          anim[64];
    float         limit;
    float         distance;
    float         frames;
    float         spare;
    float         speed2;
    float         distance2;
    float         frames2;
    int           word124;
    int           word128;
    float         speed;
    float         top;
    float         range;       // top - speed, worked out at load
    unsigned char kind;
    unsigned char pad[3];
} DieAnimEntry;

// A model's death animations, chosen by hit zone, kind and limits.
typedef struct DieAnimCollection
{
    int           count;          // set at load to the number of used entries
    int           number;
    unsigned char reserved0[44];
    char          text[64];
    float         factor;
    int           word120;
    int           word124;
    int           word128;
    unsigned char reserved1[80];
    int           word212;
    DieAnimEntry  entries[128];
} DieAnimCollection;

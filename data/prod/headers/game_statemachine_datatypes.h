// Params types of the game's own state-machine actions ("GameCommon").
//
// Read right after game_rtdt_datatypes.h, before the engine's headers: the types here use only
// the built-in types and those declared above them here.

#define GAME_LABEL_SIZE 64
#define GAME_SOUND_LABELS 64

// A labelled sound play (the engine's SM_SoundLabel).
typedef struct GameSoundLabel
{
    char label[GAME_LABEL_SIZE];
    int  playId;
} GameSoundLabel;

// The params block of the game's programs: the engine's head (bytes 0 to 4527, object
// references as 32-bit ids), then the game's own values.
typedef struct SM_GameCommon_Params
{
    unsigned int   owner;
    unsigned int   self;
    unsigned int   vel;
    unsigned int   kan;
    unsigned int   trackAnim;
    int            animChannel;
    int            ownerIsCam;
    int            camIndex;
    char           velName[GAME_LABEL_SIZE];
    char           kanName[GAME_LABEL_SIZE];
    int            recoveryPc;
    int            recoveryCount;
    float          travelPhase;
    int            soundChannel;
    GameSoundLabel soundLabels[GAME_SOUND_LABELS];
    int            barkState;      // a bulldog's bark state (1 while barking)
    int            values[7];      // free for the programs
} SM_GameCommon_Params;

// A key of the game configuration ("gameconf.txt").
typedef struct SM_ConfItem_Params
{
    char key[GAME_LABEL_SIZE];
} SM_ConfItem_Params;

// BR_ON_CREDITS: the label, and whether to charge the game cost.
typedef struct SM_Restart_Params
{
    char label[GAME_LABEL_SIZE];
    int  charge;
} SM_Restart_Params;

// BR_ON_DIFFICULTY: one label per difficulty band.
typedef struct SM_DiffBr_Params
{
    RTDataSmallString labels[11];  // a label each (SM_Label, declared with the engine's types)
} SM_DiffBr_Params;

// AWARD_TYPE_TRIGGER: the triggers of tickets, coupons and points.
typedef struct SM_AwardType_Params
{
    char tickets[GAME_LABEL_SIZE];
    char coupons[GAME_LABEL_SIZE];
    char points[GAME_LABEL_SIZE];
} SM_AwardType_Params;

typedef struct SM_CabLights_Params
{
    int lamps[4];
} SM_CabLights_Params;

typedef struct SM_ThiefMode_Params
{
    int modes[6];
} SM_ThiefMode_Params;

typedef struct SM_TarvoMode_Params
{
    int modes[7];
} SM_TarvoMode_Params;

typedef struct SM_UpdateLaser_Params
{
    char label[GAME_LABEL_SIZE];
} SM_UpdateLaser_Params;

// TIMER_WATCH: the watch's settings, then the action's own state.
typedef struct SM_TimerWatch_Params
{
    int   threshold;       // tenths
    int   tint;
    float red;
    float green;
    float blue;
    int   pulse;
    float pulseScale;
    float pulseRate;
    int   trigger;
    char  triggerName[GAME_LABEL_SIZE];
    float savedColor[3];
    float savedScale[3];
    int   lastTenths;
} SM_TimerWatch_Params;

// SOUND_PLAY of the game.
typedef struct SM_GameSnd_Params
{
    char  name[GAME_LABEL_SIZE];
    float volume;
    int   loop;
    int   normalPriority;
    int   reserved1;
    int   lowPriority;
    int   reserved2;
    int   channels[5];     // 31, 30, 29, 28, 27
    int   attach;
} SM_GameSnd_Params;

typedef struct SM_GameSndDuckChannel_Params
{
    int   reserved;
    int   channels[5];     // 31, 30, 29, 28, 27
    float volume;
    int   ms;
} SM_GameSndDuckChannel_Params;

typedef struct SM_RackupMove_Params
{
    int words[4];
} SM_RackupMove_Params;

typedef struct SM_RackupSwipe_Params
{
    int words[5];
} SM_RackupSwipe_Params;

// RACKUP_MOVETO_ENDFLOOR2: target, time, then the action's own start position.
typedef struct SM_QYMoveTo_Params
{
    float target[3];
    int   time;
    float start[3];
} SM_QYMoveTo_Params;

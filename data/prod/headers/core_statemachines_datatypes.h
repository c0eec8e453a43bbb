// Record types of the state-machine engine.
//
// Params types of the core actions follow the engine's params-block head; they join this file
// as the actions are built.

#define SM_PARAM_PATH_SIZE 128
#define SM_PARAM_TYPE_SIZE 32

// The question EA_GET_SM_PARAM answers: a member of the receiver's params block.
typedef struct SMParamQuery
{
    char  path[SM_PARAM_PATH_SIZE];      // member path in the receiver's params type
    char  typeName[SM_PARAM_TYPE_SIZE];  // params type name
    void* dest;                          // where the member's bytes go
    int   length;                        // how many bytes
} SMParamQuery;

// ---- Params blocks -------------------------------------------------------------------------
//
// Every params type of an action set begins with the same head (bytes 0 to 4527); the core and
// general actions read it at these positions. Object references are 32-bit ids.

#define SM_NAME_SIZE 64
#define SM_SOUND_LABELS 64
#define SM_GP_VALUES 8

// A labelled sound play.
typedef struct SM_SoundLabel
{
    char label[SM_NAME_SIZE];
    int  playId;
} SM_SoundLabel;

// The head alone: the params block of the effect-group programs.
typedef struct SM_Common_Params
{
    Obj*          owner;                          // the object that owns the program
    Obj*          self;                           // the program instance
    ObjVel*       vel;                            // the owner's velocity object
    ObjKeyAnim*   kan;                            // the owner's key-animation object
    ObjTrackAnim* trackAnim;                      // the owner's first track animation
    int           animChannel;
    int           ownerIsCam;                     // non-zero: the owner is a camera
    int           camIndex;                       // camera slot
    char          velName[SM_NAME_SIZE];          // velocity object to bind ("base")
    char          kanName[SM_NAME_SIZE];          // key-animation object to bind ("spline")
    int           recoveryPc;
    int           recoveryCount;
    float         travelPhase;
    int           soundChannel;
    SM_SoundLabel soundLabels[SM_SOUND_LABELS];
} SM_Common_Params;

// General-purpose programs: the head, then values of the programs' own.
typedef struct SM_GP_Params
{
    Obj*          owner;
    Obj*          self;
    ObjVel*       vel;
    ObjKeyAnim*   kan;
    ObjTrackAnim* trackAnim;
    int           animChannel;
    int           ownerIsCam;
    int           camIndex;
    char          velName[SM_NAME_SIZE];
    char          kanName[SM_NAME_SIZE];
    int           recoveryPc;
    int           recoveryCount;
    float         travelPhase;
    int           soundChannel;
    SM_SoundLabel soundLabels[SM_SOUND_LABELS];
    int           state;                          // a program's own phase number
    int           timeout;                        // milliseconds, as a program uses it
    int           values[SM_GP_VALUES];           // free for the program
    char          text[SM_NAME_SIZE];             // free for the program
} SM_GP_Params;

// Scene programs: the head, then the game-clock total that INIT and ZEROTIMER store and
// TIMERWATCH reads (byte 4528).
typedef struct SM_Scene_Params
{
    Obj*          owner;
    Obj*          self;
    ObjVel*       vel;
    ObjKeyAnim*   kan;
    ObjTrackAnim* trackAnim;
    int           animChannel;
    int           ownerIsCam;
    int           camIndex;
    char          velName[SM_NAME_SIZE];
    char          kanName[SM_NAME_SIZE];
    int           recoveryPc;
    int           recoveryCount;
    float         travelPhase;
    int           soundChannel;
    SM_SoundLabel soundLabels[SM_SOUND_LABELS];
    unsigned int  timerStart;
} SM_Scene_Params;

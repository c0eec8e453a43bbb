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

// ---- Instruction params of the action families ---------------------------------------------
//
// Texts are zero-terminated; time-outs in float seconds, durations in ms unless said otherwise.
// Members marked "written" hold an action's own working state in its copy of the params.

#define SM_LABEL_COUNT 10

// A name: a program, trigger, scene, pack, sound, shader, fog preset ...
typedef struct SM_Name
{
    char name[SM_NAME_SIZE];
} SM_Name;

// A label to jump to.
typedef struct SM_Label
{
    char label[SM_NAME_SIZE];
} SM_Label;

typedef struct SM_OnOff
{
    int on;
    int off;
} SM_OnOff;

// A count of 16 ms frames (VIDEO_WATCH: a frame number).
typedef struct SM_Frame
{
    int frames;
} SM_Frame;

typedef struct SM_Speed
{
    float speed;
} SM_Speed;

// Milliseconds.
typedef struct SM_Time
{
    float ms;
} SM_Time;

// A preset and a blend time in ms of game time.
typedef struct SM_PostFx_Params
{
    char  name[SM_NAME_SIZE];
    float time;
} SM_PostFx_Params;

typedef struct SM_UseGlow_Params
{
    float color[4];                 // r, g, b, a, 0 to 1
    float glowA;
    float unused;
    float glowB;
    char  emitter[SM_NAME_SIZE];    // effect emitters that take the glow texture's name
} SM_UseGlow_Params;

// ---- Program control

typedef struct SM_RunProgram_Params
{
    char program[SM_NAME_SIZE];
    int  wait;
    int  sequential;
    int  instanceId;                // written
} SM_RunProgram_Params;

typedef struct SM_RunProgWithParamsPtr_Params
{
    char         program[SM_NAME_SIZE];
    int          wait;
    int          sequential;
    int          free;
    unsigned int params;            // the program instance whose params block is copied (0 none)
    int          instanceId;        // written
} SM_RunProgWithParamsPtr_Params;

typedef struct SM_ActorProgram_Params
{
    char actor[SM_NAME_SIZE];
    char program[SM_NAME_SIZE];
} SM_ActorProgram_Params;

typedef struct SM_SleepRnd_Params
{
    int sleepMin;                   // frames
    int sleepMax;
} SM_SleepRnd_Params;

typedef struct SM_GosubRnd_Params
{
    SM_Label labels[SM_LABEL_COUNT];
} SM_GosubRnd_Params;

typedef struct SM_MSleep_Timer_Params
{
    int ms;
    int useGame;
    int useReal;
    int useAlt;
    int usePhys;
    int elapsed;                    // written
} SM_MSleep_Timer_Params;

typedef struct SM_ProgramFlags_Params
{
    int realTime;
} SM_ProgramFlags_Params;

typedef struct SM_SetEventAction_Params
{
    unsigned char enable;
    int           unused;
    char          event[SM_NAME_SIZE];
} SM_SetEventAction_Params;

typedef struct SM_LocalEvent_Params
{
    char event[SM_NAME_SIZE];
    int  toOwner;
    int  toChildren;
    int  toSiblings;
    int  toParent;
    int  toAttached;
    int  toAttachTarget;
} SM_LocalEvent_Params;

typedef struct SM_SendActorEvent_Params
{
    char actor[SM_NAME_SIZE];
    char event[SM_NAME_SIZE];
} SM_SendActorEvent_Params;

// ---- Triggers, waits and branches

typedef struct SM_TwoTrig_Params
{
    char trigger[SM_NAME_SIZE];
    char fire[SM_NAME_SIZE];
} SM_TwoTrig_Params;

typedef struct SM_WaitForTrigger_Params
{
    char  trigger[SM_NAME_SIZE];
    float timeout;
    int   fireOnTimeout;
} SM_WaitForTrigger_Params;

// BR_ON_LANGUAGE reads a language text in place of the trigger.
typedef struct SM_BrOnTrig_Params
{
    char trigger[SM_NAME_SIZE];
    char label[SM_NAME_SIZE];
    int  gosub;
} SM_BrOnTrig_Params;

typedef struct SM_BrOnAdj_Params
{
    char group[SM_NAME_SIZE];
    char adjName[SM_NAME_SIZE];
    char label[SM_NAME_SIZE];
    int  gosub;
} SM_BrOnAdj_Params;

typedef struct SM_BrOnFlag_Params
{
    char member[256];               // a member path in the program's params type
    int  value;
    char label[SM_NAME_SIZE];
} SM_BrOnFlag_Params;

typedef struct SM_WaitForActor_Params
{
    SM_Name names[SM_LABEL_COUNT];
    float   timeout;
    int     killOnTimeout;
    int     killed;                 // written
} SM_WaitForActor_Params;

typedef struct SM_WaitFor_Params
{
    float   timeout;
    SM_Name names[SM_LABEL_COUNT];
    int     killOnTimeout;
    int     killed;                 // written
} SM_WaitFor_Params;

typedef struct SM_WaitForBr_Params
{
    float   timeout;
    SM_Name names[SM_LABEL_COUNT];
    char    doneLabel[SM_NAME_SIZE];
    char    trigger[SM_NAME_SIZE];
    char    triggerLabel[SM_NAME_SIZE];
    int     killOnTimeout;
    int     fireOnTimeout;
    int     killed;                 // written
} SM_WaitForBr_Params;

// ---- Objects, groups, actors and clocks

typedef struct SM_ActorNames_Params
{
    SM_Name names[SM_LABEL_COUNT];
} SM_ActorNames_Params;

typedef struct SM_ActorGhost_Params
{
    char actor[SM_NAME_SIZE];
} SM_ActorGhost_Params;

typedef struct SM_GameSpeedBlend_Params
{
    int   useGame;
    int   useAlt;
    int   usePhys;
    float target;
    int   duration;                 // ms of real time
    float start;                    // written
    int   elapsed;                  // written
} SM_GameSpeedBlend_Params;

// ---- Scene dispatch

typedef struct SM_PlayScene
{
    char scene[SM_NAME_SIZE];
    int  startArg;
} SM_PlayScene;

typedef struct SM_RGB
{
    float r;
    float g;
    float b;
} SM_RGB;

typedef struct SM_Lambda
{
    float lambda;
} SM_Lambda;

typedef struct SM_ScreenGrab_Params
{
    int unused;
    int grabMode1;
    int grabMode2;
    int grabMode3;
    int grabMode4;
    int x;
    int y;
    int width;
    int height;
} SM_ScreenGrab_Params;

typedef struct SM_WaterPlane_Params
{
    char  name[SM_NAME_SIZE];
    float reflectScale;
    float reflectColor[3];          // 0 to 255
} SM_WaterPlane_Params;

typedef struct SM_Wind_Params
{
    char name[SM_NAME_SIZE];
} SM_Wind_Params;

typedef struct SM_GlobalAmbient_Params
{
    int   ambientOn;
    float r;
    float g;
    float b;
    float intensity;
} SM_GlobalAmbient_Params;

typedef struct SM_intAB
{
    int a;
    int b;
} SM_intAB;

typedef struct SM_Cam_GMotion_Params
{
    int   on;
    float rangeX;
    float rangeY;
    float driftSpeed;               // divided by 16 when the action runs
    float altRangeX;
    float altRangeY;
    float altDriftSpeed;
} SM_Cam_GMotion_Params;

// ---- Sound, video, webcam and layouts

typedef struct SM_SoundPlay_Params
{
    char  soundName[SM_NAME_SIZE];
    float volume;
    int   loop;
    int   highPriority;
    int   unused;
    int   lowPriority;
    int   attach;
    int   offset;
} SM_SoundPlay_Params;

typedef struct SM_SoundSetVol_Params
{
    char         soundName[SM_NAME_SIZE];
    float        volume;
    unsigned int rampMs;
} SM_SoundSetVol_Params;

typedef struct SM_SoundSetPan_Params
{
    char  soundName[SM_NAME_SIZE];
    float pan;
} SM_SoundSetPan_Params;

typedef struct SM_SoundSetPos_Params
{
    char  soundName[SM_NAME_SIZE];
    float pos[3];
    char  path[SM_NAME_SIZE];
    int   unused;
    int   cam1;
    int   cam2;
    int   cam3;
    int   cam4;
} SM_SoundSetPos_Params;

typedef struct SM_SoundSetRange_Params
{
    float rangeNear;
    float rangeSpan;
    float rangeC;
    float rangeD;
    float rangeE;
} SM_SoundSetRange_Params;

typedef struct SM_SoundLoadBank_Params
{
    char bank[SM_NAME_SIZE];
} SM_SoundLoadBank_Params;

typedef struct SM_SoundChannelSelect_Params
{
    int channel;
} SM_SoundChannelSelect_Params;

typedef struct SM_SoundChannelRelease_Params
{
    int channel;
} SM_SoundChannelRelease_Params;

typedef struct SM_SoundChannelVolume_Params
{
    float volume;
    float rampMs;
} SM_SoundChannelVolume_Params;

typedef struct SM_SoundChannelPan_Params
{
    float pan;
} SM_SoundChannelPan_Params;

typedef struct SM_SoundChannelPlay_Params
{
    char  soundName[SM_NAME_SIZE];
    float volume;
    int   loop;
    int   unused[3];
    int   offset;
} SM_SoundChannelPlay_Params;

typedef struct SM_SoundLabelPlay_Params
{
    char  label[SM_NAME_SIZE];
    char  soundName[SM_NAME_SIZE];
    float volume;
    int   loop;
    int   offset;
    int   unused;
    int   highPriority;
    int   lowPriority;
} SM_SoundLabelPlay_Params;

typedef struct SM_SoundLabelVolume_Params
{
    char  label[SM_NAME_SIZE];
    float volume;
    float rampMs;
} SM_SoundLabelVolume_Params;

typedef struct SM_SoundLabelAttachToPrime_Params
{
    char label[SM_NAME_SIZE];
} SM_SoundLabelAttachToPrime_Params;

typedef struct SM_SoundLabelAttachToActor_Params
{
    char label[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_SoundLabelAttachToActor_Params;

typedef struct SM_SoundWaitForChannel_Params
{
    int   channel;
    float timeout;
} SM_SoundWaitForChannel_Params;

typedef struct SM_SoundWaitForLabel_Params
{
    char  label[SM_NAME_SIZE];
    float timeout;
} SM_SoundWaitForLabel_Params;

typedef struct SM_Video_Play_Params
{
    char name[SM_NAME_SIZE];
    int  loop;
    int  videoFlag;
    int  videoValue;
    int  texSlot;
} SM_Video_Play_Params;

typedef struct SM_Video_GotoFrame_Params
{
    int frame;
    int value;
} SM_Video_GotoFrame_Params;

typedef struct SM_VideoLoop_Params
{
    int loop;
} SM_VideoLoop_Params;

typedef struct SM_SetClipBox_Params
{
    float x0;
    float y0;
    float unused;
    float x1;
    float y1;
} SM_SetClipBox_Params;

typedef struct SM_LayoutSwapRes_Params
{
    char layoutName[SM_NAME_SIZE];
    char itemName[SM_NAME_SIZE];
    char resName[SM_NAME_SIZE];
} SM_LayoutSwapRes_Params;

typedef struct SM_LayoutSetAlpha_Params
{
    char  layoutName[SM_NAME_SIZE];
    char  itemName[SM_NAME_SIZE];
    float alpha;
} SM_LayoutSetAlpha_Params;

typedef struct SM_LayoutSetColor_Params
{
    char  layoutName[SM_NAME_SIZE];
    char  itemName[SM_NAME_SIZE];
    float r;
    float g;
    float b;
} SM_LayoutSetColor_Params;

typedef struct SM_BttnThrob_Params
{
    char  layoutName[SM_NAME_SIZE];
    char  itemName[SM_NAME_SIZE];
    int   duration;                 // ms; above 0 the throb ends once it is exceeded
    char  trigger[SM_NAME_SIZE];
    int   whileFired;
    float rate;                     // cycles per ms
    int   scaleFlag;
    float scaleLow;
    float scaleHigh;
    int   colorFlag;
    float colorLow;
    float colorHigh;
    float savedColor[3];            // written
    float savedScale[3];            // written
} SM_BttnThrob_Params;

typedef struct SM_TextSize_Params
{
    int widthFlag;
    int maxWidth;
    int heightFlag;
    int maxHeight;
} SM_TextSize_Params;

typedef struct SM_TimedColorChangeParams
{
    int   useR;
    float r;
    int   useG;
    float g;
    int   useB;
    float b;
    int   useA;
    float a;
    float duration;                 // ms
    int   multiply;
    int   add;
    float start[4];                 // written
} SM_TimedColorChangeParams;

// The plain colour blend's params (SM_ColorBlend).
typedef struct SM_ColorBlend_Params
{
    float        target[4];
    unsigned int duration;          // ms
    float        start[4];          // written
} SM_ColorBlend_Params;

// ---- Render state and materials

typedef struct SM_Blend_Params
{
    int   unused;
    float alpha;
    int   addAlpha;
    int   kinds[9];                 // bytes 12 to 44: blend-kind flags
} SM_Blend_Params;

typedef struct SM_ZBuffer_Params
{
    int zOn;
    int zOff;
} SM_ZBuffer_Params;

typedef struct SM_DepthBlendThres_Params
{
    float threshold;
} SM_DepthBlendThres_Params;

typedef struct SM_SetOutline_Params
{
    int   on;
    float eighth;
    float values[7];
} SM_SetOutline_Params;

typedef struct SM_SwapTex_Params
{
    char image[SM_NAME_SIZE];
    int  slot;
} SM_SwapTex_Params;

typedef struct SM_UseSolidTex_Params
{
    int white;
    int black;
    int red;
    int green;
    int blue;
} SM_UseSolidTex_Params;

typedef struct SM_UseActorTex_Params
{
    char actor[SM_NAME_SIZE];
    int  actorSlot;
    int  ownerSlot;
} SM_UseActorTex_Params;

typedef struct SM_Blend3dSettings_Params
{
    char  name[SM_NAME_SIZE];
    float time;
} SM_Blend3dSettings_Params;

typedef struct SM_OnOffSmart
{
    int on;
    int off;
    int adaptive;
} SM_OnOffSmart;

typedef struct SM_SetRenderOptions_Params
{
    int unused;
    int mode4096;
    int mode8192;
    int keep100000;                 // 0 sets bit 0x100000
    int bit20;
    int bit40;
} SM_SetRenderOptions_Params;

typedef struct SM_SetRenderflags_Params
{
    int flag;
} SM_SetRenderflags_Params;

typedef struct SM_ForceSortOrder_Params
{
    int clear;
    int mode1000;
    int mode2000;
    int sortKey;
} SM_ForceSortOrder_Params;

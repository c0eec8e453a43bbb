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

// ---- Motion, paths and channels, cameras, attachments and travel ------------------------------

// A vector for one of the velocity child's vectors, in the frame its flags select.
typedef struct SM_OV_Params
{
    unsigned int useX;
    float        x;
    unsigned int useY;
    float        y;
    unsigned int useZ;
    float        z;
    unsigned int add;
    unsigned int mul;               // ignored with add
    unsigned int camSpace;          // in the frame of the camera above the owner
    unsigned int camRelative;       // along the line of sight from that camera (wins)
    unsigned int objSpace;          // in the owner's own world frame
} SM_OV_Params;

typedef struct SM_OV_Bounds_Params
{
    unsigned int lower;
    unsigned int upper;             // wins over lower
    float        x;
    float        y;
    float        z;
} SM_OV_Bounds_Params;

typedef struct SM_BoundsTypes_Params
{
    unsigned int trans;
    unsigned int transVel;
    unsigned int rot;
    unsigned int rotVel;
    unsigned int scale;
    unsigned int scaleVel;
    unsigned int all;
} SM_BoundsTypes_Params;

typedef struct SM_OVRand_Comp
{
    unsigned int use;
    unsigned int randSign;          // flip the sign at random
    float        min;
    float        max;
} SM_OVRand_Comp;

typedef struct SM_OVRand_Params
{
    SM_OVRand_Comp x;
    SM_OVRand_Comp y;
    SM_OVRand_Comp z;
    unsigned int   add;
    unsigned int   mul;
    unsigned int   camSpace;
    unsigned int   unused;
    unsigned int   objSpace;
} SM_OVRand_Params;

// One component's test: holds when use is set and one of the set comparisons holds.
typedef struct SM_OV_Test
{
    unsigned int use;
    unsigned int greater;
    unsigned int less;
    unsigned int equal;
    float        limit;
} SM_OV_Test;

typedef struct SM_OV_Wait_Params
{
    SM_OV_Test x;
    SM_OV_Test y;
    SM_OV_Test z;
    int        timeout;             // frames; 0 or less: none
} SM_OV_Wait_Params;

typedef struct SM_OV_Br_Params
{
    SM_OV_Test x;
    SM_OV_Test y;
    SM_OV_Test z;
    char       label[SM_NAME_SIZE];
    unsigned int gosub;
} SM_OV_Br_Params;

typedef struct SM_OV_Br_Block
{
    int        unused[2];
    SM_OV_Test test;
} SM_OV_Br_Block;

// Screen x, screen y (0..1) and the distance from camera 0.
typedef struct SM_OV_Br_Params_fmt
{
    SM_OV_Br_Block screenX;
    SM_OV_Br_Block screenY;
    SM_OV_Br_Block dist;
    int            unused[2];
    char           label[SM_NAME_SIZE];
    unsigned int   gosub;
} SM_OV_Br_Params_fmt;

typedef struct SM_Move_Params
{
    float        x;
    float        y;
    float        z;
    float        speed;             // per ms
    unsigned int absolute;          // clear: x, y, z are an offset
    float        dist;              // working: the distance left
} SM_Move_Params;

typedef struct SM_MoveToEase_Params
{
    float        x;
    float        y;
    float        z;
    int          frames;
    unsigned int easeIn;
    unsigned int easeOut;
    unsigned int unused;
    float        startX;            // working
    float        startY;
    float        startZ;
} SM_MoveToEase_Params;

// MOVE_TO: the ease fields are counts of frames.
typedef struct SM_MoveTo_Params
{
    unsigned int usePos;
    float        posX;
    float        posY;
    float        posZ;
    int          posFrames;
    int          posEaseIn;
    int          posEaseOut;
    unsigned int useRot;
    float        rotX;              // degrees
    float        rotY;
    float        rotZ;
    int          rotFrames;
    int          rotEaseIn;
    int          rotEaseOut;
    unsigned int useScale;
    float        scaleX;
    float        scaleY;
    float        scaleZ;
    int          scaleFrames;
    int          scaleEaseIn;
    int          scaleEaseOut;
    unsigned int usePivot;
    unsigned int unused;
    float        startPos[3];       // working
    float        startRot[3];
    float        startScale[3];
} SM_MoveTo_Params;

// MOVE_TO_2 and MOVE_TO_REL: the ease fields are flags.
typedef struct SM_MoveTo_E_Params
{
    unsigned int usePos;
    float        posX;
    float        posY;
    float        posZ;
    int          posFrames;
    unsigned int posEaseIn;
    unsigned int posEaseOut;
    unsigned int useRot;
    float        rotX;
    float        rotY;
    float        rotZ;
    int          rotFrames;
    unsigned int rotEaseIn;
    unsigned int rotEaseOut;
    unsigned int useScale;
    float        scaleX;
    float        scaleY;
    float        scaleZ;
    int          scaleFrames;
    unsigned int scaleEaseIn;
    unsigned int scaleEaseOut;
    unsigned int usePivot;
    unsigned int unused;
    float        startPos[3];
    float        startRot[3];
    float        startScale[3];
} SM_MoveTo_E_Params;

typedef struct SM_Spline_Params
{
    char         name[SM_NAME_SIZE];
    float        speed;
    unsigned int loop;
    unsigned int groundFollow;
    unsigned int killOwner;
    unsigned int killSelf;
} SM_Spline_Params;

typedef struct SM_SplineBlend_Params
{
    char         name[SM_NAME_SIZE];
    float        speed;
    unsigned int loop;
    unsigned int groundFollow;
    unsigned int killOwner;
    unsigned int killSelf;
    unsigned int useTime;
    unsigned int useSpeed;
    float        value;
} SM_SplineBlend_Params;

typedef struct SM_Speed_Change
{
    float speed;
    float time;                     // ms
} SM_Speed_Change;

typedef struct SM_SplineWatch_Params
{
    int          frame;
    unsigned int stop;
} SM_SplineWatch_Params;

typedef struct SM_BrOnSplineFrame_Params
{
    int  frame;
    char label[SM_NAME_SIZE];
} SM_BrOnSplineFrame_Params;

typedef struct SM_Spline_GCol_Params
{
    float ahead;
    float behind;
} SM_Spline_GCol_Params;

typedef struct SM_Spline_GCol_Blend_Params
{
    unsigned int on;
    unsigned int unused;
    int          time;              // ms
} SM_Spline_GCol_Blend_Params;

typedef struct SM_AnimSyncToActor_Params
{
    char         actor[SM_NAME_SIZE];
    unsigned int toTrack;
    int          trackKey;
    unsigned int toKan;
    char         kanName[SM_NAME_SIZE];
    unsigned int holdOnLoss;
    unsigned int killOnLoss;
} SM_AnimSyncToActor_Params;

typedef struct SM_ActorSpline_Params
{
    char         actor[SM_NAME_SIZE];
    char         path[SM_NAME_SIZE];
    float        speed;
    unsigned int loop;
    unsigned int groundFollow;
    unsigned int killOwner;
} SM_ActorSpline_Params;

typedef struct SM_Channel
{
    int channel;
} SM_Channel;

typedef struct SM_BAN_Params
{
    char         name[SM_NAME_SIZE];
    float        speed;
    float        blendFrames;
    unsigned int loopAnim;
    unsigned int unused;
    unsigned int noBlend;
    unsigned int keepPos;
    unsigned int trackFlag;
} SM_BAN_Params;

typedef struct SM_BanBlend_Params
{
    int   weight;
    float time;
} SM_BanBlend_Params;

typedef struct SM_BlendMode
{
    unsigned int unused;
    unsigned int mode1;
    unsigned int mode2;
    unsigned int mode3;
} SM_BlendMode;

typedef struct SM_VelSpl_Add_Params
{
    char         name[SM_NAME_SIZE];
    unsigned int append;
    char         ref[SM_NAME_SIZE];  // a child of the owner to place the new one by
} SM_VelSpl_Add_Params;

typedef struct SM_CameraSel_Params
{
    unsigned int cam0;
    unsigned int cam1;
    unsigned int cam2;
    unsigned int cam3;
    unsigned int cam4;
} SM_CameraSel_Params;

typedef struct SM_Camera_Params
{
    char         name[SM_NAME_SIZE];
    float        speed;
    unsigned int keepMotion;
} SM_Camera_Params;

typedef struct SM_CameraFocalLen_Params
{
    float        focal;
    unsigned int time;              // ms
    float        start;             // working
} SM_CameraFocalLen_Params;

typedef struct SM_CamSpline2_Params
{
    char         name[SM_NAME_SIZE];
    float        speed;
    unsigned int loop;
    unsigned int after;
} SM_CamSpline2_Params;

typedef struct SM_CamToTex_Params
{
    unsigned int aux1;
    unsigned int aux2;
    unsigned int aux3;
    unsigned int aux4;
} SM_CamToTex_Params;

typedef struct SM_SetSplitScreen_Params
{
    unsigned int enable;
    unsigned int unused;
    int          viewA;
    int          viewB;
} SM_SetSplitScreen_Params;

typedef struct SM_AttachToActor_Params
{
    char         actor[SM_NAME_SIZE];
    char         joint[SM_NAME_SIZE];
    unsigned int jointSet2;
    unsigned int posOnly;
    float        param;
    unsigned int opt4;
    unsigned int opt8;
    char         offsetPath[SM_NAME_SIZE];
    unsigned int useOffset;
    float        offsetPos[3];
    unsigned int killOnLoss;
    unsigned int bake;
    float        offsetRot[3];      // degrees
    unsigned int mode1;
    unsigned int mode2;
    char         joint2[SM_NAME_SIZE];
    unsigned int joint2Set2;
    unsigned int opt80;
} SM_AttachToActor_Params;

typedef struct SM_AttachCamToActor_Params
{
    unsigned int cam0;
    unsigned int cam1;
    unsigned int cam2;
    unsigned int cam3;
    unsigned int cam4;
    unsigned int unused;
    float        offsetPos[3];
    float        offsetRot[3];      // radians
    unsigned int opt4;
    unsigned int opt8;
} SM_AttachCamToActor_Params;

typedef struct SM_AttachToTxtActor_Params
{
    char         actor[SM_NAME_SIZE];
    unsigned int negate;
} SM_AttachToTxtActor_Params;

typedef struct SM_AttachToVel_Params
{
    char         attachment[SM_NAME_SIZE];
    unsigned int newVel;
    char         velName[SM_NAME_SIZE];
} SM_AttachToVel_Params;

typedef struct SM_Travel_Params
{
    char         collection[256];
    float        blendIn;           // frames
    float        endFrame;
    float        sample[4];         // frames
    unsigned int keepPhase;
    char         trigger[256];
    int          ids[8];            // working
    float        phase;
    char         collName[SM_NAME_SIZE];
} SM_Travel_Params;

// Record types of the state-machine engine.
//
// Params types of the core actions follow the engine's params-block head; they join this file
// as the actions are built.

#define SM_PARAM_PATH_SIZE 128
// Names need to stay within 31 characters and paths within 127, because each array in SMParamQuery
// also has to hold the closing zero.
#define SM_PARAM_TYPE_SIZE 32

// The question EA_GET_SM_PARAM answers: a member of the receiver's params block.
typedef struct SMParamQuery
{
    char  path[SM_PARAM_PATH_SIZE];      // member path in the receiver's params type
    char  typeName[SM_PARAM_TYPE_SIZE];  // params type name
    // The asker owns this buffer. It must have room for length bytes and stay valid until the
    // query has been answered: to fetch one int member, dest points at an int and length is 4.
    void* dest;                          // where the member's bytes go
    int   length;                        // how many bytes
} SMParamQuery;

// ---- Params blocks -------------------------------------------------------------------------
//
// Every params type of an action set begins with the same head (bytes 0 to 4527); the core and
// general actions read it at these positions. Object references are 32-bit ids.

#define SM_NAME_SIZE 64
// This count fixes the size of the head. The 64 entries of 68 bytes fill 4352 bytes after the 176
// that precede them, which gives 4528. A change here or to SM_NAME_SIZE moves whatever follows the
// head in the larger params types.
#define SM_SOUND_LABELS 64
// In SM_GP_Params the text comes straight after these values. With 8 of them it starts at byte
// 4568, so a larger count shifts it.
#define SM_GP_VALUES 8

// A labelled sound play.
typedef struct SM_SoundLabel
{
    // Holds up to 63 characters and the closing zero. The play id follows at byte 64, so an entry
    // is 68 bytes with no padding between table entries.
    char label[SM_NAME_SIZE];
    int  playId;
} SM_SoundLabel;

// The head alone: the params block of the effect-group programs.
typedef struct SM_Common_Params
{
    // The byte positions count each of the five pointers as 4 bytes: 20 for them, 12 for the next
    // three ints, 128 for the two names and 16 for the four members before the label table, which
    // therefore starts at byte 176. With 8-byte pointers it would start at 196 and the stated
    // positions would no longer hold.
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
    // Entry n starts at byte 176 + 68 * n. Entry 2, for example, has its label at 312 and its play
    // id at 376.
    SM_SoundLabel soundLabels[SM_SOUND_LABELS];
} SM_Common_Params;

// General-purpose programs: the head, then values of the programs' own.
typedef struct SM_GP_Params
{
    // The head is written out member by member instead of being nested, so its members are reached
    // directly by name. In return, a change to the head has to be made alike in SM_Common_Params,
    // here, in SM_Scene_Params and in SM_DestructSM_Params, or the shared positions drift apart.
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
    // First member past the head, at byte 4528. SM_Scene_Params keeps its timer and
    // SM_DestructSM_Params its hit-effect key at the same position, so a block must be read
    // through the type it was created with.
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
    // Because the total is unsigned, subtracting it from a later total gives the right distance
    // even if the clock has wrapped: 5 minus 0xFFFFFFFB is 10.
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

// The two choices are separate flags, not one value, so a record can also hold both or neither.
// Code that reads it has to settle those cases itself.
typedef struct SM_OnOff
{
    int on;
    int off;
} SM_OnOff;

// A count of 16 ms frames (VIDEO_WATCH: a frame number).
typedef struct SM_Frame
{
    // At 16 ms a frame, a count of 60 stands for 960 ms, a little less than a second.
    int frames;
} SM_Frame;

typedef struct SM_Speed
{
    float speed;
} SM_Speed;

// Milliseconds.
typedef struct SM_Time
{
    // Stored as a float, while several other records keep milliseconds in an int. The two have
    // different bit patterns, so a record must not be read through the other kind of type: 500.0f
    // read as an int gives 1140457472.
    float ms;
} SM_Time;

// A preset and a blend time in ms of game time.
typedef struct SM_PostFx_Params
{
    char  name[SM_NAME_SIZE];
    // SM_ToneMapping_Params has the same shape, a name and then a time at byte 64, but its time is
    // an int. The two types are not interchangeable.
    float time;
} SM_PostFx_Params;

typedef struct SM_UseGlow_Params
{
    // Full strength is 1 here. SM_WaterPlane_Params also keeps a colour in floats but counts to
    // 255, so values can't be carried over unscaled: half strength is 0.5 here and 127.5 there.
    float color[4];                 // r, g, b, a, 0 to 1
    float glowA;
    // Keeps glowB at byte 24 and the emitter name at 28; removing it would shift both.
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
    // Working state belongs in the action's own copy of the params. Were it stored in the shared
    // program data, two runs of the same instruction would overwrite each other's instance id.
    int  instanceId;                // written
} SM_RunProgram_Params;

// The first 72 bytes match SM_RunProgram_Params, but the two extra members push instanceId from
// byte 72 to 80. Code for one type can't find the written id through the other.
typedef struct SM_RunProgWithParamsPtr_Params
{
    char         program[SM_NAME_SIZE];
    int          wait;
    int          sequential;
    int          free;
    // An instance id, not a pointer, so it has to be resolved to an object before its params block
    // can be reached. Zero is the case with nothing to copy.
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
    // Both bounds are whole frames, unlike SM_MSleep_Timer_Params, whose sleep length is in
    // milliseconds.
    int sleepMin;                   // frames
    int sleepMax;
} SM_SleepRnd_Params;

typedef struct SM_GosubRnd_Params
{
    // Ten fixed slots of 64 bytes, 640 in all, take their space whether or not they are filled.
    SM_Label labels[SM_LABEL_COUNT];
} SM_GosubRnd_Params;

typedef struct SM_MSleep_Timer_Params
{
    int ms;
    // The clock is picked by four separate flags, so the type itself doesn't prevent several from
    // being set, or none.
    int useGame;
    int useReal;
    int useAlt;
    int usePhys;
    // Time slept so far, which has to survive from one run of the action to the next. It sits
    // after the authored members, at byte 20.
    int elapsed;                    // written
} SM_MSleep_Timer_Params;

typedef struct SM_ProgramFlags_Params
{
    int realTime;
} SM_ProgramFlags_Params;

typedef struct SM_SetEventAction_Params
{
    // One byte wide. Alignment adds three bytes of padding after it, so the int that follows is at
    // byte 4 and the event name at 8.
    unsigned char enable;
    int           unused;
    char          event[SM_NAME_SIZE];
} SM_SetEventAction_Params;

typedef struct SM_LocalEvent_Params
{
    char event[SM_NAME_SIZE];
    // The six targets are independent flags, so one record can address several groups of
    // receivers, for instance the owner and its children together.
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
    // In seconds, unlike the millisecond members elsewhere: 1.5 means 1500 ms.
    float timeout;
    // Matters when the time-out runs out before the trigger has fired. The branching wait,
    // SM_WaitForBr_Params, carries the same choice.
    int   fireOnTimeout;
} SM_WaitForTrigger_Params;

// BR_ON_LANGUAGE reads a language text in place of the trigger.
typedef struct SM_BrOnTrig_Params
{
    char trigger[SM_NAME_SIZE];
    char label[SM_NAME_SIZE];
    // Tells a plain jump from a call to the label. SM_BrOnFlag_Params has no such member.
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
    // The value the member is compared with, at byte 256. It is an int, so the path should name an
    // int-sized member.
    int  value;
    char label[SM_NAME_SIZE];
} SM_BrOnFlag_Params;

typedef struct SM_WaitForActor_Params
{
    // Holds the same members as SM_WaitFor_Params in another order: here the names come first and
    // the time-out is at byte 640, there the time-out is at byte 0. Passing one type for the other
    // would read text as a float.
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

// Shares its first 644 bytes, the time-out and the ten names, with SM_WaitFor_Params. From there
// the layouts part: this type goes on with doneLabel, while that one has killOnTimeout at the same
// position.
typedef struct SM_WaitForBr_Params
{
    float   timeout;
    SM_Name names[SM_LABEL_COUNT];
    // One of two ways out: this label belongs to the wait being done, triggerLabel to the trigger
    // named between them.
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
    // Real time keeps the length of the blend independent of the speeds being changed. Timed by a
    // clock it is itself slowing down, a blend towards 0 would stretch out more and more.
    int   duration;                 // ms of real time
    // The speed found at the beginning. Together with target and elapsed it gives the value at any
    // moment, so rounding errors don't build up from frame to frame.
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
    // Occupies the first four bytes, so the mode flags start at byte 4 and the rectangle at byte
    // 20.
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
    // Floats on a 0 to 255 scale, so 1.0 is almost black here and not full strength.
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
    // An authored 8 therefore acts as 0.5. Keep the authored scale when filling this member from
    // code, or the division is applied to a value that is already small.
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
    // Separates the two priority flags. Without it lowPriority, attach and offset would each move
    // down by four bytes.
    int   unused;
    int   lowPriority;
    int   attach;
    int   offset;
} SM_SoundPlay_Params;

typedef struct SM_SoundSetVol_Params
{
    char         soundName[SM_NAME_SIZE];
    float        volume;
    // Whole milliseconds here, but a float in SM_SoundChannelVolume_Params and
    // SM_SoundLabelVolume_Params. A ramp length has to be converted, not copied as raw bytes,
    // between them.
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
    // Three ints lie between loop and offset, which puts offset at byte 84. In SM_SoundPlay_Params
    // it is at 88, even though the first 72 bytes of the two types agree.
    int   unused[3];
    int   offset;
} SM_SoundChannelPlay_Params;

// The label has the same size as the one in the head's sound table, so a text that fits here also
// fits there. The members after the volume are ordered differently from SM_SoundPlay_Params:
// offset comes before the priorities.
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
    // Seconds, as in the other waits, while the sound ramps count milliseconds.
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
    // Lies between the two corners, so x1 is at byte 12. Reading the five floats as two adjacent
    // pairs would take this one for x1.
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
    // The test is "exceeded", not "reached": with 500 the throb still runs at exactly 500 ms and
    // ends after that. Zero or less sets no end by time.
    int   duration;                 // ms; above 0 the throb ends once it is exceeded
    char  trigger[SM_NAME_SIZE];
    int   whileFired;
    // A rate of 0.001 is one cycle a second. With a duration of 2000 the throb then makes two full
    // cycles.
    float rate;                     // cycles per ms
    int   scaleFlag;
    float scaleLow;
    float scaleHigh;
    int   colorFlag;
    float colorLow;
    float colorHigh;
    // The item's look before the throb, needed because the throb overwrites it. Three floats cover
    // red, green and blue; alpha has no place here.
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
    // Each channel has its own flag directly before its value, so a record can change the alpha
    // alone and leave the colour out.
    int   useR;
    float r;
    int   useG;
    float g;
    int   useB;
    float b;
    int   useA;
    float a;
    // A float at byte 32, whereas SM_ColorBlend_Params has an unsigned int at byte 16. The two
    // colour changes can't share one reader.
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
    // Byte 44 is where the ninth flag starts. It ends at 47, which makes the whole record 48
    // bytes.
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
    // One flag for each colour, so the type allows several at once; the reader's order of tests
    // then decides.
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

// Begins with the two members of SM_OnOff in the same places and adds a third choice at byte 8.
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
    // The sense is reversed compared with the mode members: a zeroed record sets the bit, and a
    // non-zero value is needed to keep it from being set.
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

// ======== Lights, environment and screen effects, effect groups, destruction, physics ========
//
// Colours given as integers are 0 to 255; "start..." members are a timed action's working state.
// Vectors are float arrays (x, y[, z]).

// ---- Lights

typedef struct SM_BlendAmbientLight_Params
{
    // Covers r, g and b together, while the intensity has a flag of its own. A record can
    // therefore blend the brightness and leave the colour out, or the other way round.
    int   useColor;
    int   r;
    int   g;
    int   b;
    int   useIntensity;
    float intensity;
    int   ms;
    int   startR;
    int   startG;
    int   startB;
    // The starting value has to be kept, as the light's current one changes while the blend runs.
    // In a linear blend from 0 to 2 over 1000 ms, the value after 250 ms is 0.5, found from start,
    // target and time alone.
    float startIntensity;
} SM_BlendAmbientLight_Params;

typedef struct SM_BlendHemiAmbientLight_Params
{
    // The two halves have the same layout, 32 bytes each, with the second starting at byte 32.
    // They share the one duration at byte 64, so both finish together.
    int   useColor1;
    int   r1;
    int   g1;
    int   b1;
    int   useIntensity1;
    float intensity1;
    int   useValueA;
    float valueA;
    int   useColor2;
    int   r2;
    int   g2;
    int   b2;
    int   useIntensity2;
    float intensity2;
    int   useValueB;
    float valueB;
    int   ms;
    int   startColor1[3];
    float startIntensity1;
    float startValueA;
    int   startColor2[3];
    float startIntensity2;
    float startValueB;
} SM_BlendHemiAmbientLight_Params;

typedef struct SM_BlendPointLight_Params
{
    int   usePos;
    // Tells whether x, y and z are an offset or a position. From x = 10, an x of 5 leads to 15 as
    // an offset and to 5 as a position.
    int   relative;
    float x;
    float y;
    float z;
    int   useDiffuse;
    int   dr;
    int   dg;
    int   db;
    int   useDiffuseIntensity;
    float diffuseIntensity;
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    int   useValueA;
    float valueA;
    int   useValueB;
    float valueB;
    int   ms;
    // The third colour comes after the duration, not with the other two colours, so the targets
    // are not one unbroken run of members.
    int   useThird;
    int   tr;
    int   tg;
    int   tb;
    int   useThirdIntensity;
    float thirdIntensity;
    float startPos[3];
    int   startDiffuse[3];
    float startDiffuseIntensity;
    int   startSpecular[3];
    float startSpecularIntensity;
    int   startThird[3];
    int   startThirdIntensity;
    float startValueA;
    float startValueB;
} SM_BlendPointLight_Params;

typedef struct SM_BlendSpotLight_Params
{
    int   usePos;
    int   relative;
    float x;
    float y;
    float z;
    int   useRot;
    int   rotRelative;
    float rx;
    float ry;
    float rz;
    int   useDiffuse;
    int   dr;
    int   dg;
    int   db;
    int   useDiffuseIntensity;
    float diffuseIntensity;
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    // Four flag and value pairs follow one another from byte 88 in steps of 8, so the pair for
    // spot3 starts at 104. Each can be blended without the others.
    int   useSpot1;
    float spot1;
    int   useSpot2;
    float spot2;
    int   useSpot3;
    float spot3;
    int   useSpot4;
    float spot4;
    int   ms;
    int   useThird;
    int   tr;
    int   tg;
    int   tb;
    int   useThirdIntensity;
    float thirdIntensity;
    float startPos[3];
    float startRot[3];
    int   startDiffuse[3];
    float startDiffuseIntensity;
    int   startSpecular[3];
    float startSpecularIntensity;
    int   startThird[3];
    int   startThirdIntensity;
    // Four slots, one for each of spot1 to spot4, counted from 0: the start of spot1 is in element
    // 0.
    float startSpot[4];
} SM_BlendSpotLight_Params;

typedef struct SM_BlendDirectionalLight_Params
{
    // A directional light has no position, so the rotation comes first, where the point and spot
    // records have usePos.
    int   useRot;
    int   rotRelative;
    float rx;
    float ry;
    float rz;
    int   useDiffuse;
    int   dr;
    int   dg;
    int   db;
    int   useDiffuseIntensity;
    float diffuseIntensity;
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    int   ms;
    int   value;
    float startRot[3];
    int   startDiffuse[3];
    float startDiffuseIntensity;
    int   startSpecular[3];
    float startSpecularIntensity;
    float startValue;
} SM_BlendDirectionalLight_Params;

// One colour channel or intensity with its own flag, 8 bytes in all. The value is a float, so the
// section's rule for integer colours doesn't describe it.
typedef struct SM_LightColorPart
{
    int   use;
    float value;
} SM_LightColorPart;

typedef struct SM_SetLightColor_Params
{
    SM_LightColorPart diffuseR;
    SM_LightColorPart diffuseG;
    SM_LightColorPart diffuseB;
    SM_LightColorPart diffuseIntensity;
    SM_LightColorPart specularR;
    SM_LightColorPart specularG;
    SM_LightColorPart specularB;
    SM_LightColorPart specularIntensity;
    unsigned int      ms;
    int               mul;
    int               add;
    // Has as many slots as there are parts above, eight. Another part also needs another slot
    // here, and it moves ms, which is at byte 64 now.
    float             start[8];
} SM_SetLightColor_Params;

typedef struct SM_CreatePointLight_Params
{
    float x;
    float y;
    float z;
    int   r;
    int   g;
    int   b;
    float diffuseIntensity;
    // The diffuse colour has no flag and is part of every record of this type; the specular colour
    // and its intensity each have to be switched on.
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    float valueA;
    float valueB;
    int   tr;
    int   tg;
    int   tb;
    float thirdIntensity;
} SM_CreatePointLight_Params;

typedef struct SM_CreateSpotLight_Params
{
    float x;
    float y;
    float z;
    float rx;
    float ry;
    float rz;
    int   r;
    int   g;
    int   b;
    float diffuseIntensity;
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    float spot[4];
    int   shadow;
    // Lies in the middle of the record, so the third colour starts only at byte 148.
    char  image[SM_NAME_SIZE];
    int   tr;
    int   tg;
    int   tb;
    float thirdIntensity;
    float spotValue5;
} SM_CreateSpotLight_Params;

typedef struct SM_CreateAmbientLight_Params
{
    int   r;
    int   g;
    int   b;
    float intensity;
} SM_CreateAmbientLight_Params;

typedef struct SM_CreateHemiAmbientLight_Params
{
    int   r1;
    int   g1;
    int   b1;
    float intensity1;
    float valueA;
    int   r2;
    int   g2;
    int   b2;
    float intensity2;
    float valueB;
} SM_CreateHemiAmbientLight_Params;

typedef struct SM_CreateDirectionalLight_Params
{
    float rx;
    float ry;
    float rz;
    int   r;
    int   g;
    int   b;
    float diffuseIntensity;
    int   useSpecular;
    int   sr;
    int   sg;
    int   sb;
    int   useSpecularIntensity;
    float specularIntensity;
    int   shadow;
    int   sun;
    float shadowValue;
    // Says whether shadowRange counts, which lets a range of 0 be told apart from no range given.
    int   useShadowRange;
    float shadowRange;
    float directionalValue;
} SM_CreateDirectionalLight_Params;

typedef struct SM_LightGroupSetShadIntensity_Params
{
    unsigned int group;
    float        intensity;
} SM_LightGroupSetShadIntensity_Params;

typedef struct SM_LightGroup_Params
{
    int group;
} SM_LightGroup_Params;

typedef struct SM_LightsDiscretize_Params
{
    int on;
    int steps;
} SM_LightsDiscretize_Params;

typedef struct SM_AttachLight_Params
{
    char  light[SM_NAME_SIZE];
    char  joint[SM_NAME_SIZE];
    float speed;
} SM_AttachLight_Params;

typedef struct SM_SetProjShad_Params
{
    unsigned int on;
    // Four floats after the flag, starting at byte 4.
    float        values[4];
} SM_SetProjShad_Params;

// ---- Environment maps, sky, screen effects

typedef struct SM_SetSphereMap_Params
{
    char image[SM_NAME_SIZE];
} SM_SetSphereMap_Params;

typedef struct SM_SetCubeMap_Params
{
    char image[SM_NAME_SIZE];
} SM_SetCubeMap_Params;

typedef struct SM_SetProxyMap_Params
{
    char image[SM_NAME_SIZE];
    int  index;
} SM_SetProxyMap_Params;

typedef struct SM_SkyboxSet_Params
{
    unsigned char enable;
    // Written-out padding. A char array needs no alignment, so without these three bytes the image
    // name would start at byte 1 instead of 4.
    unsigned char pad[3];
    char          image[SM_NAME_SIZE];
} SM_SkyboxSet_Params;

typedef struct SM_ToneMapping_Params
{
    char name[SM_NAME_SIZE];
    int  ms;
} SM_ToneMapping_Params;

typedef struct SM_PostFx_BlendParam_Params
{
    char  param[SM_NAME_SIZE];
    float value;
    int   ms;
} SM_PostFx_BlendParam_Params;

// The three swipe records are laid out differently. The frame count is at byte 0 here, but at byte
// 8 in the other two, where from and to come first.
typedef struct SM_Swipe_Params
{
    int   frames;
    float value;
    int   channel;
    int   reverse;
    float extent;
} SM_Swipe_Params;

typedef struct SM_Swipe2_Params
{
    float from;
    float to;
    int   frames;
    float value;
    int   channel;
    int   reverse;
} SM_Swipe2_Params;

typedef struct SM_Swipe3_Params
{
    float from;
    float to;
    int   frames;
    // Takes the position that value has in SM_Swipe2_Params, byte 12, and pushes value to 16 and
    // channel to 20.
    float value2;
    float value;
    int   channel;
    float swipeValue3;
    float swipeValue4;
} SM_Swipe3_Params;

typedef struct SM_GlowMapPlay_Params
{
    // A and B are switched separately but share one duration, so two different lengths need two
    // instructions.
    int   useA;
    float targetA;
    int   useB;
    float targetB;
    int   ms;
    float startA;
    float startB;
} SM_GlowMapPlay_Params;

// ---- Effect groups and particles

typedef struct SM_AttachFXGroup_Params
{
    char  fxGroup[SM_NAME_SIZE];
    char  joint[SM_NAME_SIZE];
    int   useOffset;
    int   jointMode;
    float x;
    float y;
    float z;
    // Reversed sense: zero is the case that does detach.
    int   noDetach;
} SM_AttachFXGroup_Params;

typedef struct SM_KillFXGroup_Params
{
    char fxGroup[SM_NAME_SIZE];
} SM_KillFXGroup_Params;

typedef struct SM_CreateFXGroup_Params
{
    char fxGroup[SM_NAME_SIZE];
    int  realTime;
} SM_CreateFXGroup_Params;

// Up to byte 327 this record has the same field sizes and positions as SM_AttachToActor_Params,
// though several members are named differently. Its last two members, inheritMotion and the
// program name, come after that. Inserting a field in one of the two breaks the match.
typedef struct SM_AttachFXToActor_Params
{
    char  fxGroup[SM_NAME_SIZE];
    char  joint[SM_NAME_SIZE];
    int   jointMode;
    // The attach flags do not stand in numeric order: 10 and a float come first, then 4 and 8, and
    // 2 only after the offset. Go by the names, not by the positions.
    int   attachFlag10;
    float attachValue;
    int   attachFlag4;
    int   attachFlag8;
    char  anim[SM_NAME_SIZE];
    int   useOffset;
    float x;
    float y;
    float z;
    int   attachFlag2;
    int   placeOnce;
    float rx;
    float ry;
    float rz;
    int   modeB;
    int   modeD;
    char  target2[SM_NAME_SIZE];
    int   target2Mode;
    int   realTime;
    int   inheritMotion;
    char  program[SM_NAME_SIZE];
} SM_AttachFXToActor_Params;

typedef struct SM_EmitFromMe_Params
{
    char  fxGroup[SM_NAME_SIZE];
    float x;
    float y;
    float z;
    float angle;
    int   optionA;
    int   optionB;
    int   valueA;
    int   valueB;
    float valueC;
    int   valueD;
    int   valueE;
} SM_EmitFromMe_Params;

typedef struct SM_Projectile_Params
{
    char name[SM_NAME_SIZE];
    int  lifeMs;
    int  modeA;
    int  modeB;
    char name2[SM_NAME_SIZE];
} SM_Projectile_Params;

typedef struct SM_UpdateTime_Params
{
    int unused;
    int source;
} SM_UpdateTime_Params;

typedef struct SM_FXGEmitMesh_Params
{
    char object[SM_NAME_SIZE];
} SM_FXGEmitMesh_Params;

// The emitter name starts at byte 4, after an unused int. That also holds for the position,
// dynamics and image records, but not for SM_TweekEmitterColor_Params, where it is at byte 0.
typedef struct SM_TweekEmitterEject_Params
{
    int   unused0;
    char  emitter[SM_NAME_SIZE];
    int   unused1[2];
    int   useRate;
    float ejectionRate;
    int   useMax;
    int   maxParticles;
    // Each limit has its own flag, so a record can change the total and leave the ejection rate
    // and the particle maximum out.
    int   useTotal;
    int   totalParticles;
} SM_TweekEmitterEject_Params;

// One vector with its flag. The flag covers all three components at once, and the two unused ints
// bring the size to 24 bytes, the distance between the vectors in SM_TweekEmitterPosVel_Params.
typedef struct SM_TweekEmitterVec
{
    int   use;
    float value[3];
    int   unused[2];
} SM_TweekEmitterVec;

typedef struct SM_TweekEmitterPosVel_Params
{
    int                unused0;
    char               emitter[SM_NAME_SIZE];
    int                unused1[3];
    // The six vectors run from byte 80 in steps of 24. Each value is followed by its variation, so
    // vel is at 128 and velVar at 152.
    SM_TweekEmitterVec pos;
    SM_TweekEmitterVec posVar;
    SM_TweekEmitterVec vel;
    SM_TweekEmitterVec velVar;
    SM_TweekEmitterVec acc;
    SM_TweekEmitterVec accVar;
} SM_TweekEmitterPosVel_Params;

typedef struct SM_TweekEmitterDynamics_Params
{
    int   unused0;
    char  emitter[SM_NAME_SIZE];
    int   unused1[3];
    // One flag for the four size members that follow, including the variation, so they are
    // supplied as a set.
    int   useSize;
    float size;
    float xsize;
    float ysize;
    float sizeVar;
    int   unused2[3];
    int   useSizeVel;
    float sizeVel;
    float sizeVelVar;
    int   unused3[3];
    int   useLifetime;
    float lifetime;
    float lifetimeVar;
} SM_TweekEmitterDynamics_Params;

typedef struct SM_TweekEmitterColor_Params
{
    // No unused int comes before the name here, unlike in the other emitter records, so a shared
    // reader that expects the name at byte 4 would cut off its first four characters.
    char  emitter[SM_NAME_SIZE];
    int   blendColor;
    float c1;
    float c2;
    float c3;
    float alpha;
    float b1;
    float b2;
    float b3;
    float balpha;
} SM_TweekEmitterColor_Params;

typedef struct SM_TweekEmitterImg_Params
{
    int  unused0;
    char emitter[SM_NAME_SIZE];
    int  unused1[3];
    int  useImages;
    // These two names are 68 bytes, four more than SM_NAME_SIZE. The extra room counts in the
    // layout: normals_res_name starts at byte 152 and useFrameDim at 220.
    char res_name[68];
    char normals_res_name[68];
    int  useFrameDim;
    int  frameW;
    int  frameH;
    int  unused2[2];
    int  useFrames;
    char frames[256];
} SM_TweekEmitterImg_Params;

// ---- Destruction

// Destructible models: the head, then the damage state (byte 4528 on).
#define SM_DESTRUCT_PARTS 32
typedef struct SM_DestructSM_Params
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
    // Starts at byte 4528, right after the repeated head. Actions that use just the head can
    // therefore work on a destructible's params block as well.
    char          destructKey[SM_NAME_SIZE];      // hit-effect key of the model
    int           keepModel;                      // non-zero: never killed by destruction
    int           randomTint;                     // non-zero: a random colour past the last model
    char          baseName[SM_NAME_SIZE];         // damage-model base name ("crate" of crate_s1)
    char          hitFx[SM_NAME_SIZE];
    char          dmgFx[SM_NAME_SIZE];
    char          dieFx[SM_NAME_SIZE];
    // Slots below this count are in use in the four part arrays: with 3 parts, elements 0, 1 and
    // 2. It must not exceed SM_DESTRUCT_PARTS, as the arrays have no room beyond that.
    int           partCount;                      // 1 to 32
    // The names, hits per level, levels and hits are parallel arrays: element i of each belongs to
    // the same part. Moving or removing a part means changing all four alike.
    SM_Name       partNames[SM_DESTRUCT_PARTS];
    float         hitsPerLevel[SM_DESTRUCT_PARTS];
    int           partLevel[SM_DESTRUCT_PARTS];
    // Hits taken by one part, kept as a float so that a hit can count for a fraction. The sum for
    // the whole model is held separately in totalHits.
    float         partHits[SM_DESTRUCT_PARTS];
    float         totalHits;
    int           destroyedParts;
} SM_DestructSM_Params;


typedef struct SM_Destruct_SetDam_Params
{
    // The part is given by name and not by index, so it has to be looked up among the model's
    // partNames.
    char part[SM_NAME_SIZE];
    int  level;
} SM_Destruct_SetDam_Params;

// ---- Physics

typedef struct SM_Phys2d_SetCam_Params
{
    unsigned int unused;
    // Cameras 1 to 4 as flags; camera 0 has no flag here, unlike in SM_CameraSel_Params.
    unsigned int cam1;
    unsigned int cam2;
    unsigned int cam3;
    unsigned int cam4;
} SM_Phys2d_SetCam_Params;

typedef struct SM_Phys2d_Init_Params
{
    unsigned int dynamic;
    unsigned int inherit;
} SM_Phys2d_Init_Params;

typedef struct SM_Phys2d_AddCircle_Params
{
    // The 2D shapes put the dimensions first and the mass last, while the 3D sphere and box begin
    // with the mass.
    float radius;
    float offsetX;
    float offsetY;
    float mass;
} SM_Phys2d_AddCircle_Params;

typedef struct SM_Phys2d_AddLineSegment_Params
{
    float ax;
    float ay;
    float bx;
    float by;
    // Adds thickness around the line from a to b; with 0 the segment is a bare line.
    float radius;
    float mass;
} SM_Phys2d_AddLineSegment_Params;

typedef struct SM_Phys2d_AddPolygon_Params
{
    char  model[SM_NAME_SIZE];
    float mass;
} SM_Phys2d_AddPolygon_Params;

typedef struct SM_Phys2d_AddBox_Params
{
    float width;
    float height;
    float mass;
} SM_Phys2d_AddBox_Params;

typedef struct SM_Phys2d_PinJoint_Params
{
    // The joint records begin with this name and the other actor's name, 64 bytes each, so a
    // joint's own numbers start at byte 128. SM_Phys2d_SetJointErrorBias_Params and
    // SM_Phys2d_SetPivotAnchors_Params later refer to a joint by the name alone.
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float anchorA[2];
    float anchorB[2];
} SM_Phys2d_PinJoint_Params;

typedef struct SM_Phys2d_SlideJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float anchorA[2];
    float anchorB[2];
    float distance;
} SM_Phys2d_SlideJoint_Params;

typedef struct SM_Phys2d_PivotJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float pivot[2];
} SM_Phys2d_PivotJoint_Params;

typedef struct SM_Phys2d_GrooveJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    // Comes before the groove, so anchorB is at byte 128 here, where the pin, slide and spring
    // joints have anchorA.
    float anchorB[2];
    float grooveA[2];
    float grooveB[2];
} SM_Phys2d_GrooveJoint_Params;

typedef struct SM_Phys2d_SpringJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float anchorA[2];
    float anchorB[2];
    // The length at which the spring exerts no force. Stiffness sets how strongly it pulls back
    // from there, and damping how fast the swinging dies away.
    float restLength;
    float stiffness;
    float damping;
} SM_Phys2d_SpringJoint_Params;

typedef struct SM_Phys2d_RotSpringJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float restAngle;
    float stiffness;
    float damping;
} SM_Phys2d_RotSpringJoint_Params;

typedef struct SM_Phys2d_RotLimitJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    // The lower limit comes first; min must not be above max, or no angle satisfies both.
    float min;
    float max;
} SM_Phys2d_RotLimitJoint_Params;

typedef struct SM_Phys2d_RatchetJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float phase;
    float ratchet;
} SM_Phys2d_RatchetJoint_Params;

typedef struct SM_Phys2d_GearJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float phase;
    float ratio;
} SM_Phys2d_GearJoint_Params;

typedef struct SM_Phys2d_MotorJoint_Params
{
    char  name[SM_NAME_SIZE];
    char  actor[SM_NAME_SIZE];
    float rate;
} SM_Phys2d_MotorJoint_Params;

typedef struct SM_Phys2d_SetJointErrorBias_Params
{
    char  name[SM_NAME_SIZE];
    float bias;
} SM_Phys2d_SetJointErrorBias_Params;

typedef struct SM_Phys2d_SetPivotAnchors_Params
{
    char  name[SM_NAME_SIZE];
    float anchorA[2];
    float anchorB[2];
} SM_Phys2d_SetPivotAnchors_Params;

typedef struct SM_Phys2d_SetGroup_Params
{
    unsigned int group;
} SM_Phys2d_SetGroup_Params;

typedef struct SM_Phys2d_SetFriction_Params
{
    float friction;
} SM_Phys2d_SetFriction_Params;

typedef struct SM_Phys2d_SetElasticity_Params
{
    float elasticity;
} SM_Phys2d_SetElasticity_Params;

typedef struct SM_Phys2d_SetGravity_Params
{
    float x;
    float y;
} SM_Phys2d_SetGravity_Params;

typedef struct SM_Phys2d_SetDamping_Params
{
    float damping;
} SM_Phys2d_SetDamping_Params;

typedef struct SM_Phys2d_SetIterations_Params
{
    int iterations;
} SM_Phys2d_SetIterations_Params;

typedef struct SM_Phys3d_Init_Params
{
    // These 12 bytes are also the beginning of SM_Phys3d_InitFromRes_Params, which adds the
    // resource and world names after them.
    unsigned int unused;
    unsigned int isStatic;
    unsigned int kinematic;
} SM_Phys3d_Init_Params;

typedef struct SM_Phys3d_InitFromRes_Params
{
    unsigned int unused;
    unsigned int isStatic;
    unsigned int kinematic;
    char         res[SM_NAME_SIZE];
    char         world[SM_NAME_SIZE];
} SM_Phys3d_InitFromRes_Params;

typedef struct SM_Phys3d_InitVehicle_Params
{
    char vehicle[SM_NAME_SIZE];
    char world[SM_NAME_SIZE];
} SM_Phys3d_InitVehicle_Params;

typedef struct SM_Phys3d_AddSphere_Params
{
    float mass;
    float radius;
    // Measured in the owner's units as three floats. The 2D box and polygon records have no offset
    // of this kind.
    float offset[3];
} SM_Phys3d_AddSphere_Params;

typedef struct SM_Phys3d_AddBox_Params
{
    float mass;
    float sizeX;
    float sizeY;
    float sizeZ;
    float offset[3];
} SM_Phys3d_AddBox_Params;

// Has no mass, in keeping with a mesh that doesn't move; the sphere and box records both begin
// with one.
typedef struct SM_Phys3D_AddStaticMesh_Params
{
    char model[SM_NAME_SIZE];
} SM_Phys3D_AddStaticMesh_Params;

typedef struct SM_Phys3d_Launch_Params
{
    char world[SM_NAME_SIZE];
} SM_Phys3d_Launch_Params;

typedef struct SM_Phys3d_SetMaterial_Params
{
    char material[SM_NAME_SIZE];
} SM_Phys3d_SetMaterial_Params;

typedef struct SM_Phys3d_SetGravity_Params
{
    float gravity[3];
    // Names the world concerned, after the vector at byte 12. The 2D gravity record has no such
    // member.
    char  world[SM_NAME_SIZE];
} SM_Phys3d_SetGravity_Params;

// The five 3D joint records have the same layout, two names and no numbers. They stay separate
// types, so one can gain members without affecting the others.
typedef struct SM_Phys3d_Joint_Point2point_Params
{
    char name[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_Phys3d_Joint_Point2point_Params;

typedef struct SM_Phys3d_Joint_Hinge_Params
{
    char name[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_Phys3d_Joint_Hinge_Params;

typedef struct SM_Phys3d_Joint_Slider_Params
{
    char name[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_Phys3d_Joint_Slider_Params;

typedef struct SM_Phys3d_Joint_ConeTwist_Params
{
    char name[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_Phys3d_Joint_ConeTwist_Params;

typedef struct SM_Phys3d_Joint_6DOF_Params
{
    char name[SM_NAME_SIZE];
    char actor[SM_NAME_SIZE];
} SM_Phys3d_Joint_6DOF_Params;

// ---- Motion, paths and channels, cameras, attachments and travel ------------------------------

// A vector for one of the velocity child's vectors, in the frame its flags select.
typedef struct SM_OV_Params
{
    // Flags and values alternate, x being at byte 4 and y at byte 12, so the three floats can't be
    // read as one vector in place.
    unsigned int useX;
    float        x;
    unsigned int useY;
    float        y;
    unsigned int useZ;
    float        z;
    // With both add and mul set, a component of 3 and a value of 2 give 5, not 6.
    unsigned int add;
    unsigned int mul;               // ignored with add
    unsigned int camSpace;          // in the frame of the camera above the owner
    unsigned int camRelative;       // along the line of sight from that camera (wins)
    unsigned int objSpace;          // in the owner's own world frame
} SM_OV_Params;

typedef struct SM_OV_Bounds_Params
{
    unsigned int lower;
    // One record can thus set just one side. Giving a vector both a lower and an upper bound takes
    // two instructions.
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
    // Useful for staying clear of zero: with min 1 and max 3 the result lies in 1 to 3 or in -3 to
    // -1, whereas a plain range from -3 to 3 would also give values near 0.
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
    // Occupies the place that camRelative has in SM_OV_Params, so objSpace still comes two members
    // after camSpace in both.
    unsigned int   unused;
    unsigned int   objSpace;
} SM_OVRand_Params;

// One component's test: holds when use is set and one of the set comparisons holds.
typedef struct SM_OV_Test
{
    unsigned int use;
    // Set comparisons combine as "or": greater with equal means at least the limit, so 5 passes
    // against a limit of 5, and greater with less means different from it. With none set the test
    // can't hold.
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
    // Counted in whole frames, while the trigger and actor waits use float seconds. A value of 60
    // here is far shorter than 60 there.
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

// A test with two unused ints in front of it, 28 bytes in all. SM_OV_Br_Params uses the bare
// 20-byte test, so the two branch records have their labels at different positions.
typedef struct SM_OV_Br_Block
{
    int        unused[2];
    SM_OV_Test test;
} SM_OV_Br_Block;

// Screen x, screen y (0..1) and the distance from camera 0.
typedef struct SM_OV_Br_Params_fmt
{
    // The screen limits are fractions: 0.5 is the middle, whatever the resolution. The distance
    // block below isn't confined to 0..1.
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
    // At 0.01 per ms the object covers 0.16 in a 16 ms frame.
    float        speed;             // per ms
    // From x = 10, an x of 5 ends at 5 when this is set and at 15 when it is clear.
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
    // The position at the start, from which the eased path is worked out. The object's own
    // position can't serve, because the move changes it.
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
    // A length in frames, although SM_MoveTo_E_Params has a flag at the same byte. A 1 means one
    // frame of easing here and merely "on" there, so records of the two types must not be swapped
    // even though their layouts match.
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
    // A flag: 10 means no more than 1 does. The length of the move comes from posFrames.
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

// Starts with the same 84 bytes as SM_Spline_Params and adds the blend members after them.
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
    // One number serves both useTime and useSpeed, so a record can carry a time or a speed, but
    // not one of each.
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
    // The track animation and the key animation have separate flags, each with its own selector: a
    // key number for the first, a name for the second.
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
    // There is no killSelf here, unlike in SM_Spline_Params; killOwner is the last member.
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
    // In frames, not milliseconds, and a float, so a fraction of a frame can be given.
    float        blendFrames;
    unsigned int loopAnim;
    unsigned int unused;
    // Reversed sense: zero leaves blending on.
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
    // The focal length from which the change to focal began, kept because the camera's own value
    // moves during the blend.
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
    // In degrees, while SM_AttachCamToActor_Params expects radians: a quarter turn is 90 here and
    // about 1.5708 there. Convert when taking an offset from one to the other.
    float        offsetRot[3];      // degrees
    unsigned int mode1;
    unsigned int mode2;
    char         joint2[SM_NAME_SIZE];
    unsigned int joint2Set2;
    unsigned int opt80;
} SM_AttachToActor_Params;

typedef struct SM_AttachCamToActor_Params
{
    // The cameras are chosen by flags and not by name, so the offset that follows is shared by
    // whichever are set.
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
    // Four frame positions as floats, while the working ids below number eight. The two arrays
    // don't pair up element by element.
    float        sample[4];         // frames
    unsigned int keepPhase;
    char         trigger[256];
    int          ids[8];            // working
    float        phase;
    char         collName[SM_NAME_SIZE];
} SM_Travel_Params;

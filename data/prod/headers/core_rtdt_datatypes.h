// Record types of the engine core.
//
// Read at start-up by the run-time data type registry. Types must be declared before a later
// struct uses them; the category reads the game headers first, then these, then the
// redemption header. Members use fixed 32-bit layout: a pointer counts 4 bytes.

#define AUD_FORMAT_TEXT_SIZE 1024

// One hidden copy of a secure audit: the enciphered value text in Base64.
typedef struct AudFormatBuf
{
    int  cipherLen;                   // bytes of the enciphered text (= the plain text length)
    int  textLen;                     // length of the Base64 text as produced
    char text[AUD_FORMAT_TEXT_SIZE];  // Base64 of the ciphertext, NUL-terminated
} AudFormatBuf;

// The definition of one audit: its name, the record type of its value and whether it is
// stored enciphered.
typedef struct AudDef
{
    char name[32];
    char typeName[40];
    int  secure;                      // 1: stored enciphered
    char reserved[32];
} AudDef;

// The definition of one adjustment (one file under an adjustment group's folder).
typedef struct AdjDef
{
    char name[64];
    int  version;
    unsigned char resetOnVersion;     // 1: a saved value of another version is reset
    unsigned char userFlag;
    unsigned char hidden;             // 1: left off the operator page
    unsigned char readOnly;           // 1: shown but not selectable
    int  level;                       // 0: operator adjustment
    int  defaultValue;
    int  minValue;
    int  maxValue;
    int  increment;
    int  divisor;                     // stored value / divisor = shown value
    int  showAsTime;
    int  showNoValue;
    int  showAsMoney;
    int  showAsMoneyAlt;
    int  moneyCurrencySource;
    int  showAsPercent;
    int  menuOrder;
    char lookupTable[64];
    char previewSound[64];
} AdjDef;

// The current value of one adjustment, and each saved copy of it.
typedef struct AdjValStore
{
    char name[64];
    int  version;
    int  stamp;                       // time of the last change, or a change counter
    int  value;
} AdjValStore;

// The operator page of an adjustment group: its place in the adjustments list.
typedef struct AdjSubMenuInfo
{
    int  sort;
} AdjSubMenuInfo;

// The audit "system": the cabinet's health counters.
typedef struct SystemAudit
{
    unsigned int watchdogs;
    unsigned int exceptions;
    unsigned int traps;
    unsigned int maint_watchdogs;
    unsigned int maint_reboots;
    unsigned int vioEventDrops;       // board events lost to a full event ring
    unsigned int runTime;
    int          lastUnforcedReboot;
    unsigned int ZQ_SpaceAvail;
    unsigned int Root_SpaceAvail;
    unsigned int ZQ_SpaceTotal;
    unsigned int Root_SpaceTotal;
} SystemAudit;

// One device's connection history.
typedef struct AudConnBlock
{
    int connected;
    int disconnects;
    int reconnectAttempts;
    int reconnects;
    int reconnectFails;
    int lastReconnectFail;
    int lastReconnect;
    int lastDisconnect;
} AudConnBlock;

// The audit "io_connections".
typedef struct IoConnectionsAudit
{
    int          startTime;
    AudConnBlock board;
    AudConnBlock gun1;
    AudConnBlock gun2;
    AudConnBlock cardReader;
    AudConnBlock spinner;
} IoConnectionsAudit;

// The audit "cardreader": the payment terminal's identity ("Bezel8"), system and application
// versions and serial number, as its version reply gave them.
typedef struct CardReaderAudit
{
    char identity[32];
    char sysVer[32];
    char appVer[32];
    char serialNum[32];
} CardReaderAudit;

// The audit "io_umc_conn".
typedef struct IoUmcConnAudit
{
    AudConnBlock umc;
    int          unused[33];
} IoUmcConnAudit;

// One light gun's block of the audit "io_irtrack".
typedef struct IrGunStats
{
    char serial[32];
    char firmware[32];
    int  events[15];
} IrGunStats;

// The audit "io_irtrack".
typedef struct IoIrtrackAudit
{
    int        events[2];
    IrGunStats guns[2];
} IoIrtrackAudit;

// The audit "io_switch_telem".
typedef struct IoSwitchTelemAudit
{
    int startChange[2];
    int fireChange[2];
    int reloadChange[2];
    int grenadeChange[2];
    int startDisparity1;
    int startDisparity0;
    int gamesNoReload[2];
    int gamesNoGrenade[2];
} IoSwitchTelemAudit;

// The audit "stat_f": the last file-test failure (kept enciphered).
typedef struct FileTestFailAudit
{
    int  code;
    int  time;
    char text[128];
} FileTestFailAudit;

// ---- Localisation ----------------------------------------------------------------------------

// One service of a locale: two texts, five numbers and a file (in the "SSL" folder once the
// locale is entered into the table).
typedef struct LocaleServiceBlock
{
    char textA[64];
    char textB[64];
    int  values[5];
    char file[256];
} LocaleServiceBlock;

// The rules of the on-screen keyboard's entry checks and of phone numbers.
typedef struct LocaleEntryFormats
{
    int  regionCodeLength;            // characters compared of a state or territory code
    int  provinceCodeLength;          // the same for province codes
    int  postalCodeLength;
    int  postalCodeFree;              // non-zero: a postal code is tested by its length alone
    int  phoneLength;                 // minimum digits of a phone number
    char reserved[8];
    char phoneGroups[4];              // digits of the three phone groups ("334"), terminated
    char reserved2[4];
} LocaleEntryFormats;

// A locale: the market the cabinet is set up for. One file per locale under "prod/locales";
// id is the slot (0 to 254) the locale occupies. languages[0] is the locale's default language.
typedef struct Locale
{
    char name[64];
    char code[64];                    // locale folder name and locale tag of data files
    int  id;
    int  localeNumber;
    RTDataSmallString languages[8];   // "english", "spanish", ...; unused entries empty
    LocaleServiceBlock serviceBlocks[2];
    char extraTextA[64];
    int  extraValueA;
    char extraTextB[64];
    int  extraValueB;
    char extraTextC[32];
    LocaleEntryFormats entryFormats;
    char dateOrder[64];               // "LittleEndian", "MiddleEndian"; anything else: year first
    int  localeTag;
} Locale;

// One translated text: the key, the wide text (or the format a text callback fills), its
// font, alignment letters and scales, and the name of the callback that produces it.
typedef struct TextParams
{
    char    key[256];
    wchar_t text[1024];
    char    fontName[32];
    char    hAlign;                   // "C" centre, "R" right, anything else left
    char    vAlign;                   // "C" centre, "B" bottom, anything else top
    float   scaleX;
    float   scaleY;
    char    extra[32];
    char    callbackName[256];
} TextParams;

// The data record of an entry of a scrolling-list menu: whether the entry's help text is shown,
// its level in the menu tree, its index in the list, the callback it runs and the child menu it
// opens (both 32-bit references).
typedef struct MenuScrollingMenuItemData
{
    int     helpShown;
    int     level;
    int     index;
    uns32   callback;
    uns32   childMenu;
} MenuScrollingMenuItemData;
// One decal of the decal proxy list: looked up by name, placed at its bound object (followObject
// non-zero) or at position, drawn from a rectangle of a sheet of the decal atlas.
typedef struct DecalProxy
{
    char  name[32];
    int   sheetNumber;
    int   followObject;
    float proxyWidth;
    float proxyHeight;
    float decalNormal[3];
    float texPos[4];
    float tileXYRepeat[4];
    float position[3];
} DecalProxy;

// The decal proxy list ("PROXY_LIST"): 64 rows, a row with an empty name holds no proxy.
typedef struct ProxyList
{
    DecalProxy proxies[64];
} ProxyList;

// One row of the FreeType font matcher: the font name texts ask for (compared lower-cased), a
// text contained in the loaded font's name, the em size in pixels (below 18 reads as 18), the
// outline in pixels and dark glyphs with a light outline when inverted is non-zero.
typedef struct FTFontMatch
{
    char requestedName[32];
    char faceName[32];
    int  pixelSize;
    int  outline;
    int  inverted;
} FTFontMatch;

// The font matcher ("fontMatches.txt" in "TTF_MATCHER"): up to 64 rows; rows left out stay empty.
typedef struct FTFontMatcher
{
    FTFontMatch rows[64];
} FTFontMatcher;

// ---- On-screen keyboard ----------------------------------------------------------------------

// The parameter block of the keyboard process: the layout of keys, the entry flags, the entry's
// buffer (a 32-bit reference, 0: the keyboard's own of 128 characters), its capacity with the
// terminator (below 0: 128), the validator and its argument, the completion callback (32-bit
// references, 0: none) and the numpad configuration (empty: none).
typedef struct keyboard_setup_data_t
{
    char  layoutName[64];
    uns32 flags;
    uns32 text;
    int   maxLength;
    uns32 validator;
    int   validatorArg;
    uns32 completion;
    char  numpadConfig[64];
} keyboard_setup_data_t;

// The data block of a key of a keyboard layout: its label text and its scale while focused
// (0: the keyboard's key scale).
typedef struct KeyboardButton
{
    char  text[64];
    float focusScaleX;
    float focusScaleY;
} KeyboardButton;

// The characters that repeated presses of one numpad key cycle through.
typedef struct KB_NumpadKey_t
{
    wchar_t chars[6];
} KB_NumpadKey_t;

// One numpad page: its type ("num" types digits; empty: not used) and its twelve keys (0 to 9
// the digits, 11 the "#" key).
typedef struct KB_NumpadPage_t
{
    char           pageType[64];
    KB_NumpadKey_t keys[12];
} KB_NumpadPage_t;

// A numpad configuration ("NumpadConfig"): its name, five pages and the page count.
typedef struct KB_NumpadEntry_Config_t
{
    char            name[64];
    KB_NumpadPage_t pages[5];
    int             pageCount;
} KB_NumpadEntry_Config_t;

// ---- 3D physics ------------------------------------------------------------------------------

// A surface material of 3D physics bodies (one file per material under "PHYS_MAT"; the file
// name is the material's name, and "default" is given to every body at its launch).
typedef struct Physics3DMaterial
{
    char  name[64];
    float sleepingThreshold;          // linear and angular sleeping threshold
    float friction;
    float rollingFriction;
    float restitution;
} Physics3DMaterial;

// One wheel slot of a vehicle; a zero direction or axle leaves the slot unused.
typedef struct Physics3DWheelDesc
{
    int   front;                      // 1: a front wheel
    float connection[3];              // connection point in chassis space
    float direction[3];               // suspension direction
    float axle[3];
    float radius;
    float suspensionRestLength;
    float suspensionStiffness;
    float dampingRelaxation;
    float dampingCompression;
    float maxSuspensionForce;
    float frictionSlip;
    float rollInfluence;
} Physics3DWheelDesc;

// A raycast vehicle (one file per vehicle under "PHYS_VEHICLES"): ten wheel slots and the
// ".bullet" resource that holds its chassis.
typedef struct Physics3DVehicleDesc
{
    char               name[64];
    Physics3DWheelDesc wheels[10];
    char               chassis[64];
} Physics3DVehicleDesc;

// ---- Wind, collision reactions and terrain --------------------------------------------------

// A wind preset (one file per preset under "WIND"; the file name is the preset's name). The
// wind heads along (sin angle, 0, cos angle); the lean instances sample a noise field drifting
// at speed cells per second, noiseScale cells per world unit, every updateInterval frames.
typedef struct WindParams
{
    uns32 flags;                      // run time
    char  name[32];
    float angle;
    float dir[3];                     // run time
    float negDir[3];                  // run time
    float speed;
    float amplitude;
    float noiseScale;                 // above 0
    float gustScale;                  // kept, not read
    float gustSpeed;                  // kept, not read
    float noiseOffset[3];             // run time
    uns32 updateInterval;
    uns32 smoothStep;
} WindParams;

// A collision reaction (one file per preset under "ENVCOL"): how far a touched plant leans
// (degrees) and its wobble once the contact ends.
typedef struct EnvColParams
{
    char  name[32];
    float maxAngle;
    float duration;                   // ms
    float amplitude;
    float oscillations;               // whole swings
} EnvColParams;

// One material layer of a terrain: three images and the texture scale.
typedef struct TerrainLayer
{
    char  image0[64];
    char  image1[64];
    char  image2[64];
    float scale;
} TerrainLayer;

// A terrain definition (files under "definitions" of "TERRAIN_CONFS"; the file name up to ".txt"
// is its name): five layers and the image of texture slot 15.
typedef struct TerrainDef
{
    TerrainLayer layers[5];
    char         extraImage[64];
} TerrainDef;

// ---- Effect presets (one file per preset; the name is the file's unless said otherwise) ----

// A water surface: the water pass's uniforms and its two scrolling texture matrices.
typedef struct WaterParams
{
    char         name[24];
    float        normalMapAmp;
    float        distortionAmp;
    float        vertAmp;
    float        minReflectivity;
    float        reflectionScale;
    float        reflectionDistortion;
    float        vertSpeedX;
    float        vertSpeedY;            // not read
    float        vertSpeedZ;            // not read
    float        vertPhase;             // not read
    float        tex0Rot[3];            // Euler angles of the first texture's matrix
    float        tex0Scale[3];          // Z is 1.0 once loaded
    float        tex0ScrollSpeed[3];
    float        tex0Scroll[3];         // run-time scroll offset, cleared on load
    float        tex1Rot[3];
    float        tex1Scale[3];
    float        tex1ScrollSpeed[3];
    float        tex1Scroll[3];
    unsigned int scrollStamp;           // run-time: game time of the last scroll step
} WaterParams;

// One pass of the screen-space ambient occlusion.
typedef struct SSAOpass
{
    int   enabled;
    int   samples;
    float radius;
    float thresholdFull;
    float occlusionPower;
    float ssaoPower;
    float noiseScale;
    int   unused;
} SSAOpass;

// Screen-space ambient occlusion settings.
typedef struct SSAOparams
{
    char     name[64];
    int      enabled;
    float    intensity;
    SSAOpass pass[2];
    float    resolutionScale;
    int      blurEnabled;
    int      blurDepthAware;
    float    blurStd;
    float    blurScale;
    int      blurOffsetDiv;
    int      blurKernel;
    float    depthThreshold;
} SSAOparams;

// A filmic tone-mapping curve, kept under its own name.
typedef struct HDRToneMappingParams
{
    char  name[64];
    float toneA;
    float toneB;
    float toneC;
    float toneD;
    float toneE;
    float toneF;
    float toneW;
    float exposure;
    float exposureBias;
    float gamma;
} HDRToneMappingParams;

// Fur shells of a material.
typedef struct FurParams
{
    char         name[32];
    int          layerCount;
    float        fadeDistance;
    float        length;
    float        dirW;
    float        dirAngle;
    float        dirX;                  // written by the draw
    float        dirSin;                // written by the draw
    float        dirCos;                // written by the draw
    float        layerStart;
    float        layerEnd;
    float        density;
    unsigned int reserved;
} FurParams;

// Stereo 3D: how far apart the eyes are and where their pictures meet.
typedef struct Stereo3dSettings
{
    char  name[64];
    float eyeSeparation;
    float convergence;
    float fixedSeparation;              // the eye offset of passes that ask for a fixed one
    int   mode;                         // 0 off; else every view is drawn once per eye
} Stereo3dSettings;

// Dark comic-style edges where depth jumps.
typedef struct ComicOutlinePreset
{
    char  name[64];
    int   enabled;
    float depthThresholdNear;
    float depthThresholdFar;
    float farDepth;
    float pixelScale;
} ComicOutlinePreset;

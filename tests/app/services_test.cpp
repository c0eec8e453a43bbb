// The top layer binds the lower layers' services to the real functions above them.
#include "app/services.h"

#include <gtest/gtest.h>
#include <stddef.h>

#include <dirent.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/engine.h"
#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/proc.h"
#include "datatypes/programlist.h"
#include "game/gamecommon.h"
#include "game/playercost.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "lightgun/tracking.h"
#include "media/imgres.h"
#include "media/sound.h"
#include "objects/aniaction.h"
#include "objects/physics3d.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objfx.h"
#include "objects/objvidtex.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/scene.h"
#include "operator/adjdiag.h"
#include "operator/diag.h"
#include "operator/filetest.h"
#include "operator/gameaudit.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "render/camdrift.h"
#include "render/debugdraw.h"
#include "render/gldebug.h"
#include "render/imm.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/video.h"
#include "stores/sys.h"
#include "tests/support/testenv.h"

namespace {

// One member of a services table: its name as declared, its place and size in the table.
struct Member {
  // Compared as text with the name that Parse reads from the header.
  const char* name;
  // Lets Unbound read the member from the live table as raw bytes, without knowing its type.
  size_t offset;
  // Larger than one pointer when the member is an array of pointers; Unbound then looks at each
  // element.
  size_t size;
};

// A services table: the header that declares it, its type's name, the live table and every
// member.
struct Table {
  // Relative to the source root, as in an include line.
  const char* header;
  const char* type;
  // Returns the table's address without its type, so that tables of different types fit in one
  // list.
  const void* (*get)();
  // In the order of the declaration, because the list is compared with the header's as a whole.
  std::vector<Member> members;
};

// The name, the offset and the size come from the same token, so they cannot drift apart. sizeof
// does not evaluate its operand, so the null pointer is never followed.
#define MEMBER(T, m) \
  Member { #m, offsetof(T, m), sizeof(static_cast <T*>(nullptr)->m) }
// Wraps the getter in a lambda without captures, which converts to the plain function pointer in
// Table. The getter runs when get() is called and not while the list is built, so a test can bind
// the services first and then read them.
#define TABLE(header, T, getter, ...)                                              \
  Table {                                                                          \
    header, #T, [] { return static_cast<const void*>(getter()); }, { __VA_ARGS__ } \
  }

// The list is kept by hand and has to match the headers. A member added to a services struct goes
// in here at the same place, and a new services struct gets its own entry; the tests below fail
// until that is done.
const std::vector<Table>& Tables() {
  // Built on the first call and shared by the tests after that.
  static const std::vector<Table> kTables = {
      TABLE("core/proc.h", ProcServices, ProcGetServices, MEMBER(ProcServices, typeSize),
            MEMBER(ProcServices, inputEvents)),
      TABLE("core/datetime.h", DateServices, DateGetServices, MEMBER(DateServices, dateOrder)),
      TABLE("core/filelookup.h", FileAccessServices, FileAccess_GetServices,
            MEMBER(FileAccessServices, languageName), MEMBER(FileAccessServices, localeCode),
            MEMBER(FileAccessServices, localeLanguage)),
      TABLE("stores/sys.h", SysServices, SysGetServices, MEMBER(SysServices, procIsRunning),
            MEMBER(SysServices, deviceMaskTest), MEMBER(SysServices, watchdogKick),
            MEMBER(SysServices, telemetryUpdateAll), MEMBER(SysServices, outputUpdate),
            MEMBER(SysServices, statvfs), MEMBER(SysServices, signalLayerInit),
            MEMBER(SysServices, signalLayerReset), MEMBER(SysServices, signalLayerShutdown)),
      TABLE("datatypes/programlist.h", ProgramListServices, ProgramListGetServices,
            MEMBER(ProgramListServices, modelName)),
      TABLE("lightgun/tracking.h", IrtAimServices, irt_aimServices,
            MEMBER(IrtAimServices, solveFrame), MEMBER(IrtAimServices, smooth)),
      TABLE("io/cardreader.h", CardReaderServices, CardReaderGetServices,
            MEMBER(CardReaderServices, systemInfoSet), MEMBER(CardReaderServices, textGet)),
      TABLE("io/inputloop.h", InputServices, InputGetServices,
            MEMBER(InputServices, systemInfoSet)),
      TABLE("objects/resinst.h", ResInstServices, ResInstGetServices,
            MEMBER(ResInstServices, windSetup), MEMBER(ResInstServices, terrainApply)),
      TABLE("objects/objdispgui.h", ObjDispGuiServices, ObjDispGuiGetServices,
            MEMBER(ObjDispGuiServices, buildImage), MEMBER(ObjDispGuiServices, applyImage),
            MEMBER(ObjDispGuiServices, renderText), MEMBER(ObjDispGuiServices, fitText),
            MEMBER(ObjDispGuiServices, alignText), MEMBER(ObjDispGuiServices, clipText),
            MEMBER(ObjDispGuiServices, clipTree)),
      TABLE("objects/dispsetup.h", DispSetupServices, DispSetupGetServices,
            MEMBER(DispSetupServices, deleteLists)),
      TABLE("objects/res.h", ResServices, ResGetServices, MEMBER(ResServices, bind),
            MEMBER(ResServices, freeData), MEMBER(ResServices, checkGLErrors),
            MEMBER(ResServices, genBuffers), MEMBER(ResServices, deleteBuffer),
            MEMBER(ResServices, makeImage), MEMBER(ResServices, shaderSysInit),
            MEMBER(ResServices, loadShaderProgram)),
      TABLE("objects/dispres.h", DispResServices, DispResGetServices,
            MEMBER(DispResServices, blockUpdate), MEMBER(DispResServices, blockSetMember),
            MEMBER(DispResServices, blendFromName), MEMBER(DispResServices, faceSortAngle),
            MEMBER(DispResServices, atiDriver), MEMBER(DispResServices, windLean),
            MEMBER(DispResServices, releaseMesh)),
      TABLE("objects/scene.h", SceneServices, SceneGetServices,
            MEMBER(SceneServices, layoutCreate)),
      TABLE("objects/obj.h", ObjRenderServices, ObjGetRenderServices,
            MEMBER(ObjRenderServices, viewAdd), MEMBER(ObjRenderServices, viewRemove),
            MEMBER(ObjRenderServices, removeEverywhere), MEMBER(ObjRenderServices, camSetup),
            MEMBER(ObjRenderServices, camRecordSize), MEMBER(ObjRenderServices, textForget),
            MEMBER(ObjRenderServices, textureForget), MEMBER(ObjRenderServices, textureCreate),
            MEMBER(ObjRenderServices, textureDelete), MEMBER(ObjRenderServices, textureCompressed),
            MEMBER(ObjRenderServices, texturePixels), MEMBER(ObjRenderServices, relistOnBlend),
            MEMBER(ObjRenderServices, lightGroupPlace), MEMBER(ObjRenderServices, lightDiscretize),
            MEMBER(ObjRenderServices, shadowIntensity), MEMBER(ObjRenderServices, proxyAttach),
            MEMBER(ObjRenderServices, screenToWorld), MEMBER(ObjRenderServices, worldToScreen),
            MEMBER(ObjRenderServices, screenSize), MEMBER(ObjRenderServices, camView),
            MEMBER(ObjRenderServices, camSetFocal), MEMBER(ObjRenderServices, viewDefSetFlags)),
      TABLE("objects/aniaction.h", AnimEventServices, AnimEventGetServices,
            MEMBER(AnimEventServices, play), MEMBER(AnimEventServices, playAtObject),
            MEMBER(AnimEventServices, setListener)),
      TABLE("objects/objfx.h", ObjFxServices, ObjFxGetServices, MEMBER(ObjFxServices, listPick),
            MEMBER(ObjFxServices, find), MEMBER(ObjFxServices, emittersRestart),
            MEMBER(ObjFxServices, spawnAtBone)),
      TABLE("objects/objvidtex.h", ObjVidTexServices, ObjVidTexGetServices,
            MEMBER(ObjVidTexServices, glcgzOpen), MEMBER(ObjVidTexServices, glcgzOpenMemory),
            MEMBER(ObjVidTexServices, glcgzClose), MEMBER(ObjVidTexServices, glcgzRewind),
            MEMBER(ObjVidTexServices, glcgzSetTime), MEMBER(ObjVidTexServices, glcgzUpdate),
            MEMBER(ObjVidTexServices, glcgzInfo), MEMBER(ObjVidTexServices, oggOpen),
            MEMBER(ObjVidTexServices, oggClose), MEMBER(ObjVidTexServices, oggPause),
            MEMBER(ObjVidTexServices, oggPlay), MEMBER(ObjVidTexServices, oggRestart),
            MEMBER(ObjVidTexServices, oggGotoFrame), MEMBER(ObjVidTexServices, oggUpdate),
            MEMBER(ObjVidTexServices, oggPicture), MEMBER(ObjVidTexServices, textureStats)),
      TABLE("render/video.h", VidServices, VidGetServices, MEMBER(VidServices, systemInfoSet),
            MEMBER(VidServices, systemInfoGet), MEMBER(VidServices, sleepUntilUs)),
      TABLE("render/camdrift.h", CamDriftServices, CamDriftGetServices,
            MEMBER(CamDriftServices, keyboardFocus)),
      TABLE("render/rendertarget.h", RenderTargetServices, RenderTargetGetServices,
            MEMBER(RenderTargetServices, imgFromTexture), MEMBER(RenderTargetServices, makeBlank),
            MEMBER(RenderTargetServices, loadImage), MEMBER(RenderTargetServices, ssaoInit),
            MEMBER(RenderTargetServices, skyboxSeamless), MEMBER(RenderTargetServices, mediaStart)),
      TABLE("render/gldebug.h", RenderScreenshotServices, RenderGetScreenshotServices,
            MEMBER(RenderScreenshotServices, savePPM)),
      TABLE("render/renderview.h", RenderViewServices, RenderViewGetServices,
            MEMBER(RenderViewServices, stereoActive), MEMBER(RenderViewServices, applyEye),
            MEMBER(RenderViewServices, skybox), MEMBER(RenderViewServices, grabRegister)),
      TABLE("render/postprocess.h", RenderPostServices, RenderPostGetServices,
            MEMBER(RenderPostServices, postFx), MEMBER(RenderPostServices, toneMapping),
            MEMBER(RenderPostServices, comicOutline), MEMBER(RenderPostServices, water),
            MEMBER(RenderPostServices, waterPlane), MEMBER(RenderPostServices, ssaoActive),
            MEMBER(RenderPostServices, ssaoKernel)),
      TABLE("render/renderlist.h", RenderListServices, RenderListGetServices,
            MEMBER(RenderListServices, batch), MEMBER(RenderListServices, draw),
            MEMBER(RenderListServices, buildRenderData)),
      TABLE("media/imgres.h", ImgResServices, ImgResGetServices,
            MEMBER(ImgResServices, freeShaderData)),
      TABLE("objects/physics3d.h", Physics3DServices, Physics3D_GetServices,
            MEMBER(Physics3DServices, debugDrawer), MEMBER(Physics3DServices, debugSwitch)),
      TABLE("media/sound.h", SoundServices, SoundGetServices, MEMBER(SoundServices, systemInfoGet)),
      TABLE("operator/filetest.h", FileTestServices, FileTestGetServices,
            MEMBER(FileTestServices, showStep), MEMBER(FileTestServices, waitForOperator),
            MEMBER(FileTestServices, stopRequested)),
      TABLE("operator/adjdiag.h", AdjDiagServices, AdjDiagGetServices,
            MEMBER(AdjDiagServices, contrast)),
      TABLE("operator/diag.h", DiagServices, DiagGetServices, MEMBER(DiagServices, resetWorld),
            MEMBER(DiagServices, restartClocks), MEMBER(DiagServices, releaseResources)),
      TABLE("operator/gameaudit.h", GameAuditServices, GameAuditGetServices,
            MEMBER(GameAuditServices, realCost), MEMBER(GameAuditServices, targetEndFloor),
            MEMBER(GameAuditServices, floorMapType)),
      TABLE("operator/telemetry.h", TelemetryServices, TelemetryGetServices,
            MEMBER(TelemetryServices, vioConnected), MEMBER(TelemetryServices, gunConnected),
            MEMBER(TelemetryServices, cardReaderConnected),
            MEMBER(TelemetryServices, spinnerConnected), MEMBER(TelemetryServices, umcConnected),
            MEMBER(TelemetryServices, gunStats)),
      TABLE("game/gamecommon.h", GameServices, GameGetServices, MEMBER(GameServices, confInt),
            MEMBER(GameServices, scenePlay), MEMBER(GameServices, sceneEnd),
            MEMBER(GameServices, sceneUnload), MEMBER(GameServices, actorCreate),
            MEMBER(GameServices, actorFind), MEMBER(GameServices, frameResetWorld),
            MEMBER(GameServices, frameRestartClocks)),
      TABLE("game/playercost.h", PlayerCostServices, PlayerCostGetServices,
            MEMBER(PlayerCostServices, confInt)),
      TABLE("app/app.h", AppButtonServices, AppGetButtonServices,
            MEMBER(AppButtonServices, diagProcRunning),
            MEMBER(AppButtonServices, videoTestsRunning),
            MEMBER(AppButtonServices, jackpotModeProcRunning),
            MEMBER(AppButtonServices, keyboardHasFocus), MEMBER(AppButtonServices, consoleHasInput),
            MEMBER(AppButtonServices, procIsRunning), MEMBER(AppButtonServices, adjGetInt),
            MEMBER(AppButtonServices, adjGetIncrement), MEMBER(AppButtonServices, adjGetMax),
            MEMBER(AppButtonServices, adjGetMin), MEMBER(AppButtonServices, adjSetInt),
            MEMBER(AppButtonServices, adjSave), MEMBER(AppButtonServices, setMasterVolume),
            MEMBER(AppButtonServices, triggerFire), MEMBER(AppButtonServices, triggerRemove),
            MEMBER(AppButtonServices, diagStart)),
      TABLE("app/engine.h", EngineServices, EngineGetServices, MEMBER(EngineServices, fileTestRun),
            MEMBER(EngineServices, audGetRecord), MEMBER(EngineServices, audSaveSecure),
            MEMBER(EngineServices, showFault), MEMBER(EngineServices, stopRequested)),
  };
  return kTables;
}

// Tables that exist only so that tests can replace a function: their header says so.
const char* const kTestHookTables[] = {"IrtAimServices", "TelemetryServices", "AppButtonServices",
                                       "EngineServices"};

// The headers are read as text while the test runs, so the source tree has to be present, one
// level above the data folder.
std::string SourceRoot() { return testenv::SourceDataDir() + "/.."; }

// Splits text at its newlines and drops them. Blank lines are kept, a last line without a newline
// still counts, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// True for a line that holds nothing but a // comment, indented or not. Code with a comment behind
// it does not count; Parse splits such lines itself.
bool IsComment(const std::string& line) {
  const size_t at = line.find_first_not_of(" \t");
  // A blank line gives npos, which compare would answer with an exception, so that is tested
  // first.
  return at != std::string::npos && line.compare(at, 2, "//") == 0;
}

// Finds word as a whole identifier: "bind" is found in "bind: null does nothing" but not in
// "rebind" or "bind_all". The word goes into the pattern unescaped, so it has to be a plain
// identifier.
bool HasWord(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + word + "([^A-Za-z0-9_]|$)"));
}

// What a header says of one table: the comment above the struct, the comments inside it, and
// for each member the comment lines just above its declaration and on its line.
struct Declared {
  // Tells a struct that was not found from one without members.
  bool found = false;
  std::string above;
  // Parse adds to this list and to memberNotes once for a declaration, so an index means the same
  // member in both.
  std::vector<std::string> members;
  std::vector<std::string> memberNotes;
};

// Reads one services struct from its header by lines, without a real C++ parser. It finds the
// opening line, climbs through the comment above it, then gathers declarations up to the closing
// brace. This relies on the layout of the headers: the struct and its "};" start in the first
// column, and the opening brace is on the struct's line.
Declared Parse(const std::string& header, const std::string& type) {
  Declared d;
  const std::vector<std::string> lines = Lines(testenv::ReadFile(SourceRoot() + "/" + header));
  size_t open = 0;
  for (; open < lines.size(); open++) {
    // rfind with position 0 can match only at the start of the line, so this is a test for a
    // prefix. The " {" keeps out a forward declaration and a longer name that begins the same way.
    if (lines[open].rfind("struct " + type + " {", 0) == 0) break;
  }
  if (open == lines.size()) return d;
  d.found = true;
  // Goes upwards and puts each line in front, so the text ends up in reading order. The first line
  // that is not a comment, a blank one included, ends the block.
  for (size_t i = open; i > 0 && IsComment(lines[i - 1]); i--)
    d.above = lines[i - 1] + "\n" + d.above;
  // decl gathers the code of one declaration, note its comments, and pendingNote the comment lines
  // met before its code starts.
  std::string decl, note, pendingNote;
  for (size_t i = open + 1; i < lines.size() && lines[i].rfind("};", 0) != 0; i++) {
    std::string line = lines[i];
    if (IsComment(line)) {
      pendingNote += line + "\n";
      continue;
    }
    // The comment is cut off before the code is looked at. Otherwise a semicolon inside it would
    // end the declaration early, and its words could be taken for the member's name.
    const size_t comment = line.find("//");
    if (comment != std::string::npos) {
      note += line.substr(comment) + "\n";
      line = line.substr(0, comment);
    }
    // Comment lines from above go in front of the one at the end of the line, as they stand in the
    // header.
    if (decl.empty()) note = pendingNote + note;
    pendingNote.clear();
    decl += line + " ";
    // No semicolon yet means that the declaration goes on, as with a long parameter list. The
    // space added above keeps the words of two lines apart.
    if (line.find(';') == std::string::npos) continue;
    std::smatch m;
    // A function pointer has its name inside "(*name)": "void (*play)(int id);" gives "play". The
    // leftmost match is taken, so a parameter that is itself a function pointer does not replace
    // the member's name. Any other member ends in its name, perhaps with an array size: "int
    // count[4];" gives "count".
    if (std::regex_search(decl, m, std::regex("\\(\\*\\s*(\\w+)\\s*(\\[[^\\]]*\\])?\\)"))) {
      d.members.push_back(m[1]);
    } else if (std::regex_search(decl, m, std::regex("(\\w+)\\s*(\\[[^\\]]*\\])?\\s*;"))) {
      d.members.push_back(m[1]);
    }
    d.memberNotes.push_back(note);
    decl.clear();
    note.clear();
  }
  return d;
}

// A null pointer is read here as a run of zero bytes, which holds on the usual platforms.
bool AllZero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (bytes[i]) return false;
  }
  return true;
}

// Some word of the member (a pointer member; one element of an array of pointers) is null.
bool Unbound(const void* table, const Member& m) {
  // Offsets count in bytes, and a void pointer allows no arithmetic.
  const uint8_t* at = static_cast<const uint8_t*>(table) + m.offset;
  // A member that is not made of whole pointers, such as a 4-byte integer where pointers take 8,
  // counts as unbound when its whole value is zero.
  if (m.size % sizeof(void*) != 0) return AllZero(at, m.size);
  for (size_t i = 0; i < m.size; i += sizeof(void*)) {
    // One empty element is enough: an array of three pointers with two set is still reported as
    // unbound.
    if (AllZero(at + i, sizeof(void*))) return true;
  }
  return false;
}

// Every member of every table, after AppBindServices: bound, or its default named in its
// header (the member named in the comment above the table, or a comment of its own, that says
// what null does).
TEST(AppServices, EveryMemberOfEveryTableIsBoundOrItsDefaultIsDocumented) {
  // Has to come before the first get(), since the tables are judged by what this call leaves in
  // them.
  AppBindServices();
  for (const Table& t : Tables()) {
    // Adds the table's name to any failure in this round of the loop, which would otherwise not
    // show which table was meant.
    SCOPED_TRACE(std::string(t.type) + " in " + t.header);
    const Declared d = Parse(t.header, t.type);
    // Stops the test here, because without the struct there is nothing to compare the members
    // with.
    ASSERT_TRUE(d.found);
    std::vector<std::string> listed;
    for (const Member& m : t.members) listed.push_back(m.name);
    // Compares names and order. Without this, a member added to a header but not to the list above
    // would never be looked at for a binding.
    EXPECT_EQ(d.members, listed) << "the header's members and the test's list differ";
    // The comparison above reports a difference but does not stop the test, so the two lists can
    // differ in length and both limits are needed.
    for (size_t i = 0; i < t.members.size() && i < d.members.size(); i++) {
      const Member& m = t.members[i];
      // A bound member needs no note about its default.
      if (!Unbound(t.get(), m)) continue;
      const std::string own = d.memberNotes[i];
      // Any comment of the member's own counts as naming it; the comment above the table has to
      // contain its name as a whole word.
      const bool named = HasWord(d.above, m.name) || !own.empty();
      // The word null may stand in either place. A member named above the table passes if its own
      // comment says what null does, and the other way round.
      const std::string doc = d.above + own;
      EXPECT_TRUE(named &&
                  (doc.find("null") != std::string::npos || doc.find("Null") != std::string::npos))
          << m.name << " is not bound and its header names no default for it";
    }
  }
}

TEST(AppServices, TablesThatOnlyTestsReplaceAreNamedAsTestHooks) {
  for (const Table& t : Tables()) {
    bool hook = false;
    // One side is made a std::string so that the text is compared and not the addresses of two
    // literals.
    for (const char* name : kTestHookTables) hook = hook || t.type == std::string(name);
    if (!hook) continue;
    EXPECT_NE(std::string::npos, Parse(t.header, t.type).above.find("test hook")) << t.type;
  }
  // VidServices is not in the list of hook tables, because just one of its members is meant here.
  // Its comment has to name sleepUntilUs as well as contain "test hook".
  const Declared video = Parse("render/video.h", "VidServices");
  EXPECT_TRUE(HasWord(video.above, "sleepUntilUs") &&
              video.above.find("test hook") != std::string::npos);
}

// Every services table of the layers is in the walk above.
TEST(AppServices, TheWalkCoversEveryTableOfTheTree) {
  // Sets, so neither the order of the folders nor that of the list matters.
  std::set<std::string> listed, found;
  for (const Table& t : Tables()) listed.insert(t.type);
  // Takes the same layout as Parse: the struct at the start of the line and the brace on it. The
  // first group is the type's name, so "struct GameServices {" gives "GameServices".
  const std::regex table("^struct (\\w+_?[Ss]ervices) \\{");
  // The folders are named by hand and read without their subfolders, so a new layer with a
  // services table has to be added here.
  for (const char* folder : {"core", "datatypes", "stores", "lightgun", "io", "objects", "render",
                             "media", "effects", "ui", "operator", "game", "app"}) {
    const std::string dir = SourceRoot() + "/" + folder;
    DIR* d = opendir(dir.c_str());
    // A folder that is missing or renamed fails the test instead of being passed over with its
    // tables.
    ASSERT_NE(nullptr, d) << dir;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length is checked first: for "." the subtraction would wrap round and compare would
      // throw. It also skips a file named just ".h".
      if (name.size() < 3 || name.compare(name.size() - 2, 2, ".h") != 0) continue;
      for (const std::string& line : Lines(testenv::ReadFile(dir + "/" + name))) {
        std::smatch m;
        // The match points into line, so the name is copied into the set before the loop moves on.
        if (std::regex_search(line, m, table)) found.insert(m[1]);
      }
    }
    closedir(d);
  }
  // Works both ways: it fails for a struct in the tree that the list lacks and for a listed type
  // that no header declares any more.
  EXPECT_EQ(found, listed);
}

TEST(AppServices, InputWaitsOfProcessesReadTheGamesInputState) {
  // Joins the process layer's input waits to the buttons of the input layer, which the rest of the
  // test changes directly.
  AppBindServices();
  const int32_t ids[] = {383, 384, 386};
  InputButton* coin = InputGetButton(384);
  InputButton* service = InputGetButton(386);
  // Both pointers are written through below, so a missing button has to end the test here.
  ASSERT_TRUE(coin && service);
  // The 3 is the number of entries in ids and has to change with them.
  ProcInputWait wait = {PROC_INPUT_PRESSED, 3, ids};
  EXPECT_EQ(ProcInputTest(&wait), 0);
  service->heldMs = 40;
  EXPECT_EQ(ProcInputTest(&wait), 0);  // held time is not asked for
  // Added to the pressed bit and not put in its place, so from here on either event can answer the
  // wait. The result is the id of the button that did.
  wait.mask |= PROC_INPUT_HELD;
  EXPECT_EQ(ProcInputTest(&wait), 386);
  // The service button is still held, so both buttons now answer the wait. The result is 384,
  // which stands before 386 in ids.
  coin->pressed = 1;
  EXPECT_EQ(ProcInputTest(&wait), 384);
  // The buttons are shared state that outlives this test, so both are put back.
  coin->pressed = 0;
  service->heldMs = 0;
}

}  // namespace

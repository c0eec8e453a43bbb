#include "tests/support/cabinet.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(ZQ_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/steps.h"
#include "core/fileaccess.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "io/devboard.h"
#include "io/usbdev.h"
#include "io/viosim.h"
#include "media/image.h"
#include "objects/scenemgr.h"
#include "render/glapi.h"
#include "render/present.h"
#include "render/renderview.h"
#include "render/uniforms.h"
#include "render/video.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_window.h"
#include "tests/support/testenv.h"

namespace cabinet {

namespace {

namespace fs = std::filesystem;

constexpr int kFrameMs = 16;
// What the frame step answers once the script has ended: the frame loop stops and the program
// shuts down as it does on any other stop.
constexpr int kScriptDone = 0x5C;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder's index.txt again without the lines that begin with drop, and with add (a whole
// line, or nothing) at its end.
void RewriteIndex(const std::string& dir, const std::string& drop, const std::string& add) {
  std::istringstream lines(ReadText(dir + "/index.txt"));
  std::string kept, line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.rfind(drop, 0) != 0) kept += line + "\n";
  }
  std::ofstream(dir + "/index.txt", std::ios::binary | std::ios::trunc) << kept << add;
}

// The pictures of a prefix and their index lines go.
void ClearPrefix(const std::string& prefix) {
  const std::string dir = ScreensDir();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      fs::remove(entry.path(), ec);
    }
  }
  RewriteIndex(dir, prefix, "");
}

// ---- The child ------------------------------------------------------------------------------

class ChildRun;
ChildRun* gRun;

class ChildRun : public Run {
 public:
  ChildRun(const std::string& root, const std::string& result, const Options& options)
      : root_(root), result_(result), options_(options) {}

  void Frames(int n) override {
    for (int i = 0; i < n; i++) Post(true, nullptr);
  }
  void Key(SDLKey key, bool down) override {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    if (SDL_PushEvent(&e) != 0) Fail(std::string("SDL_PushEvent: ") + SDL_GetError());
  }
  void DrawNext() override { drawNext_ = true; }
  bool Picture(const std::string& name, const std::string& what, const std::string& where,
               bool flatAllowed) override {
    std::string problem;
    if (options_.renderEvery != 1 && frames_ > 0) {
      // Frames drawn only now and then: one drawn now shows the state as it is.
      drawNext_ = true;
      Frames(1);
    }
    OnMainThread([&] {
      last_ = Shown();
      problem = Save(last_, ScreensDir() + "/" + name + ".png", flatAllowed);
    });
    ListPicture(ScreensDir(), name, what, where);
    if (problem.empty()) return true;
    Fail(name + ": " + problem);
    return false;
  }
  Pixels LastPicture() const override { return last_; }
  Pixels Redraw(const std::function<void()>& change, const std::function<void()>& undo) override {
    Pixels p;
    OnMainThread([&] {
      if (change) change();
      VidSetMinFrameTime(0);
      ::RenderFrame(0);
      if (undo) undo();
      p = Shown();
    });
    return p;
  }
  void Fail(const std::string& message) override {
    fprintf(stderr, "FAILED: %s\n", message.c_str());
    std::ofstream(result_, std::ios::binary | std::ios::app) << message << "\n";
    failures_++;
  }
  int Failures() const override { return failures_; }
  void OnMainThread(const std::function<void()>& fn) override { Post(false, fn); }
  std::string GameLog() const override { return ReadText(root_ + "/zquser/gamelog.txt"); }
  const std::string& Root() const override { return root_; }

  // The script's thread: waits for the first frame step, runs the script, then lets the frame
  // loop stop.
  void StartScript(const std::function<void(Run&)>& script) {
    thread_ = std::thread([this, script] {
      script(*this);
      std::lock_guard<std::mutex> hold(lock_);
      finished_ = true;
      changed_.notify_all();
    });
  }
  void JoinScript() {
    if (thread_.joinable()) thread_.join();
  }

  // The frame step: waits for the script's next request; a frame runs and returns, other work
  // runs and the wait goes on.
  int FrameStep(StepFn fn) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return pending_ || finished_; });
      if (!pending_) return kScriptDone;
      const bool frame = frame_;
      std::function<void()> job = job_;
      hold.unlock();
      int result = 0;
      if (frame) {
        result = OneFrame(fn);
      } else {
        job();
      }
      hold.lock();
      pending_ = false;
      changed_.notify_all();
      if (frame) return result;
    }
  }
  int RenderFrame(StepFn fn) {
    const bool draw = drawNext_ || options_.renderEvery == 1 ||
                      (options_.renderEvery > 1 && frames_ % options_.renderEvery == 0);
    drawNext_ = false;
    return draw && fn ? fn() : 0;
  }
  uint64_t frames() const { return frames_; }

 private:
  void Post(bool frame, std::function<void()> job) {
    alarm(static_cast<unsigned>(options_.stallSeconds));  // the script moves on: no hang
    std::unique_lock<std::mutex> hold(lock_);
    frame_ = frame;
    job_ = std::move(job);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !pending_; });
  }

  int OneFrame(StepFn fn) {
    // Time: 16 ms of the fake clock, moved by the board a millisecond at a time.
    VidSetMinFrameTime(0);
    if (VioBoardSim* board = DevBoard()) {
      board->Advance(kFrameMs);
      board->WaitConsumed();
    } else {
      testenv::FakeClock::Installed()->AdvanceMs(kFrameMs);
    }
    FrameClock.mode |= FRAME_MODE_FIXED_A;
    FrameClock.fixedStepMs = kFrameMs;
    frames_++;
    return fn ? fn() : 0;
  }

  // The picture the last swap showed (GL's rows start at the bottom, a picture's at the top).
  static Pixels Shown() {
    Pixels p;
    const int w = gShownW, h = gShownH;
    if (w <= 0 || h <= 0 || gShown.empty()) return p;
    p.width = w;
    p.height = h;
    p.rgb.resize(gShown.size());
    const size_t stride = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; y++) {
      memcpy(&p.rgb[static_cast<size_t>(y) * stride],
             &gShown[static_cast<size_t>(h - 1 - y) * stride], stride);
    }
    return p;
  }

  // The picture as a PNG; "" or what went wrong.
  static std::string Save(Pixels& p, const std::string& path, bool flatAllowed) {
    if (p.width <= 0 || p.height <= 0) return "no frame has been shown";
    std::vector<uint8_t>& rows = p.rgb;
    ImgBuffer img = {IMG_RGB, p.width, p.height, static_cast<int32_t>(rows.size()), rows.data()};
    const int rc = imgSaveFile(path.c_str(), IMG_FILE_PNG, &img);
    if (rc != 0) return "cannot write " + path + " (" + std::to_string(rc) + ")";
    if (flatAllowed) return "";
    for (size_t i = 3; i < rows.size(); i += 3) {
      if (memcmp(&rows[i], &rows[0], 3) != 0) return "";
    }
    char colour[32];
    snprintf(colour, sizeof colour, "%d,%d,%d", rows[0], rows[1], rows[2]);
    return std::string("the picture is one flat colour (") + colour + ")";
  }

 public:
  // What each swap shows: the finished back buffer, read just before the swap.
  static std::vector<uint8_t> gShown;
  static int gShownW, gShownH;
  static void (*gRealSwap)();
  static void CapturingSwap() {
    int w = 0, h = 0;
    if (VidGetScreenSize(&w, &h) == 0 && w > 0 && h > 0) {
      gShown.resize(static_cast<size_t>(w) * h * 3);
      gGL->BindFramebuffer(GL_FRAMEBUFFER, 0);
      gGL->PixelStorei(GL_PACK_ALIGNMENT, 1);
      gGL->ReadBuffer(GL_BACK);
      gGL->ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, gShown.data());
      gShownW = w;
      gShownH = h;
    }
    if (gRealSwap) gRealSwap();
  }
  // Puts the capture in front of the GL table's swap (after the video start fills the table).
  static void HookSwap() {
    if (gGL && gGL->SwapBuffers && gGL->SwapBuffers != CapturingSwap) {
      gRealSwap = gGL->SwapBuffers;
      gGL->SwapBuffers = CapturingSwap;
    }
  }
  bool capture() const { return options_.capture; }
  const std::function<void()>& configure() const { return options_.configure; }
  int stallSeconds() const { return options_.stallSeconds; }

 private:
  std::string root_;
  std::string result_;
  Options options_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool frame_ = false;
  bool finished_ = false;
  std::function<void()> job_;
  uint64_t frames_ = 0;
  bool drawNext_ = false;
  int failures_ = 0;
  Pixels last_;
};

std::vector<uint8_t> ChildRun::gShown;
int ChildRun::gShownW;
int ChildRun::gShownH;
void (*ChildRun::gRealSwap)();

void MoveClock(uint32_t ms) {
  if (testenv::FakeClock* clock = testenv::FakeClock::Installed()) clock->AdvanceMs(ms);
}

int Interpose(const char* name, StepFn fn) {
  alarm(static_cast<unsigned>(gRun->stallSeconds()));  // a step of the program: no hang
  if (strcmp(name, "FrameStep") == 0) {
    if (gRun->capture()) ChildRun::HookSwap();
    return gRun->FrameStep(fn);
  }
  if (strcmp(name, "RenderFrame") == 0) return gRun->RenderFrame(fn);
  if (strcmp(name, "InputInit") == 0 && !DevBoard()) {
    // A cabinet build plugs no board in by itself: the simulated bus and the development board,
    // before the input layer starts its backend.
    if (!usbdev_started()) {
      usbdev_backend_select("simulated");
      usbdev_init();
    }
    DevBoardStart();
  }
  const int result = fn ? fn() : 0;
  if (strcmp(name, "VidInit") == 0 && gRun->capture()) ChildRun::HookSwap();
  if (strcmp(name, "AppParseCommandLine") == 0 && gRun->configure()) gRun->configure()();
  return result;
}

[[noreturn]] void ChildMain(const std::string& dir, const std::function<void(Run&)>& script,
                            const Options& options, pid_t parent) {
  // The child goes with the test program (CTest's time-out ends that one only).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(3);
  // Every step of the program (Interpose) and of the script (Post) sets the alarm again.
  alarm(static_cast<unsigned>(options.stallSeconds));
  // The program's own notes on standard output go to a file beside the install folder.
  const int out = open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    close(out);
  }
  const std::string root = dir + "/stage";
  const std::string result = dir + "/result.txt";
  if (!testenv::UseRunDisplay()) {
    std::ofstream(result, std::ios::app) << "no X display\n";
    _exit(2);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  unsetenv("SDL_VIDEODRIVER");
  // The program's own categories and pools, as a start of the game makes them (the test
  // process's are its own).
  FileAccess_Reset();
  FileAccess_SetInstallRoot(root.c_str());
  MMS_Shutdown();
  static testenv::FakeClock* clock = new testenv::FakeClock();
  (void)clock;
  DevBoardSetTestClock(MoveClock);
  DevBoardSetTicketReports(options.ticketsPerReportMost, options.boardSeed);
  ChildRun* run = new ChildRun(root, result, options);
  gRun = run;
  UniformGetStats()->refused = 0;
  StepSetInterposer(Interpose);
  run->StartScript(script);
  static char name[] = "game";
  char* argv[] = {name, nullptr};
  const int status = AppMain(1, argv);
  run->JoinScript();
  fflush(nullptr);
  if (status != kScriptDone) {
    std::ofstream(result, std::ios::app)
        << "the frame loop ended with " << status << " before the script did\n";
  }
  // Every uniform the program's passes write reaches its program: none refused for its type.
  if (UniformGetStats()->refused > 0) {
    run->Fail(std::to_string(UniformGetStats()->refused) +
              " uniform writes were refused for their type, the last of " +
              UniformGetStats()->refusedName);
  }
  bool leaked = false;
#if defined(ZQ_SANITIZE)
  // _exit skips the leak check that ends a program: it runs here, on what the whole program's
  // run and shutdown left (its report goes to standard error).
  alarm(static_cast<unsigned>(options.stallSeconds));
  leaked = __lsan_do_recoverable_leak_check() != 0;
  if (leaked) {
    std::ofstream(result, std::ios::app)
        << "LeakSanitizer found leaks at the program's end (its report is on standard error)\n";
  }
#endif
  _exit(status == kScriptDone && run->Failures() == 0 && !leaked ? 0 : 1);
}

}  // namespace

std::string ScreensDir() {
  const std::string dir = ZQ_BUILD_DIR "/screens";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

bool Run::Until(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0;; i++) {
    if (done()) return true;
    if (i >= maxFrames) return false;
    Frames(1);
  }
}

void ListPicture(const std::string& dir, const std::string& name, const std::string& what,
                 const std::string& where) {
  RewriteIndex(dir, name + ".png\t", name + ".png\t" + what + "\t" + where + "\n");
}

bool PlayScene(Run& run, const std::string& scene) {
  if (!run.Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) {
    run.Fail("attract did not start");
    return false;
  }
  int played = -1;
  run.OnMainThread([&played, &scene] { played = SceneManagerPlay(scene.c_str()); });
  if (played == 0) return true;
  run.Fail("the scene \"" + scene + "\" did not start: " + std::to_string(played));
  return false;
}

void Run::Tap(SDLKey key) {
  Key(key, true);
  Frames(2);
  Key(key, false);
  Frames(2);
}

std::vector<std::string> RunCabinet(const std::function<void(Run&)>& script,
                                    const Options& options) {
  std::vector<std::string> failures;
  if (!options.prefix.empty()) ClearPrefix(options.prefix);
  testenv::TempDir dir;
  // The build's generated pieces where the staging script looks for them.
  for (const char* piece : {"t6", "snd", "floormaps", "glcgz", "wind", "tools"}) {
    std::error_code ec;
    fs::create_directory_symlink(std::string(ZQ_BUILD_DIR) + "/" + piece, dir / piece, ec);
  }
  const int staged =
      testenv::RunProgram({"/bin/bash", ZQ_STAGE_SCRIPT, dir.path()}, dir / "stage.txt");
  if (staged != 0) {
    failures.push_back("staging the data set failed: " + ReadText(dir / "stage.txt"));
    return failures;
  }
  if (options.stage) options.stage(dir / "stage");
  fflush(nullptr);
  const pid_t self = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    failures.push_back("fork failed");
    return failures;
  }
  if (pid == 0) ChildMain(dir.path(), script, options, self);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream lines(ReadText(dir / "result.txt"));
  std::string line;
  while (std::getline(lines, line)) failures.push_back(line);
  const std::string log = ReadText(dir / "stage/zquser/gamelog.txt");
  const std::string logTail = log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && failures.empty())) {
    std::string how =
        WIFSIGNALED(status)
            ? "the cabinet's process ended by signal " + std::to_string(WTERMSIG(status))
            : "the cabinet's process exited with " + std::to_string(WEXITSTATUS(status));
    // The alarm of a hang (the program's own handler may report it as a fatal signal).
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) ||
        log.find("FATAL signal SIGALRM") != std::string::npos) {
      how += " (hung: nothing moved for " + std::to_string(options.stallSeconds) + " s)";
    }
    failures.push_back(how);
  }
  if (!failures.empty()) failures.push_back("the game log ends:\n" + logTail);
  return failures;
}

}  // namespace cabinet

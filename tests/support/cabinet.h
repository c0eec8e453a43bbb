// The whole cabinet in a child process of its own: the build's data set staged into a temporary
// install folder (as tools/stage-data.sh stages it, generated packs, sounds and floor maps
// included, with fresh key files), the program's own start-up, frames and orderly shutdown
// (AppMain) on the run's X server, the simulated bus with the development board plugged in before
// the input layer starts, and time on a fake monotonic clock that moves 16 ms a frame (the board
// moves it, a millisecond at a time, so that the host reads each of its packets in turn), with the
// frame limiter off: a run repeats exactly. In the sanitizer build the child looks for leaks once
// the program has shut down (its end skips the usual check at exit): a leak fails the run. A script
// drives the run from a thread of its own in step with the frames: it lets frames pass, sends the
// development keys as SDL key events (as a person's keys would come) and takes pictures of the
// window as shown after the frame's swap, written as PNG into the build's "screens" folder and
// listed in its "index.txt". Depends on: the top layer (app), io/devboard, media/image;
// tests/support (fake clock, display).
#pragma once
#include <SDL/SDL.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace cabinet {

// A picture of the window: RGB bytes, the top row first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// <build folder>/screens (made when missing).
std::string ScreensDir();
// The lines (a run's failures) as one text, a line each.
std::string Joined(const std::vector<std::string>& lines);
// Lists the picture "<name>.png" in the folder's index.txt: "<name>.png", what and where, split
// by tabs. A picture has one line, its last: a line of the same picture, from an earlier run
// too, goes.
void ListPicture(const std::string& dir, const std::string& name, const std::string& what,
                 const std::string& where);

// The run as the script sees it. Every call comes from the script's thread while the program's
// main thread waits between two frames, so the script may read the program's state directly.
class Run {
 public:
  virtual ~Run() = default;
  // One frame of the program (16 ms of its clocks).
  virtual void Frames(int n) = 0;
  // Frames until done() holds (checked before each); false after maxFrames.
  bool Until(const std::function<bool()>& done, int maxFrames);
  // SDL key events through SDL's queue, read by the input layer in the next frame.
  virtual void Key(SDLKey key, bool down) = 0;
  // The next frame is drawn, also where frames are drawn only now and then.
  virtual void DrawNext() = 0;
  // Down, two frames, up, two frames.
  void Tap(SDLKey key);
  // The window's picture as shown now, saved as "<name>.png" in the screens folder and listed
  // in index.txt with what and where (the step, or the menu and its path in the tree). A picture
  // of one flat colour fails the step (unless flatAllowed). False when it failed.
  virtual bool Picture(const std::string& name, const std::string& what, const std::string& where,
                       bool flatAllowed = false) = 0;
  // The last picture Picture took (empty before the first).
  virtual Pixels LastPicture() const = 0;
  // The frame shown last drawn once more, nothing moved: change runs on the main thread before
  // the drawing and undo after it; the picture of that drawing (empty when none was shown).
  virtual Pixels Redraw(const std::function<void()>& change, const std::function<void()>& undo) = 0;
  // A failing step: named in the test's output and in its result.
  virtual void Fail(const std::string& message) = 0;
  virtual int Failures() const = 0;
  // Runs fn on the program's main thread between frames (GL calls, the cooperative processes).
  virtual void OnMainThread(const std::function<void()>& fn) = 0;
  // The game log of the run so far.
  virtual std::string GameLog() const = 0;
  // The install folder of the run.
  virtual const std::string& Root() const = 0;
};

struct Options {
  // Pictures whose names start with this are removed (with their index lines) before the run.
  std::string prefix;
  // Changes to the staged install folder before the program starts.
  std::function<void(const std::string& root)> stage;
  // Changes to the program's settings (AppConfig) once its command line is read, before it
  // configures itself: e.g. extraPasses 0 draws the main view forward, as a cabinet build does.
  std::function<void()> configure;
  // Draw one frame in this many (the others answered without drawing); 1: every frame; 0: only
  // the frame before a picture (as does any value but 1).
  int renderEvery = 1;
  // Pictures: the finished picture is read back at every swap (off: Picture fails).
  bool capture = true;
  // A hang ends the child: no frame, picture or other step of the script for this long (real
  // time). A slow machine never does; the run as a whole has the test's CTest time-out.
  int stallSeconds = 120;
  // The simulated board's dispensers report 1 to this many tickets at a time, the counts drawn
  // from boardSeed (1: after every ticket).
  int ticketsPerReportMost = 1;
  uint32_t boardSeed = 1;
};

// Frames until the attract loop runs, then the scene started on the main thread
// (SceneManagerPlay); false when either did not come (the run failed, saying which).
bool PlayScene(Run& run, const std::string& scene);

// Runs the script in a cabinet in a child process; the failures it reported (each a line), or a
// line telling how the child ended when it did not end by itself with its orderly shutdown.
std::vector<std::string> RunCabinet(const std::function<void(Run&)>& script,
                                    const Options& options);

}  // namespace cabinet

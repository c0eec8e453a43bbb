// What the running game shows as text, read from its own objects, and the checks of a screen
// against it: every text quad of the GUI under a root (a menu page's screen object, or the whole
// object tree), with the box its glyphs cover in window pixels, its place in the GUI tree, its
// text, and the frame or panel (an image quad) that holds it; every image quad drawn beside it.
// The checks: each text lies inside the screen and inside its frame, on no other text and on no
// smaller image of its frame; each was drawn in the last frame and keeps no unfilled format
// ("%d"); and its box in the picture differs from the same frame drawn once more without the
// texts (the text was drawn visibly).
// The cabinet-screens test checks every operator page and road picture with CheckScreen; a test
// that looks for a text of its own (the credit on the coin page) reads Read's listing.
// Depends on: objects (object tree, display objects, GUI objects), render (cameras, video size),
// ui (texts), tests/support/cabinet (the run, its pictures and the redraw).
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/cabinet.h"

struct Obj;

namespace screentexts {

// Window pixels, x rightwards, y downwards from the top row (as a picture's rows run).
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
  float Area() const { return Width() * Height(); }
  bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A text quad: its GUI path ("<layout>/<item>/<part>"), text key and text, the box of its glyphs,
// its anchor (its origin on the screen), whether the last frame drew it.
struct Text {
  uint32_t id = 0;
  std::string path;
  std::string key;
  std::string text;
  Box box;
  float anchorX = 0, anchorY = 0;
  bool drawn = false;
  // The frame or panel that holds it: the smallest drawn image quad under the root that holds
  // its anchor and is at least as large as its box (empty path: none).
  std::string holder;
  Box holderBox;
};

// An image quad the last frame drew.
struct Image {
  uint32_t id = 0;
  std::string path;
  Box box;
};

struct Screen {
  int width = 0, height = 0;
  std::vector<Text> texts;
  std::vector<Image> images;
  const Text* Find(const std::string& key) const;
};

// Main thread, right after a drawn frame: the texts under root (null: every object of the game)
// that are meant to show something (a non-blank text, not switched off, not faded out: a list
// fades its entries out of its window, a page the alternative texts that do not apply) and the
// drawn image quads.
// Without a root, a text the frame put wholly outside the screen is not shown (parked out of
// view) and is left out.
Screen Read(Obj* root);

// Main thread: a point of the object's own space on the screen (window pixels, rows from the
// top), through its world matrix as drawn and its camera slot; false when it has none.
bool ScreenPoint(Obj* obj, float x, float y, float z, float* sx, float* sy);

struct Options {
  // The subtree to read, found on the main thread (null or an empty function: the whole tree).
  std::function<Obj*()> root;
  // Every text must lie on a frame or panel (the operator pages); else a text may lie on the
  // scene itself (the game's pages).
  bool framed = true;
};

// The layout's faults, one line each: "<path> (<key> "<text>"): what is wrong".
std::vector<std::string> LayoutProblems(const Screen& screen, bool framed);
// Texts whose box in shown barely differs from the same place in background.
std::vector<std::string> DrawnProblems(const Screen& screen, const cabinet::Pixels& shown,
                                       const cabinet::Pixels& background);
// Checks the screen as the last picture shows it: reads it, draws the frame once more without
// its texts for the background, and fails the run once per fault, the line beginning with the
// page's name. The number of faults.
int CheckScreen(cabinet::Run& run, const std::string& page, const Options& options);

}  // namespace screentexts

// The texts a screen shows, read from the game's own objects: every text part of a GUI layout
// instance in the object tree, with its layout and item, its text key, the string that key
// gives now and the box its glyphs take on the screen (their extent through the world matrix and
// the camera of its slot); and whether a picture of the screen shows something drawn in such a
// box. For the cabinet's screen checks: the road's texts and the texts of every page.
// Depends on: objects (the tree, GUI-layout and text objects), render (cameras, the screen size),
// ui (fonts, translations).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace screentexts {

// Screen pixels, the origin at the top left, y downwards; x1 and y1 lie just outside.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  std::string Describe() const;
};

struct ScreenText {
  std::string layout;   // the layout object's name (a scene's layout actor names it after the
                        // actor: "game_hud"); "" for an item made alone
  std::string item;     // the item ("CoinCredit")
  std::string part;     // the part ("text")
  std::string key;      // the text key ("MoneyInVal")
  std::string text;     // what the key gives now (UTF-8)
  int camera = -1;      // the camera slot it is drawn through
  bool active = false;  // neither it nor an object above it is inactive
  bool inView = false;  // in its camera's render lists
  Box box;              // its glyphs on the screen (empty when it has none or no camera)
  float fitWidth = 0, fitHeight = 0;  // the box its layout fits it into, in layout units
  // "layout/item (text)", for messages.
  std::string Name() const;
};

// Every live text part of a GUI layout instance, in tree order. Call between frames, on the
// program's main thread.
std::vector<ScreenText> ListTexts();
// The text of that item (of that layout instance when the layout is not empty); null when none.
const ScreenText* Find(const std::vector<ScreenText>& texts, const std::string& layout,
                       const std::string& item);

// A picture as the cabinet's screens are saved: RGB bytes, the top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
// The pixels inside the box (cut to the picture) that differ by more than tolerance in some
// channel from the colour most of the box shows (the background behind a text).
int InkPixels(const Picture& picture, const Box& box, int tolerance = 48);
// What is wrong with a text that the picture should show, or "" when it shows it: its box lies
// on the screen and something is drawn in it.
std::string CheckDrawn(const ScreenText& text, const Picture& picture);

// A wide text (as the translations and the text callbacks hold it) in UTF-8.
std::string Utf8(const wchar_t* text);

}  // namespace screentexts

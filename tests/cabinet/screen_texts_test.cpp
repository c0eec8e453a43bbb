// The screen check's judgement on screens of its own making: where a text lies against the
// screen, its frame, the other texts and the pieces of its frame, what it shows, and whether its
// pixels differ from the background behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_texts.h"

namespace {

using screentexts::Box;
using screentexts::Image;
using screentexts::Screen;
using screentexts::Text;

Text At(const std::string& path, Box box, const std::string& text = "Value") {
  Text t;
  t.path = path;
  t.key = path + "_KEY";
  t.text = text;
  t.box = box;
  t.anchorX = (box.x0 + box.x1) / 2;
  t.anchorY = (box.y0 + box.y1) / 2;
  t.drawn = true;
  return t;
}

// A 200 x 100 screen with a frame from (10, 10) to (190, 90) holding every text given, and a
// rule across the frame's top.
Screen Page(std::vector<Text> texts) {
  Screen s;
  s.width = 200;
  s.height = 100;
  s.images = {Image{1, "page/frame", Box{10, 10, 190, 90}},
              Image{2, "page/rule", Box{20, 18, 180, 20}}};
  for (Text& t : texts) {
    t.holder = "page/frame";
    t.holderBox = s.images[0].box;
  }
  s.texts = texts;
  return s;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(ScreenTexts, LayoutProblemsNameTheTextAndTheFault) {
  Text unframed = At("page/lone/text", Box{20, 40, 60, 50});
  const struct {
    const char* what;
    Screen screen;
    std::vector<std::string> expected;  // each a piece of one problem line, in order
  } kCases[] = {
      {"a text well inside its frame", Page({At("page/a/name", Box{20, 30, 80, 44})}), {}},
      {"touching its neighbour and its frame's edge",
       Page({At("page/a/name", Box{10, 30, 80, 44}), At("page/b/name", Box{20, 44, 80, 58})}),
       {}},
      {"beyond the frame's right edge",
       Page({At("page/a/value", Box{150, 30, 196, 44})}),
       {"page/a/value (page/a/value_KEY \"Value\"): runs outside its frame page/frame (6 px "
        "right)"}},
      {"below the frame, off the screen",
       Page({At("page/a/value", Box{20, 86, 60, 104})}),
       {"runs off the screen (4 px below)", "runs outside its frame page/frame (14 px below)"}},
      {"two rows on each other",
       Page({At("page/a/name", Box{20, 30, 80, 44}), At("page/b/name", Box{20, 40, 80, 54})}),
       {"page/a/name (page/a/name_KEY \"Value\"): overlaps page/b/name"}},
      {"over the rule",
       Page({At("page/h/text", Box{40, 15, 120, 30})}),
       {"page/h/text (page/h/text_KEY \"Value\"): lies over page/rule"}},
      {"a format left unfilled",
       Page({At("page/q/text", Box{20, 30, 80, 44}, "Clear %ls?")}),
       {"shows a format its callback never filled"}},
      {"a per cent sign after a number", Page({At("page/q/text", Box{20, 30, 80, 44}, "50%")}), {}},
      {"not drawn in the frame",
       [] {
         Screen s = Page({At("page/a/name", Box{20, 30, 80, 44})});
         s.texts[0].drawn = false;
         return s;
       }(),
       {"not drawn in the frame"}},
      {"cut away whole", Page({At("page/a/name", Box{50, 37, 50, 37})}), {"cut away whole"}},
      {"on no frame",
       [&unframed] {
         Screen s;
         s.width = 200;
         s.height = 100;
         s.texts = {unframed};
         return s;
       }(),
       {"page/lone/text (page/lone/text_KEY \"Value\"): lies on no frame or panel"}},
  };
  for (const auto& c : kCases) {
    const std::vector<std::string> got = screentexts::LayoutProblems(c.screen, true);
    ASSERT_EQ(c.expected.size(), got.size()) << c.what << ":\n" << Joined(got);
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NE(std::string::npos, got[i].find(c.expected[i])) << c.what << ": " << got[i];
    }
  }
  // On the game's own pages a text may lie on the scene.
  Screen scene;
  scene.width = 200;
  scene.height = 100;
  scene.texts = {unframed};
  EXPECT_TRUE(screentexts::LayoutProblems(scene, false).empty());
}

TEST(ScreenTexts, ATextIsVisibleWhenItsBoxDiffersFromTheBackground) {
  Screen s = Page({At("page/a/name", Box{20, 30, 80, 44})});
  cabinet::Pixels background;
  background.width = 200;
  background.height = 100;
  background.rgb.assign(200 * 100 * 3, 40);
  cabinet::Pixels shown = background;
  EXPECT_EQ(1u, screentexts::DrawnProblems(s, shown, background).size());  // nothing drawn
  // Glyph strokes: every fourth column of the box in white.
  for (int y = 32; y < 42; y++) {
    for (int x = 22; x < 78; x += 4) {
      for (int c = 0; c < 3; c++) shown.rgb[(y * 200 + x) * 3 + c] = 250;
    }
  }
  EXPECT_TRUE(screentexts::DrawnProblems(s, shown, background).empty());
  // The same strokes a shade off the background are not seen.
  for (uint8_t& v : shown.rgb) {
    if (v == 250) v = 60;
  }
  const std::vector<std::string> faint = screentexts::DrawnProblems(s, shown, background);
  ASSERT_EQ(1u, faint.size());
  EXPECT_NE(std::string::npos, faint[0].find("looks like the background behind it")) << faint[0];
}

}  // namespace

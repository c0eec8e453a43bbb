/*
 * Prepares data, texts and keyboard for a test, then stands in for the input loop. PrepareDataSet
 * has to come first, because StartTexts reads the files it leaves; StartKeyboard follows, and
 * teardown runs in the opposite order. The state sits in global services and contexts, so the
 * start functions clear what an earlier test left before they initialise.
 */
#include "tests/ui/keyboard_fixture.h"

#include <gtest/gtest.h>
#include <string.h>

#include "core/filelookup.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "ui/keyboard.h"
#include "ui/localization.h"
#include "ui/translation.h"

namespace kbfix {

void PrepareDataSet(const testenv::DataRoots& roots, const std::set<std::string>& kept) {
  opdata::CopyDataSet(roots);
  for (const char* language : {"english", "spanish"}) {
    testenv::RemoveTree(roots.data(std::string("prod/translation/") + language + "/texts.csv"));
  }
  const std::string path = roots.data("prod/czqgui/layouts/keyboard.xml");
  const std::string text = testenv::ReadFile(path);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    const size_t name = line.find("<item name=\"");
    if (name != std::string::npos) {
      // The name ends at the first dot or quote, so a line named "KeyQ.lower" counts as "KeyQ" and
      // stays or goes with it; 12 is the length of the text searched for.
      const std::string item =
          line.substr(name + 12, line.find_first_of(".\"", name + 12) - name - 12);
      if (!kept.count(item) && item.compare(0, 4, "Key_") != 0) continue;
    }
    out += line;
  }
  testenv::WriteFile(path, out);
}

void StartTexts() {
  RTDT_ResetAliases();
  CoreRTDT_Shutdown();
  ASSERT_EQ(0, CoreRTDT_Init());
  ProcGetServices()->typeSize = CoreRTDT_TypeSize;  // the keyboard's process takes its setup
  ASSERT_EQ(0, TriggersInit());
  localizationReset();
  *FileAccess_GetServices() = FileAccessServices{
      localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
  ASSERT_EQ(0, localizationInit(0));
  ASSERT_EQ(0, localizationInitLanguages());
}

// The record types stay loaded; the caller shuts them down with CoreRTDT_Shutdown.
void StopTexts() {
  localizationReset();
  *FileAccess_GetServices() = FileAccessServices{};
  TriggersShutdown();
}

void StartKeyboard() {
  ProcInit();
  memset(&InputGetContext()->state, 0, sizeof(InputState));
  KeyboardShutdown();
  ASSERT_EQ(0, KeyboardInit());
  KeyboardSetNavSwitches(381, 379, 380);
}

void StopKeyboard() {
  KeyboardStop();
  ProcInit();
  for (int id = 0; id < INPUT_GAME_ID_COUNT; id++) InputRemoveHandlersForInput(id);
  KeyboardShutdown();
}

void FeedInputs(const std::set<int>& pressed, const std::set<int>& held) {
  for (int id : {375, 379, 380, 381, 398, 399, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409}) {
    InputButton* b = InputGetButton(id);
    b->pressed = pressed.count(id) ? 1 : 0;
    // A press followed by two held frames gives 1, 17, 33. Since a press already sets 1, it raises
    // the held event as well in the same frame.
    b->heldMs = pressed.count(id) ? 1 : held.count(id) ? b->heldMs + 16 : 0;
  }
  InputContext* c = InputGetContext();
  for (int i = 0; i < c->handlerCount; i++) {
    // Copied, so the second call below still has its handler if the first callback changes the
    // table.
    const InputHandler h = c->handlers[i];
    InputButton* b = InputGetButton(h.input);
    if (!b) continue;
    if ((h.mask & INPUT_EVENT_PRESSED) && b->pressed) {
      h.callback(h.input, INPUT_EVENT_PRESSED, nullptr, b, h.user);
    }
    if ((h.mask & INPUT_EVENT_HELD) && b->heldMs) {
      h.callback(h.input, INPUT_EVENT_HELD, nullptr, b, h.user);
    }
  }
}

}  // namespace kbfix

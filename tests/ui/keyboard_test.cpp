// The on-screen keyboard over the project's data set (its layout "Keyboard", the translations,
// the locales, the numpad configuration "phone" and the profanity list): the entry's texts and
// the validators as tables, and the keyboard process run frame by frame, the test pressing the
// navigation switches, the keypad and the start button and reading entry, result and triggers.
#include <string.h>

#include <set>
#include <sstream>
#include <string>

#include "app/services.h"
#include "core/filelookup.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "tests/ui/keyboard_fixture.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/font.h"
#include "ui/keyboard.h"
#include "ui/keyboard_lib.h"
#include "ui/localization.h"
#include "ui/profanity.h"
#include "ui/translation.h"

namespace {

std::wstring Text(const char* key) {
  wchar_t out[256];
  localizationGetString(key, out, 256);
  return out;
}

std::wstring gDone;
int gDoneResult = -1;
void Done(KeyboardState* state) {
  gDone = state->text;
  gDoneResult = state->result;
}
int Refuse(const wchar_t*, int32_t) { return 0; }

class KeyboardTest : public guifix::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The test's memory pools are far smaller than the game's: the layout cut down to the keys
    // the tests press.
    kbfix::PrepareDataSet(roots, {"KB_Data", "KB_Cursor", "Key1", "KeyA", "KeyB", "KeyS", "KeyE",
                                  "KeyT", "KeySpace"});
    ASSERT_NO_FATAL_FAILURE(kbfix::StartTexts());
    ASSERT_GE(GuiTest::Start(), 0);
    ASSERT_GT(ProfanityLoad(), 0);
    ASSERT_NO_FATAL_FAILURE(kbfix::StartKeyboard());
    gDone.clear();
    gDoneResult = -1;
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    if (HasFailure()) printf("%s", testenv::ReadGameLog().c_str());
    kbfix::StopKeyboard();
    ProfanityClear();
    kbfix::StopTexts();
    GuiTest::TearDown();
  }

  keyboard_setup_data_t Setup(uint32_t flags, int maxLength, KeyboardValidator v = nullptr,
                              const char* numpad = "") {
    keyboard_setup_data_t s;
    memset(&s, 0, sizeof s);
    strcpy(s.layoutName, "Keyboard");
    s.flags = flags;
    s.text = KeyboardRefText(buffer_);
    s.maxLength = maxLength;
    s.validator = KeyboardRefValidator(v);
    s.completion = KeyboardRefCallback(Done);
    strcpy(s.numpadConfig, numpad);
    return s;
  }
  void Start(const keyboard_setup_data_t& s) {
    memset(buffer_, 0, sizeof buffer_);
    ASSERT_EQ(1, KeyboardStart(&s));
    Frame();
    ASSERT_EQ(1, KeyboardIsRunning());
  }

  // One frame: the inputs pressed this frame and those still held, the handlers as the input
  // loop calls them, then the process pass.
  void Frame(std::set<int> pressed = {}) {
    kbfix::FeedInputs(pressed, held_);
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  void Press(int id) {
    Frame({id});
    Frame();
  }
  // The run has ended with the entry accepted as text.
  static void ExpectAccepted(const wchar_t* text) {
    EXPECT_EQ(0, KeyboardIsRunning());
    EXPECT_EQ(KB_RESULT_ACCEPTED, gDoneResult);
    EXPECT_EQ(text, gDone);
  }
  const char* FocusedName() {
    Obj* obj = ObjGetById(KeyboardGetState()->focus);
    return obj ? reinterpret_cast<ObjCzqguiRes*>(obj)->name : "";
  }
  // Moves the focus with the first switch to the key item and selects it.
  void Type(const char* item) {
    for (int i = 0; i < 60 && strcmp(FocusedName(), item) != 0; i++) Press(379);
    ASSERT_STREQ(item, FocusedName());
    Press(381);
  }

  wchar_t buffer_[64];
  std::set<int> held_;
  testenv::FakeFrameClock clock_;
};

// ---- Texts ------------------------------------------------------------------------------------

TEST_F(KeyboardTest, ProvidersFormatTheEntry) {
  KeyboardState* s = KeyboardGetState();
  wchar_t entry[KB_TEXT_MAX] = L"55512";
  s->entry = entry;
  s->maxLength = 6;
  struct Case {
    const char* key;
    const wchar_t* shown;
  } cases[] = {
      {"KB_data", L"55512"},
      {"KB_dataPrompt", L"55512"},  // no room for the bar
      {"KB_password_PIN", L"****2"},
      {"KB_phone", L"(555)12_-____"},
      {"KB_passwordPhone", L"(***)**_-____"},
      {"KB_birthday", L"55/51"},
      {"KB_postalCode", L"55512"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.shown), Text(c.key)) << c.key;

  wcscpy(entry, L"ab");
  s->maxLength = 10;
  const Case more[] = {
      {"KB_data", L"ab"},
      {"KB_dataPrompt", L"ab|"},
      {"KB_password", L"**"},
      {"KB_password_v2", L"*b"},
      {"KB_passwordPrompt", L"**|"},
      {"KB_password_PIN", L"*b_______"},
      {"KB_four_digit_chunks", L"ab__-____-__"},
      {"KB_promocode_chunks", L"ab_-____-__"},
      {"KB_birthday", L"ab/__"},
      {"KB_postalCode", L"ab___"},
  };
  for (const Case& c : more) EXPECT_EQ(std::wstring(c.shown), Text(c.key)) << c.key;
  s->maxLength = 4;
  EXPECT_EQ(L"__/__", Text("KB_birthday"));  // too short an entry for a date
  s->maxLength = 5;
  EXPECT_EQ(L"*b__", Text("KB_password_PIN"));
  wcscpy(entry, L"abcdefg");
  EXPECT_EQ(L"abcd", Text("KB_data"));  // at most the maximum length minus 1

  // Slot 2's postal code keeps its space; slot 1 has four places.
  ASSERT_EQ(0, localizationSelectLocale(1));
  wcscpy(entry, L"SW1A");
  s->maxLength = 20;
  EXPECT_EQ(L"SW1A", Text("KB_postalCode"));
  EXPECT_EQ(L"(SW1A)___-____", Text("KB_phone"));  // groups 4, 3, 4

  // Every provider and callback stays within the size it is given.
  for (const char* name :
       {"KB_data", "KB_dataPrompt", "KB_password_PIN", "KB_four_digit_chunks",
        "KB_promocode_chunks", "KB_phone", "KB_passwordPhone", "KB_birthday", "KB_postalCode",
        "KB_prev_postalCode", "DisplayKB_data_single_char", "KeyboardDateCB", "KeyboardPhoneLenCB",
        "Keyboard_Numpad_CharListCB", "Keyboard_Numpad_CharPageCB"}) {
    TextCallback fn = KeyboardFindTextCallback(name);
    ASSERT_NE(nullptr, fn) << name;
    TextParams record{};
    strcpy(record.key, "KB_data_3 name 2");
    for (int size : {1, 2, 3}) {
      wchar_t out[8];
      wmemset(out, L'#', 8);
      fn(L"%d %d", out, size, &record);
      EXPECT_EQ(L'#', out[size]) << name << " " << size;
      EXPECT_EQ(L'\0', out[wcsnlen(out, size - 1)]) << name << " " << size;
    }
  }
}

// A text without a record, or whose record names no font or a scale of 0, draws nothing: every
// text the data set's layout shows (labels, entry), every entry form a page may show and every
// keyboard text of the translations (prompts, messages, the numpad's keys and pages) names the
// data set's font and a scale, in both languages.
TEST_F(KeyboardTest, EveryKeyboardTextHasAFontAndAScaleInBothLanguages) {
  std::set<std::string> keys = {"KB_data",
                                "KB_datasm",
                                "KB_data_mx",
                                "KB_data_game",
                                "KB_prev_data",
                                "KB_prev_datasm",
                                "KB_prev_data_game",
                                "KB_dataPrompt",
                                "KB_prev_dataPrompt",
                                "KB_password",
                                "KB_password_v2",
                                "KB_password_PIN",
                                "KB_prev_password",
                                "KB_prev_password_PIN",
                                "KB_passwordPrompt",
                                "KB_prev_passwordPrompt",
                                "KB_four_digit_chunks",
                                "KB_promocode_chunks",
                                "KB_phone",
                                "KB_prev_phone",
                                "KB_passwordPhone",
                                "KB_prev_passwordPhone",
                                "KB_birthday",
                                "KB_prev_birthday",
                                "KB_postalCode",
                                "KB_phoneNoDash",
                                "KB_prev_postalCode"};
  // The whole layout (the fixture cuts its keys down), read again by the store.
  testenv::WriteFile(
      roots.data("prod/czqgui/layouts/keyboard.xml"),
      testenv::ReadFile(testenv::SourceDataDir() + "/prod/czqgui/layouts/keyboard.xml"));
  ASSERT_GE(czqgui_Reload(), 0);
  CzqguiLayout* layout = czqgui_GetLayout("Keyboard", 0);
  ASSERT_NE(nullptr, layout);
  size_t shown = 0;
  for (ListNode* n = layout->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    List* parts = czqgui_GetItemDef(it->nameSpace, it->name);
    for (ListNode* p = parts ? parts->head : nullptr; p; p = p->next) {
      const CzqguiItemPart* part = static_cast<const CzqguiItemPart*>(p->data);
      if (part->kind != CZQG_PART_TEXT) continue;
      keys.insert(part->res);
      shown++;
    }
  }
  EXPECT_GE(shown, 100u);  // three labels on each character key, the function keys, the entry
  for (const char* language : {"english", "spanish"}) {
    std::istringstream source(testenv::ReadFile(testenv::SourceDataDir() + "/src/translation/" +
                                                language + "/keyboard.csv"));
    for (std::string line; std::getline(source, line);) {
      if (!line.empty() && line[0] != '#') keys.insert(line.substr(0, line.find(',')));
    }
  }
  for (const char* language : {"english", "spanish"}) {
    // Only this language's records in the table.
    ASSERT_EQ(0, localizationLoadLanguage(language));
    ASSERT_GT(localizationReloadTexts(), 0);
    for (const std::string& key : keys) {
      TextParams r;
      ASSERT_EQ(0, localizationGetText(key.c_str(), &r));
      EXPECT_EQ(1, localizationHasText(key.c_str())) << language << " " << key;
      EXPECT_STREQ("dejavu24", r.fontName) << language << " " << key;
      EXPECT_GT(r.scaleX, 0.0f) << language << " " << key;
      EXPECT_GT(r.scaleY, 0.0f) << language << " " << key;
    }
  }
}

TEST_F(KeyboardTest, SingleCharactersAndCheckedFormats) {
  KeyboardState* s = KeyboardGetState();
  wchar_t entry[KB_TEXT_MAX] = L"xyz";
  s->entry = entry;
  s->maxLength = 4;
  auto add = [](const char* key, const wchar_t* text, const char* callback) {
    TextParams t{};
    strcpy(t.key, key);
    wcscpy(t.text, text);
    strcpy(t.callbackName, callback);
    ASSERT_GE(localizationAddText(&t), 0);
  };
  for (const char* key : {"KB_data_0", "KB_data_2", "KB_data_3", "KB_data_900"}) {
    add(key, L"%lc", "DisplayKB_data_single_char");
  }
  EXPECT_EQ(L"x", Text("KB_data_0"));
  EXPECT_EQ(L"z", Text("KB_data_2"));
  EXPECT_EQ(L"_", Text("KB_data_3"));  // beyond the maximum length minus 2
  EXPECT_EQ(L"_", Text("KB_data_900"));

  // A translation is used as a format only with the conversions its callback gives.
  struct Case {
    const char* callback;
    const wchar_t* format;
    const wchar_t* shown;
  } cases[] = {
      {"KeyboardDateCB", L"Date %ls", L"Date MM/DD"},
      {"KeyboardDateCB", L"Date %s %n", L"Date %s %n"},
      {"KeyboardDateCB", L"%d", L"%d"},
      {"KeyboardPhoneLenCB", L"%d digits", L"10 digits"},
      {"KeyboardPhoneLenCB", L"%ls digits", L"%ls digits"},
      {"Keyboard_Numpad_CharPageCB", L"%d of %d", L"1 of 0"},
      {"Keyboard_Numpad_CharPageCB", L"%s of %n", L"%s of %n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string key = "KB_test" + std::to_string(n++);
    add(key.c_str(), c.format, c.callback);
    EXPECT_EQ(std::wstring(c.shown), Text(key.c_str())) << c.callback;
  }
  ASSERT_EQ(0, localizationSelectLocale(1));
  EXPECT_EQ(L"Date DD/MM", Text("KB_test0"));
}

TEST_F(KeyboardTest, Validators) {
  struct Case {
    int slot;
    KeyboardValidator check;
    int32_t argument;
    const wchar_t* entry;
    int accepted;
    const char* error;
  } cases[] = {
      {0, KeyboardCheckBirthday, 0, L"0229", 1, ""},
      {1, KeyboardCheckBirthday, 0, L"0229", 0, "KB_errorBday"},  // month 29
      {0, KeyboardCheckBirthday, 0, L"3102", 0, "KB_errorBday"},
      {1, KeyboardCheckBirthday, 0, L"3102", 0, "KB_errorBday"},
      {1, KeyboardCheckBirthday, 0, L"3112", 1, ""},
      {0, KeyboardCheckBirthday, 0, L"0431", 0, "KB_errorBday"},
      {0, KeyboardCheckBirthday, 0, L"022", 0, ""},
      {0, KeyboardCheckIpAddress, 0, L"192.168.0.256", 0, ""},
      {0, KeyboardCheckIpAddress, 0, L"192.168.0.255", 1, ""},
      {0, KeyboardCheckIpAddress, 0, L"1.2.3", 0, "KB_errorIpAddress"},
      {0, KeyboardCheckIpAddress, 0, L"1.2.3.4.5", 0, "KB_errorIpAddress"},
      {0, KeyboardCheckIpAddress, 0, L"1..23.45", 0, ""},
      {0, KeyboardCheckIpAddress, 0, L".1.23.45", 0, ""},
      {0, KeyboardCheckIpAddress, 0, L"1.2.3.1234", 0, ""},
      {0, KeyboardCheckEmail, 0, L"ann@example.com", 1, ""},
      {0, KeyboardCheckEmail, 0, L"ann@x.c", 0, "KB_errorEmail"},
      {0, KeyboardCheckEmail, 0, L"a@b@c.com", 0, "KB_errorEmail"},
      {0, KeyboardCheckEmail, 0, L"ann@.com", 0, "KB_errorEmail"},
      {0, KeyboardCheckPhone, 0, L"5552345678", 1, ""},
      {0, KeyboardCheckPhone, 0, L"5551234567", 0, ""},
      {0, KeyboardCheckPhone, 0, L"1551234567", 0, ""},
      {0, KeyboardCheckPhone, 0, L"5551", 0, ""},
      {0, KeyboardCheckPhoneLength, 0, L"0000000000", 1, ""},
      {0, KeyboardCheckPostalCode, 0, L"1234", 0, ""},
      {0, KeyboardCheckPostalCode, 0, L"12345", 1, ""},
      {0, KeyboardCheckRegion, 0, L"TX", 1, ""},
      {0, KeyboardCheckRegion, 0, L"XX", 0, ""},
      {1, KeyboardCheckRegion, 0, L"NSW", 1, ""},
      {1, KeyboardCheckRegion, 0, L"TX", 0, ""},
      {0, KeyboardCheckMinLength, 3, L"ab", 0, ""},
      {0, KeyboardCheckMinNonSpace, 2, L" a  b ", 1, ""},
      {0, KeyboardCheckMinNonSpace, 3, L" a  b ", 0, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, localizationSelectLocale(c.slot));
    char error[KB_NAME_SIZE] = "";
    KeyboardTakeError(nullptr, 0);
    EXPECT_EQ(c.accepted, c.check(c.entry, c.argument) ? 1 : 0) << c.slot;
    KeyboardTakeError(error, sizeof error);
    EXPECT_STREQ(c.error, error);
  }
  // A pending error is handed over once, cut to the buffer; a length of 0 copies nothing.
  KeyboardCheckEmail(L"x", 0);
  char small[4] = "###";
  EXPECT_EQ(1, KeyboardTakeError(small, 0));
  EXPECT_STREQ("###", small);
  KeyboardCheckEmail(L"x", 0);
  EXPECT_EQ(1, KeyboardTakeError(small, 4));
  EXPECT_STREQ("KB_", small);
  EXPECT_EQ(0, KeyboardTakeError(small, 4));
}

// ---- Running ----------------------------------------------------------------------------------

TEST_F(KeyboardTest, SwitchesTypeAndTheListedWordIsRefused) {
  Start(Setup(KB_FLAG_AUTO_CAPS, 20));
  EXPECT_STREQ("Key1_KB", FocusedName());  // the first key with a data block
  Type("KeyA_KB");
  Type("KeySpace_KB");
  Type("KeyB_KB");
  EXPECT_EQ(std::wstring(L"A B"), buffer_);  // capitals first and after the space
  EXPECT_EQ(L"A B|", Text("KB_dataPrompt"));
  // Holding a switch repeats every 250 ms.
  const char* before = FocusedName();
  held_ = {380};
  Frame({380});
  for (int i = 0; i < 32; i++) Frame();
  held_.clear();
  Frame();
  EXPECT_STRNE(before, FocusedName());
  for (int i = 0; i < 3; i++) Type("Key_delete_KB");
  Type("KeyA_KB");
  Type("KeyS_KB");
  Type("KeyS_KB");
  EXPECT_EQ(std::wstring(L"Ass"), buffer_);
  Type("Key_next_KB");
  EXPECT_EQ(1, KeyboardIsRunning());
  EXPECT_EQ(KB_RESULT_RUNNING, KeyboardGetState()->result);
  Type("Key_cancel_KB");
  EXPECT_EQ(0, KeyboardIsRunning());
  EXPECT_EQ(KB_RESULT_CANCELLED, gDoneResult);
  EXPECT_EQ(L"Ass", gDone);
  EXPECT_EQ(L"Ass", Text("KB_prev_data"));
  wchar_t text[8] = L"#";
  EXPECT_EQ(KB_RESULT_CANCELLED, KeyboardGetText(text, 0));
  EXPECT_EQ(L'#', text[0]);
  EXPECT_EQ(KB_RESULT_CANCELLED, KeyboardGetText(text, 3));
  EXPECT_EQ(std::wstring(L"As"), text);
}

TEST_F(KeyboardTest, NextAcceptsWithoutTheWordTestAndMaximumLength) {
  Start(Setup(KB_FLAG_NO_PROFANITY_TEST, 5));
  for (const char* key : {"KeyA_KB", "KeyS_KB", "KeyS_KB", "KeyE_KB", "KeyT_KB"}) Type(key);
  EXPECT_EQ(std::wstring(L"asse"), buffer_);  // 5 places, 4 characters
  EXPECT_EQ(L"***e", Text("KB_password_PIN"));
  Type("Key_shift_KB");
  EXPECT_EQ(1, KeyboardGetState()->shift);
  Type("Key_next_KB");
  ExpectAccepted(L"asse");
}

// A start whose parameter block cannot be copied (the record type unknown to the registry) fails
// before the entry is set up: it is refused and leaves nothing running.
TEST_F(KeyboardTest, StartWithoutAParameterBlockIsRefused) {
  const auto saved = ProcGetServices()->typeSize;
  ProcGetServices()->typeSize = [](const char*) { return uint32_t(0); };
  keyboard_setup_data_t s = Setup(0, 8);
  EXPECT_EQ(0, KeyboardStart(&s));
  ProcGetServices()->typeSize = saved;
  Frame();
  EXPECT_EQ(0, KeyboardIsRunning());
  Start(Setup(0, 8));
  Type("KeyA_KB");
  EXPECT_EQ(std::wstring(L"a"), buffer_);
}

TEST_F(KeyboardTest, RefusingValidatorFiresInvalid) {
  Start(Setup(KB_FLAG_NO_PROFANITY_TEST, 20, Refuse));
  Frame();
  EXPECT_EQ(1, TriggerIsFired(0, "KEYBOARD_INPUT_INVALID"));
  EXPECT_EQ(0, TriggerIsFired(0, "KEYBOARD_INPUT_VALID"));
  Type("Key_next_KB");
  EXPECT_EQ(1, KeyboardIsRunning());
  // The validity flips with the entry.
  KeyboardStop();
  Start(Setup(KB_FLAG_NO_PROFANITY_TEST, 20, KeyboardCheckMinLength));
  Frame();
  EXPECT_EQ(1, TriggerIsFired(0, "KEYBOARD_INPUT_VALID"));
}

TEST_F(KeyboardTest, KeypadDigitsDeleteAndHold) {
  Start(Setup(KB_FLAG_NUMERIC, 6));
  for (int id : {399, 400, 401}) Press(id);
  EXPECT_EQ(std::wstring(L"123"), buffer_);
  Press(408);
  EXPECT_EQ(std::wstring(L"12"), buffer_);
  held_ = {408};
  Frame({408});
  for (int i = 0; i < 90 && KeyboardIsRunning(); i++) Frame();
  EXPECT_EQ(1, KeyboardIsRunning());  // 1.45 s
  for (int i = 0; i < 20 && KeyboardIsRunning(); i++) Frame();
  EXPECT_EQ(0, KeyboardIsRunning());
  EXPECT_EQ(KB_RESULT_PREV, gDoneResult);
}

TEST_F(KeyboardTest, NumpadMultiTapPagesAndStart) {
  const KB_NumpadEntry_Config_t* c = KeyboardFindNumpadConfig("phone");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(2, c->pageCount);
  EXPECT_EQ(std::wstring(L"abc2"), std::wstring(c->pages[0].keys[2].chars, 4));
  Start(Setup(0, 10, nullptr, "phone"));
  for (int i = 0; i < 3; i++) {
    Press(400);
    for (int k = 0; k < 40; k++) Frame();  // 0.66 s between presses
  }
  EXPECT_EQ(std::wstring(L"c"), buffer_);
  for (int k = 0; k < 100; k++) Frame();  // 1.6 s
  Press(400);
  EXPECT_EQ(std::wstring(L"ca"), buffer_);
  EXPECT_EQ(L"abc2", Text("KB_NumpadKey2"));
  EXPECT_EQ(L"NEXT PAGE", Text("KB_NumpadKey#"));
  EXPECT_EQ(L"Typing letters", Text("KB_NumpadPage_name"));
  Press(409);  // the "num" page types digits
  EXPECT_EQ(L"Page 2 of 2", Text("KB_NumpadPage"));
  Press(400);
  Press(400);
  EXPECT_EQ(std::wstring(L"ca22"), buffer_);
  Press(375);
  ExpectAccepted(L"ca22");
  // The next run names no configuration: its keypad types digits and "#" accepts.
  Start(Setup(KB_FLAG_NUMERIC, 10));
  Press(400);
  EXPECT_EQ(std::wstring(L"2"), buffer_);
  Press(409);
  ExpectAccepted(L"2");
}

TEST_F(KeyboardTest, CursorBoxCoversTheLastGlyph) {
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  const ObjDispGuiServices services = *ObjDispGuiGetServices();
  struct Restore {
    ObjDispGuiServices s;
    ~Restore() {
      *ObjDispGuiGetServices() = s;
      ResShutdown();
    }
  } restore{services};
  guifix::MakeBitmapFont("bmp");  // glyphs 10 wide, 12 high, spaces 10 wide
  AppBindTextObjects();
  for (const char* key : {"KB_dataPrompt", "KB_data"}) guifix::AddFontText(key, L"", "bmp");
  guifix::AddFontText("Underscore", L"_", "bmp");
  Start(Setup(KB_FLAG_AUTO_CAPS, 20));
  for (const char* key : {"KeyA_KB", "KeyB_KB", "KeySpace_KB"}) Type(key);
  ASSERT_EQ(std::wstring(L"Ab "), buffer_);
  Obj* root = ObjGetById(KeyboardGetLayoutObject());
  Obj* item = czqgui_FindLayoutObject(root, "KB_Data_KB");
  ASSERT_NE(nullptr, item);
  const CzqguiUpdateFn update = reinterpret_cast<ObjCzqguiRes*>(item)->update;
  ASSERT_NE(nullptr, update);
  Obj* text = czqgui_FindItemObject(item, "text");
  Obj* box = czqgui_FindSubItemObject(root, "KB_Cursor_KB", "box");
  ASSERT_NE(nullptr, box);
  const ObjVel* boxVel = reinterpret_cast<ObjVel*>(ObjFindChildBySub(box, OBJSUB_VEL));
  // The text's own x of the box centre: "Ab |" puts "|" at 30..40; "Ab " ends with "b" at
  // 10..20 and one space. An entry shown as a lone "_" leaves the box where it was.
  const struct {
    const char* key;
    float x;
  } cases[] = {{"KB_dataPrompt", 35}, {"KB_data", 25}, {"Underscore", 25}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, ObjDispResSwapRes(c.key, text));
    EXPECT_EQ(0, update(item));
    Vec3 textAt, boxAt;
    ObjGetWorldTransform(OBJ_MOTION_WORLD, text, nullptr, &textAt, nullptr, nullptr);
    ObjGetWorldTransform(OBJ_MOTION_WORLD, box, nullptr, &boxAt, nullptr, nullptr);
    EXPECT_NEAR(textAt.x + c.x, boxAt.x, 1e-3) << c.key;
    EXPECT_NEAR(textAt.y - 6, boxAt.y, 1e-3) << c.key;
    EXPECT_FLOAT_EQ(10.0f, boxVel->scale.x) << c.key;
    EXPECT_FLOAT_EQ(12.0f, boxVel->scale.y) << c.key;
  }
}

TEST_F(KeyboardTest, FocusAndPressSoundsArePlayed) {
  for (const char* name : {"KbFocus", "KbPress"}) {
    ASSERT_TRUE(testenv::WriteToneWav(roots.data(std::string("snd/kb/sounds/") + name + ".wav"),
                                      5000, 8000, 1));
  }
  SoundSetConfig(2, 8, 44100, 1024, 0x8010);
  ASSERT_EQ(1, SoundInit());
  struct SoundDown {
    ~SoundDown() { SoundShutdown(); }
  } down;
  ASSERT_EQ(1, SoundLoadBank("kb", 1));
  KeyboardSetSounds("KbPress", 100.0f, "KbFocus", 100.0f);
  // Flag 0x20: a typed character plays the keyboard's press sound. Each step starts silent.
  Start(Setup(KB_FLAG_PRESS_SOUND, 20));
  EXPECT_EQ(1, SoundCountByName("KbFocus"));  // the first key took the focus
  EXPECT_EQ(0, SoundCountByName("KbPress"));
  SoundStopByMask(-1);
  Press(379);
  EXPECT_EQ(1, SoundCountByName("KbFocus"));
  EXPECT_EQ(0, SoundCountByName("KbPress"));
  Type("KeyA_KB");
  EXPECT_EQ(1, SoundCountByName("KbPress"));
  // Select with no key focused: the press sound alone.
  SoundStopByMask(-1);
  KeyboardUnfocus();
  Press(381);
  EXPECT_EQ(1, SoundCountByName("KbPress"));
  EXPECT_EQ(0, SoundCountByName("KbFocus"));
}

}  // namespace

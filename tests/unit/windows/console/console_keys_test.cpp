// The door's keyboard at a Windows console, from the console's own key
// events: each case writes events into the console's input, as a keyboard
// would, and reads keys until none is waiting. Needs a real console as
// standard input (at_console.py beside this file gives it one under Wine).
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

INPUT_RECORD KeyEvent(bool down, WORD virtualKey, wchar_t character, WORD repeats = 1, DWORD state = 0)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = down;
    key.wRepeatCount = repeats;
    key.wVirtualKeyCode = virtualKey;
    // Mapping type 0 turns a virtual key into its scan code; a virtual key without one, such as
    // the 0 used for the Cyrillic and Greek letters, gets 0.
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, 0));
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = state;
    return record;
}

// A key pressed and let go: its two events.
std::vector<INPUT_RECORD> Press(WORD virtualKey, wchar_t character = 0)
{
    // Both events have a repeat count of 1 and no modifier state. The release must yield nothing,
    // so a case expects at most one text per Press.
    return {KeyEvent(true, virtualKey, character), KeyEvent(false, virtualKey, character)};
}

std::vector<INPUT_RECORD> Presses(std::initializer_list<std::vector<INPUT_RECORD>> keys)
{
    std::vector<INPUT_RECORD> events;
    for (const auto& key : keys) events.insert(events.end(), key.begin(), key.end());
    return events;
}

INPUT_RECORD OtherEvent(WORD type)
{
    INPUT_RECORD record = {};
    record.EventType = type;
    // The mouse and menu events stay zero apart from their type; only these two types get
    // contents.
    if (type == WINDOW_BUFFER_SIZE_EVENT) record.Event.WindowBufferSizeEvent.dwSize = {80, 25};
    if (type == FOCUS_EVENT) record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

std::string Special(int scanCode)
{
    // Two bytes, so that a special key differs from the one-byte letter 0xff: Special(72), cursor
    // up, is 0xff followed by 'H'.
    return std::string(1, '\xff') + static_cast<char>(scanCode);
}

struct ConsoleCase {
    const char* name;
    UINT codePage;  // the console's input code page, 0 to keep the one it has
    std::vector<INPUT_RECORD> events;
    std::vector<std::string> keys;
};

// The case by its name in the test's report.
void PrintTo(const ConsoleCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<ConsoleCase> Cases()
{
    // In the first three cases the letters become the bytes 0xe0 and 0xff in the chosen code page.
    // 0xe0 is also the prefix that _getch gives before a special key's code, so the key typed
    // after it shows whether it was swallowed as such a code. Several cases of ignored events end
    // with an ordinary letter, which proves that reading goes on past them.
    std::vector<ConsoleCase> cases = {
        {"LetterAt224InCodePage866IsAKeyOfItsOwn", 866,
         Presses({Press(0, L'\u0440'), Press('X', L'x')}), {"\xe0", "x"}},
        {"LettersAt224And255InCodePage1251", 1251,
         Presses({Press(0, L'\u0430'), Press(0, L'\u044f'), Press(VK_UP)}), {"\xe0", "\xff", Special(72)}},
        {"GreekLetterAt224InCodePage1253", 1253,
         Presses({Press(0, L'\u03b0'), Press(0, L'\u03b1')}), {"\xe0", "\xe1"}},
        {"FunctionKeysF1ToF10", 0,
         Presses({Press(VK_F1), Press(VK_F2), Press(VK_F3), Press(VK_F4), Press(VK_F5), Press(VK_F6),
                  Press(VK_F7), Press(VK_F8), Press(VK_F9), Press(VK_F10)}),
         {Special(59), Special(60), Special(61), Special(62), Special(63), Special(64), Special(65),
          Special(66), Special(67), Special(68)}},
        {"CursorKeys", 0, Presses({Press(VK_UP), Press(VK_LEFT), Press(VK_RIGHT), Press(VK_DOWN)}),
         {Special(72), Special(75), Special(77), Special(80)}},
        {"EditingKeys", 0,
         Presses({Press(VK_HOME), Press(VK_END), Press(VK_PRIOR), Press(VK_NEXT), Press(VK_INSERT),
                  Press(VK_DELETE)}),
         {Special(71), Special(79), Special(73), Special(81), Special(82), Special(83)}},
        {"EnterBackspaceEscapeAndTabAreTheirBytes", 0,
         Presses({Press(VK_RETURN, L'\r'), Press(VK_BACK, L'\b'), Press(VK_ESCAPE, 27), Press(VK_TAB, L'\t')}),
         {"\r", "\b", "\x1b", "\t"}},
        {"ControlLetterIsItsControlByte", 0,
         {KeyEvent(true, VK_CONTROL, 0, 1, LEFT_CTRL_PRESSED), KeyEvent(true, 'A', 1, 1, LEFT_CTRL_PRESSED),
          KeyEvent(false, 'A', 1, 1, LEFT_CTRL_PRESSED), KeyEvent(false, VK_CONTROL, 0)},
         {"\x01"}},
        {"KeypadDigitIsItsCharacter", 0, Press(VK_NUMPAD7, L'7'), {"7"}},
        {"ReleasesAreNoKeys", 0, {KeyEvent(false, 'A', L'a'), KeyEvent(false, VK_F1, 0)}, {}},
        {"ModifiersAloneAreNoKeys", 0,
         {KeyEvent(true, VK_SHIFT, 0, 1, SHIFT_PRESSED), KeyEvent(true, VK_CONTROL, 0, 1, LEFT_CTRL_PRESSED),
          KeyEvent(true, VK_MENU, 0, 1, LEFT_ALT_PRESSED), KeyEvent(true, VK_CAPITAL, 0),
          KeyEvent(true, 'B', L'B', 1, SHIFT_PRESSED)},
         {"B"}},
        {"KeysWithNoCharacterAndNoCodeAreNoKeys", 0, Presses({Press(VK_F11), Press(VK_F12), Press('C', L'c')}),
         {"c"}},
        {"MouseFocusWindowAndMenuEventsAreNoKeys", 0,
         {OtherEvent(MOUSE_EVENT), OtherEvent(FOCUS_EVENT), OtherEvent(WINDOW_BUFFER_SIZE_EVENT),
          OtherEvent(MENU_EVENT), KeyEvent(true, 'D', L'd')},
         {"d"}},
        {"AKeyHeldDownRepeatsItsCount", 0,
         {KeyEvent(true, 'Z', L'z', 3), KeyEvent(true, VK_DOWN, 0, 2), KeyEvent(false, VK_DOWN, 0)},
         {"z", "z", "z", Special(80), Special(80)}},
    };
    return cases;
}

class ConsoleKeys : public ::testing::TestWithParam<ConsoleCase> {
protected:
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Taken while the fixture object is built, before the test body can change the code page; each
    // case has an object of its own.
    UINT codePageBefore = GetConsoleCP();

    void SetUp() override
    {
        DWORD mode;
        // GetConsoleMode fails for a pipe or a file, which makes it the check for a console. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(GetConsoleMode(input, &mode)) << "standard input is no console";
        // Events left from earlier cases or from the window itself would be read as part of this
        // case.
        FlushConsoleInputBuffer(input);
        PlatformStart(SessionKind::console, -1);
    }
    // The code page belongs to the console and outlasts the case, so it is put back for the cases
    // that keep the one they find.
    void TearDown() override { SetConsoleCP(codePageBefore); }

    // Every key the door reads until it reports none waiting.
    std::vector<std::string> ReadAll()
    {
        std::vector<std::string> keys;
        // Only a return of 1 brings a key. The limit of 50 ends the loop if the reader never
        // reports an empty input; the longest case expects 10 keys.
        std::string key;
        while (PlatformReadKey(&key) == 1 && keys.size() < 50) keys.push_back(key);
        return keys;
    }
};

TEST_P(ConsoleKeys, GiveTheDoorsKeyTexts)
{
    const ConsoleCase& c = GetParam();
    // Set before anything is read, because the events carry UTF-16 characters and the code page
    // decides which byte each one becomes.
    if (c.codePage != 0) {
        ASSERT_TRUE(SetConsoleCP(c.codePage));
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input, c.events.data(), static_cast<DWORD>(c.events.size()), &written));
    // Counts events, not keys: the four cursor keys are eight events. A partial write would
    // otherwise look like keys lost by the reader.
    ASSERT_EQ(c.events.size(), written);
    EXPECT_EQ(c.keys, ReadAll());
    // Nothing is left behind that would keep the input signalled.
    DWORD left = 1;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(input, &left));
    EXPECT_EQ(0u, left);
}

// The case name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Events, ConsoleKeys, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; });

// Ctrl-C stays the console's signal (it ends the run), not a key; the
// line editing and echo of the console are off.
TEST(ConsoleKeyboard, KeepsCtrlCTheConsolesSignalWithoutLineEditingOrEcho)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    PlatformStart(SessionKind::console, -1);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode));
    // With this bit set the console handles Ctrl-C itself and does not put it into the input as a
    // key.
    EXPECT_TRUE(mode & ENABLE_PROCESSED_INPUT);
    // The result is nonzero if even one of the three bits is on. Virtual terminal input would
    // deliver cursor keys as escape sequences instead of the key events that the cases above rely
    // on.
    EXPECT_FALSE(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
}

}  // namespace

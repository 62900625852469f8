// The local keyboard on a real pseudo-terminal: raw while the door runs,
// the same modes as before after every way out, and the keys it decodes.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "door/input.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "platform/platform.h"

#define ESC "\x1b"
#define BRED ESC "[1;31m"
#define WHITE ESC "[0;37m"

// A child process whose standard input and output are the slave side of a
// pseudo-terminal and its controlling terminal, as a door at the console.
// The test holds the master (the sysop's screen and keyboard) and keeps the
// slave open to look at its modes.
struct Terminal {
    int master = -1;
    int slave = -1;
    pid_t child = -1;
    std::string screen;  // everything the child has shown so far
    termios before{};    // openpty's cooked modes, read before the child starts
};

static void Report(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

// The terminal type the child runs under.
static const char* childTerminalType = "xterm";

static Terminal StartOnTerminal(void (*scenario)())
{
    Terminal terminal;
    if (openpty(&terminal.master, &terminal.slave, nullptr, nullptr, nullptr) != 0) return terminal;
    if (tcgetattr(terminal.slave, &terminal.before) != 0) return terminal;
    fflush(stdout);
    fflush(stderr);
    terminal.child = fork();
    if (terminal.child == 0) {
        close(terminal.master);
        setsid();
        ioctl(terminal.slave, TIOCSCTTY, 0);
        dup2(terminal.slave, STDIN_FILENO);
        dup2(terminal.slave, STDOUT_FILENO);
        close(terminal.slave);
        setenv("TERM", childTerminalType, 1);
        doorSession = DoorSession{};
        doorSession.socket = -1;
        inactivityDeadline = PlatformNow() + 3600;
        sessionDeadline = PlatformNow() + 3600;
        StartSession();
        Report("ready\n");
        scenario();
        _exit(7);  // the scenario did not end the run
    }
    return terminal;
}

// Reads what the child shows until the text has appeared; false when the
// child stops showing anything first.
static bool ShownAtLast(Terminal* terminal, const std::string& text)
{
    while (terminal->screen.find(text) == std::string::npos) {
        struct pollfd in = {terminal->master, POLLIN, 0};
        if (poll(&in, 1, 10000) != 1) return false;
        char buffer[4096];
        ssize_t count = read(terminal->master, buffer, sizeof buffer);
        if (count <= 0) return false;
        terminal->screen.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

static void Press(Terminal* terminal, const std::string& keys)
{
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal->master, keys.data(), keys.size()));
}

static int ExitStatus(Terminal* terminal)
{
    int status = 0;
    if (waitpid(terminal->child, &status, 0) != terminal->child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

static void ExpectSameModes(const termios& before, const termios& after)
{
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    for (size_t i = 0; i < NCCS; ++i) EXPECT_EQ(before.c_cc[i], after.c_cc[i]) << "c_cc " << i;
}

// The ways out: after the test has seen the terminal raw, it presses g or
// does what the row says.
static void WaitThenExit()
{
    WaitKey();
    LINTELEXIT();
}
static void WaitThenInactivity()
{
    WaitKey();
    inactivityDeadline = PlatformNow();
    WaitKey();
}
static void WaitThenSessionTime()
{
    WaitKey();
    sessionDeadline = PlatformNow() - 1;
    WaitKey();
}
static void WaitThenFailedSocketRead()
{
    WaitKey();
    int gone = dup(STDIN_FILENO);  // a handle that no longer exists
    close(gone);
    doorSession.socket = gone;
    WaitKey();
}
static void WaitForever()
{
    for (;;) WaitKey();
}

TEST(Terminal, ModesAreRestoredOnEveryWayOut)
{
    struct Case {
        const char* name;
        void (*scenario)();
        int signal;          // sent by the test instead of pressing g
        const char* keys;    // pressed instead of g
        const char* shown;   // the last thing the child shows
    } cases[] = {
        {"LINTELEXIT", WaitThenExit, 0, "g", ""},
        {"inactivity deadline", WaitThenInactivity, 0, "g", BRED "Timeout!" WHITE "\r\n"},
        {"session deadline", WaitThenSessionTime, 0, "g",
         BRED "Sorry, you've run out of time!" WHITE "\r\n"},
        {"failed read", WaitThenFailedSocketRead, 0, "g", ""},
        {"Ctrl-C", WaitForever, 0, "\x03", ""},
        {"SIGTERM", WaitForever, SIGTERM, "", ""},
        {"SIGHUP", WaitForever, SIGHUP, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal = StartOnTerminal(c.scenario);
        ASSERT_GT(terminal.child, 0);
        ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
        // Raw while the door runs: no echo, keys one by one, bytes unchanged
        // on the way out, no flow control, Ctrl-C still a signal.
        termios raw;
        ASSERT_EQ(0, tcgetattr(terminal.slave, &raw));
        EXPECT_EQ(0u, raw.c_lflag & (ECHO | ICANON));
        EXPECT_EQ(0u, raw.c_oflag & OPOST);
        EXPECT_EQ(0u, raw.c_iflag & (IXON | ICRNL));
        EXPECT_NE(0u, raw.c_lflag & ISIG);
        if (c.signal != 0) kill(terminal.child, c.signal);
        Press(&terminal, c.keys);
        EXPECT_EQ(0, ExitStatus(&terminal));
        termios after;
        ASSERT_EQ(0, tcgetattr(terminal.slave, &after));
        ExpectSameModes(terminal.before, after);
        ShownAtLast(&terminal, c.shown);
        // With output processing off the CR LF arrives as it was sent.
        EXPECT_EQ(std::string("ready\n") + c.shown, terminal.screen);
        close(terminal.master);
        close(terminal.slave);
    }
}

TEST(Terminal, HangUpEndsTheRun)
{
    Terminal terminal = StartOnTerminal(WaitForever);
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
    close(terminal.master);
    close(terminal.slave);
    EXPECT_EQ(0, ExitStatus(&terminal));
}

// A socket session whose door also has a terminal: the caller's end of a
// socket pair, made before the fork.
static int callerEnd = -1;
static int doorEnd = -1;

static void ShowSocketKey()
{
    doorSession.socket = doorEnd;
    StartSession();
    std::string key = WaitKey();
    Report("key " + key + "\n");
    LINTELEXIT();
}

TEST(Terminal, InASocketSessionTheLocalKeyboardIsNotRead)
{
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    doorEnd = ends[0];
    callerEnd = ends[1];
    Terminal terminal = StartOnTerminal(ShowSocketKey);
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
    Press(&terminal, "L");
    // The terminal takes a key from the master side a moment later; wait
    // until it lies unread in the input queue, so it meets the raw modes
    // (and is not echoed by the modes restored when the run ends).
    int queued = 0;
    for (int tries = 0; tries < 2000 && queued < 1; ++tries) {
        if (ioctl(terminal.slave, FIONREAD, &queued) != 0) break;
        if (queued < 1) usleep(1000);
    }
    ASSERT_EQ(1, queued);
    ASSERT_EQ(1, write(callerEnd, "S", 1));
    EXPECT_EQ(0, ExitStatus(&terminal));
    ShownAtLast(&terminal, "key S\n");
    // The key is the caller's; the one at the console was left unread, and
    // so was not shown either ("key S" reached the sysop's screen too).
    EXPECT_EQ("ready\nkey S\n", terminal.screen);
    close(terminal.master);
    close(terminal.slave);
    close(doorEnd);
    close(callerEnd);
}

static std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Shows every key it gets, as hex, one a line (F10
// ends the run).
static void ShowKeys()
{
    for (;;) {
        std::string key = WaitKey();
        if (key == "\xff\x44") LINTELEXIT();
        Report("key " + Hex(key) + "\n");
    }
}

TEST(Terminal, KeysAreDecodedIntoScanCodes)
{
    Terminal terminal = StartOnTerminal(ShowKeys);
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
    struct Case {
        const char* pressed;
        const char* shown;
    } cases[] = {
        {ESC "[A", "ff48"},  // cursor up, normal mode
        {ESC "OA", "ff48"},  // and application mode (xterm's terminfo form)
        {ESC "[D", "ff4b"}, {ESC "OC", "ff4d"}, {ESC "[B", "ff50"},
        {ESC "[H", "ff47"}, {ESC "OF", "ff4f"}, {ESC "[5~", "ff49"}, {ESC "[6~", "ff51"},
        {ESC "[2~", "ff52"}, {ESC "[3~", "ff53"},
        {ESC "OP", "ff3b"}, {ESC "[15~", "ff3f"}, {ESC "[20~", "ff43"},  // F1, F5, F9
        {ESC, "1b"},          // ESC alone, after a few milliseconds
        {ESC "x", "1b"},      // ESC and a byte that starts no sequence: two keys
        {"", "78"},
        {"\x7f", "08"}, {"\n", "0d"}, {"\r", "0d"}, {"\x13", "13"},  // Ctrl-S is a key
        {"a", "61"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pressed)));
        Press(&terminal, c.pressed);
        std::string line = std::string("key ") + c.shown + "\n";
        EXPECT_TRUE(ShownAtLast(&terminal, line));
        terminal.screen.erase(0, terminal.screen.find(line) + line.size());
    }
    Press(&terminal, ESC "[21~");  // F10
    EXPECT_EQ(0, ExitStatus(&terminal));
    close(terminal.master);
    close(terminal.slave);
}

TEST(Terminal, EveryKeyOfTheTerminfoEntryIsDecoded)
{
    // Each key string of the terminal's own entry, as that terminal sends
    // it: xterm's cursor keys in application mode (and in normal mode, as
    // it sends them when the application mode is off), the Linux console's
    // function keys, which no other terminal sends.
    struct Case {
        const char* terminal;
        const char* pressed;
        const char* shown;
    } cases[] = {
        {"xterm", ESC "OA", "ff48"}, {"xterm", ESC "OB", "ff50"},
        {"xterm", ESC "OC", "ff4d"}, {"xterm", ESC "OD", "ff4b"},
        {"xterm", ESC "[A", "ff48"}, {"xterm", ESC "[B", "ff50"},
        {"xterm", ESC "[C", "ff4d"}, {"xterm", ESC "[D", "ff4b"},
        {"xterm", ESC "OH", "ff47"}, {"xterm", ESC "OF", "ff4f"},
        {"xterm", ESC "[5~", "ff49"}, {"xterm", ESC "[6~", "ff51"},
        {"xterm", ESC "[2~", "ff52"}, {"xterm", ESC "[3~", "ff53"},
        {"xterm", ESC "OP", "ff3b"}, {"xterm", ESC "OQ", "ff3c"},
        {"xterm", ESC "OR", "ff3d"}, {"xterm", ESC "OS", "ff3e"},
        {"xterm", ESC "[15~", "ff3f"}, {"xterm", ESC "[17~", "ff40"},
        {"xterm", ESC "[18~", "ff41"}, {"xterm", ESC "[19~", "ff42"},
        {"xterm", ESC "[20~", "ff43"},
        {"linux", ESC "[A", "ff48"}, {"linux", ESC "[D", "ff4b"},
        {"linux", ESC "[1~", "ff47"}, {"linux", ESC "[4~", "ff4f"},
        {"linux", ESC "[[A", "ff3b"}, {"linux", ESC "[[B", "ff3c"},
        {"linux", ESC "[[C", "ff3d"}, {"linux", ESC "[[D", "ff3e"},
        {"linux", ESC "[[E", "ff3f"}, {"linux", ESC "[17~", "ff40"},
        {"linux", ESC "[20~", "ff43"},
    };
    for (const char* type : {"xterm", "linux"}) {
        SCOPED_TRACE(type);
        childTerminalType = type;
        Terminal terminal = StartOnTerminal(ShowKeys);
        childTerminalType = "xterm";
        ASSERT_GT(terminal.child, 0);
        ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
        for (const Case& c : cases) {
            if (std::string(c.terminal) != type) continue;
            SCOPED_TRACE(testing::PrintToString(std::string(c.pressed)));
            // Each key and then a plain a: a key taken for the start of a
            // longer one, or dropped, shows up as a wrong line before "61".
            Press(&terminal, std::string(c.pressed) + "a");
            std::string lines = std::string("key ") + c.shown + "\nkey 61\n";
            EXPECT_TRUE(ShownAtLast(&terminal, "key 61\n"));
            EXPECT_EQ(std::string("ready\n") + lines, terminal.screen);
            terminal.screen = "ready\n";
        }
        Press(&terminal, ESC "[21~");  // F10 in both
        EXPECT_EQ(0, ExitStatus(&terminal));
        close(terminal.master);
        close(terminal.slave);
    }
}

static void ReadALine()
{
    std::string line = TakeLintelText(LINTELGETLINE(0));
    Report("line " + Hex(line) + "\n");
    LINTELEXIT();
}

TEST(Terminal, LineEditingCountsASpecialKeyAsOne)
{
    // Cursor up, b, Backspace, Backspace, c, Enter: both erases take a
    // whole key, so the line is c alone.
    Terminal terminal = StartOnTerminal(ReadALine);
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(ShownAtLast(&terminal, "ready\n"));
    Press(&terminal, ESC "[Ab\x7f\x7f" "c\r");
    EXPECT_EQ(0, ExitStatus(&terminal));
    ShownAtLast(&terminal, "line 63\n");
    EXPECT_EQ("ready\n\xff\x48" "b" ESC "[1D " ESC "[1D" ESC "[1D " ESC "[1D" "cline 63\n",
              terminal.screen);
    close(terminal.master);
    close(terminal.slave);
}

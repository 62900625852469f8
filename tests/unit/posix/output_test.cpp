// What the caller and the sysop's copy on standard output receive from the
// output entry points, over a real socket pair.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
#include "door_fixture.h"

using OutputTest = DoorTest;

static void Print(std::string text) { LINTELPRINT(BorrowLintelText(text)); }
static void PrintLn(std::string text) { LINTELPRINTLN(BorrowLintelText(text)); }

TEST_F(OutputTest, CallerAndLocalCopyGetTheSameBytes)
{
    struct Case {
        void (*send)(std::string);
        std::string text;
        std::string sent;
    } cases[] = {
        {Print, "`red`Hi", RED "Hi"},
        {Print, "", ""},
        {PrintLn, "", CRLF},
        {PrintLn, "`bright red`Timeout!`white`", BRED "Timeout!" WHITE CRLF},
        {Print, std::string("ab\0cd", 5), "ab"},  // a NUL ends what is sent
        {PrintLn, std::string("ab\0cd", 5), "ab" CRLF},
        {Print, "\xff\x01\x7f", "\xff\x01\x7f"},  // no translation of any byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string shown = Locally([&] { c.send(c.text); });
        EXPECT_EQ(c.sent, Received());
        EXPECT_EQ(c.sent, shown);
    }
}

TEST_F(OutputTest, CursorAndClearScreen)
{
    struct Case {
        intptr_t column, row;
        const char* sent;
    } cases[] = {
        {1, 1, ESC "[1;1H"}, {9, 13, ESC "[13;9H"}, {67, 18, ESC "[18;67H"}, {-3, 0, ESC "[0;-3H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent + 1);
        Locally([&] { LINTELGOTOXY(c.column, c.row); });
        EXPECT_EQ(c.sent, Received());
    }
    Locally([] { LINTELCLEARSCREEN(); });
    EXPECT_EQ(ESC "[2J" ESC "[1;1H", Received());
}

TEST_F(OutputTest, LongLinesAreSentWhole)
{
    for (size_t length : {253u, 254u, 300u, 100000u}) {
        SCOPED_TRACE(length);
        std::string text(length - 5, 'x');
        Locally([&] { PrintLn("`red`" + text); });  // 5 bytes of markup become 7
        std::string sent = Received();
        EXPECT_EQ(length + 2 + 2, sent.size());
        EXPECT_EQ(RED + text + CRLF, sent);
    }
}

TEST_F(OutputTest, ExpandedTextIsWrittenBackWhenItFits)
{
    char buffer[32] = "`red`Hi";
    Locally([&] { LINTELPRINT(LintelText{buffer, 7, sizeof buffer}); });
    EXPECT_STREQ(RED "Hi", buffer);
    // Printing it again sends the same bytes: no markup is left.
    Locally([&] { LINTELPRINT(LintelText{buffer, 9, sizeof buffer}); });
    EXPECT_EQ(RED "Hi" RED "Hi", Received());
}

TEST_F(OutputTest, WithoutSocketOnlyStandardOutputGetsTheBytes)
{
    doorSession.socket = -1;
    EXPECT_EQ(ESC "[0;32mlocal" CRLF, Locally([] { PrintLn("`green`local"); }));
    EXPECT_EQ("", Received());
}

TEST_F(OutputTest, ClosedConnectionNeitherEndsTheProgramNorStopsLaterOutput)
{
    // The door keeps running after sends on a connection the caller closed.
    close(caller);
    caller = -1;
    std::string shown = Locally([] {
        Print("after hang-up");
        PrintLn("still here");
    });
    EXPECT_EQ("after hang-up" "still here" CRLF, shown);
}

TEST_F(OutputTest, StalledStandardOutputNeverHoldsTheCallerUp)
{
    // Standard output a pipe, or a socket, that nobody reads, far too small
    // for the text: the caller still gets every byte and the call returns.
    for (bool socketOut : {false, true}) {
        SCOPED_TRACE(socketOut ? "socket" : "pipe");
        int ends[2];
        if (socketOut) {
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
            std::swap(ends[0], ends[1]);
        } else {
            ASSERT_EQ(0, pipe(ends));
        }
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        std::string text(socketOut ? 1500000 : 150000, 'a');
        for (size_t i = 0; i < text.size(); i += 97) text[i] = 'b';
        std::string received;
        std::thread reader([&] {
            while (received.size() < text.size()) {
                struct pollfd in = {caller, POLLIN, 0};
                if (poll(&in, 1, 10000) != 1) return;  // the door has stopped sending
                received += Received();
            }
        });
        Print(text);
        reader.join();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(ends[1]);
        std::string shown = DrainDescriptor(ends[0]);
        close(ends[0]);
        EXPECT_EQ(text, received);
        EXPECT_LT(shown.size(), text.size());
        EXPECT_GT(shown.size(), 0u);
        EXPECT_EQ(text.substr(0, shown.size()), shown);  // what got through came in order
    }
}

TEST_F(OutputTest, LocalCopyIntoAFileGoesOnAfterWhatTheFileHolds)
{
    // Standard output a log file the sysop's script appends to, or one it
    // has written to already: screens far bigger than a pipe's atomic write
    // land after the earlier lines, not over them.
    for (int mode : {O_APPEND, 0}) {
        SCOPED_TRACE(mode == O_APPEND ? "appended to" : "written to");
        char name[] = "/tmp/pentad-log-XXXXXX";
        int file = mkstemp(name);
        ASSERT_GE(file, 0);
        close(file);
        file = open(name, O_WRONLY | mode);
        ASSERT_GE(file, 0);
        ASSERT_EQ(7, write(file, "before\n", 7));
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        dup2(file, STDOUT_FILENO);
        std::string text(300000, 'a');
        for (size_t i = 0; i < text.size(); i += 89) text[i] = 'b';
        std::string received;
        std::thread reader([&] {
            while (received.size() < text.size() + 2) {
                struct pollfd in = {caller, POLLIN, 0};
                if (poll(&in, 1, 10000) != 1) return;
                received += Received();
            }
        });
        PrintLn("x");
        Print(text);
        FlushOutput();
        reader.join();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(file);
        FILE* log = fopen(name, "rb");
        ASSERT_NE(nullptr, log);
        std::string shown = FileText(log);
        fclose(log);
        unlink(name);
        EXPECT_EQ("x" CRLF + text, received);
        EXPECT_EQ("before\nx" CRLF + text, shown);
    }
}

TEST_F(OutputTest, TheCallersTextHoldsTheExpansionWhenItFitsAndOtherwiseStaysAsItWas)
{
    std::string longName(100000, 'n');
    struct Case {
        std::string text;
        size_t room;  // bytes beyond the text's own and its NUL
        std::string expanded;
        bool fits;
    } cases[] = {
        {"`bright white`" + longName, 0, ESC "[1;37m" + longName, true},
        {"`bright white`red`x", 2, "`bright white" RED "x", true},
        {"`bright white`red`x", 1, "`bright white" RED "x", false},
        {"`yellow`x`black`", 0, ESC "[0;33mx" ESC "[0;30m", true},
        {"`red`x", 0, RED "x", false},             // longer than the text: no room
        {"`red`x`yellow`", 0, RED "x" ESC "[0;33m", false},
        {"`red``yellow``bright red`", 2, RED ESC "[0;33m" BRED, true},
        {"`red`" + longName, 2, RED + longName, true},
        {std::string("a\0`red`b", 8), 0, std::string("a\0" RED "b", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.resize(c.text.size() + 1 + c.room, '\0');
        LintelText text{buffer.data(), static_cast<intptr_t>(c.text.size()), static_cast<intptr_t>(buffer.size())};
        Locally([&] { LINTELPRINT(text); });
        EXPECT_EQ(std::string(c.expanded.c_str()), Received());  // up to a NUL
        std::string held(buffer.data(), c.fits ? c.expanded.size() : c.text.size());
        EXPECT_EQ(c.fits ? c.expanded : c.text, held);
        if (c.fits) {
            EXPECT_EQ(0, buffer[c.expanded.size()]);
        }
    }
}

TEST_F(OutputTest, ACallerWhoTakesNothingIsGivenUpOnceWhateverRoomAppearsLater)
{
    // A caller who reads nothing: the door waits its 30 seconds once, then
    // drops what follows, even when the buffer gains room without the
    // caller taking a byte (here the door's buffer grows), until the caller
    // reads again.
    int small = 4096;
    ASSERT_EQ(0, setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    std::string big(200000, 'b');
    for (size_t i = 0; i < big.size(); i += 101) big[i] = 'B';
    Locally([&] { Print(big); });  // waits, then gives the caller up
    int large = 1 << 20;
    ASSERT_EQ(0, setsockopt(door, SOL_SOCKET, SO_SNDBUF, &large, sizeof large));
    Locally([&] {
        Print("lost");
        Print(big);  // at once: no second wait
    });
    std::string before = Received();  // the caller reads again
    Locally([&] { Print("back"); });
    std::string after = Received();
    EXPECT_LT(before.size(), big.size()) << "more came than the stalled text";
    EXPECT_TRUE(big.compare(0, before.size(), before) == 0) << "what came is not the start of the text";
    EXPECT_EQ("back", after.substr(0, 40)) << after.size() << " bytes came after the caller read again";
}

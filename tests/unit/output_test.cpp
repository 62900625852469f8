// What the caller and the sysop's copy on standard output receive from the
// output entry points, over a real socket pair.
#include <vector>

#include "door/lintel.h"
#include "door/lintel_text.h"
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
    CloseCaller();
    std::string shown = Locally([] {
        Print("after hang-up");
        PrintLn("still here");
    });
    EXPECT_EQ("after hang-up" "still here" CRLF, shown);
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
    // caller taking a byte (here, on POSIX, the door's buffer grows), until
    // the caller reads again. Winsock cannot tell bytes taken from room
    // made, so on Windows the buffer stays as it is.
    ASSERT_TRUE(SetSendBuffer(door, 4096));
    std::string big(200000, 'b');
    for (size_t i = 0; i < big.size(); i += 101) big[i] = 'B';
    Locally([&] { Print(big); });  // waits, then gives the caller up
#ifndef _WIN32
    ASSERT_TRUE(SetSendBuffer(door, 1 << 20));
#endif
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

TEST_F(OutputTest, ThePartOfAPieceLeftAfterTheCallerWasGivenUpReachesTheCallerWhoReadsAgain)
{
    // A caller who reads nothing is given up after 30 seconds; then a piece
    // overflows the gathering buffer, whose delivery is dropped. The rest
    // of the piece, which never went into that delivery, is gathered after
    // it and reaches the caller once the caller reads again.
    const size_t gatherBound = 64 * 1024;
    ASSERT_TRUE(SetSendBuffer(door, 4096));
    std::string piece(gatherBound + 9, 'p');
    for (size_t i = 0; i < piece.size(); i += 101) piece[i] = 'P';
    piece.replace(piece.size() - 10, 10, "0123456789");
    CapturedStdout local(temp.At("stdout"));
    Print(std::string(200000, 'f'));  // more than the connection holds: waits, then gives the caller up
    Print("x");                       // gathered: the piece then fills the buffer but for 10 bytes
    Print(piece);
    Received();  // the caller reads again
    FlushOutput();  // as the next wait for a key would
    std::string after;
    while (!after.ends_with("0123456789") && WaitReadable(caller, 2000)) after += Received();
    EXPECT_TRUE(after.ends_with("0123456789")) << after.size() << " bytes came after the caller read again";
}

TEST_F(WaitEndTest, AHangUpBehindKeysTypedAheadEndsTheRunWhileASendWaitsForRoom)
{
    // The caller types two keys the door has not read yet, then closes its
    // sending half, and reads nothing: the send that waits for room sees
    // the hang-up behind the keys and ends the run, rather than giving the
    // caller up after 30 seconds and going on.
    ASSERT_TRUE(SetSendBuffer(door, 4096));
    Type("xy");
    EndSending(caller);
    std::string big(1 << 20, 'b');
    EXPECT_EXIT(
        {
            RedirectStdoutTo(localPath);
            Print(big);
            FlushOutput();
            std::_Exit(7);  // the whole text was dealt with: the hang-up went unseen
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WaitEndTest, ADeadlinePassedWhileASendWaitsForRoomEndsTheRunWithItsMessage)
{
    // A caller who reads nothing, and pieces of text far more than the
    // connection and the gathering hold: a delivery of the full buffer waits
    // for room, past a deadline already reached. The run ends there, the
    // text cut short, and the deadline's message follows it in the sysop's
    // copy; the connection, given up, keeps what it had room for.
    struct Case {
        const char* name;
        int64_t inactivityIn, sessionIn;  // seconds from now
        std::string message;
    } cases[] = {
        {"inactivity", -1, 3600, BRED "Timeout!" WHITE CRLF},
        {"session time", 3600, 0, BRED "Sorry, you've run out of time!" WHITE CRLF},
    };
    ASSERT_TRUE(SetSendBuffer(door, 4096));
    std::string big(1 << 20, 'b');
    for (size_t i = 0; i < big.size(); i += 101) big[i] = 'B';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inactivityDeadline = PlatformNow() + c.inactivityIn;
        sessionDeadline = PlatformNow() + c.sessionIn;
        EXPECT_EXIT(
            {
                RedirectStdoutTo(localPath);
                for (size_t at = 0; at < big.size(); at += 1000) Print(big.substr(at, 1000));
                std::_Exit(7);  // every piece went out: the run went on past its deadline
            },
            ::testing::ExitedWithCode(0), "");
        // No ASSERT here: on Windows a death test's child runs the test
        // from the start, and must reach the case it is run for.
        std::string local = LocalFileText();
        size_t shown = local.size() > c.message.size() ? local.size() - c.message.size() : 0;
        EXPECT_LT(shown, big.size()) << "the whole text went out before the run ended";
        EXPECT_EQ(c.message, local.substr(shown, 60));
        EXPECT_TRUE(big.compare(0, shown, local, 0, shown) == 0) << "the sysop's copy is not the text's start";
#ifndef _WIN32
        std::string got = Received();  // the child's connection is this one
        EXPECT_LE(got.size(), shown);
        EXPECT_TRUE(big.compare(0, got.size(), got) == 0) << "what came is not the text's start";
#endif
    }
}

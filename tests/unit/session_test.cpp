// Start-up from the dropfile, the accessors, the deadlines and the end.
#include "door/session.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "platform/platform.h"
#include "tests/unit/temp_files.h"

namespace {

// A file whose every line says which line it is, so the alias shows which
// reader ran: DOOR.SYS takes line 36, DOOR32.SYS line 7, DORINFO1.DEF
// lines 7 and 8. Line 2, the socket of a DOOR32.SYS, names no descriptor.
std::string NumberedLines()
{
    std::string text;
    for (int i = 1; i <= 52; ++i) text += (i == 2 ? std::string("-5") : "line" + std::to_string(i)) + "\n";
    return text;
}

// A DOOR32.SYS granting the minutes on line 9.
std::string Door32Sys(const std::string& minutes)
{
    return JoinLines({"2", "-5", "115200", "BBS 1.0", "7", "John Smith", "Johnny", "30", minutes, "1", "3"});
}

// Taking the path by value lets callers pass literals, and the copy outlives the call that borrows
// it. A NUL inside the string is kept.
intptr_t Init(std::string path)
{
    return LINTELINIT(BorrowLintelText(path));
}

// The session and both deadlines are globals that outlive a test, so each test has to start from
// known values. Table tests call SetUp again for each row; that resets the globals but keeps the
// files already written in dir.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        doorSession = DoorSession{};
        inactivityDeadline = 0;
        sessionDeadline = 0;
    }
    TempDir dir;
};

}  // namespace

// The sum stops at the ends of the 64-bit range instead of overflowing. INT64_MAX - 10 plus 10
// lands exactly on the end, plus 11 would be one past it and gives INT64_MAX. With opposite signs
// no clamping is due: -5 plus INT64_MAX is simply INT64_MAX - 5.
TEST(DeadlineAfter, AddsAndStaysAtTheEndsOfTheRange)
{
    struct Case {
        int64_t now, seconds, deadline;
    };
    const Case cases[] = {
        {1000, 900, 1900},
        {1000, 0, 1000},
        {1000, -60, 940},
        {INT64_MAX - 10, 10, INT64_MAX},
        {INT64_MAX - 10, 11, INT64_MAX},
        {INT64_MAX - 10, INT64_MAX, INT64_MAX},
        {INT64_MIN + 10, -11, INT64_MIN},
        {INT64_MIN + 10, INT64_MIN, INT64_MIN},
        {-5, INT64_MAX, INT64_MAX - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " + " + std::to_string(c.seconds));
        EXPECT_EQ(c.deadline, DeadlineAfter(c.now, c.seconds));
    }
}

TEST_F(Session, ChoosesTheReaderByThePathsLastCharacters)
{
    struct Case {
        const char* path;   // below the test's directory; backslashes are DOS separators
        intptr_t result;
        const char* alias;  // tells which reader ran
    };
    // A name counts when it is wholly upper or wholly lower case, and only the end of the path
    // matters, so XDOOR.SYS is read as DOOR.SYS. DORINFO takes exactly one digit or letter:
    // DORINFO.DEF, DORINFO12.DEF and DORINFO_.DEF are refused. The upper-case form accepts a
    // lower-case letter there (DORINFOa.DEF), but dorinfoA.def is refused.
    const Case cases[] = {
        {"\\BBS\\NODE1\\DOOR.SYS", 1, "line36"},
        {"/bbs/node1/door.sys", 1, "line36"},
        {"/bbs/node1/XDOOR.SYS", 1, "line36"},
        {"/bbs/node1/DOOR32.SYS", 1, "line7"},
        {"/bbs/node1/door32.sys", 1, "line7"},
        {"/bbs/node1/DORINFO1.DEF", 1, "line7 line8"},
        {"/bbs/node1/dorinfo1.def", 1, "line7 line8"},
        {"/bbs/node1/Door32.sys", 0, ""},
        {"/bbs/node1/DOOR.sys", 0, ""},
        {"/bbs/node1/Door.Sys", 0, ""},
        {"/bbs/node2/DORINFO2.DEF", 1, "line7 line8"},
        {"/bbs/node3/dorinfo3.def", 1, "line7 line8"},
        {"/bbs/node10/DORINFOA.DEF", 1, "line7 line8"},
        {"/bbs/node35/dorinfoz.def", 1, "line7 line8"},
        {"/bbs/node10/DORINFO0.DEF", 1, "line7 line8"},
        {"/bbs/node11/DORINFOa.DEF", 1, "line7 line8"},
        {"/bbs/node36/DORINFOz.DEF", 1, "line7 line8"},
        {"/bbs/node1/DORINFO.DEF", 0, ""},
        {"/bbs/node10/dorinfoA.def", 0, ""},
        {"/bbs/node11/DORINFOa.def", 0, ""},
        {"/bbs/node11/dorinfoa.DEF", 0, ""},
        {"/bbs/node10/Dorinfo1.def", 0, ""},
        {"/bbs/node12/DORINFO12.DEF", 0, ""},
        {"/bbs/node1/DORINFO_.DEF", 0, ""},
        {"/bbs/node1/DOOR.SYS.bak", 0, ""},
        {"/bbs/node1/DOOR.SYS ", 0, ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without the reset, a refused row would still show the alias and deadline of the accepted
        // row before it.
        SetUp();
        // A directory per row: on Windows door.sys and DOOR.SYS are one file.
        std::string rowDir = dir.At("row" + std::to_string(++row));
        // The file is created with forward slashes while Init gets the path as the table has it,
        // so the first row passes only if backslashes are understood as separators.
        std::string onDisk = c.path;
        for (char& ch : onDisk)
            if (ch == '\\') ch = '/';
        // substr(1) drops the leading slash; joining a path that starts at the root would throw
        // away the test's directory in front of it.
        TempDir::WriteAt(dir.path / ("row" + std::to_string(row)) / onDisk.substr(1), NumberedLines());

        EXPECT_EQ(c.result, Init(rowDir + c.path));
        EXPECT_EQ(c.alias, TakeLintelText(LINTELGETUSERALIAS()));
        // SetUp left the deadline at 0 and an accepted dropfile sets it from the clock, so a
        // nonzero value marks exactly the accepted rows, even though their time line is no number.
        EXPECT_EQ(c.result == 1, sessionDeadline != 0);
    }
}

TEST_F(Session, AnUnknownNameOrAShortPathLeavesTheDefaults)
{
    // "OOR.SYS" is one character short of DOOR.SYS and "RINFO1.DEF" two short of DORINFO1.DEF:
    // comparing the last characters must not reach back before the start of the path.
    const char* paths[] = {"", "SYS", "OOR.SYS", "RINFO1.DEF", "pentad.ini"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        SetUp();
        // The clock may tick during Init, so its readings before and after bound the time Init
        // used.
        int64_t before = PlatformNow();
        EXPECT_EQ(0, Init(path));
        int64_t after = PlatformNow();

        EXPECT_EQ("", TakeLintelText(LINTELGETUSERALIAS()));
        EXPECT_EQ("", TakeLintelText(LINTELGETFIRSTNAME()));
        EXPECT_EQ(0, LINTELGETNODE());
        EXPECT_EQ(0, LINTELGETSECONDSLEFT());
        EXPECT_EQ(0, doorSession.socket);  // 0, not -1: no reader set it
        EXPECT_EQ(0, sessionDeadline);     // far in the past: the first key wait ends the run
        EXPECT_GE(inactivityDeadline, before + inactivitySeconds);
        EXPECT_LE(inactivityDeadline, after + inactivitySeconds);
    }
}

TEST_F(Session, SetsTheSessionDeadlineFromTheGrantedTime)
{
    struct Case {
        const char* minutes;
        intptr_t seconds;
    };
    // Minutes become seconds, 60 giving 3600. A value too large for the result, such as 1e30,
    // stops at INTPTR_MAX.
    const Case cases[] = {
        {"60", 3600},
        {"0", 0},      // the deadline is the start itself
        {"-1", -60},   // already behind
        {"1e30", INTPTR_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        SetUp();
        std::string path = dir.Write("DOOR32.SYS", Door32Sys(c.minutes));
        int64_t before = PlatformNow();
        EXPECT_EQ(1, Init(path));
        int64_t after = PlatformNow();

        EXPECT_EQ(c.seconds, LINTELGETSECONDSLEFT());
        EXPECT_EQ(c.seconds, LINTELGETSECONDSLEFT());  // not a count-down
        // DeadlineAfter computes the bounds too, because plain addition would overflow in the 1e30
        // row where intptr_t has 64 bits; both bounds are then INT64_MAX.
        EXPECT_GE(sessionDeadline, DeadlineAfter(before, c.seconds));
        EXPECT_LE(sessionDeadline, DeadlineAfter(after, c.seconds));
        EXPECT_GE(inactivityDeadline, before + inactivitySeconds);
        EXPECT_LE(inactivityDeadline, after + inactivitySeconds);
    }
}

TEST_F(Session, AccessorsGiveTheFieldsTheReaderStored)
{
    std::string lines[52];
    lines[3] = "4";
    lines[9] = "John Smith";
    lines[10] = "Springfield, USA";
    lines[13] = "SECRET";
    lines[14] = "110";
    // DOOR.SYS gives the time in seconds here, so 2700 comes back unchanged, unlike the minutes of
    // a DOOR32.SYS.
    lines[17] = "2700";
    lines[34] = "Sam Sysop";
    lines[35] = "Johnny";
    std::string text;
    // The lines end in CR LF, and the expected texts below hold no CR, so the reader has to strip
    // it.
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_EQ(1, Init(dir.Write("DOOR.SYS", text)));

    EXPECT_EQ("Springfield, USA", TakeLintelText(LINTELGETLOCATION()));
    EXPECT_EQ("Sam Sysop", TakeLintelText(LINTELGETSYSOPNAME()));
    EXPECT_EQ(4, LINTELGETNODE());
    EXPECT_EQ(110, LINTELGETSECLEVEL());
    EXPECT_EQ(2700, LINTELGETSECONDSLEFT());
    EXPECT_EQ("Johnny", TakeLintelText(LINTELGETUSERALIAS()));
    EXPECT_EQ("John", TakeLintelText(LINTELGETFIRSTNAME()));
    EXPECT_EQ("Smith", TakeLintelText(LINTELGETLASTNAME()));
    // SetUp leaves 0 here, so -1 shows that start-up stored "no socket" itself.
    EXPECT_EQ(-1, doorSession.socket);
}

TEST_F(Session, FieldsTheReaderDoesNotFillKeepTheirDefaults)
{
    std::string dorinfo = JoinLines({"BBS", "SYSOP", "NAME", "COM1", "38400", "0", "JOHN", "SMITH", "Town", "1", "30", "15"});
    ASSERT_EQ(1, Init(dir.Write("DORINFO1.DEF", dorinfo)));
    EXPECT_EQ(0, LINTELGETNODE());
    EXPECT_EQ(-1, doorSession.socket);

    // Without this reset the sysop name and town of the DORINFO1.DEF would remain, as a DOOR32.SYS
    // does not overwrite them.
    SetUp();
    ASSERT_EQ(1, Init(dir.Write("DOOR32.SYS", Door32Sys("15"))));
    EXPECT_EQ("", TakeLintelText(LINTELGETSYSOPNAME()));
    EXPECT_EQ("", TakeLintelText(LINTELGETLOCATION()));
    EXPECT_EQ(3, LINTELGETNODE());
    EXPECT_EQ(-5, doorSession.socket);
}

TEST_F(Session, FieldsTheReaderDoesNotFillKeepTheirEarlierValues)
{
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"DORINFO1.DEF", JoinLines({"BBS", "SYSOP", "NAME", "COM1", "38400", "0", "JOHN", "SMITH", "Town", "1", "30", "15"})},
        {"DOOR32.SYS", Door32Sys("15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Nonempty values tell a field left alone from one cleared: node 9 survives a
        // DORINFO1.DEF, while a DOOR32.SYS replaces it with 3.
        doorSession.node = 9;
        doorSession.sysopName = "earlier sysop";
        doorSession.location = "earlier town";
        ASSERT_EQ(1, Init(dir.Write(c.name, c.file)));
        bool door32 = std::string(c.name) == "DOOR32.SYS";
        EXPECT_EQ(door32 ? 3 : 9, LINTELGETNODE());
        EXPECT_EQ(door32 ? "earlier sysop" : "SYSOP NAME", TakeLintelText(LINTELGETSYSOPNAME()));
        EXPECT_EQ(door32 ? "earlier town" : "Town", TakeLintelText(LINTELGETLOCATION()));
    }
}

TEST_F(Session, ATextHandedOutIsTheCallersOwnCopy)
{
    ASSERT_EQ(1, Init(dir.Write("DOOR32.SYS", Door32Sys("15"))));
    // decltype takes the pointer type from the declaration itself, so the table follows any change
    // to the accessors' signature.
    decltype(&LINTELGETUSERALIAS) const accessors[] = {LINTELGETUSERALIAS, LINTELGETFIRSTNAME, LINTELGETLASTNAME};
    for (auto accessor : accessors) {
        LintelText first = accessor();
        ASSERT_GT(first.length, 0);
        std::string before = LintelTextBytes(first);
        // Writing into the first text must affect neither the next one handed out nor the
        // session's own field.
        first.data[0] = '#';
        EXPECT_EQ(before, TakeLintelText(accessor()));
        free(first.data);
    }
    EXPECT_EQ("Johnny", doorSession.userAlias);
}

TEST_F(Session, ExitEndsWithStatusZeroAndWritesNothing)
{
    std::string out = dir.At("stdout");
    EXPECT_EXIT(
        {
            RedirectStdout(out);
            LINTELEXIT();
        },
        ::testing::ExitedWithCode(0), "");
    // ReadWholeFile also gives an empty string for a missing file, so the next check alone would
    // pass without any redirect.
    EXPECT_TRUE(std::filesystem::exists(out));  // the child did get to LINTELEXIT
    EXPECT_EQ("", ReadWholeFile(out));
}

TEST_F(Session, ADropfileThatCannotBeOpenedEndsTheRunWithTheMessage)
{
    // This file really exists, so an open that stopped at the NUL would succeed on it instead of
    // failing.
    std::string existing = dir.Write("scores.dat", "x\n");
    std::filesystem::create_directories(dir.path / "DOOR32.SYS");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing DOOR.SYS", dir.At("DOOR.SYS")},
        {"missing dorinfo1.def", dir.At("nowhere/dorinfo1.def")},
        {"a directory", dir.At("DOOR32.SYS")},
        // The NUL would make the open name another file than the one the name chose.
        {"NUL inside the path", existing + std::string(1, '\0') + "DOOR.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share this file; the redirect truncates it, so no message is left over from the
        // row before.
        std::string out = dir.At("stdout");
        // The child must end inside Init: if Init returned, the death test would fail.
        EXPECT_EXIT(
            {
                RedirectStdout(out);
                Init(c.path);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(std::string("Error opening dropfile!") + PlatformLineEnd(), ReadWholeFile(out));
    }
}

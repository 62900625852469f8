// The three dropfile readers: the fields each gives back, and what outside
// junk gives.
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include "tests/unit/temp_files.h"

namespace {

// The fields a reader gives, to compare a whole record at once; a field the
// reader leaves unset is none.
struct Fields {
    using Text = std::optional<std::string>;
    using Number = std::optional<intptr_t>;
    Text userAlias, firstName, lastName;
    Number secondsLeft;
    Text sysopName;
    Number node;
    Text location;
    Number secLevel, socket;
    // The defaulted comparison takes in each member, so a field added to Fields is compared
    // without a change here. Two unset fields are equal, but an unset field and an empty text are
    // not, which lets the tests tell "no such line" from "an empty line".
    bool operator==(const Fields&) const = default;
};

const std::nullopt_t none = std::nullopt;

Fields Given(const DropfileFields& f)
{
    // The values are matched to the members of Fields by position alone. Two texts or two numbers
    // in the wrong order would still compile, so this list must follow the order of declaration
    // there.
    return {f.userAlias, f.firstName, f.lastName, f.secondsLeft, f.sysopName, f.node, f.location, f.secLevel, f.socket};
}

std::string Shown(const Fields::Text& text)
{
    // Cut to 40 characters because a field can hold megabytes. The quotes keep a field that holds
    // the word none apart from one that is unset.
    return text ? "'" + text->substr(0, 40) + "'" : "none";
}

std::string Shown(const Fields::Number& number)
{
    return number ? std::to_string(*number) : "none";
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Fields.
void PrintTo(const Fields& f, std::ostream* out)
{
    *out << "{alias " << Shown(f.userAlias) << " first " << Shown(f.firstName) << " last " << Shown(f.lastName)
         << " seconds " << Shown(f.secondsLeft) << " sysop " << Shown(f.sysopName) << " node " << Shown(f.node)
         << " location " << Shown(f.location) << " level " << Shown(f.secLevel) << " socket " << Shown(f.socket) << "}";
}

using Reader = DropfileFields (*)(FILE*);

// What the reader gives for a file of these bytes, opened as the session
// opens a dropfile (binary, so a CR reaches the reader on every target).
DropfileFields ReadBytes(Reader reader, const TempDir& dir, const std::string& bytes)
{
    FILE* file = fopen(dir.Write("dropfile", bytes).c_str(), "rb");
    // ADD_FAILURE and an empty record, not ASSERT_NE: the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open the test's dropfile";
        return {};
    }
    DropfileFields fields = reader(file);
    fclose(file);
    return fields;
}

// A file of count lines, empty but for the given ones (numbered from 1).
std::string Lines(int count, std::initializer_list<std::pair<int, std::string>> filled, const std::string& end = "\n")
{
    std::vector<std::string> lines(count);
    for (const auto& [number, text] : filled) lines[number - 1] = text;
    std::string bytes;
    // The last line gets its line end too, so 11 lines give exactly 11 line ends.
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

// The lines that reach a compared field are 2 (socket), 6 (name), 7 (alias), 8 (level), 9 (minutes
// left) and 11 (node).
std::string Door32Sys(const std::string& name, const std::string& minutes, const std::string& end = "\n")
{
    return Lines(11, {{1, "2"}, {2, "7"}, {3, "115200"}, {4, "BBS 1.0"}, {5, "12"}, {6, name}, {7, "Johnny"}, {8, "30"}, {9, minutes}, {10, "1"}, {11, "3"}}, end);
}

std::string DoorSys(const std::string& name, const std::string& seconds)
{
    return Lines(52, {{1, "COM0:"}, {4, "2"}, {10, name}, {11, "Springfield"}, {14, "SECRET"}, {15, "110"}, {18, seconds}, {35, "Sam Sysop"}, {36, "Johnny"}});
}

std::string Dorinfo1Def(const std::string& minutes)
{
    return Lines(12, {{1, "The BBS"}, {2, "SYSOP"}, {3, "NAME"}, {4, "COM1"}, {5, "38400 BAUD,N,8,1"}, {6, "0"}, {7, "JOHN"}, {8, "SMITH"}, {9, "Springfield"}, {10, "1"}, {11, "30"}, {12, minutes}});
}

class Dropfile : public ::testing::Test {
protected:
    DropfileFields Read(Reader reader, const std::string& bytes) { return ReadBytes(reader, dir, bytes); }
    TempDir dir;
};

}  // namespace

TEST_F(Dropfile, Door32SysFillsItsFieldsAndTheSameWithEitherLineEnd)
{
    // 15 minutes become 900 seconds, and the first name keeps its blank. A CR left on a line would
    // show in the alias and the last name.
    const Fields expected{"Johnny", "John ", "Smith", 900, none, 3, none, 30, 7};
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(expected, Given(Read(ReadDoor32Sys, Door32Sys("John Smith", "15", end))));
    }
}

TEST_F(Dropfile, DoorSysFillsItsFieldsAndKeepsNoPassword)
{
    // The parentheses round Fields{...} are needed: the preprocessor would take the commas inside
    // bare braces as separating macro arguments.
    EXPECT_EQ((Fields{"Johnny", "John", "Smith", 900, "Sam Sysop", 2, "Springfield", 110, -1}),
              Given(Read(ReadDoorSys, DoorSys("John Smith", "900"))));
}

TEST_F(Dropfile, Dorinfo1DefJoinsTheNamesWithOneBlank)
{
    // The alias has no line of its own here: it is the first and last names joined, just as the
    // sysop's name is.
    EXPECT_EQ((Fields{"JOHN SMITH", "JOHN", "SMITH", 900, "SYSOP NAME", none, "Springfield", 30, -1}),
              Given(Read(ReadDorinfo1Def, Dorinfo1Def("15"))));
}

TEST_F(Dropfile, SplitsTheNameAtTheFirstBlank)
{
    struct Case {
        std::string line;
        std::string door32First, door32Last;  // the first name keeps the blank
        std::string doorSysFirst, doorSysLast;  // the blank belongs to neither
    };
    // Only the first blank splits: "Mary Ann Smith" gives "Ann Smith" as last name. Without a
    // blank the whole line is the last name and the first is empty; a tab does not count as one.
    // Further blanks, inside or at the end, stay in the last name.
    const Case cases[] = {
        {"John Smith", "John ", "Smith", "John", "Smith"},
        {"Mary Ann Smith", "Mary ", "Ann Smith", "Mary", "Ann Smith"},
        {"Cher", "", "Cher", "", "Cher"},
        {"", "", "", "", ""},
        {" Lead", " ", "Lead", "", "Lead"},
        {"John Smith  ", "John ", "Smith  ", "John", "Smith  "},
        {"John  Smith", "John ", " Smith", "John", " Smith"},
        {"Jo\tSmith", "", "Jo\tSmith", "", "Jo\tSmith"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.line + "'");
        DropfileFields door32 = Read(ReadDoor32Sys, Door32Sys(c.line, "15"));
        EXPECT_EQ(c.door32First, door32.firstName);
        EXPECT_EQ(c.door32Last, door32.lastName);
        // DOOR32.SYS loses nothing in the split, so the two parts put together give the line
        // again. The "?" stands in for an unset field and makes the comparison fail.
        EXPECT_EQ(c.line, door32.firstName.value_or("?") + door32.lastName.value_or("?"));

        DropfileFields doorSys = Read(ReadDoorSys, DoorSys(c.line, "900"));
        EXPECT_EQ(c.doorSysFirst, doorSys.firstName);
        EXPECT_EQ(c.doorSysLast, doorSys.lastName);
    }
}

TEST_F(Dropfile, TimeLeftIsMinutesExceptInDoorSys)
{
    struct Case {
        const char* line;
        intptr_t fromMinutes;  // DOOR32.SYS and DORINFO1.DEF
        intptr_t fromSeconds;  // DOOR.SYS
    };
    // Minutes are multiplied by 60 before rounding: "0.5" gives 30, not 0. Halves of a second go
    // to the even number, so "2.5" gives 2 and "3.5" gives 4. Text after the number is ignored,
    // text without one gives 0, and &H starts a hexadecimal number: &H10 is 16, or 16 * 60 = 960
    // from minutes.
    const Case cases[] = {
        {"15", 900, 15},     {"900", 54000, 900}, {"0.5", 30, 0},      {"1.25", 75, 1},
        {"60 min", 3600, 60}, {"  30", 1800, 30},  {"", 0, 0},          {"none", 0, 0},
        {"2.5", 150, 2},     {"3.5", 210, 4},     {"-2.5", -150, -2},  {"&H10", 960, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.fromMinutes, Read(ReadDoor32Sys, Door32Sys("John Smith", c.line)).secondsLeft);
        EXPECT_EQ(c.fromMinutes, Read(ReadDorinfo1Def, Dorinfo1Def(c.line)).secondsLeft);
        EXPECT_EQ(c.fromSeconds, Read(ReadDoorSys, DoorSys("John Smith", c.line)).secondsLeft);
    }
}

TEST_F(Dropfile, AShortFileReadsItsMissingLinesAsEmpty)
{
    std::string full = DoorSys("John Smith", "900");
    size_t cut = 0;
    for (int i = 0; i < 20; ++i) cut = full.find('\n', cut) + 1;
    EXPECT_EQ((Fields{"", "John", "Smith", 900, "", 2, "Springfield", 110, -1}),
              Given(Read(ReadDoorSys, full.substr(0, cut))));

    // No socket line: descriptor 0.
    EXPECT_EQ((Fields{"", "", "", 0, none, 0, none, 0, 0}), Given(Read(ReadDoor32Sys, "2\n")));
}

TEST_F(Dropfile, JunkGivesEmptyTextsAndZeros)
{
    std::string junk;  // every byte but LF, a few times over: one long first line
    for (int round = 0; round < 40; ++round)
        for (int b = 255; b >= 0; --b)
            if (b != '\n') junk.push_back(static_cast<char>(b));
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"only LF", std::string(100, '\n')},
        {"only CR LF", Lines(100, {}, "\r\n")},
        {"only CR", std::string(1000, '\r')},
        {"binary junk without LF", junk},
        {"NUL bytes on the first line", std::string(200, '\0') + "\n"},
    };
    // What empty lines give each reader.
    const Fields door32{"", "", "", 0, none, 0, none, 0, 0};
    // The socket is -1 even for an empty file, as this format gives none, while a missing
    // DOOR32.SYS socket line reads as 0.
    const Fields doorSys{"", "", "", 0, "", 0, "", 0, -1};
    // Alias and sysop are a single blank: two empty names joined by one.
    const Fields dorinfo{" ", "", "", 0, " ", none, "", 0, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(door32, Given(Read(ReadDoor32Sys, c.bytes)));
        EXPECT_EQ(doorSys, Given(Read(ReadDoorSys, c.bytes)));
        EXPECT_EQ(dorinfo, Given(Read(ReadDorinfo1Def, c.bytes)));
    }
}

TEST_F(Dropfile, KeepsNulBytesAndHugeLinesInTheFields)
{
    // The NUL near the start would cut the line to five characters in a reader that handled it as
    // a C string.
    std::string huge(10 * 1024 * 1024, 'A');
    huge[5] = '\0';
    // The length is given because a string made from the bare literal would end at the first NUL.
    std::string name("Jo\0hn Sm\0ith", 12);
    // The literals are split so that the digits stay characters of their own: "\07" would be one
    // octal escape, and "\xff15" one hexadecimal escape too large for a char.
    DropfileFields fields = Read(ReadDoor32Sys, Lines(11, {{2, std::string("\0" "7", 2)}, {6, name}, {7, huge}, {8, std::string(1000000, '9')}, {9, "\xff" "15"}}));
    EXPECT_EQ(0, fields.socket);  // a NUL is not a blank: not a number
    EXPECT_EQ(std::string("Jo\0hn ", 6), fields.firstName);
    EXPECT_EQ(std::string("Sm\0ith", 6), fields.lastName);
    EXPECT_TRUE(fields.userAlias == huge);  // not EXPECT_EQ: a failure would print 10 MB
    // A number of a million nines is clamped to the largest value and does not wrap round.
    EXPECT_EQ(INTPTR_MAX, fields.secLevel);
    // The byte before 15 is neither a blank nor a digit, so no number starts the line and the time
    // is 0.
    EXPECT_EQ(0, fields.secondsLeft);
}

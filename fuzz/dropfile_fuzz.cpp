// LINTELINIT over any dropfile: the first byte chooses the path (one of
// the names that choose a reader, a few that choose none), the rest is the
// file. Every field the accessors give must be the one the format's table
// names, read by the line and number rules; a name that chooses no reader
// changes nothing.
#include <sys/stat.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "door/textfile.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"

namespace {

enum Reader { none, doorSys, dorinfo1Def, door32Sys };

struct DropfileName {
    const char* path;  // as the BBS gives it
    const char* file;  // the file the door opens on Linux
    Reader reader;
};

const DropfileName names[] = {
    {"DOOR.SYS", "DOOR.SYS", doorSys},
    {"door.sys", "door.sys", doorSys},
    {"XDOOR.SYS", "XDOOR.SYS", doorSys},
    {"node1\\DOOR.SYS", "node1/DOOR.SYS", doorSys},
    {"DORINFO1.DEF", "DORINFO1.DEF", dorinfo1Def},
    {"dorinfo1.def", "dorinfo1.def", dorinfo1Def},
    {"DOOR32.SYS", "DOOR32.SYS", door32Sys},
    {"node1/door32.sys", "node1/door32.sys", door32Sys},
    {"Door32.sys", "Door32.sys", none},
    {"DORINFO2.DEF", "DORINFO2.DEF", dorinfo1Def},
    {"dorinfoa.def", "dorinfoa.def", dorinfo1Def},
    {"DORINFO12.DEF", "DORINFO12.DEF", none},
    {"dorinfoA.def", "dorinfoA.def", none},
    {"DORINFOa.DEF", "DORINFOa.DEF", dorinfo1Def},
    {"DORINFOa.def", "DORINFOa.def", none},
    {"DOOR.sys", "DOOR.sys", none},
};

struct Fields {
    std::string userAlias, firstName, lastName, sysopName, location;
    intptr_t secondsLeft = 0, node = 0, secLevel = 0, socket = 0;
};

// What the caller of the library sees, through the accessors.
Fields FieldsSeen()
{
    Fields seen;
    seen.userAlias = TakeLintelText(LINTELGETUSERALIAS());
    seen.firstName = TakeLintelText(LINTELGETFIRSTNAME());
    seen.lastName = TakeLintelText(LINTELGETLASTNAME());
    seen.sysopName = TakeLintelText(LINTELGETSYSOPNAME());
    seen.location = TakeLintelText(LINTELGETLOCATION());
    seen.secondsLeft = LINTELGETSECONDSLEFT();
    seen.node = LINTELGETNODE();
    seen.secLevel = LINTELGETSECLEVEL();
    seen.socket = doorSession.socket;  // no accessor: the output side reads it
    return seen;
}

// The name split at its first blank; keepBlank leaves it on the first name.
void Split(const std::string& line, bool keepBlank, Fields& fields)
{
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        fields.firstName.clear();
        fields.lastName = line;
        return;
    }
    fields.firstName = line.substr(0, keepBlank ? blank + 1 : blank);
    fields.lastName = line.substr(blank + 1);
}

// The fields each format's table stores, line by line.
Fields Expected(Reader reader, const std::string& file)
{
    std::vector<std::string> lines = ReferenceLines(file);
    auto line = [&](size_t n) { return ReferenceLine(lines, n); };
    Fields expected;
    switch (reader) {
    case none:
        break;
    case doorSys:
        expected.node = ReadTextNumber(line(4));
        Split(line(10), false, expected);
        expected.location = line(11);
        expected.secLevel = ReadTextNumber(line(15));
        expected.secondsLeft = ReadTextNumber(line(18));
        expected.sysopName = line(35);
        expected.userAlias = line(36);
        expected.socket = -1;
        break;
    case dorinfo1Def:
        expected.sysopName = line(2) + " " + line(3);
        expected.firstName = line(7);
        expected.lastName = line(8);
        expected.userAlias = line(7) + " " + line(8);
        expected.location = line(9);
        expected.secLevel = ReadTextNumber(line(11));
        expected.secondsLeft = ReadTextNumber(line(12), 60);
        expected.socket = -1;
        break;
    case door32Sys:
        expected.socket = ReadTextNumber(line(2));
        Split(line(6), true, expected);
        expected.userAlias = line(7);
        expected.secLevel = ReadTextNumber(line(8));
        expected.secondsLeft = ReadTextNumber(line(9), 60);
        expected.node = ReadTextNumber(line(11));
        break;
    }
    return expected;
}

void WriteFile(const char* path, const std::string& bytes)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr) abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

bool Between(int64_t value, int64_t low, int64_t high)
{
    return value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnterScratchDirectory();
    QuietStandardInput();
    mkdir("node1", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const DropfileName& name = names[data[0] % (sizeof names / sizeof names[0])];
    std::string file = InputBytes(data + 1, size - 1);
    WriteFile(name.file, file);
    Fields expected = Expected(name.reader, file);

    // A DOOR32.SYS names a descriptor, which start-up switches to
    // non-blocking mode: whatever descriptor of this process it names gets
    // its mode back afterwards.
    int named = name.reader == door32Sys && Between(expected.socket, 0, 1 << 20)
                    ? static_cast<int>(expected.socket) : -1;
    int namedFlags = named >= 0 ? fcntl(named, F_GETFL) : -1;

    doorSession = DoorSession{};
    inactivityDeadline = sessionDeadline = 0;
    std::string path = name.path;
    int64_t before = PlatformNow();
    intptr_t result = LINTELINIT(BorrowLintelText(path));
    int64_t after = PlatformNow();
    if (namedFlags >= 0) fcntl(named, F_SETFL, namedFlags);

    FUZZ_CHECK(result == (name.reader != none ? 1 : 0));
    Fields seen = FieldsSeen();
    FUZZ_CHECK(seen.userAlias == expected.userAlias);
    FUZZ_CHECK(seen.firstName == expected.firstName);
    FUZZ_CHECK(seen.lastName == expected.lastName);
    FUZZ_CHECK(seen.sysopName == expected.sysopName);
    FUZZ_CHECK(seen.location == expected.location);
    FUZZ_CHECK(seen.secondsLeft == expected.secondsLeft);
    FUZZ_CHECK(seen.node == expected.node);
    FUZZ_CHECK(seen.secLevel == expected.secLevel);
    FUZZ_CHECK(seen.socket == expected.socket);

    FUZZ_CHECK(Between(inactivityDeadline, before + inactivitySeconds, after + inactivitySeconds));
    if (name.reader == none) {
        FUZZ_CHECK(sessionDeadline == 0);  // unset: the first wait ends the run
    } else {
        FUZZ_CHECK(Between(sessionDeadline, DeadlineAfter(before, expected.secondsLeft),
                           DeadlineAfter(after, expected.secondsLeft)));
    }
    remove(name.file);
    return 0;
}

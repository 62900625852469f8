// The library's one record of the caller's session, its two deadlines,
// start-up from the dropfile, the accessors and the end of the program.
#include "door/session.h"

#include <string_view>

#include "door/channel.h"
#include "door/dropfile.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/markup.h"
#include "platform/platform.h"

DoorSession doorSession;
int64_t inactivityDeadline = 0;
int64_t sessionDeadline = 0;

int64_t DeadlineAfter(int64_t now, int64_t seconds)
{
    // A dropfile may grant any number of seconds; the deadline stops at the
    // ends of the clock's range instead of wrapping round into the past.
    if (seconds > 0 && now > INT64_MAX - seconds) return INT64_MAX;
    if (seconds < 0 && now < INT64_MIN - seconds) return INT64_MIN;
    return now + seconds;
}

// Compared byte for byte: only the all-capitals and all-small spellings
// name a dropfile. A path shorter than the name never ends with it.
static bool PathEndsWith(const std::string& path, const char* name)
{
    return path.ends_with(name);
}

// DORINFO1.DEF, or the same file numbered for another node, as BBS programs
// write it: one digit or letter in place of the 1 (DORINFO2.DEF on node 2,
// DORINFOA.DEF on node 10). Some write the capital name with a small letter
// (DORINFOa.DEF), so the capital name takes a letter of either case; the
// small name takes small letters only, and the rest of the name must keep
// one case.
static bool PathEndsWithDorinfo(const std::string& path, const char* head, const char* tail, bool capitalsToo)
{
    const size_t length = 12;  // head (7), the node's character, tail (4)
    if (path.size() < length) return false;
    std::string_view name(path.data() + path.size() - length, length);
    char node = name[7];
    bool nodeOk = (node >= '0' && node <= '9') || (node >= 'a' && node <= 'z') ||
                  (capitalsToo && node >= 'A' && node <= 'Z');
    return nodeOk && name.starts_with(head) && name.ends_with(tail);
}

enum class DropfileKind { none, doorSys, dorinfo1Def, door32Sys };

// The kind of dropfile the path's last characters name.
static DropfileKind DropfileKindOf(const std::string& path)
{
    if (PathEndsWith(path, "DOOR.SYS") || PathEndsWith(path, "door.sys")) return DropfileKind::doorSys;
    if (PathEndsWithDorinfo(path, "DORINFO", ".DEF", true) || PathEndsWithDorinfo(path, "dorinfo", ".def", false))
        return DropfileKind::dorinfo1Def;
    if (PathEndsWith(path, "DOOR32.SYS") || PathEndsWith(path, "door32.sys")) return DropfileKind::door32Sys;
    return DropfileKind::none;
}

// The dropfile opened for reading, or the end of the program when it cannot
// be: the message goes to the local console only, never to a socket.
static FILE* OpenDropfile(const std::string& path)
{
    // A NUL inside the path would make the open name a different file than
    // the one whose name chose the reader.
    FILE* file = path.find('\0') == std::string::npos ? PlatformOpenRead(path) : nullptr;
    if (file == nullptr) {
        PlatformWriteMessage("Error opening dropfile!");
        PlatformExit();
    }
    return file;
}

// The whole dropfile read by the reader for its kind; the file is closed
// again before the session starts.
static DropfileFields ReadDropfile(const std::string& path, DropfileKind kind)
{
    FILE* file = OpenDropfile(path);
    DropfileFields fields;
    switch (kind) {
    case DropfileKind::doorSys: fields = ReadDoorSys(file); break;
    case DropfileKind::dorinfo1Def: fields = ReadDorinfo1Def(file); break;
    case DropfileKind::door32Sys: fields = ReadDoor32Sys(file); break;
    case DropfileKind::none: break;
    }
    fclose(file);
    return fields;
}

template <typename Field>
static void Store(Field& field, const std::optional<Field>& read)
{
    if (read) field = *read;
}

// What the dropfile gave goes into the record; a field its format does not
// carry keeps the value it had, the default of a fresh record.
static void StoreFields(const DropfileFields& read)
{
    Store(doorSession.userAlias, read.userAlias);
    Store(doorSession.firstName, read.firstName);
    Store(doorSession.lastName, read.lastName);
    Store(doorSession.secondsLeft, read.secondsLeft);
    Store(doorSession.sysopName, read.sysopName);
    Store(doorSession.node, read.node);
    Store(doorSession.location, read.location);
    Store(doorSession.secLevel, read.secLevel);
    Store(doorSession.socket, read.socket);
}

void StartSession()
{
    // The channel delivers to the record's socket, waiting for room no
    // longer than the nearer deadline.
    DeliverTo(&doorSession.socket, &inactivityDeadline, &sessionDeadline);
    PlatformStart(doorSession.socket == -1 ? SessionKind::console : SessionKind::socket, doorSession.socket);
}

LINTEL_API intptr_t LINTEL_CALL LINTELINIT(LintelText dropfilePath)
{
    std::string path = LintelTextBytes(dropfilePath);
    inactivityDeadline = DeadlineAfter(PlatformNow(), inactivitySeconds);

    DropfileKind kind = DropfileKindOf(path);
    if (kind == DropfileKind::none) {
        // No reader ran: the run goes on with the defaults (socket 0, no
        // time granted), so the first wait for a key ends it.
        StartSession();
        return 0;
    }
    StoreFields(ReadDropfile(path, kind));

    // The granted time counts from the moment the dropfile has been read.
    sessionDeadline = DeadlineAfter(PlatformNow(), doorSession.secondsLeft);
    // What the reader stored decides: a DOOR32.SYS with -1 for a caller at
    // the local console gets the keyboard as a DOOR.SYS does.
    StartSession();
    return 1;
}

// ---- The end of the run

// A line of the run's last words, expanded and sent as LINTELPRINTLN sends
// a line (the text, then CR LF), but straight to the channel.
static void SendLine(const char* text)
{
    std::string expanded = ExpandMarkup(text);
    SendBytes(expanded.data(), expanded.size());
    SendBytes("\r\n", 2);
}

// The two deadlines, inactivity first: when both have passed the caller
// sees "Timeout!". One reading of the clock for both, so that a second
// that begins between the two tests cannot skip the first.
void EndAtDeadlines()
{
    int64_t now = PlatformNow();
    if (now >= inactivityDeadline) {
        SendLine("`bright red`Timeout!`white`");
        LINTELEXIT();
    }
    if (now >= sessionDeadline) {
        SendLine("`bright red`Sorry, you've run out of time!`white`");
        LINTELEXIT();
    }
}

void EndOn(SendOutcome outcome)
{
    if (outcome == SendOutcome::deadline) EndAtDeadlines();
    if (outcome == SendOutcome::hungUp) LINTELEXIT();
}

void FlushOutput()
{
    EndOn(DeliverGathered());
}

// The last delivery: whatever became of it, the program ends; once a
// deadline has passed it waits for no room.
LINTEL_API intptr_t LINTEL_CALL LINTELEXIT(void)
{
    DeliverGathered();
    PlatformExit();
}

// The accessors hand out copies, so the caller may change or free them.
LINTEL_API LintelText LINTEL_CALL LINTELGETLOCATION(void)
{
    return NewLintelText(doorSession.location);
}

LINTEL_API LintelText LINTEL_CALL LINTELGETSYSOPNAME(void)
{
    return NewLintelText(doorSession.sysopName);
}

LINTEL_API intptr_t LINTEL_CALL LINTELGETNODE(void)
{
    return doorSession.node;
}

LINTEL_API intptr_t LINTEL_CALL LINTELGETSECLEVEL(void)
{
    return doorSession.secLevel;
}

// What the dropfile granted, the same at every call; the time really left
// is enforced through sessionDeadline by the key input.
LINTEL_API intptr_t LINTEL_CALL LINTELGETSECONDSLEFT(void)
{
    return doorSession.secondsLeft;
}

LINTEL_API LintelText LINTEL_CALL LINTELGETUSERALIAS(void)
{
    return NewLintelText(doorSession.userAlias);
}

LINTEL_API LintelText LINTEL_CALL LINTELGETFIRSTNAME(void)
{
    return NewLintelText(doorSession.firstName);
}

LINTEL_API LintelText LINTEL_CALL LINTELGETLASTNAME(void)
{
    return NewLintelText(doorSession.lastName);
}

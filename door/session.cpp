// The library's one record of the caller's session, its two deadlines,
// start-up from the dropfile, the accessors and the end of the program.
#include "door/session.h"

#include "door/dropfile.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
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

LINTEL_API intptr_t LINTEL_CALL LINTELINIT(LintelText dropfilePath)
{
    std::string path = LintelTextBytes(dropfilePath);
    inactivityDeadline = DeadlineAfter(PlatformNow(), inactivitySeconds);

    if (PathEndsWith(path, "DOOR.SYS") || PathEndsWith(path, "door.sys")) {
        ReadDoorSys(path);
    } else if (PathEndsWith(path, "DORINFO1.DEF") || PathEndsWith(path, "dorinfo1.def")) {
        ReadDorinfo1Def(path);
    } else if (PathEndsWith(path, "DOOR32.SYS") || PathEndsWith(path, "door32.sys")) {
        ReadDoor32Sys(path);
    } else {
        // No reader ran: the run goes on with the defaults (socket 0, no
        // time granted), so the first wait for a key ends it.
        PlatformStart(SessionKind::socket, doorSession.socket);
        return 0;
    }

    // The granted time counts from the moment the dropfile has been read.
    sessionDeadline = DeadlineAfter(PlatformNow(), doorSession.secondsLeft);
    // What the reader stored decides: a DOOR32.SYS with -1 for a caller at
    // the local console gets the keyboard as a DOOR.SYS does.
    PlatformStart(doorSession.socket == -1 ? SessionKind::console : SessionKind::socket, doorSession.socket);
    return 1;
}

LINTEL_API intptr_t LINTEL_CALL LINTELEXIT(void)
{
    FlushOutputAtEnd();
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

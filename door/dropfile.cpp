// The three dropfile readers. They check nothing in the content: a missing
// line reads as empty, a field that is not a number as 0, and once the file
// is open nothing can fail.
#include "door/dropfile.h"

#include "door/session.h"
#include "door/textfile.h"
#include "platform/platform.h"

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

// Reads and throws away lines without keeping their bytes anywhere (one of
// them is the caller's password).
static void SkipLines(FILE* file, int count)
{
    for (int i = 0; i < count; ++i) {
        int c;
        while ((c = getc(file)) != EOF && c != '\n') {
        }
    }
}

// DOOR.SYS: the blank that splits the name belongs to neither part.
static void SplitNameWithoutBlank(const std::string& line)
{
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        doorSession.firstName.clear();
        doorSession.lastName = line;
        return;
    }
    doorSession.firstName = line.substr(0, blank);
    doorSession.lastName = line.substr(blank + 1);
}

// DOOR32.SYS: the first name keeps the blank, so the two parts put
// together give the whole line again.
static void SplitNameWithBlank(const std::string& line)
{
    size_t blank = line.find(' ');
    size_t cut = blank == std::string::npos ? 0 : blank + 1;
    doorSession.firstName = line.substr(0, cut);
    doorSession.lastName = line.substr(cut);
}

void ReadDoorSys(const std::string& path)
{
    FILE* file = OpenDropfile(path);
    SkipLines(file, 3);                                         // 1-3
    doorSession.node = ReadTextNumber(ReadTextLine(file));       // 4
    SkipLines(file, 5);                                         // 5-9
    SplitNameWithoutBlank(ReadTextLine(file));                  // 10
    doorSession.location = ReadTextLine(file);                  // 11
    SkipLines(file, 3);                                         // 12-14, the password among them
    doorSession.secLevel = ReadTextNumber(ReadTextLine(file));   // 15
    SkipLines(file, 2);                                         // 16-17
    doorSession.secondsLeft = ReadTextNumber(ReadTextLine(file));  // 18, already seconds
    SkipLines(file, 16);                                        // 19-34
    doorSession.sysopName = ReadTextLine(file);                 // 35
    doorSession.userAlias = ReadTextLine(file);                 // 36
    SkipLines(file, 16);                                        // 37-52
    fclose(file);
    doorSession.socket = -1;
}

void ReadDorinfo1Def(const std::string& path)
{
    FILE* file = OpenDropfile(path);
    SkipLines(file, 1);                                         // 1
    std::string sysopFirst = ReadTextLine(file);                // 2
    doorSession.sysopName = sysopFirst + " " + ReadTextLine(file);  // 3
    SkipLines(file, 3);                                         // 4-6
    doorSession.firstName = ReadTextLine(file);                 // 7
    doorSession.lastName = ReadTextLine(file);                  // 8
    doorSession.userAlias = doorSession.firstName + " " + doorSession.lastName;
    doorSession.location = ReadTextLine(file);                  // 9
    SkipLines(file, 1);                                         // 10
    doorSession.secLevel = ReadTextNumber(ReadTextLine(file));   // 11
    doorSession.secondsLeft = ReadTextNumber(ReadTextLine(file), 60);  // 12, minutes
    fclose(file);
    doorSession.socket = -1;
}

void ReadDoor32Sys(const std::string& path)
{
    FILE* file = OpenDropfile(path);
    SkipLines(file, 1);                                         // 1
    doorSession.socket = ReadTextNumber(ReadTextLine(file));     // 2
    SkipLines(file, 3);                                         // 3-5
    SplitNameWithBlank(ReadTextLine(file));                     // 6
    doorSession.userAlias = ReadTextLine(file);                 // 7
    doorSession.secLevel = ReadTextNumber(ReadTextLine(file));   // 8
    doorSession.secondsLeft = ReadTextNumber(ReadTextLine(file), 60);  // 9, minutes
    SkipLines(file, 1);                                         // 10
    doorSession.node = ReadTextNumber(ReadTextLine(file));       // 11
    fclose(file);
}

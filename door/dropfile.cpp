// The three dropfile readers. They check nothing in the content: a missing
// line reads as empty, a field that is not a number as 0, and nothing can
// fail.
#include "door/dropfile.h"

#include "door/textfile.h"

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
static void SplitNameWithoutBlank(const std::string& line, DropfileFields& fields)
{
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        fields.firstName = "";
        fields.lastName = line;
        return;
    }
    fields.firstName = line.substr(0, blank);
    fields.lastName = line.substr(blank + 1);
}

// DOOR32.SYS: the first name keeps the blank, so the two parts put
// together give the whole line again.
static void SplitNameWithBlank(const std::string& line, DropfileFields& fields)
{
    size_t blank = line.find(' ');
    size_t cut = blank == std::string::npos ? 0 : blank + 1;
    fields.firstName = line.substr(0, cut);
    fields.lastName = line.substr(cut);
}

DropfileFields ReadDoorSys(FILE* file)
{
    DropfileFields fields;
    SkipLines(file, 3);                                       // 1-3
    fields.node = ReadTextNumber(ReadTextLine(file));         // 4
    SkipLines(file, 5);                                       // 5-9
    SplitNameWithoutBlank(ReadTextLine(file), fields);        // 10
    fields.location = ReadTextLine(file);                     // 11
    SkipLines(file, 3);                                       // 12-14, the password among them
    fields.secLevel = ReadTextNumber(ReadTextLine(file));     // 15
    SkipLines(file, 2);                                       // 16-17
    fields.secondsLeft = ReadTextNumber(ReadTextLine(file));  // 18, already seconds
    SkipLines(file, 16);                                      // 19-34
    fields.sysopName = ReadTextLine(file);                    // 35
    fields.userAlias = ReadTextLine(file);                    // 36
    SkipLines(file, 16);                                      // 37-52
    fields.socket = -1;
    return fields;
}

DropfileFields ReadDorinfo1Def(FILE* file)
{
    DropfileFields fields;
    SkipLines(file, 1);                                        // 1
    std::string sysopFirst = ReadTextLine(file);               // 2
    fields.sysopName = sysopFirst + " " + ReadTextLine(file);  // 3
    SkipLines(file, 3);                                        // 4-6
    fields.firstName = ReadTextLine(file);                     // 7
    fields.lastName = ReadTextLine(file);                      // 8
    fields.userAlias = *fields.firstName + " " + *fields.lastName;
    fields.location = ReadTextLine(file);                         // 9
    SkipLines(file, 1);                                           // 10
    fields.secLevel = ReadTextNumber(ReadTextLine(file));         // 11
    fields.secondsLeft = ReadTextNumber(ReadTextLine(file), 60);  // 12, minutes
    fields.socket = -1;
    return fields;
}

DropfileFields ReadDoor32Sys(FILE* file)
{
    DropfileFields fields;
    SkipLines(file, 1);                                           // 1
    fields.socket = ReadTextNumber(ReadTextLine(file));           // 2
    SkipLines(file, 3);                                           // 3-5
    SplitNameWithBlank(ReadTextLine(file), fields);               // 6
    fields.userAlias = ReadTextLine(file);                        // 7
    fields.secLevel = ReadTextNumber(ReadTextLine(file));         // 8
    fields.secondsLeft = ReadTextNumber(ReadTextLine(file), 60);  // 9, minutes
    SkipLines(file, 1);                                           // 10
    fields.node = ReadTextNumber(ReadTextLine(file));             // 11
    return fields;
}

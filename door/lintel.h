// The door library's seventeen entry points: everything the game calls to
// learn who the caller is, to write to the caller's screen and to read keys.
//
// Every entry point acts on the process's one door session. Texts cross this
// edge as a LintelText descriptor passed by value; texts the library hands out
// are fresh copies in memory from malloc, owned (and freed) by the caller.
// In the Windows build the program exports these functions by name, stdcall.
#ifndef PENTAD_LINTEL_H
#define PENTAD_LINTEL_H

#include <stdint.h>

#if defined(_WIN32)
#define LINTEL_API extern "C" __declspec(dllexport)
#define LINTEL_CALL __stdcall
#else
#define LINTEL_API extern "C"
#define LINTEL_CALL
#endif

// A text: 8-bit bytes with no character set, followed by a NUL.
struct LintelText {
    char* data;         // the bytes; may be null when length is 0
    intptr_t length;    // how many bytes the text has, the NUL not counted
    intptr_t capacity;  // how many bytes data has room for, the NUL included
};

// Start-up and end
LINTEL_API intptr_t LINTEL_CALL LINTELINIT(LintelText dropfilePath);  // 1 read, 0 unknown name
LINTEL_API intptr_t LINTEL_CALL LINTELEXIT [[noreturn]] (void);       // exit status 0

// Who the caller is, as the dropfile said
LINTEL_API LintelText LINTEL_CALL LINTELGETLOCATION(void);
LINTEL_API LintelText LINTEL_CALL LINTELGETSYSOPNAME(void);
LINTEL_API intptr_t LINTEL_CALL LINTELGETNODE(void);
LINTEL_API intptr_t LINTEL_CALL LINTELGETSECLEVEL(void);
LINTEL_API intptr_t LINTEL_CALL LINTELGETSECONDSLEFT(void);
LINTEL_API LintelText LINTEL_CALL LINTELGETUSERALIAS(void);
LINTEL_API LintelText LINTEL_CALL LINTELGETFIRSTNAME(void);
LINTEL_API LintelText LINTEL_CALL LINTELGETLASTNAME(void);

// Output to the caller; colour words such as `bright red` become ANSI colours.
// The expanded text is written back into the caller's bytes when it fits.
LINTEL_API intptr_t LINTEL_CALL LINTELPRINT(LintelText text);
LINTEL_API intptr_t LINTEL_CALL LINTELPRINTLN(LintelText text);
LINTEL_API intptr_t LINTEL_CALL LINTELGOTOXY(intptr_t column, intptr_t row);
LINTEL_API intptr_t LINTEL_CALL LINTELCLEARSCREEN(void);

// Input from the caller, under the inactivity and session deadlines
LINTEL_API LintelText LINTEL_CALL LINTELGETKEY(void);
LINTEL_API LintelText LINTEL_CALL LINTELGETLINE(intptr_t limit);

// An art file, line by line, up to the end-of-file marker
LINTEL_API intptr_t LINTEL_CALL LINTELSENDFILE(LintelText path);  // 1 when it cannot be opened

#endif

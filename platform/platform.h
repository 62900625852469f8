// What the door library needs of the operating system, as a few plain
// functions: the clock, starting and ending a session, the caller's socket,
// the local keyboard and standard output, waits, and (through the headers
// below: the game uses the first two) files, the entry's message and the
// key decoder that the socket's bytes go through as the keyboard's do.
// posix/ and win32/ each define all of them, in the same files by concern
// (clock.cpp, files.cpp, connection.cpp, and terminal.cpp or console.cpp
// for the keyboard, signals or console events, starting and ending); the
// build picks one folder. The platform layer includes nothing of the
// library or the game.
#ifndef PENTAD_PLATFORM_H
#define PENTAD_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/entry.h"
#include "platform/files.h"
#include "platform/keys.h"

// Clock
int64_t PlatformNow();  // the wall clock in whole seconds, 64 bits on every target

// Starting and ending. PlatformStart sets the process up for one session,
// once, after the dropfile has been read: in this order, the signals (and
// on Windows the console's control events) that end the run with exit
// status 0; the terminal's or console's modes; for a socket session the
// socket (non-blocking, urgent data in line, its modes saved to be put
// back); standard output in binary mode (Windows); and (Linux) what the
// caller's bytes are sent through, so that a signal before the first send
// has it: the socket, or for a console session the description of standard
// output the caller's screen is written through. It registers the one
// restore that puts back what it changed, which every way out runs. A
// later start in the same process (the tests start many sessions) puts
// back the socket of the one before on Linux, while on Windows only the
// last start's socket is put back, at the end; a keyboard made raw before
// stays raw, its saved modes kept for the restore.
enum class SessionKind {
    socket,   // the caller on a socket the dropfile named; the keyboard is not read
    console,  // the caller at standard input and output (socket -1)
};
void PlatformStart(SessionKind kind, intptr_t socket);

// Ends the process with exit status 0: standard output flushed, then
// everything PlatformStart changed put back.
[[noreturn]] void PlatformExit();

// Standard output in a socket session: the sysop's copy of everything
// sent, which must never hold the caller up. On Linux every piece, small or
// big, is written without waiting and what standard output cannot take at
// once is dropped; where no write that cannot wait can be had (a node
// account that may not reopen the pty or pipe a BBS running as root made),
// each piece is written while there is room, waiting about 50 milliseconds
// at most, and what did not go by then is dropped. Nothing is written where
// nobody can see it: to the caller's own socket as standard output, or to
// the null device. On Windows, whose BBSes give the door a console that
// takes output at once, and whose pipes have no write that cannot wait, it
// is written whole. (In a console session standard output is the caller's
// screen, written by PlatformSendToCaller.)
void PlatformWriteLocal(const char* bytes, size_t count);

// Standard output is now another file (a session started anew, or a test
// that redirected it): the sysop's copy is made for it at its next write.
void PlatformStandardOutputChanged();

// The caller's socket
int PlatformReadSocketByte(intptr_t socket, unsigned char* byte);  // 1 byte, 0 nothing yet, -1 failed or closed

// Sending to the caller: on the socket, or with socket -1 on standard
// output, which is then the caller's screen (on Linux written within the
// same bound as the sysop's copy where it cannot be reopened without
// blocking, nothing dropped: the rest waits for room as any other does).
// What the connection cannot take at once is waited for, but never more
// than 30 seconds without a byte going out; then the connection is given
// up, and later sends drop their bytes at once until the caller has taken
// bytes again. A wait also ends when the wall clock reaches deadline (a
// time of PlatformNow), and when the caller hangs up. A connection that
// fails outright counts as sent: losing the caller is noticed by the input
// side.
enum class SendOutcome { sent, givenUp, deadline, hungUp };
SendOutcome PlatformSendToCaller(intptr_t socket, const char* bytes, size_t count, int64_t deadline);

// Output gathered for the caller and not yet handed to PlatformSendToCaller:
// on Linux a signal that ends the run sends it, and the rest of a send under
// way, as far as the connection takes it at once. The bytes before *count
// are complete whenever the count changes. On Windows the console event
// that ends the run sends nothing, as its handler runs on a thread of its
// own beside a send that may be under way: what was gathered is lost.
void PlatformKeepUnsentOutput(const char* bytes, const volatile size_t* count);

// The local keyboard (raw, without echo, from the start of a console
// session). A read takes what has come and returns at once, but inside an
// escape sequence, whose every next byte it waits for up to the escape
// wait (platform/keys.h).
int PlatformReadKey(std::string* key);  // 1 a key, 0 none waiting, -1 hung up

// Sleeps until input may be there (the socket, or the keyboard when socket
// is -1) or the milliseconds have passed, whichever comes first. False when
// the time passed with nothing to read, so that no read need follow; true
// when input came, or may have (a handle that cannot be waited on: the read
// reports it).
bool PlatformWaitForInput(intptr_t socket, int milliseconds);

// How long until the wall clock of PlatformNow reaches its next whole
// second: 1 to 1000 milliseconds.
int PlatformMillisecondsToNextSecond();

#endif

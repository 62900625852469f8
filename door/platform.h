// What differs between operating systems, as a few plain functions.
// platform_posix.cpp and platform_win32.cpp each define all of them; the
// build picks one. Only they and the Linux key look-up (terminfo) include a
// system header beyond the C and C++ standard libraries.
#ifndef PENTAD_PLATFORM_H
#define PENTAD_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

// Clock
int64_t PlatformNow();           // the wall clock in whole seconds, 64 bits on every target
double PlatformSeedSeconds();    // a high-resolution time in seconds, for the random seed

// Files. Paths are fixed up the platform's way (on Linux a backslash is a
// slash); a path that names a directory is a file that cannot be opened.
FILE* PlatformOpenRead(const std::string& path);       // binary reading
FILE* PlatformOpenReadText(const std::string& path);   // the platform's text mode
const char* PlatformLineEnd();                         // "\n" on Linux, "\r\n" on Windows

// Guarding a file that several nodes share, perhaps under different
// accounts: an exclusive lock on a lock file beside it (blocks until it is
// had), and the ways of putting new contents in its place.
//
// The lock file is opened for reading only, which is all a lock needs, so
// every account that may read the guarded file can take it; a missing one
// is made with the guarded file's permission bits rather than the umask's.
// Where several accounts share the file, PlatformLockGuardedFile also locks
// the guarded file itself, so that a run that cannot open the lock file is
// still kept apart from the others; -1 where the lock file alone guards.
intptr_t PlatformLockFile(const std::string& lockPath, const std::string& guardedPath);  // -1: no lock
intptr_t PlatformLockGuardedFile(const std::string& path);                              // -1: no lock
void PlatformUnlockFile(intptr_t lock);
bool PlatformSyncFile(FILE* file);  // flushed and on the disk, so a replace after a crash is whole
// A file made afresh for writing, never one that is there already nor the
// target of a link; nullptr when it cannot be made (errno EACCES or EPERM
// when the folder does not allow it).
FILE* PlatformCreateNewFile(const std::string& path);
// The owner, group and permission bits of the file at from, given to the
// open file where the process may set them; nothing is reported.
void PlatformKeepOwnerAndMode(FILE* file, const std::string& from);
// Atomically puts from in the place of to; false with errno EACCES or
// EPERM when the folder does not allow it.
bool PlatformReplaceFile(const std::string& from, const std::string& to);
// Rewrites an existing file in place: the room is claimed first, so a full
// disk leaves the old contents whole, then the bytes are written from the
// start and the file cut to their length.
bool PlatformRewriteFile(const std::string& path, const std::string& bytes);
std::string PlatformTempName(const std::string& path);  // the one temporary name beside path

// Standard output: the local copy of everything sent, and the messages
// written before a session starts. Writes and flushes; when mayDrop is set
// a part that the stream cannot take at once is dropped instead of waited for.
void PlatformWriteLocal(const char* bytes, size_t count, bool mayDrop);
const bool keepEveryByte = false, mayDropBytes = true;  // the two values of mayDrop

// The caller's socket
void PlatformPrepareSocket(intptr_t socket);                      // non-blocking mode
int PlatformReadSocketByte(intptr_t socket, unsigned char* byte);  // 1 byte, 0 nothing yet, -1 failed or closed

// Sending to the caller: on the socket, or with socket -1 on standard
// output, which is then the caller's screen. What the connection cannot
// take at once is waited for, but never more than 30 seconds without a
// byte going out; then the connection is given up, and later sends drop
// their bytes at once until the caller has taken bytes again. A wait also
// ends when the wall clock reaches deadline (a time of PlatformNow), and
// when the caller hangs up. A connection that fails outright counts as
// sent: losing the caller is noticed by the input side.
enum class SendOutcome { sent, givenUp, deadline, hungUp };
SendOutcome PlatformSendToCaller(intptr_t socket, const char* bytes, size_t count, int64_t deadline);

// Output gathered for the caller and not yet handed to PlatformSendToCaller:
// a signal that ends the run sends it, as far as the connection takes it at
// once. The bytes before *count are complete whenever the count changes.
void PlatformKeepUnsentOutput(const char* bytes, const volatile size_t* count);

// The local keyboard
void PlatformStartKeyboard();                 // raw, no echo; restored on every way out; may be called again
int PlatformReadKey(std::string* key);        // 1 a key, 0 none waiting, -1 hung up

// Sleeps until input may be there (the socket, or the keyboard when socket
// is -1) or the milliseconds have passed, whichever comes first.
void PlatformWaitForInput(intptr_t socket, int milliseconds);

// How long until the wall clock of PlatformNow reaches its next whole
// second: 1 to 1000 milliseconds.
int PlatformMillisecondsToNextSecond();

// Ends the process with exit status 0, the terminal restored and the
// standard output flushed.
[[noreturn]] void PlatformExit();

#endif

// The files of the door and the game: opening them for reading, the line
// end of the text files this platform writes, and guarding a file that
// several nodes share. The part of the platform layer the game uses (the
// high-score file); the library reads its dropfiles and art through it.
#ifndef PENTAD_PLATFORM_FILES_H
#define PENTAD_PLATFORM_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>

// Paths are fixed up the platform's way (on Linux a backslash is a slash).
// Only a regular file (or a link to one) is opened, and the open never
// waits: a path that names a FIFO, a device or a directory is a file that
// cannot be opened.
FILE* PlatformOpenRead(const std::string& path);      // binary reading
FILE* PlatformOpenReadText(const std::string& path);  // the platform's text mode
const char* PlatformLineEnd();                        // "\n" on Linux, "\r\n" on Windows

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
intptr_t PlatformLockGuardedFile(const std::string& path);                               // -1: no lock
void PlatformUnlockFile(intptr_t lock);
// A shared lock held while the guarded file at path is read, so that a
// rewrite in place, made under the locks above, is never read half done.
// Waits about a second at most; -1 when no lock was had by then, and the
// file is read all the same.
intptr_t PlatformLockForReading(const std::string& path, const std::string& lockPath);
// Whether path is a regular file this run may open for writing.
bool PlatformOpensForWriting(const std::string& path);
bool PlatformSyncFile(FILE* file);  // flushed and on the disk, so a replace after a crash is whole
// A file made afresh for writing, never one that is there already nor the
// target of a link, with the read and write bits of its folder whatever the
// umask (where the platform has such bits); nullptr when it cannot be made
// (errno EACCES or EPERM when the folder does not allow it).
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

#endif

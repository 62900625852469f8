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

// The file a link at path names, followed to the end of a chain of links;
// path itself when it is no link. A link to a file not made yet names it
// all the same.
std::string PlatformLinkTarget(const std::string& path);

// ---- Guarding a file that several nodes share, perhaps under different
// accounts
//
// Saves are kept apart by an exclusive lock on a lock file beside the
// guarded file. The lock file is opened for reading only, which is all a
// lock needs, so every account that may read the guarded file can take it;
// a missing one is made with the guarded file's permission bits (or, before
// there is one, the bits a new file takes in its folder: see
// PlatformCreateNewFile) rather than the umask's.
//
// Linux also locks the guarded file itself (flock), from a save's fresh
// read of it to its last write: exclusively for a rewrite in place, which
// title reads wait for (PlatformOpenReadShared); shared for a save that
// renames a new file over it, which lets title reads in and keeps out only
// a save that could not open the lock file. Such a save locks the guarded
// file exclusively instead, whichever way it writes: with no lock file to
// order it among the others, that keeps it apart from every other save.
// Windows, whose locks bar the reads and writes of every other handle,
// locks the lock file alone; a save that cannot open it locks nothing and
// goes on as best it can.
//
// Each wait ends at a deadline (PlatformLockDeadline), so that a lock that
// another process holds for ever (any account that can read the file can
// take one) never holds the door.
enum class LockOutcome {
    held,      // *lock holds it; PlatformUnlockFile ends it
    unlocked,  // no lock to take (no file, or no locks on its file system): go on without
    timedOut,  // another process held it until the deadline
};
int64_t PlatformLockDeadline(int milliseconds);  // now + milliseconds, for the waits below
LockOutcome PlatformLockFile(const std::string& lockPath, const std::string& guardedPath, int64_t deadline,
                             intptr_t* lock);
// The guarded file's own lock, as above: exclusive for a rewrite in place
// or a save without the lock file, shared otherwise. Where the platform
// takes none, unlocked.
LockOutcome PlatformLockGuardedFile(const std::string& path, bool exclusive, int64_t deadline, intptr_t* lock);
void PlatformUnlockFile(intptr_t lock);  // -1: nothing held
// The guarded file opened for reading (nullptr when it cannot be), under a
// shared lock where one is had within about a second; after that it is
// read without, so that a lock a stuck run holds never keeps a title screen
// waiting. On Linux the lock is on the file itself, so only a rewrite in
// place is waited for; on Windows it is on the lock file beside it (the
// file a link names, through PlatformLinkTarget), which every save holds,
// so a title read waits for any save under way. Closed with
// PlatformCloseShared, which ends the lock.
FILE* PlatformOpenReadShared(const std::string& path);
void PlatformCloseShared(FILE* file);
// Whether path is a regular file this run may open for writing.
bool PlatformOpensForWriting(const std::string& path);
bool PlatformSyncFile(FILE* file);  // flushed and on the disk, so a replace after a crash is whole
// A file made afresh for writing, never one that is there already nor the
// target of a link, with the read and write bits of its folder whatever the
// umask, less others' write bit and plus the owner's read and write (where
// the platform has such bits): a 2775 or 1777 folder gives 0664, a 2770
// folder 0660, a 0755 folder 0644. Other accounts may read the table, but
// only the owner and the folder's group write it. nullptr when it cannot be
// made (errno EACCES or EPERM when the folder does not allow it).
FILE* PlatformCreateNewFile(const std::string& path);
// The owner, group and permission bits of the file at from, given to the
// open file where the process may set them; nothing is reported.
void PlatformKeepOwnerAndMode(FILE* file, const std::string& from);
// Atomically puts from in the place of to; false with errno EACCES or
// EPERM when the folder does not allow it. On Windows, where a reader's
// open handle refuses the replace for a moment, it is tried again until
// the deadline (PlatformLockDeadline).
bool PlatformReplaceFile(const std::string& from, const std::string& to, int64_t deadline);
// Rewrites an existing file in place: the room is claimed first, so a full
// disk leaves the old contents whole, then the bytes are written from the
// start and the file cut to their length. What ends the run (a signal on
// Linux; Ctrl-C or closing the console on Windows) waits until the file is
// whole again.
bool PlatformRewriteFile(const std::string& path, const std::string& bytes);

#endif

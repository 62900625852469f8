// The ten best totals and scores.dat, the file that keeps them between runs.
//
// Several nodes of a BBS may share one working directory, each perhaps under
// its own account, so an insertion is guarded: under an exclusive lock on
// scores.dat.lock the file is read afresh, the entry goes into that fresh
// table and the table is saved. A total that the table as loaded would not
// take is never offered to the file: scores only rise, so the fresh table
// would not take it either, and nothing (not even the lock file) is made.
//
// The save writes scores.dat.tmp beside scores.dat and renames it over the
// old one, so a crash or a full disk never leaves a half-written file. What
// a plain rewrite in place would keep, the rename keeps too: a scores.dat
// that is a link stays one (the file it names is replaced), and the new file
// has the old one's owner, group and permissions. Where the folder does not
// let this run make or rename files but scores.dat itself is writable (a
// sysop's folder, a node's own account), the file is rewritten in place.
// The title screen reads the table under a shared lock, waiting for such a
// rewrite a second at most: a rewrite that ends within it is never read
// half done, one that a stuck run draws out for longer may be. A first
// table takes its folder's read and write bits, less others' write: in a
// group-writable folder it is one every node account may save.
//
// Locks that other processes hold are waited for five seconds at most, in
// all, by one save: any account that may read scores.dat may take a lock
// on it and keep it. A save that has not had its locks by then is given up;
// the caller is told of no high score and the door goes on.
#include "game/highscores.h"

#include <errno.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "door/textfile.h"
#include "platform/files.h"

std::string ScoreTempName(const std::string& path)
{
    // One fixed name: it is made only under the lock, and a save cut short
    // leaves at most this one file, which the next save clears.
    return path + ".tmp";
}

static const char* const scoreFile = "scores.dat";
static const int rowCount = 10;

// The file a save replaces: scores.dat itself, or the file it links to, so
// that a sysop's link to one table shared by several door folders stays a
// link, and every folder takes the one lock beside that table. A link to a
// table not made yet is kept too: the first save makes the table it names.
static std::string ScoreFileTarget()
{
    return PlatformLinkTarget(scoreFile);
}

// How long one save waits, in all, for locks that other processes hold.
static const int saveWaitMilliseconds = 5000;

// Fills the table from an open scores.dat. Rows are taken in the file's
// order, neither sorted nor checked; past the end of the file names read
// empty and scores 0.
static void ReadRows(FILE* file, HighScoreTable& table)
{
    for (HighScoreEntry& row : table.rows) {
        row.name = ReadTextLine(file);
        row.score = ReadTextNumber(ReadTextLine(file));  // clamped to intptr_t
    }
}

// The table from scores.dat, under the locks of a save; false when the file
// cannot be opened (also when it is no regular file: a FIFO reads as no
// table).
static bool ReadScoreFile(HighScoreTable& table)
{
    FILE* file = PlatformOpenRead(scoreFile);
    if (file == nullptr) return false;
    ReadRows(file, table);
    fclose(file);
    return true;
}

// The same outside a save, through one open of the file: under a shared
// lock, so that another node's rewrite in place, which holds the table's
// exclusive lock, is waited for. A lock not had within about a second is
// not waited for.
static bool ReadScoreFileShared(HighScoreTable& table)
{
    FILE* file = PlatformOpenReadShared(scoreFile);
    if (file == nullptr) return false;
    ReadRows(file, table);
    PlatformCloseShared(file);
    return true;
}

// The insertion rule: above the first row whose score is strictly lower, so
// among equal scores the older entry stays higher.
static bool PutIntoTable(HighScoreTable& table, const HighScoreEntry& entry)
{
    for (int k = 0; k < rowCount; ++k) {
        if (table.rows[k].score < entry.score) {
            for (int row = rowCount - 1; row > k; --row)
                table.rows[row] = table.rows[row - 1];
            table.rows[k] = entry;
            return true;
        }
    }
    return false;
}

// Whether any row would make room for the entry.
static bool TakesEntry(const HighScoreTable& table, const HighScoreEntry& entry)
{
    for (const HighScoreEntry& row : table.rows)
        if (row.score < entry.score) return true;
    return false;
}

// The status of scores.dat, followed through a link; not there when it
// cannot be looked at.
static std::filesystem::file_status StatusOf(const std::string& target)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(target, error);
    return error ? std::filesystem::file_status(std::filesystem::file_type::not_found) : status;
}

// A scores.dat that no save could write whoever runs it: something other
// than a file, or a file whose permission bits allow no writing (made
// read-only by the sysop, say; the bits do not bind a run as root). Read
// from its status alone, as an open may fail for a moment while another
// node replaces the file (on Windows).
static bool PlainlyUnwritable(const std::filesystem::file_status& status)
{
    using std::filesystem::perms;
    if (!std::filesystem::exists(status)) return false;
    const perms writeBits = perms::owner_write | perms::group_write | perms::others_write;
    return !std::filesystem::is_regular_file(status) || (status.permissions() & writeBits) == perms::none;
}

// A scores.dat that cannot be written in place is left alone, although a
// rename could replace it.
static bool ScoreFileWritable(const std::string& target)
{
    std::filesystem::file_status status = StatusOf(target);
    if (!std::filesystem::exists(status)) return true;  // the first save makes it
    return !PlainlyUnwritable(status) && PlatformOpensForWriting(target);
}

static bool WriteText(FILE* file, const std::string& text)
{
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The 20 lines, each with the platform's line end.
static std::string TableText(const HighScoreTable& table)
{
    const std::string lineEnd = PlatformLineEnd();
    std::string text;
    for (const HighScoreEntry& row : table.rows)
        text += row.name + lineEnd + std::to_string(row.score) + lineEnd;
    return text;
}

enum class SaveResult { saved, refused, failed };

static SaveResult FolderRefusedOrFailed()
{
    return errno == EACCES || errno == EPERM ? SaveResult::refused : SaveResult::failed;
}

// A fresh temporary file for the new table, or refused where the folder
// does not let this run make one (the table is then rewritten in place). A
// temporary file left by a save that was cut short is cleared first: under
// the locks no other save is using it. One this run may not clear is in a
// folder that refuses it too.
static SaveResult MakeTempFile(const std::string& target, FILE** file)
{
    const std::string temp = ScoreTempName(target);
    *file = nullptr;
    if (remove(temp.c_str()) != 0 && errno != ENOENT) return FolderRefusedOrFailed();
    *file = PlatformCreateNewFile(temp);
    return *file != nullptr ? SaveResult::saved : FolderRefusedOrFailed();
}

// The new table into the temporary file, renamed over the old one. The
// bytes are on the disk before the rename, so a power cut after it cannot
// leave an empty table behind.
static bool ReplaceScoreFile(FILE* file, const std::string& target, const std::string& text, int64_t deadline)
{
    const std::string temp = ScoreTempName(target);
    bool written = WriteText(file, text);
    PlatformKeepOwnerAndMode(file, target);
    written = PlatformSyncFile(file) && written;
    written = fclose(file) == 0 && written;
    bool replaced = written && PlatformReplaceFile(temp, target, deadline);
    if (!replaced) remove(temp.c_str());
    return replaced;
}

// Reads the table afresh, so that what other nodes saved since the load is
// kept, and puts the entry into it: false when the fresh rows no longer
// take it.
static bool PutIntoFreshTable(HighScoreTable& table, const HighScoreEntry& entry)
{
    HighScoreTable fresh;
    if (ReadScoreFile(fresh)) table = fresh;
    return PutIntoTable(table, entry);
}

static void DropTempFile(FILE* file, const std::string& target)
{
    fclose(file);
    remove(ScoreTempName(target).c_str());
}

// The save once the lock file is had (ordered), or cannot be opened. The
// table's own lock (platform/files.h) is taken first: shared for a save the
// lock file orders, until it finds that it must rewrite the table in place;
// exclusive for one that no lock file orders. It is held from the fresh
// read to the last write. With an entry, the table is read afresh under
// those locks and the entry goes into it; false when the fresh rows no
// longer take it.
static bool SaveOrdered(const std::string& target, HighScoreTable& table, const HighScoreEntry* entry, bool ordered,
                        int64_t deadline)
{
    if (!ScoreFileWritable(target)) {
        if (entry != nullptr) PutIntoFreshTable(table, *entry);
        return false;
    }
    intptr_t tableLock;
    if (PlatformLockGuardedFile(target, !ordered, deadline, &tableLock) == LockOutcome::timedOut) return false;
    FILE* temp;
    SaveResult made = MakeTempFile(target, &temp);
    bool saved = made != SaveResult::failed;
    const bool inPlace = made == SaveResult::refused;
    if (saved && inPlace && ordered) {
        // Nothing has been read under the shared lock, so it may go before
        // the exclusive one comes.
        PlatformUnlockFile(tableLock);
        saved = PlatformLockGuardedFile(target, true, deadline, &tableLock) != LockOutcome::timedOut;
    }
    saved = saved && (entry == nullptr || PutIntoFreshTable(table, *entry));
    if (saved && inPlace)
        saved = PlatformRewriteFile(target, TableText(table));
    else if (saved)
        saved = ReplaceScoreFile(temp, target, TableText(table), deadline);
    else if (temp != nullptr)
        DropTempFile(temp, target);
    PlatformUnlockFile(tableLock);
    return saved;
}

// The save under the lock file beside the table. Without the lock file (it
// cannot be opened) the save goes ahead all the same: best effort, as an
// unguarded save would. One that another process keeps from the lock file
// until the deadline is given up.
static bool Save(const std::string& target, HighScoreTable& table, const HighScoreEntry* entry)
{
    const int64_t deadline = PlatformLockDeadline(saveWaitMilliseconds);
    intptr_t order;
    LockOutcome ordered = PlatformLockFile(target + ".lock", target, deadline, &order);
    if (ordered == LockOutcome::timedOut) return false;
    bool saved = SaveOrdered(target, table, entry, ordered == LockOutcome::held, deadline);
    PlatformUnlockFile(order);
    return saved;
}

void LoadHighScores(HighScoreTable& table)
{
    if (!ReadScoreFileShared(table)) table = HighScoreTable{};
}

bool InsertHighScore(HighScoreTable& table, const HighScoreEntry& entry)
{
    if (!TakesEntry(table, entry)) return false;
    const std::string target = ScoreFileTarget();
    // A table that no save can write (read-only, a directory) is only read:
    // no lock file is made for it.
    if (PlainlyUnwritable(StatusOf(target))) {
        PutIntoFreshTable(table, entry);
        return false;
    }
    return Save(target, table, &entry);
}

void SaveHighScores(const HighScoreTable& table)
{
    HighScoreTable copy = table;
    Save(ScoreFileTarget(), copy, nullptr);
}

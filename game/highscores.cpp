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
// The title screen reads the table under a shared lock, so such a rewrite
// is never seen half done. A first table takes its folder's read and write
// bits: in a group-writable folder it is one every node account may save.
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
    std::error_code error;
    if (!std::filesystem::is_symlink(scoreFile, error)) return scoreFile;
    std::filesystem::path named = std::filesystem::read_symlink(scoreFile, error);
    if (error) return scoreFile;
    std::filesystem::path target = std::filesystem::weakly_canonical(named, error);
    return error ? std::string(scoreFile) : target.string();
}

// Fills the table from scores.dat; false when the file cannot be opened
// (also when it is no regular file: a FIFO reads as no table). Rows are
// taken in the file's order, neither sorted nor checked; past the end of
// the file names read empty and scores 0.
static bool ReadScoreFile(HighScoreTable& table)
{
    FILE* file = PlatformOpenRead(scoreFile);
    if (file == nullptr) return false;
    for (HighScoreEntry& row : table.rows) {
        row.name = ReadTextLine(file);
        row.score = ReadTextNumber(ReadTextLine(file));  // clamped to intptr_t
    }
    fclose(file);
    return true;
}

// The same outside a save: under a shared lock, so that another node's
// rewrite in place, which holds the table's exclusive lock, is read whole
// or not at all. A lock not had within about a second is not waited for.
static bool ReadScoreFileShared(HighScoreTable& table)
{
    const std::string target = ScoreFileTarget();
    intptr_t lock = PlatformLockForReading(target, target + ".lock");
    bool read = ReadScoreFile(table);
    PlatformUnlockFile(lock);
    return read;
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

// A scores.dat that no save could write whoever runs it: something other
// than a file, or a file whose permission bits allow no writing (made
// read-only by the sysop, say; the bits do not bind a run as root). Read
// from its status alone, as an open may fail for a moment while another
// node replaces the file (on Windows).
static bool PlainlyUnwritable(const std::string& target)
{
    using std::filesystem::perms;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(target, error);
    if (error || !std::filesystem::exists(status)) return false;
    const perms writeBits = perms::owner_write | perms::group_write | perms::others_write;
    return !std::filesystem::is_regular_file(status) || (status.permissions() & writeBits) == perms::none;
}

// A scores.dat that cannot be written in place is left alone, although a
// rename could replace it.
static bool ScoreFileWritable(const std::string& target)
{
    if (PlainlyUnwritable(target)) return false;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(target, error))) return true;  // the first save makes it
    return PlatformOpensForWriting(target);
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

// The new table into a fresh temporary file, renamed over the old one. The
// bytes are on the disk before the rename, so a power cut after it cannot
// leave an empty table behind. A temporary file left by a save that was cut
// short is cleared first: under the lock no other save is using it.
static SaveResult ReplaceScoreFile(const std::string& target, const std::string& text)
{
    const std::string temp = ScoreTempName(target);
    remove(temp.c_str());
    FILE* file = PlatformCreateNewFile(temp);
    if (file == nullptr) return FolderRefusedOrFailed();
    bool written = WriteText(file, text);
    PlatformKeepOwnerAndMode(file, target);
    written = PlatformSyncFile(file) && written;
    written = fclose(file) == 0 && written;
    SaveResult result = SaveResult::saved;
    if (!written) {
        result = SaveResult::failed;
    } else if (!PlatformReplaceFile(temp, target)) {
        result = FolderRefusedOrFailed();
    }
    if (result != SaveResult::saved) remove(temp.c_str());
    return result;
}

// Saves with the lock already held; true when the table reached scores.dat.
static bool SaveLocked(const std::string& target, const HighScoreTable& table)
{
    if (!ScoreFileWritable(target)) return false;
    const std::string text = TableText(table);
    SaveResult result = ReplaceScoreFile(target, text);
    if (result == SaveResult::refused) return PlatformRewriteFile(target, text);
    return result == SaveResult::saved;
}

// The lock of one insertion: the lock file beside the table, and where the
// platform asks for it the table itself, for a run that could not open the
// lock file. Without either the insertion goes ahead all the same: best
// effort, as an unguarded save would.
struct TableLock {
    intptr_t lockFile;
    intptr_t table;
};

static TableLock LockTable(const std::string& target)
{
    TableLock lock;
    lock.lockFile = PlatformLockFile(target + ".lock", target);
    lock.table = PlatformLockGuardedFile(target);
    return lock;
}

static void UnlockTable(const TableLock& lock)
{
    PlatformUnlockFile(lock.table);
    PlatformUnlockFile(lock.lockFile);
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
    const bool writable = !PlainlyUnwritable(target);
    TableLock lock = writable ? LockTable(target) : TableLock{-1, -1};
    HighScoreTable fresh;
    if (ReadScoreFile(fresh)) table = fresh;
    bool saved = PutIntoTable(table, entry) && writable && SaveLocked(target, table);
    UnlockTable(lock);
    return saved;
}

void SaveHighScores(const HighScoreTable& table)
{
    const std::string target = ScoreFileTarget();
    TableLock lock = LockTable(target);
    SaveLocked(target, table);
    UnlockTable(lock);
}

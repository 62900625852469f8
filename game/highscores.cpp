// The ten best totals and scores.dat, the file that keeps them between runs.
//
// Several nodes of a BBS may share one working directory, so an insertion
// is guarded: under an exclusive lock on scores.dat.lock the file is read
// afresh, the entry goes into that fresh table and the table is saved. The
// save writes a temporary file beside scores.dat and renames it over the old
// one, so a crash or a full disk never leaves a half-written file. What a
// plain rewrite in place would keep, the rename keeps too: a scores.dat that
// is a link stays one (the file it names is replaced), and the new file has
// the old one's permissions.
#include "game/highscores.h"

#include <errno.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "door/platform.h"
#include "door/textfile.h"

namespace {

const char* const scoreFile = "scores.dat";
const int rowCount = 10;

// The file a save replaces: scores.dat itself, or the file it links to, so
// that a sysop's link to one table shared by several door folders stays a
// link, and every folder takes the one lock beside that table.
std::string ScoreFileTarget()
{
    std::error_code error;
    if (!std::filesystem::is_symlink(scoreFile, error)) return scoreFile;
    std::filesystem::path target = std::filesystem::canonical(scoreFile, error);
    return error ? std::string(scoreFile) : target.string();  // a dangling link is replaced
}

// Fills the table from scores.dat; false when the file cannot be opened.
// Rows are taken in the file's order, neither sorted nor checked; past the
// end of the file names read empty and scores 0.
bool ReadScoreFile(HighScoreTable& table)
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

// The insertion rule: above the first row whose score is strictly lower, so
// among equal scores the older entry stays higher.
bool PutIntoTable(HighScoreTable& table, const HighScoreEntry& entry)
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

// A scores.dat that cannot be written in place (made read-only by the
// sysop, say) is left alone, although a rename could replace it.
bool ScoreFileWritable(const std::string& target)
{
    FILE* file = fopen(target.c_str(), "r+b");
    if (file != nullptr) {
        fclose(file);
        return true;
    }
    return errno == ENOENT;
}

bool WriteText(FILE* file, const std::string& text)
{
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The 20 lines, each with the platform's line end; false on any failed
// write, including the flush at close. The bytes are on the disk before
// the file is renamed over scores.dat, so a power cut after the rename
// cannot leave an empty table behind.
bool WriteTable(const std::string& path, const HighScoreTable& table)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::string lineEnd = PlatformLineEnd();
    bool written = true;
    for (const HighScoreEntry& row : table.rows) {
        written = written && WriteText(file, row.name + lineEnd)
                          && WriteText(file, std::to_string(row.score) + lineEnd);
    }
    written = PlatformSyncFile(file) && written;
    return fclose(file) == 0 && written;
}

// The new file takes the old one's permission bits, so a table that the
// sysop made writable for a group of node accounts stays writable for them.
void KeepPermissions(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::file_status old = std::filesystem::status(from, error);
    if (error || !std::filesystem::is_regular_file(old)) return;
    std::filesystem::permissions(to, old.permissions(), error);
}

}  // namespace

void LoadHighScores(HighScoreTable& table)
{
    if (!ReadScoreFile(table)) table = HighScoreTable{};
}

bool InsertHighScore(HighScoreTable& table, const HighScoreEntry& entry)
{
    // Without the lock (a directory where the lock file cannot be made) the
    // insertion still goes ahead: best effort, as an unguarded save would.
    intptr_t lock = PlatformLockFile(ScoreFileTarget() + ".lock");
    HighScoreTable fresh;
    if (ReadScoreFile(fresh)) table = fresh;
    bool wentIn = PutIntoTable(table, entry);
    if (wentIn) SaveHighScores(table);
    PlatformUnlockFile(lock);
    return wentIn;
}

void SaveHighScores(const HighScoreTable& table)
{
    const std::string target = ScoreFileTarget();
    if (!ScoreFileWritable(target)) return;
    const std::string temp = PlatformTempName(target);
    if (!WriteTable(temp, table)) {
        remove(temp.c_str());
        return;
    }
    KeepPermissions(target, temp);
    if (!PlatformReplaceFile(temp, target)) remove(temp.c_str());
}

// The ten best totals and scores.dat, the file that keeps them between runs.
//
// Several nodes of a BBS may share one working directory, so an insertion
// is guarded: under an exclusive lock on scores.dat.lock the file is read
// afresh, the entry goes into that fresh table and the table is saved. The
// save writes a temporary file beside scores.dat and renames it over the old
// one, so a crash or a full disk never leaves a half-written file.
#include "game/highscores.h"

#include <errno.h>
#include <stdio.h>

#include <string>

#include "door/platform.h"
#include "door/textfile.h"

namespace {

const char* const scoreFile = "scores.dat";
const char* const lockFile = "scores.dat.lock";
const int rowCount = 10;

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
bool ScoreFileWritable()
{
    FILE* file = fopen(scoreFile, "r+b");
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
// write, including the flush at close.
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
    written = fflush(file) == 0 && written;
    return fclose(file) == 0 && written;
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
    intptr_t lock = PlatformLockFile(lockFile);
    HighScoreTable fresh;
    if (ReadScoreFile(fresh)) table = fresh;
    bool wentIn = PutIntoTable(table, entry);
    if (wentIn) SaveHighScores(table);
    PlatformUnlockFile(lock);
    return wentIn;
}

void SaveHighScores(const HighScoreTable& table)
{
    if (!ScoreFileWritable()) return;
    const std::string temp = PlatformTempName(scoreFile);
    if (!WriteTable(temp, table) || !PlatformReplaceFile(temp, scoreFile))
        remove(temp.c_str());
}

// The ten best totals and the file scores.dat that keeps them.
#ifndef PENTAD_HIGHSCORES_H
#define PENTAD_HIGHSCORES_H

#include <stdint.h>

#include <string>

struct HighScoreEntry {
    std::string name = "No One!";
    intptr_t score = 0;
};

struct HighScoreTable {
    HighScoreEntry rows[10];  // best first
};

// Fills all ten rows from scores.dat, or with the default row when the file
// cannot be opened.
void LoadHighScores(HighScoreTable& table);

// Puts the entry in above the first row with a strictly lower score and
// rewrites scores.dat; true only when it went in and the new table reached
// scores.dat. A table that could not be written (read-only, no regular file,
// a full disk, or locks that other processes held for the five seconds a
// save waits) gives false, so that the caller is never told of a high score
// the next title screen does not show. When the table would take the entry,
// scores.dat is first read again and, where it can be read, its rows replace
// the table's, so that what other nodes saved since the load is kept; the
// entry then goes into those rows, or not at all when they no longer take
// it. A table that would not take the entry is left as it is and the file is
// not touched.
bool InsertHighScore(HighScoreTable& table, const HighScoreEntry& entry);

// Writes the 20 lines of scores.dat; a failure is silent.
void SaveHighScores(const HighScoreTable& table);

// The one temporary file a save writes beside path before it is renamed
// over it.
std::string ScoreTempName(const std::string& path);

#endif

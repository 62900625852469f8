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
// rewrites scores.dat; true when it went in, even if the file could not be
// written. When the table would take the entry, scores.dat is first read
// again and, where it can be read, its rows replace the table's, so that
// what other nodes saved since the load is kept; the entry then goes into
// those rows, or not at all when they no longer take it. A table that would
// not take the entry is left as it is and the file is not touched.
bool InsertHighScore(HighScoreTable& table, const HighScoreEntry& entry);

// Writes the 20 lines of scores.dat; a failure is silent.
void SaveHighScores(const HighScoreTable& table);

#endif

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
// written.
bool InsertHighScore(HighScoreTable& table, const HighScoreEntry& entry);

// Writes the 20 lines of scores.dat; a failure is silent.
void SaveHighScores(const HighScoreTable& table);

#endif

// A test tool: one node's game over, alone. Offers a total under a name to
// scores.dat in the working directory, as the game-over screen does, so a
// test can start many of them against one file at the same moment.
//
//   insert_score NAME SCORE
//
// It waits until its standard input ends before it loads the table, so the
// test can start every process first and then release them all together.
// Exit status 0 when the entry went in, 1 when it did not, 2 on bad usage.
#include <stdio.h>

#include <string>

#include "door/textfile.h"
#include "game/highscores.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: insert_score NAME SCORE\n");
        return 2;
    }
    while (getchar() != EOF) {
    }
    HighScoreTable table;
    LoadHighScores(table);
    return InsertHighScore(table, {argv[1], ReadTextNumber(argv[2])}) ? 0 : 1;
}

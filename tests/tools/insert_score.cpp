// A test tool: one node's game over, alone. Offers a total under a name to
// scores.dat in the working directory, as the game-over screen does, so a
// test can start many of them against one file at the same moment.
//
//   insert_score NAME SCORE [COUNT]
//
// It waits until its standard input ends before it loads the table, so the
// test can start every process first and then release them all together.
// With COUNT it offers COUNT totals one after the other, SCORE, SCORE + 1
// and so on, each as a game over of its own: a test can kill it in the
// middle of one of the many saves.
// Exit status 0 when the (last) entry went in, 1 when it did not, 2 on bad
// usage.
#include <stdio.h>

#include <string>

#include "door/textfile.h"
#include "game/highscores.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: insert_score NAME SCORE [COUNT]\n");
        return 2;
    }
    while (getchar() != EOF) {
    }
    const intptr_t first = ReadTextNumber(argv[2]);
    const intptr_t count = argc == 4 ? ReadTextNumber(argv[3]) : 1;
    bool wentIn = false;
    for (intptr_t i = 0; i < count; ++i) {
        HighScoreTable table;
        LoadHighScores(table);
        wentIn = InsertHighScore(table, {argv[1], first + i});
    }
    return wentIn ? 0 : 1;
}

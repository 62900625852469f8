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
// Exit status 0 when the (last) entry went in and was saved, 1 when it did
// not, 2 on bad usage.
//
//   insert_score --load COUNT NAME...
//
// Loads the table COUNT times, as the title screen does, while other runs
// save it; exit status 3, with the table on standard error, as soon as one
// load gives a table that no save wrote: a name that is none of the NAMEs,
// or scores out of order.
#include <stdio.h>

#include <string>

#include "door/textfile.h"
#include "game/highscores.h"

static bool Whole(const HighScoreTable& table, int nameCount, char** names)
{
    for (int row = 0; row < 10; ++row) {
        bool known = false;
        for (int n = 0; n < nameCount; ++n) known = known || table.rows[row].name == names[n];
        if (!known || (row > 0 && table.rows[row].score > table.rows[row - 1].score)) return false;
    }
    return true;
}

static int LoadOften(intptr_t count, int nameCount, char** names)
{
    for (intptr_t i = 0; i < count; ++i) {
        HighScoreTable table;
        LoadHighScores(table);
        if (Whole(table, nameCount, names)) continue;
        fprintf(stderr, "load %ld of %ld gave a torn table:\n", static_cast<long>(i + 1), static_cast<long>(count));
        for (const HighScoreEntry& row : table.rows)
            fprintf(stderr, "%.60s (%zu bytes): %ld\n", row.name.c_str(), row.name.size(), static_cast<long>(row.score));
        return 3;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--load") return LoadOften(ReadTextNumber(argv[2]), argc - 3, argv + 3);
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

// The program's one loop and the two screens around a game: the title screen
// with the high-score board over menu.ans, and the game-over lines written
// over the board that the game left on the screen.
#include "game/screens.h"

#include <string>

#include "game/door.h"
#include "game/turn.h"

// The board's three pieces per row; row n of the table is on screen row n + 5.
static const int placeColumn = 50;
static const int nameColumn = 53;
static const int scoreColumn = 70;
static const int firstBoardRow = 6;

static void SendArt(std::string path)
{
    LINTELSENDFILE(BorrowLintelText(path));
}

// The name's place runs from its column up to the score's.
static const size_t shownNameBytes = scoreColumn - nameColumn;

// A name as the board shows it: its first bytes as stored, as many as its
// place has columns, so that no name reaches the score or wraps onto the
// art (a colour word in it counts its bytes, and may be cut); then its
// control bytes (1-31 and DEL) and 255 as "?". So a name carries no
// command to the terminal of whoever opens the title, such as a request
// for a report that the terminal answers as keys, nor a telnet command
// (255 is IAC) to a caller whose client reads the raw socket. Colour words
// in it still colour it; scores.dat keeps it as it came.
static std::string ShownName(const std::string& name)
{
    std::string shown = name.substr(0, shownNameBytes);
    for (char& byte : shown) {
        unsigned char value = static_cast<unsigned char>(byte);
        if ((value >= 1 && value <= 31) || value == 127 || value == 255) byte = '?';
    }
    return shown;
}

static void DrawBoard(const HighScoreTable& table)
{
    for (int n = 1; n <= 10; ++n) {
        const HighScoreEntry& entry = table.rows[n - 1];
        int row = firstBoardRow + n - 1;
        PrintAt(placeColumn, row, "`bright yellow`" + std::to_string(n));
        // The name is a print of its own, so its colour words and the
        // board's never share a grave accent.
        PrintAt(nameColumn, row, "`bright white`");
        Print(ShownName(entry.name));
        PrintAt(scoreColumn, row, "`bright green`" + std::to_string(entry.score));
    }
}

// Reads keys until one is a menu choice; any other key changes nothing.
static void WaitForMenuChoice()
{
    for (;;) {
        std::string key = GetKey();
        if (key == "Q" || key == "q") LINTELEXIT();
        if (key == "1") return;
    }
}

void ShowTitleScreen(HighScoreTable& table)
{
    LINTELCLEARSCREEN();
    SendArt("menu.ans");
    LoadHighScores(table);
    DrawBoard(table);
    WaitForMenuChoice();
}

void ShowGameOver(int total, HighScoreTable& table)
{
    PrintAt(10, 18, "`bright red`GAME OVER! `bright white` You scored: " + std::to_string(total));
    HighScoreEntry entry;
    entry.name = TakeLintelText(LINTELGETUSERALIAS());
    entry.score = total;
    // The total reaches the caller before the save, which may wait seconds
    // for other nodes' locks.
    FlushOutput();
    // Only a high score that reached scores.dat is announced.
    if (InsertHighScore(table, entry)) PrintAt(10, 19, "You got a high score!");
    GetKey();  // any key ends the wait; it is never a menu choice
}

void MainLoop()
{
    // The table lives for the whole run; the title screen refills it each time.
    HighScoreTable table;
    for (;;) {
        ShowTitleScreen(table);
        Scorecard card = FreshScorecard();
        LINTELCLEARSCREEN();
        SendArt("pentad.ans");
        int total = PlayGame(card);
        ShowGameOver(total, table);
    }
}

// The main loop and the two screens around a game.
#ifndef PENTAD_SCREENS_H
#define PENTAD_SCREENS_H

#include "game/highscores.h"

// Title screen, game, game-over screen, again; ends only inside the library.
[[noreturn]] void MainLoop();

// Draws the title screen with the board; returns when "1" was pressed.
void ShowTitleScreen(HighScoreTable& table);

// Shows the total, offers it to the table and waits for any key.
void ShowGameOver(int total, HighScoreTable& table);

#endif

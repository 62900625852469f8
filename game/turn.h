// One game: the scorecard and the turn loop that plays it.
#ifndef PENTAD_TURN_H
#define PENTAD_TURN_H

#include "game/scoring.h"

struct Scorecard {
    int slots[CategoryCount];  // -1 = not yet scored, else the points recorded
    int upperBonus = 0;
    int fiveOfAKindTally = 0;
    int upperSum = 0;
    int lowerSum = 0;
    int fiveOfAKindBonus = 0;
    bool over = false;
};

// A scorecard with every slot open and every total 0.
Scorecard FreshScorecard();

// Plays turns until all thirteen categories are scored or the player quits
// at a roll prompt; returns the grand total as last computed.
int PlayGame(Scorecard& card);

#endif

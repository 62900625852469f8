// The game's short ways of calling the door library with std::string texts.
#ifndef PENTAD_GAME_DOOR_H
#define PENTAD_GAME_DOOR_H

#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"

inline void Print(std::string text)
{
    LINTELPRINT(BorrowLintelText(text));
}

inline void PrintAt(int column, int row, const std::string& text)
{
    LINTELGOTOXY(column, row);
    Print(text);
}

inline std::string GetKey()
{
    return TakeLintelText(LINTELGETKEY());
}

#endif

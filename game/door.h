// The game's short ways of calling the door library with std::string texts.
#ifndef PENTAD_GAME_DOOR_H
#define PENTAD_GAME_DOOR_H

#include <string>
#include <utility>

#include "door/flush.h"
#include "door/lintel.h"
#include "door/lintel_text.h"

inline void Print(std::string text)
{
    LINTELPRINT(BorrowLintelText(text));
}

// The text is taken by value and handed on, so a long one is never copied
// on its way to the library.
inline void PrintAt(int column, int row, std::string text)
{
    LINTELGOTOXY(column, row);
    Print(std::move(text));
}

inline std::string GetKey()
{
    return TakeLintelText(LINTELGETKEY());
}

#endif

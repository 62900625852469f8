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

// The game's one buffer for texts it joins from pieces, kept from one print
// to the next so that such a print costs no allocation (LINTELPRINT expands
// the markup in the text's own memory, so a text goes in memory the game
// may change). A long text does not keep its memory.
inline std::string& JoinedText()
{
    static std::string text;
    return text;
}

template <typename... Pieces>
inline void PrintJoinedAt(int column, int row, const Pieces&... pieces)
{
    static const size_t keptCapacity = 1024;
    LINTELGOTOXY(column, row);
    std::string& text = JoinedText();
    text.clear();
    (text.append(pieces), ...);
    LINTELPRINT(BorrowLintelText(text));
    if (text.capacity() > keptCapacity) std::string().swap(text);
}

inline std::string GetKey()
{
    return TakeLintelText(LINTELGETKEY());
}

#endif

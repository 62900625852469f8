// LintelText descriptors to and from std::string.
#include "door/lintel_text.h"

#include <stdlib.h>
#include <string.h>

// Copies made here come from malloc and are released by the free in TakeLintelText, while a
// borrowed descriptor owns nothing and must not be passed there.
LintelText NewLintelText(const std::string& bytes)
{
    LintelText text{};
    text.data = static_cast<char*>(malloc(bytes.size() + 1));
    if (text.data == nullptr) return text;  // out of memory: the empty text
    memcpy(text.data, bytes.data(), bytes.size());
    text.data[bytes.size()] = '\0';
    text.length = static_cast<intptr_t>(bytes.size());
    text.capacity = text.length + 1;
    return text;
}

std::string LintelTextBytes(LintelText text)
{
    // A negative length would become a huge size_t in the cast below.
    if (text.data == nullptr || text.length <= 0) return std::string();
    return std::string(text.data, static_cast<size_t>(text.length));
}

std::string TakeLintelText(LintelText text)
{
    std::string bytes = LintelTextBytes(text);
    free(text.data);
    return bytes;
}

void WriteBackLintelText(LintelText text, const std::string& bytes)
{
    if (text.data == nullptr || text.capacity <= 0) return;
    // The NUL needs room too: 5 bytes fit a capacity of 6, not 5. The descriptor came by value, so
    // the caller's length stays as it was.
    if (bytes.size() + 1 > static_cast<size_t>(text.capacity)) return;
    memcpy(text.data, bytes.data(), bytes.size());
    text.data[bytes.size()] = '\0';
}

LintelText BorrowLintelText(std::string& bytes)
{
    LintelText text{};
    // Points into the string itself, so the descriptor holds only until the string is destroyed or
    // reallocated.
    text.data = bytes.data();
    text.length = static_cast<intptr_t>(bytes.size());
    text.capacity = text.length + 1;  // a std::string always has room for its NUL
    return text;
}

// Telnet commands from the caller's socket, dropped so that they are no keys.
#include "door/telnet.h"

namespace {

const unsigned char IAC = 255;
const unsigned char SB = 250;
const unsigned char SE = 240;
const unsigned char WILL = 251;  // WONT, DO and DONT follow: 252 to 254

unsigned char At(const std::string& bytes, size_t index)
{
    return static_cast<unsigned char>(bytes[index]);
}

// The length of the IAC SB ... IAC SE at the start of pending: 0 while it
// may still end in time, npos when it does not end as a command does. An
// IAC IAC inside stands for a data byte 255.
size_t SubnegotiationLength(const std::string& pending)
{
    size_t at = 2;
    while (at < pending.size() && at < longestSubnegotiation) {
        if (At(pending, at) != IAC) {
            ++at;
            continue;
        }
        if (at + 1 >= pending.size()) return 0;
        unsigned char next = At(pending, at + 1);
        if (next == SE) return at + 2 <= longestSubnegotiation ? at + 2 : std::string::npos;
        if (next != IAC) return std::string::npos;
        at += 2;
    }
    return at >= longestSubnegotiation ? std::string::npos : 0;
}

// The length of the command at the start of pending (IAC first): 0 while
// incomplete, npos when the bytes are no command.
size_t CommandLength(const std::string& pending)
{
    if (pending.size() < 2) return 0;
    unsigned char verb = At(pending, 1);
    if (verb >= SE && verb < SB) return 2;  // NOP, AYT, GA and the like
    if (verb == SB) return SubnegotiationLength(pending);
    if (verb >= WILL && verb < IAC) return pending.size() < 3 ? 0 : 3;
    return std::string::npos;
}

}  // namespace

size_t DecodeTelnetKey(const std::string& pending, bool moreMayCome, std::string* key)
{
    if (pending.empty()) return 0;
    unsigned char first = At(pending, 0);
    if (first != IAC) {
        // A zero byte is no key: telnet clients send Enter as CR and NUL.
        *key = first == 0 ? std::string() : std::string(1, static_cast<char>(first));
        return 1;
    }
    if (pending.size() >= 2 && At(pending, 1) == IAC) {
        *key = std::string(1, static_cast<char>(IAC));
        return 2;
    }
    size_t length = CommandLength(pending);
    if (length == 0 && moreMayCome) return 0;
    if (length != 0 && length != std::string::npos) {
        key->clear();
        return length;
    }
    *key = std::string(1, static_cast<char>(IAC));
    return 1;
}

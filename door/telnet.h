// Telling the caller's keys from the telnet commands a client sends on the
// same socket (keepalives, window sizes, option answers, its environment).
// Pure: no I/O.
#ifndef PENTAD_TELNET_H
#define PENTAD_TELNET_H

#include <stddef.h>

#include <string>

// The longest subnegotiation taken as one command, IAC SB to IAC SE (a
// client's environment report runs to some hundreds of bytes). One that
// runs on past it ends there, and the bytes after it are keys again.
const size_t longestSubnegotiation = 1024;

// Where the filter stands between two bytes: a command split across reads,
// however far apart they come, is still one command.
struct TelnetFilter {
    enum State { data, command, option, subnegotiation, subnegotiationCommand };
    State state = data;
    size_t subnegotiationLength = 0;  // bytes of it so far, IAC SB included
};

// Passes one byte received from the socket through the filter and appends
// the caller's data bytes it completes (none, one or two) to data:
//   IAC IAC                         the data byte 255
//   IAC and 236-249                 a command, dropped
//   IAC WILL/WONT/DO/DONT option    dropped
//   IAC SB ... IAC SE               dropped; IAC IAC inside is part of it
//   IAC and any other byte          both bytes are data
// Every byte outside a command is data as it came. A client sends the byte
// 255 as IAC IAC, so an IAC always waits for what comes after it.
void FilterTelnet(TelnetFilter* filter, unsigned char byte, std::string* data);

// Whether FilterTelnet would pass the byte on as it is and stay where it
// is: a byte other than IAC between commands, as nearly every key is.
inline bool PassesAsData(const TelnetFilter& filter, unsigned char byte)
{
    return filter.state == TelnetFilter::data && byte != 255;
}

#endif

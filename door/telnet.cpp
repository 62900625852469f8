// Telnet commands from the caller's socket, dropped so that they are no keys.
#include "door/telnet.h"

static const unsigned char IAC = 255;
static const unsigned char SB = 250;
static const unsigned char SE = 240;
static const unsigned char WILL = 251;  // WONT, DO and DONT follow: 252 to 254
// The commands of two bytes run from EOF (236) through SUSP, ABORT and
// EOR to SE, DM and GA (249), SB aside: a client's send eof, send susp and
// send abort give the first three, its send synch IAC DM (242).
static const unsigned char firstTwoByteCommand = 236;

static void Append(std::string* data, unsigned char byte)
{
    *data += static_cast<char>(byte);
}

// The byte after an IAC outside a subnegotiation.
static void AfterIac(TelnetFilter* filter, unsigned char byte, std::string* data)
{
    filter->state = TelnetFilter::data;
    if (byte == IAC) {
        Append(data, IAC);
    } else if (byte == SB) {
        filter->state = TelnetFilter::subnegotiation;
        filter->subnegotiationLength = 2;
    } else if (byte >= WILL) {
        filter->state = TelnetFilter::option;
    } else if (byte < firstTwoByteCommand) {
        Append(data, IAC);  // no command: both bytes are the caller's
        Append(data, byte);
    }
}

void FilterTelnet(TelnetFilter* filter, unsigned char byte, std::string* data)
{
    switch (filter->state) {
    case TelnetFilter::data:
        if (byte == IAC)
            filter->state = TelnetFilter::command;
        else
            Append(data, byte);
        return;
    case TelnetFilter::command: AfterIac(filter, byte, data); return;
    case TelnetFilter::option: filter->state = TelnetFilter::data; return;
    case TelnetFilter::subnegotiation:
    case TelnetFilter::subnegotiationCommand: break;
    }
    ++filter->subnegotiationLength;
    if (filter->state == TelnetFilter::subnegotiationCommand) {
        // IAC SE ends it, IAC IAC is a byte 255 of it; a client that sends
        // IAC and anything else has ended it without saying so.
        if (byte == SE) {
            filter->state = TelnetFilter::data;
            return;
        }
        if (byte != IAC) {
            AfterIac(filter, byte, data);
            return;
        }
        filter->state = TelnetFilter::subnegotiation;
    } else if (byte == IAC) {
        filter->state = TelnetFilter::subnegotiationCommand;
    }
    if (filter->subnegotiationLength >= longestSubnegotiation) filter->state = TelnetFilter::data;
}

// The telnet command filter of the socket input: bytes in, data bytes out,
// its state kept from one read to the next.
#include "door/telnet.h"

#include <gtest/gtest.h>

#include <vector>

#define IAC "\xff"
#define SB "\xfa"
#define SE "\xf0"
#define NAWS "\x1f"

// The data bytes the filter lets through of the reads, fed one after the
// other to one filter.
static std::string Filtered(const std::vector<std::string>& reads)
{
    TelnetFilter filter;
    std::string data;
    for (const std::string& read : reads)
        for (char byte : read) FilterTelnet(&filter, static_cast<unsigned char>(byte), &data);
    return data;
}

static const std::string nawsWidth49 = IAC SB NAWS + std::string("\0" "1" "\0" "\x19", 4) + IAC SE;

// IAC SB, filler and IAC SE: a subnegotiation of this many bytes in all.
static std::string SubnegotiationOf(size_t bytes)
{
    return IAC SB + std::string(bytes - 4, 'x') + IAC SE;
}

TEST(TelnetFilter, CommandsAreDroppedAndOtherBytesAreData)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::string data;
    } cases[] = {
        {"ordinary bytes", {"ab\xfe"}, "ab\xfe"},
        {"a zero byte passes: the key decoder drops it", {std::string("\r\0", 2)}, std::string("\r\0", 2)},
        {"IAC IAC is 255", {IAC IAC "x"}, IAC "x"},
        {"IAC NOP", {IAC "\xf1" "a"}, "a"},
        {"IAC AYT, IAC GA, IAC SE on its own", {IAC "\xf6" IAC "\xf9" IAC SE}, ""},
        {"option answers", {IAC "\xfb\x01" IAC "\xfc\x03" IAC "\xfd\x18" IAC "\xfe\x01" "q"}, "q"},
        {"IAC DO IAC: the option byte is any byte", {IAC "\xfd" IAC "z"}, "z"},
        {"a window size of 49 columns", {nawsWidth49 + "q"}, "q"},
        {"IAC IAC inside a subnegotiation", {IAC SB NAWS + std::string("\x00\xff\xff\x00\x19", 5) + IAC SE "k"}, "k"},
        {"IAC and no command: both bytes", {IAC "1"}, IAC "1"},
        {"IAC and a zero byte", {IAC + std::string("\0", 1)}, IAC + std::string("\0", 1)},
        {"IAC and a byte below the commands", {IAC "\xeb"}, IAC "\xeb"},
        {"EOF, SUSP, ABORT and EOR", {IAC "\xec" IAC "\xed" IAC "\xee" IAC "\xef" "a"}, "a"},
        {"a subnegotiation ended by another command", {IAC SB NAWS IAC "\xfb\x01" "k"}, "k"},
        {"a subnegotiation ended by IAC and no command", {IAC SB NAWS IAC "1"}, IAC "1"},
        // Split across reads, however far apart: still one command.
        {"IAC, then WILL ECHO", {IAC, "\xfb\x01" "k"}, "k"},
        {"IAC WILL, then ECHO", {IAC "\xfb", "\x01" "k"}, "k"},
        {"IAC, then IAC", {IAC, IAC}, IAC},
        {"a window size cut after its fifth byte", {nawsWidth49.substr(0, 5), nawsWidth49.substr(5) + "q"}, "q"},
        {"cut between IAC and SE", {nawsWidth49.substr(0, 8), nawsWidth49.substr(8) + "q"}, "q"},
        {"an open command gives nothing yet", {IAC SB NAWS "\x00"}, ""},
        // The bound: 1024 bytes is a command, a longer one ends there.
        {"a subnegotiation of 200 bytes", {SubnegotiationOf(200) + "k"}, "k"},
        {"a subnegotiation of 1024 bytes", {SubnegotiationOf(1024) + "k"}, "k"},
        {"past 1024 bytes the rest is data", {IAC SB + std::string(1022, 'x') + "yz" IAC SE "k"}, "yzk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.data, Filtered(c.reads));
    }
}

TEST(TelnetFilter, EveryByteAfterIac)
{
    // 236 to 249 are two-byte commands, 251 to 254 take an option, 250
    // opens a subnegotiation, 255 is the data byte; below 236 no command.
    for (int verb = 0; verb < 256; ++verb) {
        SCOPED_TRACE(verb);
        std::string data = Filtered({std::string(IAC) + static_cast<char>(verb) + "\x01" "z"});
        if (verb >= 236 && verb <= 249) {
            EXPECT_EQ("\x01" "z", data);
        } else if (verb >= 251 && verb <= 254) {
            EXPECT_EQ("z", data);
        } else if (verb == 250) {
            EXPECT_EQ("", data);  // a subnegotiation waits for its IAC SE
        } else if (verb == 255) {
            EXPECT_EQ(IAC "\x01" "z", data);
        } else {
            EXPECT_EQ(std::string(IAC) + static_cast<char>(verb) + "\x01" "z", data);
        }
    }
}

// The input's short cut must agree with the filter: in every state, a byte
// said to pass as data comes out alone and unchanged, and the filter stays
// between commands; every other byte is one the filter has to look at.
TEST(TelnetFilter, WhatPassesAsDataIsWhatTheFilterPassesUnchanged)
{
    const std::vector<std::string> leadIns = {"", IAC, IAC "\xfb", IAC SB, IAC SB IAC};
    for (const std::string& leadIn : leadIns) {
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "after " << leadIn.size() << " bytes, byte " << byte);
            TelnetFilter filter;
            std::string data;
            for (char c : leadIn) FilterTelnet(&filter, static_cast<unsigned char>(c), &data);
            data.clear();
            bool passes = PassesAsData(filter, static_cast<unsigned char>(byte));
            FilterTelnet(&filter, static_cast<unsigned char>(byte), &data);
            bool unchanged = data == std::string(1, static_cast<char>(byte)) && filter.state == TelnetFilter::data;
            EXPECT_TRUE(!passes || unchanged);
            EXPECT_EQ(leadIn.empty() && byte != 255, passes);
        }
    }
}

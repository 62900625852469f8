// The telnet command filter of the socket input: bytes in, keys out.
#include "door/telnet.h"

#include <gtest/gtest.h>

#define IAC "\xff"
#define SB "\xfa"
#define SE "\xf0"
#define NAWS "\x1f"

// What one read gives: the key and the bytes it took; an empty key with
// bytes taken is a command dropped, 0 bytes taken is "wait for more".
struct TelnetCase {
    const char* name;
    std::string pending;
    bool moreMayCome;
    std::string key;
    size_t used;
};

static const std::string nawsWidth49 = IAC SB NAWS + std::string("\0" "1" "\0" "\x19", 4) + IAC SE;
static const std::string longSubnegotiation = IAC SB NAWS + std::string(70, 'x') + IAC SE;
static const std::string subnegotiationOf64 = IAC SB + std::string(60, 'x') + IAC SE;
static const std::string subnegotiationOf65 = IAC SB + std::string(61, 'x') + IAC SE;

static const TelnetCase telnetCases[] = {
    {"an ordinary byte", "a", true, "a", 1},
    {"the next byte waits", "ab", true, "a", 1},
    {"8-bit bytes", "\xfe", true, "\xfe", 1},
    {"a zero byte is no key", std::string("\0", 1), true, "", 1},
    {"CR stays CR", "\r", true, "\r", 1},
    {"IAC IAC is the key 255", IAC IAC "x", true, IAC, 2},
    {"IAC NOP", IAC "\xf1" "a", true, "", 2},
    {"IAC AYT", IAC "\xf6", true, "", 2},
    {"IAC SE on its own", IAC SE, true, "", 2},
    {"IAC GA", IAC "\xf9", true, "", 2},
    {"IAC WILL ECHO", IAC "\xfb\x01", true, "", 3},
    {"IAC WONT", IAC "\xfc\x03", true, "", 3},
    {"IAC DO", IAC "\xfd\x18", true, "", 3},
    {"IAC DONT and a key after", IAC "\xfe\x01" "q", true, "", 3},
    {"IAC DO IAC: the option byte is any byte", IAC "\xfd" IAC, true, "", 3},
    {"NAWS with width 49", nawsWidth49, true, "", 9},
    {"IAC IAC inside a subnegotiation", IAC SB NAWS + std::string("\x00\xff\xff\x00\x19", 5) + IAC SE, true, "", 10},
    {"a subnegotiation of 64 bytes", subnegotiationOf64, true, "", 64},
    {"a subnegotiation of 65 bytes is keys", subnegotiationOf65, true, IAC, 1},
    {"a subnegotiation too long is keys", longSubnegotiation, true, IAC, 1},
    {"IAC and no command", IAC "1", true, IAC, 1},
    {"IAC and a zero byte", IAC + std::string("\0", 1), true, IAC, 1},
    {"IAC and a byte below the commands", IAC "\xef", true, IAC, 1},
    {"IAC SB and IAC with no SE", IAC SB NAWS IAC "x", true, IAC, 1},
    {"IAC alone: more may come", IAC, true, "", 0},
    {"IAC WILL: more may come", IAC "\xfb", true, "", 0},
    {"an open subnegotiation: more may come", IAC SB NAWS + std::string("\x00\x50", 2), true, "", 0},
    {"IAC SB ... IAC: more may come", IAC SB NAWS IAC, true, "", 0},
    {"IAC alone, nothing came", IAC, false, IAC, 1},
    {"IAC WILL, nothing came", IAC "\xfb", false, IAC, 1},
    {"an open subnegotiation, nothing came", IAC SB NAWS + std::string("\x00", 1), false, IAC, 1},
    {"nothing at all", "", true, "", 0},
    {"nothing at all, nothing came", "", false, "", 0},
};

TEST(TelnetDecoder, CommandsAreDroppedAndOtherBytesAreKeys)
{
    for (const TelnetCase& c : telnetCases) {
        SCOPED_TRACE(c.name);
        std::string key = "unset";
        EXPECT_EQ(c.used, DecodeTelnetKey(c.pending, c.moreMayCome, &key));
        if (c.used > 0) {
            EXPECT_EQ(c.key, key);
        }
    }
}

TEST(TelnetDecoder, EveryCommandByteAfterIac)
{
    // 240 to 249 are two-byte commands, 251 to 254 take an option, 250
    // opens a subnegotiation, 255 is the data byte; below 240 no command.
    for (int verb = 0; verb < 256; ++verb) {
        SCOPED_TRACE(verb);
        std::string pending = std::string(IAC) + static_cast<char>(verb) + "\x01" "z";
        std::string key = "unset";
        size_t used = DecodeTelnetKey(pending, true, &key);
        if (verb >= 240 && verb <= 249) {
            EXPECT_EQ(2u, used);
            EXPECT_EQ("", key);
        } else if (verb >= 251 && verb <= 254) {
            EXPECT_EQ(3u, used);
            EXPECT_EQ("", key);
        } else if (verb == 250) {
            EXPECT_EQ(0u, used);  // a subnegotiation waits for its IAC SE
        } else if (verb == 255) {
            EXPECT_EQ(2u, used);
            EXPECT_EQ(IAC, key);
        } else {
            EXPECT_EQ(1u, used);
            EXPECT_EQ(IAC, key);
        }
    }
}

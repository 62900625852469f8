// Line and number reading of small text files, shared by the dropfile
// readers and the high-score file. The files come from outside (a BBS, a
// sysop's editor, another node), so any bytes at all must read safely.
#include "door/textfile.h"

std::string ReadTextLine(FILE* file)
{
    std::string line;
    int c;
    // Byte by byte, so NUL bytes stay in the line and no length is too long.
    while ((c = getc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Numbers are worked out exactly, never in binary floating point: a time of
// 0.525 minutes is 31.5 seconds and must round to 32 on every target, where
// a double or long double product lands on either side of the half,
// differently from one target to the next.

static const uint64_t saturated = UINT64_MAX;  // a result too large for 64 bits: beyond every clamp limit

static uint64_t SaturatingMultiplyAdd(uint64_t value, uint64_t factor, uint64_t add)
{
    if (factor != 0 && value > (UINT64_MAX - add) / factor) return saturated;
    return value * factor + add;
}

static int DigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A whole number in base 2, 8 or 16 from position at, up to the first
// character that is not a digit of that base.
static uint64_t ReadBasedNumber(const std::string& text, size_t at, int base)
{
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        int digit = DigitValue(static_cast<unsigned char>(text[at]));
        if (digit >= base) break;
        value = SaturatingMultiplyAdd(value, base, digit);
    }
    return value;
}

static bool IsDigit(const std::string& text, size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// A decimal number as written: value = digits x 10^exponent, the digits
// without leading zeros (none at all for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

// Sign, digits with an optional point and fraction, an optional exponent
// after E or D. Stops at the first character that does not fit; zero when
// the text does not start with a number.
static Decimal ReadDecimalNumber(const std::string& text, size_t at)
{
    Decimal number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number.negative = text[at++] == '-';

    bool anyDigit = false;
    bool inFraction = false;
    for (;; ++at) {
        if (at < text.size() && text[at] == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!IsDigit(text, at)) break;
        anyDigit = true;
        if (!number.digits.empty() || text[at] != '0') number.digits.push_back(text[at]);
        if (inFraction) --number.exponent;
    }
    if (!anyDigit) return Decimal{};

    unsigned char mark = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    if (mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
        size_t next = at + 1;
        bool negativeExponent = false;
        if (next < text.size() && (text[next] == '+' || text[next] == '-')) negativeExponent = text[next++] == '-';
        // Bounded far beyond any line's length, so the sums below stay exact.
        const int64_t limit = 1000000000000000;
        int64_t written = 0;
        for (; IsDigit(text, next); ++next)
            if (written < limit) written = written * 10 + (text[next] - '0');
        number.exponent += negativeExponent ? -written : written;
    }
    return number;
}

// digits x factor, in place, as decimal digits.
static void MultiplyDigits(std::string& digits, unsigned factor)
{
    if (digits.empty() || factor == 1) return;
    if (factor == 0) {
        digits.clear();
        return;
    }
    uint64_t carry = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        uint64_t product = static_cast<uint64_t>(digits[i] - '0') * factor + carry;
        digits[i] = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    std::string front;
    for (; carry > 0; carry /= 10)
        front.insert(front.begin(), static_cast<char>('0' + carry % 10));
    digits.insert(0, front);
}

// The integer nearest to the decimal, a value exactly halfway going to the
// even neighbour, as a magnitude (saturated).
static uint64_t RoundHalfToEven(const Decimal& number)
{
    const int64_t count = static_cast<int64_t>(number.digits.size());
    const int64_t whole = count + number.exponent;  // digits before the point
    if (count == 0 || whole < 0) return 0;          // zero, or below 0.1
    if (whole > 20) return saturated;               // at least 10^20, beyond 64 bits

    uint64_t magnitude = 0;
    for (int64_t i = 0; i < whole; ++i)
        magnitude = SaturatingMultiplyAdd(magnitude, 10, i < count ? number.digits[i] - '0' : 0);
    if (whole >= count) return magnitude;

    char first = number.digits[whole];
    bool moreThanHalf = first > '5' ||
                        (first == '5' && number.digits.find_first_not_of('0', whole + 1) != std::string::npos);
    bool half = first == '5' && !moreThanHalf;
    if (moreThanHalf || (half && magnitude % 2 == 1)) magnitude = SaturatingMultiplyAdd(magnitude, 1, 1);
    return magnitude;
}

// A signed magnitude clamped to the range of intptr_t.
static intptr_t Clamp(bool negative, uint64_t magnitude)
{
    const uint64_t top = static_cast<uint64_t>(INTPTR_MAX);
    if (!negative) return magnitude > top ? INTPTR_MAX : static_cast<intptr_t>(magnitude);
    if (magnitude > top) return INTPTR_MIN;
    return -static_cast<intptr_t>(magnitude);
}

intptr_t ReadTextNumber(const std::string& line, int multiplier)
{
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return 0;

    const bool negativeFactor = multiplier < 0;
    const unsigned factor = negativeFactor ? 0u - static_cast<unsigned>(multiplier) : static_cast<unsigned>(multiplier);
    if (line[at] == '&' && line.size() - at >= 2) {
        unsigned char kind = static_cast<unsigned char>(line[at + 1]);
        uint64_t value;
        if (kind == 'H' || kind == 'h')
            value = ReadBasedNumber(line, at + 2, 16);
        else if (kind == 'B' || kind == 'b')
            value = ReadBasedNumber(line, at + 2, 2);
        else if (kind == 'O' || kind == 'o')
            value = ReadBasedNumber(line, at + 2, 8);
        else
            value = ReadBasedNumber(line, at + 1, 8);
        return Clamp(negativeFactor, SaturatingMultiplyAdd(value, factor, 0));
    }
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0) return 0;

    Decimal number = ReadDecimalNumber(line, at);
    // Already 10^20 or more: beyond every clamp limit, whatever the factor.
    if (factor != 0 && !number.digits.empty() && static_cast<int64_t>(number.digits.size()) + number.exponent > 20)
        return Clamp(number.negative != negativeFactor, saturated);
    MultiplyDigits(number.digits, factor);
    return Clamp(number.negative != negativeFactor, RoundHalfToEven(number));
}

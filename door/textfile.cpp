// Line and number reading of small text files, shared by the dropfile
// readers and the high-score file. The files come from outside (a BBS, a
// sysop's editor, another node), so any bytes at all must read safely.
#include "door/textfile.h"

#include <math.h>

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

namespace {

// Values are built in long double: its 64-bit mantissa on x86-64 keeps every
// 64-bit integer exact, and on the 32-bit targets intptr_t is narrower still.
// Far beyond the clamp limits a value only has to stay large, not exact.
const long double hugeValue = 0x1p80L;

int DigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A whole number in base 2, 8 or 16 from position at, up to the first
// character that is not a digit of that base.
long double ReadBasedNumber(const std::string& text, size_t at, int base)
{
    long double value = 0;
    for (; at < text.size(); ++at) {
        int digit = DigitValue(static_cast<unsigned char>(text[at]));
        if (digit >= base) break;
        if (value < hugeValue) value = value * base + digit;
    }
    return value;
}

bool IsDigit(const std::string& text, size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Sign, digits with an optional point and fraction, an optional exponent
// after E or D. Stops at the first character that does not fit; 0 when the
// text does not start with a number.
long double ReadDecimalNumber(const std::string& text, size_t at)
{
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    // The digits as one integer (the first 19 significant ones are kept,
    // which is all that long double can hold) and a power of ten.
    long double mantissa = 0;
    int64_t exponent = 0;
    int kept = 0;
    bool anyDigit = false;
    bool inFraction = false;
    for (;; ++at) {
        if (at < text.size() && text[at] == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!IsDigit(text, at)) break;
        anyDigit = true;
        int digit = text[at] - '0';
        if (kept < 19) {
            if (mantissa > 0 || digit > 0) ++kept;
            mantissa = mantissa * 10 + digit;
            if (inFraction) --exponent;
        } else if (!inFraction) {
            ++exponent;  // a digit too many to keep, before the point
        }
    }
    if (!anyDigit) return 0;

    unsigned char mark = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    if (mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
        size_t next = at + 1;
        bool negativeExponent = false;
        if (next < text.size() && (text[next] == '+' || text[next] == '-'))
            negativeExponent = text[next++] == '-';
        if (IsDigit(text, next)) {
            int64_t written = 0;
            for (; IsDigit(text, next); ++next)
                if (written < 100000) written = written * 10 + (text[next] - '0');
            exponent += negativeExponent ? -written : written;
        }
    }

    long double value = 0;
    if (mantissa != 0) {
        // Bounded so the power is inf or 0 at worst, never a NaN.
        if (exponent > 10000) exponent = 10000;
        if (exponent < -10000) exponent = -10000;
        long double scale = powl(10.0L, static_cast<long double>(exponent < 0 ? -exponent : exponent));
        value = exponent < 0 ? mantissa / scale : mantissa * scale;
    }
    return negative ? -value : value;
}

// Round to nearest, a value exactly halfway to the even neighbour, then
// clamp to the range of intptr_t.
intptr_t RoundAndClamp(long double value)
{
    if (isnan(value)) return 0;
    long double whole = floorl(value);
    long double rest = value - whole;
    if (rest > 0.5L || (rest == 0.5L && fmodl(whole, 2.0L) != 0)) whole += 1;
    const long double top = static_cast<long double>(INTPTR_MAX) + 1.0L;  // 2^63 or 2^31, exact
    if (whole >= top) return INTPTR_MAX;
    if (whole < -top) return INTPTR_MIN;
    return static_cast<intptr_t>(whole);
}

}  // namespace

intptr_t ReadTextNumber(const std::string& line, int multiplier)
{
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return 0;

    long double value;
    if (line[at] == '&' && line.size() - at >= 2) {
        unsigned char kind = static_cast<unsigned char>(line[at + 1]);
        if (kind == 'H' || kind == 'h')
            value = ReadBasedNumber(line, at + 2, 16);
        else if (kind == 'B' || kind == 'b')
            value = ReadBasedNumber(line, at + 2, 2);
        else if (kind == 'O' || kind == 'o')
            value = ReadBasedNumber(line, at + 2, 8);
        else
            value = ReadBasedNumber(line, at + 1, 8);
    } else if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0) {
        value = 0;
    } else {
        value = ReadDecimalNumber(line, at);
    }
    return RoundAndClamp(value * multiplier);
}

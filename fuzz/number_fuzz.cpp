// Number reading (the numeric lines of the dropfiles, the scores of
// scores.dat): the first byte chooses the multiplier (1, or 60 for a time
// in minutes), the rest is the line. The result must equal the number read
// by the rules and worked out exactly here, in 128-bit integers, wherever
// the number's digits fit them; elsewhere only its sign and saturation are
// checked.
#include "door/textfile.h"
#include "fuzz/fuzz_common.h"

namespace {

using Wide = unsigned __int128;
const Wide saturated = static_cast<Wide>(1) << 100;  // far beyond every intptr_t

Wide Capped(Wide value)
{
    return value > saturated ? saturated : value;
}

intptr_t Clamped(bool negative, Wide magnitude)
{
    const Wide top = static_cast<Wide>(INTPTR_MAX);
    if (!negative) return magnitude > top ? INTPTR_MAX : static_cast<intptr_t>(magnitude);
    if (magnitude > top + 1) return INTPTR_MIN;
    return static_cast<intptr_t>(-static_cast<__int128>(magnitude));
}

int Digit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// &H, &B, &O and & octal: digits of the base up to the first that is not.
Wide BasedValue(const std::string& text, size_t at, int base)
{
    Wide value = 0;
    for (; at < text.size() && Digit(static_cast<unsigned char>(text[at])) < base; ++at)
        value = Capped(value * base + Digit(static_cast<unsigned char>(text[at])));
    return value;
}

bool IsDigitAt(const std::string& text, size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The reference reading. known is false where the exact value is beyond
// what is worked out here; then sign and size are still given.
struct Reading {
    bool known = true;
    intptr_t value = 0;
    bool negative = false;
    bool huge = false;  // at least 10^21 before the multiplier
};

Reading ReferenceNumber(const std::string& line, unsigned multiplier)
{
    Reading reading;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return reading;
    if (line[at] == '&' && line.size() - at >= 2) {
        char kind = line[at + 1];
        Wide value = kind == 'H' || kind == 'h' ? BasedValue(line, at + 2, 16)
                   : kind == 'B' || kind == 'b' ? BasedValue(line, at + 2, 2)
                   : kind == 'O' || kind == 'o' ? BasedValue(line, at + 2, 8)
                   : BasedValue(line, at + 1, 8);
        reading.value = Clamped(false, Capped(value * multiplier));
        return reading;
    }
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0) return reading;

    if (at < line.size() && (line[at] == '+' || line[at] == '-')) reading.negative = line[at++] == '-';
    std::string digits;  // integer and fraction digits together
    int64_t exponent = 0;
    bool anyDigit = false;
    bool point = false;
    for (;; ++at) {
        if (at < line.size() && line[at] == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigitAt(line, at)) break;
        anyDigit = true;
        digits.push_back(line[at]);
        if (point) --exponent;
    }
    if (!anyDigit) return Reading{};
    if (at < line.size() && (line[at] == 'E' || line[at] == 'e' || line[at] == 'D' || line[at] == 'd')) {
        size_t next = at + 1;
        bool negativeExponent = false;
        if (next < line.size() && (line[next] == '+' || line[next] == '-')) negativeExponent = line[next++] == '-';
        int64_t written = 0;
        for (; IsDigitAt(line, next); ++next)
            if (written < 1000000000) written = written * 10 + (line[next] - '0');
        exponent += negativeExponent ? -written : written;
    }
    // digits x 10^exponent, without the zeros that change nothing.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        reading.negative = false;
        return reading;  // zero
    }
    digits.erase(0, first);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    const int64_t wholeDigits = static_cast<int64_t>(digits.size()) + exponent;
    if (wholeDigits >= 22) {  // at least 10^21
        reading.huge = true;
        reading.value = reading.negative ? INTPTR_MIN : INTPTR_MAX;
        return reading;
    }
    if (wholeDigits <= -3) {  // below 0.001: below a half even times 60
        reading.negative = false;
        return reading;
    }
    if (digits.size() > 30 || exponent < -30) {
        reading.known = false;
        return reading;
    }
    Wide mantissa = 0;
    for (char d : digits) mantissa = mantissa * 10 + (d - '0');
    mantissa *= multiplier;
    Wide magnitude;
    if (exponent >= 0) {
        magnitude = mantissa;
        for (int64_t i = 0; i < exponent; ++i) magnitude = Capped(magnitude * 10);
    } else {
        Wide divisor = 1;
        for (int64_t i = 0; i < -exponent; ++i) divisor *= 10;
        magnitude = mantissa / divisor;
        Wide rest = mantissa % divisor;
        // Half to even: 2.5 gives 2, 3.5 gives 4.
        if (2 * rest > divisor || (2 * rest == divisor && magnitude % 2 == 1)) ++magnitude;
    }
    reading.value = Clamped(reading.negative, Capped(magnitude));
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned multiplier = data[0] % 2 == 0 ? 1 : 60;
    std::string line = InputBytes(data + 1, size - 1);
    intptr_t value = ReadTextNumber(line, static_cast<int>(multiplier));
    Reading expected = ReferenceNumber(line, multiplier);
    if (expected.known) {
        FUZZ_CHECK(value == expected.value);
    } else {
        FUZZ_CHECK(expected.negative ? value <= 0 : value >= 0);
    }
    // Blanks before the number change nothing.
    FUZZ_CHECK(ReadTextNumber("  " + line, static_cast<int>(multiplier)) == value);
    return 0;
}

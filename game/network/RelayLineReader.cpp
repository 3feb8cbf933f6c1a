#include "game/network/RelayLineReader.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Game {

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The midpoint between FLT_MAX (2^128 - 2^104) and 2^128: doubles from here
// on round to a float infinity.
constexpr double kFloatRoundsToInfinity = 0x1p128 - 0x1p103;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// isspace in the C locale, which strtol skips.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Appends the run of decimal digits at `s` to `value` (wrapping past 19 of
// them); returns the first byte after it.
const char* AddDigits(const char* s, const char* end, std::uint64_t& value) {
    for (; s < end; ++s) {
        const unsigned digit = static_cast<unsigned char>(*s) - unsigned{'0'};
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    return s;
}

// A plain decimal (sign, digits, point, exponent) whose digits make an integer
// of at most 2^53 and whose power of ten is within 1e22: both are exact
// doubles, so one multiplication or division rounds exactly as strtod does.
// Anything else (hex, inf, nan, more than 19 digits, long mantissas, large
// exponents, no digits) is left to strtod.
bool ReadPlainDecimal(const char* p, const char* end, double& out) {
    const char* s = p;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (s < end && *s == '0' && s + 1 < end && (s[1] == 'x' || s[1] == 'X')) return false;
    // The digits run without a test each: 19 fit in 64 bits, and a longer run
    // (whose sum may wrap) is refused below.
    std::uint64_t mantissa = 0;
    const char* const whole = s;
    s = AddDigits(s, end, mantissa);
    std::ptrdiff_t digits = s - whole;
    std::ptrdiff_t fractionDigits = 0;
    if (s < end && *s == '.') {
        const char* const fraction = ++s;
        s = AddDigits(s, end, mantissa);
        fractionDigits = s - fraction;
        digits += fractionDigits;
    }
    if (digits == 0 || digits > 19) return false;
    int scale = -static_cast<int>(fractionDigits);
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* t = s + 1;
        bool negativeExponent = false;
        if (t < end && (*t == '+' || *t == '-')) {
            negativeExponent = *t == '-';
            ++t;
        }
        // Without a digit the 'e' is not part of the number.
        if (t < end && IsDigit(*t)) {
            int exponent = 0;
            for (; t < end && IsDigit(*t); ++t)
                if (exponent < 100000) exponent = exponent * 10 + (*t - '0');
            scale += negativeExponent ? -exponent : exponent;
        }
    }
    if (mantissa == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    if (mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
    out = negative ? -value : value;
    return true;
}

// A decimal integer as sscanf's "%d" reads it (blanks, a sign, digits); one
// beyond int range counts as unreadable.
bool ReadInt(const char*& p, const char* end, int& out) {
    const char* s = p;
    while (s < end && IsSpace(*s)) ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    if (s >= end || !IsDigit(*s)) return false;
    std::int64_t value = 0;
    for (; s < end && IsDigit(*s); ++s) {
        value = value * 10 + (*s - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    p = s;
    return true;
}

// Three integers separated by commas right at `p`.
void ReadColor(const char* p, const char* end, glm::vec3& out) {
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p >= end || *p != ',') return;
            ++p;
        }
        if (!ReadInt(p, end, rgb[i])) return;
    }
    out = glm::vec3(static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
                    static_cast<float>(rgb[2]) / 255.0f);
}

// The text after a string key's search text up to the next double quote.
void ReadString(const char* begin, const char* end, std::string_view& out) {
    if (begin >= end) return;
    const void* quote = std::memchr(begin, '"', static_cast<std::size_t>(end - begin));
    if (!quote) return;
    out = std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(quote) - begin));
}

float ReadFloat(const char* key, std::size_t keyLength, const char* end) {
    double value = 0.0;
    if (key) RelayLineReader::ReadNumber(key + keyLength, end, value);
    return static_cast<float>(value);
}

}  // namespace

RelayLineReader::Kind RelayLineReader::Classify(std::string_view line) {
    // Every test looks for "t":"?" with one type letter; 't' is rare enough
    // in relay lines to search for it alone.
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    bool leave = false;
    bool snapshot = false;
    for (const char* t = begin; t < end;) {
        t = static_cast<const char*>(std::memchr(t, 't', static_cast<std::size_t>(end - t)));
        if (!t || end - t < 6) break;
        if (t > begin && t[-1] == '"' && t[1] == '"' && t[2] == ':' && t[3] == '"' && t[5] == '"') {
            switch (t[4]) {
                case 'p':
                case 'j': return Kind::Update;
                case 'l': leave = true; break;
                case 's': snapshot = true; break;
                default: break;
            }
        }
        ++t;
    }
    if (leave) return Kind::Leave;
    return snapshot ? Kind::Snapshot : Kind::Ignored;
}

bool RelayLineReader::ReadNumber(const char* p, const char* end, double& out) {
    if (p >= end) return false;
    const char c = *p;
    if (!(IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
    double value = 0.0;
    if (!ReadPlainDecimal(p, end, value)) value = std::strtod(p, nullptr);
    // Infinities, NaN and values that round to a float infinity would poison
    // the world. Rounding to nearest gives FLT_MAX below the midpoint between
    // FLT_MAX and 2^128, and a tie rounds to even, the infinity. The test comes
    // before any conversion: converting a double beyond float range is undefined.
    if (!(std::fabs(value) < kFloatRoundsToInfinity)) return false;
    out = value;
    return true;
}

RemoteRecord RelayLineReader::Fill(const Keys& keys, const char* end) {
    RemoteRecord record;
    if (keys.id) ReadString(keys.id + 6, end, record.id);
    if (keys.name) ReadString(keys.name + 5, end, record.name);
    // The bracket form decides when present; the join line writes none.
    if (keys.colorBracket) {
        ReadColor(keys.colorBracket + 5, end, record.color);
    } else if (keys.color) {
        ReadColor(keys.color + 4, end, record.color);
    }
    record.position = glm::vec3(ReadFloat(keys.x, 4, end), ReadFloat(keys.y, 4, end), ReadFloat(keys.z, 4, end));
    record.yaw = ReadFloat(keys.yaw, 6, end);
    return record;
}

template <RelayLineReader::Scan S>
RemoteRecord RelayLineReader::ReadRecord(std::string_view text) {
    const char* const end = text.data() + text.size();
    Keys keys;
    const char* p = text.data();
    for (; end - p >= kChunk && keys.missing > 0; p += kChunk)
        for (std::uint32_t mask = SpecialBytes<S>(p, false); mask != 0; mask &= mask - 1)
            AtQuote(keys, p + std::countr_zero(mask), end);
    for (; p < end && keys.missing > 0; ++p)
        if (*p == '"') AtQuote(keys, p, end);
    return Fill(keys, end);
}

template RemoteRecord RelayLineReader::ReadRecord<RelayLineReader::Scan::Plain>(std::string_view);
#if defined(__SSE2__)
template RemoteRecord RelayLineReader::ReadRecord<RelayLineReader::Scan::Sse2>(std::string_view);
#endif

std::string_view RelayLineReader::ReadId(std::string_view text) {
    const char* const end = text.data() + text.size();
    std::string_view id;
    for (const char* p = text.data(); p + 6 <= end; ++p) {
        if (p[0] == '"' && p[1] == 'i' && p[2] == 'd' && p[3] == '"' && p[4] == ':' && p[5] == '"') {
            ReadString(p + 6, end, id);
            break;
        }
    }
    return id;
}

}  // namespace Game

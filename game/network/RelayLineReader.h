#pragma once

#include "game/network/RemoteTable.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Game {

// Reads relay lines the way the protocol fixes it: every key is found by its
// first occurrence anywhere in the text (inside another string too), numbers
// are read as strtod reads them, a snapshot's records are its outermost brace
// pairs. One pass over the text finds every key at once; plain decimals are
// converted without strtod, everything else falls back to it.
//
// Every text given here must be followed in memory by a byte that cannot
// continue a number: the terminating zero of a std::string, or the line feed
// that ended the line.
class RelayLineReader {
public:
    enum class Kind { Ignored, Update, Leave, Snapshot };

    // How the text is searched for quotes and braces, 16 bytes at a time: SSE2
    // compares where the target has them (every x86-64 does), plain byte tests
    // elsewhere. Both are built wherever SSE2 is, so that the tests hold each
    // to the other; the reader uses the native one.
    enum class Scan { Plain, Sse2 };
#if defined(__SSE2__)
    static constexpr Scan kNativeScan = Scan::Sse2;
#else
    static constexpr Scan kNativeScan = Scan::Plain;
#endif

    // What the line's type tests decide: "p" or "j" anywhere wins, then "l",
    // then "s".
    static Kind Classify(std::string_view line);

    // The record of one text: the defaults for what is missing or unreadable.
    template <Scan S = kNativeScan>
    static RemoteRecord ReadRecord(std::string_view text);

    // The value of the first "id" string, or an empty view.
    static std::string_view ReadId(std::string_view text);

    // Calls `take(record)` with the record of every outermost object of a
    // snapshot line, in order, while it returns true.
    template <Scan S = kNativeScan, typename Take>
    static void EachObject(std::string_view line, Take take);

    // A number as the protocol reads it from `p` (just after a key's colon):
    // false, leaving `out`, when there is no number there or it does not round
    // to a finite float.
    static bool ReadNumber(const char* p, const char* end, double& out);

private:
    // First occurrence of each key's search text, null when absent.
    struct Keys {
        const char* id = nullptr;
        const char* name = nullptr;
        const char* colorBracket = nullptr;
        const char* color = nullptr;
        const char* x = nullptr;
        const char* y = nullptr;
        const char* z = nullptr;
        const char* yaw = nullptr;
        int missing = 7;  // of id, name, colorBracket, x, y, z, yaw
    };
    // Inline, like the scan: it runs at nearly every quote of a snapshot line.
    static void AtQuote(Keys& keys, const char* quote, const char* end);
    // Bit i set when p[i] is a double quote (or, with braces, a brace), for the
    // kChunk bytes at p. Inline: it runs once per 16 bytes of a snapshot line.
    static constexpr std::ptrdiff_t kChunk = 16;
    template <Scan S>
    static std::uint32_t SpecialBytes(const char* p, bool braces);
    static RemoteRecord Fill(const Keys& keys, const char* end);
};

inline void RelayLineReader::AtQuote(Keys& keys, const char* q, const char* end) {
    const std::ptrdiff_t left = end - q;
    if (left < 4) return;
    // Each key counts once, at its first place.
    auto take = [&keys, q](const char*& key) {
        if (key) return;
        key = q;
        --keys.missing;
    };
    const bool oneLetterKey = q[2] == '"' && q[3] == ':';
    switch (q[1]) {
        case 'i':
            if (left >= 6 && q[2] == 'd' && q[3] == '"' && q[4] == ':' && q[5] == '"') take(keys.id);
            break;
        case 'n':
            if (left >= 5 && q[2] == '"' && q[3] == ':' && q[4] == '"') take(keys.name);
            break;
        case 'c':
            if (oneLetterKey) {
                if (!keys.color) keys.color = q;
                if (left >= 5 && q[4] == '[') take(keys.colorBracket);
            }
            break;
        case 'x':
            if (oneLetterKey) take(keys.x);
            break;
        case 'y':
            if (oneLetterKey) {
                take(keys.y);
            } else if (left >= 6 && q[2] == 'a' && q[3] == 'w' && q[4] == '"' && q[5] == ':') {
                take(keys.yaw);
            }
            break;
        case 'z':
            if (oneLetterKey) take(keys.z);
            break;
        default: break;
    }
}

template <RelayLineReader::Scan S>
std::uint32_t RelayLineReader::SpecialBytes(const char* p, bool braces) {
    if constexpr (S == Scan::Sse2) {
#if defined(__SSE2__)
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
        if (braces)
            hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('{')),
                                                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8('}'))));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
#else
        static_assert(S != Scan::Sse2, "the SSE2 scan needs a target with SSE2");
#endif
    } else {
        std::uint32_t mask = 0;
        for (int i = 0; i < kChunk; ++i)
            if (p[i] == '"' || (braces && (p[i] == '{' || p[i] == '}'))) mask |= 1u << i;
        return mask;
    }
}

template <RelayLineReader::Scan S, typename Take>
void RelayLineReader::EachObject(std::string_view line, Take take) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    long depth = 0;
    const char* start = nullptr;
    Keys keys;
    // Visits the quotes and braces in order; false once `take` has had enough.
    auto visit = [&](const char* p) {
        const char c = *p;
        if (c == '"') {
            if (start && keys.missing > 0) AtQuote(keys, p, end);
        } else if (c == '{') {
            if (depth == 0) {
                start = p;
                keys = Keys();
            }
            ++depth;
        } else if (c == '}') {
            --depth;
            if (depth == 0 && start) {
                if (!take(Fill(keys, p + 1))) return false;
                start = nullptr;
            }
        }
        return true;
    };
    const char* p = begin;
    for (; end - p >= kChunk; p += kChunk)
        for (std::uint32_t mask = SpecialBytes<S>(p, true); mask != 0; mask &= mask - 1)
            if (!visit(p + std::countr_zero(mask))) return;
    for (; p < end; ++p)
        if (!visit(p)) return;
}

}  // namespace Game

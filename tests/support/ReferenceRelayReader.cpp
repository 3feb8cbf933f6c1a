/*
 * Applies relay text to a table of remote players by searching for literal key patterns, without a
 * JSON parser. OnTextFrame cuts a frame into lines and HandleLine picks the kind of line by its
 * "t" marker: p and j update or append an entry, l removes by id, s rebuilds the table. Entries
 * with an empty id, the reader's own id or overlong texts are not stored, and the table does not
 * grow past bound. TableDifference then compares two such tables and words the first mismatch with
 * Describe and Printable.
 */
#include "tests/support/ReferenceRelayReader.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace TestSupport {

namespace {

double NowSeconds() { return static_cast<double>(Platform::TickCount64()) / 1000.0; }

// Moves p past the number on success and leaves p and out alone on failure. The range test matters
// where long is wider than int: 2147483648 parses as a long but is refused here.
bool ReadInt(const char*& p, int& out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    p = end;
    return true;
}

// A record with a longer id or name never enters the table.
bool ShortTexts(const Game::RemotePlayer& r) { return r.id.size() <= 256 && r.name.size() <= 256; }

// Comparing bytes makes two NaNs with the same bits equal, which == would not.
bool SameBits(const glm::vec3& a, const glm::vec3& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

std::string Describe(const Game::RemotePlayer& r) {
    std::ostringstream out;
    // Nine significant digits tell any two different floats apart, so a mismatch in the last bit
    // still shows in the message.
    out.precision(9);
    out << "{id \"" << Printable(r.id) << "\" name \"" << Printable(r.name) << "\" color " << r.color.r << ","
        << r.color.g << "," << r.color.b << " position " << r.position.x << "," << r.position.y << ","
        << r.position.z << " yaw " << r.yaw << " lastSeen " << r.lastSeen << "}";
    return out.str();
}

}  // namespace

std::string Printable(const std::string& line) {
    std::string out;
    // Unsigned, so that a byte such as 0xC3 prints as \xc3 and is not sign-extended to a negative
    // int first.
    for (unsigned char c : line) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string TableDifference(const std::vector<Game::RemotePlayer>& expected,
                            const std::vector<Game::RemotePlayer>& actual) {
    std::ostringstream out;
    if (expected.size() != actual.size()) {
        out << "expected " << expected.size() << " entries, got " << actual.size();
        return out.str();
    }
    // The sizes are equal from here on, so one index serves both tables.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Game::RemotePlayer& e = expected[i];
        const Game::RemotePlayer& a = actual[i];
        const bool same = e.id == a.id && e.name == a.name && SameBits(e.color, a.color) &&
                          SameBits(e.position, a.position) && std::memcmp(&e.yaw, &a.yaw, sizeof(float)) == 0 &&
                          a.lastSeen > 0.0;
        if (!same) {
            out << "entry " << i << ": expected " << Describe(e) << ", got " << Describe(a);
            return out.str();
        }
    }
    return std::string();
}

void ReferenceRelayReader::OnTextFrame(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // The last line needs no line feed: it runs to the end of the frame, and nothing is
        // carried over to the next one. "a\n\nb" gives the lines a and b.
        if (nl == std::string::npos) nl = text.size();
        if (nl > pos) HandleLine(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

void ReferenceRelayReader::HandleLine(const std::string& line) {
    using Game::RemotePlayer;
    if (line.empty()) return;

    // Takes the first match and knows no escapes: the value ends at the next quote, even one after
    // a backslash. Without a match or a closing quote, out keeps its value.
    auto findStringField = [](const std::string& text, const char* key, std::string& out) {
        std::string needle = std::string("\"") + key + "\":\"";
        std::size_t at = text.find(needle);
        if (at == std::string::npos) return;
        std::size_t begin = at + needle.size();
        if (begin >= text.size()) return;
        std::size_t quote = text.find('"', begin);
        if (quote == std::string::npos) return;
        out = text.substr(begin, quote - begin);
    };
    auto findNumberField = [](const std::string& text, const char* key, double& out) {
        std::string needle = std::string("\"") + key + "\":";
        std::size_t at = text.find(needle);
        if (at == std::string::npos) return;
        std::size_t begin = at + needle.size();
        if (begin >= text.size()) return;
        char c = text[begin];
        // Keeps out what strtod would otherwise accept, such as leading blanks or "inf". "-inf"
        // gets through here and is dropped by the finite test below.
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return;
        double value = std::strtod(text.c_str() + begin, nullptr);
        // Only values that round to a finite float: below the midpoint between
        // FLT_MAX and 2^128 (NaN fails the test too).
        if (!(std::fabs(value) < 0x1p128 - 0x1p103)) return;
        out = value;
    };
    auto findColorField = [](const std::string& text, const char* key, glm::vec3& out) {
        const std::string needle = std::string("\"") + key + "\":";
        std::size_t begin = std::string::npos;
        std::size_t at = text.find(needle + "[");
        // The bracketed form is searched in the whole text before the bare one, so "c":[1,2,3]
        // wins over an earlier "c":1,2,3.
        if (at != std::string::npos) {
            begin = at + needle.size() + 1;
        } else {
            at = text.find(needle);
            if (at == std::string::npos) return;
            begin = at + needle.size();
        }
        const char* p = text.c_str() + begin;
        int rgb[3];
        // All three numbers must be read before out is set, so "[10,20]" leaves the colour as it
        // was. Nothing is clamped: 255 becomes 1.0 and 510 becomes 2.0.
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (*p != ',') return;
                ++p;
            }
            if (!ReadInt(p, rgb[i])) return;
        }
        out = glm::vec3(static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
                        static_cast<float>(rgb[2]) / 255.0f);
    };
    auto readRecord = [&](const std::string& text) {
        RemotePlayer r;
        // Coordinates and yaw missing from the text, or refused by findNumberField, stay 0.
        double x = 0.0, y = 0.0, z = 0.0, yaw = 0.0;
        findStringField(text, "id", r.id);
        findStringField(text, "n", r.name);
        findColorField(text, "c", r.color);
        findNumberField(text, "x", x);
        findNumberField(text, "y", y);
        findNumberField(text, "z", z);
        findNumberField(text, "yaw", yaw);
        r.position = glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        r.yaw = static_cast<float>(yaw);
        return r;
    };

    // The markers are looked for anywhere in the line and in this order, so a line holding several
    // of them takes the first branch that matches.
    if (line.find("\"t\":\"p\"") != std::string::npos || line.find("\"t\":\"j\"") != std::string::npos) {
        RemotePlayer r = readRecord(line);
        if (r.id.empty() || r.id == ownId || !ShortTexts(r)) return;
        r.lastSeen = NowSeconds();
        // The search comes before the bound test so that known players still update when the table
        // is full. The whole entry is replaced: a field the line lacks goes back to its default
        // and does not keep its earlier value.
        for (RemotePlayer& existing : table) {
            if (existing.id == r.id) {
                existing = r;
                return;
            }
        }
        if (table.size() >= bound) return;
        table.push_back(r);
        return;
    }
    if (line.find("\"t\":\"l\"") != std::string::npos) {
        std::string leaving;
        findStringField(line, "id", leaving);
        if (leaving.empty()) return;
        // Removes all entries with this id, as a snapshot can leave duplicates; an update changes
        // just the first.
        std::erase_if(table, [&](const RemotePlayer& r) { return r.id == leaving; });
        return;
    }
    if (line.find("\"t\":\"s\"") != std::string::npos) {
        table.clear();
        long depth = 0;
        std::size_t start = std::string::npos;
        // Cuts out the outermost brace pairs and reads each as a record. In {"t":"s"}{"id":"a"}
        // the first pair has no id and drops out, and the second becomes an entry. Braces inside
        // quoted texts count too, and reading stops once the table holds bound entries.
        for (std::size_t i = 0; i < line.size() && table.size() < bound; ++i) {
            if (line[i] == '{') {
                if (depth == 0) start = i;
                ++depth;
            } else if (line[i] == '}') {
                --depth;
                if (depth == 0 && start != std::string::npos) {
                    RemotePlayer r = readRecord(line.substr(start, i - start + 1));
                    r.lastSeen = NowSeconds();
                    if (!r.id.empty() && r.id != ownId && ShortTexts(r)) table.push_back(r);
                    start = std::string::npos;
                }
            }
        }
    }
}

}  // namespace TestSupport

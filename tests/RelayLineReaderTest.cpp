#include "game/network/NetworkClient.h"
#include "game/network/RelayLineReader.h"
#include "tests/support/ReferenceRelayReader.h"
#include "tests/support/RelayScans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using Game::NetworkClient;
using Game::RelayLineReader;
using TestSupport::Printable;
using TestSupport::ReferenceRelayReader;
using TestSupport::ScanDifference;
using TestSupport::TableDifference;

namespace {

#if defined(__x86_64__)
// Where SSE2 is, the tests compare it with the plain scan; elsewhere the plain one is all there is.
static_assert(RelayLineReader::kNativeScan == RelayLineReader::Scan::Sse2);
#endif

// Given to the client and to the reference alike, so that both know which lines speak of the
// client itself. One case appends an x to it: an id that merely begins with the own id is a
// different player, so the comparison has to cover the full length.
const std::string kOwnId = "00c0ffee00c0ffee";

// Feeds the same lines to the client (one HandleLine each, and again as one
// text frame) and to the reference reader, comparing the tables after each;
// each line is read with the plain scan too, which must find the same records.
void ExpectSameAsReference(const std::vector<std::string>& lines,
                           std::size_t bound = NetworkClient::kMaxRemotePlayers) {
    NetworkClient client;
    client.id = kOwnId;
    client.remotes = Game::RemoteTable(bound);
    ReferenceRelayReader reference(kOwnId, bound);
    for (const std::string& line : lines) {
        const std::string scans = ScanDifference(line);
        ASSERT_TRUE(scans.empty()) << "line \"" << Printable(line) << "\": " << scans;
        client.HandleLine(line);
        reference.HandleLine(line);
        const std::string diff = TableDifference(reference.table, client.SnapshotRemotes());
        ASSERT_TRUE(diff.empty()) << "after line \"" << Printable(line) << "\": " << diff;
    }
    NetworkClient framed;
    framed.id = kOwnId;
    framed.remotes = Game::RemoteTable(bound);
    ReferenceRelayReader framedReference(kOwnId, bound);
    std::string frame;
    for (const std::string& line : lines) frame += line + "\n";
    framed.OnTextFrame(frame);
    framedReference.OnTextFrame(frame);
    const std::string diff = TableDifference(framedReference.table, framed.SnapshotRemotes());
    EXPECT_TRUE(diff.empty()) << "as one frame \"" << Printable(frame) << "\": " << diff;
}

// A literal with its zero bytes.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, so N - 1 drops that one and keeps those inside: "a\0b"
    // has N = 4 and gives three characters. Building the string from the pointer alone would stop
    // at the first zero.
    return std::string(text, N - 1);
}

// Wraps one or more fields in an update for player a: the field "x":1 becomes
// {"t":"p","id":"a","x":1}.
std::string Position(const std::string& field) { return "{\"t\":\"p\",\"id\":\"a\"," + field + "}"; }

TEST(RelayLineReader, NumbersReadAsStrtodReadsThem) {
    const char* numbers[] = {
        "0", "-0", "+0", "-0.0e5", "0e99999", "1", "12.345", "-7.5", "1.000", ".5", "-.5", "+.5e-3", "5.", "00012.5000",
        "1e", "1e+", "1E-3", "1e2", "1.5e3.2", "1.5p3", "e5", "E", ".", "-", "+", "-.", "+e5", ".e1",
        "0x1p3", "0X1.8p1", "-0x10", "0x", "0xg", "0x.8", "00x5", "0x1P-1074",
        "inf", "-infinity", "INF", "nan", "-nan", "nan(123)", "infinit", "in",
        "1e400", "-1e400", "1e39", "3.4028234663852886e38", "3.4028235e38", "3.40282357e38", "-3.4028234e38",
        "1e-400", "4.9e-324", "1e-45", "1.4e-45", "0.1", "0.3", "0.7", "2.675", "1.7976931348623157e308",
        "123456789012345", "1234567890123456", "123456789012345678", "9007199254740993", "999999999999999e22",
        "1e22", "1e23", "9e22", "1.0000000000000000000001", "0.000000000000000000000001", "123.456e-20",
        "1_000", "1,5", "12345678901234567890.5e-10", "0.00000000000000000000000000000000001e35",
        "100000000000000000000000", "1e-22", "1e-23", "7e-23", "3.14159265358979323846", "-0.000",
        "1e0000000000000000000000001", "1e-0000000000000000000000001", "1.e5", "-1.E-5", "1ee5", "1e--5",
        // About the exact-integer bound of the quick path (2^53) and its 19-digit run.
        "9007199254740992", "9007199254740992e-22", "900719925474099.3", "-9007199254.740993e3",
        "1234567890123456789", "12345678901234567890", "0000000000000000001.5", "0.000000000000000000000",
        "18446744073709551616", "184467440737095516.17"};
    std::vector<std::string> lines;
    for (const char* n : numbers) {
        lines.push_back(Position("\"x\":" + std::string(n) + ",\"y\":" + n + "}"));
        // Right before a snapshot object's closing brace, and at the very end of a line.
        lines.push_back("{\"t\":\"s\"}{\"id\":\"b\",\"yaw\":" + std::string(n) + "}{\"id\":\"c\",\"z\":" + n + "}");
        lines.push_back("{\"t\":\"p\",\"id\":\"d\",\"z\":" + std::string(n));
    }
    ExpectSameAsReference(lines);
}

TEST(RelayLineReader, ReadNumberAgreesWithStrtodOnManyDecimals) {
    // The seed is fixed and the values are cut down with %, since the output of the standard
    // distributions differs between libraries. Each run therefore tries the same numbers.
    std::mt19937_64 rng(7);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t digits = rng() % 10000000000000000ull;
        const int point = static_cast<int>(rng() % 18);
        // The cast comes before the subtraction: in unsigned arithmetic, a remainder below 30
        // would wrap instead of giving a negative exponent. The range is -30 to 30.
        const int exponent = static_cast<int>(rng() % 61) - 30;
        std::string s = std::to_string(digits);
        // Here point is the number of digits after the decimal point: "12345" with 2 becomes
        // "123.45", and with 0 it becomes "12345.". When point is not below the digit count the
        // text stays an integer, so a digit always comes first.
        if (point < static_cast<int>(s.size())) s.insert(s.size() - static_cast<std::size_t>(point), ".");
        if (rng() % 3 == 0) s += "e" + std::to_string(exponent);
        if (rng() % 2) s = "-" + s;
        // The longest text, a sign, 16 digits, a point and an exponent such as e-30, fits the
        // buffer easily. Nothing is cut off, and text + s.size() is the true end for ReadNumber,
        // while strtod stops at the closing zero.
        std::snprintf(text, sizeof(text), "%s", s.c_str());
        double expected = std::strtod(text, nullptr);
        double got = 12345.0;
        const bool read = RelayLineReader::ReadNumber(text, text + s.size(), got);
        // Read when it rounds to a finite float: below the midpoint of FLT_MAX and 2^128.
        const bool inRange = std::fabs(expected) < 0x1p128 - 0x1p103;
        // Both outcomes occur: 16 digits with e30 come to about 1e46, far above the largest float,
        // and must be refused.
        ASSERT_EQ(read, inRange) << text;
        if (read) {
            // Compares the bits, which is stricter than ==: a result one unit off in the last
            // place fails, and so would 0 in place of -0.
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << text << " read " << got;
        }
    }
}

// One row drives both halves of the test. The value is compared with the table even when read is
// false, so a refused row has to hold 0 there.
struct FloatLimitCase {
    const char* text;
    bool read;
    float value;  // when read
};

// At the top of float range: a double reads as the float it rounds to, and is
// refused (leaving the default 0) when that is an infinity.
TEST(RelayLineReader, NumbersAtTheFloatLimit) {
    const float max = std::numeric_limits<float>::max();  // 2^128 - 2^104 = 3.40282346638528859...e38
    // Rounding to nearest turns a double into FLT_MAX below the midpoint
    // 2^128 - 2^103 = 340282356779733661637539395458142568448 (3.40282356779...e38);
    // the midpoint itself ties to the even neighbour, 2^128, an infinity.
    const FloatLimitCase cases[] = {
        {"3.4028235e38", true, max},  // the usual printed form of FLT_MAX, a hair above it
        {"-3.4028235e38", true, -max},
        {"3.4028234663852886e38", true, max},
        {"3.40282356e38", true, max},
        {"0x1.fffffefffffffp+127", true, max},  // the last double below the midpoint
        {"3.4028233e38", true, std::nextafter(max, 0.0f)},
        {"3.4028236e38", false, 0},
        {"-3.4028236e38", false, 0},
        {"340282356779733661637539395458142568448", false, 0},  // the midpoint
        {"0x1.ffffffp+127", false, 0},
        // Below the midpoint in decimal, but the nearest double is the midpoint.
        {"340282356779733661637539395458142568447", false, 0},
        {"3.5e38", false, 0},
        {"1e39", false, 0},
        {"-1e39", false, 0},
        {"1e308", false, 0},
        {"1e309", false, 0},
        {"inf", false, 0},
        {"-infinity", false, 0},
        {"nan", false, 0},
        {"-nan", false, 0},
    };
    for (const FloatLimitCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // No row reads as 12.5, so finding it afterwards shows that a refused number left the
        // output alone.
        double number = 12.5;
        ASSERT_EQ(RelayLineReader::ReadNumber(text.c_str(), text.c_str() + text.size(), number), c.read);
        if (c.read) {
            // The cast does the rounding that the rows are about. 3.4028233e38 lies between
            // FLT_MAX and the float below it, about 3.40282326e38, and is nearer to the lower one.
            EXPECT_EQ(static_cast<float>(number), c.value);
        } else {
            EXPECT_EQ(number, 12.5);
        }

        // In a snapshot object and in a record update; a refused number leaves 0.
        NetworkClient client;
        // The client is new for each row, so a 0 in the table cannot be left over from an earlier
        // number. Here y and z carry the number and x is absent, which is why x is expected to be
        // 0.
        client.HandleLine("{\"t\":\"s\"}{\"id\":\"b\",\"y\":" + text + ",\"z\":" + text + "}");
        // Player a is not in the table yet, so this line appends it after b. The checks below rely
        // on that order: t[0] is b and t[1] is a.
        client.HandleLine(Position("\"x\":" + text + ",\"yaw\":" + text));
        const auto t = client.SnapshotRemotes();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].position, glm::vec3(0.0f, c.value, c.value));
        EXPECT_EQ(t[1].position, glm::vec3(c.value, 0.0f, 0.0f));
        EXPECT_EQ(t[1].yaw, c.value);
    }
}

TEST(RelayLineReader, StringsAndKeysFoundAnywhere) {
    // Many of these lines are not valid JSON on purpose: quotes are missing or misplaced, and keys
    // turn up inside values. In the line with \0005 the escape takes three octal digits, so it is
    // a zero byte followed by the character 5.
    ExpectSameAsReference({
        "{\"t\":\"p\",\"id\":\"a\",\"n\":\"Ann\",\"c\":[1,2,3],\"x\":1,\"y\":2,\"z\":3,\"yaw\":4}",
        // The first occurrence wins, even inside another value.
        "{\"t\":\"p\",\"n\":\"zz\"id\":\"inner\",\"id\":\"outer\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"n\":\"x\":5,\"y\":\"yaw\":6}",
        "{\"t\":\"p\",\"id\":\"a\",\"x\":1,\"x\":2,\"id\":\"b\"}",
        "{\"t\":\"p\",\"id\":\"\"id\":\"a\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"n\":\"\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"n\":\"",
        "{\"t\":\"p\",\"id\":\"a\",\"n\":\"unterminated",
        "{\"t\":\"p\",\"id\":\"",
        "{\"t\":\"p\",\"id\":\"e",
        "{\"t\":\"p\",\"id\":\"a\\\",\"n\":\"back\\slash\"}",
        "{\"t\":\"p\",\"id\":\"" + kOwnId + "\",\"x\":9}",
        "{\"t\":\"j\",\"id\":\"" + kOwnId + "x\",\"x\":9}",
        "{\"t\":\"p\",\"id\":\"a\",\"yaw\":1,\"ya\":2,\"yaw\":3}",
        "{\"t\":\"p\",\"id\":\"a\",\"\"y\":7}",
        "{\"t\":\"p\",\"id\":\"a\",\"x\" :1,\"y\": 2,\"z\":\"3\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"X\":1,\"ID\":\"b\"}",
        "\"t\":\"p\"\"id\":\"q\"\"x\":1",
        "{\"t\":\"p\",\"id\":\"a\",\"x\":1}\r",
        "{\"t\":\"p\",\"id\":\"cr\r\",\"x\":1}",
        Bytes("{\"t\":\"p\",\"id\":\"n\0ul\",\"n\":\"a\0b\",\"x\":1\0005,\"y\":2}"),
        Bytes("{\"t\":\"p\",\"id\":\"z\",\"x\":\0"),
    });
}

TEST(RelayLineReader, ColoursInBothForms) {
    // The large values sit at the edges of integer types. 2147483647 is the largest 32-bit int and
    // 2147483648 is one past it; 18446744073709551617 is 2^64 + 1 and would wrap to 1 in 64-bit
    // arithmetic, as would -18446744073709551615. A reader that let them wrap would show a
    // plausible colour.
    const char* colours[] = {
        "[1,2,3]", "1,2,3", "[255,128,0]", "51,127,255", "-127,0,254", "[ 10, 20, 30]", "\t10,\v20,\f30", "[10 ,20,30]",
        "[10,20]", "10,20", "[10,20,30", "[", "", "[,1,2]", "[+-5,1,2]", "[+5,-6,+7]", "[2147483647,-2147483648,0]",
        "[2147483648,0,0]", "[18446744073709551617,0,0]", "[-18446744073709551615,1,1]", "[-2147483649,0,0]", "[99999999999999999999,0,0]", "[0x10,1,2]", "[1.5,2,3]",
        "\"10,20,30\"", " [1,2,3]", "[1,2,3],\"c\":[4,5,6]", "1,2,3,\"c\":[4,5,6]", "1,2,3,\"c\":[4,5]",
        "[00012,0009,-0]", "1,2,3\",\"c\":7,8,9"};
    std::vector<std::string> lines;
    for (const char* c : colours) {
        // Each colour is tried before a closing brace, in two snapshot objects of which the second
        // is left open, and at the bare end of a line.
        lines.push_back(Position("\"c\":" + std::string(c)));
        lines.push_back("{\"t\":\"s\"}{\"id\":\"b\",\"c\":" + std::string(c) + "}{\"id\":\"c\",\"c\":" + c);
        lines.push_back("{\"t\":\"j\",\"id\":\"d\",\"c\":" + std::string(c));
    }
    ExpectSameAsReference(lines);
}

TEST(RelayLineReader, TypeTestsAndTableChanges) {
    // The lines form one sequence. The snapshot enters a twice, and the updates and leaves after
    // it act on what the earlier lines left, so a line added or moved changes what the later ones
    // test.
    ExpectSameAsReference({
        "{\"t\":\"s\"}{\"id\":\"a\"}{\"id\":\"b\"}{\"id\":\"a\",\"x\":1}{\"id\":\"c\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"x\":5}",  // the first of the two a's
        "{\"t\":\"l\",\"id\":\"a\"}",
        "{\"t\":\"p\",\"id\":\"a\",\"x\":6}",
        "{\"t\":\"l\",\"id\":\"nobody\"}",
        "{\"t\":\"l\",\"id\":\"\"}",
        "{\"t\":\"l\"}",
        "{\"t\":\"l\",\"t\":\"s\",\"id\":\"b\"}",    // leave wins over snapshot
        "{\"t\":\"s\",\"t\":\"l\"}{\"id\":\"q\"}",  // and over an earlier snapshot test
        "{\"t\":\"l\",\"id\":\"c\",\"t\":\"j\"}",   // a join test anywhere wins
        "{\"n\":\"\"t\":\"p\"\",\"id\":\"e\"}",     // inside a value too
        "{\"t\":\"t\":\"p\",\"id\":\"f\"}",
        "{\"t\":\"P\",\"id\":\"g\"}",
        "{\"t\" :\"p\",\"id\":\"g\"}",
        "t\":\"p\",\"id\":\"h\"",
        "{\"t\":\"p\"",
        "\"t\":\"p\"",
        "{\"t\":\"x\",\"id\":\"i\"}",
        "",
        "{\"t\":\"j\",\"id\":\"j\",\"n\":\"J\",\"c\":51,127,255}",
        "{\"t\":\"p\",\"id\":\"j\"}",
    });
}

TEST(RelayLineReader, SnapshotObjects) {
    // Objects are set apart by their braces, so these lines put braces before the type, double
    // them, leave them out at the end and place them inside names. A different cut gives a
    // different set of players or fields.
    ExpectSameAsReference({
        "{\"t\":\"s\"}",
        "{\"t\":\"s\"} {\"id\":\"a\",\"x\":1} {\"id\":\"b\"}",
        "{\"t\":\"s\",\"players\":[{\"id\":\"n1\",\"x\":1},{\"id\":\"n2\",\"x\":2}]}",
        "{\"t\":\"s\"}{\"id\":\"a\",\"n\":\"x}y\"}{\"id\":\"b\"}",
        "}}}{\"t\":\"s\"}{{{{\"id\":\"z\"",
        "}{\"t\":\"s\"}{\"id\":\"a\"}{{\"id\":\"b\"}}{\"id\":\"c\"}",
        "{\"t\":\"s\"}{\"id\":\"" + kOwnId + "\"}{\"id\":\"\"}{\"x\":1}{\"id\":\"d\"}",
        "{\"t\":\"s\"}{\"id\":\"a\",\"x\":1}{\"id\":\"a\",\"x\":2}",
        "{\"t\":\"s\"}{\"id\":\"a\",\"x\":}{\"id\":\"b\",\"n\":\"}",
        "{\"t\":\"s\"}{\"id\":\"a\"}5{\"id\":\"b\",\"x\":1}2",
        "{\"t\":\"s\"}{\"id\":\"x\"}{\"id\":\"y\",\"n\":\"{\"}{\"id\":\"w\"}}{\"id\":\"v\"}",
        "{\"t\":\"s\"}{\"id\":\"a\",\"c\":[1,2,3}{\"id\":\"b\",\"c\":[4,5,6]}",
        "{\"id\":\"first\"}{\"t\":\"s\"}",
        "{\"t\":\"s\"}{\"id\":\"a",
        "{\"t\":\"s\"}{\"id\":\"a\"",
        "{\"t\":\"s\"}{\"i\"d\":\"a\"}",
        "\"t\":\"s\"{\"id\":\"only\"}",
        Bytes("{\"t\":\"s\"}{\"id\":\"a\0\"}{\"id\":\"b\",\"x\":1\0}"),
    });
}

// Every byte value at every place of the first three 16-byte chunks, where it
// would start a key, open an object or close one: a scan that misses a quote
// or a brace at some place, or takes another byte for one, reads other records.
TEST(RelayLineReader, EveryByteAtEveryPlaceOfAChunk) {
    std::vector<std::string> lines;
    for (int value = 0; value < 256; ++value) {
        const char b = static_cast<char>(value);
        for (std::size_t at = 0; at < 48; ++at) {
            const std::string before(at, '-');
            lines.push_back(before + b + "id\":\"a\",\"x\":1,\"t\":\"p\"}");
            lines.push_back(before + b + "\"id\":\"b\",\"x\":2}{\"t\":\"s\"}");
            if (at > 0) lines.push_back("{" + before.substr(1) + b + "{\"id\":\"c\"}{\"t\":\"s\"}");
        }
    }
    ExpectSameAsReference(lines);
}

// The same table code with a bound of three, so that every way of meeting it is cheap to reach.
TEST(RelayLineReader, BoundMetAsTheReferenceMeetsIt) {
    // The first steps fill the three places with a, b and c, the client's own line taking none, so
    // d finds no room. The leave of b then frees a place for the next d. The texts of 256 and 257
    // characters lie on either side of the length limit.
    ExpectSameAsReference(
        {
            "{\"t\":\"j\",\"id\":\"a\"}",
            "{\"t\":\"p\",\"id\":\"b\"}",
            "{\"t\":\"p\",\"id\":\"" + kOwnId + "\"}",
            "{\"t\":\"p\",\"id\":\"c\",\"x\":1}",
            "{\"t\":\"p\",\"id\":\"d\",\"x\":1}",  // dropped
            "{\"t\":\"p\",\"id\":\"c\",\"x\":2}",  // still updated
            "{\"t\":\"l\",\"id\":\"b\"}",
            "{\"t\":\"p\",\"id\":\"d\",\"x\":3}",
            "{\"t\":\"s\"}{\"id\":\"" + kOwnId + "\"}{\"id\":\"e\"}{\"id\":\"e\"}{\"id\":\"\"}{\"id\":\"f\"}{\"id\":\"g\"}",
            "{\"t\":\"p\",\"id\":\"e\",\"x\":4}",
            "{\"t\":\"l\",\"id\":\"e\"}",
            "{\"t\":\"s\"}{\"id\":\"h\"}",
            "{\"t\":\"j\",\"id\":\"i\"}",
            "{\"t\":\"j\",\"id\":\"j\"}",
            "{\"t\":\"j\",\"id\":\"k\"}",
            // Texts too long to enter take no room either.
            "{\"t\":\"s\"}{\"id\":\"" + std::string(257, 'l') + "\"}{\"id\":\"m\",\"n\":\"" + std::string(257, 'n') +
                "\"}{\"id\":\"" + std::string(256, 'o') + "\",\"n\":\"" + std::string(256, 'n') + "\"}{\"id\":\"p\"}",
            "{\"t\":\"p\",\"id\":\"p\",\"n\":\"" + std::string(257, 'n') + "\",\"x\":1}",
            "{\"t\":\"j\",\"id\":\"" + std::string(257, 'q') + "\"}",
            "{\"t\":\"j\",\"id\":\"r\",\"n\":\"" + std::string(300, 'n') + "\"}",
            "{\"t\":\"j\",\"id\":\"s\",\"n\":\"" + std::string(256, 'n') + "\"}",
            "{\"t\":\"j\",\"id\":\"t\"}",
        },
        3);
}

TEST(RelayLineReader, FramesCutAtLineFeeds) {
    // ExpectSameAsReference takes lines without line feeds, so this test drives OnTextFrame
    // itself. One client and one reference serve all the frames, and both keep their tables
    // between them.
    NetworkClient client;
    client.id = kOwnId;
    ReferenceRelayReader reference(kOwnId);
    // Values that would run on into the next line if the reader looked past a line's end.
    const std::string frames[] = {
        "{\"t\":\"p\",\"id\":\"a\",\"x\":1\n5,\"y\":2}\n",
        "{\"t\":\"p\",\"id\":\"b\",\"x\":0x1\n2\n{\"t\":\"p\",\"id\":\"c\",\"c\":[1,2,\n3]}",
        "{\"t\":\"p\",\"id\":\"d\",\"c\":1,2,\n 3\n\n\n{\"t\":\"p\",\"id\":\"e\n\"}",
        "{\"t\":\"s\"}{\"id\":\"s1\"}\n{\"id\":\"s2\"}",
        "{\"t\":\"p\",\"id\":\"f\",\"yaw\":1e\n5}",
        "{\"t\":\"p\",\"id\":\"g\",\"x\":12345678901234567\n8",
        "\n",
        "",
    };
    // The colour 1,2, followed by a line feed and 3 is the telling case: C's integer parsing skips
    // white space, line feeds included, so a reader not held to the line's end would take the 3
    // from the next line.
    for (const std::string& frame : frames) {
        client.OnTextFrame(frame);
        reference.OnTextFrame(frame);
        const std::string diff = TableDifference(reference.table, client.SnapshotRemotes());
        ASSERT_TRUE(diff.empty()) << "after frame \"" << Printable(frame) << "\": " << diff;
    }
}

// Lines put together at random from protocol fragments, so that keys, values
// and braces meet in every order.
TEST(RelayLineReader, RandomFragmentLines) {
    // The zero byte is built with a count, because a string made from the literal "\0" would be
    // empty. Two of the 130-character pieces make 260, past the 256 that still enter.
    const std::vector<std::string> fragments = {
        "{", "}", "\"", ",", ":", "[", "]", " ", "\"t\":\"p\"", "\"t\":\"j\"", "\"t\":\"l\"", "\"t\":\"s\"",
        "\"id\":\"", "\"id\":\"a\"", "\"id\":\"b\"", "\"id\":\"" + kOwnId + "\"", "\"n\":\"", "\"n\":\"N\"",
        "\"c\":", "\"c\":[", "\"c\":[1,2,3]", "\"c\":4,5,6", "\"x\":", "\"y\":", "\"z\":", "\"yaw\":", "1",
        "-2.5", "1e3", "0x1p4", "inf", "nan", "1e39", ".", "e", "+", "-", "255", "2147483648", "a", "b",
        "\t", "\r", std::string(1, '\0'), "0", "00", "9.87654321", "t", "\"t\":\"",
        // Two of them make a text too long to enter.
        std::string(130, 'w')};
    // With a fixed seed this generator gives the same sequence on every platform, so a failing
    // line comes up again on the next run.
    std::mt19937 rng(11);
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Between 1 and 24 pieces: short lines often lack a type or an id, while long ones tend to
        // repeat keys.
        const int pieces = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < pieces; ++k) line += fragments[rng() % fragments.size()];
        lines.push_back(line);
    }
    // The lines share one table, so a random update, leave or snapshot also meets the records that
    // earlier random lines left behind.
    ExpectSameAsReference(lines);
}

}  // namespace

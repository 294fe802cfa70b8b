// Tests of the escape-code scanner, the marker number forms and the four marker conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/EscapeCodes.h"

namespace Game {
namespace {

using Entries = std::vector<std::pair<int, int>>;  // kind, position

// Runs the scanner and joins its two parallel output lists into (kind, position) pairs, so a whole
// result can be compared in one EXPECT_EQ. The size check fails the test whenever the two lists
// differ in length.
Entries Scan(const std::string& text, bool onlyReferences = false) {
    std::vector<int> kinds, positions;
    SplitEscapeCodes(text, kinds, positions, onlyReferences);
    EXPECT_EQ(kinds.size(), positions.size());
    Entries out;
    for (std::size_t i = 0; i < kinds.size(); ++i) out.emplace_back(kinds[i], positions[i]);
    return out;
}

// One table row: the text to scan, whether only reference codes are wanted, and the exact pairs
// expected in order. The name labels each failure message.
struct ScanCase {
    const char* name;
    std::string text;
    bool onlyReferences;
    Entries expected;
};

TEST(SplitEscapeCodes, Cases) {
    // The row that uses this marker expects no entries at all, so characters inside a marker's
    // payload are never scanned as codes.
    const std::string marker = std::string("\x01\x05\x16", 3) + "\\<\\";  // payload bytes read as "\<\"
    // Positions are byte offsets, not character offsets: after two three-byte characters, \E is
    // reported at 6, and after one two-byte character, \N is reported at 2. A doubled backslash is
    // reported as kind 1 at its own offset and hides the v[1] after it. In reference-only mode it
    // yields nothing. A trailing lone backslash is still reported as kind 2.
    const ScanCase cases[] = {
        {"empty", "", false, {}},
        {"two backslashes then v[1]", "\\\\v[1]", false, {{1, 0}}},
        {"reference inside an argument", "\\v[\\v[1]]", false, {{10, 0}, {10, 3}}},
        {"unknown letter", "\\q", false, {{2, 0}}},
        {"a family without a match", "\\apple", false, {}},
        {"last backslash", "ab\\", false, {{2, 2}}},
        {"\\v[ at the end", "x\\v[", false, {}},
        {"\\v1[ at the end", "x\\v1[", false, {{11, 1}}},
        {"\\v0[ is no code", "\\v0[1]", false, {}},
        {"\\v[[ is no code", "\\v[[1]", false, {}},
        {"\\pic[ needs one more byte", "\\pic[", false, {}},
        {"<R> at the end", "ab<R>", false, {{125, 2}}},
        {"<R without >", "ab<R", false, {}},
        {"tags", "<L><C>", false, {{123, 0}, {124, 3}}},
        {"only references", "\\c[2]\\v[3]", true, {{10, 5}}},
        {"only references skip tags", "<C>", true, {}},
        {"only references skip \\\\", "\\\\v[1]", true, {}},
        {"marker payload holds \\ and <", marker + "A", false, {}},
        {"CR LF", "a\r\nb", false, {{100, 1}}},
        {"three-byte characters first", "\xe3\x81\x82\xe3\x81\x84\\E", false, {{105, 6}}},
        {"two-byte character first", "\xc3\xa9\\N", false, {{106, 2}}},
        {"a marker length of 0x80 or more moves past the pair",
         std::string("\x01\x90\\E", 4), false, {{105, 2}}},
        {"a marker length byte of 0xFF at the end", std::string("x\x01\xff", 3), false, {}},
        {"a marker at the very end", std::string("\\E\x01", 3), false, {{105, 0}}},
    };
    // The streamed name tells which row failed, because every row shares this one assertion.
    for (const ScanCase& c : cases) EXPECT_EQ(Scan(c.text, c.onlyReferences), c.expected) << c.name;
}

// Appending "1]" gives each code an argument and a closing bracket, so codes ending in "[" become
// complete. The code must be the first entry found, at offset 0.
TEST(SplitEscapeCodes, EveryCodeHasItsKind) {
    const std::pair<const char*, int> codes[] = {
        {"\\v[", 10},    {"\\v1[", 11},    {"\\v9[", 19},   {"\\s[", 20},     {"\\self[", 30},  {"\\cself[", 31},
        {"\\sys[", 40},  {"\\sysS[", 41},  {"\\udb[", 50},  {"\\cdb[", 51},   {"\\sdb[", 52},   {"\\c[", 101},
        {"\\font[", 102}, {"\\f[", 103},   {"\\m[", 104},   {"\\E", 105},     {"\\N", 106},     {"\\-[", 107},
        {"\\r[", 108},   {"\\>", 112},     {"\\<", 113},    {"\\sp[", 114},   {"\\.", 116},     {"\\!", 117},
        {"\\^", 120},    {"\\space[", 122}, {"\\i[", 126},  {"\\img[", 127},  {"\\mx[", 130},   {"\\my[", 131},
        {"\\A+", 132},   {"\\A-", 133},    {"\\ax[", 135},  {"\\ay[", 136},   {"\\iS[", 137},   {"\\cE[", 141},
        {"\\imgS[", 142}, {"\\wE[", 143},  {"\\cS[", 144},  {"\\isize[", 145}, {"\\bx[", 146},  {"\\f+[", 147},
        {"\\sh+", 148},  {"\\sh-", 149},   {"\\pic[", 150},
    };
    for (const auto& [code, kind] : codes) {
        Entries found = Scan(std::string(code) + "1]");
        ASSERT_FALSE(found.empty()) << code;
        EXPECT_EQ(found[0], std::make_pair(kind, 0)) << code;
        // Among these codes, IsReferenceEscapeKind must hold exactly for kinds 10 through 52. For
        // example, it is true for \sdb[ (52) and false for \c[ (101).
        EXPECT_EQ(IsReferenceEscapeKind(kind), kind >= 10 && kind <= 52) << code;
    }
}

// Round-trips both marker number forms at their largest tested values, 10000 and 65535, and at
// small values around 63/64, 999/2000 and 9999.
TEST(MarkerNumberForms, RoundTrip) {
    std::string two, three;
    AppendTwoDigitForm(two, 10000);
    EXPECT_EQ(static_cast<unsigned char>(two[0]), 170);
    AppendThreeDigitForm(three, 65535);
    const auto* b2 = reinterpret_cast<const std::uint8_t*>(two.data());
    const auto* b3 = reinterpret_cast<const std::uint8_t*>(three.data());
    EXPECT_EQ(ReadTwoDigitForm(b2), 10000);
    EXPECT_EQ(ReadThreeDigitForm(b3), 65535);
    // Each value is written in both forms into one string, and the three-digit form is read from
    // offset 2, so the two-digit form must take exactly two bytes. No byte of either form may fall
    // below 14.
    for (int v : {0, 1, 63, 64, 999, 2000, 9999}) {
        std::string t;
        AppendTwoDigitForm(t, v);
        AppendThreeDigitForm(t, v);
        for (char c : t) EXPECT_GE(static_cast<unsigned char>(c), 14) << v;
        const auto* b = reinterpret_cast<const std::uint8_t*>(t.data());
        EXPECT_EQ(ReadTwoDigitForm(b), v);
        EXPECT_EQ(ReadThreeDigitForm(b + 2), v);
    }
}

// Builds a byte string from a list of ints, each narrowed to char, so zero bytes and values above
// 127 can appear in fixtures.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

struct ConversionCase {
    const char* name;
    // Points at one of the four conversions, each of which takes its text by value and returns the
    // converted copy.
    std::string (*convert)(std::string);
    std::string input;
    std::string expected;
};

TEST(MarkerConversions, Cases) {
    // Restore drops this marker together with its payload ("\f[20] then hello" gives "hello"). It
    // leaves colour2 unchanged.
    const std::string fontSize20 = Bytes({1, 5, 3, 14, 20 + 14, 1});
    const std::string colour2 = Bytes({1, 6, 2, 14, 14, 2 + 14, 1});
    // Decode widens each stored 01 xx pair into the longer form, so 01 16 becomes 01 05 16 and 01
    // 01 becomes 01 02 01. An unknown code or a lone 01 at the end is left as it is. Restore turns
    // named markers back into escape text, drops some markers with their payload, and keeps
    // unnamed ones byte for byte.
    const ConversionCase cases[] = {
        {"decode: no marker", DecodeStoredEscapeMarkers, "plain", "plain"},
        {"decode: 01 01", DecodeStoredEscapeMarkers, Bytes({1, 1}), Bytes({1, 2, 1})},
        {"decode: 01 16 with payload and A", DecodeStoredEscapeMarkers, Bytes({1, 0x16, 20, 21, 22, 'A'}),
         Bytes({1, 5, 0x16, 20, 21, 22, 'A'})},
        {"decode: a payload byte 0x01 is no marker", DecodeStoredEscapeMarkers, Bytes({1, 0x16, 1, 1, 15, 1, 5}),
         Bytes({1, 5, 0x16, 1, 1, 15, 1, 2, 5})},
        {"decode: 01 1f is the protected backslash", DecodeStoredEscapeMarkers, Bytes({'a', 1, 0x1f, 'b'}),
         Bytes({'a', 1, 2, 1, 'b'})},
        {"decode: 01 02 widens to L 6", DecodeStoredEscapeMarkers, Bytes({1, 2, 14, 14, 16, 1}),
         Bytes({1, 6, 2, 14, 14, 16, 1})},
        {"decode: a current-form text is widened again", DecodeStoredEscapeMarkers, Bytes({1, 2, 1}),
         Bytes({1, 6, 2, 1})},
        {"decode: an unknown stored code stays", DecodeStoredEscapeMarkers, Bytes({1, 8, 'x'}), Bytes({1, 8, 'x'})},
        {"decode: 01 at the end", DecodeStoredEscapeMarkers, Bytes({'x', 1}), Bytes({'x', 1})},
        {"restore: \\E then hello", RestoreEscapeMarkers, Bytes({1, 2, 5}) + "hello", "\\Ehello"},
        {"restore: \\f[20] then hello", RestoreEscapeMarkers, fontSize20 + "hello", "hello"},
        {"restore: \\c[2] stays", RestoreEscapeMarkers, colour2, colour2},
        {"restore: \\\\ then v[1]", RestoreEscapeMarkers, Bytes({1, 2, 1}) + "v[1]", "\\v[1]"},
        {"restore: ruby keeps its argument", RestoreEscapeMarkers, Bytes({1, 2, 9}) + "kanji]", "\\r[kanji]"},
        {"restore: every L 2 code", RestoreEscapeMarkers,
         Bytes({1, 2, 0x0b, 1, 2, 0x0e, 1, 2, 0x0f, 1, 2, 0x10, 1, 2, 0x13, 1, 2, 0x14, 1, 2, 0x15, 1, 2, 0x17,
                1, 2, 0x1a, 1, 2, 0x1b, 1, 2, 0x20, 1, 2, 0x22, 1, 2, 0x28, 1, 2, 0x29, 1, 2, 6}),
         "\\<\\.\\!\\^<L><C><R>\\img[\\A+\\A-\\>\\imgS[\\sh+\\sh-\\N"},
        {"restore: a removed marker joins a new pair", RestoreEscapeMarkers,
         Bytes({1, 1, 5, 0x16, 14, 14, 15, 5, 0x03, 14, 14, 1}), ""},
        {"restore: unnamed L 5 markers stay, later ones go", RestoreEscapeMarkers,
         Bytes({1, 5, 4, 14, 20, 1, 1, 5, 0x25, 14, 14, 15, 1, 5, 0x26, 14, 14, 1, 1, 5, 0x27, 14, 14, 1}) +
             fontSize20 + "x" + Bytes({1, 2, 5}),
         Bytes({1, 5, 4, 14, 20, 1, 1, 5, 0x25, 14, 14, 15, 1, 5, 0x26, 14, 14, 1, 1, 5, 0x27, 14, 14, 1}) +
             "x\\E"},
        {"restore: an unnamed L 2 code stays", RestoreEscapeMarkers, Bytes({1, 2, 0x40, 1, 2, 5}),
         Bytes({1, 2, 0x40}) + "\\E"},
        {"restore: a cut marker", RestoreEscapeMarkers, Bytes({'a', 1, 5, 3, 14}), "a"},
        {"line breaks: two lines", EscapeLineBreaks, "one\ntwo", "one\\ntwo"},
        {"line breaks: CR stays", EscapeLineBreaks, "one\r\ntwo\n", "one\r\\ntwo\\n"},
        {"line breaks: markers restored first", EscapeLineBreaks, Bytes({1, 2, 0x13}) + "a\nb", "<L>a\\nb"},
        {"unprotect: none", UnprotectBackslashes, "a\\b", "a\\b"},
        {"unprotect: two", UnprotectBackslashes, Bytes({1, 2, 1, 'v', 1, 2, 1}), "\\v\\"},
    };
    // Each conversion gets its own copy of the input, so one row cannot affect another.
    for (const ConversionCase& c : cases) EXPECT_EQ(c.convert(c.input), c.expected) << c.name;
}

// A marker neither list of RestoreEscapeMarkers names used to make it search for ever: each conversion must end.
TEST(MarkerConversions, UnnamedMarkersEnd) {
    // Each input is either a marker that restore neither names nor removes, or a marker cut after
    // its first or second byte. In every case the expected output is the input unchanged.
    const std::string inputs[] = {
        Bytes({1, 5, 4, 14, 20, 1}), Bytes({1, 5, 0x25, 14, 14, 15}), Bytes({1, 5, 0x26, 14, 14, 1}),
        Bytes({1, 5, 0x27, 14, 14, 1}), Bytes({1, 2, 0x30}), Bytes({1, 2}), Bytes({1, 5}),
    };
    for (const std::string& input : inputs) {
        // The promise carries the result out of the worker thread, so the test can wait for it
        // with a time limit.
        std::promise<std::string> done;
        std::future<std::string> result = done.get_future();
        // The thread owns its input and promise, so a conversion that never ends cannot outlive what it uses.
        std::thread([input, done = std::move(done)]() mutable { done.set_value(EscapeLineBreaks(input)); }).detach();
        // If a conversion never returns, the wait fails after five seconds instead of hanging the
        // whole test run. The detached thread is left running.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "conversion did not end";
        EXPECT_EQ(result.get(), input);
    }
}

// Database rows read from a save older than 125 carry the stored marker form.
TEST(StoredMarkerTexts, DatabaseRowsOfOldSaves) {
    // Version 124 still gets the stored form decoded, while 125 reads the same bytes unchanged.
    for (int version : {124, 125}) {
        // The little-endian count includes the terminating zero: two marker bytes plus the zero
        // make 3.
        std::vector<std::uint8_t> image = {3, 0, 0, 0, 1, 0x13, 0};  // one text: count 3, 01 13 and its zero
        // ReadDatabaseRow reads these process-wide stream globals, so every one must be set before
        // the call. Overflow is cleared so that a failure left by an earlier test does not carry
        // over.
        DataStream::SaveBuffer = image.data();
        DataStream::SaveSize = static_cast<int>(image.size());
        DataStream::SavePosition = 0;
        DataStream::Overflow = 0;
        DataStream::SaveTextIsUtf8 = 1;
        DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
        DataStream::DatabaseInSave = 1;
        DatabaseRow row;
        ASSERT_TRUE(ReadDatabaseRow(row, 0, 1)) << version;
        // Under 124, the stored pair 01 13 comes back as 01 02 13, the same widening the decode
        // cases show for 01 01.
        EXPECT_EQ(row.strings[0], version < 125 ? Bytes({1, 2, 0x13}) : Bytes({1, 0x13})) << version;
    }
    // Puts the stream globals back so later tests start with no save attached. 143 is the version
    // the screen-state fixture also restores.
    DataStream::DatabaseInSave = 0;
    DataStream::SaveBuffer = nullptr;
    DataStream::SaveSize = 0;
    DataStream::SaveDataVersion = 143;
}

}  // namespace
}  // namespace Game

// Tests of the escape-code expander: references against a store and databases set up here, the display-code
// markers with their limits, the at-sign rule and wrap, the passes, and every report, read back from the log.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/MapState.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/VariableStore.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace Game;
using StateTest::ClearReports;
using StateTest::MakeType;
using StateTest::Report;
using StateTest::Reports;

// The caller of every expansion below: map event 6 of map 8, common event 3.
constexpr int kMapEvent = 6;
// The same common event number indexes the store's common self numbers and strings in SetUp, so
// \cself reads the values set for it.
constexpr int kCommon = 3;
// The caller's map 8 differs from the live map 3 set in SetUp, so \self[2] shows which map is
// read: 62 for map 8, 32 for map 3.
constexpr int kMap = 8;

// A marker: 0x01, its length byte, the code and the payload.
std::string Marker(int code, std::vector<int> payload = {}) {
    // The length byte is the payload size plus 2, so a marker without payload carries 2 and one
    // with Two(v, true)'s three bytes carries 5.
    std::string m{'\x01', static_cast<char>(payload.size() + 2), static_cast<char>(code)};
    for (int b : payload) m += static_cast<char>(b);
    return m;
}
std::vector<int> Two(int v, bool filler) {
    // Two base-64 digits, each offset by 14: 640 gives 640 / 64 = 10 and 640 % 64 = 0, so the
    // bytes are {24, 14}, followed by 1 when filler is asked for.
    std::vector<int> p{v / 64 + 14, v % 64 + 14};
    if (filler) p.push_back(1);
    return p;
}
std::vector<int> Three(int v, bool filler) {
    // Three 6-bit digits, each offset by 14: 9999 gives 9999 >> 12 = 2, (9999 >> 6) & 63 = 28 and
    // 9999 & 63 = 15, so the bytes are {16, 42, 29}.
    std::vector<int> p{(v >> 12) + 14, ((v >> 6) & 63) + 14, (v & 63) + 14};
    if (filler) p.push_back(1);
    return p;
}

std::string Expand(const std::string& text, bool onlyReferences = false) {
    // Expands as the fixed caller, with wrap off, no prefix or suffix and the at-sign rule off;
    // only onlyReferences varies.
    return ExpandTextEscapes(kMapEvent, kCommon, kMap, onlyReferences, false, std::nullopt, std::nullopt, false, text);
}

// The name for picture 4 is 14 bytes with a zero byte after "title.png", so the test checks that
// the expansion stops at that zero. Every other number gives the same not-found text the expander
// shows when no call is installed.
std::string PictureName(int number) { return number == 4 ? std::string("title.png\0junk", 14) : "<<NotFound>>"; }

class EscapeExpandTest : public ::testing::Test {
protected:
    // The shell globals are shared by every test and some tests change them, so each one is reset
    // here before the databases and the store are filled.
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        ExeFolder.clear();
        // The width is the cap seen in the margin case: \m[5000] becomes 640.
        ScreenWidth = 640;
        GameInfo.WordSettings[15] = 330;
        // The expected location text in every report is built from this location at the end of
        // SetUp.
        CurrentEventLocation = {kMapEvent, kCommon, 12};
        // Five common events, so common event 3, the caller, exists.
        CommonEventList.assign(5, CommonEvent());

        // Normal variables (type 14) and spare set 2 (type 16).
        SystemDatabase.kind = 2;
        // All 24 system types start with no rows. Only types 14 and 16 then get rows, so the
        // normal variables and spare set 2 read in the cases have places.
        SystemDatabase.typeEntries.assign(24, MakeType({1000}, 0));
        SystemDatabase.typeEntries[14] = MakeType({1000}, 20);
        SystemDatabase.typeEntries[16] = MakeType({1000}, 10);
        SystemDatabase.typeDefs.clear();
        // User type 2 "Items": a number, a text and a text holding a code; data 3 is "Potion".
        UserDatabase.kind = 0;
        UserDatabase.typeEntries.assign(3, MakeType({1000}, 1));
        UserDatabase.typeEntries[2] = MakeType({1000, 2000, 2001}, 4);
        UserDatabase.typeEntries[2].rows[3].numbers = {30};
        UserDatabase.typeEntries[2].rows[3].strings = {"Heal", "has \\v[1]"};
        UserDatabase.typeDefs.assign(3, DatabaseTypeDef());
        UserDatabase.typeDefs[2].typeName = "Items";
        UserDatabase.typeDefs[2].dataNames = {"d0", "d1", "d2", "Potion"};
        // \cdb reads this database: \cdb[0] gives its type name "Flags".
        VariableDatabase.kind = 1;
        VariableDatabase.typeEntries = {MakeType({1000}, 1)};
        VariableDatabase.typeDefs.assign(1, DatabaseTypeDef());
        VariableDatabase.typeDefs[0].typeName = "Flags";

        // Variable 1 is 5 and variable 5 is 42, so \v[\v[1]] reads \v[5] and gives 42. Variable 12
        // is 9 for the "x9[12" case.
        store_ = VariableStore();
        auto& normal = store_.variableSets[0];
        normal[1] = 5;
        normal[3] = -7;
        normal[5] = 42;
        normal[12] = 9;
        store_.variableSets[2][4] = 24;
        // String 1 holds a code, to show when a second pass runs. String 2 has a zero byte after
        // "ab", so \s[2]! gives "ab!".
        store_.stringVariables = {"", "\\v[1]", std::string("ab\0cd", 5)};
        // \cself[4] reads number slot 4 and \cself[5] reads string slot 0 of common event 3.
        store_.commonSelfNumbers[kCommon][4] = 44;
        store_.commonSelfStrings[kCommon][0] = "cs5";
        // Self variable 2 of event 6 on the caller's map 8 and on the current map 3.
        LiveMapState().mapId = 3;
        // Nine maps of seven events with ten self variables each, so index [8][6] and index [3][6]
        // both exist.
        store_.mapSelfVariables.assign(9, std::vector<std::vector<std::int32_t>>(7, std::vector<std::int32_t>(10, 0)));
        store_.mapSelfVariables[8][6][2] = 62;
        store_.mapSelfVariables[3][6][2] = 32;

        // With no picture call installed, \pic gives the not-found text.
        EscapeServices = EscapeExpandServices();
        // Taken after CurrentEventLocation is set, this is the text each report's location line is
        // checked against.
        location_ = EventLocationText();
        ClearReports();
    }
    void TearDown() override {
        // The installed calls, the location and the live map id are put back so that the next test
        // does not inherit them.
        EscapeServices = EscapeExpandServices();
        CurrentEventLocation = EventLocation();
        LiveMapState().mapId = 0;
    }

    // Whether system variables are kept (they are once the system-variable table is filled in).
    bool SystemVariablesKept() {
        // Writes 77 and reads it back. The at-sign test checks system variable 0 only when such
        // writes stick.
        store_.WriteInt(SystemVariableBase, 77);
        return store_.ReadInt(SystemVariableBase) == 77;
    }

    // A reference to the live store, so the expander reads exactly what the fixture writes.
    VariableStore& store_ = LiveVariableStore();
    std::string location_;
};

struct Case {
    const char* what;
    std::string text;
    std::string expected;
    std::vector<Report> reports;  // "@" in a line stands for the location text
};

// Compares the expansion, then the three lines of each report in order, and clears the reports so
// the next case starts empty. An ASSERT failure here returns only from Check.
void Check(const Case& c, const std::string& got, const std::string& location) {
    EXPECT_EQ(got, c.expected) << c.what;
    auto reports = Reports();
    ASSERT_EQ(reports.size(), c.reports.size()) << c.what;
    for (std::size_t i = 0; i < reports.size(); ++i)
        for (std::size_t line = 0; line < 3; ++line) {
            // A line of just "@" is replaced by the location text, because it is known only after
            // SetUp.
            std::string expected = c.reports[i][line] == "@" ? location : c.reports[i][line];
            EXPECT_EQ(reports[i][line], expected) << c.what << ", report " << i << ", line " << line;
        }
    ClearReports();
}

TEST_F(EscapeExpandTest, ReferencesAndDatabaseForms) {
    const Case cases[] = {
        {"no codes", "Hello, world. [1] : 5", "Hello, world. [1] : 5", {}},
        {"empty", "", "", {}},
        {"variable", "a \\v[3] left", "a -7 left", {}},
        {"nested variable", "\\v[\\v[1]]", "42", {}},
        {"spare set 2", "\\v2[4]", "24", {}},
        {"argument after white space and sign, bytes before ] ignored", "\\v[ +3x]", "-7", {}},
        {"no digits read 0", "\\v[x]", "0", {}},
        {"string variable up to its zero byte", "\\s[2]!", "ab!", {}},
        {"string variable's code stays", "\\s[1]", "\\v[1]", {}},
        {"common self string", "\\cself[5]", "cs5", {}},
        {"common self number", "\\cself[4]", "44", {}},
        {"map self of the caller's map", "\\self[2]", "62", {}},
        {"picture without pictures", "\\pic[4]", "<<NotFound>>", {}},
        {"type name", "\\udb[2]", "Items", {}},
        {"type name of the variable database", "\\cdb[0]", "Flags", {}},
        {"missing type", "\\udb[7]", "×NoData", {}},
        {"data name", "\\udb[2:3]", "Potion", {}},
        {"text cell", "\\udb[2:3:1]", "Heal", {}},
        {"number cell", "<\\udb[2:3:0]>", "<30>", {}},
        {"database text expanded in the second pass", "\\udb[2:3:2]", "has 5", {}},
        {"a data name brings the second pass for a string variable", "\\s[1]\\udb[2:3]", "5Potion", {}},
        {"a type name brings no second pass", "\\s[1]\\udb[2]", "\\v[1]Items", {}},
        {"separator after the brackets", "\\udb[2] time 10:3] end", "Potion end", {}},
        {"database code without ]", "\\udb[2:3", "\\udb[2:3", {{"エラー：\\?dbの「]」が見つかりません", "@", ""}}},
        {"variable without ]", "x\\v[12", "x9[12", {{"エラー：\\v[の「]」が見つかりません", "@", ""}}},
        {"] found later", "\\v[1 and ] more", "5 more", {}},
    };
    for (const Case& c : cases) Check(c, Expand(c.text), location_);
    // Runs after the \self case, so the map override has been cleared by the time the loop ends.
    EXPECT_EQ(store_.mapId, -1);  // the override went with the read
}

TEST_F(EscapeExpandTest, DisplayCodesBecomeMarkersWithTheirLimits) {
    // The marker for \<, kept in a name because it also appears in the case where \< shares its <
    // with <R>.
    const std::string slow = Marker(0x0b);
    // Limits traced from the cases: line spacing is clamped to ±100 and stored plus 120, so 150
    // becomes 220 and -150 becomes 20. The moves and absolute positions add 5000 and are clamped
    // to 0 to 10000. Speed 0 becomes 65535. A colour above 9999 is reported and becomes 9999.
    // \font[5] is kept as 5 + 14 = 19.
    const Case cases[] = {
        {"colour above 9999", "\\c[12000]", Marker(0x02, Three(9999, true)),
         {{"エラー：\\cの[]内は9999以下までしか受け付けません", "指定色 > 12000", "@"}}},
        {"colour beyond the int range saturates", "\\c[99999999999]", Marker(0x02, Three(9999, true)),
         {{"エラー：\\cの[]内は9999以下までしか受け付けません", "指定色 > 2147483647", "@"}}},
        {"colour below 0", "\\c[-5]", Marker(0x02, Three(0, true)), {}},
        {"font outside 0 to 3 is carried", "\\font[5]", Marker(0x11, {19, 1}),
         {{"エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", ""}}},
        {"font size at least 2", "\\f[1]", Marker(0x03, Two(2, true)), {}},
        {"margin up to the screen width", "\\m[5000]", Marker(0x04, Two(640, true)), {}},
        {"margin at least 1", "\\m[0]", Marker(0x04, Two(1, true)), {}},
        {"line spacing outside play test", "\\-[150]", Marker(0x07, {220}), {}},
        {"line spacing below", "\\-[-150]", Marker(0x07, {20}), {}},
        {"speed 0", "\\sp[0]", Marker(0x0c, Three(65535, true)), {}},
        {"speed above 60000", "\\sp[70000]", Marker(0x0c, Three(60000, true)), {}},
        {"speed far below", "\\sp[-99999999999]", Marker(0x0c, Three(65535, true)), {}},
        {"spacing", "\\space[-2000]", Marker(0x12, Two(0, false)), {}},
        {"spacing at the top", "\\space[2147483647]", Marker(0x12, Two(2000, false)), {}},
        {"icon", "\\i[12345]", Marker(0x16, Three(9999, false)), {}},
        {"sized icon", "\\iS[7]", Marker(0x1f, Three(7, false)), {}},
        {"move x", "\\mx[6000]", Marker(0x18, Two(10000, true)), {}},
        {"move y", "\\my[-6000]", Marker(0x19, Two(0, true)), {}},
        {"absolute x", "\\ax[10]", Marker(0x1d, Two(5010, true)), {}},
        {"absolute y", "\\ay[-10]", Marker(0x1e, Two(4990, true)), {}},
        {"base x", "\\bx[0]", Marker(0x26, Two(5000, true)), {}},
        {"font step", "\\f+[3]", Marker(0x27, Two(5003, true)), {}},
        {"edge colour", "\\cE[-3]", Marker(0x21, Three(0, false)), {}},
        {"shadow colour", "\\cS[9999]", Marker(0x24, Three(10000, false)), {}},
        {"edge width", "\\wE[9]", Marker(0x23, Two(5, true)), {}},
        {"icon size", "\\isize[1000]", Marker(0x25, Three(999, false)), {}},
        {"codes without argument",
         "\\E\\N\\>\\<\\.\\!\\^<L><C><R>\\A+\\A-\\sh+\\sh-",
         Marker(0x05) + Marker(0x06) + Marker(0x20) + slow + Marker(0x0e) + Marker(0x0f) + Marker(0x10) + Marker(0x13) +
             Marker(0x14) + Marker(0x15) + Marker(0x1a) + Marker(0x1b) + Marker(0x28) + Marker(0x29),
         {}},
        {"ruby and images keep their argument", "\\r[ab]\\img[x.png]\\imgS[y]",
         Marker(0x09) + "ab]" + Marker(0x17) + "x.png]" + Marker(0x22) + "y]", {}},
        {"protected and lone backslashes", "a\\\\b\\qc\\", "a" + Marker(0x01) + "b" + Marker(0x01) + "qc" + Marker(0x01), {}},
        {"CR deleted", "a\r\nb\r", "a\nb", {}},
        {"a slow code sharing its < with an alignment tag", "\\<R>", slow + Marker(0x15), {}},
        {"colour without ]", "\\c[5", Marker(0x02, Three(5, true)) + "[5", {{"エラー：\\cの「]」が見つかりません", "@", ""}}},
        {"markers pass through", Marker(0x03, Two(20, true)) + "\\v[1]", Marker(0x03, Two(20, true)) + "5", {}},
    };
    for (const Case& c : cases) Check(c, Expand(c.text), location_);

    // In test play the out-of-range line spacing is also reported, while the marker stays clamped
    // to 220.
    TestPlayFlag = 1;
    Check({"line spacing in test play", "\\-[150]", Marker(0x07, {220}),
           {{"エラー：\\-の数値が-100～100の範囲を超えています", "150", "@"}}},
          Expand("\\-[150]"), location_);
    Check({"line spacing inside the range in test play", "\\-[-100]", Marker(0x07, {20}), {}}, Expand("\\-[-100]"),
          location_);
}

TEST_F(EscapeExpandTest, OnlyReferencesLeaveDisplayCodes) {
    const Case cases[] = {
        {"colour and CR stay, the variable goes", "\\c[2]\r\n\\v[1]", "\\c[2]\r\n5", {}},
        {"tags, pictures and backslashes stay", "<C>\\pic[1]\\q\\", "<C>\\pic[1]\\q\\", {}},
        {"database text's display code stays in the second pass", "\\udb[2:3:2]\\E", "has 5\\E", {}},
    };
    // With onlyReferences set, only the reference codes are replaced. Display codes, tags, CR and
    // backslashes pass unchanged, even in the database text's second pass.
    for (const Case& c : cases) Check(c, Expand(c.text, true), location_);
}

TEST_F(EscapeExpandTest, EveryMissingBracketReport) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\v[1", "エラー：\\v[の「]」が見つかりません"},       {"\\v7[1", "エラー：\\v?の「]」が見つかりません"},
        {"\\s[1", "エラー：\\sの「]」が見つかりません"},        {"\\self[1", "エラー：\\selfの「]」が見つかりません"},
        {"\\cself[1", "エラー：\\cselfの「]」が見つかりません"}, {"\\sys[1", "エラー：\\sysの「]」が見つかりません"},
        {"\\sysS[1", "エラー：\\sysSの「]」が見つかりません"},  {"\\udb[1", "エラー：\\?dbの「]」が見つかりません"},
        {"\\cdb[1:2", "エラー：\\?dbの「]」が見つかりません"},  {"\\sdb[1:2:3", "エラー：\\?dbの「]」が見つかりません"},
        {"\\c[1", "エラー：\\cの「]」が見つかりません"},        {"\\font[1", "エラー：\\fontの「]」が見つかりません"},
        {"\\f[1", "エラー：\\fの「]」が見つかりません"},        {"\\m[1", "エラー：\\mの「]」が見つかりません"},
        {"\\-[1", "エラー：\\-の「]」が見つかりません"},        {"\\sp[1", "エラー：\\spの「]」が見つかりません"},
        {"\\space[1", "エラー：\\spaceの「]」が見つかりません"}, {"\\i[1", "エラー：\\iの「]」が見つかりません"},
        {"\\iS[1", "エラー：\\iの「]」が見つかりません"},       {"\\mx[1", "エラー：\\mxの「]」が見つかりません"},
        {"\\my[1", "エラー：\\myの「]」が見つかりません"},      {"\\ax[1", "エラー：\\axの「]」が見つかりません"},
        {"\\ay[1", "エラー：\\ayの「]」が見つかりません"},      {"\\wE[1", "エラー：\\wE[の「]」が見つかりません"},
        {"\\cE[1", "エラー：\\cE[の「]」が見つかりません"},     {"\\cS[1", "エラー：\\cS[の「]」が見つかりません"},
        {"\\isize[1", "エラー：\\isize[の「]」が見つかりません"}, {"\\bx[1", "エラー：\\bx[の「]」が見つかりません"},
        {"\\f+[1", "エラー：\\f+[の「]」が見つかりません"},     {"\\pic[1", "エラー：\\pic[の「]」が見つかりません"},
    };
    // Each case expects exactly one report, with the location on its second line and an empty
    // third line. \iS reports under \i, and every database form reports as \?db.
    for (const auto& [text, line1] : cases) {
        Expand(text);
        auto reports = Reports();
        ASSERT_EQ(reports.size(), 1u) << text;
        EXPECT_EQ(reports[0], (Report{line1, location_, ""})) << text;
        ClearReports();
    }

    // In English the texts come from the catalogue.
    UiLanguage = 1;
    Expand("\\v[1");
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "Error: The ] of \\v[ was not found");
}

TEST_F(EscapeExpandTest, AtSignRuleAndWrap) {
    struct AtCase {
        const char* what;
        std::string text;
        bool wrap;
        std::optional<std::string> prefix, suffix;
        std::string expected;
        int systemVariable0;  // -1: not written
        bool reported;
    };
    // From the table: without an LF after the @ line the whole text becomes empty. Nine digits are
    // stored in system variable 0, while ten are reported and store 0.
    const AtCase cases[] = {
        {"number line removed", "@12\nHi \\v[1]", false, {}, {}, "Hi 5", 12, false},
        {"no LF: empty", "@12 Hi", false, {}, {}, "", -1, false},
        {"nine bytes", "@123456789\nHi", false, {}, {}, "Hi", 123456789, false},
        {"ten bytes: reported, 0", "@1234567890\nHi", false, {}, {}, "Hi", 0, true},
        {"LF at once", "@\nHi", false, {}, {}, "Hi", 0, false},
        {"digits after the LF are not read", "@ \n12", false, {}, {}, "12", 0, false},
        {"wrapped after the rule", "@3\nmid", true, "(", ")", "(mid)", 3, false},
        {"wrap of an emptied text", "@", true, "(", ")", "()", -1, false},
        {"absent prefix", "mid", true, std::nullopt, "\\v[1]", "mid5", -1, false},
        {"no at sign", "a@1\nb", false, {}, {}, "a@1\nb", -1, false},
    };
    // Checked once, because system variable 0 is compared only when writes to it are kept.
    const bool kept = SystemVariablesKept();
    for (const AtCase& c : cases) {
        // -1 marks "not written", so cases that leave the variable alone expect -1.
        if (kept) store_.WriteInt(SystemVariableBase, -1);
        // Wrap, prefix, suffix and the at-sign rule vary here, and the rule is on for every case.
        EXPECT_EQ(ExpandTextEscapes(kMapEvent, kCommon, kMap, false, c.wrap, c.prefix, c.suffix, true, c.text), c.expected)
            << c.what;
        if (kept) {
            EXPECT_EQ(store_.ReadInt(SystemVariableBase), c.systemVariable0) << c.what;
        }
        auto reports = Reports();
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u) << c.what;
        if (c.reported) {
            EXPECT_EQ(reports[0], (Report{"＠後に数字だけでなく、文字が入っている可能性があります", "", ""}));
        }
        ClearReports();
    }
    // Without the rule the at-sign line stays.
    EXPECT_EQ(ExpandTextEscapes(kMapEvent, kCommon, kMap, false, false, {}, {}, false, "@12\nHi"), "@12\nHi");
}

TEST_F(EscapeExpandTest, PictureNamesComeFromTheInstalledCall) {
    EscapeServices.GetPictureFileName = PictureName;
    // Shows that the name is cut at its zero byte and placed between the surrounding brackets.
    EXPECT_EQ(Expand("[\\pic[4]]"), "[title.png]");
    EXPECT_EQ(Expand("\\pic[5]"), "<<NotFound>>");
    // Neither a found nor a missing picture adds a report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EscapeExpandTest, DownloadTextsExpandForTheirRequest) {
    // The context carries the caller, so \self reads map 8 and gives 62.
    DownloadEventContext context{kMapEvent, kCommon, kMap};
    EXPECT_EQ(ExpandDownloadText("v=\\v[1] self=\\self[2] \\c[1]", context), "v=5 self=62 " + Marker(0x02, Three(1, true)));
    // Changing only the map in the context changes which map's self variables are read.
    context.MapId = 3;
    EXPECT_EQ(ExpandDownloadText("\\self[2]", context), "32");
    InstallDownloadTextEscapes();
    // The call is cleared after installing, so tests that run later start without it.
    DownloadServices.ExpandTextEscapes = nullptr;
}

#ifndef NDEBUG
// Expanding from a thread other than the main one must end the process with a message containing
// "main thread". The threadsafe style runs the death test in a fresh process.
TEST(EscapeExpandDeathTest, AnotherThreadIsStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread worker([] { ExpandTextEscapes(-1, -1, -1, false, false, {}, {}, false, "x"); });
            worker.join();
        },
        "main thread");
}
#endif

}  // namespace

// Tests of the catalogue generator's checks: each broken rows file must stop the build, a good one must pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One case for the generator: the rows text, the row count passed on its command line, and the
// message its report must contain, where an empty message means the case must pass.
struct GeneratorCase {
    const char* name;
    const char* rows;     // rows file contents
    // For example, "missing" passes 3 with only rows 1 and 3 present, so row 2 is reported
    // missing, while "out_of_range" passes 1 with rows 1 and 2, so row 2 lies outside 1-1.
    int count;            // rows the catalogue must hold
    const char* message;  // expected in the generator's report; empty for a file that must pass
};

// Runs the generator on `c.rows` and checks its verdict; the report goes to a file in the work folder.
void CheckGenerator(const GeneratorCase& c) {
    SCOPED_TRACE(c.name);
    // Each case writes its own gen_NAME .txt, .cpp and .log files, so names must be unique and
    // must not need quoting, since they go unquoted into the shell command.
    std::string base = std::string("gen_") + c.name;
    {
        // The file is written in binary so the rows hold exactly the given bytes, such as the tab
        // and the cut UTF-8 sequence, with no newline translation.
        std::ofstream rows(base + ".txt", std::ios::binary);
        rows << c.rows;
    }
    // Output from an earlier run is removed first, so the check that a refused file wrote nothing
    // cannot see a stale file.
    std::remove((base + ".cpp").c_str());
    // Only the generator's path is quoted, and its standard error goes to the log that the message
    // is searched in.
    std::string command = std::string("'") + CATALOGUE_GEN_PATH + "' " + base + ".txt " + base + ".cpp " +
                          std::to_string(c.count) + " 2> " + base + ".log";
    // Only whether the status is zero is checked, because the value std::system returns depends on
    // the shell.
    int status = std::system(command.c_str());
    std::ifstream logFile(base + ".log");
    std::stringstream log;
    log << logFile.rdbuf();
    // The output counts as written if it can be opened at all.
    bool wrote = static_cast<bool>(std::ifstream(base + ".cpp"));
    if (*c.message == '\0') {
        EXPECT_EQ(status, 0) << log.str();
        EXPECT_TRUE(wrote);
    } else {
        EXPECT_NE(status, 0);
        EXPECT_FALSE(wrote);
        // The message is found as a substring, so the report may hold more text around it.
        EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    }
}

TEST(CatalogueGeneratorTest, RefusesBrokenRowsAndAcceptsGoodOnes) {
    const GeneratorCase cases[] = {
        {"good",
         "# comment\n1 \"エラー\"\n  en \"Error\"\n\n2 \"%d行 %s\\r\\n\"\n  en \"Line %d %s\\r\\n\"\n3 \"←\"\n  en unchanged\n"
         "4 \"[%]音量\"\n  en \"Volume[%]\"\n5 \"\\\\v[ \\\"x\\\" \"\n  en \"\\\\v[ \\\"x\\\" \"\n",
         5, ""},
        {"allowed", "1 \"■ %s %d\\n\"\n  en \"File Read Error\"\n  allow format\n  allow linebreak\n", 1, ""},
        {"own_japanese", "1 \"Game.exeの%s\\r\\n\"\n  ja \"Gameの%s\\r\\n\"\n  en \"%s of Game\\r\\n\"\n", 1, ""},
        {"japanese_is_key", "1 \"a\"\n  ja \"a\"\n  en \"a\"\n", 1, "the Japanese text is the key"},
        {"japanese_format", "1 \"%d個\"\n  ja \"%s個\"\n  en \"%d items\"\n", 1, "conversion specifications differ"},
        {"japanese_break", "1 \"完了\\n\"\n  ja \"終了\"\n  en \"Done\\n\"\n", 1, "final line break of the key and of the Japanese"},
        {"two_japanese", "1 \"a\"\n  ja \"b\"\n  ja \"c\"\n  en \"a\"\n", 1, "has two Japanese texts"},
        {"japanese_control", "1 \"a\"\n  ja \"a\tb\"\n  en \"a\"\n", 1, "the Japanese text holds a control character"},
        {"missing", "1 \"a\"\n  en \"a\"\n3 \"c\"\n  en \"c\"\n", 3, "row 2 is missing"},
        {"last_missing", "1 \"a\"\n  en \"a\"\n", 2, "row 2 is missing"},
        {"out_of_range", "1 \"a\"\n  en \"a\"\n2 \"b\"\n  en \"b\"\n", 1, "row 2 is outside 1-1"},
        {"doubled_row", "1 \"a\"\n  en \"a\"\n1 \"b\"\n  en \"b\"\n", 1, "row 1 is doubled"},
        {"doubled_key", "1 \"a\"\n  en \"a\"\n2 \"a\"\n  en \"b\"\n", 2, "repeats the key of row 1"},
        {"no_english", "1 \"エラー\"\n", 1, "row 1 has no English text"},
        {"two_english", "1 \"a\"\n  en \"a\"\n  en unchanged\n", 1, "has two English texts"},
        {"format_changed", "1 \"%d個\"\n  en \"%s items\"\n", 1, "conversion specifications differ"},
        {"format_order", "1 \"%sの%d\"\n  en \"%d of %s\"\n", 1, "conversion specifications differ"},
        {"format_width", "1 \"%2d：\"\n  en \"%d:\"\n", 1, "conversion specifications differ"},
        {"format_dropped", "1 \"%d %d\"\n  en \"%d\"\n", 1, "conversion specifications differ"},
        {"percent_dropped", "1 \"音量[%]\"\n  en \"Volume[]\"\n", 1, "conversion specifications differ"},
        {"not_ascii", "1 \"エラー！\"\n  en \"Error！\"\n", 1, "not plain ASCII"},
        {"break_lost", "1 \"完了\\n\"\n  en \"Done\"\n", 1, "final line break"},
        {"break_changed", "1 \"完了\\r\\n\"\n  en \"Done\\n\"\n", 1, "final line break"},
        {"stale_allow", "1 \"a %d\"\n  en \"b %d\"\n  allow format\n", 1, "'allow format' is not needed"},
        {"bad_escape", "1 \"a\\tb\"\n  en \"a b\"\n", 1, "unknown escape"},
        {"unclosed", "1 \"abc\n  en \"abc\"\n", 1, "missing closing quote"},
        {"control", "1 \"a\tb\"\n  en \"a b\"\n", 1, "control character"},
        {"bad_utf8", "1 \"\xE3\x81\"\n  en \"x\"\n", 1, "not valid UTF-8"},
        {"unknown_line", "1 \"a\"\n  fr \"a\"\n", 1, "unknown line"},
    };
    // The checks use EXPECT, so one failing case does not stop the others, and SCOPED_TRACE names
    // the case in each failure.
    for (const GeneratorCase& c : cases) CheckGenerator(c);
}

}  // namespace

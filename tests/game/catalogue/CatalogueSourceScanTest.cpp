// Scans the game layer and the library for texts passed to the catalogue that the catalogue does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/shell/ShellSettings.h"
#include "tests/game/catalogue/CatalogueTestText.h"

namespace Game {
namespace {

// One call found by the scan: line is the 1-based line of the call's name in the scanned text, and
// key is the joined literal text in UTF-8, the form InCatalogue converts back to UTF-16.
struct FoundKey {
    int line = 0;
    std::string key;  // UTF-8
};

// Reads one C++ string literal body starting after its opening quote; handles the simple, octal, hex and
// universal-character escapes. Returns false on an unterminated literal.
bool ReadLiteral(const std::string& s, std::size_t& pos, std::string& out) {
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        // A raw line break cannot occur inside a string literal, so reaching one means the quote
        // was never closed.
        if (c == '\n') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size()) return false;
        char e = s[pos++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'x':
            case 'u':
            case 'U': {
                std::size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : std::string::npos;
                std::uint32_t value = 0;
                std::size_t n = 0;
                while (n < digits && pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos]))) {
                    value = value * 16 + std::stoi(std::string(1, s[pos]), nullptr, 16);
                    ++pos;
                    ++n;
                }
                char16_t unit[3] = {};
                // Code points above 0xFFFF become a surrogate pair, e.g. 0x1F600 gives 0xD83D and
                // 0xDE00, which Utf8 joins again into four bytes.
                if (value >= 0x10000) {
                    unit[0] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
                    unit[1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
                } else {
                    unit[0] = static_cast<char16_t>(value);
                }
                out += CatalogueTestText::Utf8(unit);
                break;
            }
            default:
                // An octal escape takes at most three digits, e.g. \101 gives 65, and is appended
                // as a single byte.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                        value = value * 8 + (s[pos++] - '0');
                    out += static_cast<char>(value);
                } else {
                    out += e;  // \\ \" \' \?
                }
        }
    }
    return false;
}

// Finds every LocalizeText(u"...") and LocalizeTextUtf8(u"...") in a source text, with adjacent literals joined.
// Calls whose argument is not a literal are skipped.
std::vector<FoundKey> FindCatalogueKeys(const std::string& source) {
    std::vector<FoundKey> keys;
    const std::string name = "LocalizeText";
    for (std::size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
        // A letter, digit or underscore before the match means a longer name such as
        // MyLocalizeText, which is skipped.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_')) continue;
        std::size_t pos = at + name.size();
        // LocalizeTextUtf8 shares the prefix, so the optional suffix is stepped over before the
        // parenthesis is sought; blanks and line breaks may come before it.
        if (source.compare(pos, 4, "Utf8") == 0) pos += 4;
        auto skipBlanks = [&] {
            while (pos < source.size() && std::isspace(static_cast<unsigned char>(source[pos]))) ++pos;
        };
        skipBlanks();
        if (pos >= source.size() || source[pos] != '(') continue;
        ++pos;
        skipBlanks();
        std::string key;
        bool literal = false;
        bool ok = true;
        // Each pass reads one literal, with or without the u prefix, and appends it to key, so
        // adjacent literals join as the compiler joins them; the loop stops at the first token
        // that is not a quote.
        while (ok && pos < source.size()) {
            if (source.compare(pos, 2, "u\"") == 0) {
                pos += 2;
            } else if (source[pos] == '"') {
                pos += 1;
            } else {
                break;
            }
            literal = true;
            ok = ReadLiteral(source, pos, key);
            skipBlanks();
        }
        // A call whose first argument is not a literal, or whose literal is unterminated, yields
        // no key.
        if (!literal || !ok) continue;
        keys.push_back({1 + static_cast<int>(std::count(source.begin(), source.begin() + at, '\n')), key});
    }
    return keys;
}

// A key is held when the UTF-8 look-up does not return the sentinel; the answer depends on
// UiLanguage, which both tests set to 0 first.
bool InCatalogue(const std::string& key) {
    return std::string(LocalizeTextUtf8(CatalogueTestText::Utf16(key))) != "<ERROR STRING>";
}

TEST(CatalogueSourceScanTest, FinderReadsLiteralsAsTheCompilerDoes) {
    const std::string source =
        "auto a = LocalizeTextUtf8(u\"エラー\");\n"
        "auto b = LocalizeText(\n    u\"%sに書き込めませんでした。\\r\\n\"\n    u\"アクセス権限などをご確認下さい。\");\n"
        "auto c = LocalizeTextUtf8(name);  // not a literal: skipped\n"
        "auto d = MyLocalizeText(u\"skip\");\n"
        "auto e = LocalizeTextUtf8 (u\"BasicData\\\\MapTree.dat\\u306E\");\n";
    std::vector<FoundKey> keys = FindCatalogueKeys(source);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, "エラー");
    EXPECT_EQ(keys[0].line, 1);
    EXPECT_EQ(keys[1].key, "%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    EXPECT_EQ(keys[1].line, 2);
    EXPECT_EQ(keys[2].key, "BasicData\\MapTree.datの");
    Game::UiLanguage = 0;
    EXPECT_TRUE(InCatalogue(keys[0].key));
    EXPECT_TRUE(InCatalogue(keys[1].key));
    EXPECT_FALSE(InCatalogue("エラー "));
}

TEST(CatalogueSourceScanTest, EveryTextPassedToTheCatalogueIsInIt) {
    int saved = Game::UiLanguage;
    Game::UiLanguage = 0;
    const std::filesystem::path root = RAZOD_SOURCE_DIR;
    int scanned = 0;
    for (const char* folder : {"game", "Source"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h" && extension != ".inc") continue;
            // The file is read in binary so the bytes reach the finder unchanged; lines are
            // counted by '\n' alone, so CRLF files give the same line numbers.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const FoundKey& found : FindCatalogueKeys(text.str())) {
                ++scanned;
                // EXPECT rather than ASSERT, so every missing text in every file is reported with
                // its relative path and line.
                EXPECT_TRUE(InCatalogue(found.key))
                    << std::filesystem::relative(entry.path(), root).string() << ":" << found.line
                    << ": text not in the message catalogue: \"" << found.key << "\"";
            }
        }
    }
    Game::UiLanguage = saved;
    // The test passes even when no call is found, so the recorded count shows whether the scan saw
    // anything.
    RecordProperty("catalogue_calls_scanned", scanned);
}

}  // namespace
}  // namespace Game

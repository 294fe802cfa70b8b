// Build-time generator of the message catalogue: checks the rows file and writes the sorted constant table.
//
// Usage: catalogue_gen ROWS_FILE OUTPUT_CPP ROW_COUNT
//
// The rows file holds one entry per row:
//   N "Japanese source text"
//     ja "Japanese text shown" (optional; in place of the key, where this system words the text its own way)
//     en "English text"        (or: en unchanged, when the English text is the key itself)
//     allow format|ascii|linebreak   (optional; lifts one English-column check for a row whose English is fixed)
// Blank lines and lines starting with '#' are ignored. Inside quotes only \r, \n, \\ and \" are escapes; every
// other character, blanks at either end included, is part of the text.
//
// The generator refuses (exit code 1, one message per fault) a row number missing, doubled or out of range, a
// doubled key, a row without English, an English text whose printf conversion specifications (and literal
// percent signs) differ from the key's, a non-ASCII English text, a line break ending one text but not the
// other, text that is not valid UTF-8 or holds control characters other than CR and LF, and an "allow" that
// lifts a check the row passes anyway. A Japanese text shown in place of the key keeps the key's conversion
// specifications and final line break, with no "allow", and differs from the key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int number = 0;
    int line = 0;
    std::string key;
    std::optional<std::string> japanese;
    std::optional<std::string> english;
    bool unchanged = false;
    std::set<std::string> allow;
};

struct Faults {
    std::string file;
    int count = 0;
    void Report(int line, const std::string& message) {
        std::cerr << file << ":" << line << ": error: " << message << "\n";
        ++count;
    }
};

// Reads a quoted text at s[pos] (which must be '"'); on success pos ends after the closing quote.
bool ReadQuoted(const std::string& s, std::size_t& pos, std::string& out, std::string& error) {
    if (pos >= s.size() || s[pos] != '"') {
        error = "expected a quoted text";
        return false;
    }
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size()) break;
        char e = s[pos++];
        switch (e) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            default:
                error = std::string("unknown escape \\") + e;
                return false;
        }
    }
    error = "missing closing quote";
    return false;
}

// Decodes UTF-8 strictly into UTF-16; fails on malformed, overlong or surrogate sequences.
bool Utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= in.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += 1 + extra;
    }
    return true;
}

bool HasBadControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\r' && c != '\n') || u == 0x7F;
    });
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The printf tokens of a text in order: each conversion specification as written, and "%" for each literal
// percent sign ("%%", or a '%' that starts no valid specification). Length modifiers include the I64/I32/I forms
// that some callers' formats carry.
std::vector<std::string> FormatTokens(const std::string& s) {
    static const std::string flags = "-+ #0'";
    static const std::string conversions = "diouxXeEfFgGaAcspn";
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 1 < s.size() && s[i + 1] == '%') {
            tokens.push_back("%");
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < s.size() && flags.find(s[j]) != std::string::npos) ++j;
        if (j < s.size() && s[j] == '*') {
            ++j;
        } else {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        }
        if (j < s.size() && s[j] == '.') {
            ++j;
            if (j < s.size() && s[j] == '*') {
                ++j;
            } else {
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            }
        }
        for (const char* length : {"I64", "I32", "hh", "ll", "h", "l", "L", "q", "j", "z", "t", "I"}) {
            std::size_t n = std::char_traits<char>::length(length);
            if (s.compare(j, n, length) == 0) {
                j += n;
                break;
            }
        }
        if (j < s.size() && conversions.find(s[j]) != std::string::npos) {
            tokens.push_back(s.substr(i, j - i + 1));
            i = j;
        } else {
            tokens.push_back("%");
        }
    }
    return tokens;
}

std::string TrailingBreak(const std::string& s) {
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) return "\r\n";
    if (!s.empty() && s.back() == '\n') return "\n";
    if (!s.empty() && s.back() == '\r') return "\r";
    return "";
}

std::string Join(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out.empty() ? "(none)" : out;
}

std::string Utf16Literal(const std::u16string& s) {
    std::string out = "u\"";
    char buffer[16];
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == '\\' || c == '"' || c == '?') {
            // '?' is escaped too, so that no "??x" reads as a trigraph.
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
            // A surrogate pair cannot be written as two \u escapes; it becomes one \U escape.
            std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(cp));
            out += buffer;
            ++i;
        } else {
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    out += '"';
    return out;
}

std::string Utf8Literal(const std::string& s) {
    std::string out = "\"";
    char buffer[8];
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"' || c == '?') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            // Three-digit octal escapes end by length, so a following digit cannot join them.
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        }
    }
    out += '"';
    return out;
}

// Parses the rows file; every fault goes to `faults`.
std::vector<Row> ReadRows(std::istream& in, Faults& faults) {
    std::vector<Row> rows;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        std::string error;
        if (first == 0) {
            std::size_t pos = 0;
            while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
            if (pos == 0 || pos > 6 || pos >= line.size() || line[pos] != ' ') {
                faults.Report(lineNumber, "a row must start with its number and a blank");
                continue;
            }
            Row row;
            row.number = std::stoi(line.substr(0, pos));
            row.line = lineNumber;
            ++pos;
            if (!ReadQuoted(line, pos, row.key, error)) {
                faults.Report(lineNumber, "row " + std::to_string(row.number) + ": key: " + error);
                continue;
            }
            if (pos != line.size()) faults.Report(lineNumber, "text after the key");
            rows.push_back(std::move(row));
            continue;
        }
        if (rows.empty()) {
            faults.Report(lineNumber, "indented line before the first row");
            continue;
        }
        Row& row = rows.back();
        std::string rest = line.substr(first);
        if (rest == "en unchanged") {
            if (row.english) faults.Report(lineNumber, "row " + std::to_string(row.number) + " has two English texts");
            row.english = row.key;
            row.unchanged = true;
        } else if (rest.rfind("en ", 0) == 0) {
            if (row.english) faults.Report(lineNumber, "row " + std::to_string(row.number) + " has two English texts");
            std::size_t pos = 3;
            std::string text;
            if (!ReadQuoted(rest, pos, text, error)) {
                faults.Report(lineNumber, "row " + std::to_string(row.number) + ": English: " + error);
                continue;
            }
            if (pos != rest.size()) faults.Report(lineNumber, "text after the English text");
            row.english = text;
        } else if (rest.rfind("ja ", 0) == 0) {
            if (row.japanese) faults.Report(lineNumber, "row " + std::to_string(row.number) + " has two Japanese texts");
            std::size_t pos = 3;
            std::string text;
            if (!ReadQuoted(rest, pos, text, error)) {
                faults.Report(lineNumber, "row " + std::to_string(row.number) + ": Japanese: " + error);
                continue;
            }
            if (pos != rest.size()) faults.Report(lineNumber, "text after the Japanese text");
            row.japanese = text;
        } else if (rest == "allow format" || rest == "allow ascii" || rest == "allow linebreak") {
            row.allow.insert(rest.substr(6));
        } else {
            faults.Report(lineNumber, "unknown line: " + rest);
        }
    }
    return rows;
}

void CheckRows(const std::vector<Row>& rows, int expected, Faults& faults) {
    std::map<int, int> numbers;
    std::map<std::string, int> keys;
    for (const Row& row : rows) {
        std::string name = "row " + std::to_string(row.number);
        if (row.number < 1 || row.number > expected) faults.Report(row.line, name + " is outside 1-" + std::to_string(expected));
        if (!numbers.emplace(row.number, row.line).second)
            faults.Report(row.line, name + " is doubled (first at line " + std::to_string(numbers[row.number]) + ")");
        if (!keys.emplace(row.key, row.number).second)
            faults.Report(row.line, name + " repeats the key of row " + std::to_string(keys[row.key]));
        std::u16string wide;
        if (!Utf8ToUtf16(row.key, wide)) faults.Report(row.line, name + ": the key is not valid UTF-8");
        if (HasBadControl(row.key)) faults.Report(row.line, name + ": the key holds a control character");
        if (row.japanese) {
            const std::string& ja = *row.japanese;
            if (!Utf8ToUtf16(ja, wide)) faults.Report(row.line, name + ": the Japanese text is not valid UTF-8");
            if (HasBadControl(ja)) faults.Report(row.line, name + ": the Japanese text holds a control character");
            if (ja == row.key) faults.Report(row.line, name + ": the Japanese text is the key; leave it out");
            if (FormatTokens(ja) != FormatTokens(row.key))
                faults.Report(row.line, name + ": conversion specifications differ: key " + Join(FormatTokens(row.key)) +
                                            ", Japanese " + Join(FormatTokens(ja)));
            if (TrailingBreak(ja) != TrailingBreak(row.key))
                faults.Report(row.line, name + ": the final line break of the key and of the Japanese text differ");
        }
        if (!row.english) {
            faults.Report(row.line, name + " has no English text");
            continue;
        }
        const std::string& en = *row.english;
        if (!Utf8ToUtf16(en, wide)) faults.Report(row.line, name + ": the English text is not valid UTF-8");
        if (HasBadControl(en)) faults.Report(row.line, name + ": the English text holds a control character");

        bool formatOk = FormatTokens(row.key) == FormatTokens(en);
        bool asciiOk = row.unchanged || IsAscii(en);
        bool breakOk = TrailingBreak(row.key) == TrailingBreak(en);
        struct Check {
            const char* name;
            bool ok;
            std::string message;
        } checks[] = {
            {"format", formatOk,
             "conversion specifications differ: key " + Join(FormatTokens(row.key)) + ", English " + Join(FormatTokens(en))},
            {"ascii", asciiOk, "the English text is not plain ASCII"},
            {"linebreak", breakOk, "the final line break of the key and of the English text differ"},
        };
        for (const Check& check : checks) {
            bool allowed = row.allow.count(check.name) != 0;
            if (!check.ok && !allowed) faults.Report(row.line, name + ": " + check.message);
            if (check.ok && allowed) faults.Report(row.line, name + ": 'allow " + std::string(check.name) + "' is not needed");
        }
    }
    for (int n = 1; n <= expected; ++n)
        if (!numbers.count(n)) faults.Report(0, "row " + std::to_string(n) + " is missing");
}

std::string Generate(std::vector<Row> rows, const std::string& source) {
    struct Entry {
        std::u16string key, japanese, english;
        std::string keyUtf8, japaneseUtf8, englishUtf8;
    };
    std::vector<Entry> entries;
    for (const Row& row : rows) {
        Entry e;
        Utf8ToUtf16(row.key, e.key);
        Utf8ToUtf16(row.japanese.value_or(row.key), e.japanese);
        Utf8ToUtf16(*row.english, e.english);
        e.keyUtf8 = row.key;
        e.japaneseUtf8 = row.japanese.value_or(row.key);
        e.englishUtf8 = *row.english;
        entries.push_back(std::move(e));
    }
    // Plain code-unit order: the order in which the look-up searches.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::ostringstream out;
    out << "// The message catalogue's rows, sorted by key; generated at build time from " << source << ".\n"
        << "#include \"game/catalogue/CatalogueTable.h\"\n\n"
        << "namespace Game {\n\nnamespace {\n\nconstinit const CatalogueRow Rows[] = {\n";
    for (const Entry& e : entries) {
        out << "    {" << Utf16Literal(e.key) << ",\n     " << Utf16Literal(e.japanese) << ",\n     "
            << Utf16Literal(e.english) << ",\n     " << Utf8Literal(e.keyUtf8) << ",\n     "
            << Utf8Literal(e.japaneseUtf8) << ",\n     " << Utf8Literal(e.englishUtf8) << "},\n";
    }
    out << "};\n\n}  // namespace\n\nconstinit const std::span<const CatalogueRow> CatalogueTable{Rows};\n\n"
        << "}  // namespace Game\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: catalogue_gen ROWS_FILE OUTPUT_CPP ROW_COUNT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    int expected = std::atoi(argv[3]);
    Faults faults{argv[1]};
    std::vector<Row> rows = ReadRows(in, faults);
    CheckRows(rows, expected, faults);
    if (faults.count != 0) {
        std::cerr << argv[1] << ": " << faults.count << " fault(s); no table written\n";
        return 1;
    }
    std::string text = Generate(rows, "game/catalogue/CatalogueRows.txt");
    std::ofstream outFile(argv[2], std::ios::binary | std::ios::trunc);
    outFile << text;
    if (!outFile.flush()) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}

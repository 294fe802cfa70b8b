// Database types to and from CSV text files.
#include "game/data/DatabaseCsv.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"

namespace Game {

namespace {

// The kind of a field code: 1 numeric, 2 string, anything else neither.
int FieldKind(int code) { return code / 1000; }

// The cell's number as the C run time's atoi reads it; a value beyond the 32-bit range is held at its limit.
std::int32_t CellNumber(const std::string& cell) {
    long long value = std::strtoll(cell.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string& BuildDatabaseCsvText(Database& database, std::string& text, int type, int first, int count) {
    text.assign("\xEF\xBB\xBF");
    const int fields = database.GetDatabaseFieldCount(type);
    // Names are read by position; a type without a definition or with fewer names gets empty ones.
    const std::vector<std::string>* names =
        type >= 0 && type < static_cast<int>(database.typeDefs.size())
            ? &database.typeDefs[static_cast<std::size_t>(type)].fieldNames
            : nullptr;
    for (int f = 0; f < fields; ++f) {
        text += '"';
        if (names != nullptr && f < static_cast<int>(names->size())) text += (*names)[static_cast<std::size_t>(f)];
        text += "\",";
    }
    text += "\r\n";
    const long long end = static_cast<long long>(first) + (count > 0 ? count : 0);
    for (long long d = first; d < end; ++d) {
        const int data = static_cast<int>(d);
        for (int f = 0; f < fields; ++f) {
            int code = database.typeEntries[static_cast<std::size_t>(type)].fieldCodes[static_cast<std::size_t>(f)];
            switch (FieldKind(code)) {
                case 1:
                    text += IntToText(database.GetDatabaseNumber(type, data, f));
                    text += ',';
                    break;
                case 2:
                    text += '"';
                    text += database.GetDatabaseString(type, data, f);
                    text += "\",";
                    break;
                default: break;
            }
        }
        text += "\r\n";
    }
    return text;
}

bool WriteDatabaseCsv(Database& database, const std::string& path, int type, int first, int count) {
    std::string text;
    BuildDatabaseCsvText(database, text, type, first, count);
    return WriteFileReplacing(path, text);
}

int LoadDatabaseCsv(Database& database, const std::string& path, int type, int first, int maxRows, bool store) {
    // A table that the name leads outside the game folder for is not there.
    if (!DataStream::LoadFile(GameFilePath(path))) {
        char line2[256];
        std::snprintf(line2, sizeof line2, LocalizeTextUtf8(u"データファイル %s がありません"), path.c_str());
        ReportError(true, LocalizeTextUtf8(u"読み込みエラー"), line2, EventLocationText());
        return 0;
    }
    DataStream::Data.push_back(0);
    std::string_view text(reinterpret_cast<const char*>(DataStream::Data.data()), DataStream::Data.size());
    int lines = ParseDatabaseCsv(database, text, type, first, maxRows, store);
    DataStream::Release();
    return lines;
}

int ParseDatabaseCsv(Database& database, std::string_view text, int type, int first, int maxRows, bool store) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);

    // The kinds of the type's fields, as many as it has; a type outside the database has none.
    std::vector<int> kinds;
    if (type >= 0 && type < static_cast<int>(database.typeEntries.size()))
        for (int code : database.typeEntries[static_cast<std::size_t>(type)].fieldCodes) kinds.push_back(FieldKind(code));

    std::size_t i = 0;
    bool utf8 = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        utf8 = true;
        i = 3;
    } else {
        utf8 = IsValidUtf8(std::string(text).c_str());
    }
    DataStream::TextIsUtf8 = utf8 ? 1 : 0;
    const std::string& locale = TextEncodingLocales[TextEncodingIndexClamped()];

    // The header line is skipped; without any LF nothing follows it.
    const std::size_t headerEnd = text.find('\n', i);
    int s = headerEnd == std::string_view::npos ? -1 : 0;
    i = headerEnd == std::string_view::npos ? text.size() : headerEnd + 1;

    long long d = first;
    long long n = 0;
    std::size_t k = 0;
    std::string cell;
    auto storeCell = [&] {
        if (k < kinds.size() && d >= INT_MIN && d <= INT_MAX) {
            int data = static_cast<int>(d), field = static_cast<int>(k);
            if (kinds[k] == 1)
                database.SetDatabaseNumber(type, data, field, CellNumber(cell));
            else if (kinds[k] == 2)
                database.SetDatabaseString(type, data, field, utf8 ? cell : CodePageToUtf8(cell.c_str(), locale));
        }
        cell.clear();
    };
    auto result = [](long long lines) { return static_cast<int>(lines > INT_MAX ? INT_MAX : lines); };

    while (s >= 0 && i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x01) {
            // A stored escape marker: 01, its length byte b and b - 1 more bytes, never split by the scan. A
            // length byte that cannot start a marker (0 or 0x80 and above) leaves the 01 a byte of its own, so
            // the scan always moves forward, and a marker never reaches past the text.
            std::size_t length = 1;
            if (i + 1 < text.size()) {
                unsigned char b = static_cast<unsigned char>(text[i + 1]);
                if (b >= 1 && b < 0x80) length = static_cast<std::size_t>(b) + 1;
            }
            if (length > text.size() - i) length = text.size() - i;
            if (s == 0) s = 2;
            if (store && s <= 2) cell.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
        switch (c) {
            case '\n':
                if (s == 1) {
                    if (store) cell += "\r\n";
                    break;
                }
                if (s == 2 && store) storeCell();
                ++d;
                ++n;
                if (n >= maxRows) return result(n);
                k = 0;
                s = 0;
                cell.clear();
                break;
            case '\r': break;
            case '"':
                if (s == 0) {
                    s = 1;
                } else if (s == 1) {
                    if (i < text.size() && text[i] == '"') {
                        if (store) cell += '"';
                        ++i;
                    } else {
                        if (store) storeCell();
                        s = 3;
                    }
                }
                break;
            case ',':
                if (s == 1) {
                    if (store) cell += ',';
                    break;
                }
                if (store && (s == 0 || s == 2)) storeCell();
                ++k;
                s = 0;
                break;
            default:
                // Counting follows the same states as storing, so that a double quote inside an unquoted cell
                // is dropped in both and both passes find the same line ends.
                if (s == 0) s = 2;
                if (store && s <= 2) cell += static_cast<char>(c);
                break;
        }
    }
    // The text ended; a line that was begun counts, an empty last line does not. When only counting, neither
    // does a last line of one unquoted cell, whose cell the storing pass would not store either.
    const bool emptyLast = k == 0 && (s == 0 || (!store && s == 2));
    return result(n + 1 - (emptyLast ? 1 : 0));
}

}  // namespace Game

// Fuzz target: CSV text of any bytes read into a small type of numeric and string fields, counting and storing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/data/DatabaseCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    Database database;
    database.kind = 0;
    DatabaseTypeEntry entry;
    entry.fieldCodes = {1000, 2000, 1001, 2001};
    DatabaseRow row;
    row.numbers.assign(2, 0);
    row.strings.assign(2, std::string());
    entry.rows.assign(4, row);
    database.typeEntries.push_back(entry);
    database.typeDefs.emplace_back();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = ParseDatabaseCsv(database, text, 0, 1, 8, false);
    int stored = ParseDatabaseCsv(database, text, 0, 1, 8, true);
    // Both passes find the same line ends; only a last line of one unquoted cell counts when storing alone.
    if (lines < 0 || lines > 8 || stored < lines || stored > lines + 1 || stored > 8) __builtin_trap();
    std::string csv;
    BuildDatabaseCsvText(database, csv, 0, 0, 4);
    return 0;
}

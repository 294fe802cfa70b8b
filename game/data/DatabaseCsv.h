// Database types to and from CSV text files: the export of a range of rows and the import of cell values.
//
// The export writes a UTF-8 file with a byte-order mark: a header of quoted field names, then one line per row,
// every cell followed by a comma and every line ended by CR LF; texts are written as stored. The import skips
// the header line and stores cell k of each following line into field k of the next row, from the first data
// number on; it never grows the type, so a caller that wants every line stored first counts the lines (store
// flag clear), grows the type and then reads again with the flag set. Which paths a script may use is the
// caller's check. Main thread only (the import uses DataStream's data-file half and its text flag).
#pragma once

#include <string>
#include <string_view>

#include "game/data/Database.h"

namespace Game {

// Writes rows first .. first + count - 1 of the type to `path` (UTF-8). The old file stays as it was unless
// the whole new one could be written. True when written; false, with no report, when it could not be.
bool WriteDatabaseCsv(Database& database, const std::string& path, int type, int first, int count);

// Fills `text` with the CSV form of those rows and returns it. Cells outside the type's rows are read as the
// database reads them (with its range reports); a field without a name has an empty one.
std::string& BuildDatabaseCsvText(Database& database, std::string& text, int type, int first, int count);

// Reads `path` (data archives first, then the folder) and parses it as ParseDatabaseCsv does. 0 after a report
// when the file cannot be read.
int LoadDatabaseCsv(Database& database, const std::string& path, int type, int first, int maxRows, bool store);

// Parses CSV text (up to its first zero byte or its end) into the type from row `first` on, stopping after
// `maxRows` lines. With `store` clear nothing is written and only the lines are counted. Returns the number of
// data lines found; a last line without LF counts, but its last cell is not stored.
int ParseDatabaseCsv(Database& database, std::string_view text, int type, int first, int maxRows, bool store);

}  // namespace Game

// The game layer's image loaders: the process-wide cache of graphs by file name, and uncached divided loads.
//
// Maps, tile sets, characters and the message renderer load their images with LoadGraphic and afterwards read
// the handles from GraphicCache under the same name; window images and message icons use LoadDividedGraphic,
// which caches nothing. File names are UTF-8 and relative to the game folder (`DataFolder`); they are read
// whole through the library's file layer, so images inside data archives and loose ones behave alike. Every
// failure is reported through ReportError in the current UI language.
//
// The library's graphics must be started before the first load, and the narrow character format set to
// UTF-8. Main thread only.
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Game {

// One entry per cached file. The key is the name exactly as the caller passed it: no case folding and no
// clean-up of separators, so "a.png", "A.png" and "./a.png" are three entries.
//
// An entry number is the entry's position in the three vectors and never changes while the entry lives:
// removing a single entry must erase its name from `EntryIndex`, release and empty its handle list and set its
// counts to 0, but leave the slot in place, so every other name keeps pointing at its own entry. Only
// ClearGraphicCache shrinks the vectors.
struct GraphicCacheTable {
    // Name -> entry number, ordered byte by byte.
    std::map<std::string, int> EntryIndex;
    // Per entry: element 0 the whole graph, then one graph per cell in row-major order (column c of row r is
    // element 1 + r * columns + c); a cell that could not be made is -1.
    std::vector<std::vector<int>> HandleLists;
    std::vector<int> ColumnCounts;
    std::vector<int> RowCounts;
    // Names whose file was there but gave no image: LoadGraphic answers false for them at once, without reading
    // the file again each frame, until ClearGraphicCache (a new map, a reload, a reset) lets them be tried again.
    std::set<std::string> FailedNames;

    // The entry number of `name`, or -1 when it is not cached. Adds nothing.
    int FindEntry(const std::string& name) const;
    // Element `element` of the entry's handle list (0 the whole graph, 1 + cell), or -1 when the name is not
    // cached or the element does not exist.
    int Handle(const std::string& name, int element = 0) const;
};

extern GraphicCacheTable GraphicCache;

// A catalogue text with its "%s" and "%d" placeholders filled in order from `values` ("%%" is a percent sign).
std::string FillPlaceholders(const char* format, std::initializer_list<std::string> values);

// Loads `fileName` into the cache once. Mode 1 takes columns and rows as the cell width and height in pixels
// (a size of 0 gives no cells); any other mode takes them as the counts. Counts below 1 give an entry without
// cells. True when the name is cached afterwards; a name already cached answers true at once, whatever the
// counts and mode say now. A name beginning with a drive letter, ':' and '\' is opened as given. `quiet`
// suppresses the reports of a file that cannot be opened or decoded (for a caller that has reported it already);
// each failing file is reported once in any case (FirstReportOfFile). A missing file is looked for again on every
// call; one that gave no image is not read again until the cache is cleared.
bool LoadGraphic(int columns, int rows, int mode, std::string fileName, bool quiet = false);

// The report of an image that a loader of its own (transition images, masks) could not make from `path`: a
// missing file, one that cannot be read, or a damaged one, each in its own words, with `name` as the game gave it.
void ReportUnloadableImage(const std::string& name, const std::string& path);

// Reads every cached file again, in name order. Mode 0 refills the graphs in place (handle values stay, the
// cells show the new image); mode 1 makes new graphs with the stored counts (every handle changes); other
// modes only read. False, with a report, at the first file that cannot be opened; the entries before it are
// reloaded, it and the later ones are left as they were.
bool ReLoadGraphic(int mode);

// Releases every graph of every entry and empties the cache. Always true.
bool ClearGraphicCache();

// Loads `fileName` without the cache and returns its graph, or -1. When `cells` is given and columns or rows
// is above 1, the list is replaced by the whole graph followed by the cells in row-major order (all -1 after
// a failed load); the handles it held before are not released. `quiet` suppresses the missing-file report.
int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, bool quiet, std::string fileName);

}  // namespace Game

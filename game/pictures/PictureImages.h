// The pictures' images: the shared cache of loaded picture images by (name, divisions), the record of
// picture files known to exist, and the loaders that fill a picture record from them.
//
// Any number of pictures showing the same file with the same divisions share one graph and one set of cell
// graphs, which belong to the cache: a record only borrows them. Cached graphs are released only by
// RemovePictureImages (the image sweep and refresh) and ClearPictureImageCache (the live table's Clear with
// its cache flag). File names are UTF-8 and relative to the game folder (`GameFolder`); a name beginning with
// "<<" is taken from the executable's folder instead. The library is called directly.
// Failures are reported through ReportError in the UI language.
//
// The library's graphics must be started before the first load, and the narrow character format set to UTF-8.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/pictures/PictureTable.h"

namespace Game {

// One cached image. Key: (name, requestedDivX, requestedDivY), names compared byte for byte.
struct PictureImageEntry {
    std::string name;  // as the caller passed it, or "<SCREENSHOT>" / "<MAP_SCREENSHOT>"
    int requestedDivX = 1, requestedDivY = 1;
    int graph = -1;               // the whole image
    std::vector<int> cellGraphs;  // one region graph per cell, row by row
    int flags = 0;                // bit 0: movie extension; bit 1: a looping movie ("_loop." or "_LOOP.")
    int cellWidth = 0, cellHeight = 0;
    int imageWidth = 0, imageHeight = 0;
};

// Entries in order of creation; a search takes the oldest match.
extern std::vector<PictureImageEntry> PictureImageCache;
// File name -> 1 once the file was opened and found to exist (0: looked up, not known). Only grows.
extern std::map<std::string, int> KnownPictureFiles;

// Loads the image (or movie) `name` divided `divX` x `divY` through the cache and writes it into `record`
// (graph, cells, sizes, divisions, movie fields). "<SCREENSHOT>" and "<MAP_SCREENSHOT>" take the live screen
// state's capture graphs; any other name beginning with "<" is cached with graph -1 (it draws nothing) and
// opens no file. A new movie is started, rewound and given the game's volume. False, with a report, when
// the file is missing (not for "" or "<<ERROR>>") or gives no graph; the cache is unchanged then. Divisions
// larger than the image are reported and replaced by 1 x 1 (the entry keeps the requested ones as its key).
bool LoadPictureImage(PictureRecord& record, int divX, int divY, std::string name);
// Loads the record's own file again with its own divisions; a window frame (generated) loads its nine cells and
// keeps the divisions it is drawn with.
bool ReloadPictureImage(PictureRecord& record);

// Plays the graph's movie from its start. False, with nothing touched, for a graph that holds no movie.
bool RestartPictureMovie(int graph);

// The same without the cache: every name is opened as a file, no movie is started and the movie fields
// other than `isMovie` stay. The graph and cells belong to the caller.
bool LoadPictureImageUncached(PictureRecord& record, int divX, int divY, std::string name);

// True when the picture file can be opened (names beginning with "<" count as present). A missing file is
// reported on every call (not for "" or "<<ERROR>>"); a found one is remembered in KnownPictureFiles.
bool PictureFileExists(std::string name);

// Releases the graphs of every cache entry `match` accepts and removes those entries. A screen-capture entry
// releases its cells only: its whole graph is the screen state's, which releases it at its next capture.
void RemovePictureImages(const std::function<bool(const PictureImageEntry&)>& match);
// Releases every cached graph (as above) and empties the cache.
void ClearPictureImageCache();

}  // namespace Game

// The picture table: the pictures an event script shows, one record per picture number, kept sorted by number
// with a sample index that narrows the search, and the optional draw order by order key. The running game has
// one live table; every game state holds another, copied and moved with it.
//
// A record's image graphs (`graph`, `cellGraphs`) belong to the shared picture image cache
// (game/pictures/PictureImages.h) and may be shown by several records; a record never releases them, and a
// copy of a record names the same graphs. The table's part of a save body is read and written by
// game/pictures/PictureSave.cpp. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/screen/FormattedText.h"

namespace Game {

struct PictureRecord {
    PictureRecord();
    PictureRecord(const PictureRecord&) = default;
    PictureRecord(PictureRecord&&) = default;
    PictureRecord& operator=(const PictureRecord&) = default;
    PictureRecord& operator=(PictureRecord&&) = default;
    ~PictureRecord() = default;

    // Every field back to its default (`queuedInts` emptied too); the number, the text, the graph lists,
    // the names, the string queue and the filter lists stay.
    void SetDefaults();
    // The per-frame step of this record (due delayed commands, typing, effects, movie, transition countdown).
    void Update();

private:
    struct FieldDefaults {};
    explicit PictureRecord(FieldDefaults) {}

public:
    // Target/start pairs: the first value is where a transition goes, the second where it began.
    int graph = 0;          // the drawn graph (image or movie); 0 none
    int previousGraph = 0;  // `graph` before the latest build
    FormattedText text;     // text of a string picture
    std::vector<int> cellGraphs;     // the cells of a divided image, row by row
    std::vector<int> previousCells;  // `cellGraphs` before the latest image load
    std::string trackedFileName;     // name the image is registered under for the image sweep
    std::string fileName;            // image file name or shape keyword
    double x = 0, startX = 0;
    double y = 0, startY = 0;
    int pattern = 1, startPattern = 1;  // shown cell, from 1
    int opacity = 0, startOpacity = 0;
    int blendMode = 0, startBlendMode = 0;
    int remainingFrames = 0;
    int totalFrames = 0;
    int angle = 0, startAngle = 0;  // tenths of a degree
    int width = 0, startWidth = 0;  // one shown cell
    int height = 0, startHeight = 0;
    double zoomX = 100.0, startZoomX = 100.0;  // percent
    double zoomY = 100.0, startZoomY = 100.0;
    int colorR = 0, colorG = 0, colorB = 0;
    int startColorR = 0, startColorG = 0, startColorB = 0;
    int wrapOffsetX = 0, wrapOffsetY = 0;
    std::array<double, 4> cornerX{};
    std::array<double, 4> startCornerX{};
    std::array<double, 4> cornerY{};
    std::array<double, 4> startCornerY{};
    std::uint8_t isFourCorner = 0;
    std::vector<std::vector<std::string>> queuedStrings;  // string arguments of each delayed command
    std::vector<std::vector<int>> queuedInts;             // delay, kind, values of each delayed command
    std::uint8_t isString = 0;
    std::uint8_t isGenerated = 0;  // window frame or shape, drawn divX x divY
    std::uint8_t scrollLinked = 0;
    std::uint8_t tiledFrame = 0;
    std::int16_t anchor = 0, startAnchor = 0;
    int number = -1;  // the table key
    int divX = 1;
    int divY = 1;
    std::uint8_t erasing = 0;
    std::uint8_t erased = 0;
    std::uint8_t notLoaded = 1;
    double boxLeft = -100.0, boxRight = -100.0, boxTop = -100.0, boxBottom = -100.0;
    std::array<double, 4> drawnCornerX{};
    std::array<double, 4> drawnCornerY{};

    // Effect state (colours packed R x 65536 + G x 256 + B, each 0..200, 100 neutral).
    int flashColor = 0, flashFrames = 0, flashLeft = 0;
    int pulseColor = 0, pulseFrames = 0, pulseLeft = 0;
    int tone = 0x646464, startTone = 0x646464;
    int toneFrames = 0, toneLeft = 0;
    int shiftX = 0, startShiftX = 0, shiftY = 0, startShiftY = 0;
    int shiftFrames = 0, shiftLeft = 0;
    int shakeAmplitudeX = 0, shakeAmplitudeY = 0;
    int shakeSwings = 0, shakeHalfPeriod = 0, shakeCounter = 0;
    int pointZoomX = 0, startPointZoomX = 0, pointZoomY = 0, startPointZoomY = 0;
    int pointZoom = 100, startPointZoom = 100;
    int pointZoomFrames = 0, pointZoomLeft = 0;
    int cycleColor = 0, cyclePeriod = 0, cyclePhase = 0, cycleMode = 0;
    int zoomPulseX = 0, zoomPulseY = 0, zoomPulseCounter = 0, zoomPulseHalfPeriod = 0, zoomPulsePause = 0;
    int animFirst = 0, animLast = 0, animCounter = 0, animFrames = 0, animMode = 0, animCell = 0;
    int orbitX = 0, startOrbitX = 0, orbitY = 0, startOrbitY = 0, orbitFrames = 0, orbitLeft = 0;
    int zoomFactorX = 100, startZoomFactorX = 100, zoomFactorY = 100, startZoomFactorY = 100;
    int zoomFactorFrames = 0, zoomFactorLeft = 0;
    int angleShift = 0, startAngleShift = 0, angleShiftFrames = 0, angleShiftLeft = 0;
    int opacityShift = 0, startOpacityShift = 0, opacityShiftFrames = 0, opacityShiftLeft = 0;

    int shownByMap = -1, shownByMapEvent = -1, shownByCommonEvent = -1, shownByLine = -1;
    int movedByMap = -1, movedByMapEvent = -1, movedByCommonEvent = -1, movedByLine = -1;
    int generatedKind = -1;  // -1 window frame, 0 box, 1 line, 2 ellipse, 3 triangle, 4/5 gradients
    int shapeParam = -1;
    int shapeFill = 1;
    int nearestFilter = 0;
    int movieTime = -1;
    int moviePlaying = -1;
    int movieLoop = 0;
    int movieVolume = 0;  // percent; set when a movie starts
    int movieSpeed = 0;   // percent; set when a movie starts
    int movieRestorePending = 0;
    std::uint8_t scaleActive = 0, offsetActive = 0, orbitActive = 0;
    std::vector<std::vector<int>> filters;  // applied image filters, each a parameter list
    int filteredGraph = -1;                 // graph made by the filters (the record's own); -1 none
    int unfilteredGraph = -1;
    std::vector<int> unfilteredCells;
    int useMaskScreen = 0;
    int captureKind = 0;  // 1 map-screen capture, 2 screen capture, -1 other images
    int clipEnabled = 0;
    int clipX = 0, clipWidth = 0, clipY = 0, clipHeight = 0;
    int sourceWidth = 0, sourceHeight = 0;  // the whole loaded image
    int isMovie = 0;
    int drawnOpacity = -1;
    int drawOrderKey = 0;
};

class PictureTable {
public:
    // Destroys every record, releasing the filtered copy of its image that a record owns, and empties the
    // sample index (`cursor` stays). With `clearImageCache` every graph of the shared picture image cache is
    // released and the cache emptied (the live table on a reset or a load; the title/reset pass has deleted
    // every graph by then).
    void Clear(bool clearImageCache);
    // Rebuilds `indexedCount` and the samples after `records` changed (with no records the samples stay).
    void RebuildIndex();
    // Reads the picture part of a save body at the save position (a 16-bit count, then the records) into a
    // cleared table; records that cannot be restored are left out. False when the data ends early (the
    // overflow flag is set then) or the count is negative (flag untouched, the table left as it was).
    // `reload` asks the live table's images and texts to be made again. See game/pictures/PictureSave.h.
    bool ReadSave(bool reload);

    std::vector<PictureRecord> records;  // ascending by number; a number at most once
    std::int32_t indexedCount = 0;       // records when the sample index was last built
    std::array<std::int32_t, 32> sampleNumbers{};  // sample i: number of record indexedCount × (i + 1) / 32
    std::int32_t cursor = 0;             // scratch record index of the command handlers
};

// The running game's table (built on first use).
PictureTable& LivePictureTable();

// The position of the first record whose number is `number` or greater (the number of records when there is
// none) in the live table, or in `table`. A stale sample index only makes the search slower.
void FindPicture(const int& number, int& index);
void FindPicture(const PictureTable& table, const int& number, int& index);

// Draw order of the live table by order key. `PictureDrawOrder` holds record positions in `records`; it is
// rebuilt while both flags are set. `picturesChanged` is set whenever records are added, removed or
// renumbered (every change of a table's records is followed by RebuildIndex, which sets it; Clear and the
// save reader set it too) and when an order key changes; `pictureOrderKeysInUse` while some record had a
// nonzero key.
extern std::vector<int> PictureDrawOrder;
extern bool picturesChanged;
extern bool pictureOrderKeysInUse;
// Counts every `PictureTable::Clear`: an operation that reported an error (the report can reset the game) stops
// when it changed meanwhile, since its record and table positions are gone.
extern std::uint64_t PictureTableGeneration;

// True when `a` is drawn before `b`: smaller order key first (signed), equal keys by smaller number.
bool ComparePictureDrawOrder(const PictureRecord* a, const PictureRecord* b);
// Rebuilds `PictureDrawOrder` from the live table when both flags are set (the end of the pictures' update).
void RebuildPictureDrawOrder();
// The draw order to walk: rebuilt first when the live table changed since, so every position names a record
// of the table as it is now. Walk it only while `pictureOrderKeysInUse` is set; otherwise walk `records`.
const std::vector<int>& CurrentPictureDrawOrder();

// Writes the picture part of a save body for `table`: its 16-bit count and its records. A table of more than
// 32,767 records, or a record whose text is too long for its 16-bit length, is refused with a report: the
// answer is false and the save must not be written.
bool WritePictureTableToSave(const PictureTable& table);

}  // namespace Game

// The picture part of a save body: the bytes of a record and of an empty table, round trips, the older formats,
// damaged data, dropped records, refusals and the reload of images, filters and texts.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureSave.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"
#include "tests/game/gamestate/SaveFixture.h"
#include "Library/Main/DxGraphFilter.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "tests/game/picturesave/PictureSaveStandIns.h"
#include "tools/gamedata/PictureSaveWriter.h"

namespace {

using namespace Game;
using GameStateTest::CloseSave;
using GameStateTest::OpenSave;
using GameStateTest::WriteTwoPass;
using Bytes = std::vector<std::uint8_t>;
using PictureSaveTest::InstallFontStandIns;

// A record with a different value in every stored field (the counters below their lengths).
PictureRecord FullRecord() {
    PictureRecord r;
    // n() adds 7 before it returns, so the calls give 1007, 1014, 1021 and so on; every field fed
    // from it gets its own value, and a field read into the wrong place shows up as a mismatch.
    int next = 1000;
    auto n = [&next] { return next += 7; };
    r.number = 42;
    r.erasing = 1;
    r.anchor = 3;
    r.isGenerated = 0;
    r.fileName = "Picture/sun.png";
    // The fractions are there to be cut off: the stored x is 123 and y is -45, cut toward zero, as
    // the byte and round-trip tests expect.
    r.x = 123.9;
    r.y = -45.7;
    r.divX = 2;
    r.divY = 3;
    for (int* f : {&r.pattern, &r.opacity, &r.blendMode}) *f = n();
    // Ten frames left of thirty keeps this counter below its length, so the read has no reason to
    // lift the length.
    r.remainingFrames = 10;
    r.totalFrames = 30;
    // Stored as 150 and -80 after the fraction is cut off.
    r.zoomX = 150.6;
    r.zoomY = -80.2;
    r.angle = n();
    for (int* f : {&r.colorR, &r.colorG, &r.colorB, &r.startColorR, &r.startColorG, &r.startColorB}) *f = n();
    for (int* f : {&r.tone, &r.startTone, &r.shiftX, &r.shiftY, &r.startShiftX, &r.startShiftY, &r.pointZoomX,
                   &r.startPointZoomX, &r.pointZoomY, &r.startPointZoomY, &r.pointZoom, &r.startPointZoom})
        *f = n();
    // Each effect also keeps its frames left below its length: tone 4 of 9, shift 5 of 11, point
    // zoom 6 of 12.
    r.toneLeft = 4, r.toneFrames = 9;
    r.shiftLeft = 5, r.shiftFrames = 11;
    r.pointZoomLeft = 6, r.pointZoomFrames = 12;
    r.scrollLinked = 1;
    r.tiledFrame = 1;
    r.isFourCorner = 1;
    // The third corner, 300.9 and -7.2, comes back as 300 and -7; the byte test reads these two
    // values from the stored corner lists.
    r.cornerX = {1.5, -2.5, 300.9, 4.0};
    r.cornerY = {5.0, 6.7, -7.2, 8.0};
    for (int* f : {&r.cycleColor, &r.cyclePeriod, &r.cyclePhase, &r.cycleMode, &r.zoomPulseX, &r.zoomPulseY,
                   &r.zoomPulseCounter, &r.zoomPulseHalfPeriod, &r.zoomPulsePause, &r.animFirst, &r.animLast,
                   &r.animCounter, &r.animFrames, &r.animMode, &r.animCell, &r.shownByMapEvent,
                   &r.shownByCommonEvent, &r.shownByLine, &r.movedByMapEvent, &r.movedByCommonEvent, &r.movedByLine,
                   &r.generatedKind, &r.shapeParam, &r.shapeFill, &r.orbitX, &r.startOrbitX, &r.orbitY,
                   &r.startOrbitY, &r.zoomFactorX, &r.startZoomFactorX, &r.zoomFactorY, &r.startZoomFactorY,
                   &r.angleShift, &r.startAngleShift, &r.nearestFilter, &r.opacityShift, &r.startOpacityShift,
                   &r.movieTime, &r.moviePlaying, &r.movieLoop, &r.movieVolume, &r.movieSpeed, &r.useMaskScreen,
                   &r.clipX, &r.clipWidth, &r.clipY, &r.clipHeight, &r.drawOrderKey})
        *f = n();
    r.orbitLeft = 2, r.orbitFrames = 8;
    r.zoomFactorLeft = 3, r.zoomFactorFrames = 7;
    r.angleShiftLeft = 1, r.angleShiftFrames = 6;
    r.opacityShiftLeft = 2, r.opacityShiftFrames = 5;
    // A capture kind of -1 is not one of the capture kinds (1 and 2) that a read drops, so the
    // record survives being read back.
    r.captureKind = -1;
    r.clipEnabled = 0;
    // Three lists of one, four and no entries; stored as 4 + 4, 4 + 16 and 4 bytes, which is what
    // the size check of the byte test adds up.
    r.filters = {{3}, {0, 90, 10, -20}, {}};
    return r;
}

// The same record as the independent writer takes it (doubles truncated).
DataWriter::PictureRecordContent Content(const PictureRecord& r) {
    // Each field is copied into the writer's own groups, so the game's layout is checked against a
    // second, separate description of the same bytes.
    DataWriter::PictureRecordContent c;
    c.Number = r.number;
    c.Erasing = r.erasing;
    c.Erased = r.erased;
    c.Anchor = r.anchor;
    c.IsString = r.isString;
    c.IsGenerated = r.isGenerated;
    // A string picture stores its text and any other picture its file name; the byte test relies
    // on this when a string picture also has a file name.
    c.Text = r.isString ? r.text.source : r.fileName;
    c.X = static_cast<int>(r.x);
    c.Y = static_cast<int>(r.y);
    c.DivX = r.divX;
    c.DivY = r.divY;
    c.Pattern = r.pattern;
    c.Opacity = r.opacity;
    c.BlendMode = r.blendMode;
    c.RemainingFrames = r.remainingFrames;
    c.TotalFrames = r.totalFrames;
    c.ZoomX = static_cast<int>(r.zoomX);
    c.ZoomY = static_cast<int>(r.zoomY);
    c.Angle = r.angle;
    c.Colors = {r.colorR, r.colorG, r.colorB, r.startColorR, r.startColorG, r.startColorB};
    // Within this group the frames left come before the length: index 2 and 3 are tone, 8 and 9
    // shift, 14 and 15 point zoom, the indexes the counter test writes into.
    c.Effects = {r.tone, r.startTone, r.toneLeft, r.toneFrames, r.shiftX, r.shiftY, r.startShiftX, r.startShiftY,
                 r.shiftLeft, r.shiftFrames, r.pointZoomX, r.startPointZoomX, r.pointZoomY, r.startPointZoomY,
                 r.pointZoomLeft, r.pointZoomFrames, r.pointZoom, r.startPointZoom};
    c.ScrollLinked = r.scrollLinked;
    c.TiledFrame = r.tiledFrame;
    c.IsFourCorner = r.isFourCorner;
    for (int i = 0; i < 4; ++i) {
        c.CornerX[static_cast<std::size_t>(i)] = static_cast<int>(r.cornerX[static_cast<std::size_t>(i)]);
        c.CornerY[static_cast<std::size_t>(i)] = static_cast<int>(r.cornerY[static_cast<std::size_t>(i)]);
    }
    c.Cycle = {r.cycleColor, r.cyclePeriod, r.cyclePhase, r.cycleMode};
    c.ZoomPulse = {r.zoomPulseX, r.zoomPulseY, r.zoomPulseCounter, r.zoomPulseHalfPeriod, r.zoomPulsePause};
    c.Animation = {r.animFirst, r.animLast, r.animCounter, r.animFrames, r.animMode, r.animCell};
    c.Locations = {r.shownByMapEvent, r.shownByCommonEvent, r.shownByLine,
                   r.movedByMapEvent, r.movedByCommonEvent, r.movedByLine};
    c.Shape = {r.generatedKind, r.shapeParam, r.shapeFill};
    // This group puts the length before the frames left (index 4 and 5 for orbit), the reverse of
    // the effects group.
    c.Offsets = {r.orbitX, r.startOrbitX, r.orbitY, r.startOrbitY, r.orbitFrames, r.orbitLeft,
                 r.zoomFactorX, r.startZoomFactorX, r.zoomFactorY, r.startZoomFactorY, r.zoomFactorFrames,
                 r.zoomFactorLeft, r.angleShift, r.startAngleShift, r.angleShiftFrames, r.angleShiftLeft};
    c.NearestFilter = r.nearestFilter;
    c.OpacityOffset = {r.opacityShift, r.startOpacityShift, r.opacityShiftFrames, r.opacityShiftLeft};
    c.Movie = {r.movieTime, r.moviePlaying, r.movieLoop, r.movieVolume, r.movieSpeed};
    for (const auto& list : r.filters) c.Filters.emplace_back(list.begin(), list.end());
    // Index 1 is the capture kind, the slot the test of dropped records sets to mark a capture.
    c.MaskCaptureClip = {r.useMaskScreen, r.captureKind, r.clipEnabled, r.clipX, r.clipWidth, r.clipY, r.clipHeight};
    c.DrawOrderKey = r.drawOrderKey;
    return c;
}

// Gives the picture part as the independent writer lays it out for `version`, with the 16-bit
// record count in front of the records.
Bytes Written(const std::vector<DataWriter::PictureRecordContent>& records, int version) {
    DataWriter::ItemWriter w;
    DataWriter::WritePicturePart(w, records, version);
    return w.Bytes();
}

// Gives the game writer's bytes for one record without the count, so they should equal the
// independent writer's part from its third byte on.
Bytes RecordBytes(const PictureRecord& r) {
    return WriteTwoPass([&r] { EXPECT_TRUE(WritePictureSaveData(r)); });
}

// Every stored field, in the order of the layout (doubles as stored).
std::vector<long long> StoredFields(const PictureRecord& r) {
    // Doubles are turned into integers here as well, so a stored 123 and an in-memory 123.9
    // compare equal; text, file name and filters are left out and are compared on their own.
    std::vector<long long> f = {r.number, r.erasing, r.erased, r.anchor, r.isString, r.isGenerated,
                                static_cast<long long>(r.x), static_cast<long long>(r.y), r.divX, r.divY, r.pattern,
                                r.opacity, r.blendMode, r.remainingFrames, r.totalFrames,
                                static_cast<long long>(r.zoomX), static_cast<long long>(r.zoomY), r.angle};
    const DataWriter::PictureRecordContent c = Content(r);
    // Both records of a comparison pass through this same function, so a field only has to sit at
    // the same position on each side.
    auto add = [&f](const auto& values) { f.insert(f.end(), values.begin(), values.end()); };
    add(c.Colors), add(c.Effects), add(c.CornerX), add(c.CornerY), add(c.Cycle), add(c.ZoomPulse), add(c.Animation);
    add(c.Locations), add(c.Shape), add(c.Offsets), add(c.OpacityOffset), add(c.Movie), add(c.MaskCaptureClip);
    f.insert(f.end(), {r.scrollLinked, r.tiledFrame, r.isFourCorner, r.nearestFilter, r.drawOrderKey});
    return f;
}

// Reads `bytes` as the picture part of a save of `version` into `table` (cleared first).
bool ReadPart(Bytes& bytes, PictureTable& table, int version = 143, bool reload = false, int utf8 = 1) {
    // The table is cleared first, so records left over from an earlier case of a loop can't mix
    // with the ones just read.
    table.Clear(false);
    // A utf8 of 0 marks texts that need converting; the encoding test passes 0 and 1 to see both
    // paths.
    OpenSave(bytes, version, utf8);
    return table.ReadSave(reload);
}

class PictureSave : public ::testing::Test {
protected:
    // The library has to be running before any image is written or loaded; the cache and the list
    // of known files are emptied, so each test loads its files anew.
    void SetUp() override {
        ASSERT_TRUE(library.Start());
        // Removes the files of an earlier run, so only the three images written below exist under
        // the game folder.
        std::filesystem::remove_all("Data");
        ClearPictureImageCache();
        KnownPictureFiles.clear();
        GameFolder = "Data/";
        SceneMode = 1;
        SceneReinitRequested = false;
        UiLanguage = 1;
        TestPlayFlag = 0;
        SoftModeFlag = 0;
        LastErrorText.clear();
        TextEncodingIndex = 1;
        // These two flags are set by a read; the tests expect them to turn true, so they have to
        // start out false.
        pictureOrderKeysInUse = false;
        picturesChanged = false;
        // sun is 96 x 96, strip 128 x 32 (four 32-pixel cells when split in four across), and
        // window 48 x 48.
        PictureTests::WritePng("Data/Picture/sun.png", 96, 96);
        PictureTests::WritePng("Data/Picture/strip.png", 128, 32);
        PictureTests::WritePng("Data/Picture/window.png", 48, 48);
    }
    void TearDown() override {
        // The save stream is closed and the graphs released before the library stops.
        CloseSave();
        ClearPictureImageCache();
        table.Clear(false);
        library.Stop();
        if (faces_) {
            GameFonts = GameFontTable();
            RaZod::ResetFonts();
            faces_.reset();
        }
    }
    PictureTests::PictureLibrary library;
    PictureTable table;
    std::unique_ptr<TestSupport::PrivateFaces> faces_;
};

}  // namespace

TEST_F(PictureSave, AVersion143RecordAndAnEmptyTableHaveTheirBytes) {
    PictureTable empty;
    // An empty table is just its count: two zero bytes.
    EXPECT_EQ(WriteTwoPass([&] { EXPECT_TRUE(WritePictureTableToSave(empty)); }), (Bytes{0, 0}));

    const PictureRecord r = FullRecord();
    const Bytes bytes = RecordBytes(r);
    const Bytes part = Written({Content(r)}, 143);  // the count, then the same record
    // The game's record must match the independent writer byte for byte.
    EXPECT_EQ(bytes, Bytes(part.begin() + 2, part.end()));
    // 12 + L + 379 + 4 + the filter lists (4 + 4n each) + 32.
    const std::size_t L = r.fileName.size() + 1;
    ASSERT_EQ(bytes.size(), 12 + L + 379 + 4 + (4 + 4) + (4 + 16) + 4 + 32);
    // Reads a little-endian int32; the top byte is shifted as unsigned, so a value such as -1
    // doesn't shift into the sign bit of an int.
    auto at = [&bytes](std::size_t offset) {
        return static_cast<std::int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                         static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
    };
    // The header: number as 4 bytes, erasing as one byte, anchor as 16 bits at offset 6, and the
    // text length, terminator included, as 16 bits at offset 10.
    EXPECT_EQ(at(0), 42);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 3);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, static_cast<int>(L));
    EXPECT_EQ(bytes[12 + L - 1], 0);
    // B is where the fixed block starts, right after the text.
    const std::size_t B = 12 + L;
    EXPECT_EQ(at(B), 123);
    EXPECT_EQ(at(B + 4), -45);
    EXPECT_EQ(at(B + 36), 150);
    EXPECT_EQ(at(B + 40), -80);
    EXPECT_EQ(at(B + 72), r.tone);
    // A one-byte flag holding 1, followed by two more bytes, so the corner lists start at B + 147.
    EXPECT_EQ(bytes[B + 144], 1);
    // The third entry of each corner list, 8 bytes in; the corner Y list starts 16 bytes after the
    // corner X list.
    EXPECT_EQ(at(B + 147 + 8), 300);
    EXPECT_EQ(at(B + 163 + 8), -7);
    EXPECT_EQ(at(B + 239), r.shownByMapEvent);
    EXPECT_EQ(at(B + 339), r.nearestFilter);
    EXPECT_EQ(at(B + 359), r.movieTime);
    // Right after the 379-byte fixed block comes the number of filter lists, 3.
    EXPECT_EQ(at(B + 379), 3);
    // The last 32 bytes are the seven mask, capture and clip values and then the draw order key;
    // the capture kind is the second of them.
    EXPECT_EQ(at(bytes.size() - 32 + 4), -1);  // captureKind
    EXPECT_EQ(at(bytes.size() - 4), r.drawOrderKey);

    // A string picture stores its text; doubles beyond the int32 range are limited to it.
    PictureRecord s;
    s.number = 1;
    s.isString = 1;
    s.text.source = "Hello";
    s.fileName = "unused.png";
    // 1e12 is stored as the largest int32, 0x7FFFFFFF, and -1e12 as the smallest, 0x80000000.
    s.x = 1e12;
    s.y = -1e12;
    const Bytes sb = RecordBytes(s);
    EXPECT_EQ(std::string(sb.begin() + 12, sb.begin() + 17), "Hello");
    // The text takes bytes 12 to 17, "Hello" plus its zero, so x is at 18 and y at 22.
    EXPECT_EQ(sb[10], 6);
    EXPECT_EQ(sb[18] | sb[19] << 8 | sb[20] << 16 | sb[21] << 24, 0x7FFFFFFF);
    EXPECT_EQ(static_cast<std::uint32_t>(sb[22] | sb[23] << 8 | sb[24] << 16 | sb[25] << 24), 0x80000000u);
}

TEST_F(PictureSave, ARoundTripKeepsEveryStoredFieldAndDefaultsTheRest) {
    PictureTable source;
    source.records = {FullRecord()};
    PictureRecord second;
    second.number = 50;
    second.isString = 1;
    second.text.source = "two\nlines";
    source.records.push_back(second);
    source.RebuildIndex();

    int counted = 0;
    const int handles = RaZod::CountGraphHandles();
    // counted is the size from the counting pass; it has to equal the bytes actually written.
    Bytes bytes = WriteTwoPass([&] { EXPECT_TRUE(WritePictureTableToSave(source)); }, &counted);
    EXPECT_EQ(static_cast<int>(bytes.size()), counted);
    ASSERT_TRUE(ReadPart(bytes, table));
    // No overflow, and a position at the very end, show that the read used every byte and asked
    // for none beyond them.
    EXPECT_EQ(DataStream::Overflow, 0);
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
    ASSERT_EQ(table.records.size(), 2u);
    const PictureRecord& a = table.records[0];
    EXPECT_EQ(StoredFields(a), StoredFields(source.records[0]));
    EXPECT_EQ(a.fileName, "Picture/sun.png");
    EXPECT_EQ(a.filters, source.records[0].filters);
    EXPECT_EQ(a.x, 123.0);
    EXPECT_EQ(a.zoomY, -80.0);
    EXPECT_EQ(a.cornerX[2], 300.0);
    EXPECT_EQ(table.records[1].text.source, "two\nlines");
    // A string picture gets its text back, not a file name.
    EXPECT_TRUE(table.records[1].fileName.empty());
    EXPECT_EQ(table.indexedCount, 2);
    // The flag was false after SetUp; the first record carries a draw order key other than zero.
    EXPECT_TRUE(pictureOrderKeysInUse);

    // What is not stored comes back as its default (no reload: nothing loaded).
    EXPECT_EQ(a.graph, 0);
    EXPECT_EQ(a.notLoaded, 1);
    EXPECT_TRUE(a.cellGraphs.empty());
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.shownByMap, -1);
    EXPECT_EQ(a.movedByMap, -1);
    EXPECT_TRUE(a.queuedInts.empty());
    EXPECT_EQ(a.flashLeft, 0);
    EXPECT_EQ(a.pulseLeft, 0);
    EXPECT_EQ(a.shakeSwings, 0);
    EXPECT_EQ(a.filteredGraph, -1);
    EXPECT_EQ(a.isMovie, 0);
    EXPECT_EQ(a.drawnOpacity, -1);
    // The start opacity is 0 and the start anchor equals the anchor; the mid-move test shows what
    // this means for a picture read back.
    EXPECT_EQ(a.startOpacity, 0);
    EXPECT_EQ(a.startAnchor, a.anchor);
    EXPECT_EQ(a.movieRestorePending, 1);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);  // a game state held aside touches no image
}

TEST_F(PictureSave, ARecordSavedMidMoveComesBackWithItsTargetsAndCounters) {
    PictureTable source;
    PictureRecord r;
    r.number = 7;
    r.fileName = "Picture/sun.png";
    r.x = 300, r.startX = 100;
    r.y = 200, r.startY = 50;
    r.zoomX = 200, r.startZoomX = 100;
    r.angle = 900, r.startAngle = 0;
    r.opacity = 255, r.startOpacity = 128;
    // Twelve of thirty frames are left, and the shift effect has five of its twenty left.
    r.remainingFrames = 12;
    r.totalFrames = 30;
    r.shiftX = 40, r.startShiftX = 10, r.shiftLeft = 5, r.shiftFrames = 20;
    source.records = {r};
    Bytes bytes = WriteTwoPass([&] { WritePictureTableToSave(source); });
    ASSERT_TRUE(ReadPart(bytes, table));
    ASSERT_EQ(table.records.size(), 1u);
    const PictureRecord& m = table.records[0];
    EXPECT_EQ(m.x, 300.0);
    EXPECT_EQ(m.y, 200.0);
    EXPECT_EQ(m.zoomX, 200.0);
    EXPECT_EQ(m.angle, 900);
    EXPECT_EQ(m.opacity, 255);
    EXPECT_EQ(m.remainingFrames, 12);
    EXPECT_EQ(m.totalFrames, 30);
    EXPECT_EQ(m.shiftLeft, 5);
    EXPECT_EQ(m.shiftFrames, 20);
    // Unlike the move, an effect's start value is stored and comes back as it was.
    EXPECT_EQ(m.startShiftX, 10);  // effect starts are stored
    // The move's start is not stored: the picture stays at its target rather than coming from the corner, and
    // fades in over the frames left.
    EXPECT_EQ(m.startX, 300.0);
    EXPECT_EQ(m.startY, 200.0);
    EXPECT_EQ(m.startZoomX, 200.0);
    EXPECT_EQ(m.startAngle, 900);
    EXPECT_EQ(m.startOpacity, 0);
}

TEST_F(PictureSave, OlderFormatsLeaveOutTheirLaterFields) {
    PictureRecord r = FullRecord();
    // Only the capture kind differs from FullRecord here.
    r.captureKind = 0;
    struct Case {
        int version;
        int recordBytes;  // after the text
    };
    // Bytes of each format after the text: 72 for 104; 275 for 124; 379 for 135; 443 for 142,
    // whose tail has the filter lists and seven mask, capture and clip values but no draw order
    // key.
    const Case cases[] = {{104, 72}, {124, 72 + 72 + 1 + 34 + 16 + 20 + 24 + 24 + 12},
                          {135, 379}, {142, 379 + 4 + 8 + 20 + 4 + 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes bytes = Written({Content(r)}, c.version);
        // 2 bytes of count, 12 of header, the text with its zero, then the fixed block.
        EXPECT_EQ(static_cast<int>(bytes.size()), 2 + 12 + static_cast<int>(r.fileName.size()) + 1 + c.recordBytes);
        ASSERT_TRUE(ReadPart(bytes, table, c.version));
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
        ASSERT_EQ(table.records.size(), 1u);
        const PictureRecord& m = table.records[0];
        EXPECT_EQ(m.number, 42);
        EXPECT_EQ(m.angle, r.angle);
        EXPECT_EQ(m.startColorB, r.startColorB);
        const PictureRecord fresh;
        // Formats before 105 have none of these fields, so they come back as the fixed values
        // below.
        if (c.version < 105) {
            EXPECT_EQ(m.tone, 0x646464);
            EXPECT_EQ(m.startTone, 0x646464);
            EXPECT_EQ(m.pointZoom, 100);
            EXPECT_EQ(m.startPointZoom, 100);
            EXPECT_EQ(m.scrollLinked, 0);
        } else {
            EXPECT_EQ(m.tone, r.tone);
            EXPECT_EQ(m.pointZoom, r.pointZoom);
            EXPECT_EQ(m.scrollLinked, 1);
            EXPECT_EQ(m.cornerX[2], 300.0);
            EXPECT_EQ(m.animCell, r.animCell);
            EXPECT_EQ(m.movedByLine, r.movedByLine);
            EXPECT_EQ(m.shapeFill, r.shapeFill);
        }
        // Each field must come back as written from the version that holds it, and as the default
        // of a fresh record (or 100 for the zoom factor) before it.
        EXPECT_EQ(m.orbitX, c.version >= 129 ? r.orbitX : fresh.orbitX);
        EXPECT_EQ(m.zoomFactorX, c.version >= 129 ? r.zoomFactorX : 100);
        EXPECT_EQ(m.movieSpeed, c.version >= 135 ? r.movieSpeed : fresh.movieSpeed);
        EXPECT_EQ(m.filters.size(), c.version >= 137 ? 3u : 0u);
        EXPECT_EQ(m.clipHeight, c.version >= 137 ? r.clipHeight : 0);
        // None of these formats stores a draw order key, so it is 0 in each of them.
        EXPECT_EQ(m.drawOrderKey, 0);
        // The start anchor follows the stored anchor of 3 in every format.
        EXPECT_EQ(m.startAnchor, 3);
    }
}

TEST_F(PictureSave, StringPicturesBefore125HaveTheirMarkersDecodedAndFileNamesDoNot) {
    // For 124 a string picture's stored bytes are turned into the decoded form (one byte becomes
    // three); from 125 on they stay as stored.
    const std::string stored = std::string("a\x01\x1f") + "b";
    const std::string decoded = std::string("a\x01\x02\x01") + "b";
    DataWriter::PictureRecordContent text;
    text.Number = 1;
    text.IsString = 1;
    text.Text = stored;
    DataWriter::PictureRecordContent file = text;
    file.Number = 2;
    file.IsString = 0;
    for (int version : {124, 125}) {
        SCOPED_TRACE(version);
        Bytes bytes = Written({text, file}, version);
        ASSERT_TRUE(ReadPart(bytes, table, version));
        ASSERT_EQ(table.records.size(), 2u);
        EXPECT_EQ(table.records[0].text.source, version == 124 ? decoded : stored);
        // A file name is never decoded, in either version.
        EXPECT_EQ(table.records[1].fileName, stored);
    }
}

TEST_F(PictureSave, TextsOfSavesNotMarkedUtf8AreConverted) {
    DataWriter::PictureRecordContent r;
    r.Number = 1;
    r.Text = "\x82\xa0.png";  // Shift-JIS
    Bytes bytes = Written({r}, 143);
    // With the UTF-8 mark at 0 the name is converted into the UTF-8 bytes below; with 1 the same
    // bytes are kept unchanged.
    ASSERT_TRUE(ReadPart(bytes, table, 143, false, 0));
    EXPECT_EQ(table.records.at(0).fileName, "\xe3\x81\x82.png");
    ASSERT_TRUE(ReadPart(bytes, table, 143, false, 1));
    EXPECT_EQ(table.records.at(0).fileName, "\x82\xa0.png");
}

TEST_F(PictureSave, TruncatedDataGivesFalseWithTheOverflowFlag) {
    Bytes whole = Written({Content(FullRecord())}, 143);
    // Every shorter length, from no bytes at all to one byte short, must fail with the overflow
    // flag and never move past the cut.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ReadPart(part, table));
        EXPECT_EQ(DataStream::Overflow, 1);
        EXPECT_LE(DataStream::SavePosition, static_cast<int>(cut));
        // From 2 bytes on, the record reader alone is also tried, starting just past the count.
        if (cut >= 2) {
            PictureRecord one;
            OpenSave(part);
            DataStream::SavePosition = 2;
            EXPECT_FALSE(ReadPictureSaveData(one, false));
            EXPECT_EQ(DataStream::Overflow, 1);
        }
    }
    // A count beyond the records present.
    Bytes more = whole;
    // The low byte of the count is set to 2 while there is only one record.
    more[0] = 2;
    EXPECT_FALSE(ReadPart(more, table));
    EXPECT_EQ(DataStream::Overflow, 1);
}

TEST_F(PictureSave, ANegativeCountGivesFalseAndLeavesTheTable) {
    // A count of 0xFFFF reads as -1.
    Bytes bytes = {0xFF, 0xFF};
    table.records.resize(2);
    table.records[0].number = 3;
    table.records[1].number = 9;
    OpenSave(bytes);
    // The table is read directly, not through ReadPart, so its two records stay in place and the
    // test can show the failed read left them alone.
    EXPECT_FALSE(table.ReadSave(false));
    // A negative count is refused before anything more is read, so the overflow flag stays 0.
    EXPECT_EQ(DataStream::Overflow, 0);
    ASSERT_EQ(table.records.size(), 2u);
    EXPECT_EQ(table.records[1].number, 9);
}

TEST_F(PictureSave, AStoredTextLengthBelowOneIsDamage) {
    for (std::int16_t length : {0, -1, -32768}) {
        SCOPED_TRACE(length);
        DataWriter::PictureRecordContent r;
        r.Number = 1;
        r.Text = std::string(40, 'x');
        // The length in the header is overridden; the 40 bytes of text are written all the same.
        r.OverrideTextLength = true;
        r.TextLength = length;
        Bytes bytes = Written({r}, 143);
        EXPECT_FALSE(ReadPart(bytes, table));
        EXPECT_EQ(DataStream::Overflow, 1);
        // 2 + 12 is the count and the header: the read stops at the length, before the text.
        EXPECT_EQ(DataStream::SavePosition, 2 + 12);  // nothing read after the length
    }
}

TEST_F(PictureSave, RunningCountersGetALengthOfAtLeastTheirCount) {
    DataWriter::PictureRecordContent r;
    r.Number = 1;
    r.Text = "Picture/sun.png";
    // A counter with frames left above its length: nine left of three.
    r.RemainingFrames = 9, r.TotalFrames = 3;
    r.Effects[2] = 4, r.Effects[3] = 0;    // tone left, frames
    r.Effects[8] = 2, r.Effects[9] = -5;   // shift
    r.Effects[14] = 6, r.Effects[15] = 0;  // point zoom
    // Orbit gives its length first and its frames left second, so 0 and 3 are a length of 0 with
    // three frames left.
    r.Offsets[4] = 0, r.Offsets[5] = 3;    // orbit frames, left
    r.Offsets[10] = 0, r.Offsets[11] = 1;  // zoom factor
    r.Offsets[14] = -2, r.Offsets[15] = 8;  // angle offset
    r.OpacityOffset[2] = 0, r.OpacityOffset[3] = 5;
    DataWriter::PictureRecordContent settled = r;
    settled.Number = 2;
    settled.RemainingFrames = 0, settled.TotalFrames = 0;
    settled.Effects[2] = 0, settled.Effects[3] = 0;
    settled.Offsets[4] = -3, settled.Offsets[5] = -1;
    Bytes bytes = Written({r, settled}, 143);
    ASSERT_TRUE(ReadPart(bytes, table));
    const PictureRecord& m = table.records.at(0);
    // Each positive frames left lifts its length to itself: 9 over 3, 4 over 0, 2 over -5, 8 over
    // -2.
    EXPECT_EQ(m.totalFrames, 9);
    EXPECT_EQ(m.toneFrames, 4);
    EXPECT_EQ(m.shiftFrames, 2);
    EXPECT_EQ(m.pointZoomFrames, 6);
    EXPECT_EQ(m.orbitFrames, 3);
    EXPECT_EQ(m.zoomFactorFrames, 1);
    EXPECT_EQ(m.angleShiftFrames, 8);
    EXPECT_EQ(m.opacityShiftFrames, 5);
    const PictureRecord& s = table.records.at(1);  // counters at rest keep their lengths
    EXPECT_EQ(s.totalFrames, 0);
    EXPECT_EQ(s.toneFrames, 0);
    // Frames left of -1 are not above zero, so a length of -3 stays -3.
    EXPECT_EQ(s.orbitFrames, -3);
}

TEST_F(PictureSave, EmptyNamesAndCapturesDoNotSurvive) {
    std::vector<DataWriter::PictureRecordContent> records(6);
    for (int i = 0; i < 6; ++i) {
        records[static_cast<std::size_t>(i)].Number = i + 1;
        records[static_cast<std::size_t>(i)].Text = "Picture/sun.png";
    }
    // Of the six records, numbers 1, 2, 3 and 5 are dropped: no file, a screen capture, a
    // map-screen capture, already erased.
    records[0].Text = "";                       // no file
    records[1].Text = "<SCREENSHOT>";
    records[1].MaskCaptureClip[1] = 2;          // screen capture
    records[2].Text = "<MAP_SCREENSHOT>";
    records[2].MaskCaptureClip[1] = 1;          // map-screen capture
    records[3].IsString = 1, records[3].Text = "";  // an empty string picture stays
    records[4].Erased = 1;                      // already erased
    // The same records are dropped whether or not images are loaded.
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload);
        Bytes bytes = Written(records, 143);
        ASSERT_TRUE(ReadPart(bytes, table, 143, reload));
        std::vector<int> numbers;
        for (const PictureRecord& r : table.records) numbers.push_back(r.number);
        EXPECT_EQ(numbers, (std::vector<int>{4, 6}));
    }
}

TEST_F(PictureSave, RecordsOutOfOrderOrTwiceAreSortedOnce) {
    std::vector<DataWriter::PictureRecordContent> records(4);
    // Number 9 is in the list twice, and the numbers are out of order; each record's angle is its
    // place in the list.
    const int numbers[] = {9, 3, 9, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        records[i].Number = numbers[i];
        records[i].Text = "Picture/sun.png";
        records[i].Angle = static_cast<int>(i);
    }
    Bytes bytes = Written(records, 143);
    ASSERT_TRUE(ReadPart(bytes, table));
    ASSERT_EQ(table.records.size(), 3u);
    EXPECT_EQ(table.records[0].number, 3);
    EXPECT_EQ(table.records[1].number, 5);
    EXPECT_EQ(table.records[2].number, 9);
    // Of the two records numbered 9 the first is kept, the one with angle 0.
    EXPECT_EQ(table.records[2].angle, 0);  // the first of the two
    int index = -1;
    // The lookup finds 5 at the index it holds after sorting, so the index is built from the
    // sorted records.
    FindPicture(table, 5, index);
    EXPECT_EQ(index, 1);
}

// A filtered record that the read leaves out (marked erased in the data, or a number read twice) takes the copy its
// filters made with it: clearing the table afterwards leaves no graph behind.
TEST_F(PictureSave, FilteredRecordsLeftOutOfAReloadKeepNoCopy) {
    struct Case {
        const char* Name;
        int SecondNumber;
        int SecondErased;
    } const cases[] = {{"erased in the data", 2, 1}, {"a number read twice", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<DataWriter::PictureRecordContent> records(2);
        for (DataWriter::PictureRecordContent& r : records) {
            r.Text = "Picture/strip.png";
            r.DivX = 4;
            r.Filters = {{3}};
        }
        records[0].Number = 1;
        records[1].Number = c.SecondNumber;
        records[1].Erased = c.SecondErased;
        const int handles = RaZod::CountGraphHandles();
        Bytes bytes = Written(records, 143);
        // With a reload, each filtered record makes its filtered copy while it is read, the
        // dropped one too.
        ASSERT_TRUE(ReadPart(bytes, table, 143, true));
        ASSERT_EQ(table.records.size(), 1u);
        EXPECT_NE(table.records[0].filteredGraph, -1);
        // A clear that releases images has to bring the graph count back to where it was before
        // the read.
        table.Clear(true);
        EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    }
}

TEST_F(PictureSave, AnOverLongTableOrTextIsRefusedWithTheReport) {
    PictureTable big;
    big.records.resize(32768);
    // The refusals are checked in the counting pass; SavePosition still at 0 afterwards shows that
    // the check came before anything was counted.
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    EXPECT_FALSE(WritePictureTableToSave(big));
    EXPECT_EQ(DataStream::SavePosition, 0);  // not even the count
    EXPECT_NE(LastErrorText.find("[Save Error]"), std::string::npos);
    EXPECT_NE(LastErrorText.find("32768 pictures"), std::string::npos);

    // 32767 is the largest value of the 16-bit count.
    big.records.resize(32767);  // the most a save holds
    EXPECT_TRUE(WritePictureTableToSave(big));

    LastErrorText.clear();
    PictureRecord r;
    r.number = 8;
    r.isString = 1;
    // 32767 bytes plus the terminating zero are one more than the 16-bit length can hold.
    r.text.source = std::string(32767, 'x');
    DataStream::SavePosition = 0;
    EXPECT_FALSE(WritePictureSaveData(r));
    EXPECT_EQ(DataStream::SavePosition, 0);
    EXPECT_NE(LastErrorText.find("Picture 8: a text of 32767 bytes"), std::string::npos);
    PictureTable one;
    one.records = {r};
    // A refused record also makes the whole table fail.
    EXPECT_FALSE(WritePictureTableToSave(one));

    // The longest text that fits comes back whole.
    r.text.source.pop_back();
    one.records = {r};
    DataStream::Counting = 0;
    Bytes bytes = WriteTwoPass([&] { EXPECT_TRUE(WritePictureTableToSave(one)); });
    ASSERT_TRUE(ReadPart(bytes, table));
    EXPECT_EQ(table.records.at(0).text.source.size(), 32766u);
}

TEST_F(PictureSave, AReloadMakesImagesAgainAndAppliesFilters) {
    std::vector<DataWriter::PictureRecordContent> records(5);
    for (int i = 0; i < 5; ++i) records[static_cast<std::size_t>(i)].Number = i + 1;
    // strip split into four cells across, with two filters in this order.
    records[0].Text = "Picture/strip.png";  // image picture, 4 x 1 cells
    records[0].DivX = 4;
    records[0].Filters = {{3}, {5, 10, 200, 0, 255}};
    // A generated window frame, drawn from window.png; its divisions are the size it is drawn at.
    records[1].Text = "Picture/window.png";  // window frame drawn 100 x 60
    records[1].IsGenerated = 1;
    records[1].DivX = 100, records[1].DivY = 60;
    // A shape keyword instead of a file name, with its kind, parameter and fill.
    records[2].Text = "<BOX>";  // shape keyword
    records[2].IsGenerated = 1;
    records[2].DivX = 30, records[2].DivY = 20;
    records[2].Shape = {0, -1, 1};
    records[3].Text = "Picture/missing.png";  // stays, not drawn
    records[4].Text = "Picture/sun.png";      // clipped
    // Mask 0, capture kind -1, clip on, clip x 10, width 40, clip y 20, height 500; the key of -3
    // is below zero.
    records[4].MaskCaptureClip = {0, -1, 1, 10, 40, 20, 500};
    records[4].DrawOrderKey = -3;
    Bytes bytes = Written(records, 143);
    ASSERT_TRUE(ReadPart(bytes, table, 143, true));
    ASSERT_EQ(table.records.size(), 5u);

    const PictureRecord& image = table.records[0];
    EXPECT_EQ(image.notLoaded, 0);
    EXPECT_NE(image.graph, 0);
    EXPECT_EQ(image.cellGraphs.size(), 4u);
    // Each of the four cells is 128 / 4 = 32 wide, and the start size is set to the loaded size.
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.startWidth, 32);
    EXPECT_EQ(image.startHeight, 32);
    EXPECT_EQ(image.filters.size(), 2u);
    EXPECT_NE(image.filteredGraph, -1);
    // The software screen's copy is the file loaded again, with both filters applied in their order.
    const int reference = RaZod::LoadGraphFromFileSimple("Data/Picture/strip.png", 0);
    RaZod::ApplyGraphFilter(reference, 6, 0, 0, 0, 0, 0);
    RaZod::ApplyGraphFilter(reference, 7, 10, 200, 100, 0, 255);
    // This guards against filters that leave the pixels alone, since then the pixel comparison
    // below would prove nothing.
    EXPECT_NE(PictureTests::GraphRgb(reference, 127, 31), 0x7F1F07u) << "the filters change the image";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(PictureTests::GraphRgb(image.graph, x, y), PictureTests::GraphRgb(reference, x, y)) << x << "," << y;
    RaZod::ReleaseGraphHandle(reference);

    const PictureRecord& frame = table.records[1];
    EXPECT_EQ(frame.notLoaded, 0);
    // The frame is cut into nine pieces, and its drawn size stays 100 x 60.
    EXPECT_EQ(frame.cellGraphs.size(), 9u);
    EXPECT_EQ(frame.divX, 100);
    EXPECT_EQ(frame.divY, 60);

    const PictureRecord& shape = table.records[2];
    EXPECT_EQ(shape.notLoaded, 0);
    // The shape counts as loaded but holds no graph.
    EXPECT_EQ(shape.graph, 0);

    const PictureRecord& missing = table.records[3];
    // A file that does not exist keeps its record, marked not loaded and without a graph.
    EXPECT_EQ(missing.notLoaded, 1);
    EXPECT_EQ(missing.graph, 0);

    const PictureRecord& clipped = table.records[4];
    // The clip sets the width to 40; the height stays the image's 96 although the clip asks for
    // 500.
    EXPECT_EQ(clipped.width, 40);
    EXPECT_EQ(clipped.startWidth, 40);
    EXPECT_EQ(clipped.height, 96);
    EXPECT_EQ(clipped.startHeight, 96);
    // The read sets both flags; the draw order key of -3 is one other than zero.
    EXPECT_TRUE(pictureOrderKeysInUse);
    EXPECT_TRUE(picturesChanged);
    // Every record read comes back with a movie restore pending.
    for (const PictureRecord& r : table.records) EXPECT_EQ(r.movieRestorePending, 1);
}

TEST_F(PictureSave, AReloadMeasuresStringPictures) {
    InstallFontStandIns(faces_);
    // The reveal speed of a string picture read back is taken from the live screen state's limit.
    LiveScreenState().TextSpeedLimit = 55;
    DataWriter::PictureRecordContent r;
    r.Number = 1;
    r.IsString = 1;
    r.Text = "abc";
    Bytes bytes = Written({r}, 143);
    ASSERT_TRUE(ReadPart(bytes, table, 143, true));
    const PictureRecord& m = table.records.at(0);
    EXPECT_EQ(m.notLoaded, 0);
    EXPECT_EQ(m.text.revealSpeed, 55.0);
    // Three characters of half the text's font size each in the half-width face.
    EXPECT_EQ(m.width, 3 * (m.text.fontSize / 2));
    EXPECT_EQ(m.startWidth, m.width);
    EXPECT_GT(m.height, 0);
    EXPECT_EQ(m.startHeight, m.height);
    // The live screen state is reset, so the limit of 55 does not carry over into later tests.
    LiveScreenState() = ScreenState();
}

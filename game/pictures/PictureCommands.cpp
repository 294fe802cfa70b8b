// The picture shows over ranges of numbers, the range operation of the effect command, copies of a picture to a
// range, and the PictureWatch lines of delayed commands.
#include "game/pictures/PictureCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureBuild.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {

using i64 = std::int64_t;

std::string Format(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The warning of a show over 10,001 numbers or more; false when the report cleared the picture table.
bool WarnWideRange(int first, int last) {
    // A difference under 10000 passes without a report, so 10,000 numbers go through quietly and
    // first 1 with last 10001 is warned. The difference is taken in 64 bits so it cannot overflow,
    // and a reversed range also passes.
    if (static_cast<i64>(last) - first < 10000) return true;
    // The generation is read before the report so that a table cleared from the report box can be
    // detected afterwards.
    const std::uint64_t generation = PictureTableGeneration;
    ReportError(true, 
                LocalizeTextUtf8(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                std::string(IntToText(first)) + " - " + IntToText(last), EventLocationText());
    return PictureTableGeneration == generation;
}

// Finds or inserts the record of every number of the range and builds it; the build stops when a report in it
// cleared the table.
template <class Build>
void ShowRange(int first, int last, Build build) {
    if (!WarnWideRange(first, last)) return;
    PictureTable& table = LivePictureTable();
    const std::uint64_t generation = PictureTableGeneration;
    int index = 0;
    FindPicture(first, index);
    // The count runs in 64 bits, so a range up to INT_MAX cannot overflow. When last is below
    // first, no record is built, but the index is still rebuilt.
    for (i64 k = 0; k <= static_cast<i64>(last) - first; ++k) {
        const int number = static_cast<int>(first + k);
        // The records stay ordered by number, so after any missing numbers are inserted, position
        // index + k holds number first + k. The loop tests and inserts at exactly that slot.
        const std::size_t at = static_cast<std::size_t>(index + k);
        if (at >= table.records.size() || table.records[at].number != number) {
            table.records.insert(table.records.begin() + static_cast<std::ptrdiff_t>(at), PictureRecord());
            table.records[at].number = number;
        }
        build(table.records[at]);
        // The build may clear the table through a report, which would leave the table reference
        // and the record stale. Nothing more is touched in that case, not even the index rebuild.
        if (PictureTableGeneration != generation) return;
        // The show location is stamped only after the build, and only when that build left the
        // table alive.
        StampPictureLocation(table.records[at], false);
    }
    table.RebuildIndex();
    picturesChanged = true;
}

}  // namespace

PictureWatchSourceSlots& PictureWatchSources() {
    static PictureWatchSourceSlots slots;
    return slots;
}

bool PictureDebugWindowOpen() {
    const PictureWatchSourceSlots& s = PictureWatchSources();
    // An empty slot counts as a closed window, so the watch lines stay off in unit tests.
    return s.debugWindowOpen && s.debugWindowOpen();
}

bool PictureWatchQueued() { return TestPlayFlag == 1 && PictureDebugWindowOpen(); }

void StampPictureLocation(PictureRecord& rec, bool moved) {
    const int map = LiveMapState().mapId;
    // The references pick either the "moved by" group or the "shown by" group once, so the four
    // assignments below serve both cases.
    int& m = moved ? rec.movedByMap : rec.shownByMap;
    int& e = moved ? rec.movedByMapEvent : rec.shownByMapEvent;
    int& c = moved ? rec.movedByCommonEvent : rec.shownByCommonEvent;
    int& l = moved ? rec.movedByLine : rec.shownByLine;
    m = map;
    e = CurrentEventLocation.MapEventId;
    c = CurrentEventLocation.CommonEventId;
    l = CurrentEventLocation.Line;
}

std::string LogPictureWatch(const PictureRecord& rec, int kind) {
    if (!PictureDebugWindowOpen()) return std::string();
    const PictureWatchSourceSlots& s = PictureWatchSources();
    const std::set<int>* watched = s.watchedNumbers ? s.watchedNumbers() : nullptr;
    // A null set and a number that is not watched both give an empty line, the same as a closed
    // window.
    if (watched == nullptr || watched->count(rec.number) == 0) return std::string();
    std::string word;
    // Any kind other than 0, 1 or 2 leaves the word empty, so the tag becomes just "/" followed by
    // the localized "D".
    if (kind == 0) word = LocalizeTextUtf8(u"New");
    else if (kind == 1) word = LocalizeTextUtf8(u"Move");
    else if (kind == 2) word = LocalizeTextUtf8(u"Delete");
    word += "/";
    word += LocalizeTextUtf8(u"D");
    char head[512];
    std::snprintf(head, sizeof head, LocalizeTextUtf8(u"# PictureWatch=> %d <%s>"), rec.number, word.c_str());
    std::string text = head;
    text += "\r\n     -->[";
    if (CurrentEventLocation.MapEventId != -1) text += Format("MapEv%d/", CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1)
        text += Format(LocalizeTextUtf8(u"ｺﾓﾝ%d/"), CurrentEventLocation.CommonEventId);
    text += Format(LocalizeTextUtf8(u"%d行]"), CurrentEventLocation.Line);
    return text;
}

void ShowPicture(int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern,
                 int opacity, int blendAndFlags, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                 int delay, bool relative, bool asWindow) {
    ShowRange(first, last, [&](PictureRecord& rec) {
        // A window show builds kind 4 and a file show builds kind 0. Both go through the same
        // range walk.
        BuildPicture(rec, divX, divY, x, y, pattern, opacity, blendAndFlags, frames, zoomX, zoomY, angle, anchor,
                     colour, delay, relative, asWindow ? 4 : 0, name);
    });
}

void ShowPictureFourCorner(int first, int last, const std::string& name, int divX, int divY, int x0, int y0, int x1,
                           int y1, int x2, int y2, int x3, int y3, int pattern, int opacity, int blendAndFlags,
                           int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay,
                           bool relative) {
    ShowRange(first, last, [&](PictureRecord& rec) {
        BuildFourCornerPicture(rec, divX, divY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blendAndFlags, frames,
                               zoomX, zoomY, angle, anchor, colour, delay, relative, 5, name);
    });
}

void ShowStringPicture(int first, int last, const std::string& text, int x, int y, int pattern, int opacity,
                       int blendAndFlags, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                       int delay, bool relative) {
    ShowRange(first, last, [&](PictureRecord& rec) {
        BuildStringPicture(rec, x, y, pattern, opacity, blendAndFlags, frames, zoomX, zoomY, angle, anchor, colour,
                           delay, relative, text);
    });
}

void ApplyPictureRangeOperation(int first, int last, int operation, int value1, int value2, int value3, int frames) {
    // Operations 15 and 16 copy the picture numbered value1 onto the range, and 16 moves it. Both
    // skip the cursor walk below.
    if (operation == 15 || operation == 16) {
        CopyPictureToRange(first, last, value1, operation == 16);
        return;
    }
    PictureTable& table = LivePictureTable();
    // FindPicture leaves the table's own cursor at first. Both walks advance that shared cursor
    // rather than a local index.
    FindPicture(first, table.cursor);
    if (operation == 1001 || operation == 1002) {
        // The mask switch scans to the end of the table and tests each number against the range.
        // It does not stop at last.
        for (; table.cursor < static_cast<int>(table.records.size()); ++table.cursor) {
            PictureRecord& rec = table.records[static_cast<std::size_t>(table.cursor)];
            if (rec.number >= first && rec.number <= last) rec.useMaskScreen = operation == 1001 ? 1 : 0;
        }
        return;
    }
    // Effects run from the cursor up to the first record numbered above last.
    for (; table.cursor < static_cast<int>(table.records.size()); ++table.cursor) {
        PictureRecord& rec = table.records[static_cast<std::size_t>(table.cursor)];
        if (rec.number > last) break;
        ApplyPictureEffect(rec, operation, value1, value2, value3, frames);
    }
}

void CopyPictureToRange(int first, int last, int source, bool move) {
    PictureTable& table = LivePictureTable();
    std::vector<PictureRecord>& records = table.records;
    if (records.empty()) return;
    int i = 0;
    FindPicture(source, i);
    i = std::min(i, static_cast<int>(records.size()) - 1);
    // The index is rebuilt and the change flag is set before the early returns, so a copy that
    // does nothing still marks the pictures as changed.
    table.RebuildIndex();
    picturesChanged = true;
    if (records[static_cast<std::size_t>(i)].number != source) return;
    // Copying a picture onto itself alone would only overwrite it, so this case returns early.
    if (source == first && first == last) return;

    // The source is saved by value before any erase or overwrite. Each target receives this
    // snapshot, even when the source number lies inside the range.
    const PictureRecord saved = records[static_cast<std::size_t>(i)];
    if (move) {
        RemovePictureFilters(records[static_cast<std::size_t>(i)]);
        records.erase(records.begin() + i);
    }
    // The count is |last - first| + 1, so first 10 and last 12 give three copies numbered 10, 11
    // and 12.
    i64 remaining = std::llabs(static_cast<i64>(last) - first) + 1;
    i64 k = 0;
    int found = 0;
    FindPicture(first, found);
    // The walk starts one record before first's position, clamped to 0.
    i64 at = std::max(found - 1, 0);
    table.RebuildIndex();
    while (remaining > 0) {
        const i64 size = static_cast<i64>(records.size());
        const i64 number = first + k;
        bool inserted = false;
        // A record already holding the target number has its filters removed and is overwritten in
        // place. One with a higher number gets the copy inserted before it. A lower number is
        // stepped over. For example, with records 3 and 5 and the range 4..5, record 3 is skipped,
        // a copy numbered 4 is inserted before 5, and then 5 is overwritten.
        if (at < size && records[static_cast<std::size_t>(at)].number == number) {
            RemovePictureFilters(records[static_cast<std::size_t>(at)]);
            records[static_cast<std::size_t>(at)] = saved;
            inserted = true;
        } else if (at >= size || records[static_cast<std::size_t>(at)].number > last ||
                   records[static_cast<std::size_t>(at)].number >= first) {
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), saved);
            inserted = true;
        }
        if (inserted) {
            PictureRecord& copy = records[static_cast<std::size_t>(at)];
            copy.number = static_cast<int>(number);
            // A filtered copy goes back to its unfiltered image and cells, and then each filter is
            // applied again so the copy gets its own filtered graph. The loop runs over a copy of
            // the filter list, so it does not depend on copy.filters during the calls.
            if (copy.filteredGraph != -1) {
                copy.graph = copy.unfilteredGraph;
                copy.cellGraphs = copy.unfilteredCells;
                copy.filteredGraph = -1;
                const std::vector<std::vector<int>> filters = copy.filters;
                for (const std::vector<int>& entry : filters) ApplyPictureFilter(copy, entry);
            }
            StampPictureLocation(copy, false);
            ++k;
            --remaining;
        }
        ++at;
    }
}

}  // namespace Game

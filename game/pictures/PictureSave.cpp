// The picture part of a save body: the table's count and records written in format 143, and read back in the
// layout of any format from 100 on.
#include "game/pictures/PictureSave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/EscapeCodes.h"
#include "game/interpreter/EventLocation.h"
#include "Library/Main/DxGraphics.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureUpdate.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ErrorReport.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

using S = DataStream;

// The first format that holds each group of fields.
constexpr int EffectsFormat = 105;
constexpr int ScrollLinkFormat = 107;
constexpr int FourCornerFormat = 114;
constexpr int ToneCycleFormat = 115;  // also the shown-by and moved-by locations
constexpr int ZoomPulseFormat = 116;
constexpr int CellAnimationFormat = 117;
constexpr int ShapeFormat = 118;
constexpr int PresentMarkerFormat = 125;  // string pictures before it hold escape markers in the stored form
constexpr int OffsetFormat = 129;         // orbit, zoom factor, angle and opacity offsets, nearest filter
constexpr int MovieFormat = 135;
constexpr int FilterFormat = 137;  // filters, mask, capture and clip
constexpr int OrderKeyFormat = 143;

// The smallest a filter list can be: its count.
constexpr int FilterListBytes = 4;

// ---- writing ----

// A double as the record stores it: truncated toward zero, limited to the int32 range (NaN as 0).
std::int32_t StoredInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

void PutInts(std::initializer_list<int> values) {
    for (int v : values) S::PutInt(v);
}

// A save that cannot hold the picture part is refused. The report goes out without the save flush: the save
// writer is running.
void ReportRefusal(const std::string& detail) {
    ReportError(false, LocalizeTextUtf8(u"【セーブエラー】"), detail, EventLocationText());
}

// ---- reading ----

// Reads fields one after another until the first shortfall (DataStream has set the overflow flag then); the
// fields after it stay as they were.
struct FieldReader {
    bool ok = true;

    void Int(int& out) {
        std::int32_t v = 0;
        if (ok && (ok = S::GetInt(v))) out = v;
    }
    void Double(double& out) {
        std::int32_t v = 0;
        if (ok && (ok = S::GetInt(v))) out = v;
    }
    void Byte(std::uint8_t& out) {
        std::uint8_t v = 0;
        if (ok && (ok = S::GetByte(v))) out = v;
    }
    void Word(std::int16_t& out) {
        std::int16_t v = 0;
        if (ok && (ok = S::GetWord(v))) out = v;
    }
    template <class... T>
    void Ints(T&... out) {
        (Int(out), ...);
    }
    // The record's text: a 16-bit length that counts the terminating zero, then the bytes. A length below 1
    // is never written: it is damage, and nothing is read for it.
    void Text(std::string& out, bool stringPicture) {
        if (!ok) return;
        std::int16_t length = 0;
        if (!(ok = S::GetWord(length))) return;
        if (length < 1) {
            S::Overflow = 1;
            ok = false;
            return;
        }
        // The length is read again with the text, which converts it from the game's encoding unless the save
        // is marked UTF-8.
        S::SavePosition -= 2;
        std::string text;
        if (!(ok = S::GetText16(text))) return;
        if (stringPicture && S::SaveDataVersion < PresentMarkerFormat) text = DecodeStoredEscapeMarkers(std::move(text));
        out = std::move(text);
    }
    // A list count from the data: negative, or more entries of `entryBytes` than the data holds, is damage.
    bool Count(int& out, int entryBytes) {
        Int(out);
        if (!ok) return false;
        const long long left = static_cast<long long>(S::SaveSize) - S::SavePosition;
        if (out < 0 || static_cast<long long>(out) * entryBytes > left) {
            S::Overflow = 1;
            ok = false;
        }
        return ok;
    }
};

// Makes the record's image again (or measures its text) after its position and divisions were read.
void ReloadPicture(PictureRecord& r) {
    if (r.isString != 0) {
        r.notLoaded = 0;
        r.text.revealSpeed = LiveScreenState().TextSpeedLimit;
        int width = 0, height = 0;
        r.text.Measure(width, height);
        r.width = r.startWidth = width;
        r.height = r.startHeight = height;
        return;
    }
    if (r.fileName.empty()) return;
    if (r.isGenerated != 0) {
        // A window frame is its image's nine cells, drawn divX x divY; a shape keyword needs no image.
        const int divX = r.divX, divY = r.divY;
        if (r.fileName[0] == '<') {
            r.notLoaded = 0;
        } else {
            LoadPictureImage(r, 3, 3, r.fileName);
            if (r.graph != 0) r.notLoaded = 0;
        }
        r.divX = divX;
        r.divY = divY;
        return;
    }
    LoadPictureImage(r, r.divX, r.divY, r.fileName);
    if (r.graph != 0) {
        r.notLoaded = 0;
        int width = 0, height = 0;
        RaZod::GetGraphDimensions(r.graph, &width, &height);
        r.startWidth = width / std::max(r.divX, 1);
        r.startHeight = height / std::max(r.divY, 1);
    }
}

// A counter that runs for `length` frames: a damaged save may hold a length below the counter (or below 1
// while it runs), which would later divide by 0 or reach beyond the transition's start. The length becomes
// the counter then.
void MendCounter(int left, int& length) {
    if (left >= 1 && length < left) length = left;
}

// The start values a save does not hold. A picture saved in the middle of a move stays where it is rather
// than coming back from the corner of the screen: its start position, zooms, angle and corners are its
// targets. The start opacity keeps its default 0, so a picture that was fading in goes on fading in.
void RebuildStartValues(PictureRecord& r) {
    r.startX = r.x;
    r.startY = r.y;
    r.startZoomX = r.zoomX;
    r.startZoomY = r.zoomY;
    r.startAngle = r.angle;
    r.startCornerX = r.cornerX;
    r.startCornerY = r.cornerY;
}

}  // namespace

bool WritePictureSaveData(const PictureRecord& r) {
    const std::string& text = r.isString != 0 ? r.text.source : r.fileName;
    if (text.size() > static_cast<std::size_t>(PictureSaveTextLimit)) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "Picture %d: a text of %zu bytes (a save holds at most %d)", r.number,
                      text.size(), PictureSaveTextLimit);
        ReportRefusal(detail);
        return false;
    }
    S::PutInt(r.number);
    S::PutByte(r.erasing);
    S::PutByte(r.erased);
    S::PutWord(r.anchor);
    S::PutByte(r.isString);
    S::PutByte(r.isGenerated);
    S::PutText16(text);

    PutInts({StoredInt(r.x), StoredInt(r.y), r.divX, r.divY, r.pattern, r.opacity, r.blendMode, r.remainingFrames,
             r.totalFrames, StoredInt(r.zoomX), StoredInt(r.zoomY), r.angle});
    PutInts({r.colorR, r.colorG, r.colorB, r.startColorR, r.startColorG, r.startColorB});
    PutInts({r.tone, r.startTone, r.toneLeft, r.toneFrames, r.shiftX, r.shiftY, r.startShiftX, r.startShiftY,
             r.shiftLeft, r.shiftFrames, r.pointZoomX, r.startPointZoomX, r.pointZoomY, r.startPointZoomY,
             r.pointZoomLeft, r.pointZoomFrames, r.pointZoom, r.startPointZoom});
    S::PutByte(r.scrollLinked);
    S::PutByte(r.tiledFrame);
    S::PutByte(r.isFourCorner);
    for (double v : r.cornerX) S::PutInt(StoredInt(v));
    for (double v : r.cornerY) S::PutInt(StoredInt(v));
    PutInts({r.cycleColor, r.cyclePeriod, r.cyclePhase, r.cycleMode});
    PutInts({r.zoomPulseX, r.zoomPulseY, r.zoomPulseCounter, r.zoomPulseHalfPeriod, r.zoomPulsePause});
    PutInts({r.animFirst, r.animLast, r.animCounter, r.animFrames, r.animMode, r.animCell});
    PutInts({r.shownByMapEvent, r.shownByCommonEvent, r.shownByLine, r.movedByMapEvent, r.movedByCommonEvent,
             r.movedByLine});
    PutInts({r.generatedKind, r.shapeParam, r.shapeFill});
    PutInts({r.orbitX, r.startOrbitX, r.orbitY, r.startOrbitY, r.orbitFrames, r.orbitLeft, r.zoomFactorX,
             r.startZoomFactorX, r.zoomFactorY, r.startZoomFactorY, r.zoomFactorFrames, r.zoomFactorLeft, r.angleShift,
             r.startAngleShift, r.angleShiftFrames, r.angleShiftLeft});
    S::PutInt(r.nearestFilter);
    PutInts({r.opacityShift, r.startOpacityShift, r.opacityShiftFrames, r.opacityShiftLeft});
    PutInts({r.movieTime, r.moviePlaying, r.movieLoop, r.movieVolume, r.movieSpeed});
    S::PutInt(static_cast<std::int32_t>(r.filters.size()));
    for (const std::vector<int>& list : r.filters) {
        S::PutInt(static_cast<std::int32_t>(list.size()));
        for (int v : list) S::PutInt(v);
    }
    PutInts({r.useMaskScreen, r.captureKind, r.clipEnabled, r.clipX, r.clipWidth, r.clipY, r.clipHeight});
    S::PutInt(r.drawOrderKey);
    return true;
}

bool ReadPictureSaveData(PictureRecord& r, bool reload) {
    const int version = S::SaveDataVersion;
    FieldReader in;

    // 1-2: the head, the text, the position and divisions; then the image or the text's size.
    in.Int(r.number);
    in.Byte(r.erasing);
    in.Byte(r.erased);
    in.Word(r.anchor);
    in.Byte(r.isString);
    in.Byte(r.isGenerated);
    in.Text(r.isString != 0 ? r.text.source : r.fileName, r.isString != 0);
    in.Double(r.x);
    in.Double(r.y);
    in.Ints(r.divX, r.divY);
    if (!in.ok) return false;
    if (reload) ReloadPicture(r);

    // 3: the transition and the groups of later formats.
    in.Ints(r.pattern, r.opacity, r.blendMode, r.remainingFrames, r.totalFrames);
    in.Double(r.zoomX);
    in.Double(r.zoomY);
    in.Int(r.angle);
    in.Ints(r.colorR, r.colorG, r.colorB, r.startColorR, r.startColorG, r.startColorB);
    if (version >= EffectsFormat)
        in.Ints(r.tone, r.startTone, r.toneLeft, r.toneFrames, r.shiftX, r.shiftY, r.startShiftX, r.startShiftY,
                r.shiftLeft, r.shiftFrames, r.pointZoomX, r.startPointZoomX, r.pointZoomY, r.startPointZoomY,
                r.pointZoomLeft, r.pointZoomFrames, r.pointZoom, r.startPointZoom);
    if (version >= ScrollLinkFormat) in.Byte(r.scrollLinked);
    if (version >= FourCornerFormat) {
        in.Byte(r.tiledFrame);
        in.Byte(r.isFourCorner);
        for (double& v : r.cornerX) in.Double(v);
        for (double& v : r.cornerY) in.Double(v);
    }
    if (version >= ToneCycleFormat) in.Ints(r.cycleColor, r.cyclePeriod, r.cyclePhase, r.cycleMode);
    if (version >= ZoomPulseFormat)
        in.Ints(r.zoomPulseX, r.zoomPulseY, r.zoomPulseCounter, r.zoomPulseHalfPeriod, r.zoomPulsePause);
    if (version >= CellAnimationFormat) in.Ints(r.animFirst, r.animLast, r.animCounter, r.animFrames, r.animMode, r.animCell);
    if (version >= ToneCycleFormat)
        in.Ints(r.shownByMapEvent, r.shownByCommonEvent, r.shownByLine, r.movedByMapEvent, r.movedByCommonEvent,
                r.movedByLine);
    if (version >= ShapeFormat) in.Ints(r.generatedKind, r.shapeParam, r.shapeFill);
    if (version >= OffsetFormat) {
        in.Ints(r.orbitX, r.startOrbitX, r.orbitY, r.startOrbitY, r.orbitFrames, r.orbitLeft, r.zoomFactorX,
                r.startZoomFactorX, r.zoomFactorY, r.startZoomFactorY, r.zoomFactorFrames, r.zoomFactorLeft,
                r.angleShift, r.startAngleShift, r.angleShiftFrames, r.angleShiftLeft);
        in.Int(r.nearestFilter);
        in.Ints(r.opacityShift, r.startOpacityShift, r.opacityShiftFrames, r.opacityShiftLeft);
    }
    if (version >= MovieFormat) in.Ints(r.movieTime, r.moviePlaying, r.movieLoop, r.movieVolume, r.movieSpeed);
    if (!in.ok) return false;
    r.movieRestorePending = 1;

    // Counters and lengths as a written save holds them.
    MendCounter(r.remainingFrames, r.totalFrames);
    MendCounter(r.toneLeft, r.toneFrames);
    MendCounter(r.shiftLeft, r.shiftFrames);
    MendCounter(r.pointZoomLeft, r.pointZoomFrames);
    MendCounter(r.orbitLeft, r.orbitFrames);
    MendCounter(r.zoomFactorLeft, r.zoomFactorFrames);
    MendCounter(r.angleShiftLeft, r.angleShiftFrames);
    MendCounter(r.opacityShiftLeft, r.opacityShiftFrames);

    if (version >= FilterFormat) {
        // 4: each filter list, applied to the image as soon as it is read.
        int lists = 0;
        if (!in.Count(lists, FilterListBytes)) return false;
        r.filters.assign(static_cast<std::size_t>(lists), {});
        for (std::vector<int>& list : r.filters) {
            int entries = 0;
            if (!in.Count(entries, 4)) return false;
            list.assign(static_cast<std::size_t>(entries), 0);
            for (int& v : list) in.Int(v);
            if (!in.ok) return false;
            if (r.graph != 0 && r.graph != -1) ApplyPictureFilter(r, list);
        }
        // 5: mask, capture and clip.
        in.Ints(r.useMaskScreen, r.captureKind, r.clipEnabled, r.clipX, r.clipWidth, r.clipY, r.clipHeight);
        if (!in.ok) return false;
        if (r.clipEnabled != 0) {
            r.width = r.startWidth = std::min(r.clipWidth, r.width);
            r.height = r.startHeight = std::min(r.clipHeight, r.height);
        }
    }
    // The drawing takes the start anchor to be the anchor, whatever the format.
    r.startAnchor = r.anchor;
    RebuildStartValues(r);

    // 6: the draw-order key.
    if (version >= OrderKeyFormat) {
        in.Int(r.drawOrderKey);
        if (!in.ok) return false;
        if (r.drawOrderKey != 0) {
            pictureOrderKeysInUse = true;
            picturesChanged = true;
        }
    }

    // 7: nothing to show again (no file and no text), or a screen capture, which cannot be restored.
    if ((r.isString == 0 && r.fileName.empty()) || r.captureKind >= 1) {
        TrackPictureFile(r.fileName, 0, r.number);
        RemovePictureFilters(r);
        r.erased = 1;
        r.notLoaded = 1;
        r.graph = 0;
        r.previousGraph = 0;
    }
    return true;
}

bool PictureTable::ReadSave(bool reload) {
    std::int16_t count = 0;
    if (!S::GetWord(count)) return false;
    if (count < 0) return false;

    // Records are made as they are read: a record that fails leaves the rest of the data unreadable, so the
    // reader stops there, keeping what it read of that record.
    bool complete = true;
    std::size_t read = 0;
    for (; read < static_cast<std::size_t>(count); ++read) {
        if (read == records.size()) records.emplace_back();
        if (!ReadPictureSaveData(records[read], reload)) {
            complete = false;
            ++read;
            break;
        }
    }
    records.resize(read);

    // A record left out goes as an erased picture does: its filtered copy, made as it was read, goes with it.
    const auto kept = std::stable_partition(records.begin(), records.end(),
                                            [](const PictureRecord& r) { return r.erased == 0; });
    for (auto r = kept; r != records.end(); ++r) RemovePictureFilters(*r);
    records.erase(kept, records.end());
    // The table is kept by ascending number, each number once (the first read); a damaged save may break that.
    const auto byNumber = [](const PictureRecord& a, const PictureRecord& b) { return a.number < b.number; };
    if (!std::is_sorted(records.begin(), records.end(), byNumber))
        std::stable_sort(records.begin(), records.end(), byNumber);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (distinct > 0 && records[distinct - 1].number == records[i].number) {
            RemovePictureFilters(records[i]);
            continue;
        }
        if (distinct != i) records[distinct] = std::move(records[i]);
        ++distinct;
    }
    records.resize(distinct);
    RebuildIndex();
    return complete;
}

bool WritePictureTableToSave(const PictureTable& table) {
    if (table.records.size() > static_cast<std::size_t>(PictureSaveCountLimit)) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "%zu pictures (a save holds at most %d)", table.records.size(),
                      PictureSaveCountLimit);
        ReportRefusal(detail);
        return false;
    }
    S::PutWord(static_cast<std::int16_t>(table.records.size()));
    for (const PictureRecord& record : table.records)
        if (!WritePictureSaveData(record)) return false;
    return true;
}

}  // namespace Game

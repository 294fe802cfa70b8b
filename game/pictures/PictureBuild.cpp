// The picture builders: file, window, shape, four-corner and string pictures made from one show command.
#include "game/pictures/PictureBuild.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureCommands.h"
#include "Library/Main/DxGraphics.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureUpdate.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

using i64 = std::int64_t;
// This sentinel leaves pattern, opacity, zoom or angle unchanged; blend uses 15 as its own
// sentinel.
constexpr int Keep = -1000000;

// rfind from position 0 matches only at the start, so this is a plain prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string Format(const char* format, int a, int b = 0, int c = 0) {
    char buffer[512];
    // Output longer than the 512-byte buffer is cut short.
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// A report can reset the game (F12 in the report box), which clears the picture table: true while the table
// the caller works on still stands.
bool Report(std::uint64_t generation, const std::string& l1, const std::string& l2, const std::string& l3) {
    ReportError(true, l1, l2, l3);
    // The generation changes whenever the table is cleared, so a mismatch means the record
    // reference no longer stands.
    return PictureTableGeneration == generation;
}

using CharacterMath::Clamp32;


// Reads decimal digits from `at` up to `end` (or the first non-digit), saturating.
int ReadDigits(const std::string& s, std::size_t at, std::size_t end) {
    // end may be npos, since it is capped at the string size. "12a" reads 12, and an empty range
    // reads 0.
    i64 v = 0;
    for (std::size_t i = at; i < std::min(end, s.size()); ++i) {
        if (s[i] < '0' || s[i] > '9') break;
        v = std::min<i64>(v * 10 + (s[i] - '0'), INT_MAX);
    }
    return static_cast<int>(v);
}

void QueueWatchLine(PictureRecord& rec, std::vector<std::string>& strings, int kind) {
    // A watch line is added only while picture watching is queued.
    if (PictureWatchQueued()) strings.push_back(LogPictureWatch(rec, kind));
}

void ScrollLink(PictureRecord& rec, int blendAndFlags, bool relative, i64* xs[], i64* ys[], int count) {
    const MapState& map = LiveMapState();
    // The camera is in quarter pixels, so the division gives pixels.
    const i64 sx = map.cameraX / 4, sy = map.cameraY / 4;
    // Flag 0x100 links the picture to the scroll: positions gain the camera offset, except for
    // relative positions of an already linked record. Unlinking takes the offset back out of
    // relative positions. Example: camera 400 gives sx 100, so an absolute x of 50 becomes 150.
    if (blendAndFlags & 0x100) {
        if (!(relative && rec.scrollLinked))
            for (int i = 0; i < count; ++i) *xs[i] += sx, *ys[i] += sy;
        rec.scrollLinked = 1;
    } else if (rec.scrollLinked) {
        rec.scrollLinked = 0;
        if (relative)
            for (int i = 0; i < count; ++i) *xs[i] -= sx, *ys[i] -= sy;
    }
}

void CommonResets(PictureRecord& rec) {
    rec.erasing = 0;
    rec.erased = 0;
    rec.notLoaded = 0;
    rec.isString = 0;
    rec.shapeFill = 1;
    rec.captureKind = -1;
    rec.clipEnabled = 0;
    rec.nearestFilter = LiveScreenState().PictureValue;
}

// The division checks; false when the build stops (the record is then erased, unless the table was cleared).
bool CheckDivisions(PictureRecord& rec, int& divX, int& divY, std::uint64_t generation) {
    // Divisions below 1 are reported only during test play and then raised to 1.
    if (divX < 1 || divY < 1) {
        if (TestPlayFlag == 1 &&
            !Report(generation,
                    Format(LocalizeTextUtf8(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"), rec.number, divX,
                           divY),
                    LocalizeTextUtf8(u"ディレイを使用していた場合は↓と位置が変わることがあります"), EventLocationText()))
            return false;
        divX = std::max(divX, 1);
        divY = std::max(divY, 1);
    }
    const i64 cells = static_cast<i64>(divX) * divY;
    // 100 × 100 cells reach the 10000 limit, so the build stops. The record is erased only while
    // the table still stands.
    if (cells >= 10000) {
        if (Report(generation,
                   Format(LocalizeTextUtf8(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), rec.number, divX, divY),
                   LocalizeTextUtf8(u"このピクチャは表示されません。分割数は1万個以内にしてください！"), EventLocationText()))
            rec.erased = 1;
        return false;
    }
    const i64 handles = RaZod::CountGraphHandles();
    // The new cells together with all existing graph handles must stay below 32000.
    if (handles + cells >= 32000) {
        if (Report(generation,
                   LocalizeTextUtf8(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。"
                                    u"表示中のピクチャや、ピクチャの分割数を減らしてください"),
                   EventLocationText(), ""))
            rec.erased = 1;
        return false;
    }
    return true;
}

// Reads a cut-out name into the clip fields and gives the name after it; false when it is no cut-out (no
// closing ">"). Every read stays inside the name.
bool ReadCutOut(PictureRecord& rec, std::string& name) {
    const std::string& s = name;
    const std::size_t npos = std::string::npos;
    // The expected form is "<CUT/X" then digits, "-", digits, "/Y", digits, "-", digits, ">", and
    // the file name. "<CUT/X10-50/Y0-20>a.png" gives clipX 10, width 40, clipY 0, height 20 and
    // the name "a.png".
    const std::size_t dash1 = s.find('-', 6);
    const std::size_t y = dash1 == npos ? npos : s.find("/Y", dash1 + 1);
    const std::size_t dash2 = y == npos ? npos : s.find('-', y + 2);
    const std::size_t close = dash2 == npos ? npos : s.find('>', dash2 + 1);
    if (close == npos) return false;
    const int x0 = ReadDigits(s, 6, dash1);
    const int x1 = ReadDigits(s, dash1 + 1, y);
    const int y0 = ReadDigits(s, y + 2, dash2);
    const int y1 = ReadDigits(s, dash2 + 1, close);
    rec.clipX = x0;
    rec.clipWidth = x1 - x0;
    rec.clipY = y0;
    rec.clipHeight = y1 - y0;
    rec.clipEnabled = 1;
    name = s.substr(close + 1);
    return true;
}

// The image of a file picture (cut-out, screen capture, bracketed or plain name); false when the build stops.
bool LoadFileImage(PictureRecord& rec, int divX, int divY, std::string& name, std::uint64_t generation) {
    // The loader reports missing files itself: the record is gone when that report reset the game.
    auto load = [&](const std::string& file) {
        const bool ok = LoadPictureImage(rec, divX, divY, file);
        return PictureTableGeneration != generation ? -1 : ok ? 1 : 0;
    };
    // Fourteen characters is the shortest possible cut-out. A rest starting with "<" is not loaded
    // here, so a rest like "<SCREENSHOT>" goes on to the capture branch with the clip kept.
    if (StartsWith(name, "<CUT/X") && name.size() >= 14 && ReadCutOut(rec, name)) {
        if (!StartsWith(name, "<")) {
            // The load result is 1 for loaded, 0 for a failed load, and -1 when a report reset the
            // game; only 0 erases the record.
            const int loaded = load(name);
            if (loaded != 1) {
                if (loaded == 0) rec.erased = 1;
                return false;
            }
        }
    }
    if (StartsWith(name, "<SCREENSHOT>") && name.size() >= 12) {
        rec.captureKind = 2;
        ScreenState& screen = LiveScreenState();
        screen.ScreenCaptureRequest = 1;
        // The images of that name are refreshed only when the capture returns 1. A failed load
        // here does not erase; only a reset stops the build.
        if (screen.CaptureScreen(2) == 1) RefreshPictureImages(name);
        if (load(name) == -1) return false;
    } else {
        const int loaded = load(name);
        if (loaded != 1) {
            if (loaded == 0) rec.erased = 1;
            return false;
        }
    }
    if (rec.clipEnabled) {
        const int w = rec.width, h = rec.height;
        // The clip is held inside the image and kept at least 1 wide. For a 100 × 80 image, clipX
        // 90 with width 40 becomes width 10, and the picture width becomes 10.
        rec.clipX = std::min(rec.clipX, w - 1);
        rec.clipY = std::min(rec.clipY, h - 1);
        rec.clipWidth = Clamp32(std::min<i64>(rec.clipWidth, std::max<i64>(static_cast<i64>(w) - rec.clipX, 1)));
        rec.clipHeight = Clamp32(std::min<i64>(rec.clipHeight, std::max<i64>(static_cast<i64>(h) - rec.clipY, 1)));
        rec.width = std::min(w, rec.clipWidth);
        rec.height = std::min(h, rec.clipHeight);
    }
    return true;
}

// Window pictures: a shape keyword or a nine-cell frame image; false when the build stops.
bool TakeWindowImage(PictureRecord& rec, const std::string& name, std::uint64_t generation) {
    rec.isFourCorner = 0;
    // A plain name is loaded as a 3 × 3 frame image.
    if (!StartsWith(name, "<")) {
        const bool loaded = LoadPictureImage(rec, 3, 3, name);
        if (PictureTableGeneration != generation) return false;
        if (!loaded) {
            rec.erased = 1;
            return false;
        }
        rec.generatedKind = -1;  // a frame, whatever shape the record showed before
        return true;
    }
    // Kinds 0 to 5 are square, line, circle, triangle, x-gradient and y-gradient. Only square,
    // circle and triangle read "FRAME" as unfilled.
    bool frameTest = true;
    if (StartsWith(name, "<SQUARE>")) {
        rec.generatedKind = 0;
    } else if (StartsWith(name, "<LINE>")) {
        rec.generatedKind = 1;
        frameTest = false;
    } else if (StartsWith(name, "<CIRCLE>")) {
        rec.generatedKind = 2;
    } else if (StartsWith(name, "<TRI-")) {
        rec.generatedKind = 3;
        const std::string rest = name.substr(5);
        if (StartsWith(rest, "DOWN>")) rec.shapeParam = 1;
        else if (StartsWith(rest, "LEFT>")) rec.shapeParam = 2;
        else if (StartsWith(rest, "RIGHT>")) rec.shapeParam = 3;
        else if (StartsWith(rest, "UP>")) rec.shapeParam = 4;
        else if (!Report(generation, LocalizeTextUtf8(u"[ピクチャ表示] <TRI-??" u"?>で入力可能な???は DOWN,LEFT,RIGHT,UP のみです"),
                         name, EventLocationText()))
            return false;
    } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) && name.size() == 15) {
        rec.generatedKind = name[5] == 'X' ? 4 : 5;
        i64 v = 0;
        for (int at : {7, 8, 9, 11, 12, 13}) {
            if (name[at] < '0' || name[at] > '9') break;
            v = v * 10 + (name[at] - '0');
        }
        rec.shapeParam = static_cast<int>(v);
        frameTest = false;
    } else {
        if (Report(generation, std::string(LocalizeTextUtf8(u"[ピクチャ表示]対応する図形モードがありません　＞　")) + name,
                   LocalizeTextUtf8(u"選択例一覧=>[<SQUARE><LINE><TRI-?" u"?>(?" u"?=UP/DOWN/LEFT/RIGHT) "
                                    u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                   EventLocationText()))
            rec.erased = 1;
        return false;
    }
    if (frameTest && name.find("FRAME") != std::string::npos) rec.shapeFill = 0;
    return true;
}

void RestartMovie(PictureRecord& rec) {
    RestartPictureMovie(rec.graph);
}

void TrackName(PictureRecord& rec, const std::string& name, bool fourCornerExit) {
    // Changing the file drops the old name from tracking. When the record leaves four-corner mode,
    // its corners are first re-based to what is shown now, and their mean becomes the position:
    // corners (0,0), (100,0), (0,50), (100,50) give x 50 and y 25.
    if (rec.fileName != name) {
        TrackPictureFile(rec.trackedFileName, 0, rec.number);
        if (fourCornerExit && rec.isFourCorner) {
            rec.isFourCorner = 0;
            double sumX = 0, sumY = 0;
            for (int i = 0; i < 4; ++i) {
                if (rec.remainingFrames > 0) {
                    rec.startCornerX[i] = PictureTruncRebase(rec.cornerX[i], rec.startCornerX[i], rec.remainingFrames, rec.totalFrames);
                    rec.startCornerY[i] = PictureTruncRebase(rec.cornerY[i], rec.startCornerY[i], rec.remainingFrames, rec.totalFrames);
                } else {
                    rec.startCornerX[i] = rec.cornerX[i];
                    rec.startCornerY[i] = rec.cornerY[i];
                }
                sumX += rec.startCornerX[i];
                sumY += rec.startCornerY[i];
            }
            rec.x = rec.startX = 0.25 * sumX;
            rec.y = rec.startY = 0.25 * sumY;
        }
    }
    rec.fileName = name;
    rec.trackedFileName = rec.fileName;
    TrackPictureFile(rec.fileName, -1, rec.number);
}

// Frame step of the counter and the start values re-based to what is shown now (step 11, both rules).
int RebaseStarts(PictureRecord& rec, bool fourCorner) {
    // The counter drops by FrameMultiplier but not below -1. While frames remain, the starts are
    // re-based to the values shown now, so a new target continues from there; otherwise they snap
    // to the targets.
    const int r = std::max(rec.remainingFrames - FrameMultiplier, -1);
    rec.remainingFrames = r;
    const int t = rec.totalFrames;
    if (r >= 1) {
        RebasePictureStartValues(rec, fourCorner, r, t);
        rec.startAngle = PictureRebase(rec.angle, rec.startAngle, r, t);
    } else {
        SnapPictureStartValues(rec, fourCorner);
    }
    return r;
}

void AnchorOffset(int anchor, int w, int h, int& ox, int& oy) {
    // The anchor point's offset from the top-left corner: 1 is the centre, 2 is (0, h), 3 is (w,
    // 0), 4 is (w, h), 5 is the top centre, 6 is the bottom centre, and any other code is (0, 0).
    switch (anchor) {
        case 1: ox = w / 2, oy = h / 2; return;
        case 2: ox = 0, oy = h; return;
        case 3: ox = w, oy = 0; return;
        case 4: ox = w, oy = h; return;
        case 5: ox = w / 2, oy = 0; return;
        case 6: ox = w / 2, oy = h; return;
        default: ox = 0, oy = 0; return;
    }
}

// The origin change: the start position moves so that the picture does not jump when its origin changes.
void MoveStartForOrigin(PictureRecord& rec, int newAnchor) {
    int ax, ay, bx, by;
    AnchorOffset(rec.startAnchor, rec.width, rec.height, ax, ay);
    AnchorOffset(newAnchor, rec.width, rec.height, bx, by);
    // Example: width 100, old anchor 0, new anchor 1 and start zoom 200 give dx = -50 * 2 = -100,
    // so startX grows by 100 and the same pixel stays in place.
    const float dx = static_cast<float>(static_cast<i64>(ax) - bx) * static_cast<float>(rec.startZoomX) / 100.0f;
    const float dy = static_cast<float>(static_cast<i64>(ay) - by) * static_cast<float>(rec.startZoomY) / 100.0f;
    rec.startX -= std::trunc(dx);
    rec.startY -= std::trunc(dy);
}

void SetTargets(PictureRecord& rec, int pattern, int opacity, int blend, int zoomX, int zoomY, int angle, int anchor,
                int colour) {
    if (pattern != Keep) rec.pattern = pattern;
    if (opacity != Keep) rec.opacity = opacity;
    if (zoomX != Keep) rec.zoomX = zoomX;
    if (zoomY != Keep) rec.zoomY = zoomY;
    if (angle != Keep) rec.angle = angle;
    // The anchor is always set. A colour with bit 0x1000000 set leaves the colour unchanged.
    if (blend != 15) rec.blendMode = blend;
    rec.anchor = static_cast<std::int16_t>(anchor);
    if (!(colour & 0x1000000)) DecodePictureColour(colour, rec.colorR, rec.colorG, rec.colorB);
}

void NewPictureStarts(PictureRecord& rec, int blend, int pattern, double x, double y, int colour) {
    rec.startBlendMode = blend;
    rec.startAngle = rec.angle;
    rec.startWidth = rec.width;
    rec.startHeight = rec.height;
    rec.startPattern = pattern;
    // A new picture starts at opacity 0, so over the command's frames its opacity runs up toward
    // the target.
    rec.startOpacity = 0;
    rec.startX = x;
    rec.startY = y;
    rec.startZoomX = rec.zoomX;
    rec.startZoomY = rec.zoomY;
    rec.startAnchor = rec.anchor;
    if (!(colour & 0x1000000)) DecodePictureColour(colour, rec.startColorR, rec.startColorG, rec.startColorB);
}

// The pattern check; false after a report (the frame count of the command is then not applied).
bool CheckPattern(PictureRecord& rec, std::uint64_t generation) {
    if (rec.isString || rec.isGenerated) return true;
    const i64 cells = static_cast<i64>(rec.cellGraphs.size());
    // String and shape pictures, pictures with no cells, and patterns within the cell count all
    // pass. Pattern 5 on 4 cells is reported, and the build returns before Finish, keeping the
    // values already set.
    if (cells == 0 || cells >= rec.pattern) return true;
    Report(generation,
           Format(LocalizeTextUtf8(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"), rec.number, rec.pattern,
                  static_cast<int>(cells)),
           LocalizeTextUtf8(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), EventLocationText());
    return false;
}

void Finish(PictureRecord& rec, int frames) {
    // Both frame counters take the command's frame count, which starts the transition afresh.
    rec.wrapOffsetX = rec.wrapOffsetY = 0;
    rec.remainingFrames = rec.totalFrames = frames;
}

}  // namespace

void DecodePictureColour(int colour, int& r, int& g, int& b) {
    // Each channel is a value 0 to 200 packed in base 256, with 100 as neutral. Integer division
    // comes first and the product is truncated: 200 gives 255, 150 gives 127 (from 127.5), 100
    // gives 0 and 0 gives -255.
    r = static_cast<int>(std::trunc((colour / 65536 - 100) * 2.55));
    g = static_cast<int>(std::trunc(((colour % 65536) / 256 - 100) * 2.55));
    b = static_cast<int>(std::trunc((colour % 256 - 100) * 2.55));
}

void BuildPicture(PictureRecord& rec, int divX, int divY, int x, int y, int pattern, int opacity, int blendAndFlags,
                  int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                  int kind, const std::string& fileName) {
    // The generation is taken on entry. Every report or load after this point can reset the game,
    // and the checks against it stop the build on a cleared table.
    const std::uint64_t generation = PictureTableGeneration;
    // A delayed command only checks that the file exists and queues its arguments and name; the
    // record is not touched.
    if (delay >= 1) {
        if (!PictureFileExists(fileName) || PictureTableGeneration != generation) return;
        rec.queuedInts.push_back({delay, kind, divX, divY, x, y, pattern, opacity, blendAndFlags, frames, zoomX, zoomY,
                                  angle, anchor, colour, relative ? 1 : 0});
        rec.queuedStrings.push_back({fileName});
        QueueWatchLine(rec, rec.queuedStrings.back(), 0);
        return;
    }
    CommonResets(rec);
    rec.isGenerated = kind == 4 ? 1 : 0;
    RemovePictureFilters(rec);

    // Divisions are checked only for file pictures (kind 0); window pictures skip the check.
    if (kind == 0 && !CheckDivisions(rec, divX, divY, generation)) return;

    i64 px = x, py = y;
    i64* xs[] = {&px};
    i64* ys[] = {&py};
    ScrollLink(rec, blendAndFlags, relative, xs, ys, 1);
    const int blend = blendAndFlags & 15;
    // Bit 9 (0x200) marks a tiled frame, and the low 4 bits are the blend mode.
    rec.tiledFrame = (blendAndFlags >> 9) & 1;
    // A previous graph of 0 means the record showed nothing, which selects the new-picture starts
    // below.
    rec.previousGraph = rec.graph;

    std::string name = fileName;
    if (kind == 4) {
        if (!TakeWindowImage(rec, name, generation)) return;
        rec.divX = divX;
        rec.divY = divY;
    } else if (!LoadFileImage(rec, divX, divY, name, generation)) {
        return;
    }
    if (PictureTableGeneration != generation) return;
    RestartMovie(rec);
    TrackName(rec, name, true);

    RebaseStarts(rec, rec.isFourCorner != 0);
    // A record still in four-corner mode (its name unchanged) moves all corners. Relative moves
    // add the offset. Absolute moves shift the corners so that their truncated mean lands on the
    // point: a mean of (50, 25) and a point of (200, 100) add (150, 75) to each corner.
    if (rec.isFourCorner) {
        if (relative) {
            for (int i = 0; i < 4; ++i) {
                rec.cornerX[i] = rec.startCornerX[i] + static_cast<double>(px);
                rec.cornerY[i] = rec.startCornerY[i] + static_cast<double>(py);
            }
        } else {
            const double cx = std::trunc(0.25 * (rec.startCornerX[0] + rec.startCornerX[1] + rec.startCornerX[2] + rec.startCornerX[3]));
            const double cy = std::trunc(0.25 * (rec.startCornerY[0] + rec.startCornerY[1] + rec.startCornerY[2] + rec.startCornerY[3]));
            for (int i = 0; i < 4; ++i) {
                rec.cornerX[i] = rec.startCornerX[i] + (static_cast<double>(px) - cx);
                rec.cornerY[i] = rec.startCornerY[i] + (static_cast<double>(py) - cy);
            }
        }
    } else {
        rec.startAnchor = rec.anchor;
        // A relative position is an offset from the re-based start position.
        rec.x = static_cast<double>(px) + (relative ? rec.startX : 0.0);
        rec.y = static_cast<double>(py) + (relative ? rec.startY : 0.0);
        if (rec.previousGraph != 0) MoveStartForOrigin(rec, anchor);
    }
    SetTargets(rec, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
    if (rec.previousGraph == 0) {
        NewPictureStarts(rec, blend, pattern, static_cast<double>(px), static_cast<double>(py), colour);
    } else {
        rec.startAnchor = rec.anchor;
        rec.startWidth = rec.width;
        rec.startHeight = rec.height;
    }
    if (!CheckPattern(rec, generation)) return;
    Finish(rec, frames);
}

void BuildFourCornerPicture(PictureRecord& rec, int divX, int divY, int x0, int y0, int x1, int y1, int x2, int y2,
                            int x3, int y3, int pattern, int opacity, int blendAndFlags, int frames, int zoomX,
                            int zoomY, int angle, int anchor, int colour, int delay, bool relative, int kind,
                            const std::string& fileName) {
    // This works as in BuildPicture, but for four corners.
    const std::uint64_t generation = PictureTableGeneration;
    if (delay >= 1) {
        if (!PictureFileExists(fileName) || PictureTableGeneration != generation) return;
        rec.queuedInts.push_back({delay, kind, divX, divY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity,
                                  blendAndFlags, frames, zoomX, zoomY, angle, anchor, colour, relative ? 1 : 0});
        rec.queuedStrings.push_back({fileName});
        QueueWatchLine(rec, rec.queuedStrings.back(), 0);
        return;
    }
    CommonResets(rec);
    rec.isGenerated = 0;
    rec.generatedKind = -1;
    // A record not yet in four-corner mode takes its previous box as its corners, so the re-basing
    // below starts from what was shown.
    if (!rec.isFourCorner) {
        rec.cornerX = {rec.boxLeft, rec.boxRight, rec.boxLeft, rec.boxRight};
        rec.cornerY = {rec.boxTop, rec.boxTop, rec.boxBottom, rec.boxBottom};
    }
    if (!CheckDivisions(rec, divX, divY, generation)) return;
    RemovePictureFilters(rec);

    i64 cx[4] = {x0, x1, x2, x3}, cy[4] = {y0, y1, y2, y3};
    i64* xs[] = {&cx[0], &cx[1], &cx[2], &cx[3]};
    i64* ys[] = {&cy[0], &cy[1], &cy[2], &cy[3]};
    ScrollLink(rec, blendAndFlags, relative, xs, ys, 4);
    const int blend = blendAndFlags & 15;
    rec.previousGraph = rec.graph;

    std::string name = fileName;
    if (!LoadFileImage(rec, divX, divY, name, generation)) return;
    if (PictureTableGeneration != generation) return;
    TrackName(rec, name, false);

    RebaseStarts(rec, true);
    rec.startAnchor = rec.anchor;
    for (int i = 0; i < 4; ++i) {
        // Relative corners are offsets from the re-based start corners.
        rec.cornerX[i] = static_cast<double>(cx[i]) + (relative ? rec.startCornerX[i] : 0.0);
        rec.cornerY[i] = static_cast<double>(cy[i]) + (relative ? rec.startCornerY[i] : 0.0);
    }
    if (rec.previousGraph != 0) MoveStartForOrigin(rec, anchor);

    // From data version 312 the zoom is held at 100 and the angle at 0. Below that, the zoom is
    // applied only when both zoom values are given.
    if (GameInfo.DataVersion() >= 312)
        SetTargets(rec, pattern, opacity, blend, 100, 100, 0, anchor, colour);
    else
        SetTargets(rec, pattern, opacity, blend, zoomX == Keep || zoomY == Keep ? Keep : zoomX,
                   zoomX == Keep || zoomY == Keep ? Keep : zoomY, angle, anchor, colour);
    if (rec.previousGraph == 0) {
        NewPictureStarts(rec, blend, pattern, rec.startX, rec.startY, colour);
        rec.startAngle = angle == Keep ? 0 : angle;
        for (int i = 0; i < 4; ++i) {
            // A new picture's corners and start corners are the same points, so it appears with no
            // movement.
            rec.cornerX[i] = rec.startCornerX[i] = static_cast<double>(cx[i]);
            rec.cornerY[i] = rec.startCornerY[i] = static_cast<double>(cy[i]);
        }
    } else {
        rec.startAnchor = rec.anchor;
        rec.startWidth = rec.width;
        rec.startHeight = rec.height;
    }
    if (!CheckPattern(rec, generation)) return;
    // The four-corner mark is set only once the pattern check passes.
    rec.isFourCorner = 1;
    Finish(rec, frames);
}

void BuildStringPicture(PictureRecord& rec, int x, int y, int pattern, int opacity, int blendAndFlags, int frames,
                        int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                        const std::string& text) {
    // A delayed string is queued with kind 1, and no existence check is made.
    if (delay >= 1) {
        rec.queuedInts.push_back({delay, 1, x, y, pattern, opacity, blendAndFlags, frames, zoomX, zoomY, angle, anchor,
                                  colour, relative ? 1 : 0});
        rec.queuedStrings.push_back({text});
        QueueWatchLine(rec, rec.queuedStrings.back(), 0);
        return;
    }
    CommonResets(rec);
    rec.isString = 1;
    rec.isGenerated = 0;
    rec.generatedKind = -1;
    RemovePictureFilters(rec);

    i64 px = x, py = y;
    i64* xs[] = {&px};
    i64* ys[] = {&py};
    ScrollLink(rec, blendAndFlags, relative, xs, ys, 1);
    const int blend = blendAndFlags & 15;

    rec.text.showAll = false;
    rec.text.source = text;
    rec.text.text.clear();
    rec.text.nearestSampling = rec.nearestFilter;
    rec.text.mapEvent = CurrentEventLocation.MapEventId;
    rec.text.commonEvent = CurrentEventLocation.CommonEventId;
    rec.text.commandLine = CurrentEventLocation.Line;

    // Any tracked file is released and the graph cleared, so a string picture always takes the
    // new-picture starts below.
    if (!rec.trackedFileName.empty()) TrackPictureFile(rec.trackedFileName, 1, -1);
    rec.trackedFileName.clear();
    rec.fileName.clear();
    rec.previousGraph = rec.graph = 0;

    RebaseStarts(rec, false);
    rec.startAnchor = rec.anchor;
    rec.x = static_cast<double>(px) + (relative ? rec.startX : 0.0);
    rec.y = static_cast<double>(py) + (relative ? rec.startY : 0.0);
    SetTargets(rec, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
    NewPictureStarts(rec, blend, pattern, static_cast<double>(px), static_cast<double>(py), colour);

    rec.remainingFrames = rec.totalFrames = frames;
    rec.text.x = static_cast<float>(rec.startX);
    rec.text.y = static_cast<float>(rec.startY);
    rec.text.revealSpeed = LiveScreenState().MessageSpeed;
    rec.startWidth = rec.width;
    rec.startHeight = rec.height;
    // The layout can report (a font that cannot be made), and F12 in the report box resets the game, which
    // clears the picture table: the text is laid out in a copy, and a record gone with the reset is left alone.
    const std::uint64_t generation = PictureTableGeneration;
    FormattedText laidOut = rec.text;
    int w = 0, h = 0;
    laidOut.Measure(w, h);
    if (PictureTableGeneration != generation) return;
    rec.text = std::move(laidOut);
    rec.width = rec.startWidth = w;
    rec.height = rec.startHeight = h;
    rec.wrapOffsetX = rec.wrapOffsetY = 0;
}

int PictureRebase(int target, int start, int r, int t) {
    // This interpolates linearly with truncating integer division, and a total below 1 counts as
    // 1. Target 100, start 0, r 5, t 20 give 100 - 100 * 5 / 20 = 75. The result is clamped into
    // the int range.
    const std::int64_t v = target + (static_cast<std::int64_t>(start) - target) * r / std::max(t, 1);
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}
double PictureRebaseDouble(double target, double start, int r, int t) {
    // This is the same interpolation without integer truncation.
    return target + (start - target) * r / std::max(t, 1);
}
double PictureTruncRebase(double target, double start, int r, int t) {
    return std::trunc(PictureRebaseDouble(target, start, r, t));
}

// Only position, zoom and colour are re-based here. RebaseStarts handles the angle, and pattern,
// opacity and blend keep their starts.
void RebasePictureStartValues(PictureRecord& rec, bool fourCorner, int r, int t) {
    if (fourCorner) {
        for (int i = 0; i < 4; ++i) {
            rec.startCornerX[i] = PictureTruncRebase(rec.cornerX[i], rec.startCornerX[i], r, t);
            rec.startCornerY[i] = PictureTruncRebase(rec.cornerY[i], rec.startCornerY[i], r, t);
        }
    } else {
        rec.startX = PictureTruncRebase(rec.x, rec.startX, r, t);
        rec.startY = PictureTruncRebase(rec.y, rec.startY, r, t);
    }
    rec.startZoomX = PictureRebaseDouble(rec.zoomX, rec.startZoomX, r, t);
    rec.startZoomY = PictureRebaseDouble(rec.zoomY, rec.startZoomY, r, t);
    rec.startColorR = PictureRebase(rec.colorR, rec.startColorR, r, t);
    rec.startColorG = PictureRebase(rec.colorG, rec.startColorG, r, t);
    rec.startColorB = PictureRebase(rec.colorB, rec.startColorB, r, t);
}

void SnapPictureStartValues(PictureRecord& rec, bool fourCorner) {
    // Once no frames remain, every start value takes its target, so a later command begins from
    // the values shown.
    if (fourCorner) {
        rec.startCornerX = rec.cornerX;
        rec.startCornerY = rec.cornerY;
    } else {
        rec.startX = rec.x;
        rec.startY = rec.y;
    }
    rec.startPattern = rec.pattern;
    rec.startOpacity = rec.opacity;
    rec.startZoomX = rec.zoomX;
    rec.startZoomY = rec.zoomY;
    rec.startBlendMode = rec.blendMode;
    rec.startAngle = rec.angle;
    rec.startColorR = rec.colorR;
    rec.startColorG = rec.colorG;
    rec.startColorB = rec.colorB;
}

}  // namespace Game

// The picture list of the test play: every shown picture with its live state, four lines an entry, page by page
// over the darkened game screen.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/EscapeCodes.h"
#include "game/data/TextHelpers.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellDrawing.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

// The page to reopen at. Leaving with Ctrl or cancel stores the current page; leaving by deciding
// on the last page resets it to 0.
int lastPictureListPage = 0;

namespace {


// The live value of a property between its start and its target: target + (start - target) × r / t.
struct Progress {
    // r is floored at 0 and t at 1, so no division by zero can occur. For example, target 100,
    // start 0, r 3 and t 10 give 100 - 100 × 3 / 10 = 70. Int widens the product to long long
    // before dividing.
    int r, t;
    explicit Progress(const PictureRecord& p) : r(std::max(0, p.remainingFrames)), t(std::max(1, p.totalFrames)) {}
    int Int(int target, int start) const {
        return static_cast<int>(target + static_cast<long long>(start - target) * r / t);
    }
    // The result is truncated toward zero by the cast to int.
    int Real(double target, double start) const { return static_cast<int>(target + (start - target) * r / t); }
};

const char16_t* const AnchorNames[] = {u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};

// Anchor kinds outside 0..6 give an empty name.
std::string AnchorName(int kind) { return kind >= 0 && kind <= 6 ? LocalizeTextUtf8(AnchorNames[kind]) : ""; }

// " Map%d Ev%d コモン%d / %d行 " with only the parts that are set.
std::string LocationText(int map, int mapEvent, int common, int line, const char* eventLabel) {
    std::string text;
    if (map != -1) text += " Map" + std::to_string(map);
    if (mapEvent != -1) text += eventLabel + std::to_string(mapEvent);
    if (common != -1) text += LocalizeTextUtf8(u" コモン") + std::to_string(common);
    if (line != -1) text += " / " + std::to_string(line) + LocalizeTextUtf8(u"行 ");
    return text;
}

// The string picture's text as the list shows it: escape codes written back, plain text, the first 150 bytes
// (whole characters only), each line feed as the two characters "\n".
std::string ListedText(const PictureRecord& p) {
    // The 150-byte cut applies to the plain text; each line feed becomes two characters
    // afterwards, so the result can exceed 150 bytes.
    std::string text = CutUtf8ToBytes(PlainTextFromCoded(RestoreEscapeMarkers(p.text.source)), 150);
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += "\\n";
        else out += ch;
    }
    return out;
}

class PictureListScreen {
public:
    PictureListScreen() {
        // The line height is 9 only at chip size 16 and scale 1. Each entry takes four lines, so a
        // height of 480 with 10-pixel lines fits (480 - 28) / 40 = 11 entries.
        lineHeight_ = ChipSize == 16 && ScreenScale == 1 ? 9 : 10;
        perPage_ = std::max(1, (ScreenHeight - 28) / (4 * lineHeight_));
        // unit_ divides screen coordinates for the miniatures; for example, 480 / 30 = 16 at scale
        // 1, so a 640-pixel width draws as 40.
        unit_ = std::max(1, ScreenHeight / 30 / std::max(1, ScreenScale));
    }

    void Run() {
        const InputState& input = LiveInputState();
        // Holding Shift or mouse button 2 when the list opens keeps only pictures whose value 8 is
        // 1.
        const bool filter = input.shiftHeld || input.mouseButtonNow[2];
        for (PictureRecord& record : LivePictureTable().records)
            if (!filter || GetPictureValue(record, 8) == 1) listed_.push_back(record.number);
        count_ = static_cast<int>(listed_.size());

        // The game screen is copied once and drawn under every page.
        graph_ = RaZod::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
        RaZod::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, graph_);
        RaZod::SetDrawColorModulation(255, 255, 255);
        UseErrorReportFont();

        // The stored page is clamped to the last page. With no entries, (0 - 1) / perPage
        // truncates to 0, so the page is 0.
        page_ = std::max(0, std::min(lastPictureListPage, (count_ - 1) / perPage_));
        DrawPage();
        Wait();
        RaZod::ReleaseGraphHandle(graph_);
        // UseErrorReportFont changed the font, so the size is set back to the message font size.
        RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize);
    }

private:
    // For example, with 11 per page and 23 entries, page 1 has a next page because 22 < 23.
    bool HasNextPage() const { return (page_ + 1) * perPage_ < count_; }

    void DrawPage() {
        const int L = lineHeight_;
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawGraphAt(0, 0, graph_, 0);
        RaZod::SetDrawingBlendMode(1, 190);
        FillShellBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
        RaZod::SetDrawingBlendMode(0, 255);
        DrawShellText(0, 0, LocalizeTextUtf8(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"),
                   255, 255, 111);

        int y = 2 * L;
        int n = page_ * perPage_;
        int shown = 0;
        // A picture removed meanwhile (none can be while the screen waits) is passed over.
        auto& records = LivePictureTable().records;
        // Stops at the page's count, at the end of the list, or once y passes ScreenHeight - 28.
        while (n < count_ && shown < perPage_ && y < ScreenHeight - 28) {
            const int number = listed_[static_cast<std::size_t>(n++)];
            int at = 0;
            // FindPicture puts an index in at; the entry is drawn only if that index holds the
            // same picture number.
            FindPicture(number, at);
            if (at >= static_cast<int>(records.size()) || records[static_cast<std::size_t>(at)].number != number) continue;
            y = DrawEntry(records[static_cast<std::size_t>(at)], y);
            ++shown;
        }

        // Shows the last index on this page out of the total; for example, page 1 of 23 entries
        // shows 22 / 23.
        DrawShellText(0, y, FormatText(LocalizeTextUtf8(u"■■■■  %d / %d ■■■■"), std::min((page_ + 1) * perPage_, count_), count_),
                   255, 255, 111);

        // Only widths of 640 or less, or 800 or more, get a scroll bar. total is at least 1, so an
        // empty list does not divide by zero.
        const int total = std::max(1, count_);
        int barLeft = -1, span = 0, bottom = 0;
        if (ScreenWidth <= 640) {
            barLeft = 620;
            span = 470;
            bottom = 475;
        } else if (ScreenWidth >= 800) {
            barLeft = 780;
            span = ScreenHeight - 10;
            bottom = ScreenHeight - 5;
        }
        if (barLeft >= 0) {
            RaZod::SetDrawingBlendMode(1, 190);
            RaZod::DrawBoxShape(barLeft, 5, barLeft + 16, bottom, RaZod::MakeScreenColorCode(225, 225, 255), 0);
            // The thumb runs from (n - shown) to n of the span, where n also counts skipped
            // entries. For example, 11 to 22 of 23 with span 470 gives 229 to 454.
            FillShellBox(barLeft, 5 + (n - shown) * span / total, barLeft + 16, 5 + n * span / total, 125, 125, 255);
        }
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::FlipScreenBase();
    }

    // Draws one entry from y; answers the y of the next.
    int DrawEntry(PictureRecord& p, int y) {
        const int L = lineHeight_;
        const Progress at(p);
        const int opacity = at.Int(p.opacity, p.startOpacity);
        const int angle = at.Int(p.angle, p.startAngle);
        const int zoomX = at.Real(p.zoomX, p.startZoomX);
        const int zoomY = at.Real(p.zoomY, p.startZoomY);

        // The miniature is drawn at x 550. It is filled as triangles 0-1-2 and 1-3-2 and outlined
        // 0, 1, 3, 2, so corner 3 sits opposite corner 0.
        if (p.isFourCorner) {
            int cx[4], cy[4];
            for (std::size_t i = 0; i < 4; ++i) {
                cx[i] = at.Real(p.cornerX[i], p.startCornerX[i]);
                cy[i] = at.Real(p.cornerY[i], p.startCornerY[i]);
            }
            DrawShellText(0, y,
                       FormatText(LocalizeTextUtf8(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number,
                              cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3], LocalizeTextUtf8(u"自由変形:"),
                              p.fileName.c_str()),
                       255, 255, 255);
            RaZod::DrawBoxShape(549, y - 1, 591, y + 31, RaZod::MakeScreenColorCode(155, 155, 155), 0);
            int mx[4], my[4];
            for (int i = 0; i < 4; ++i) {
                mx[i] = cx[i] / unit_ + 550;
                my[i] = cy[i] / unit_ + y;
            }
            RaZod::DrawTriangleShape(mx[0], my[0], mx[1], my[1], mx[2], my[2], RaZod::MakeScreenColorCode(105, 55, 55), 1);
            RaZod::DrawTriangleShape(mx[1], my[1], mx[3], my[3], mx[2], my[2], RaZod::MakeScreenColorCode(105, 55, 55), 1);
            const std::uint32_t edge = RaZod::MakeScreenColorCode(255, 105, 105);
            RaZod::DrawLineSegment(mx[0], my[0], mx[1], my[1], edge, 1);
            RaZod::DrawLineSegment(mx[1], my[1], mx[3], my[3], edge, 1);
            RaZod::DrawLineSegment(mx[3], my[3], mx[2], my[2], edge, 1);
            RaZod::DrawLineSegment(mx[2], my[2], mx[0], my[0], edge, 1);
        } else {
            int x = at.Real(p.x, p.startX);
            int py = at.Real(p.y, p.startY);
            // Scroll-linked pictures are shown relative to the camera divided by 4, the same scale
            // as the tile scroll.
            if (p.scrollLinked) {
                x -= LiveMapState().cameraX / 4;
                py -= LiveMapState().cameraY / 4;
            }
            x += p.wrapOffsetX;
            py += p.wrapOffsetY;
            const bool window = p.isGenerated != 0;
            // Generated window pictures show their size scaled by the target zoom; for example,
            // 200 × 150 / 100 = 300. Other pictures show their stored size.
            const int width = window ? static_cast<int>(p.width * p.zoomX / 100) : p.width;
            const int height = window ? static_cast<int>(p.height * p.zoomY / 100) : p.height;
            const std::string layer = p.drawOrderKey != 0 ? FormatText(" Z:%d ", p.drawOrderKey) : std::string();
            std::string label, source;
            if (p.isString) {
                label = LocalizeTextUtf8(u"文字列:");
                source = ListedText(p);
            } else {
                label = LocalizeTextUtf8(window ? u"ウィンドウ:" : u"ファイル:");
                source = p.fileName;
            }
            DrawShellText(0, y,
                       FormatText(LocalizeTextUtf8(u"■ID: %d %s/ X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number,
                              layer.c_str(), x, py, AnchorName(p.anchor).c_str(), width, height, label.c_str(),
                              source.c_str()),
                       255, 255, 255);
            // The miniature screen frame starts at x 630 on screens wider than 800, otherwise at
            // 500. Its width is ScreenWidth × 30 / ScreenHeight; 640 × 480 gives 40.
            const int x0 = ScreenWidth > 800 ? 630 : 500;
            RaZod::DrawBoxShape(x0 - 1, y - 1, x0 + 1 + ScreenWidth * 30 / std::max(1, ScreenHeight), y + 31,
                                RaZod::MakeScreenColorCode(155, 155, 155), 0);
            const int l = static_cast<int>(p.boxLeft) / unit_ + x0, r = static_cast<int>(p.boxRight) / unit_ + x0;
            const int t = static_cast<int>(p.boxTop) / unit_ + y, b = static_cast<int>(p.boxBottom) / unit_ + y;
            RaZod::SetDrawingBlendMode(1, 120);
            FillShellBox(l, t, r, b, 205, 105, 105);
            RaZod::SetDrawingBlendMode(0, 255);
            RaZod::DrawBoxShape(l, t, r, b, RaZod::MakeScreenColorCode(255, 105, 105), 0);
        }

        // The delay is the first queued int, and only when there are at least two queued lists and
        // the first is not empty; otherwise it is 0.
        const int delay = p.queuedInts.size() >= 2 && !p.queuedInts[0].empty() ? p.queuedInts[0][0] : 0;
        DrawShellText(0, y + L,
                   FormatText(LocalizeTextUtf8(u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"), opacity,
                          angle, zoomX, zoomY, std::max(0, p.remainingFrames), delay),
                   220, 220, 220);
        y += 2 * L;
        // Map events are labelled " Ev" for showing and " MapEv" for moving.
        const std::string shown = LocationText(p.shownByMap, p.shownByMapEvent, p.shownByCommonEvent, p.shownByLine, " Ev");
        const std::string moved = LocationText(p.movedByMap, p.movedByMapEvent, p.movedByCommonEvent, p.movedByLine, " MapEv");
        DrawShellText(0, y,
                   FormatText(LocalizeTextUtf8(u"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"), shown.c_str(), moved.c_str()),
                   220, 220, 220);
        y += L;
        // The separator ends at ScreenWidth - 30 but never past x 770.
        RaZod::DrawLineSegment(0, y + 4, std::min(ScreenWidth - 30, 770), y + 4, RaZod::MakeScreenColorCode(127, 127, 255), 1);
        return y + L;
    }

    // Returns when the player leaves or the window closes.
    void Wait() {
        // Polls every 16 ms. A nonzero message-pump result sets SceneMode to -1, so the calling
        // loop ends as well.
        const InputState& in = LiveInputState();
        int downHeld = 0, upHeld = 0;
        for (;;) {
            SceneClock().waitMilliseconds(16);
            if (SceneClock().pumpMessages() != 0) {
                SceneMode = -1;
                return;
            }
            PollInput();
            const bool decide = in.buttonPressed[0] || in.mouseButtonPressed[0];
            // Deciding, down or wheel down pages forward. Deciding on the last page leaves; down
            // on the last page does nothing.
            if (decide || in.dir4Pressed == 2 || in.wheelDelta < 0) {
                if (HasNextPage()) {
                    ++page_;
                    DrawPage();
                } else if (decide) {
                    lastPictureListPage = 0;
                    return;
                }
            }
            if (in.buttonHeld[0] || in.mouseButtonHeld[0] || in.dir4Held == 2) {
                // After more than 12 polls held, the page advances on every poll. A held decide on
                // the last page leaves, but held down does not.
                if (++downHeld > 12) {
                    if (HasNextPage()) {
                        ++page_;
                        DrawPage();
                    } else if (in.dir4Held != 2) {
                        lastPictureListPage = 0;
                        return;
                    }
                }
            } else {
                downHeld = 0;
            }
            const bool upPressed = in.dir4Pressed == 8 || in.wheelDelta > 0;
            bool upRepeat = false;
            // Up repeats in the same way after 12 polls held, while stopping at page 0.
            if (in.dir4Held == 8) upRepeat = ++upHeld > 12;
            else upHeld = 0;
            if ((upPressed || upRepeat) && page_ > 0) {
                --page_;
                DrawPage();
            }
            // Ctrl, or button 1 held, leaves and keeps the page for the next opening.
            if (in.ctrlPressed || in.buttonHeld[1] || in.mouseButtonHeld[1]) {
                lastPictureListPage = page_;
                return;
            }
        }
    }

    int lineHeight_ = 10;
    int perPage_ = 1;
    int unit_ = 1;
    int graph_ = -1;
    int count_ = 0;
    int page_ = 0;
    std::vector<int> listed_;
};

}  // namespace

void ShowPictureListScreen() {
    // Shown only in test play.
    if (!TestPlayFlag) return;
    PictureListScreen().Run();
}

}  // namespace Game

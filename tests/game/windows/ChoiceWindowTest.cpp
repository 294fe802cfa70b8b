// The choice window frame by frame: empty choices skipped, the initial choice, cancel settings, side exits and
// close requests, the fade and the cursor's pulse, keys and mouse with their sounds, the frame geometry by data
// version, the images, and the line heights of a list of choices.
#include "tests/game/windows/WindowFixture.h"

#include <set>

#include "game/catalogue/MessageCatalog.h"

namespace WindowTest {
namespace {

constexpr int Cancel(int setting) { return setting << 4; }
constexpr int Exits(int bits) { return bits << 8; }

class Choices : public Windows {
protected:
    // Runs frames until the window takes keys.
    void UntilReady() {
        Frame();
        for (int i = 0; i < 30 && !(choice_->open && choice_->openDelay <= 0); ++i) Frame();
        Frame();
        ASSERT_TRUE(choice_->open);
        ASSERT_GE(LiveScreenSystem().CurrentChoice, 0);
    }
    // Opens the choices, then presses what `press` sets and returns the branch result at indent 0.
    int Answer(const std::vector<std::string>& choices, int setting, void (*press)()) {
        EventInterpreter waiter;
        SendChoices(choices, setting, waiter);
        UntilReady();
        press();
        Frame();
        EXPECT_FALSE(choice_->open);
        EXPECT_FALSE(waiter.waitWindow);
        return waiter.caseSelector[0];
    }
};

TEST_F(Choices, EmptyChoicesAreSkipped) {
    EventInterpreter waiter;
    SendChoices({"A", "", "C"}, 3, waiter);
    UntilReady();
    EXPECT_EQ(choice_->cursor, 0);
    std::vector<int> seen;
    for (int digit : {2, 2, 8, 8}) {
        Direction(digit);
        Frame();
        seen.push_back(LiveScreenSystem().CurrentChoice);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 2, 0}));
    EXPECT_EQ(recorder_.sounds, (std::vector<int>{2, 2, 2, 2}));
    choice_->Reset();
    Frame();

    // An initial choice on the empty line moves on to the next one.
    LiveScreenState().InitialChoice = 1;
    SendChoices({"A", "", "C"}, 3, waiter);
    UntilReady();
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, 2);
}

TEST_F(Choices, InitialChoiceIsClampedAndReadOnce) {
    EventInterpreter waiter;
    LiveScreenState().InitialChoice = 5;
    SendChoices({"A", "B", "C"}, 3, waiter);
    UntilReady();
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, 2);
    EXPECT_EQ(LiveScreenState().InitialChoice, 0);
    Press(0);
    Frame();
    EXPECT_EQ(waiter.caseSelector[0], 4);
}

TEST_F(Choices, CancelSettings) {
    EventInterpreter waiter;
    SendChoices({"A", "B", "C"}, 3 | Cancel(1), waiter);
    UntilReady();
    Press(1);
    Frame();
    EXPECT_TRUE(choice_->open);
    EXPECT_TRUE(recorder_.sounds.empty());
    choice_->Reset();
    Frame();

    EXPECT_EQ(Answer({"A", "B", "C"}, 3 | Cancel(0), [] { Press(1); }), 0);
    EXPECT_EQ(Answer({"A", "B", "C"}, 3 | Cancel(3), [] { Press(1); }), 3);
    EXPECT_EQ(Answer({"A", "B", "C"}, 3, [] { Press(0); }), 2);
    EXPECT_EQ(recorder_.sounds, (std::vector<int>{3, 3, 1}));
}

TEST_F(Choices, SideExitsAndCloseRequests) {
    EXPECT_EQ(Answer({"A", "B"}, 2 | Exits(1), [] { LiveInputState().directionPressed[2] = 1; }), 100);
    EXPECT_EQ(Answer({"A", "B"}, 2 | Exits(2), [] { LiveInputState().directionPressed[3] = 1; }), 101);
    EXPECT_EQ(Answer({"A", "B"}, 2 | Exits(4), [] { LiveScreenSystem().CloseChoiceRequest = 1; }), 102);
    EXPECT_EQ(Answer({"A", "B"}, 2, [] {
                  LiveScreenSystem().CloseChoiceRequest = 1;
                  Direction(2);  // the request is handled before the keys
              }),
              2);
    EXPECT_EQ(recorder_.sounds, (std::vector<int>{3, 3}));

    // Without their bits the left and right keys do nothing.
    EventInterpreter waiter;
    SendChoices({"A", "B"}, 2 | Exits(4), waiter);
    UntilReady();
    LiveInputState().directionPressed[2] = 1;
    LiveInputState().directionPressed[3] = 1;
    Frame();
    EXPECT_TRUE(choice_->open);
}

TEST_F(Choices, DecisionAndCancelInOneFrameGiveTheHighlightedChoiceWithBothSounds) {
    EventInterpreter waiter;
    SendChoices({"A", "B", "C"}, 3 | Cancel(0), waiter);
    UntilReady();
    Direction(2);
    Frame();
    recorder_.sounds.clear();
    Press(0);
    Press(1);
    Frame();
    EXPECT_EQ(waiter.caseSelector[0], 3);
    EXPECT_EQ(recorder_.sounds, (std::vector<int>{1, 3}));
    EXPECT_FALSE(choice_->open);
    // The next update finds nothing pending: inactive, no window shown.
    Frame();
    EXPECT_FALSE(choice_->active);
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, -1);
}

TEST_F(Choices, NoChoiceCountLeavesTheDirectionKeysIdle) {
    EventInterpreter waiter;
    SendChoices({"A", "B"}, 0, waiter);
    UntilReady();
    for (int digit : {2, 8}) {
        Direction(digit);
        Frame();
        EXPECT_EQ(LiveScreenSystem().CurrentChoice, 0);
    }
    EXPECT_TRUE(recorder_.sounds.empty());
    Press(0);
    Frame();
    EXPECT_EQ(waiter.caseSelector[0], 2);
}

TEST_F(Choices, MouseHighlightsAndClicks) {
    LiveScreenState().MouseWindowControl = 1;
    EventInterpreter waiter;
    SendChoices({"A", "B", "C"}, 3 | Cancel(0), waiter);
    UntilReady();
    int l, t, r, b;
    ASSERT_TRUE(choice_->CursorBox(2, l, t, r, b));
    // On the box's edge nothing is chosen; inside, the choice is highlighted without a sound.
    LiveInputState().mouseX = l;
    LiveInputState().mouseY = (t + b) / 2;
    Frame();
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, 0);
    LiveInputState().mouseX = l + 1;
    LiveInputState().mouseY = (t + b) / 2;
    Frame();
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, 2);
    EXPECT_TRUE(recorder_.sounds.empty());
    LiveInputState().mouseButtonPressed[0] = 1;
    Frame();
    EXPECT_EQ(waiter.caseSelector[0], 4);
    EXPECT_EQ(recorder_.sounds, std::vector<int>{1});

    EXPECT_EQ(Answer({"A", "B"}, 2 | Cancel(0), [] { LiveInputState().mouseButtonPressed[1] = 1; }), 0);
    // With mouse operation off, clicks do nothing.
    LiveScreenState().MouseWindowControl = 0;
    SendChoices({"A", "B"}, 2 | Cancel(0), waiter);
    UntilReady();
    LiveInputState().mouseButtonPressed[0] = 1;
    Frame();
    EXPECT_TRUE(choice_->open);
}

// Per frame: the frame's opacity (0 when no frame is drawn: its top-left cell is white over black), the
// brightest choice cursor pixel's green (0 when none is drawn: green over black or over the frame) and whether
// the text was drawn.
struct Drawn {
    int frameAlpha = 0;
    int cursor = 0;
    bool text = false;
};
Drawn WhatWasDrawn(const ChoiceWindow& w) {
    Drawn d;
    const int s = std::max(1, ScreenScale);
    const std::uint32_t corner = Pixel((w.boxX - LiveScreenState().ChoicePadX) * s + 1, w.boxY * s + 1);
    if ((corner >> 16) == (corner & 0xFF) && ((corner >> 8) & 0xFF) == (corner & 0xFF)) d.frameAlpha = static_cast<int>(corner & 0xFF);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t p = Pixel(x, y);
            const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
            if (g > r + 100 && g > b + 100) d.cursor = std::max(d.cursor, g);
        }
    d.text = TextShown();
    return d;
}

TEST_F(Choices, FadeModeOneFadesTheFrameInAfterTheDelay) {
    EventInterpreter waiter;
    SendChoices({"A", "B"}, 2, waiter);
    const int alphas[10] = {0, 0, 0, 0, 0, 64, 128, 192, 255, 255};
    std::vector<bool> cursors, texts;
    for (int i = 0; i < 10; ++i) {
        Frame();
        const Drawn d = WhatWasDrawn(*choice_);
        EXPECT_NEAR(d.frameAlpha, alphas[i], 1) << i;
        cursors.push_back(d.cursor > 0);
        texts.push_back(d.text);
    }
    EXPECT_EQ(cursors, (std::vector<bool>{false, false, false, false, false, false, false, false, true, true}));
    EXPECT_EQ(texts, (std::vector<bool>{false, false, false, false, true, true, true, true, true, true}));
}

TEST_F(Choices, FadeModeZeroDrawsNoFrameAndTheCursorAtOnce) {
    LiveScreenState().ChoiceFadeMode = 0;
    EventInterpreter waiter;
    SendChoices({"A", "B"}, 2, waiter);
    for (int i = 0; i < 8; ++i) {
        Frame();
        const Drawn d = WhatWasDrawn(*choice_);
        EXPECT_EQ(d.frameAlpha, 0) << i;
        // The cursor blends with mode ChoiceCursorBlend + 1 (alpha for 0) at the pulse's brightness.
        EXPECT_NEAR(d.cursor, choice_->brightness, 1) << i;
        EXPECT_EQ(d.text, i >= 4) << i;
    }
    // Another blend mode draws the cursor otherwise (subtracted from black, nothing shows).
    LiveScreenState().ChoiceCursorBlend = 2;
    Frame();
    EXPECT_EQ(WhatWasDrawn(*choice_).cursor, 0);
}

TEST_F(Choices, BrightnessPulse) {
    choice_->brightnessCounter = 0;
    std::vector<int> b;
    for (int i = 0; i < 48; ++i) {
        choice_->Update();
        b.push_back(choice_->brightness);
    }
    EXPECT_EQ(b[0], 252);
    EXPECT_EQ(b[1], 249);
    EXPECT_EQ(b[2], 246);
    EXPECT_EQ(b[22], 186);
    EXPECT_EQ(b[23], 187);
    EXPECT_EQ(b[45], 253);
    EXPECT_EQ(b[46], 254);
    EXPECT_EQ(b[47], 251);
}

TEST_F(Choices, ALoneChoiceWaitsWhileAMessageWaitsForItsKey) {
    EventInterpreter first, second;
    SendMessage("Hi", first);
    Frames(3);
    ASSERT_TRUE(LiveScreenSystem().MessageAllShown);
    SendChoices({"A", "B"}, 2, second);
    Frames(5);
    EXPECT_FALSE(choice_->open);
    EXPECT_EQ(LiveScreenSystem().CurrentChoice, -1);
    Press(0);
    Frame();
    EXPECT_FALSE(message_->open);
    UntilReady();
    EXPECT_TRUE(choice_->open);
}

TEST_F(Choices, GeometryByDataVersionAndDrawScale) {
    // "Yes" and "No" at font size 20: 10 pixels a character.
    struct Case {
        int version, scale;
        int textX, textY;
        std::vector<int> frameCell1;  // the top-left frame cell, in screen pixels
    };
    for (const Case& c : {Case{230, 1, 0, 0, {}}, Case{229, 1, 0, 0, {}}, Case{230, 2, 0, 0, {}}}) {
        SetVersion(c.version);
        ScreenScale = c.scale;
        EventInterpreter waiter;
        SendChoices({"Yes", "No"}, 2, waiter);
        for (int i = 0; i < 12; ++i) Frame();
        const int w = c.version >= 230 ? 30 : 56;
        EXPECT_EQ(choice_->width, w) << c.version;
        const int bx = 160 - w / 2;
        EXPECT_EQ(choice_->boxX, bx);
        const int by = 170 / c.scale - choice_->height / 2;
        EXPECT_EQ(choice_->boxY, by);
        const int s = c.scale;
        // The frame's top-left corner: white from (left, top), black above it and to its left.
        auto corner = [&](int left, int top) {
            EXPECT_EQ(Pixel(left * s, top * s), FrameColour) << c.version << " x" << s;
            EXPECT_EQ(Pixel(left * s - 1, top * s), 0u) << c.version << " x" << s;
            EXPECT_EQ(Pixel(left * s, top * s - 1), 0u) << c.version << " x" << s;
        };
        if (c.version >= 230) {
            EXPECT_EQ(choice_->x, bx * s);
            EXPECT_EQ(choice_->y, (14 + by) * s);
            corner(bx - 14, by);
        } else {
            EXPECT_EQ(choice_->x, (bx + 6 + 2) * s);
            EXPECT_EQ(choice_->y, (by + 6 + 2) * s);
            corner(bx - 1, by);
        }
        choice_->Reset();
        Frame();
    }
}

TEST_F(Choices, ChoiceCountSetsTheNumberOfLineHeights) {
    for (int count : {2, 3, 5}) {
        LiveScreenSystem().ChoiceCount = count;
        ChoiceWindow w;
        w.source = "A\nB\nC\n";
        w.showAll = true;
        w.DrawMessageText(1.0, 1.0, 0, 0.0);
        ASSERT_EQ(w.lineHeights.size(), static_cast<std::size_t>(std::max(count, 3))) << count;
        for (int i = 0; i < static_cast<int>(w.lineHeights.size()); ++i)
            EXPECT_EQ(w.lineHeights[static_cast<std::size_t>(i)] != 0, i < std::min(count, 3)) << count << " " << i;
    }
}

TEST_F(Choices, ImagesLoadReportAndReleaseOnce) {
    EXPECT_TRUE(choice_->frameLoaded);
    EXPECT_TRUE(choice_->cursorLoaded);
    EXPECT_EQ(choice_->frameCells.size(), 10u);
    EXPECT_EQ(choice_->cursorCells.size(), 19u);
    EXPECT_EQ(choice_->frameCellWidth, 8);
    EXPECT_EQ(choice_->cursorCellWidth, 4);
    EXPECT_EQ(choice_->cursorCellHeight, 4);
    // The two wholes and their 27 cells, each released once.
    const int graphs = RaZod::CountGraphHandles();
    const std::vector<int> frameCells = choice_->frameCells, cursorCells = choice_->cursorCells;
    choice_->ReleaseImages();
    EXPECT_EQ(RaZod::CountGraphHandles(), graphs - 29);
    int w = 0, h = 0;
    for (int cell : frameCells) EXPECT_EQ(RaZod::GetGraphDimensions(cell, &w, &h), -1) << cell;
    for (int cell : cursorCells) EXPECT_EQ(RaZod::GetGraphDimensions(cell, &w, &h), -1) << cell;
    choice_->ReleaseImages();
    EXPECT_EQ(RaZod::CountGraphHandles(), graphs - 29);

    // A cursor too short for its frame count is reported.
    SetWindowImages("cursor.png", 1, "", "choice.png", 9);
    choice_->LoadChoiceCursor();
    EXPECT_FALSE(choice_->frameLoaded);
    EXPECT_EQ(choice_->frameCellWidth, 0);
    ASSERT_EQ(recorder_.reports.size(), 1u);
    EXPECT_EQ(recorder_.reports[0][1], LocalizeTextUtf8(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"));
    // Nothing of the frame is drawn without it.
    EventInterpreter waiter;
    SendChoices({"A"}, 1, waiter);
    Frames(10);
    ASSERT_TRUE(choice_->active);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_NE(Pixel(x, y), FrameColour) << x << ", " << y;
}

}  // namespace
}  // namespace WindowTest

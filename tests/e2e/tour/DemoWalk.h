// The demo walked by a player through xdotool on a private Xvfb display, as the end-to-end tests of the demo walk
// it: where the hero stands (the demo's "Survey" writes it to Save/place.txt), the demo's message window and its
// choices read on the window dumps, and the steps, turns, talks and choices that wait on them.
//
// Every step waits on what the game shows: a walk holds a key until the place file changes (the game saw it) and
// waits until the file names the next tile and no step is under way; a press that the game did not see is pressed
// again, and a walk heads for a tile, not for a count of presses, so a press that walked two tiles is walked back.
// Start the player (XvfbPlayer::Start) before making a Tour on its game folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/e2e/XvfbPlayer.h"

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline bool Light(int r, int g, int b) { return r >= 190 && g >= 190 && b >= 190; }

// The demo's message window: its picture's light top border (rows 286 and 287) and the text inside it.
inline int WindowBorderPixels(const Shot& s) { return s.Count(24, 286, 616, 288, Light); }
inline int WindowTextPixels(const Shot& s) { return s.Count(16, 296, 624, 396, Light); }
inline bool MessageOnWindow(const Shot& s) { return WindowBorderPixels(s) >= 800 && WindowTextPixels(s) >= 100; }
inline bool NoMessage(const Shot& s) { return WindowBorderPixels(s) < 100; }
// The choice window's translucent dark-blue inside, above the message window.
inline bool ChoiceBlue(int r, int g, int b) { return r <= 70 && g <= 80 && b >= 55 && b <= 110 && b >= r + 15; }
inline int ChoiceInside(const Shot& s) { return s.Count(200, 150, 440, 284, ChoiceBlue); }
inline bool ChoiceOnWindow(const Shot& s) { return MessageOnWindow(s) && ChoiceInside(s) >= 2000; }
// Which of a three-way choice's options the cursor stands on (0 the first), or -1 when no choice shows: the
// cursor's lighter box covers the dark-blue inside of its row (rows at 183, 210 and 238, 28 pixels high), so that
// row holds far fewer of those pixels than the other two.
inline int ChoiceCursorRow(const Shot& s) {
    if (!ChoiceOnWindow(s)) return -1;
    int counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = s.Count(240, 183 + 28 * i - (i > 0 ? 1 : 0), 400, 210 + 28 * i, ChoiceBlue);
    for (int i = 0; i < 3; ++i) {
        const int others = std::min(counts[(i + 1) % 3], counts[(i + 2) % 3]);
        if (counts[i] * 2 < others) return i;
    }
    return -1;
}
// The message's wait cursor, a cream arrow below the text (at about 312..330 x 390..398) once the text is out.
inline int WaitCursorPixels(const Shot& s) {
    return s.Count(296, 378, 344, 406, [](int r, int g, int b) { return r >= 230 && g >= 215 && b >= 170 && b <= 220; });
}
// Where the hero stands, as the demo's "Survey" writes it.
struct Place {
    int map = -1, x = -1, y = -1, facing = 0, moving = 0;
    bool Known() const { return map >= 0; }
    bool At(int m, int tx, int ty) const { return map == m && x == tx && y == ty; }
    bool operator==(const Place& o) const {
        return map == o.map && x == o.x && y == o.y && facing == o.facing && moving == o.moving;
    }
    std::string Text() const {
        return "map " + std::to_string(map) + " (" + std::to_string(x) + ", " + std::to_string(y) + ") facing " +
               std::to_string(facing) + (moving ? " moving" : "");
    }
};

// The key that faces or walks the numpad direction `d`.
inline const char* KeyOf(int d) { return d == 8 ? "Up" : d == 2 ? "Down" : d == 4 ? "Left" : "Right"; }

class Tour {
public:
    Tour(XvfbPlayer& player, fs::path game) : player_(player), game_(std::move(game)) {}

    // The place as the file says now (unknown while it is missing or half written).
    Place Now() const {
        const std::string text = ReadFile(game_ / "Save" / "place.txt");
        Place p;
        char end = 0;
        if (std::sscanf(text.c_str(), "map %d x %d y %d facing %d moving %d%c", &p.map, &p.x, &p.y, &p.facing, &p.moving,
                        &end) != 6 ||
            end != '.')
            return Place{};
        return p;
    }
    // Waits until the place holds `test` (the last one read in `last`).
    bool WaitPlace(double seconds, const std::function<bool(const Place&)>& test, Place* last = nullptr) const {
        const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        Place p;
        do {
            p = Now();
            if (p.Known() && test(p)) break;
            if (fs::exists(player_.Work() / "finished.txt")) break;
            XvfbPlayer::Sleep(0.05);
        } while (Clock::now() < deadline);
        if (last) *last = p;
        return p.Known() && test(p);
    }
    // The place once no step is under way.
    Place Still() const {
        Place p;
        WaitPlace(120, [](const Place& q) { return q.moving == 0; }, &p);
        return p;
    }

    // Presses the key of direction `d` until the place changes (the hero turns or steps) and lets it go then, so
    // that a slow frame cannot miss it and a quick one takes a single step; then waits until he stands still. A
    // press that changed nothing (the game looked away) is pressed again.
    bool Tap(int d, Place& now) {
        const Place from = Still();
        const auto deadline = Clock::now() + std::chrono::seconds(180);
        while (Clock::now() < deadline) {
            if (!player_.Press(KeyOf(d), 20, game_ / "Save" / "place.txt")) return false;
            now = Still();
            if (!now.Known()) return false;
            if (!(now.At(from.map, from.x, from.y) && now.facing == from.facing)) return true;
        }
        now = Now();
        return false;
    }
    // Walks to (x, y) on map `m` by straight taps: the whole way along `first` (x or y) and then the other way. A
    // tap that walked two tiles is walked back; a step that lands on something that starts (a touch) ends the walk.
    bool WalkTo(int m, int x, int y, char first = 'x') {
        for (int taps = 0; taps < 60; ++taps) {
            Place p = Still();
            if (!p.Known() || p.map != m) return Fail("walking to (" + std::to_string(x) + ", " + std::to_string(y) + ") on map " + std::to_string(m), p);
            if (p.x == x && p.y == y) return true;
            const bool alongX = (first == 'x' && p.x != x) || (first == 'y' && p.y == y);
            const int d = alongX ? (p.x < x ? 6 : 4) : (p.y < y ? 2 : 8);
            Place now;
            if (!Tap(d, now)) return Fail(std::string("a step ") + KeyOf(d), now);
            // A tap that only turned him is tapped again; one that neither turned nor moved him met a wall.
            if (now.At(p.map, p.x, p.y) && p.facing == d) return Fail(std::string("blocked going ") + KeyOf(d), now);
        }
        return Fail("too many steps", Now());
    }
    // Turns toward direction `d`, where something stands in the way (he turns without stepping).
    bool Face(int d) {
        Place p = Still();
        if (p.facing == d) return true;
        Place now;
        if (!Tap(d, now)) return Fail(std::string("turning ") + KeyOf(d), now);
        if (!now.At(p.map, p.x, p.y) || now.facing != d) return Fail(std::string("turning ") + KeyOf(d) + " moved him", now);
        return true;
    }
    // Holds the key of `d` toward something that blocks: the hero, who faced elsewhere, turns and stays.
    bool Blocked(int d, Place& now) {
        const Place from = Still();
        EXPECT_NE(from.facing, d) << "face another way first, so that the turn shows the key was seen";
        const auto deadline = Clock::now() + std::chrono::seconds(180);
        while (Clock::now() < deadline) {
            if (!player_.Hold(KeyOf(d), 1.0)) return false;
            if (WaitPlace(4, [&](const Place& q) { return q.facing == d && q.moving == 0; }, &now)) break;
            if (!now.At(from.map, from.x, from.y)) break;
        }
        XvfbPlayer::Sleep(0.2);
        now = Still();
        return now.At(from.map, from.x, from.y) && now.facing == d;
    }

    bool Shot(const std::string& name, e2e::Shot& s) { return player_.Shot(name, s); }
    bool WaitFor(const std::string& name, e2e::Shot& s, const std::function<bool(const e2e::Shot&)>& test, double seconds = 120) {
        return player_.WaitFor(name, s, seconds, test);
    }
    // Talks to what the hero faces and waits for the message (and, with `choice`, the choice) on its window.
    bool Talk(const std::string& name, e2e::Shot& s, bool choice = false) {
        return player_.PressUntil("Return", name, s, 180, 15, choice ? ChoiceOnWindow : MessageOnWindow);
    }
    // Once a message shows: dumps until its text is typed out whole (the wait cursor shows below it).
    bool Typed(const std::string& name, e2e::Shot& s) {
        return WaitFor(name, s, [](const e2e::Shot& d) { return MessageOnWindow(d) && WaitCursorPixels(d) >= 10; });
    }
    // Closes a message with Return (again while it still shows).
    bool Close(const std::string& name) {
        e2e::Shot s;
        return player_.PressUntil("Return", name, s, 180, 8, NoMessage);
    }
    // With the choice open: moves its cursor to option `row` (0 the first; the cursor read on the window each
    // time, so a tap that moved it twice or not at all is mended), then picks with Return and waits for the
    // answer's message, typed out.
    bool Choose(int row, const std::string& name, e2e::Shot& s) {
        const auto deadline = Clock::now() + std::chrono::seconds(240);
        int at = -1;
        while (Clock::now() < deadline) {
            if (!WaitFor(name + "-choice", s, [](const e2e::Shot& d) { return ChoiceCursorRow(d) >= 0; })) return false;
            at = ChoiceCursorRow(s);
            if (at == row) break;
            if (!player_.Tap(at < row ? "Down" : "Up")) return false;
            WaitFor(name + "-cursor", s, [&](const e2e::Shot& d) { return ChoiceCursorRow(d) != at; }, 10);
        }
        if (at != row) return false;
        return player_.PressUntil("Return", name, s, 180, 15, [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }) &&
               Typed(name, s);
    }

    bool Fail(const std::string& what, const Place& p) {
        ADD_FAILURE() << what << ": the hero stands at " << p.Text();
        return false;
    }

private:
    XvfbPlayer& player_;
    fs::path game_;
};

}  // namespace e2e

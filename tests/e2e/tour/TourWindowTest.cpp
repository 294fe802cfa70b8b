// End-to-end tour of the demo on a private Xvfb display: Game is walked with xdotool through the first stops a
// newcomer visits, each checked on the window dumps: the opening's message and choice and the elder's talk on the
// demo's window, the north wall and the counter that leave the hero where he stands, the talk across the counter
// and the shop's sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

constexpr int kChip = 32;

bool Light(int r, int g, int b) { return r >= 190 && g >= 190 && b >= 190; }

// The demo's message window: its picture's light top border (rows 286 and 287) and the text inside it.
int WindowBorderPixels(const Shot& s) { return s.Count(24, 286, 616, 288, Light); }
int WindowTextPixels(const Shot& s) { return s.Count(16, 296, 624, 396, Light); }
bool MessageOnWindow(const Shot& s) { return WindowBorderPixels(s) >= 800 && WindowTextPixels(s) >= 100; }
bool NoMessage(const Shot& s) { return WindowBorderPixels(s) < 100; }
// The choice window's translucent dark-blue inside (its frame stands by the screen's middle).
int ChoiceInside(const Shot& s) {
    return s.Count(240, 170, 400, 280, [](int r, int g, int b) { return r <= 70 && g <= 80 && b >= 55 && b <= 110 && b >= r + 15; });
}

// Where the hero's body stands on the screen: the middle of the pixels of its colour (found once, at the start),
// or {-1, -1} when too few show (a picture may pass over him).
struct Spot {
    int x = -1, y = -1;
    bool Found() const { return x >= 0; }
};
Spot HeroSpot(const Shot& s, std::uint32_t colour) {
    std::vector<int> xs, ys;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.At(x, y) == colour) {
                xs.push_back(x);
                ys.push_back(y);
            }
    if (xs.size() < 80) return {};
    std::nth_element(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(xs.size() / 2), xs.end());
    std::nth_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(ys.size() / 2), ys.end());
    return {xs[xs.size() / 2], ys[ys.size() / 2]};
}
// The hero's colour as the screen shows it: the bluish colour seen most often where he stands at the start.
std::uint32_t HeroColour(const Shot& s, int x0, int y0, int x1, int y1) {
    std::map<std::uint32_t, int> seen;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = s.At(x, y);
            const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
            if (b > r + 15 && b > g + 25) ++seen[c];
        }
    std::uint32_t best = 0;
    int most = 0;
    for (const auto& [c, n] : seen)
        if (n > most) {
            best = c;
            most = n;
        }
    return most >= 80 ? best : 0xFFFFFFFF;
}

// How the map moved between two dumps: the shift (a whole tile either way on one axis, or none) under which the
// band of rows 176 to 280 (below the pictures of the picture show, above the message window; the hero's column
// left out) matches best.
struct Shift {
    int dx = 0, dy = 0;
};
Shift MapShift(const Shot& a, const Shot& b) {
    const Shift candidates[] = {{0, 0}, {kChip, 0}, {-kChip, 0}, {0, kChip}, {0, -kChip}};
    Shift best;
    long fewest = -1;
    for (const Shift& c : candidates) {
        long differing = 0;
        for (int y = 176; y < 280; ++y)
            for (int x = 40; x < 600; ++x) {
                if (x >= 280 && x < 360) continue;
                differing += a.At(x, y) != b.At(x + c.dx, y + c.dy);
            }
        if (fewest < 0 || differing < fewest) {
            fewest = differing;
            best = c;
        }
    }
    return best;
}

class Tour {
public:
    explicit Tour(XvfbPlayer& player) : player_(player) {}

    bool Shot(const std::string& name, e2e::Shot& s) { return player_.Shot(name, s); }
    // One tap of a key, then a short while for the step or the window it starts.
    bool Key(const std::string& key, double settle = 0.35) {
        const bool ok = player_.Key(key);
        XvfbPlayer::Sleep(settle);
        return ok;
    }
    // Steps one tile: taps the key until the hero has moved on the screen or the map has (a tap that comes while
    // the game looks away is lost; one tile per tap). The hero's colour must be known.
    bool Step(const std::string& key) {
        e2e::Shot from, to;
        if (!Still("step-from", from)) return false;
        Spot a = HeroSpot(from, hero_);
        for (int wait = 0; !a.Found() && wait < 40; ++wait) {
            XvfbPlayer::Sleep(0.5);
            if (!Still("step-from", from)) return false;
            a = HeroSpot(from, hero_);
        }
        for (int tries = 0; tries < 5; ++tries) {
            if (!player_.Tap(key) || !Still("step-to", to)) return false;
            Spot b = HeroSpot(to, hero_);
            // A picture of the picture show may pass over him: wait until he shows again before tapping once more.
            for (int wait = 0; a.Found() && !b.Found() && wait < 40; ++wait) {
                XvfbPlayer::Sleep(0.5);
                if (!Still("step-to", to)) return false;
                b = HeroSpot(to, hero_);
            }
            const Shift shift = MapShift(from, to);
            // The way the key walks: the hero goes that way on the screen, or the map the other way under him.
            const int wx = key == "Left" ? -1 : key == "Right" ? 1 : 0, wy = key == "Up" ? -1 : key == "Down" ? 1 : 0;
            const bool heroMoved = a.Found() && b.Found() && std::abs(b.x - a.x - wx * kChip) <= 8 && std::abs(b.y - a.y - wy * kChip) <= 8;
            const bool mapMoved = shift.dx == -wx * kChip && shift.dy == -wy * kChip;
            if (heroMoved || mapMoved) return true;
            std::printf("%s: no step yet (hero %d,%d -> %d,%d, map %d,%d)\n", key.c_str(), a.x, a.y, b.x, b.y, shift.dx, shift.dy);
        }
        return false;
    }
    bool Walk(const std::string& key, int steps) {
        for (int i = 0; i < steps; ++i)
            if (!Step(key)) return false;
        return true;
    }
    // Turns the hero toward something that stands in the way: taps the key until his figure changes (at most a
    // few taps; none changes it when he faces that way already).
    bool Face(const std::string& key) {
        e2e::Shot from, to;
        if (!Still("face-from", from)) return false;
        const Spot a = HeroSpot(from, hero_);
        if (!a.Found()) return Key(key);
        for (int tries = 0; tries < 3; ++tries) {
            if (!player_.Tap(key) || !Still("face-to", to)) return false;
            int differing = 0;
            for (int y = std::max(0, a.y - 40); y < std::min(480, a.y + 30); ++y)
                for (int x = std::max(0, a.x - 20); x < std::min(640, a.x + 20); ++x) differing += from.At(x, y) != to.At(x, y);
            if (differing > 20) return true;
        }
        return true;
    }
    void KnowHero(std::uint32_t colour) { hero_ = colour; }
    // Waits for the dump to hold `test` (a minute and more on a loaded machine).
    bool WaitFor(const std::string& name, e2e::Shot& s, const std::function<bool(const e2e::Shot&)>& test, double seconds = 120) {
        return player_.WaitFor(name, s, seconds, test);
    }
    // The screen once it stands still: two dumps a moment apart that agree on the map band and on the hero's place.
    bool Still(const std::string& name, e2e::Shot& s) {
        e2e::Shot previous;
        if (!Shot(name, previous)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            XvfbPlayer::Sleep(0.3);
            if (!Shot(name, s)) return false;
            int differing = 0;
            for (int y = 176; y < 280; ++y)
                for (int x = 0; x < 640; ++x) differing += s.At(x, y) != previous.At(x, y);
            // The hero may walk above the band: he must stand where he stood too.
            const Spot a = HeroSpot(previous, hero_), b = HeroSpot(s, hero_);
            if (differing < 2000 && a.x == b.x && a.y == b.y) return true;
            previous = s;
        }
        return false;
    }
    // Closes a message with Return (again while it still shows).
    bool CloseMessage(const std::string& name) {
        e2e::Shot s;
        return player_.PressUntil("Return", name, s, 120, 4, NoMessage);
    }
    // Talks to what the hero faces and waits for the message on its window.
    bool Talk(const std::string& name, e2e::Shot& s, const std::string& key = "Return") {
        return player_.PressUntil(key, name, s, 120, 5, MessageOnWindow);
    }
private:
    XvfbPlayer& player_;
    std::uint32_t hero_ = 0xFFFFFFFF;
};

// The run: start Game in a copy of the demo, answer the opening, then walk to the village's first stops.
TEST(TourWindow, ANewcomerWalksTheVillagesFirstStops) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "Xvfb, xauth, xdotool or xwd is missing";
    // The walk still loses or gains a step now and then on a busy machine, so the run is asked for by hand until
    // each step waits on what the window shows.
    if (std::getenv("RAZOD_E2E_TOUR") == nullptr) GTEST_SKIP() << "set RAZOD_E2E_TOUR=1 to walk the tour";
    const fs::path game = GameProgram();
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "MapData" / "Village.mps")) << DemoFolder();
    const fs::path work = fs::absolute("e2e-tour");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(DemoFolder() / "Data", work / "game" / "Data", fs::copy_options::recursive);

    XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    Tour tour(player);
    e2e::Shot s, before, after;

    // The opening: its message and choice stand on the window.
    ASSERT_TRUE(tour.WaitFor("opening", s, [](const e2e::Shot& d) { return MessageOnWindow(d) && ChoiceInside(d) >= 2000; }, 300))
        << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s) << ", choice " << ChoiceInside(s);
    ASSERT_TRUE(player.PressUntil("Return", "reply", s, 60, 6, [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }));
    ASSERT_TRUE(tour.CloseMessage("closed"));
    // The name of the road rises and fades, the tone warms and the screen flashes.
    XvfbPlayer::Sleep(6);
    // The hero stands at (10, 7): the view, at the map's top, shows him in the middle of the screen's width. His
    // colour is taken once the screen's tone has settled (the same colour in three dumps a second apart), and
    // taken again after the elder's talk.
    std::uint32_t hero = 0xFFFFFFFF;
    const auto knowHero = [&] {
        hero = 0xFFFFFFFF;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        std::uint32_t previous = 0xFFFFFFFF;
        int same = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!tour.Still("start", s)) return;
            const std::uint32_t c = HeroColour(s, 300, 200, 340, 262);
            same = c != 0xFFFFFFFF && c == previous ? same + 1 : 0;
            previous = c;
            if (same == 2) {
                hero = c;
                tour.KnowHero(hero);
                return;
            }
            XvfbPlayer::Sleep(1);
        }
    };
    knowHero();
    ASSERT_NE(hero, 0xFFFFFFFFu) << "the hero was not found at the start";

    // The elder above the start speaks on the window.
    ASSERT_TRUE(tour.Face("Up"));
    ASSERT_TRUE(tour.Talk("elder", s)) << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s);
    ASSERT_TRUE(tour.CloseMessage("elder-closed"));
    knowHero();
    ASSERT_NE(hero, 0xFFFFFFFFu) << "the hero was not found after the elder's talk";

    // The north wall: up from (12, 7) to (12, 1), where the view stands still and the hero rises on the screen; one
    // more step up leaves him where he is.
    ASSERT_TRUE(tour.Walk("Right", 2));
    ASSERT_TRUE(tour.Walk("Up", 5));
    ASSERT_TRUE(tour.Still("wall-below", before));
    ASSERT_TRUE(tour.Step("Up"));
    ASSERT_TRUE(tour.Still("wall-at", after));
    const Spot below = HeroSpot(before, hero), at = HeroSpot(after, hero);
    EXPECT_NEAR(at.y, below.y - kChip, 8) << "the step up to the wall";
    ASSERT_TRUE(tour.Key("Up"));
    ASSERT_TRUE(tour.Still("wall-blocked", s));
    EXPECT_NEAR(HeroSpot(s, hero).y, at.y, 8) << "the north wall let the hero through";
    // Back to the start's row: the step down moves him again (the screen still moves).
    ASSERT_TRUE(tour.Walk("Down", 6));

    // The counter: right to (15, 7), up to (15, 6) before it; up again leaves him there; Return talks across it.
    ASSERT_TRUE(tour.Walk("Right", 3));
    ASSERT_TRUE(tour.Step("Up"));
    ASSERT_TRUE(tour.Still("counter-before", before));
    ASSERT_TRUE(tour.Key("Up"));
    ASSERT_TRUE(tour.Still("counter-blocked", after));
    EXPECT_NEAR(HeroSpot(after, hero).y, HeroSpot(before, hero).y, 8) << "the counter let the hero through";
    EXPECT_EQ(MapShift(before, after).dx, 0);
    ASSERT_TRUE(tour.Talk("shopkeeper", s)) << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s);
    ASSERT_TRUE(tour.CloseMessage("shopkeeper-closed"));
    // The shop's sign, left of him.
    ASSERT_TRUE(tour.Face("Left"));
    ASSERT_TRUE(tour.Talk("shop-sign", s));
    ASSERT_TRUE(tour.CloseMessage("shop-sign-closed"));

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");

    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
}

}  // namespace

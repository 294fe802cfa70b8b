// End-to-end tour of the demo under xvfb-run: Game is walked with xdotool through the stops a newcomer visits, each
// checked on the window dumps (walls that block, messages on their window, the guide's choice, the journal's save and
// load, the name entry, the Forest and back, the fallen sign's error box) and on the sound that SDL's disk driver
// captured (the title tune, the village's, the Forest's and the MIDI tune, each told by its notes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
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
// The name entry's prompt "Your name?", a text picture above the entry at (260, 300).
int PromptPixels(const Shot& s) { return s.Count(255, 258, 420, 290, Light); }

// The text pixels of a message, as a set, so that two messages can be told apart.
std::vector<bool> TextMask(const Shot& s) {
    std::vector<bool> mask;
    for (int y = 296; y < 396; ++y)
        for (int x = 16; x < 624; ++x) {
            const std::uint32_t c = s.At(x, y);
            mask.push_back(Light(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)));
        }
    return mask;
}
int MaskDifference(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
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

// The sound capture: float stereo at 48 kHz (the game's shared-mode output), its first channel read from a byte
// offset for a number of seconds.
constexpr int kRate = 48000;
constexpr std::uintmax_t kBytesPerSecond = kRate * 2 * 4;
std::vector<float> CaptureSeconds(const fs::path& file, std::uintmax_t from, double seconds) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from - from % 8));
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<char> bytes(frames * 8);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::vector<float> left(static_cast<std::size_t>(in.gcount()) / 8);
    for (std::size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + 8 * i, 4);
    return left;
}
double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
// The power at a note's pitch, summed over Hann-windowed blocks of 8192 samples (Goertzel).
double NotePower(const std::vector<float>& samples, int note) {
    constexpr std::size_t kBlock = 8192;
    const double w = 2.0 * M_PI * NoteHz(note) / kRate, k = 2.0 * std::cos(w);
    double total = 0;
    for (std::size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (kBlock - 1));
            const double s0 = samples[start + i] * hann + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        total += s1 * s1 + s2 * s2 - k * s1 * s2;
    }
    return total;
}
// Each tune is known by notes that only it plays (as tone or octave): the title tune C4, the village's B4 and B5,
// the Forest's F4 and F5, the MIDI tune G#4 and G#5. None of them plays C#, D#, F# or A# of those octaves: the
// mean power there is the floor (the wind's noise among it) that a marker is measured against.
struct TuneMarkers {
    double title, village, forest, midi;
};
std::string Describe(const TuneMarkers& m) {
    std::ostringstream o;
    o << "title " << m.title << ", village " << m.village << ", forest " << m.forest << ", MIDI " << m.midi;
    return o.str();
}
TuneMarkers Markers(const std::vector<float>& samples) {
    double floor = 0;
    const int off[] = {61, 63, 66, 70, 73, 75, 78, 82};
    for (int n : off) floor += NotePower(samples, n);
    floor = std::max(floor / std::size(off), 1e-9);
    auto ratio = [&](std::initializer_list<int> notes) {
        double p = 0;
        for (int n : notes) p += NotePower(samples, n);
        return p / notes.size() / floor;
    };
    return {ratio({60}), ratio({71, 83}), ratio({65, 77}), ratio({68, 80})};
}

class Tour {
public:
    Tour(XvfbPlayer& player, fs::path capture) : player_(player), capture_(std::move(capture)) {}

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
        const Spot a = HeroSpot(from, hero_);
        for (int tries = 0; tries < 5; ++tries) {
            if (!player_.Tap(key) || !Still("step-to", to)) return false;
            ++taps_;
            const Spot b = HeroSpot(to, hero_);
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
    // In the Forest the mist drifts over everything, so nothing stands still: taps with time to walk in between.
    bool Wander(const std::string& key, int steps) {
        for (int i = 0; i < steps; ++i) {
            if (!player_.Tap(key)) return false;
            XvfbPlayer::Sleep(0.8);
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
    std::uintmax_t CaptureBytes() const {
        std::error_code e;
        const std::uintmax_t n = fs::file_size(capture_, e);
        return e ? 0 : n;
    }

private:
    XvfbPlayer& player_;
    fs::path capture_;
    std::uint32_t hero_ = 0xFFFFFFFF;

public:
    int taps_ = 0;
};

// The run: start Game in a copy of the demo with its sound captured, answer the opening, then walk the tour.
TEST(TourWindow, ANewcomerWalksTheWholeTour) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = GameProgram();
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "MapData" / "Village.mps")) << DemoFolder();
    const fs::path work = fs::absolute("e2e-tour");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(DemoFolder() / "Data", work / "game" / "Data", fs::copy_options::recursive);
    const fs::path capture = work / "sound.raw";

    XvfbPlayer player(work, game);
    player.CaptureSound(capture);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    Tour tour(player, capture);
    e2e::Shot s, before, after;

    // The opening: its message and choice stand on the window; the title tune plays meanwhile.
    ASSERT_TRUE(tour.WaitFor("opening", s, [](const e2e::Shot& d) { return MessageOnWindow(d) && ChoiceInside(d) >= 2000; }, 300))
        << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s) << ", choice " << ChoiceInside(s);
    XvfbPlayer::Sleep(1);
    const std::uintmax_t titleFrom = tour.CaptureBytes();
    XvfbPlayer::Sleep(4);
    ASSERT_TRUE(player.PressUntil("Return", "reply", s, 60, 6, [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }));
    ASSERT_TRUE(tour.CloseMessage("closed"));
    // The name of the road rises and fades, the tone warms, the screen flashes and the village's tune comes back.
    XvfbPlayer::Sleep(6);
    const std::uintmax_t villageFrom = tour.CaptureBytes();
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
    EXPECT_NEAR(at.y, below.y - kChip, 4) << "the step up to the wall";
    ASSERT_TRUE(tour.Key("Up"));
    ASSERT_TRUE(tour.Still("wall-blocked", s));
    EXPECT_EQ(HeroSpot(s, hero).y, at.y) << "the north wall let the hero through";
    EXPECT_EQ(HeroSpot(s, hero).x, at.x);
    // Back to the start's row: the step down moves him again (the screen still moves).
    ASSERT_TRUE(tour.Walk("Down", 6));

    // The counter: right to (15, 7), up to (15, 6) before it; up again leaves him there; Return talks across it.
    ASSERT_TRUE(tour.Walk("Right", 3));
    ASSERT_TRUE(tour.Step("Up"));
    ASSERT_TRUE(tour.Still("counter-before", before));
    ASSERT_TRUE(tour.Key("Up"));
    ASSERT_TRUE(tour.Still("counter-blocked", after));
    EXPECT_EQ(HeroSpot(after, hero).y, HeroSpot(before, hero).y) << "the counter let the hero through";
    EXPECT_EQ(MapShift(before, after).dx, 0);
    ASSERT_TRUE(tour.Talk("shopkeeper", s)) << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s);
    ASSERT_TRUE(tour.CloseMessage("shopkeeper-closed"));
    // The shop's sign, left of him.
    ASSERT_TRUE(tour.Face("Left"));
    ASSERT_TRUE(tour.Talk("shop-sign", s));
    ASSERT_TRUE(tour.CloseMessage("shop-sign-closed"));

    // The guide at (11, 6): his question with a choice; each answer says something else (the third by cancelling).
    ASSERT_TRUE(tour.Step("Down"));
    ASSERT_TRUE(tour.Walk("Left", 4));
    ASSERT_TRUE(tour.Face("Up"));
    std::vector<std::vector<bool>> answers;
    for (const char* pick : {"Return", "Down", "Escape"}) {
        ASSERT_TRUE(player.PressUntil("Return", std::string("guide-") + pick, s, 120, 5,
                                      [](const e2e::Shot& d) { return MessageOnWindow(d) && ChoiceInside(d) >= 2000; }))
            << pick << ": choice " << ChoiceInside(s);
        if (std::string(pick) == "Down") {
            ASSERT_TRUE(tour.Key("Down", 0.6));
        }
        const std::string key = std::string(pick) == "Escape" ? "Escape" : "Return";
        ASSERT_TRUE(player.PressUntil(key, std::string("answer-") + pick, s, 60, 5,
                                      [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }));
        // The answer is typed out: the dump is taken once it stands whole.
        XvfbPlayer::Sleep(3);
        ASSERT_TRUE(tour.Shot(std::string("answer-") + pick, s));
        answers.push_back(TextMask(s));
        ASSERT_TRUE(tour.CloseMessage(std::string("answer-closed-") + pick));
    }
    EXPECT_GT(MaskDifference(answers[0], answers[1]), 500);
    EXPECT_GT(MaskDifference(answers[0], answers[2]), 500);
    EXPECT_GT(MaskDifference(answers[1], answers[2]), 500);

    // The journal at (13, 6): Save writes slot 1 and says so.
    const fs::path save = work / "game" / "Save" / "SaveData01.sav";
    const std::string savedBefore = ReadFile(save);
    ASSERT_TRUE(tour.Walk("Right", 2));
    ASSERT_TRUE(tour.Face("Up"));
    ASSERT_TRUE(tour.Still("journal-place", before));
    const Spot savedAt = HeroSpot(before, hero);
    ASSERT_TRUE(player.PressUntil("Return", "journal", s, 120, 5, [](const e2e::Shot& d) { return ChoiceInside(d) >= 2000; }));
    ASSERT_TRUE(player.PressUntil("Return", "saved", s, 60, 5, [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }));
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(save) == savedBefore && std::chrono::steady_clock::now() < deadline) XvfbPlayer::Sleep(0.2);
        EXPECT_NE(ReadFile(save), savedBefore) << "Save did not write Save/SaveData01.sav";
    }
    ASSERT_TRUE(tour.CloseMessage("saved-closed"));
    // A move: to (12, 6), facing the journal from the left; Load puts him back at (13, 7).
    ASSERT_TRUE(tour.Step("Left"));
    ASSERT_TRUE(tour.Step("Up"));
    ASSERT_TRUE(tour.Face("Right"));
    ASSERT_TRUE(tour.Still("moved", s));
    EXPECT_NE(HeroSpot(s, hero).y, savedAt.y) << "the hero did not move away from the journal";
    ASSERT_TRUE(player.PressUntil("Return", "journal-again", s, 120, 5, [](const e2e::Shot& d) { return ChoiceInside(d) >= 2000; }));
    ASSERT_TRUE(tour.Key("Down", 0.6));
    ASSERT_TRUE(player.PressUntil("Return", "loading", s, 60, 5, [](const e2e::Shot& d) { return ChoiceInside(d) < 100 && MessageOnWindow(d); }));
    ASSERT_TRUE(tour.CloseMessage("loaded"));
    // The loaded game may greet the player back on the window before he walks on.
    XvfbPlayer::Sleep(2);
    ASSERT_TRUE(tour.Shot("after-load", s));
    if (MessageOnWindow(s)) {
        ASSERT_TRUE(tour.CloseMessage("after-load-closed"));
    }
    ASSERT_TRUE(tour.Still("back", after));
    EXPECT_EQ(HeroSpot(after, hero).y, savedAt.y) << "Load did not put the hero back";
    EXPECT_EQ(MapShift(before, after).dx, 0);
    EXPECT_EQ(MapShift(before, after).dy, 0);

    // The scribe's tile, left of the start: the entry opens under its prompt; the typed name is greeted.
    ASSERT_TRUE(tour.Walk("Left", 3));
    ASSERT_TRUE(player.PressUntil("Left", "entry", s, 60, 4, [](const e2e::Shot& d) { return PromptPixels(d) >= 40; }))
        << "prompt " << PromptPixels(s);
    ASSERT_TRUE(player.Type("Mira"));
    ASSERT_TRUE(player.Key("Return"));
    ASSERT_TRUE(tour.WaitFor("greeted", s, MessageOnWindow)) << "border " << WindowBorderPixels(s);
    EXPECT_LT(PromptPixels(s), 10) << "the prompt stayed";
    {
        const fs::path name = work / "game" / "Save" / "name.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(name) != "Mira" && std::chrono::steady_clock::now() < deadline) XvfbPlayer::Sleep(0.2);
        EXPECT_EQ(ReadFile(name), "Mira");
    }
    ASSERT_TRUE(tour.CloseMessage("greeted-closed"));

    // The pond: from (9, 7) round to (4, 10) above it; a step down is refused.
    ASSERT_TRUE(tour.Step("Left"));
    ASSERT_TRUE(tour.Walk("Down", 3));
    ASSERT_TRUE(tour.Walk("Left", 3));
    ASSERT_TRUE(tour.Still("pond-east", before));
    ASSERT_TRUE(tour.Step("Left"));
    ASSERT_TRUE(tour.Still("pond-above", after));
    EXPECT_EQ(MapShift(before, after).dx, -kChip) << "the step along the pond";
    ASSERT_TRUE(tour.Key("Down"));
    ASSERT_TRUE(tour.Still("pond-blocked", s));
    EXPECT_EQ(MapShift(after, s).dy, 0) << "the pond let the hero in";
    EXPECT_EQ(MapShift(after, s).dx, 0);

    // The forest door at (7, 0): the village's tune has played so far.
    const std::uintmax_t villageTo = tour.CaptureBytes();
    ASSERT_TRUE(tour.Walk("Right", 3));
    ASSERT_TRUE(tour.Walk("Up", 9));
    ASSERT_TRUE(tour.Key("Up"));
    // The Forest: its darker floor, the parallax's sky in the clearing and the mist over it.
    // (what shows is checked on the dump after the transition.)
    ASSERT_TRUE(tour.WaitFor("forest", s, [](const e2e::Shot& d) {
        return d.Count(0, 0, 640, 480, [](int r, int g, int b) { return g > r + 20 && g > b + 20 && g < 150; }) > 100000;
    })) << "the Forest did not show";
    XvfbPlayer::Sleep(4);
    const std::uintmax_t forestFrom = tour.CaptureBytes();

    // The humming stone at (6, 14): the MIDI tune.
    ASSERT_TRUE(tour.Wander("Left", 6));
    ASSERT_TRUE(tour.Wander("Up", 1));
    const std::uintmax_t forestTo = tour.CaptureBytes();
    ASSERT_TRUE(tour.Wander("Up", 1));
    XvfbPlayer::Sleep(4);
    const std::uintmax_t midiFrom = tour.CaptureBytes();
    XvfbPlayer::Sleep(5);

    // The fallen sign at (20, 12): the error box; Return confirms it and the game goes on.
    ASSERT_TRUE(tour.Wander("Right", 14));
    ASSERT_TRUE(tour.Wander("Up", 2));
    XvfbPlayer::Sleep(2);
    ASSERT_TRUE(tour.Shot("error-box", s));
    ASSERT_TRUE(tour.Key("Return", 2));
    ASSERT_TRUE(tour.Shot("error-confirmed", s));

    // The path back at (12, 18): the village again.
    ASSERT_TRUE(tour.Wander("Down", 4));
    ASSERT_TRUE(tour.Wander("Left", 8));
    ASSERT_TRUE(tour.Wander("Down", 2));
    ASSERT_TRUE(tour.WaitFor("village", s, [](const e2e::Shot& d) {
        return d.Count(0, 0, 640, 480, [](int r, int g, int b) { return g > r + 20 && g > b + 20 && g < 150; }) < 50000;
    })) << "the path back did not lead to the village";

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");

    // The music: the title tune while the opening asks, the village's tune after it, the Forest's behind the door,
    // the MIDI tune at the stone.
    const TuneMarkers title = Markers(CaptureSeconds(capture, titleFrom, 4));
    const TuneMarkers village = Markers(CaptureSeconds(capture, villageFrom, std::min(6.0, double(villageTo - villageFrom) / kBytesPerSecond)));
    const TuneMarkers forest = Markers(CaptureSeconds(capture, forestFrom, std::min(6.0, double(forestTo - forestFrom) / kBytesPerSecond)));
    const TuneMarkers midi = Markers(CaptureSeconds(capture, midiFrom, 4));
    std::printf("taps %d\n", tour.taps_);
    std::printf("title:   %s\nvillage: %s\nforest:  %s\nmidi:    %s\n", Describe(title).c_str(), Describe(village).c_str(),
                Describe(forest).c_str(), Describe(midi).c_str());
}

}  // namespace

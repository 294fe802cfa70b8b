// End-to-end tour of the demo on a private Xvfb display: Game is walked with xdotool through the stops a newcomer
// visits, each checked on the window dumps, on the files the game writes and on the sound it plays: the opening,
// the elder and the guide's three answers on the demo's window, the journal's save and load, the typed name, the
// north wall, the counter and the pond that keep the hero where he stands, the notice board's notes and table,
// the Forest's parallax and mist, the humming stone's MIDI tune, the fallen sign's error band and the path back,
// and the music changing along the way.
//
// Every step waits on what the game shows (tests/e2e/tour/DemoWalk.h): the demo's "Survey" writes where the hero
// stands to Save/place.txt, and each walk, talk and choice waits on that file or on the window dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/XvfbPlayer.h"
#include "tests/e2e/tour/DemoWalk.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// The pixels of the box that differ between two dumps.
int Differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}
// The error band across the screen's middle (rows 192 to 287): a dark green box under the error's lines.
int ErrorBandPixels(const Shot& s) {
    return s.Count(0, 196, 640, 284, [](int r, int g, int b) { return g >= 20 && g <= 90 && g >= r + 15 && g >= b + 15; });
}
// The text entry at (260, 300): its cursor and what is typed, in the demo's white entry colour.
int EntryPixels(const Shot& s) { return s.Count(250, 290, 340, 330, [](int r, int g, int b) { return r >= 0xC0 && g >= 0xC0 && b >= 0xC0; }); }

// The captured sound (float stereo at 48 kHz, as SDL's disk driver received it) between two byte offsets: the
// level of each pitch class (C = 0 ... B = 11) summed over the semitones from note 45 to note 84 (Goertzel, per
// window of 8192 frames, each window weighed by its own power), and the mean power. The village's tune holds G, A,
// B, C, D and E but no F; the Forest's holds D, E, F, G and A but no B or C; the MIDI tune (A minor) holds C and B
// more than F, and its E major chord the only G sharp. The picture show's movies play a 440 Hz tone over all of
// them, so A is left out of the shares.
constexpr std::size_t kFrameBytes = 8;  // two float channels
constexpr double kRate = 48000;
enum PitchClass { kC = 0, kF = 5, kGSharp = 8, kA = 9, kB = 11 };
struct SoundProfile {
    double classes[12] = {};
    double level = 0;
    int windows = 0;
    // A pitch class's share of all but A.
    double Share(int pc) const {
        double all = 0;
        for (int c = 0; c < 12; ++c) all += c == kA ? 0 : classes[c];
        return all > 0 ? classes[pc] / all : 0;
    }
    // G sharp against F: the MIDI tune's E major chord holds G sharp, the Forest's tune F. Noise in a stretch (the
    // clicks of a device that played late on a loaded machine spread over every pitch) adds to both alike, so the
    // measure keeps apart two tunes whose G sharp shares alone come near.
    double GSharpOverF() const { return classes[kF] > 0 ? classes[kGSharp] / classes[kF] : 0; }
    // How much of B, C and F is B and C: near 1 for the village's tune, low for the Forest's.
    double Fieldness() const {
        const double bc = classes[kB] + classes[kC];
        return bc + classes[kF] > 0 ? bc / (bc + classes[kF]) : 0;
    }
    std::string Text() const {
        char text[160];
        std::snprintf(text, sizeof text, "level %.4f, B+C of B+C+F %.2f, G# share %.3f, F share %.3f (%d windows)", level,
                      Fieldness(), Share(kGSharp), Share(kF), windows);
        return text;
    }
};
SoundProfile Profile(const std::string& capture, std::size_t from, std::size_t to) {
    SoundProfile p;
    from -= from % kFrameBytes;
    to = std::min(to, capture.size());
    constexpr std::size_t kWindow = 8192;
    std::vector<double> mono(kWindow);
    for (std::size_t at = from; at + kFrameBytes * kWindow <= to; at += kFrameBytes * kWindow) {
        double power = 0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            float l, r;
            std::memcpy(&l, capture.data() + at + kFrameBytes * i, 4);
            std::memcpy(&r, capture.data() + at + kFrameBytes * i + 4, 4);
            mono[i] = 0.5 * (static_cast<double>(l) + static_cast<double>(r));
            power += mono[i] * mono[i];
        }
        if (power < 1e-6) continue;  // silence between tunes tells nothing
        for (int note = 45; note < 85; ++note) {
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            const double k = 2 * std::cos(2 * M_PI * hz / kRate);
            double s1 = 0, s2 = 0;
            for (double v : mono) {
                const double s0 = v + k * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            p.classes[note % 12] += std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2) / power;
        }
        p.level += power / kWindow;
        ++p.windows;
    }
    if (p.windows > 0) p.level /= p.windows;
    return p;
}

// The run: start Game in a copy of the demo with its sound captured, then walk the tour.
TEST(TourWindow, ANewcomerWalksTheWholeTour) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "Xvfb, xauth, xdotool or xwd is missing";
    const fs::path gameProgram = GameProgram();
    ASSERT_TRUE(fs::exists(gameProgram)) << gameProgram;
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "MapData" / "Village.mps")) << DemoFolder();
    const fs::path work = fs::absolute("e2e-tour");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(DemoFolder() / "Data", work / "game" / "Data", fs::copy_options::recursive);
    const fs::path game = work / "game";
    const fs::path capture = work / "sound.raw";

    // What a failed run leaves for its reader, named in every failure message.
    SCOPED_TRACE("kept in " + work.string() +
                 ": NAME.xwd, the last window dump of each step; game/stderr.txt, game/stdout.txt and "
                 "game/Game_ErrorLog.txt, Game's output and error log; req/ and done/, each request to the display "
                 "and the time it was carried out; threads.txt, where Game's threads stood when a step failed while it ran");
    // A failed run also shows the end of Game's output (where a sanitizer's report stands) and its error log.
    struct TellOnFailure {
        fs::path game;
        ~TellOnFailure() {
            if (!::testing::Test::HasFailure()) return;
            for (const char* name : {"stderr.txt", "Game_ErrorLog.txt"}) {
                const std::string text = ReadFile(game / name);
                const std::size_t from = text.size() > 6000 ? text.size() - 6000 : 0;
                std::printf("--- the end of game/%s:\n%s\n", name, text.substr(from).c_str());
            }
        }
    } tell{work / "game"};
    XvfbPlayer player(work, gameProgram);
    player.CaptureSound(capture);
    player.RunLimit(1700);
    // A step that failed while Game still ran: where its threads stand tells a game that hangs from one that is slow.
    // (Made after the player, so it runs before the player's end closes Game.)
    struct ThreadsOnFailure {
        fs::path work;
        ~ThreadsOnFailure() {
            const std::string pid = ReadFile(work / "pid.txt");
            if (!::testing::Test::HasFailure() || pid.empty() || fs::exists(work / "finished.txt")) return;
            const std::string command = "command -v gdb >/dev/null && timeout 300 gdb -batch -p " +
                                        std::to_string(std::atoi(pid.c_str())) +
                                        " -ex 'thread apply all bt 16' 2>&1 | grep -v '^\\[New LWP' > " +
                                        Quote((work / "threads.txt").string());
            std::system(command.c_str());
        }
    } threads{work};
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(game / "stderr.txt");
    Tour tour(player, game);
    e2e::Shot s;
    Place at;
    // Where the capture stood at each change of the music (bytes), and a wait until it has grown by `seconds`
    // of sound past a mark (the disk driver writes at the pace of a device).
    const auto captured = [&] { return fs::exists(capture) ? static_cast<std::size_t>(fs::file_size(capture)) : std::size_t{0}; };
    const auto soundFor = [&](std::size_t mark, double seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(240);
        const std::size_t enough = mark + static_cast<std::size_t>(seconds * kRate) * kFrameBytes;
        while (captured() < enough && Clock::now() < deadline) XvfbPlayer::Sleep(0.2);
        return captured() >= enough;
    };

    // The opening: its message and choice stand on the window; the answer, then the village and its music.
    ASSERT_EQ(AnswerOpening(player, s), "");
    const std::size_t villageMark = captured();
    ASSERT_TRUE(tour.WaitPlace(300, [](const Place& p) { return p.At(0, 10, 7); }, &at)) << at.Text();

    // The elder above the start speaks on the window.
    ASSERT_TRUE(tour.Face(8));
    ASSERT_TRUE(tour.Talk("elder", s)) << "border " << WindowBorderPixels(s) << ", text " << WindowTextPixels(s);
    ASSERT_TRUE(tour.Close("elder-closed"));

    // The guide, right of the elder: each of his three answers. "The keys" and "The tour" fill three lines each
    // and differ; "Nothing" is one short line.
    ASSERT_TRUE(tour.WalkTo(0, 11, 7));
    ASSERT_TRUE(tour.Face(8));
    e2e::Shot keys, stops, nothing;
    ASSERT_TRUE(tour.Talk("guide", s, true));
    ASSERT_TRUE(tour.Choose(0, "guide-keys", keys));
    ASSERT_TRUE(tour.Close("guide-keys-closed"));
    ASSERT_TRUE(tour.Talk("guide", s, true));
    ASSERT_TRUE(tour.Choose(1, "guide-tour", stops));
    ASSERT_TRUE(tour.Close("guide-tour-closed"));
    ASSERT_TRUE(tour.Talk("guide", s, true));
    ASSERT_TRUE(tour.Choose(2, "guide-nothing", nothing));
    ASSERT_TRUE(tour.Close("guide-nothing-closed"));
    EXPECT_GT(Differing(keys, stops, 16, 296, 624, 396), 500) << "the guide's first two answers look the same";
    EXPECT_LT(WindowTextPixels(nothing) * 3, WindowTextPixels(keys));
    EXPECT_LT(WindowTextPixels(nothing) * 3, WindowTextPixels(stops));

    // The journal (13, 6): Save writes slot 1 anew.
    ASSERT_TRUE(tour.WalkTo(0, 13, 7));
    ASSERT_TRUE(tour.Face(8));
    const fs::path slot1 = game / "Save" / "SaveData01.sav";
    EXPECT_FALSE(fs::exists(slot1)) << "something but the journal wrote its slot";
    ASSERT_TRUE(tour.Talk("journal", s, true));
    ASSERT_TRUE(tour.Choose(0, "journal-save", s));
    ASSERT_TRUE(tour.Close("journal-save-closed"));
    const auto written = Clock::now() + std::chrono::seconds(120);
    while (!fs::exists(slot1) && Clock::now() < written) XvfbPlayer::Sleep(0.1);
    EXPECT_TRUE(fs::exists(slot1)) << "Save did not write " << slot1;
    // A step away, round to the journal's west side, and Load: the hero stands where he saved, and walks on.
    ASSERT_TRUE(tour.WalkTo(0, 12, 6));
    ASSERT_TRUE(tour.Face(6));
    ASSERT_TRUE(tour.Talk("journal-again", s, true));
    ASSERT_TRUE(tour.Choose(1, "journal-load", s));
    ASSERT_TRUE(tour.Close("journal-load-closed"));
    ASSERT_TRUE(tour.WaitPlace(120, [](const Place& p) { return p.At(0, 13, 7); }, &at)) << "Load did not put him back: " << at.Text();
    ASSERT_TRUE(tour.WalkTo(0, 13, 8)) << "he cannot walk after the load";

    // The scribe's tile, left of the start: the entry under "Your name?"; the typed name is kept and greeted.
    ASSERT_TRUE(tour.WalkTo(0, 10, 7, 'y'));
    ASSERT_TRUE(tour.Tap(4, at));
    ASSERT_TRUE(at.At(0, 9, 7)) << at.Text();
    e2e::Shot entry;
    ASSERT_TRUE(tour.WaitFor("entry", entry, [](const e2e::Shot& d) { return EntryPixels(d) > 0; }));
    const int before = EntryPixels(entry);
    ASSERT_TRUE(player.Type("Mira"));
    EXPECT_TRUE(tour.WaitFor("typed", s, [&](const e2e::Shot& d) { return EntryPixels(d) > before + 10; }));
    // The entry takes the key as an event, so one press is enough (a second one would close the greeting).
    ASSERT_TRUE(player.Key("Return"));
    ASSERT_TRUE(tour.WaitFor("greeting", s, MessageOnWindow, 300));
    const auto named = Clock::now() + std::chrono::seconds(120);
    while (ReadFile(game / "Save" / "name.txt") != "Mira" && Clock::now() < named) XvfbPlayer::Sleep(0.1);
    EXPECT_EQ(ReadFile(game / "Save" / "name.txt"), "Mira");
    ASSERT_TRUE(tour.Close("greeting-closed"));

    // The north wall: along row 1 to (12, 1), then up into the wall.
    ASSERT_TRUE(tour.WalkTo(0, 9, 1, 'y'));
    ASSERT_TRUE(tour.WalkTo(0, 12, 1));
    EXPECT_TRUE(tour.Blocked(8, at)) << "the north wall let him through: " << at.Text();
    // The counter (15, 5): from the east to (15, 6) below it, then up into it; the shopkeeper talks across it,
    // and the shop's sign stands left of him.
    ASSERT_TRUE(tour.WalkTo(0, 16, 6));
    ASSERT_TRUE(tour.WalkTo(0, 15, 6));
    EXPECT_TRUE(tour.Blocked(8, at)) << "the counter let him through: " << at.Text();
    ASSERT_TRUE(tour.Talk("shopkeeper", s));
    ASSERT_TRUE(tour.Close("shopkeeper-closed"));
    ASSERT_TRUE(tour.Face(4));
    ASSERT_TRUE(tour.Talk("shop-sign", s));
    ASSERT_TRUE(tour.Close("shop-sign-closed"));
    // The pond (1..4, 11..13): row 9 west, past the pond's sign, down to (5, 11) and left into the water.
    ASSERT_TRUE(tour.WalkTo(0, 15, 9, 'y'));
    ASSERT_TRUE(tour.WalkTo(0, 6, 9));
    ASSERT_TRUE(tour.WalkTo(0, 5, 10, 'y'));
    ASSERT_TRUE(tour.Face(8));
    ASSERT_TRUE(tour.Talk("pond-sign", s));
    ASSERT_TRUE(tour.Close("pond-sign-closed"));
    ASSERT_TRUE(tour.WalkTo(0, 5, 11));
    EXPECT_TRUE(tour.Blocked(4, at)) << "the pond let him through: " << at.Text();

    // The notice board (3, 7), below its sign: back to (5, 10), along row 10 below the wanderer and up column 3
    // onto the board. It writes the notes (two lines with a Windows line end between them, no byte-order mark)
    // and the "Items" table (a byte-order mark, the quoted field names, then a line per item, every cell followed
    // by a comma and every line by CR LF), reads both back and says so on the window.
    const fs::path notes = game / "Save" / "notes.txt";
    const fs::path items = game / "Save" / "items.csv";
    EXPECT_FALSE(fs::exists(notes) || fs::exists(items)) << "something but the notice board wrote the notes";
    ASSERT_TRUE(tour.WalkTo(0, 5, 10));
    ASSERT_TRUE(tour.WalkTo(0, 3, 8));
    ASSERT_TRUE(tour.Tap(8, at));
    ASSERT_TRUE(at.At(0, 3, 7)) << at.Text();
    ASSERT_TRUE(tour.WaitFor("notice-board", s, MessageOnWindow, 300));
    const std::string bom = "\xEF\xBB\xBF";
    const std::string noted = "Lantern\r\nRoad";
    const std::string table = bom + "\"Name\",\"Price\",\r\n\"Lamp oil\",12,\r\n\"Rope\",30,\r\n";
    const auto kept = Clock::now() + std::chrono::seconds(120);
    while ((ReadFile(notes) != noted || ReadFile(items) != table) && Clock::now() < kept) XvfbPlayer::Sleep(0.1);
    EXPECT_EQ(ReadFile(notes), noted);
    const std::string csv = ReadFile(items);
    EXPECT_EQ(csv.substr(0, 3), bom) << "items.csv has no byte-order mark";
    EXPECT_EQ(csv, table);
    ASSERT_TRUE(tour.Close("notice-board-closed"));
    // Off the board downwards (its sign stands above it), clear of the signpost's tile (6, 7) on row 7.
    ASSERT_TRUE(tour.WalkTo(0, 3, 8));

    // The forest door (7, 0): along row 8 to column 7, up it and through the door; the Forest opens with the hero
    // above the path back.
    ASSERT_TRUE(tour.WalkTo(0, 7, 1));
    // The village as it looks without mist (its wall's row is compared after the path back).
    e2e::Shot door;
    ASSERT_TRUE(tour.WaitFor("door", door, [](const e2e::Shot& d) { return NoMessage(d); }));
    ASSERT_TRUE(soundFor(villageMark, 12)) << "the capture did not grow";
    const std::size_t doorMark = captured();
    ASSERT_TRUE(tour.Tap(8, at));
    ASSERT_TRUE(tour.WaitPlace(180, [](const Place& p) { return p.At(1, 12, 16) && p.moving == 0; }, &at)) << at.Text();
    const std::size_t forestMark = captured();
    // The clearing (tiles 4..9 x 4..7, on the screen 64..256 x 0..128 while the view stands at the map's bottom)
    // has no ground: the drifting clouds of the parallax show there; the mist drifts over the forest's floor
    // (here 300..600 x 140..270), which stands still below it.
    e2e::Shot forest, later;
    ASSERT_TRUE(tour.WaitFor("forest", forest, [](const e2e::Shot& d) { return NoMessage(d); }));
    EXPECT_TRUE(tour.WaitFor("forest-later", later, [&](const e2e::Shot& d) {
        return Differing(d, forest, 72, 8, 248, 120) > 2000 && Differing(d, forest, 300, 140, 600, 270) > 2000;
    }, 180)) << "clearing " << Differing(later, forest, 72, 8, 248, 120) << ", floor " << Differing(later, forest, 300, 140, 600, 270);

    // The humming stone (6, 14): the MIDI tune.
    ASSERT_TRUE(tour.WalkTo(1, 6, 16));
    ASSERT_TRUE(soundFor(forestMark, 10)) << "the capture did not grow";
    const std::size_t stoneMark = captured();
    ASSERT_TRUE(tour.WalkTo(1, 6, 14, 'y'));
    // The fallen sign (20, 12): its error band until Return; then the game goes on.
    ASSERT_TRUE(tour.WalkTo(1, 20, 14));
    ASSERT_TRUE(soundFor(stoneMark, 20)) << "the capture did not grow";  // a round of the MIDI tune
    const std::size_t signMark = captured();
    ASSERT_TRUE(tour.WalkTo(1, 20, 13));
    // The band stops the game's frames (the place file too, so a press that brings it is let go after its few
    // seconds): a press is tried again only while neither the band nor the step shows.
    const auto band = [](const e2e::Shot& d) { return ErrorBandPixels(d) > 20000; };
    bool banded = false;
    for (int tries = 0; tries < 30 && !banded; ++tries) {
        ASSERT_TRUE(player.Press("Up", 5, game / "Save" / "place.txt"));
        banded = tour.WaitFor("error-band", s, band, 5) || (tour.Now().At(1, 20, 12) && tour.WaitFor("error-band", s, band, 180));
    }
    ASSERT_TRUE(banded) << ErrorBandPixels(s) << " band pixels";
    ASSERT_TRUE(player.PressUntil("Return", "error-gone", s, 120, 5, [](const e2e::Shot& d) { return ErrorBandPixels(d) < 2000; }));
    ASSERT_TRUE(tour.WaitPlace(60, [](const Place& p) { return p.At(1, 20, 12); }, &at)) << at.Text();
    EXPECT_NE(ReadFile(game / "Game_ErrorLog.txt").find("150"), std::string::npos) << ReadFile(game / "Game_ErrorLog.txt");
    // The path back (12, 18): the village below the door, with its music.
    ASSERT_TRUE(tour.WalkTo(1, 20, 14, 'y'));
    ASSERT_TRUE(tour.WalkTo(1, 12, 17));
    ASSERT_TRUE(tour.Tap(2, at));
    ASSERT_TRUE(tour.WaitPlace(180, [](const Place& p) { return p.At(0, 7, 1) && p.moving == 0; }, &at)) << at.Text();
    const std::size_t backMark = captured();
    // The path back cleared the Forest's mist: the wall's row left of the door looks as it did before the door.
    // The mist would lie over every pixel; the picture show plays only on the plaza, so the box shows the map alone
    // whenever the two dumps were taken.
    e2e::Shot back;
    EXPECT_TRUE(tour.WaitFor("back", back, [&](const e2e::Shot& d) { return NoMessage(d) && Differing(d, door, 0, 0, 288, 24) < 100; }, 120))
        << Differing(back, door, 0, 0, 288, 24) << " pixels of the wall's row differ: mist over the village?";
    ASSERT_TRUE(soundFor(backMark, 10)) << "the capture did not grow";

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(game / "stderr.txt");

    // The music: the village's tune after the opening and again after the path back; the Forest's own tune after
    // the door; the MIDI tune after the stone. Each stretch leaves out the first seconds after its change (the
    // fades and the device's delay).
    std::ofstream(work / "marks.txt") << villageMark << " " << doorMark << " " << forestMark << " " << stoneMark << " "
                                      << signMark << " " << backMark << "\n";
    const std::string sound = ReadFile(capture);
    const auto seconds = [](double s) { return static_cast<std::size_t>(s * kRate) * kFrameBytes; };
    const SoundProfile village = Profile(sound, villageMark + seconds(5), std::min(doorMark, villageMark + seconds(14)));
    const SoundProfile woods = Profile(sound, forestMark + seconds(3), stoneMark);
    const SoundProfile midi = Profile(sound, stoneMark + seconds(4), signMark);
    const SoundProfile home = Profile(sound, backMark + seconds(3), backMark + seconds(10));
    std::printf("village: %s\nforest: %s\nmidi: %s\nback: %s\n", village.Text().c_str(), woods.Text().c_str(),
                midi.Text().c_str(), home.Text().c_str());
    for (const SoundProfile* p : {&village, &woods, &midi, &home}) EXPECT_GT(p->level, 1e-5) << "a stretch of silence";
    EXPECT_GT(village.Fieldness(), 0.8) << "the village's tune does not play after the opening";
    EXPECT_LT(woods.Fieldness(), 0.5) << "the Forest's tune does not play there";
    EXPECT_GT(home.Fieldness(), 0.8) << "the village's tune does not play after the path back";
    // After the stone the Forest's tune gives way: B and C come in (A minor) and with them the G sharp of its E
    // major chord.
    EXPECT_GT(midi.Fieldness(), 0.5) << "the Forest's tune still plays after the humming stone";
    EXPECT_GT(midi.GSharpOverF(), 2 * woods.GSharpOverF()) << "the MIDI tune does not play after the humming stone";
}

}  // namespace

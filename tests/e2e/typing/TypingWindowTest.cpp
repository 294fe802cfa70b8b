// End-to-end run of Game on the demo under xvfb-run: once the opening is answered, the player steps onto the
// scribe's tile, types a name into the text entry that opens, confirms it with Return, and the name reaches the
// string variable (the demo's script writes it to Save/name.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// The light pixels (each channel 0xC0 or more: the grass has none) inside the box [x0, x1) x [y0, y1).
int LightPixels(const Shot& s, int x0, int y0, int x1, int y1) {
    return s.Count(x0, y0, x1, y1, [](int r, int g, int b) { return r >= 0xC0 && g >= 0xC0 && b >= 0xC0; });
}
// The open entry at (260, 300): its cursor (and what is typed) in the demo's white entry colour on the grass.
int EntryPixels(const Shot& s) { return LightPixels(s, 250, 290, 340, 330); }
// A stretch of plain grass away from the entry, light only while the screen flashes.
int GrassLight(const Shot& s) { return LightPixels(s, 150, 90, 230, 150); }
// The same grass still pale: the flash that ends the opening has not faded yet.
int PaleGrass(const Shot& s) {
    return s.Count(150, 90, 230, 150, [](int r, int g, int b) { return r >= 0xA0 && g >= 0xA0 && b >= 0xA0; });
}

// Start Game in a copy of the demo, answer the opening's choice and reply with Return, tap Left until the entry
// opens on the scribe's tile (the player stands still until the opening is over), type the name, press Return,
// wait for the file and end the game.
TEST(TypingWindow, ATypedNameReachesTheStringVariable) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "MapData" / "Village.mps")) << demo;
    const fs::path work = fs::absolute("e2e-typing");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    const std::string name = "Mira";

    XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    Shot shot, open, typed;
    ASSERT_EQ(e2e::AnswerOpening(player, shot), "");

    bool opened = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!opened && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(player.Key("Left"));
        opened = player.WaitFor("open", open, 3, [](const Shot& s) { return EntryPixels(s) > 0 && GrassLight(s) == 0; });
    }
    ASSERT_TRUE(opened) << "the entry did not open";
    // The entry may open while the opening's flash still fades over the screen: what it shows before typing is
    // taken once the flash is gone.
    ASSERT_TRUE(player.WaitFor("settled", open, 120, [](const Shot& s) { return EntryPixels(s) > 0 && PaleGrass(s) == 0; }))
        << PaleGrass(open) << " pale grass pixels";
    ASSERT_TRUE(player.Type(name));
    const int before = EntryPixels(open);
    EXPECT_TRUE(player.WaitFor("typed", typed, 120, [&](const Shot& s) { return EntryPixels(s) > before + 10; }))
        << EntryPixels(typed) << " light pixels, " << before << " before typing";
    ASSERT_TRUE(player.Key("Return"));
    const fs::path saved = work / "game" / "Save" / "name.txt";
    // The script writes the name out once the entry closed: waited for whole, for minutes on a loaded machine.
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (ReadFile(saved) != name && std::chrono::steady_clock::now() < written) XvfbPlayer::Sleep(0.1);
    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    // The entry's text went into S0 ("Hero name"), which the script wrote out whole.
    EXPECT_EQ(ReadFile(saved), name);
}

}  // namespace

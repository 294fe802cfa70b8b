// End-to-end runs of Game on the demo under xvfb-run on the window's GL: with the default Game.ini it draws with
// the Direct3D 11 renderer, with Old_DirectX_Use=1 with Direct3D 9. Each says in its log which renderer it
// started, and at the opening's choice its window shows the message's text where the software renderer's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// The renderers may differ by rasterisation at edges: at most 0.5% of the pixels further apart than 2 levels.
constexpr int kChannelTolerance = 2;
constexpr double kShareAllowed = 0.005;

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return worst;
}

// Plays the demo (in test play, with the Game.ini text given) to the opening's choice in `name` (hardware or
// software renderer) and dumps the window there. "" when done, else what went wrong; the game's log in `log`.
std::string PlayToTheChoice(const std::string& name, bool hardware, const std::string& ini, Shot& shot,
                            std::string& log) {
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    const fs::path work = fs::absolute(name);
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    if (!ini.empty()) std::ofstream(work / "game" / "Game.ini") << ini;
    // Test play writes the log.
    XvfbPlayer player(work, game, "Test_Of_Main");
    if (hardware) player.UseHardwareRenderer();
    if (!player.Start()) return "no window appeared\n" + ReadFile(work / "game" / "stderr.txt");
    std::string result;
    if (!player.WaitFor("choice", shot, 300, [](const Shot& s) { return ChoicePixels(s) >= 2000; }))
        result = "the opening's choice did not appear";
    if (player.Quit() == -1 && result.empty()) result = "Alt+F4 did not end Game\n" + ReadFile(work / "xvfb.txt");
    log = ReadFile(work / "game" / "Log.txt");
    if (fs::exists(work / "game" / "Game_ErrorLog.txt")) result += ReadFile(work / "game" / "Game_ErrorLog.txt");
    return result;
}

const std::string kDirect3D9 = "[DEFAULT]\r\nOld_DirectX_Use=1\r\n";

void WritePpm(const fs::path& path, const Shot& s) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << s.width << " " << s.height << "\n255\n";
    for (std::uint32_t v : s.rgb) {
        const char rgb[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        out.write(rgb, 3);
    }
}

// The message's text stands where the software renderer puts it (its light pixels are light on both); the whole
// frame's difference is printed, not held to the tolerance: the choice's cursor animates, so two software runs
// already differ there, and the text is full white on both hardware renderers where software gives 239-245.
void ExpectTextWhereSoftwarePutsIt(const Shot& hardware, const Shot& software, const char* name) {
    ASSERT_EQ(hardware.width, software.width);
    ASSERT_EQ(hardware.height, software.height);
    int textPixels = 0, textMissing = 0, over = 0, worst = 0;
    const auto light = [](std::uint32_t c) {
        return (c >> 16 & 0xFF) >= 220 && (c >> 8 & 0xFF) >= 220 && (c & 0xFF) >= 220;
    };
    for (int y = 0; y < hardware.height; ++y)
        for (int x = 0; x < hardware.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(hardware.width) + x;
            const int d = ChannelDistance(hardware.rgb[i], software.rgb[i]);
            worst = std::max(worst, d);
            over += d > kChannelTolerance;
            if (y >= 292 && y < 380 && x >= 12 && x < 400 && light(software.rgb[i])) {
                ++textPixels;
                textMissing += !light(hardware.rgb[i]);
            }
        }
    EXPECT_GE(textPixels, 400) << name;
    EXPECT_LE(textMissing, static_cast<int>(textPixels * kShareAllowed) + 1) << name << ": " << textMissing << " of "
                                                                             << textPixels;
    const double share = static_cast<double>(over) / static_cast<double>(hardware.rgb.size());
    if (share > kShareAllowed) {
        WritePpm(std::string(name) + ".ppm", hardware);
        WritePpm(std::string(name) + "-software.ppm", software);
    }
    std::printf("%s window: %d pixels over the tolerance (%.3f%%), worst difference %d; text %d of %d unlit\n", name,
                over, share * 100.0, worst, textMissing, textPixels);
}

TEST(HardwareWindow, TheDemoRunsOnDirect3D9WithItsTextWhereSoftwarePutsIt) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / "Game"));
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data"));

    Shot hardware, software;
    std::string hardwareLog, softwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-hardware", true, kDirect3D9, hardware, hardwareLog), "");
    EXPECT_NE(hardwareLog.find("IDirect3D9 オブジェクトを取得します.... 成功"), std::string::npos) << hardwareLog;
    ASSERT_NE(hardwareLog.find("画面のフォーマットは D3DFMT_X8R8G8B8 です"), std::string::npos) << hardwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-software", false, kDirect3D9, software, softwareLog), "");
    EXPECT_EQ(softwareLog.find("画面のフォーマットは"), std::string::npos) << "the software run made a device";
    ExpectTextWhereSoftwarePutsIt(hardware, software, "hardware");
}

TEST(HardwareWindow, TheDemoRunsOnDirect3D11ByDefaultWithItsTextWhereSoftwarePutsIt) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / "Game"));
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data"));

    Shot hardware, software;
    std::string hardwareLog, softwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-d3d11", true, "", hardware, hardwareLog), "");
    EXPECT_NE(hardwareLog.find("Direct3D 11 FeatureLevel 11_0 以上を対象とします"), std::string::npos) << hardwareLog;
    EXPECT_NE(hardwareLog.find("使用する機能レベル:D3D_FEATURE_LEVEL_11_1"), std::string::npos) << hardwareLog;
    EXPECT_NE(hardwareLog.find("Graphics Device:"), std::string::npos) << hardwareLog;
    EXPECT_EQ(hardwareLog.find("IDirect3D9"), std::string::npos) << "Direct3D 9 was started";
    EXPECT_NE(hardwareLog.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << "objects left at the end";
    ASSERT_EQ(PlayToTheChoice("e2e-d3d11-software", false, "", software, softwareLog), "");
    ExpectTextWhereSoftwarePutsIt(hardware, software, "d3d11");
}

}  // namespace

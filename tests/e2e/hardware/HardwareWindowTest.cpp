// End-to-end runs of Game on the demo under xvfb-run on the window's GL (RAZOD_GL=window): with the default
// Game.ini it draws with the Direct3D 11 renderer, with Old_DirectX_Use=1 with Direct3D 9. Each says in its log
// which renderer it started; at the opening's choice its window shows the message's text where the software
// renderer's does, and outside its windows the hardware and software frames match. With nothing set, a software GL
// rasteriser is named and given back, and the software renderer draws.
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

// The two windows of the opening's choice: the choice window (its cursor is animated, so two runs seldom show the
// same frame of it) and the message window. Their glyphs differ between the renderers by design: the software
// renderer's glyph cache keeps 16 coverage levels whose fullest pixel has alpha 240, a texture cache keeps 64 levels
// up to full alpha. The pool at the bottom left is animated as well. The rest of the frame must match at the golden
// tolerance.
struct Box {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Box kChoiceWindow{240, 164, 400, 254};
constexpr Box kMessageWindow{4, 282, 636, 410};
constexpr Box kMessageText{12, 292, 400, 380};
constexpr Box kPool{12, 346, 150, 450};

bool InWindows(int x, int y) { return kChoiceWindow.Holds(x, y) || kMessageWindow.Holds(x, y) || kPool.Holds(x, y); }

// True when the two dumps show the same picture outside the windows and the pool: the opening's tone change has
// ended.
bool SameOutsideWindows(const Shot& a, const Shot& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!InWindows(x, y) && a.At(x, y) != b.At(x, y)) return false;
    return true;
}

// How a run chooses its renderer: the software renderer (RAZOD_GL=none), a Direct3D renderer on any GL driver
// (RAZOD_GL=window), or as for a player (RAZOD_GL unset).
enum class Renderer { Software, Hardware, Default };

// Plays the demo (in test play, with the Game.ini text given) to the opening's choice in `name` and dumps the
// window there once its tone has settled. "" when done, else what went wrong; the game's log in `log`, what it
// wrote to its standard error in `said`.
std::string PlayToTheChoice(const std::string& name, Renderer renderer, const std::string& ini, Shot& shot,
                            std::string& log, std::string* said = nullptr) {
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    const fs::path work = fs::absolute(name);
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    if (!ini.empty()) std::ofstream(work / "game" / "Game.ini") << ini;
    // Test play writes the log.
    XvfbPlayer player(work, game, "Test_Of_Main");
    if (renderer == Renderer::Hardware) player.UseHardwareRenderer();
    if (renderer == Renderer::Default) player.UseDefaultRenderer();
    if (!player.Start()) return "no window appeared\n" + ReadFile(work / "game" / "stderr.txt");
    std::string result;
    Shot previous;
    if (!player.WaitFor("choice", shot, 300, [](const Shot& s) { return ChoicePixels(s) >= 2000; }))
        result = "the opening's choice did not appear";
    // The choice shows while the tone is still changing: wait until two dumps in a row agree.
    else if (!player.WaitFor("settled", shot, 300, [&previous](const Shot& s) {
                 const bool same = SameOutsideWindows(previous, s);
                 previous = s;
                 return same;
             }))
        result = "the opening's tone did not settle";
    if (player.Quit() == -1 && result.empty()) result = "Alt+F4 did not end Game\n" + ReadFile(work / "xvfb.txt");
    log = ReadFile(work / "game" / "Log.txt");
    if (said != nullptr) *said = ReadFile(work / "game" / "stderr.txt");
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

// Outside the windows and the pool the frame is held to the golden tolerance; inside the message window the text
// stands where the software renderer puts it: its light pixels are light on both.
void ExpectFrameMatchesSoftware(const Shot& hardware, const Shot& software, const char* name) {
    ASSERT_EQ(hardware.width, software.width);
    ASSERT_EQ(hardware.height, software.height);
    int textPixels = 0, textMissing = 0, over = 0, compared = 0, worst = 0;
    const auto light = [](std::uint32_t c) {
        return (c >> 16 & 0xFF) >= 220 && (c >> 8 & 0xFF) >= 220 && (c & 0xFF) >= 220;
    };
    for (int y = 0; y < hardware.height; ++y)
        for (int x = 0; x < hardware.width; ++x) {
            const std::uint32_t h = hardware.At(x, y), s = software.At(x, y);
            if (kMessageText.Holds(x, y) && light(s)) {
                ++textPixels;
                textMissing += !light(h);
            }
            if (InWindows(x, y)) continue;
            const int d = ChannelDistance(h, s);
            ++compared;
            worst = std::max(worst, d);
            over += d > kChannelTolerance;
        }
    EXPECT_GE(textPixels, 400) << name;
    EXPECT_LE(textMissing, static_cast<int>(textPixels * kShareAllowed) + 1) << name << ": " << textMissing << " of " << textPixels;
    const double share = static_cast<double>(over) / static_cast<double>(compared);
    std::printf("%s window, outside the windows and the pool: %d of %d pixels over the tolerance, worst difference %d; text %d of %d unlit\n",
                name, over, compared, worst, textMissing, textPixels);
    if (share > kShareAllowed || std::getenv("RAZOD_KEEP_SHOTS") != nullptr) {
        WritePpm(std::string(name) + ".ppm", hardware);
        WritePpm(std::string(name) + "-software.ppm", software);
    }
    EXPECT_LE(share, kShareAllowed) << over << " of " << compared << " pixels outside the windows and the pool differ by more than "
                                    << kChannelTolerance << " levels, at most " << worst
                                    << " (" << name << ".ppm and " << name << "-software.ppm are written)";
}

TEST(HardwareWindow, TheDemoRunsOnDirect3D9AndItsSettledFrameMatchesSoftware) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / "Game"));
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data"));

    Shot hardware, software;
    std::string hardwareLog, softwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-hardware", Renderer::Hardware, kDirect3D9, hardware, hardwareLog), "");
    EXPECT_NE(hardwareLog.find("IDirect3D9 オブジェクトを取得します.... 成功"), std::string::npos) << hardwareLog;
    ASSERT_NE(hardwareLog.find("画面のフォーマットは D3DFMT_X8R8G8B8 です"), std::string::npos) << hardwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-software", Renderer::Software, kDirect3D9, software, softwareLog), "");
    EXPECT_EQ(softwareLog.find("画面のフォーマットは"), std::string::npos) << "the software run made a device";
    ExpectFrameMatchesSoftware(hardware, software, "hardware");
}

TEST(HardwareWindow, TheDemoRunsOnDirect3D11ByDefaultAndItsSettledFrameMatchesSoftware) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / "Game"));
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data"));

    Shot hardware, software;
    std::string hardwareLog, softwareLog;
    ASSERT_EQ(PlayToTheChoice("e2e-d3d11", Renderer::Hardware, "", hardware, hardwareLog), "");
    EXPECT_NE(hardwareLog.find("Direct3D 11 FeatureLevel 11_0 以上を対象とします"), std::string::npos) << hardwareLog;
    EXPECT_NE(hardwareLog.find("使用する機能レベル:D3D_FEATURE_LEVEL_11_1"), std::string::npos) << hardwareLog;
    EXPECT_NE(hardwareLog.find("Graphics Device:"), std::string::npos) << hardwareLog;
    // The device is named by the GL driver's renderer, not by the stand-in's fallback.
    EXPECT_EQ(hardwareLog.find("Graphics Device:OpenGL 3.3 core"), std::string::npos) << hardwareLog;
    EXPECT_EQ(hardwareLog.find("IDirect3D9"), std::string::npos) << "Direct3D 9 was started";
    EXPECT_NE(hardwareLog.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << "objects left at the end";
    ASSERT_EQ(PlayToTheChoice("e2e-d3d11-software", Renderer::Software, "", software, softwareLog), "");
    ExpectFrameMatchesSoftware(hardware, software, "d3d11");
}

// As a player starts it, with nothing set: on a software GL rasteriser Game says so in one line and draws with the
// software renderer, no device made; on a graphics driver it draws with Direct3D 11.
TEST(HardwareWindow, WithNothingSetASoftwareRasteriserIsNamedAndTheSoftwareRendererDraws) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / "Game"));
    ASSERT_TRUE(fs::exists(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data"));

    Shot shot;
    std::string log, said;
    ASSERT_EQ(PlayToTheChoice("e2e-default", Renderer::Default, "", shot, log, &said), "");
    const std::size_t line = said.find("is a software rasteriser");
    if (line == std::string::npos) {
        EXPECT_NE(log.find("使用する機能レベル:D3D_FEATURE_LEVEL_11_1"), std::string::npos)
            << "no rasteriser was named, so a graphics driver draws:\n" << said << log;
        return;
    }
    EXPECT_NE(said.find("RAZOD_GL=window", line), std::string::npos) << said;
    EXPECT_NE(log.find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << log;
    EXPECT_EQ(log.find("画面のフォーマットは"), std::string::npos) << "a device was made:\n" << log;
    EXPECT_EQ(log.find("Graphics Device:"), std::string::npos) << log;
}

}  // namespace

// Message texts: the game font table, the formatted-text record, and the layout and draw passes with their
// glyph placements, ruby, icons and images, drawn by the library onto the 32-bit software screen in private
// half-width faces (every character half its pixel size wide, inked as a bar from the top of its cell, so a
// glyph's ink starts exactly where it was drawn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/kernel/Modules.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameInfo.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/common/ErrorLogReports.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/PrivateFaces.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/common/SystemFunctionOverride.h"

namespace {

using namespace Game;
namespace fs = std::filesystem;

// A piece of ink of one colour on the screen.
struct Block {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    std::uint32_t colour = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

std::uint32_t ScreenPixel(int x, int y) {
    const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
    return *reinterpret_cast<const std::uint32_t*>(m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * 4) &
           0xFFFFFFu;
}

// The pieces of ink (4-connected pixels of one colour over the black background), left to right, then top down.
std::vector<Block> Blocks() {
    const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
    const int w = m.width, h = m.height;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y * w + x)] = ScreenPixel(x, y);
    std::vector<char> seen(px.size(), 0);
    std::vector<Block> out;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (seen[static_cast<std::size_t>(start)] || px[static_cast<std::size_t>(start)] == 0) continue;
        Block b{start % w, start / w, start % w, start / w, px[static_cast<std::size_t>(start)]};
        stack.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const int i = n[1] * w + n[0];
                if (seen[static_cast<std::size_t>(i)] || px[static_cast<std::size_t>(i)] != b.colour) continue;
                seen[static_cast<std::size_t>(i)] = 1;
                stack.push_back(i);
            }
        }
        out.push_back(b);
    }
    std::sort(out.begin(), out.end(), [](const Block& a, const Block& b) {
        return a.left != b.left ? a.left < b.left : a.top < b.top;
    });
    return out;
}

// The smallest box around every pixel of the colour; right < 0 when there is none.
Block BoxOf(std::uint32_t colour) {
    Block b{1 << 20, 1 << 20, -1, -1, colour & 0xFFFFFFu};
    const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (ScreenPixel(x, y) == b.colour) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

void ClearScreen() { RaZod::FillMemImgRect(&RaZod::GraphicsSys.MainScreenImage, nullptr, 0); }

// The library's fonts besides its default font.
int FontHandleCount() {
    RaZod::GetDefaultFontHandle();
    return RaZod::HandleManageArray[RaZod::HandleType_Font].Count - 1;
}

std::u16string FaceOf(int handle) {
    char16_t face[256]{};  // the size of the record's face name
    if (RaZod::GetFontStateOfHandle(face, nullptr, nullptr, handle, nullptr, nullptr, nullptr, nullptr) != 0) return u"?";
    return face;
}

// A PNG in the game folder whose colour tells each 16 x 16 square apart: red 40 + 50 x column, green 40 + 50 x
// row, blue 200.
void WriteSquaresPng(const std::string& name, int w, int h) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(40 + 50 * (x / 16)));
            rgb.push_back(static_cast<std::uint8_t>(40 + 50 * (y / 16)));
            rgb.push_back(200);
        }
    fs::create_directories(fs::path("Data/" + name).parent_path());
    ASSERT_TRUE(TestSupport::WritePngRgb("Data/" + name, w, h, rgb));
}
std::uint32_t SquareColour(int column, int row) {
    return static_cast<std::uint32_t>(40 + 50 * column) << 16 | static_cast<std::uint32_t>(40 + 50 * row) << 8 | 200u;
}

// A graph of one colour.
int SolidGraph(int w, int h, std::uint32_t colour) {
    RaZod::BASEIMAGE image{};
    if (RaZod::AllocBaseImageARGB8(w, h, &image) < 0) return -1;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch);
        for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | colour;
    }
    const int graph = RaZod::CreateGraphFromBitmap(&image, nullptr, 1, 0);
    RaZod::ReleaseBaseImage(&image);
    return graph;
}

// The platform's font maker refusing one face name, as when a face cannot be made.
int refusedCalls = 0;
Win32::HFONT RefusingCreateFont(int height, int width, int escapement, int orientation, int weight, Win32::DWORD italic,
                                Win32::DWORD underline, Win32::DWORD strikeOut, Win32::DWORD charSet,
                                Win32::DWORD outPrecision, Win32::DWORD clipPrecision, Win32::DWORD quality,
                                Win32::DWORD pitchAndFamily, Win32::LPCWSTR face) {
    if (face != nullptr && std::u16string(reinterpret_cast<const char16_t*>(face)) == u"Gone") {
        ++refusedCalls;
        return nullptr;
    }
    return Win32::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                              outPrecision, clipPrecision, quality, pitchAndFamily, face);
}

// A marker of code c with its payload.
std::string Mk(int c, const std::string& payload = "", int length = -1) {
    std::string s = "\x01";
    s += static_cast<char>(length >= 0 ? length : 3 + static_cast<int>(payload.size()));
    s += static_cast<char>(c);
    return s + payload;
}
std::string Two(int v, bool filler = true) {
    std::string s;
    AppendTwoDigitForm(s, v);
    return filler ? s + "\x0E" : s;
}
std::string Three(int v, bool filler = false) {
    std::string s;
    AppendThreeDigitForm(s, v);
    return filler ? s + "\x0E" : s;
}

class MessageText : public ::testing::Test {
protected:
    void SetUp() override {
        faces_ = std::make_unique<TestSupport::PrivateFaces>();
        ASSERT_TRUE(faces_->Add("Face"));
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        ClearScreen();
        fs::remove_all("Data");
        DataFolder = "Data/";
        TestSupport::ClearErrorLog();
        SceneMode = 1;
        SceneReinitRequested = false;
        MainWindowHandle = nullptr;
        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ChipSize = 16;
        FrameMultiplier = 1;
        FrameCounter = 0;
        TextureFilterMode = 0;
        GameInfo = GameInfoRecord();
        SetVersion(300);
        GameInfo.ByteSettings[0] = 16;
        LiveScreenState() = ScreenState();
        LiveScreenState().MessageFontSize = 24;
        LiveScreenState().MessageTextValue = 0;
        LiveScreenState().TextLayoutValue = 12;
        LiveScreenState().TextSpeedLimit = 77;
        LiveScreenSystem().OsVersion.dwPlatformId = 2;
        LiveScreenSystem().LegacyTextMode = 0;
        MessageFontSettings = MessageFontSettingsRecord();
        MessageFontSettings.FontNames = {"Face", "", "", ""};
        MessageFontSettings.FontSmoothing = 1;  // plain glyphs: every inked pixel is the text colour
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        GraphicCache = GraphicCacheTable();
        for (int i = 0; i < 14; ++i)
            colours_.push_back(RaZod::MakeScreenColorCode(60 + 13 * i, 255 - 15 * i, i % 2 ? 90 : 180) & 0xFFFFFFu);
    }
    void TearDown() override {
        Win32::Stub_ResetModuleControls();
        GraphicCache = GraphicCacheTable();
        GameFonts = GameFontTable();
        MessageFontSettings = MessageFontSettingsRecord();
        TestSupport::StopSoftwareScreen();
        RaZod::ResetFonts();
        faces_.reset();
        fs::remove_all("Data");
        TestSupport::ClearErrorLog();
        SceneMode = 0;
    }
    static void SetVersion(int v) { GameInfo.WordSettings[15] = static_cast<std::int16_t>(v); }
    FormattedText Text(const std::string& s) {
        FormattedText t;
        t.source = s;
        t.colorsStale = false;
        t.colors = colours_;
        t.showAll = true;
        return t;
    }
    // The layout pass, then the draw pass onto a cleared screen; the glyphs and items it drew.
    std::vector<Block> Drawn(FormattedText& t, double xs = 1.0, double ys = 1.0, double angle = 0.0) {
        ClearScreen();
        t.DrawMessageText(1.0, 1.0, 0, 0.0);
        t.DrawMessageText(xs, ys, 1, angle);
        return Blocks();
    }
    // One more draw pass onto a cleared screen.
    std::vector<Block> DrawnAgain(FormattedText& t) {
        ClearScreen();
        t.DrawMessageText(1, 1, 1, 0);
        return Blocks();
    }
    static std::vector<TestSupport::ReportLines> Reports() { return TestSupport::ReadErrorLogReports(); }

    std::unique_ptr<TestSupport::PrivateFaces> faces_;
    std::vector<std::uint32_t> colours_;
};

// ---- fonts ----

TEST_F(MessageText, FallbackFaceByLanguage) {
    struct Case {
        int language;
        std::vector<std::string> installed;
        std::string face;
    } cases[] = {
        {1, {"Yu Gothic UI", "Meiryo"}, "Yu Gothic UI"},
        {101, {"Meiryo"}, "Meiryo"},
        {-1, {"Meiryo"}, "Meiryo"},
        {1, {}, "MS Gothic"},
        {2, {"Gulim"}, "Gulim"},
        {5, {}, "Arial"},
        {7, {"Times New Roman"}, "Times New Roman"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(faces_->Keep(c.installed));
        MessageFontSettings.FontLanguage = c.language;
        MessageFontSettings.FontNames = {"", "Mine", "", ""};
        ChooseFallbackFont();
        EXPECT_EQ(GameFonts.FallbackFontName, c.face) << c.language;
        EXPECT_EQ(GameFonts.FontNames[0], c.face);
        EXPECT_EQ(GameFonts.FontNames[1], "Mine");
        EXPECT_EQ(LiveScreenState().CurrentFontName, c.face);
        EXPECT_EQ(GameFonts.CharSets[3], 7);
    }
    // Languages without a list keep the previous face.
    MessageFontSettings.FontLanguage = 50;
    ChooseFallbackFont();
    EXPECT_EQ(GameFonts.FallbackFontName, "Times New Roman");
}

TEST_F(MessageText, FontSettingsComeFromTheGameInformation) {
    GameInfo.TextSettings[3] = "Game Face";
    GameInfo.TextSettings[5] = "Third";
    GameInfo.ByteSettings[10] = 2;    // character spacing
    GameInfo.ByteSettings[11] = 12;   // message line spacing
    GameInfo.ByteSettings[12] = -4;   // choice line spacing
    GameInfo.ByteSettings[14] = 1;    // plain fonts
    GameInfo.ByteSettings[17] = 101;  // the Japanese faces
    ASSERT_TRUE(faces_->Keep({"Meiryo"}));
    const std::string keptFolder = DataFolder;
    DataFolder = "NoData/";
    InstallGameFonts();
    SceneCalls().ChooseGameFonts();  // what the title/reset pass and a load run after reading Game.dat
    DataFolder = keptFolder;
    EXPECT_EQ(MessageFontSettings.FontNames, (std::vector<std::string>{"Game Face", "", "Third", ""}));
    EXPECT_EQ(MessageFontSettings.CharacterSpacing, 2);
    EXPECT_EQ(MessageFontSettings.MessageLineSpacing, 12);
    EXPECT_EQ(MessageFontSettings.ChoiceLineSpacing, -4);
    EXPECT_EQ(MessageFontSettings.FontSmoothing, 1);
    EXPECT_EQ(MessageFontSettings.FontLanguage, 101);

    EXPECT_EQ(GameFonts.FontNames[0], "Game Face");
    EXPECT_EQ(GameFonts.FontNames[1], "Meiryo");
    EXPECT_EQ(GameFonts.PlainFontType, 0);
    // Line spacing 12 at chip size 16 puts the second line 6 below the first; spacing 2 tightens each
    // character by (2 x 1 x 2) / 4 = 1.
    FormattedText t = Text("AB\nC");
    int w = 0, h = 0;
    t.Measure(w, h);
    EXPECT_EQ(t.lineTops, (std::vector<int>{0, 30}));
    EXPECT_EQ(t.lineWidths, (std::vector<int>{22, 11}));
    // The handle made for the text is a plain font of the message size in slot 0's face.
    int type = -1;
    const int handle = GameFonts.Handle(0, 24, 0, 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(FaceOf(handle), u"Game Face");
    RaZod::GetFontStateOfHandle(nullptr, nullptr, nullptr, handle, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 0);
}

TEST_F(MessageText, SmoothingByteSetsTypesAndGlyphScale) {
    MessageFontSettings.FontSmoothing = 1;
    ChooseFallbackFont();
    EXPECT_EQ(GameFonts.PlainFontType, 0);
    EXPECT_EQ(GameFonts.Smoothing, 0);
    MessageFontSettings.FontSmoothing = 2;
    ChooseFallbackFont();
    EXPECT_EQ(GameFonts.PlainFontType, 0);
    EXPECT_EQ(GameFonts.EdgeFontType, 1);
    EXPECT_EQ(GameFonts.GlyphScale, 200);
    EXPECT_EQ(GameFonts.Smoothing, 0);  // kept
    MessageFontSettings.FontSmoothing = 0;
    ChooseFallbackFont();
    EXPECT_EQ(GameFonts.PlainFontType, 34);
    EXPECT_EQ(GameFonts.EdgeFontType, 35);
    EXPECT_EQ(GameFonts.Smoothing, 1);
    EXPECT_EQ(GameFonts.GlyphScale, 100);
}

TEST_F(MessageText, FaceThatCannotBeMadeIsReportedAndReplaced) {
    ASSERT_TRUE(faces_->Keep({"Meiryo"}));
    MessageFontSettings.FontNames = {"Gone", "", "", ""};
    ChooseFallbackFont();
    GameFonts.MakeGameFontHandle(1, 20, 5, 0, 1);
    const int other = GameFonts.Handle(1, 20, 0, 1);
    ASSERT_GT(other, 0);
    refusedCalls = 0;
    auto refusing = SYSTEM_FUNCTION_OVERRIDE(CreateFontW, &RefusingCreateFont);
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "Gone");
    EXPECT_EQ(reports[0][1], "This font was not generable.");
    EXPECT_GT(refusedCalls, 0);
    // Before giving up on the face the table emptied the library's fonts and tried again.
    EXPECT_EQ(RaZod::IsFontHandleValid(other), 0);
    EXPECT_EQ(GameFonts.Handle(1, 20, 0, 1), 0);
    const int handle = GameFonts.Handle(0, 24, 0, 1);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(FaceOf(handle), u"Meiryo");
    EXPECT_EQ(RaZod::GetFontSizeOfHandle(handle), 24);
    EXPECT_EQ(FontHandleCount(), 1);
    EXPECT_EQ(GameFonts.FontNames[0], "Meiryo");
}

TEST_F(MessageText, HandlesAreMadeOnceAndTheTableEmptiesAfter101) {
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    const int first = GameFonts.Handle(0, 24, 0, 1);
    ASSERT_GT(first, 0);
    EXPECT_EQ(RaZod::GetFontSizeOfHandle(first), 24);
    EXPECT_EQ(FontHandleCount(), 1);
    // The table is a cache of at most 101 fonts: what its fonts hold on the library's heap goes with them.
    const int blocksWithOne = RaZod::Memory_GetAllocCount();
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    EXPECT_EQ(GameFonts.Handle(0, 24, 0, 1), first);
    EXPECT_EQ(GameFonts.MadeCount, 1);
    EXPECT_EQ(FontHandleCount(), 1);
    GameFonts.MakeGameFontHandle(1, 250, 5, 3, 0);  // beyond the 200 entries: the list grows
    const int large = GameFonts.Handle(1, 250, 3, 0);
    ASSERT_GT(large, 0);
    EXPECT_EQ(RaZod::GetFontSizeOfHandle(large), 250);
    int edge = -1, thickness = -1;
    RaZod::GetFontStateOfHandle(nullptr, nullptr, &thickness, large, nullptr, nullptr, &edge, nullptr);
    EXPECT_EQ(edge, 3);
    EXPECT_EQ(thickness, 5);
    for (int size = 8; GameFonts.MadeCount <= 100; ++size) GameFonts.MakeGameFontHandle(2, size, 5, 0, 0);
    EXPECT_EQ(FontHandleCount(), 101);
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);  // the 102nd request empties the table and the library first
    EXPECT_EQ(FontHandleCount(), 1);
    EXPECT_EQ(RaZod::Memory_GetAllocCount(), blocksWithOne);
    EXPECT_EQ(RaZod::IsFontHandleValid(large), 0);
    EXPECT_EQ(GameFonts.MadeCount, 1);
    EXPECT_EQ(RaZod::GetFontSizeOfHandle(GameFonts.Handle(0, 24, 0, 1)), 24);
}

TEST_F(MessageText, ResetGameFontsSetsSlotStates) {
    ASSERT_TRUE(faces_->Keep({"Face", "Other"}));
    EXPECT_TRUE(ResetGameFonts(1, "Other"));
    EXPECT_EQ(GameFonts.FontNames[1], "Other");
    EXPECT_EQ(LiveScreenState().FontValues[1], 1);
    ResetGameFonts(0, "Missing");
    EXPECT_EQ(GameFonts.FontNames[0], "Face");  // the game's own name
    EXPECT_EQ(LiveScreenState().FontValues[0], -1);
    ResetGameFonts(4, "Other");
    GameFonts.MakeGameFontHandle(4, 20, 5, 0, 1);
    EXPECT_EQ(FaceOf(GameFonts.Handle(4, 20, 0, 1)), u"Other");  // slot 4 is the fifth font
    ResetGameFonts(4, "");
    EXPECT_EQ(LiveScreenState().CurrentFontName, GameFonts.FallbackFontName);
    EXPECT_EQ(LiveScreenState().FontValues[4], 0);
    EXPECT_EQ(FontHandleCount(), 0);  // every reset empties the library's fonts
}

// ---- record and layout ----

TEST_F(MessageText, NewRecordColoursAndSpeedLimits) {
    FormattedText t;
    EXPECT_EQ(t.fontSize, 24);
    EXPECT_EQ(t.revealSpeed, 240.0);
    t.colors = {0x123456};
    EXPECT_EQ(t.GetColor(0), 0x123456u);
    EXPECT_EQ(t.GetColor(-1), t.GetColor(1));  // both black
    // A speed marker at byte 9 limits to 300 (no change); at byte 0 to 30.
    t.source = "123456789" + Mk(0x0C, Three(5, true), 6);
    t.Restart();
    EXPECT_EQ(t.revealSpeed, 240.0);
    t.source = Mk(0x0C, Three(5, true), 6);
    t.Restart();
    EXPECT_EQ(t.revealSpeed, 30.0);
    t.showAll = true;
    t.previousShownCount = 3.0;
    t.Restart();
    EXPECT_EQ(t.shownCount, 1000000.0);
    EXPECT_EQ(t.previousShownCount, 3.0);
    EXPECT_EQ(t.rubySize, 12);
}

TEST_F(MessageText, LayoutRecordsLinesAtBothDrawScales) {
    for (int scale : {1, 2}) {
        ScreenScale = scale;
        FormattedText t = Text("AB\nC");
        int w = 0, h = 0;
        t.Measure(w, h);
        EXPECT_EQ(t.lineTops, (std::vector<int>{0, 27})) << scale;
        EXPECT_EQ(t.lineHeights, (std::vector<int>{24, 24}));
        EXPECT_EQ(t.lineWidths, (std::vector<int>{24, 12}));
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 51);
        EXPECT_EQ(RaZod::GetFontSizeOfHandle(GameFonts.Handle(0, 24 * scale, 0, -1)), 24 * scale);
    }
    FormattedText empty;
    int w = 5, h = 5;
    empty.Measure(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(MessageText, FontCodeRaisesTheLineAndLowersSmallerCharacters) {
    // Sizes 32 and 20: whole-pixel ascents, so each glyph's ink starts at the top it was drawn at.
    const std::string source = Mk(0x03, Two(32), 5) + "A" + Mk(0x03, Two(20), 5) + "B";
    FormattedText t = Text(source);
    auto d = Drawn(t);
    EXPECT_EQ(t.lineHeights[0], 32);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].top, 0);
    EXPECT_EQ(d[1].top, 12);  // size 20 on a line of 32
    EXPECT_EQ(d[1].left, 16);
    ScreenScale = 2;
    FormattedText u = Text(source);
    d = Drawn(u);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].top, 24);
    LiveScreenSystem().LegacyTextMode = 1;
    FormattedText v = Text(source);
    d = Drawn(v);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].top, 12);
}

TEST_F(MessageText, PauseWaitAndInstant) {
    FormattedText t = Text("AB" + Mk(0x0F) + "CD");
    t.showAll = false;
    t.DrawMessageText(1, 1, 0, 0);
    t.shownCount = 100;
    EXPECT_EQ(DrawnAgain(t).size(), 2u);
    EXPECT_TRUE(t.paused);
    t.paused = false;
    EXPECT_EQ(DrawnAgain(t).size(), 4u);
    EXPECT_FALSE(t.paused);

    FormattedText w = Text("A" + Mk(0x0E) + "B");
    w.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(w.waitCounter, 16);
    EXPECT_EQ(DrawnAgain(w).size(), 1u);  // stops at the marker while the counter runs

    FormattedText i = Text("A" + Mk(0x20) + "BCDE" + Mk(0x0B) + "FG");
    i.showAll = false;
    i.Restart();
    i.shownCount = 2;  // up to the instant code
    EXPECT_EQ(DrawnAgain(i).size(), 6u);  // through the code that ends it (and the unit it counts)
    EXPECT_EQ(i.shownCount, 6.0);
}

TEST_F(MessageText, SpeedCodeAndEmptySpeed) {
    FormattedText t = Text("A" + Mk(0x0C, Three(0, true)) + "B");
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(t.revealSpeed, 77.0);
    FormattedText u = Text("A" + Mk(0x0C, Three(60000, true)) + "B");
    u.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(u.revealSpeed, 60000.0);
}

TEST_F(MessageText, FirstLineBreakByDataVersion) {
    for (int version : {202, 203}) {
        SetVersion(version);
        FormattedText t = Text("\nA");
        t.DrawMessageText(1, 1, 0, 0);
        EXPECT_EQ(t.lineTops.back(), version == 202 ? 0 : 24) << version;
    }
}

TEST_F(MessageText, EdgeWidensCharactersButNotBlanks) {
    FormattedText plain = Text("A A");
    plain.DrawMessageText(1, 1, 0, 0);
    FormattedText edged = Text(Mk(0x05) + "A A");
    edged.DrawMessageText(1, 1, 0, 0);
    EXPECT_EQ(plain.lineWidths[0], 36);
    // The edged font's own widths, and 2 more for each character that is not a blank.
    const int edgedFont = GameFonts.Handle(0, 24, 1, -1);
    ASSERT_GT(edgedFont, 0);
    EXPECT_EQ(edged.lineWidths[0], RaZod::GetStringWidthWithFont("A A", 3, edgedFont, 0) + 4);
}

TEST_F(MessageText, ClampMessageFontSizeTable) {
    struct Case {
        int scale, version, platform, in, out;
    } cases[] = {
        {1, 300, 2, 22, 22}, {1, 300, 1, 22, 21}, {1, 300, 2, 200, 128}, {2, 300, 2, 200, 64},
        {1, 219, 2, 3, 7},   {1, 300, 2, 3, 4},   {2, 219, 2, 1, 2},     {2, 300, 1, 5, 6},
        {1, 300, 1, 11, 9},
    };
    for (const Case& c : cases) {
        ScreenScale = c.scale;
        SetVersion(c.version);
        LiveScreenSystem().OsVersion.dwPlatformId = static_cast<Win32::DWORD>(c.platform);
        EXPECT_EQ(ClampMessageFontSize(c.in), c.out) << c.scale << " " << c.version << " " << c.in;
    }
}

TEST_F(MessageText, MarkersCutShortEndTheWalk) {
    const std::string full = Mk(0x02, Three(3, true)) + "A";
    for (std::size_t cut = 1; cut < 7; ++cut) {
        FormattedText t = Text("B" + full.substr(0, cut));
        const auto d = Drawn(t);
        ASSERT_EQ(d.size(), 1u) << cut;
        EXPECT_EQ(TestSupport::CharacterOfInk(d[0].height()), U'B') << cut;
    }
}

TEST_F(MessageText, ProtectedBackslashAndUnknownCodesAreText) {
    FormattedText t = Text(Mk(0x01) + "A" + Mk(0x08) + "B");
    auto d = Drawn(t);
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(TestSupport::CharacterOfInk(d[0].height()), U'\\');
    EXPECT_EQ(d[0].left, 0);
    EXPECT_EQ(TestSupport::CharacterOfInk(d[1].height()), U'A');
    EXPECT_EQ(d[1].left, 12);
    // The length and code bytes are one piece of text of two characters the face lacks, before the B.
    const int unknown = RaZod::GetStringWidthWithFont("\x03\x08", 2, GameFonts.Handle(0, 24, 0, -1), 0);
    EXPECT_EQ(unknown, 24);
    EXPECT_EQ(TestSupport::CharacterOfInk(d.back().height()), U'B');
    EXPECT_EQ(d.back().left, 24 + unknown);
    EXPECT_EQ(t.lineWidths[0], 24 + unknown + 12);
}

// ---- drawing ----

TEST_F(MessageText, AlignmentShiftsShortLines) {
    // Line 0 of width 300 (25 characters of 12), line 1 of 120.
    const std::string wide(25, 'W');
    for (double xs : {1.0, 2.0}) {
        for (int align : {1, 2}) {
            FormattedText t = Text(wide + "\n" + Mk(0x13 + align) + "ABCDEFGH" + "IJ");
            t.x = 7;
            const auto d = Drawn(t, xs, 1.0);
            int firstLineStart = 1 << 20, lineStart = 1 << 20;
            for (const Block& b : d) {
                int& start = b.top >= 27 ? lineStart : firstLineStart;
                start = std::min(start, b.left);
            }
            // widest 300, line 120: centred + 90, right + 180 (times xs)
            EXPECT_EQ(firstLineStart, 7) << xs << " " << align;
            EXPECT_EQ(lineStart, 7 + static_cast<int>((align == 1 ? 90 : 180) * xs)) << xs << " " << align;
        }
    }
}

TEST_F(MessageText, ShadowDrawsTwiceAndCullingKeepsLayout) {
    LiveScreenState().MessageTextValue = 2;
    FormattedText t = Text(Mk(0x21, Three(3)) + "A");
    t.x = 10;
    t.y = 20;
    Drawn(t);
    const Block text = BoxOf(colours_[0]), shadow = BoxOf(colours_[2]);
    ASSERT_GE(text.right, 0);
    ASSERT_GE(shadow.right, 0);
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.top, 20);
    EXPECT_EQ(shadow.right, text.right + 2);  // the shadow, in its own colour, 2 right of and below the text
    EXPECT_EQ(shadow.bottom, text.bottom + 2);
    EXPECT_EQ(ScreenPixel(text.left, text.top), colours_[0]);  // and beneath it

    FormattedText below = Text("AB");
    below.y = 2000;
    EXPECT_TRUE(Drawn(below).empty());
    EXPECT_EQ(below.lineWidths[0], 24);
}

TEST_F(MessageText, ScaledAndRotatedVariants) {
    FormattedText t = Text("X");
    t.x = 100;
    t.y = 100;
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 1u);
    const Block plain = d[0];
    EXPECT_EQ(plain.left, 100);
    EXPECT_EQ(plain.top, 100);
    EXPECT_EQ(plain.width(), 10);
    EXPECT_EQ(plain.height(), 24);
    d = Drawn(t, 2.0, 2.0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].left, 100);
    EXPECT_NEAR(d[0].width(), 20, 1);
    EXPECT_NEAR(d[0].height(), 48, 1);
    // Turned by half a radian the bar leans: its box is wider and no longer 24 high.
    d = Drawn(t, 1.0, 1.0, 0.5);
    ASSERT_FALSE(d.empty());
    Block turned = BoxOf(colours_[0]);
    EXPECT_GE(turned.width(), 16);
    EXPECT_LE(turned.height(), 27);
    EXPECT_GE(turned.height(), 22);
    SetVersion(229);  // the angle is not used before 230
    d = Drawn(t, 1.0, 1.0, 0.5);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].left, plain.left);
    EXPECT_EQ(d[0].width(), plain.width());
    EXPECT_EQ(d[0].height(), plain.height());
}

TEST_F(MessageText, HardwareGlyphCheckReportsOncePerMessage) {
    FormattedText t = Text("AAB");
    t.DrawMessageText(1, 1, 0, 0);
    // The library answers as a hardware renderer whose font has no texture cache: such glyphs are left out.
    RaZod::GraphicsSys.SoftwareRequest = 0;
    ASSERT_EQ(RaZod::IsHardwareRenderingActive(), 1);
    ASSERT_EQ(RaZod::IsFontCachedInTexture(GameFonts.Handle(0, 24, 0, -1)), 0);
    EXPECT_TRUE(DrawnAgain(t).empty());
    t.DrawMessageText(1, 1, 1, 0);
    RaZod::GraphicsSys.SoftwareRequest = 1;
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);  // A and B, once each
    EXPECT_NE(reports[0][0].find("A"), std::string::npos);
    EXPECT_NE(reports[1][0].find("B"), std::string::npos);
    EXPECT_NE(reports[0][0].find("24"), std::string::npos);
}

TEST_F(MessageText, RubyInQuartersAndAsOneString) {
    LiveScreenState().TextLayoutValue = 12;  // ruby glyphs 6 wide
    FormattedText t = Text(Mk(0x09) + "漢字,ふりがな]");
    t.x = 40;
    t.y = 40;
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 6u);
    std::vector<int> baseLefts, rubyLefts;
    for (const Block& b : d) {
        if (b.colour == colours_[13]) {
            rubyLefts.push_back(b.left);
            EXPECT_EQ(b.top, 40 - 12);  // above the bases
            EXPECT_EQ(b.height(), 12);
        } else {
            baseLefts.push_back(b.left);
            EXPECT_EQ(b.top, 40);
            EXPECT_EQ(b.colour, colours_[0]);
        }
    }
    EXPECT_EQ(baseLefts, (std::vector<int>{40, 52}));
    // base width 24, four shares of 6: each 6-wide character fills its share
    EXPECT_EQ(rubyLefts, (std::vector<int>{40, 46, 52, 58}));
    EXPECT_EQ(t.lineWidths[0], 24);

    // two of them over the same base: each centred in its share of 12
    FormattedText two = Text(Mk(0x09) + "漢字,かん]");
    two.x = 40;
    two.y = 40;
    d = Drawn(two);
    rubyLefts.clear();
    for (const Block& b : d)
        if (b.colour == colours_[13]) rubyLefts.push_back(b.left);
    EXPECT_EQ(rubyLefts, (std::vector<int>{43, 55}));

    FormattedText wide = Text(Mk(0x09) + "漢,かんじかんじ]");
    wide.x = 40;
    wide.y = 40;
    d = Drawn(wide);
    ASSERT_EQ(d.size(), 7u);
    rubyLefts.clear();
    for (const Block& b : d)
        if (b.colour == colours_[13]) rubyLefts.push_back(b.left);
    // wider than its base: one string centred over it, 6 - 18 from its start
    EXPECT_EQ(rubyLefts, (std::vector<int>{28, 34, 40, 46, 52, 58}));
}

TEST_F(MessageText, RubyWaitsForBothBases) {
    FormattedText t = Text(Mk(0x09) + "漢字,かんじ]");
    t.y = 40;
    t.showAll = false;
    t.Restart();
    t.DrawMessageText(1, 1, 0, 0);
    t.shownCount = 3;  // the first base character only
    EXPECT_EQ(DrawnAgain(t).size(), 1u);
    t.shownCount = 6;  // both bases, but not the comma that closes them
    EXPECT_EQ(DrawnAgain(t).size(), 2u);
    t.shownCount = 7;
    EXPECT_EQ(DrawnAgain(t).size(), 5u);  // the ruby of three characters with them
}

TEST_F(MessageText, IconsSizeAndSkip) {
    const std::uint32_t iconColour = 0x30C0F0;
    GameFonts.IconHandles.assign(6, 0);
    GameFonts.IconWidths.assign(10000, 0);
    GameFonts.IconHeights.assign(10000, 0);
    GameFonts.IconHandles[5] = SolidGraph(24, 24, iconColour);
    ASSERT_GT(GameFonts.IconHandles[5], 0);
    GameFonts.IconWidths[5] = GameFonts.IconHeights[5] = 24;
    LiveScreenState().MessageFontSize = 20;
    FormattedText t = Text(Mk(0x16, Three(5)) + "A");
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].colour, iconColour);
    EXPECT_EQ(d[0].left, 0);
    EXPECT_EQ(d[0].top, 0);
    EXPECT_EQ(d[0].width(), 24);
    EXPECT_EQ(d[0].height(), 24);
    EXPECT_EQ(d[1].left, 24);
    EXPECT_EQ(t.lineHeights[0], 24);

    FormattedText half = Text(Mk(0x25, Three(50)) + Mk(0x16, Three(5)) + "A");
    d = Drawn(half);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].width(), 12);
    EXPECT_EQ(d[1].left, 12);

    for (int n : {10000, 3}) {
        FormattedText none = Text(Mk(0x16, Three(n)) + "A");
        d = Drawn(none);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].left, 0);
        EXPECT_EQ(d[0].colour, colours_[0]);
    }

    // A sharp icon draws with point sampling and puts back the game's filter mode (point again when the text
    // asks for nearest sampling); a plain icon leaves the mode alone.
    TextureFilterMode = 2;
    struct Case {
        int code, nearest, before, after;
    } cases[] = {{0x1F, 0, 1, 2}, {0x1F, 1, 1, 0}, {0x16, 0, 1, 1}};
    for (const Case& c : cases) {
        FormattedText icon = Text(Mk(c.code, Three(5)));
        icon.nearestSampling = c.nearest;
        RaZod::SetTextureFilterMode(c.before);
        d = Drawn(icon);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].width(), 24);
        EXPECT_EQ(RaZod::DrawSettings.TextureFilterMode, c.after) << c.code << " " << c.nearest;
    }
}

TEST_F(MessageText, ImageTags) {
    WriteSquaresPng("a.png", 64, 64);
    FrameCounter = 25;
    struct Case {
        std::string name;
        int column, row, w, h;  // the part shown: its first 16 x 16 square and its size
    } cases[] = {
        {"<CUT/X0-16/Y16-32>a.png", 0, 1, 16, 16},
        {"<ANIME/X4/Y1/10>a.png", 2, 0, 16, 64},  // (25 / 10) mod 4 = 2
        {"<DIV/X2/Y2/3>a.png", 0, 2, 32, 32},
        {"<DIV/X2/Y2/9>a.png", 2, 2, 32, 32},
        {"<DIV/X2/Y2/0>a.png", 0, 0, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormattedText t = Text(Mk(0x17) + c.name + "]A");
        t.y = 8;
        Drawn(t);  // the file is loaded once and kept
        const int graphs = RaZod::CountGraphHandles();
        Drawn(t);
        EXPECT_EQ(RaZod::CountGraphHandles(), graphs);  // the part's graph is released after each pass
        const int top = 8;  // the part opens the line: its top is the line's
        EXPECT_EQ(ScreenPixel(0, top), SquareColour(c.column, c.row));
        EXPECT_EQ(ScreenPixel(c.w - 1, top + c.h - 1), SquareColour(c.column + (c.w - 1) / 16, c.row + (c.h - 1) / 16));
        EXPECT_EQ(ScreenPixel(c.w, top + c.h - 1), 0u);  // nothing of the image right of the part
        const Block glyph = BoxOf(colours_[0]);
        EXPECT_EQ(glyph.left, c.w);  // the pen moved by the part's width
    }
    FormattedText plain = Text(Mk(0x17) + "a.png]");
    Drawn(plain);
    EXPECT_EQ(ScreenPixel(63, 63), SquareColour(3, 3));
    EXPECT_EQ(ScreenPixel(64, 63), 0u);
    // Rectangles reaching far past the image, or reversed: no part is made and the text goes on.
    for (const char* name : {"<CUT/X2222222222-0/Y0-16>a.png", "<CUT/X0-2222222222/Y9999999999-1>a.png"}) {
        SCOPED_TRACE(name);
        FormattedText odd = Text(Mk(0x17) + name + "]A");
        odd.y = 8;
        Drawn(odd);
        for (int y = 8; y < 8 + 64; y += 8)
            for (int x = 0; x < 64; x += 8) ASSERT_NE(ScreenPixel(x, y), SquareColour(x / 16, (y - 8) / 16));
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MessageText, MissingImageIsReportedOncePerMessage) {
    FormattedText t = Text("A" + Mk(0x17) + "none.png]B");
    t.mapEvent = 3;
    t.commandLine = 7;
    auto d = Drawn(t);
    for (int frame = 0; frame < 3; ++frame) t.DrawMessageText(1, 1, 1, 0);
    // The loader's report and the message's own, once each over every pass of the message.
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0][1].find("none.png"), std::string::npos);  // the loader's: "...「none.png」..."
    EXPECT_EQ(reports[1][1], "none.png");
    EXPECT_NE(reports[1][2].find("3"), std::string::npos);
    EXPECT_NE(reports[1][2].find("7"), std::string::npos);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].left, 12);  // nothing drawn or advanced in its place
    t.source += " ";  // a new text tells its own report again; the loader told the file once
    t.DrawMessageText(1, 1, 1, 0);
    t.DrawMessageText(1, 1, 1, 0);
    reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2][1], "none.png");
}

TEST_F(MessageText, ImagesAreTriedAgainOnEveryPassAndReportedOnce) {
    // A file that cannot be decoded: the loader's report (damaged) and the message's, once.
    fs::create_directories("Data");
    std::ofstream("Data/broken.png", std::ios::binary) << "not an image";
    FormattedText broken = Text(Mk(0x17) + "broken.png]");
    Drawn(broken);
    Drawn(broken);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][0].rfind("broken.png ", 0), 0u) << reports[0][0];
    EXPECT_EQ(reports[1][1], "broken.png");
    // A file that arrives while its message is shown appears on the next pass, with no further report.
    FormattedText later = Text(Mk(0x17) + "later.png]");
    later.y = 8;
    Drawn(later);
    EXPECT_EQ(Reports().size(), 4u);
    WriteSquaresPng("later.png", 64, 64);
    Drawn(later);
    EXPECT_EQ(ScreenPixel(0, 8), SquareColour(0, 0));
    EXPECT_EQ(Reports().size(), 4u);
}

}  // namespace

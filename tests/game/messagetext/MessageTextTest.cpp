// Message texts: the game font table, the formatted-text record, and the layout and draw passes with their
// glyph placements, ruby, icons and images (drawing calls recorded by stand-ins with exact widths).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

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

namespace {

using namespace Game;

struct DrawCall {
    std::string kind;  // "s" plain, "e" extended, "r" rotated, "g" stretched graph, "gr" rotated graph
    double x = 0, y = 0;
    std::string text;
    std::uint32_t colour = 0, edge = 0;
    int handle = 0;
    int x2 = 0, y2 = 0;
};

struct Fake {
    std::set<std::string> installed;
    std::set<std::string> broken;
    std::map<int, int> sizeOf;  // handle -> pixel size
    std::vector<std::string> createdFaces;
    int nextHandle = 100;
    int resets = 0;
    std::vector<DrawCall> draws;
    std::vector<std::vector<std::string>> reports;
    std::vector<int> filterModes;
    std::vector<std::vector<int>> regions;
    std::map<std::string, std::pair<int, int>> files;  // image name -> size
    std::map<int, std::pair<int, int>> graphSize;
    int released = 0;
};
Fake* fake = nullptr;

int Utf8Count(const char* t, int n) {
    int c = 0;
    for (int i = 0; i < n && t[i]; ++i)
        if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++c;
    return c;
}

void InstallFakes() {
    GameFontServices.FontNameExists = [](const char* f, int) { return fake->installed.count(f) ? 1 : 0; };
    GameFontServices.CreateFontHandle = [](const char* face, int size, int, int, int, int, int, int) {
        fake->createdFaces.push_back(face);
        if (fake->broken.count(face)) return -1;
        const int h = fake->nextHandle++;
        fake->sizeOf[h] = size;
        return h;
    };
    GameFontServices.ResetFonts = []() {
        ++fake->resets;
        return 0;
    };
    GameFontServices.SetFontCacheCharCount = [](int) { return 0; };
    GameFontServices.SetDefaultFontName = [](const char*, int) { return 0; };
    GameFontServices.SetDefaultFontSize = [](int) { return 0; };
    GameFontServices.SetDefaultFontThickness = [](int) { return 0; };
    GameFontServices.Report = [](const std::string& a, const std::string& b, const std::string& c) {
        fake->reports.push_back({a, b, c});
    };
    MessageTextServices.Report = GameFontServices.Report;
    // Every character is half the pixel size wide.
    MessageTextServices.GetStringWidthWithFont = [](const char* t, int n, int h, int) {
        return Utf8Count(t, n) * (fake->sizeOf[h] / 2);
    };
    MessageTextServices.DrawStringWithFont = [](int x, int y, const char* t, std::uint32_t c, int h, std::uint32_t e, int) {
        fake->draws.push_back({"s", double(x), double(y), t, c, e, h});
        return 0;
    };
    MessageTextServices.DrawExtendStringWithFont = [](float x, float y, double, double, const char* t, std::uint32_t c,
                                                      int h, std::uint32_t e, int) {
        fake->draws.push_back({"e", x, y, t, c, e, h});
        return 0;
    };
    MessageTextServices.DrawRotateStringWithFont = [](int x, int y, double, double, double, double, double,
                                                      std::uint32_t c, int h, std::uint32_t e, int, const char* t) {
        fake->draws.push_back({"r", double(x), double(y), t, c, e, h});
        return 0;
    };
    MessageTextServices.DrawGraphStretched = [](int x1, int y1, int x2, int y2, int g, int) {
        DrawCall d{"g", double(x1), double(y1), "", 0, 0, g};
        d.x2 = x2;
        d.y2 = y2;
        fake->draws.push_back(d);
        return 0;
    };
    MessageTextServices.DrawGraphRotatedAboutPoint = [](int x, int y, int, int, double, double, double, int g, int, int,
                                                        int) {
        fake->draws.push_back({"gr", double(x), double(y), "", 0, 0, g});
        return 0;
    };
    MessageTextServices.IsHardwareRenderingActive = []() { return 0; };
    MessageTextServices.IsFontCachedInTexture = [](int) { return 1; };
    MessageTextServices.IsFontHandleValid = [](int) { return 1; };
    MessageTextServices.SetTextureFilterMode = [](int m) {
        fake->filterModes.push_back(m);
        return 0;
    };
    MessageTextServices.CreateGraphFromRegion = [](int x, int y, int w, int h, int g) {
        fake->regions.push_back({x, y, w, h, g});
        return 900;
    };
    MessageTextServices.ReleaseGraphHandle = [](int) {
        ++fake->released;
        return 0;
    };
    MessageTextServices.GetGraphDimensions = [](int g, int* w, int* h) {
        *w = fake->graphSize[g].first;
        *h = fake->graphSize[g].second;
        return 0;
    };
    MessageTextServices.LoadGraphic = [](int, int, int, std::string name) {
        auto it = fake->files.find(name);
        if (it == fake->files.end()) return false;
        if (GraphicCache.FindEntry(name) < 0) {
            const int entry = static_cast<int>(GraphicCache.HandleLists.size());
            const int graph = 500 + entry;
            GraphicCache.EntryIndex[name] = entry;
            GraphicCache.HandleLists.push_back({graph});
            GraphicCache.ColumnCounts.push_back(0);
            GraphicCache.RowCounts.push_back(0);
            fake->graphSize[graph] = it->second;
        }
        return true;
    };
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
        saved_ = {GameFontServices, MessageTextServices};
        fake = &fakeData_;
        InstallFakes();
        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ChipSize = 16;
        FrameMultiplier = 1;
        FrameCounter = 0;
        GameInfo = GameInfoRecord();
        SetVersion(300);
        GameInfo.ByteSettings[0] = 16;
        LiveScreenState().MessageFontSize = 24;
        LiveScreenState().MessageTextValue = 0;
        LiveScreenState().TextLayoutValue = 12;
        LiveScreenState().TextSpeedLimit = 77;
        LiveScreenSystem().OsVersion.dwPlatformId = 2;
        LiveScreenSystem().LegacyTextMode = 0;
        MessageFontSettings = MessageFontSettingsRecord();
        MessageFontSettings.FontNames = {"Face", "", "", ""};
        fake->installed = {"Face"};
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        GraphicCache = GraphicCacheTable();
    }
    void TearDown() override {
        GraphicCache = GraphicCacheTable();
        GameFontServices = saved_.first;
        MessageTextServices = saved_.second;
        fake = nullptr;
    }
    static void SetVersion(int v) { GameInfo.WordSettings[15] = static_cast<std::int16_t>(v); }
    FormattedText Text(const std::string& s) {
        FormattedText t;
        t.source = s;
        t.colorsStale = false;
        t.colors = {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                    0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE};
        t.showAll = true;
        return t;
    }
    std::vector<DrawCall> Drawn(FormattedText& t, double xs = 1.0, double ys = 1.0, double angle = 0.0) {
        fake->draws.clear();
        t.DrawMessageText(1.0, 1.0, 0, 0.0);
        t.DrawMessageText(xs, ys, 1, angle);
        return fake->draws;
    }
    Fake fakeData_;
    std::pair<GameFontServicesRecord, MessageTextServicesRecord> saved_;
};

// ---- fonts ----

TEST_F(MessageText, FallbackFaceByLanguage) {
    struct Case {
        int language;
        std::set<std::string> installed;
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
        fake->installed = c.installed;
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
    fake->installed = {"Meiryo"};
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
    fake->installed = {"Meiryo"};
    MessageFontSettings.FontNames = {"Gone", "", "", ""};
    ChooseFallbackFont();
    fake->broken = {"Gone"};
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    ASSERT_EQ(fake->reports.size(), 1u);
    EXPECT_EQ(fake->reports[0][0], "Gone");
    EXPECT_EQ(fake->reports[0][1], "This font was not generable.");
    EXPECT_EQ(fake->createdFaces, (std::vector<std::string>{"Gone", "Gone", "Meiryo"}));
    EXPECT_GT(GameFonts.Handle(0, 24, 0, 1), 0);
    EXPECT_EQ(GameFonts.FontNames[0], "Meiryo");
}

TEST_F(MessageText, HandlesAreMadeOnceAndTheTableEmptiesAfter101) {
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    const int first = GameFonts.Handle(0, 24, 0, 1);
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);
    EXPECT_EQ(GameFonts.Handle(0, 24, 0, 1), first);
    EXPECT_EQ(GameFonts.MadeCount, 1);
    GameFonts.MakeGameFontHandle(1, 250, 5, 3, 0);  // beyond the 200 entries: the list grows
    EXPECT_GT(GameFonts.Handle(1, 250, 3, 0), 0);
    for (int size = 1; GameFonts.MadeCount <= 100; ++size) GameFonts.MakeGameFontHandle(2, size, 5, 0, 0);
    const int resets = fake->resets;
    GameFonts.MakeGameFontHandle(0, 24, 5, 0, 1);  // the 102nd request empties the table first
    EXPECT_EQ(fake->resets, resets + 1);
    EXPECT_NE(GameFonts.Handle(0, 24, 0, 1), first);
    EXPECT_EQ(GameFonts.MadeCount, 1);
}

TEST_F(MessageText, ResetGameFontsSetsSlotStates) {
    fake->installed = {"Face", "Other"};
    EXPECT_TRUE(ResetGameFonts(1, "Other"));
    EXPECT_EQ(GameFonts.FontNames[1], "Other");
    EXPECT_EQ(LiveScreenState().FontValues[1], 1);
    ResetGameFonts(0, "Missing");
    EXPECT_EQ(GameFonts.FontNames[0], "Face");  // the game's own name
    EXPECT_EQ(LiveScreenState().FontValues[0], -1);
    ResetGameFonts(4, "Other");
    GameFonts.MakeGameFontHandle(4, 20, 5, 0, 1);
    EXPECT_EQ(fake->createdFaces.back(), "Other");  // slot 4 is the fifth font
    ResetGameFonts(4, "");
    EXPECT_EQ(LiveScreenState().CurrentFontName, GameFonts.FallbackFontName);
    EXPECT_EQ(LiveScreenState().FontValues[4], 0);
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
    }
    FormattedText empty;
    int w = 5, h = 5;
    empty.Measure(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(MessageText, FontCodeRaisesTheLineAndLowersSmallerCharacters) {
    FormattedText t = Text(Mk(0x03, Two(30), 5) + "A" + Mk(0x03, Two(20), 5) + "B");
    auto d = Drawn(t);
    EXPECT_EQ(t.lineHeights[0], 30);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].y, 0);
    EXPECT_EQ(d[1].y, 10);  // size 20 on a line of 30
    ScreenScale = 2;
    FormattedText u = Text(t.source);
    d = Drawn(u);
    EXPECT_EQ(d[1].y, 20);
    LiveScreenSystem().LegacyTextMode = 1;
    FormattedText v = Text(t.source);
    d = Drawn(v);
    EXPECT_EQ(d[1].y, 10);
}

TEST_F(MessageText, PauseWaitAndInstant) {
    FormattedText t = Text("AB" + Mk(0x0F) + "CD");
    t.showAll = false;
    t.DrawMessageText(1, 1, 0, 0);
    t.shownCount = 100;
    fake->draws.clear();
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_TRUE(t.paused);
    EXPECT_EQ(fake->draws.size(), 2u);
    t.paused = false;
    fake->draws.clear();
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_FALSE(t.paused);
    EXPECT_EQ(fake->draws.size(), 4u);

    FormattedText w = Text("A" + Mk(0x0E) + "B");
    w.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(w.waitCounter, 16);
    fake->draws.clear();
    w.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->draws.size(), 1u);  // stops at the marker while the counter runs

    FormattedText i = Text("A" + Mk(0x20) + "BCDE" + Mk(0x0B) + "FG");
    i.showAll = false;
    i.Restart();
    i.shownCount = 2;  // up to the instant code
    fake->draws.clear();
    i.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->draws.size(), 6u);  // through the code that ends it (and the unit it counts)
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
    EXPECT_EQ(edged.lineWidths[0], plain.lineWidths[0] + 4);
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
        fake->draws.clear();
        t.DrawMessageText(1, 1, 0, 0);
        t.DrawMessageText(1, 1, 1, 0);
        EXPECT_EQ(fake->draws.size(), 1u) << cut;
    }
}

TEST_F(MessageText, ProtectedBackslashAndUnknownCodesAreText) {
    FormattedText t = Text(Mk(0x01) + "A" + Mk(0x08) + "B");
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].text, "\\");
    EXPECT_EQ(d[1].x, 12);
    EXPECT_EQ(d[2].text, std::string("\x03\x08"));  // the length and code bytes as one character
    EXPECT_EQ(d[3].text, "B");
}

// ---- drawing ----

TEST_F(MessageText, AlignmentShiftsShortLines) {
    // Line 0 of width 300 (25 characters of 12), line 1 of width 100 is not possible with 12s: use 24 px / 2.
    const std::string wide(25, 'W');
    for (double xs : {1.0, 2.0}) {
        for (int align : {1, 2}) {
            FormattedText t = Text(wide + "\n" + Mk(0x13 + align) + "ABCDEFGH" + "IJ");
            t.x = 7;
            fake->draws.clear();
            t.DrawMessageText(1, 1, 0, 0);
            t.DrawMessageText(xs, 1.0, 1, 0);
            // widest 300, line 120: centred + 90, right + 180 (times xs)
            const DrawCall& first = fake->draws[25];
            EXPECT_FLOAT_EQ(first.x, 7 + (align == 1 ? 90 : 180) * xs) << xs << " " << align;
        }
    }
}

TEST_F(MessageText, ShadowDrawsTwiceAndCullingKeepsLayout) {
    LiveScreenState().MessageTextValue = 2;
    FormattedText t = Text(Mk(0x21, Three(3)) + "A");
    t.x = 10;
    t.y = 20;
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].x, 12);
    EXPECT_EQ(d[0].y, 22);
    EXPECT_EQ(d[0].colour, 0x333333u);
    EXPECT_EQ(d[0].edge, 0x333333u);
    EXPECT_EQ(d[1].x, 10);
    EXPECT_EQ(d[1].colour, 0x111111u);

    FormattedText below = Text("AB");
    below.y = 2000;
    d = Drawn(below);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(below.lineWidths[0], 24);
}

TEST_F(MessageText, ScaledAndRotatedVariants) {
    FormattedText t = Text("A");
    auto d = Drawn(t, 2.0, 2.0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, "e");
    d = Drawn(t, 1.0, 1.0, 0.5);
    EXPECT_EQ(d[0].kind, "r");
    SetVersion(229);  // the angle is not used before 230
    d = Drawn(t, 1.0, 1.0, 0.5);
    EXPECT_EQ(d[0].kind, "s");
}

TEST_F(MessageText, HardwareGlyphCheckReportsOncePerMessage) {
    MessageTextServices.IsHardwareRenderingActive = []() { return 1; };
    MessageTextServices.IsFontCachedInTexture = [](int) { return 0; };
    FormattedText t = Text("AAB");
    auto d = Drawn(t);
    EXPECT_TRUE(d.empty());
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->reports.size(), 2u);  // A and B, once each
    EXPECT_NE(fake->reports[0][0].find("A"), std::string::npos);
}

TEST_F(MessageText, RubyInQuartersAndAsOneString) {
    LiveScreenState().TextLayoutValue = 12;  // ruby glyphs 6 wide
    FormattedText t = Text(Mk(0x09) + "漢字,ふりがな]");
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].text, "漢");
    EXPECT_EQ(d[1].text, "字");
    EXPECT_EQ(d[1].x, 12);
    // base width 24, four shares of 6: each 6-wide character fills its share
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d[2 + i].x, i * 6) << i;
        EXPECT_EQ(d[2 + i].colour, 0xEEEEEEu);
        EXPECT_EQ(d[2 + i].y, -12);
    }
    EXPECT_EQ(t.lineWidths[0], 24);

    FormattedText wide = Text(Mk(0x09) + "漢,かんじかんじ]");
    d = Drawn(wide);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].text, "かんじかんじ");
    EXPECT_EQ(d[1].x, 6 - 18);
}

TEST_F(MessageText, RubyWaitsForBothBases) {
    FormattedText t = Text(Mk(0x09) + "漢字,かんじ]");
    t.showAll = false;
    t.Restart();
    t.DrawMessageText(1, 1, 0, 0);
    t.shownCount = 3;  // the first base character only
    fake->draws.clear();
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->draws.size(), 1u);
    t.shownCount = 6;  // both bases, but not the comma that closes them
    fake->draws.clear();
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->draws.size(), 2u);
    t.shownCount = 7;
    fake->draws.clear();
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->draws.size(), 5u);  // the ruby of three characters with them
}

TEST_F(MessageText, IconsSizeAndSkip) {
    GameFonts.IconHandles.assign(6, 0);
    GameFonts.IconWidths.assign(10000, 0);
    GameFonts.IconHeights.assign(10000, 0);
    GameFonts.IconHandles[5] = 42;
    GameFonts.IconWidths[5] = GameFonts.IconHeights[5] = 24;
    LiveScreenState().MessageFontSize = 20;
    FormattedText t = Text(Mk(0x16, Three(5)) + "A");
    auto d = Drawn(t);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].kind, "g");
    EXPECT_EQ(d[0].x2 - d[0].x, 24);
    EXPECT_EQ(d[0].y2 - d[0].y, 24);
    EXPECT_EQ(d[1].x, 24);
    EXPECT_EQ(t.lineHeights[0], 24);

    FormattedText half = Text(Mk(0x25, Three(50)) + Mk(0x16, Three(5)) + "A");
    d = Drawn(half);
    EXPECT_EQ(d[0].x2 - d[0].x, 12);
    EXPECT_EQ(d[1].x, 12);

    for (int n : {10000, 3}) {
        FormattedText none = Text(Mk(0x16, Three(n)) + "A");
        d = Drawn(none);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].x, 0);
    }

    GameFontTable& f = GameFonts;
    FormattedText sharp = Text(Mk(0x1F, Three(5)));
    sharp.nearestSampling = 0;
    TextureFilterMode = 2;
    fake->filterModes.clear();
    Drawn(sharp);
    EXPECT_EQ(fake->filterModes, (std::vector<int>{0, 2}));
    sharp.nearestSampling = 1;
    fake->filterModes.clear();
    Drawn(sharp);
    EXPECT_EQ(fake->filterModes, (std::vector<int>{0, 0}));
    (void)f;
}

TEST_F(MessageText, ImageTags) {
    fake->files["a.png"] = {64, 64};
    FrameCounter = 25;
    struct Case {
        std::string name;
        std::vector<int> region;  // x, y, w, h
    } cases[] = {
        {"<CUT/X0-16/Y16-32>a.png", {0, 16, 16, 16}},
        {"<ANIME/X4/Y1/10>a.png", {32, 0, 16, 64}},  // (25 / 10) mod 4 = 2
        {"<DIV/X2/Y2/3>a.png", {0, 32, 32, 32}},
        {"<DIV/X2/Y2/9>a.png", {32, 32, 32, 32}},
        {"<DIV/X2/Y2/0>a.png", {0, 0, 32, 32}},
    };
    for (const Case& c : cases) {
        FormattedText t = Text(Mk(0x17) + c.name + "]A");
        fake->regions.clear();
        const int released = fake->released;
        auto d = Drawn(t);
        ASSERT_FALSE(fake->regions.empty()) << c.name;
        EXPECT_EQ(std::vector<int>(fake->regions.back().begin(), fake->regions.back().begin() + 4), c.region) << c.name;
        EXPECT_EQ(fake->released, released + 2);  // one derived graph per pass
        EXPECT_EQ(d.back().x, c.region[2]);       // the pen moved by the item's width
    }
    FormattedText plain = Text(Mk(0x17) + "a.png]");
    auto d = Drawn(plain);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x2 - d[0].x, 64);
}

TEST_F(MessageText, MissingImageIsReportedOncePerMessage) {
    FormattedText t = Text("A" + Mk(0x17) + "none.png]B");
    t.mapEvent = 3;
    t.commandLine = 7;
    auto d = Drawn(t);
    t.DrawMessageText(1, 1, 1, 0);
    ASSERT_EQ(fake->reports.size(), 1u);
    EXPECT_EQ(fake->reports[0][1], "none.png");
    EXPECT_NE(fake->reports[0][2].find("3"), std::string::npos);
    EXPECT_NE(fake->reports[0][2].find("7"), std::string::npos);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].x, 12);  // nothing drawn or advanced in its place
    t.source += " ";  // a new text reports again
    t.DrawMessageText(1, 1, 1, 0);
    EXPECT_EQ(fake->reports.size(), 2u);
}

}  // namespace

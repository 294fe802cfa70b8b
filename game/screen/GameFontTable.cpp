// The game font table: fallback face, per-combination font handles, requested faces and the message icons.
#include "game/screen/GameFontTable.h"

#include <algorithm>
#include <cstdint>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DoDadaWin.h"
#include "Platform/Win32/kernel/Files.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

MessageFontSettingsRecord MessageFontSettings;
GameFontTable GameFonts;

// ChooseFallbackFont copies these names and reads the language and smoothing, so this must run
// first.
void LoadMessageFontSettings() {
    MessageFontSettingsRecord& m = MessageFontSettings;
    m.FontNames.assign(4, std::string());
    for (int slot = 0; slot < 4; ++slot) m.FontNames[static_cast<std::size_t>(slot)] = GameInfo.FontFaceName(slot);
    m.FontLanguage = GameInfo.FontLanguage();
    m.FontSmoothing = GameInfo.FontSmoothing();
    m.CharacterSpacing = GameInfo.CharacterSpacing();
    m.MessageLineSpacing = GameInfo.MessageLineSpacing();
    m.ChoiceLineSpacing = GameInfo.ChoiceLineSpacing();
}

namespace {

// ListIndex reaches at most 4*20 + 9*2 + 1 = 99, so 100 lists cover every slot, edge and smoothing
// combination.
constexpr int ListCount = 100;
// Icon numbers 0 to 9999 have a width and height entry.
constexpr int IconSlots = 10000;

struct FallbackRow {
    std::vector<const char*> faces;
    const char* none;
};

// The fallback lists by font language (index 1 to 7; 0 and below use row 1).
const FallbackRow* FallbackRowFor(int language) {
    static const FallbackRow rows[] = {
        {{"Yu Gothic UI", "Meiryo"}, "MS Gothic"},
        {{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"},
        {{"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, "Microsoft JhengHei"},
        {{"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
         "Microsoft YaHei"},
        {{"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"},
        {{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"},
    };
    // Only the last two decimal digits count, so 103 selects row 2 as 3 does. A value of 1 or
    // less, negatives included, selects row 0; 2 to 5 select row value-1; 6 and 7 share row 5.
    // Above 7 there is no row, and ChooseFallbackFont then keeps its previous fallback name.
    const int value = language % 100;
    if (value <= 1) return &rows[0];
    if (value <= 5) return &rows[value - 1];
    if (value <= 7) return &rows[5];
    return nullptr;
}

// Leading decimal digits of up to `limit` characters from `at`; 0 when none.
int LeadingNumber(const std::string& text, std::size_t at, std::size_t limit) {
    int value = 0;
    for (std::size_t i = at; i < text.size() && i < at + limit; ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        // Callers pass limits of 3 or 4, so the value stays at most 9999.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void ListIcons(const std::string& pattern, std::size_t digits, bool fourOnly,
               std::vector<std::pair<std::string, int>>& pairs) {
    const std::u16string wide = Utf8ToUtf16String(DataFolder + "BasicData/" + pattern);
    Win32::WIN32_FIND_DATAW data{};
    Win32::HANDLE search = Win32::FindFirstFileW(reinterpret_cast<Win32::LPCWSTR>(wide.c_str()), &data);
    if (search == Win32::INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf16ToUtf8String(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name == "." || name == "..") continue;
        // The digits are read after the four-character name prefix. In the four-digit search,
        // numbers below 1000 are skipped, so a name such as icon0012.png adds nothing.
        const int number = LeadingNumber(name, 4, digits);
        if (fourOnly && number < 1000) continue;
        pairs.emplace_back("BasicData\\" + name, number);
    } while (Win32::FindNextFileW(search, &data));
    Win32::FindClose(search);
}

}  // namespace

int GameFontTable::ListIndex(int slot, int edge, int smoothing) const {
    if (slot < 0) slot = 0;
    if (slot > 4) slot = 4;
    if (edge < 0) edge = 0;
    if (edge > 9) edge = 9;
    // Any smoothing value other than 0 or 1 follows the table's Smoothing. Slot 2, edge 3,
    // smoothing 1 gives list 47.
    if (smoothing != 0 && smoothing != 1) smoothing = Smoothing != 0 ? 1 : 0;
    return slot * 20 + edge * 2 + smoothing;
}

// Resetting the library fonts invalidates every handle made so far, so every entry is zeroed; 0
// marks a combination not yet made.
void GameFontTable::ResetFontTables() {
    RaZod::ResetFonts();
    MadeCount = 0;
    Handles.assign(ListCount, std::vector<int>(200, 0));
}

// It returns 0 for a combination not yet made or out of range, so MakeGameFontHandle must come
// first.
int GameFontTable::Handle(int slot, int size, int edge, int smoothing) const {
    const std::size_t list = static_cast<std::size_t>(ListIndex(slot, edge, smoothing));
    if (list >= Handles.size() || size < 0 || static_cast<std::size_t>(size) >= Handles[list].size()) return 0;
    return Handles[list][static_cast<std::size_t>(size)];
}

void GameFontTable::MakeGameFontHandle(int slot, int size, int thickness, int edge, int smoothing) {
    RaZod::SetFontCacheCharCount(170);
    int plain = PlainFontType, edged = EdgeFontType;
    // Smoothing 0 and 1 choose fixed types; any other value uses the types ChooseFallbackFont set.
    if (smoothing == 0) {
        plain = 0;
        edged = 1;
    } else if (smoothing == 1) {
        plain = 34;
        edged = 35;
    }
    // Once more than 100 handles have been made, everything is reset, and a handle read earlier
    // through Handle no longer refers to a live font.
    if (MadeCount > 100 || Handles.size() != ListCount) ResetFontTables();
    if (size < 0) size = 0;
    if (slot < 0 || slot > 4) slot = 0;
    if (FontNames.size() < 5) FontNames.resize(5);
    const std::size_t list = static_cast<std::size_t>(ListIndex(slot, edge, smoothing));
    if (static_cast<std::size_t>(size) >= Handles[list].size()) Handles[list].resize(static_cast<std::size_t>(size) + 1, 0);
    // An already made combination is kept, so repeated calls cost nothing.
    if (Handles[list][static_cast<std::size_t>(size)] != 0) return;
    const int type = edge >= 1 ? edged : plain;
    const int charSet = slot < 4 ? CharSets[slot] : 7;
    // Slots 0-3 use their face names; slot 4 is the fifth font of the screen state.
    auto face = [&]() -> std::string& {
        return slot < 4 ? FontNames[static_cast<std::size_t>(slot)] : LiveScreenState().CurrentFontName;
    };
    auto create = [&]() {
        return RaZod::CreateFontHandle(face().c_str(), size, thickness, type, charSet, edge, 0, -1);
    };
    int handle = create();
    // A first failure resets all fonts and retries. A second one reports the face and overwrites
    // that slot's name (slot 4: the screen state's current font) with the fallback, so later sizes
    // use the fallback too.
    if (handle <= 0) {
        ResetFontTables();
        handle = create();
    }
    if (handle <= 0) {
        ReportError(true, face(), "This font was not generable.", "");
        face() = FallbackFontName;
        handle = create();
    }
    Handles[list][static_cast<std::size_t>(size)] = handle;
    ++MadeCount;
}

void ChooseFallbackFont() {
    GameFontTable& t = GameFonts;
    t.FontNames.assign(MessageFontSettings.FontNames.begin(), MessageFontSettings.FontNames.end());
    t.FontNames.resize(5);
    RaZod::SetDefaultFontSize(10);
    RaZod::SetDefaultFontThickness(5);
    // The fallback is the first installed face of the language's row, else the row's last-resort
    // name.
    if (const FallbackRow* row = FallbackRowFor(MessageFontSettings.FontLanguage)) {
        t.FallbackFontName = row->none;
        for (const char* face : row->faces)
            if (RaZod::FontNameExists(face, -1)) {
                t.FallbackFontName = face;
                break;
            }
    }
    // Code page 65001 is UTF-8, matching the UTF-8 text the record draws.
    t.TextCodePage = 65001;
    LiveScreenState().CurrentFontName = t.FallbackFontName;
    RaZod::SetDefaultFontName(t.FallbackFontName.c_str(), 7);
    for (int slot = 0; slot < 4; ++slot) {
        // An empty face falls back; all four slots use character set 7, like slot 4 in
        // MakeGameFontHandle.
        if (t.FontNames[static_cast<std::size_t>(slot)].empty()) t.FontNames[static_cast<std::size_t>(slot)] = t.FallbackFontName;
        t.CharSets[slot] = 7;
    }
    t.ResetFontTables();
    t.GlyphScale = 100;
    // Setting 0 selects types 34 and 35 with Smoothing 1, and 1 selects 0 and 1 with Smoothing 0.
    // Setting 2 also selects 0 and 1 but doubles GlyphScale and leaves Smoothing unchanged. Any
    // other value leaves the types and Smoothing as they were.
    switch (MessageFontSettings.FontSmoothing) {
    case 0: t.PlainFontType = 34; t.EdgeFontType = 35; t.Smoothing = 1; break;
    case 1: t.PlainFontType = 0; t.EdgeFontType = 1; t.Smoothing = 0; break;
    case 2: t.PlainFontType = 0; t.EdgeFontType = 1; t.GlyphScale = 200; break;
    default: break;
    }
}

void ApplyMessageFontAsDefault() {
    const GameFontTable& t = GameFonts;
    std::string face = t.FontNames.empty() ? std::string() : t.FontNames[0];
    if (face.empty()) face = t.FallbackFontName;
    // The size is scaled by the screen scale (at least 1): message size 24 at scale 2 gives 48.
    RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize * std::max(1, ScreenScale));
    RaZod::SetDefaultFontName(face.c_str(), -1);
    RaZod::SetDefaultFontThickness(GetMessageFontThickness());
    RaZod::SetDefaultFontType(GameInfo.FontSmoothing() == 0 ? 2 : 0);
}

bool ResetGameFonts(int slot, std::string name) {
    // It returns true in every case; a slot outside 0 to 4 changes nothing.
    if (slot < 0 || slot > 4) return true;
    ScreenState& state = LiveScreenState();
    GameFontTable& t = GameFonts;
    if (t.FontNames.size() < 5) t.FontNames.resize(5);
    const std::size_t s = static_cast<std::size_t>(slot);
    if (state.FontNames.size() < 5) state.FontNames.resize(5);
    if (state.FontValues.size() < 5) state.FontValues.resize(5, 0);
    state.FontNames[s] = name;
    // FontValues records 1 for an installed face and -1 for a missing one. A missing face sends
    // slots 0 to 3 back to the game's face, or to the fallback when that is empty, and slot 4 to
    // the fallback.
    if (!name.empty() && RaZod::FontNameExists(name.c_str(), 7)) {
        state.FontValues[s] = 1;
        if (slot < 4) t.FontNames[s] = name;
        else state.CurrentFontName = name;
    } else {
        state.FontValues[s] = -1;
        if (slot < 4) {
            const std::string& game = s < MessageFontSettings.FontNames.size() ? MessageFontSettings.FontNames[s] : name;
            t.FontNames[s] = !game.empty() ? game : t.FallbackFontName;
        } else {
            state.CurrentFontName = t.FallbackFontName;
        }
    }
    // An empty name is stored as 0, overriding the -1 set just above.
    if (name.empty()) state.FontValues[s] = 0;
    // The font tables are reset so that every handle is remade with the new faces.
    t.ResetFontTables();
    return true;
}

void ScanIconFiles() {
    GameFontTable& t = GameFonts;
    // Font handles are dropped too, and all earlier icon graphs are released before the rescan.
    t.ResetFontTables();
    for (int handle : t.IconHandles)
        if (handle > 0) RaZod::ReleaseGraphHandle(handle);
    t.IconHandles.clear();
    t.IconWidths.assign(IconSlots, 0);
    t.IconHeights.assign(IconSlots, 0);

    std::vector<std::pair<std::string, int>> pairs;
    const std::string listPath = DataFolder + "BasicData\\EncodedIconList.xxxxx";
    const int file = RaZod::OpenFileHandle(listPath.c_str(), 0);
    if (file != 0) {
        const std::int64_t size = RaZod::GetFileSizeByPath(listPath.c_str());
        std::string text;
        // Only a size between 1 byte and 1 GiB is read; an empty or unreadable list yields no
        // icons but still skips the folder search.
        if (size > 0 && size < (std::int64_t{1} << 30)) {
            text.assign(static_cast<std::size_t>(size), '\0');
            const std::int64_t got = RaZod::ReadFileHandle(text.data(), text.size(), file);
            text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        RaZod::CloseFileHandle(file);
        std::string clean;
        for (char c : text)
            if (c != '\r') clean += c;
        std::size_t start = 0;
        // Using <= reads a last line that has no LF; an empty trailing line fails the
        // four-character check.
        while (start <= clean.size()) {
            std::size_t end = clean.find('\n', start);
            if (end == std::string::npos) end = clean.size();
            const std::string line = clean.substr(start, end - start);
            // The number is up to four digits after the first four characters, so a line
            // "icon0057.png" maps to 57.
            if (line.size() >= 4) pairs.emplace_back("BasicData\\" + line, LeadingNumber(line, 4, 4));
            start = end + 1;
        }
    } else {
        // The folder is searched by path; the current directory is left alone.
        ListIcons("icon???.png", 3, false, pairs);
        ListIcons("icon????.png", 4, true, pairs);
    }
    for (const auto& [path, number] : pairs) {
        // Numbers outside 0 to 9999 and files that fail to load (-1) are skipped.
        if (number < 0 || number >= IconSlots) continue;
        const int handle = LoadDividedGraphic(1, 1, nullptr, true, path);
        if (handle == -1) continue;
        const std::size_t n = static_cast<std::size_t>(number);
        // The handle list grows only up to the highest icon number loaded, while the width and
        // height lists always hold 10000 entries.
        if (t.IconHandles.size() < n + 1) t.IconHandles.resize(n + 1, 0);
        // A later file of the same number replaces the earlier one, whose graph goes.
        if (t.IconHandles[n] > 0 && t.IconHandles[n] != handle) RaZod::ReleaseGraphHandle(t.IconHandles[n]);
        t.IconHandles[n] = handle;
        int w = 0, h = 0;
        RaZod::GetGraphDimensions(handle, &w, &h);
        t.IconWidths[n] = w;
        t.IconHeights[n] = h;
    }
}

}  // namespace Game

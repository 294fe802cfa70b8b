// The system command (10001): restart, folder creation, screenshot, file copy and the chip image table; the
// colours and drawing of an open text entry; chip numbers of older game data.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Source/Library/Main/DiVivizIdedod.h"
#include "Source/Library/Main/DoDada.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Platform/Win32/kernel/Files.h"
#include "Source/Platform/Win32/kernel/Kernel32.h"
#include "Source/Platform/Win32/shell/Shell.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/SystemCommand.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"

namespace Game {

// Filled by the shell; sub-command 14 calls its Restart when one is set.
SystemCommandHooks SystemCommandServices;

namespace {

constexpr int HighestChipNumber = 100031;

std::string Expand(EventInterpreter& in, const std::string& text) {
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, true, false, std::nullopt, std::nullopt, false,
                             text);
}

// The whole file below the game folder, links kept inside; false when it cannot be opened or read.
bool ReadPlainFile(const std::string& relative, std::string& bytes) {
    // The path is opened beneath ExeFolder, and the file must already exist.
    Win32::HANDLE file = Win32::CreateFileBeneath(ExeFolder, relative, Win32::GENERIC_READ, Win32::OPEN_EXISTING);
    if (file == Win32::INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    bytes.clear();
    Win32::DWORD n = 0;
    // The file is read in 64 KiB pieces until a read fails or returns nothing; only a failed read
    // makes the result false.
    bool ok;
    while ((ok = Win32::ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) bytes.append(buffer, n);
    Win32::CloseHandle(file);
    return ok;
}

void CopyFileCommand(EventInterpreter& in, const std::string& text) {
    std::string t = Expand(in, text);
    // The expanded text is split at its first ">>": "save/a.txt>>backup/a.txt" copies the first
    // file into the second. Both paths must pass CheckGameFolderPath.
    std::size_t mark = t.find(">>");
    if (mark == std::string::npos) {
        ReportError(true, "[Copy Error] Not found \">>\"", EventLocationText(), "");
        return;
    }
    std::string source = t.substr(0, mark), destination = t.substr(mark + 2);
    if (!CheckGameFolderPath(source) || !CheckGameFolderPath(destination)) return;
    std::string bytes;
    // The destination is replaced only by a complete copy: a missing source keeps it.
    if (!ReadPlainFile(source, bytes)) return;
    WriteFileReplacing(ExeFolder + destination, bytes);
}

void ChipImageCommand(EventInterpreter& in, const std::string& text) {
    std::string t = Expand(in, text);
    ScreenState& screen = LiveScreenState();
    // "RESET" empties all five tables, so no chip images remain set.
    if (t == "RESET") {
        screen.ChipImageNames.clear();
        screen.ChipImageX.clear();
        screen.ChipImageY.clear();
        screen.ChipImageFrames.clear();
        screen.ChipImageIntervals.clear();
        return;
    }
    std::size_t arrow = t.find("=>");
    if (arrow == std::string::npos) {
        ReportError(true, "[MapSetting Error] Not found \"=>\"", EventLocationText(), "");
        return;
    }
    std::string name = t.substr(0, arrow);
    std::string rest = t.substr(arrow + 2);
    int fields[5] = {};
    // The fields after "=>" are number, x, y / frames, interval: "tiles=>5,10,20/3,8" gives number
    // 5, x 10, y 20, 3 frames and interval 8. Parsing stops at the first missing separator, and
    // the fields after it stay 0.
    const char separators[5] = {',', ',', '/', ',', ','};
    bool ended = false;
    for (int k = 0; k < 5; ++k) {
        if (ended) break;
        std::size_t at = rest.find(separators[k]);
        std::string field = at == std::string::npos ? rest : rest.substr(0, at);
        fields[k] = std::atoi(field.c_str());
        if (at == std::string::npos)
            ended = true;
        else
            rest = rest.substr(at + 1);
    }
    int n = fields[0];
    if (n <= 0 || n > HighestChipNumber) return;  // no tile value names a larger number
    // Entry n lives at index n + 1, and all five tables grow together: number 5 makes them 7 long.
    std::size_t i = static_cast<std::size_t>(n) + 1;
    if (screen.ChipImageNames.size() <= i) {
        screen.ChipImageNames.resize(i + 1);
        screen.ChipImageX.resize(i + 1, 0);
        screen.ChipImageY.resize(i + 1, 0);
        screen.ChipImageFrames.resize(i + 1, 0);
        screen.ChipImageIntervals.resize(i + 1, 0);
    }
    screen.ChipImageNames[i] = name;
    screen.ChipImageX[i] = fields[1];
    screen.ChipImageY[i] = fields[2];
    // Frame count and interval are at least 1.
    screen.ChipImageFrames[i] = fields[3] < 1 ? 1 : fields[3];
    screen.ChipImageIntervals[i] = fields[4] < 1 ? 1 : fields[4];
    // A tile reload is requested so that the new image takes effect.
    TileReloadRequested = 1;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Fields 0..2 of system database type 12 at the given data row give red, green and blue; negative
// values become 0.
Rgb InputColour(int data) {
    Rgb c;
    int* parts[3] = {&c.r, &c.g, &c.b};
    for (int f = 0; f < 3; ++f) {
        int v = SystemDatabase.GetDatabaseNumber(12, data, f);
        *parts[f] = v < 0 ? 0 : v;
    }
    return c;
}

// The key-input fields keep their colours as 0xRRGGBB values and make the screen's colour code when they draw,
// so the entry's colours go to them in that form (each channel held to 0 .. 255).
std::uint64_t RgbCode(int r, int g, int b) {
    // Each channel is held to 0..255 before packing: RgbCode(300, -5, 16) gives 0xFF0010.
    auto channel = [](int v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}
std::uint64_t Code(const Rgb& c) { return RgbCode(c.r, c.g, c.b); }

}  // namespace

// The restart runs the current executable again through /proc/self/exe, with the start arguments
// unchanged.
RestartCommand BuildRestartCommand(const std::vector<std::string>& startArguments) {
    RestartCommand command;
    command.program = "/proc/self/exe";
    command.arguments = startArguments;
    return command;
}

bool SystemCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    int sub = IntArg(command, 1);
    const std::string text = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
    // The sub-command comes from argument 1 and the text from string argument 0. Unknown numbers
    // do nothing, and every case returns true.
    switch (sub) {
        case 14:
            // The shell tears the game down (debug window, graphics, sounds, fonts, Game.ini, the instance lock)
            // and replaces the process; without it nothing happens.
            if (SystemCommandServices.Restart) SystemCommandServices.Restart();
            break;
        case 16:
            // Folder creation uses the text as written, without expansion, unlike the screenshot
            // and the copy.
            if (CheckGameFolderPath(text)) Win32::CreateFoldersBeneath(ExeFolder, text);
            break;
        case 17: {
            std::string name = Expand(in, text);
            if (CheckGameFolderPath(name)) {
                std::u16string wide = NarrowToWide((ExeFolder + name).c_str());
                // The whole screen, from (0, 0) to the screen size, is saved as a JPEG under the
                // expanded name below the game folder.
                RaZod::SaveDrawScreenToJpegFile(0, 0, ScreenWidth, ScreenHeight, wide.c_str(), 95, 1);
            }
            break;
        }
        case 18: CopyFileCommand(in, text); break;
        case 20: ChipImageCommand(in, text); break;
        default: break;
    }
    return true;
}

InputColours InputStringColours() {
    // Rows 10, 11 and 12 give the entry's three colours.
    Rgb a = InputColour(10), b = InputColour(11), c = InputColour(12);
    InputColours colours;
    std::uint64_t background = RgbCode(0, 0, 0);
    // The brightness of the first colour, weighted 0.299/0.587/0.114, picks the background.
    // (10,10,10) has brightness 10, which is at most 70, so the background becomes (80,80,80); a
    // brighter colour keeps black.
    double luminance = 0.299 * a.r + 0.587 * a.g + 0.114 * a.b;
    if (luminance <= 70.0) background = RgbCode(a.r + 70, a.g + 70, a.b + 70);
    // All 64 bits set: the field keeps that colour (or takes its own fallback).
    const std::uint64_t keep = ~0ull;
    // The seventeen codes are passed to KeyInput_SetColors in this order.
    colours.codes = {Code(a), Code(a), Code(b), Code(a), Code(c), RgbCode(255, 255, 255),
                     Code(c), 0, 0, 0, keep, background, keep, keep, keep, keep, keep};
    return colours;
}

void SetInputStringColors(EventInterpreter& root) {
    // Only the innermost interpreter, found by following each first child, is checked for an open
    // entry; without an entry handle nothing is drawn.
    EventInterpreter* in = &root;
    while (!in->children.empty()) in = &in->children.front();
    if (in->textInputHandle == 0) return;
    InputColours colours = InputStringColours();
    const auto& k = colours.codes;
    RaZod::KeyInput_SetColors(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13],
                              k[14], k[15], k[16]);
    ScreenState& screen = LiveScreenState();
    static const int types[4] = {0, 34, 1, 35};
    // Styles 0..3 choose the font type; any other value keeps the current one.
    if (screen.InputStringStyle >= 0 && screen.InputStringStyle <= 3)
        RaZod::SetDefaultFontType(types[screen.InputStringStyle]);
    // The box position is multiplied by the screen scale, which counts as at least 1.
    int scale = ScreenScale < 1 ? 1 : ScreenScale;
    RaZod::KeyInput_Draw(screen.InputBoxX * scale, screen.InputBoxY * scale, in->textInputHandle, 1);
}

// Runs once per frame for the main interpreter, then for the first interpreter of each map event
// and of each common-event trigger.
void SetInputStringColorsOfFrame() {
    SetInputStringColors(LiveScreenState().MainInterpreter);
    MapState& map = LiveMapState();
    for (Game_Event& e : map.events)
        if (!e.interpreters.empty()) SetInputStringColors(e.interpreters.front());
    for (CommonEventTrigger& entry : map.commonEventTriggers)
        if (!entry.interpreters.empty()) SetInputStringColors(entry.interpreters.front());
}

int AdjustChipNumberForDataVersion(int c, int direction) {
    // Data from version 230 with UTF-8 texts is returned unchanged.
    if (GameInfo.DataVersion() >= 230 && GameInfo.DataTextsAreUtf8 != 0) return c;
    // Direction 1 moves numbers of 16 and above up by 16: 20 becomes 36.
    if (direction == 1) return c >= 16 ? c + 16 : c;
    if (direction == -1) {
        // Direction -1 gives -1 for 16..31 and moves numbers of 32 and above down by 16 (36
        // becomes 20). Any other direction leaves the number as it is.
        if (c >= 16 && c <= 31) return -1;
        return c >= 32 ? c - 16 : c;
    }
    return c;
}

}  // namespace Game

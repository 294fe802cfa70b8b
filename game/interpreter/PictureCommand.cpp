// Commands 150 (pictures shown, moved, erased, delays reset) and 151 (screen tone and flash).
#include "game/interpreter/PictureCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/MessageCommands.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureMove.h"
#include "game/pictures/PictureUpdate.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

using i64 = std::int64_t;
// Passed as both zooms when the zoom mode is 4, and as the three trailing value arguments of the
// four-corner show and move calls.
constexpr int Keep = -1000000;
// A New over more numbers than this is refused: a range from variables could name billions of pictures.
constexpr i64 LargestShowRange = 100000;

// Writes nothing unless the debug window is open and the watch source supplies a non-empty set.
// For shows, moves and erases with a delay of at least 1, the delay is added to the text, so a
// move with delay 5 logs "Move(D5)" before localisation.
void AppendWatchLines(int sub, int delay, int first, int last) {
    if (!PictureDebugWindowOpen()) return;
    const PictureWatchSourceSlots& sources = PictureWatchSources();
    const std::set<int>* watched = sources.watchedNumbers ? sources.watchedNumbers() : nullptr;
    if (watched == nullptr || watched->empty()) return;
    std::string op;
    switch (sub) {
        case 0: op = LocalizeTextUtf8(u"New"); break;
        case 1: op = LocalizeTextUtf8(u"Move"); break;
        case 2: op = LocalizeTextUtf8(u"Delete"); break;
        case 3: op = LocalizeTextUtf8(u"Delay Reset"); break;
        default: break;
    }
    if (sub <= 2 && delay >= 1) op += std::string("(") + LocalizeTextUtf8(u"D") + IntToText(delay) + ")";
    WritePictureWatchLines(*watched, first, last, op);
}

// Walks the shown records of first..last (stops when a report inside cleared the table).
template <class F>
void ForEachShown(int first, int last, F f) {
    PictureTable& table = LivePictureTable();
    // The generation is noted before the walk so the loop can tell when a callback replaced the
    // table; after that, index and rec no longer refer to the records being walked.
    const std::uint64_t generation = PictureTableGeneration;
    int index = 0;
    // FindPicture sets the start index for first. The walk then skips records numbered below first
    // and ends at the first record numbered above last.
    FindPicture(first, index);
    for (; index < static_cast<int>(table.records.size()); ++index) {
        PictureRecord& rec = table.records[static_cast<std::size_t>(index)];
        if (rec.number > last) break;
        if (rec.number < first) continue;
        f(rec);
        if (PictureTableGeneration != generation) return;
    }
}

}  // namespace

// Decodes argument 1, resolves colour, delay, zoom and the number range, writes the watch lines,
// and then shows, moves, erases or resets delays across that range.
bool PictureCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const std::size_t n = command.intArgs.size();
    auto arg = [&](std::size_t i) { return IntArg(command, i); };
    auto res = [&](std::size_t i) { return ResolveReadVariableCode(in, IntArg(command, i)); };
    const std::string firstText = command.stringArgs.empty() ? std::string() : command.stringArgs[0];

    // Argument 1 packs nibbles: the operation in bits 0-3, the picture kind in 4-7, the blend in
    // 8-11, the anchor in 12-15, the relative flag in 16-19 (only the value 1 counts) and the zoom
    // mode in 20-23. Bits 24-27 are single flags tested below.
    const int op = arg(1);
    const int sub = op & 15;
    const int kind = (op >> 4) & 15;
    const int blend = (op >> 8) & 15;
    const int anchor = (op >> 12) & 15;
    const bool relative = ((op >> 16) & 15) == 1;
    const int zoomMode = (op >> 20) & 15;

    // The default colour is 100 in each channel under the r*65536 + g*256 + b packing used below.
    // Both zooms default to 100.
    int colour = 0x646464, delay = 0, zoomX = 100, zoomY = 100;
    if (sub == 0 || sub == 1) {
        if (n >= 14) {
            colour = arg(13);
            // With bit 0x2000000 set in argument 13, the colour comes from variables in arguments
            // 16 to 18, each clamped to 0..200. For example, red 250, green 50 and blue 0 give
            // 200*65536 + 50*256 + 0.
            if (colour & 0x2000000) {
                const int r = std::clamp(res(16), 0, 200), g = std::clamp(res(17), 0, 200), b = std::clamp(res(18), 0, 200);
                colour = r * 65536 + g * 256 + b;
            }
        }
        if (n >= 15) delay = res(14);
        // Mode 1 sets only Y and mode 2 only X, with the other axis staying 100. Mode 3 reads Y
        // from argument 19. Modes above 4 keep both zooms at 100.
        switch (zoomMode) {
            case 0: zoomX = zoomY = res(10); break;
            case 1: zoomY = res(10); break;
            case 2: zoomX = res(10); break;
            case 3: zoomX = res(10), zoomY = res(19); break;
            case 4: zoomX = zoomY = Keep; break;
            default: break;
        }
    } else if (sub == 2) {
        if (n >= 5) delay = res(4);
        colour = 0x1000000;
    }

    int first = res(2), last = first;
    // The argument holding the range end depends on the operation and is used only when the
    // command is long enough. Start 10 and end 3 give first 3 and last 10; without an end
    // argument, the range is the single picture first.
    if (op & 0x1000000) {
        std::size_t endArg = 0;
        if (sub <= 1 && n >= 16) endArg = 15;
        else if (sub == 2 && n >= 7) endArg = 6;
        else if (sub == 3 && n >= 4) endArg = 3;
        if (endArg != 0) {
            const int start = first, end = res(endArg);
            first = std::min(start, end);
            last = std::max(start, end);
        }
    }

    // Watch lines cover the whole range before anything is done, whether or not pictures exist at
    // those numbers.
    AppendWatchLines(sub, delay, first, last);

    switch (sub) {
        case 0: {
            // Kinds above 4 show nothing.
            if (kind > 4) break;
            // The difference is taken in 64 bits because last - first can exceed the int range, as
            // with first -2000000000 and last 2000000000.
            if (static_cast<i64>(last) - first >= LargestShowRange) {
                ReportError(true, 
                            LocalizeTextUtf8(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                            std::string(IntToText(first)) + " - " + IntToText(last), EventLocationText());
                break;
            }
            // Bit 0x8000000 adds 0x200 and takes precedence over bit 0x2000000, which adds 0x100.
            // Blend 3 with both bits set gives 0x203.
            const int blendWord = blend + ((op & 0x8000000) ? 0x200 : (op & 0x2000000) ? 0x100 : 0);
            if (kind == 2) {
                // Kind 2 shows the escape-expanded first text as a string picture.
                const std::string text = ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false,
                                                           std::nullopt, std::nullopt, false, firstText);
                ShowStringPicture(first, last, text, res(8), res(9), res(6), res(7), blendWord, res(3), zoomX, zoomY,
                                  res(11), anchor, colour, delay, relative);
            } else if (kind == 0 || kind == 1) {
                // Kind 0 takes the file name from the first text, and kind 1 from the string code
                // in argument 12 with line breaks escaped. Only these two kinds use the
                // four-corner form selected by bit 0x4000000.
                const std::string name = kind == 0 ? firstText : EscapeLineBreaks(ResolveReadStringCode(in, arg(12)));
                if (op & 0x4000000)
                    ShowPictureFourCorner(first, last, name, res(4), res(5), res(8), res(9), res(20), res(21), res(22),
                                          res(23), res(24), res(25), res(6), res(7), blendWord, res(3), Keep, Keep, Keep,
                                          anchor, colour, delay, relative);
                else
                    ShowPicture(first, last, name, res(4), res(5), res(8), res(9), res(6), res(7), blendWord, res(3),
                                zoomX, zoomY, res(11), anchor, colour, delay, relative, false);
            } else {
                // Kinds 3 and 4 call ShowPicture with its last flag set. Kind 4 reads the name
                // from argument 12 and restores escape markers instead of escaping line breaks.
                const std::string name = kind == 3 ? firstText : RestoreEscapeMarkers(ResolveReadStringCode(in, arg(12)));
                ShowPicture(first, last, name, res(4), res(5), res(8), res(9), res(6), res(7), blendWord, res(3), zoomX,
                            zoomY, res(11), anchor, colour, delay, relative, true);
            }
            break;
        }
        case 1: {
            // Variables are resolved once, before the walk, so every picture in the range gets the
            // same values. A move touches only pictures already shown, and it passes the blend
            // nibble itself rather than blendWord.
            const int x = res(8), y = res(9), pattern = res(6), opacity = res(7), frames = res(3), angle = res(11);
            if (op & 0x4000000) {
                const int x1 = res(20), y1 = res(21), x2 = res(22), y2 = res(23), x3 = res(24), y3 = res(25);
                ForEachShown(first, last, [&](PictureRecord& rec) {
                    MovePictureExtended(rec, x, y, x1, y1, x2, y2, x3, y3, pattern, opacity, blend, frames, Keep, Keep,
                                        Keep, colour, delay, relative ? 1 : 0);
                    StampPictureLocation(rec, true);
                });
            } else {
                ForEachShown(first, last, [&](PictureRecord& rec) {
                    MovePicture(rec, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay,
                                relative ? 1 : 0);
                    StampPictureLocation(rec, true);
                });
            }
            break;
        }
        case 2: {
            const int fade = res(3);
            // Each shown picture in the range is erased over the frame count in argument 3.
            ForEachShown(first, last, [&](PictureRecord& rec) { ErasePicture(rec, fade, delay, 0x1000000); });
            break;
        }
        case 3:
            ForEachShown(first, last, [&](PictureRecord& rec) {
                // Resetting delays empties each shown picture's queued values.
                rec.queuedInts.clear();
                rec.queuedStrings.clear();
            });
            break;
        default: break;
    }
    return true;
}

bool ColorToneCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const int word = IntArg(command, 1);
    const int frames = ResolveReadVariableCode(in, IntArg(command, 2));
    // The levels come from the low three bytes of argument 1, or from variables in arguments 3 to
    // 5 when the command has at least four arguments.
    int red = word & 0xFF, green = (word >> 8) & 0xFF, blue = (word >> 16) & 0xFF;
    if (command.intArgs.size() >= 4) {
        red = ResolveReadVariableCode(in, IntArg(command, 3));
        green = ResolveReadVariableCode(in, IntArg(command, 4));
        blue = ResolveReadVariableCode(in, IntArg(command, 5));
    }
    ScreenState& screen = LiveScreenState();
    // The duration is frames + 1, kept to 16 bits: 0 frames gives 1, and 65535 gives 0 after
    // wrapping.
    const std::int16_t count = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<i64>(frames) + 1));
    // Maps 100 to 0, 0 to -255 and 200 to 255, rounding toward zero; for example, 150 gives 127.
    auto level = [](int v) { return static_cast<std::int16_t>((static_cast<i64>(v) - 100) * 255 / 100); };
    // Bit 0x1000000 makes this a flash, whose colour is the level shifted up by 255, so 100
    // becomes 255 and 0 stays 0.
    if (word & 0x1000000) {
        screen.FlashColour = {static_cast<std::int16_t>(level(red) + 255), static_cast<std::int16_t>(level(green) + 255),
                              static_cast<std::int16_t>(level(blue) + 255)};
        screen.FlashFrames = screen.FlashCounter = count;
    } else {
        screen.ToneTarget = {level(red), level(green), level(blue)};
        // The fade starts from the tone currently on screen, not from the previous target.
        screen.ToneOrigin = screen.ToneCurrent;
        screen.ToneFrames = screen.ToneCounter = count;
    }
    return true;
}

void InstallPictureCommands() {
    InstallCommandHandler(150, PictureCommand);
    InstallCommandHandler(151, ColorToneCommand);
}

}  // namespace Game

// The place command (130: a character on the map, or the player to any map), the sound command (140) and the
// speech command (141), which only reports that speech is not available.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/EscapeCodes.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapState.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorReport.h"
#include "game/state/MapShellFlags.h"

namespace Game {

namespace {

// Missing arguments read as 0.
int Arg(const EventCommand& c, std::size_t i) { return i < c.intArgs.size() ? c.intArgs[i] : 0; }
int Size(const EventCommand& c) { return static_cast<int>(c.intArgs.size()); }

// A tile or half-tile coordinate times m, held inside the int range.
std::int32_t Scaled(int value, int m) {
    // The product is formed in 64 bits and then clamped, so 1500000000 times 2 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(value) * m, INT32_MIN, INT32_MAX));
}

}  // namespace

bool PlaceCharacterCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    const int code = Arg(c, 1);
    // Argument 5 exists only in commands with six or more arguments. Its bit 0 keeps coordinates
    // as given instead of doubling them, and its bits 4-7 choose a transition.
    const bool six = Size(c) >= 6;
    const bool precise = six && (Arg(c, 5) & 1) != 0;
    bool transfer = false;
    bool fromVariable = false;
    Game_Character* character = nullptr;
    // Codes -1 and -10001 transfer the player, and -2 places the character that ResolveCharacter
    // gives for -1. Any other code is read as a variable: -2 means a transfer to the current map,
    // and -1000 or less ends the command with nothing done.
    if (code == -1 || code == -10001) {
        transfer = true;
    } else if (code == -2) {
        character = ResolveCharacter(in, -1);
    } else {
        const int v = ResolveReadVariableCode(in, code);
        if (v == -2) {
            transfer = true;
            fromVariable = true;
        } else if (v <= -1000) {
            return true;
        } else {
            character = ResolveCharacter(in, v);
        }
    }
    if (!transfer) {
        if (character == nullptr) return true;
        // The character is placed at the variable-resolved coordinates from arguments 2 and 3.
        character->PlaceAt(ResolveReadVariableCode(in, Arg(c, 2)), ResolveReadVariableCode(in, Arg(c, 3)), precise ? 1 : 0);
    } else {
        ScreenSystem& screens = LiveScreenSystem();
        // One transfer at a time: the command runs again next frame until the pending one was carried out.
        if (MapTransfer.pending != 0 || screens.TransitionRunning != 0) return false;
        // Only the request is recorded here, and the frame step carries out the transfer; the
        // interpreter's waitFrames is set to 1 below.
        MapTransfer.pending = 1;
        // Code -10001 reads the map, x and y from the row (argument 2) of system database type 7,
        // fields 0 to 2, each again as a variable code. Its coordinates are always doubled.
        if (code == -10001) {
            const int row = ResolveReadVariableCode(in, Arg(c, 2));
            MapTransfer.mapId = ResolveReadVariableCode(in, SystemDatabase.GetDatabaseNumber(7, row, 0));
            MapTransfer.x = Scaled(ResolveReadVariableCode(in, SystemDatabase.GetDatabaseNumber(7, row, 1)), 2);
            MapTransfer.y = Scaled(ResolveReadVariableCode(in, SystemDatabase.GetDatabaseNumber(7, row, 2)), 2);
        } else {
            const int m = precise ? 1 : 2;
            // A -1 in argument 4, or a transfer chosen by variable, keeps the current map. The
            // multiplier m is 2 unless precise, so x 5 becomes 10.
            MapTransfer.mapId = fromVariable || Arg(c, 4) == -1 ? LiveMapState().mapId : ResolveReadVariableCode(in, Arg(c, 4));
            MapTransfer.x = Scaled(ResolveReadVariableCode(in, Arg(c, 2)), m);
            MapTransfer.y = Scaled(ResolveReadVariableCode(in, Arg(c, 3)), m);
        }
        in.waitFrames = 1;
    }
    // This point is reached only after a placement or a recorded transfer, because a busy transfer
    // returned false above. The transition starts only for modes 1 and 2.
    if (six) {
        const int mode = (Arg(c, 5) >> 4) & 0xF;
        if (mode == 2) RunState.transferTransitionWait = true;
        if (mode == 1 || mode == 2) {
            // The transition start of the transition command: capture the screen now (refused while a message
            // window is shown or a transition runs), then start from the captured screen.
            ScreenSystem& screens = LiveScreenSystem();
            if (screens.PrepareTransition()) screens.StartTransition();
        }
    }
    return true;
}

bool SoundCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    // Argument 1 packs the operation in bits 0-3, the sound kind in 4-7, a fixed number in 8-23
    // and the number source in 24-27.
    const int flags = Arg(c, 1);
    const int kind = (flags >> 4) & 0xF;
    const int op = flags & 0xF;
    const int source = (flags >> 24) & 0xF;
    // Only music, ambient sound and effects have channels.
    if (kind > 2) return true;
    // Sources 1 and 2 replace the -1 below; any other source keeps -1.
    int n = source == 0 ? (flags >> 8) & 0xFFFF : -1;
    const int start = Size(c) >= 5 ? ResolveReadVariableCode(in, Arg(c, 4)) : 0;
    // Source 1 reads the number from a variable. An unload of number -1 is skipped.
    if (source == 1) {
        n = ResolveReadVariableCode(in, Arg(c, 3));
        if (op == 2 && n == -1) return true;
    } else if (source == 2) {
        // Source 2 names the sound with escape-expanded text and takes the number from the sound
        // manager. Volume and tempo of 0 mean 100, only kinds 0 and 1 read a loop value, and a
        // result of -10 ends the command.
        const std::string text = c.stringArgs.empty() ? std::string() : c.stringArgs[0];
        const std::string name = RestoreEscapeMarkers(ExpandTextEscapes(in.mapEventId, in.commonEventId, LiveMapState().mapId,
                                                                        true, false, std::nullopt, std::nullopt, false, text));
        const int time = ResolveReadVariableCode(in, Arg(c, 2));
        int volume = ResolveReadVariableCode(in, Arg(c, 5));
        if (volume == 0) volume = 100;
        int tempo = ResolveReadVariableCode(in, Arg(c, 6));
        if (tempo == 0) tempo = 100;
        const int loop = kind <= 1 ? ResolveReadVariableCode(in, Arg(c, 7)) : 0;
        n = GameSoundManager.RunSoundCommand(kind, time, loop, volume, tempo, start, name);
        if (n == -10) return true;
    }
    switch (op) {
        case 0:
            // Number -2 is neither played nor loaded. Play reads argument 2 as a variable code,
            // and only kind 2 with at least eight arguments reads an extra value from argument 7.
            if (n != -2) {
                const int dup = kind == 2 && Size(c) >= 8 ? ResolveReadVariableCode(in, Arg(c, 7)) : 0;
                GameSoundManager.Play(kind, n, ResolveReadVariableCode(in, Arg(c, 2)), start, dup);
            }
            break;
        case 1:
            if (n != -2) GameSoundManager.LoadSound(kind, n);
            break;
        case 2: GameSoundManager.UnloadSound(kind, n); break;
        case 3: GameSoundManager.ReleaseFinishedSounds(false); break;
        default: break;
    }
    return true;
}

// Always returns true, so the script continues after the report.
bool SpeechCommand(EventInterpreter&) {
    ReportError(true,
                LocalizeTextUtf8(u"【合成音声】＜エラー＞ VELK RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                LocalizeTextUtf8(u"この処理は実行されません。"), EventLocationText());
    return true;
}

}  // namespace Game

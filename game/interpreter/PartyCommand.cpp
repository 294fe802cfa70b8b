// The party command (270): the player's and the followers' graphics, the party-wide operations and the saved list.
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/map/GamePlayer.h"
#include "game/shell/ErrorReport.h"
#include "game/state/ScreenState.h"
#include "Platform/CompilerWarnings.h"

namespace Game {

namespace {

constexpr int SlotCount = 6;

// Slot 1 the player, 2 to 6 followers 1 to 5; null for a follower the player does not have.
Game_Character* Slot(int m) {
    Game_Player& player = LivePlayer();
    if (m == 1) return &player;
    const std::size_t index = static_cast<std::size_t>(m - 2);
    // Slot numbers below 1 give null because the m >= 2 test guards the index; for m of 0 or less,
    // m - 2 wraps to a huge unsigned value.
    return m >= 2 && index < player.followers.size() ? &player.followers[index] : nullptr;
}

// A missing slot reads as an empty name, so the loops below treat absent followers like empty
// ones.
std::string SlotName(int m) {
    const Game_Character* c = Slot(m);
    return c ? c->graphicName : std::string();
}

// Writing to a missing slot does nothing, so names only move between the player and followers that
// already exist.
void SetSlot(int m, const std::string& name) {
    if (Game_Character* c = Slot(m)) c->SetGraphicName(name);
}

// Replaces every occurrence of run with one backslash, searching again from the start after each
// replacement. For run "\\\\", three backslashes in a row become two and then one.
void ReplaceFirstRun(std::string& text, const std::string& run) {
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (std::string::size_type at; (at = text.find(run)) != std::string::npos;) text.replace(at, run.size(), "\\");
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
}

// Bit 0x100 of the command word picks the source. Clear takes the first text argument; set reads
// the string code in argument 3. If that gives "<<ERROR>>", argument 3 is read as a variable whose
// value is then used as the string code.
std::string MemberName(EventInterpreter& in, const EventCommand& command, int word) {
    std::string name;
    if (!(word & 0x100)) {
        name = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
    } else {
        const int code = IntArg(command, 3);
        name = ResolveReadStringCode(in, code);
        if (name == "<<ERROR>>") name = ResolveReadStringCode(in, ResolveReadVariableCode(in, code));
    }
    // The marker run is replaced before backslash pairs are merged, so a backslash made from a
    // marker next to another backslash is merged too.
    ReplaceFirstRun(name, std::string("\x01\x02\x01", 3));
    ReplaceFirstRun(name, "\\\\");
    return name;
}

}  // namespace

bool PartyCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    Game_Player& player = LivePlayer();
    ScreenState& screen = LiveScreenState();
    // On every run of the command, whatever the operation, each follower's first option byte takes
    // the low byte of PartyValue and its lastShadow is reset to -1. An empty option list first
    // gets one byte.
    for (Game_Character& f : player.followers) {
        if (f.optionBytes.empty()) f.optionBytes.push_back(0);
        f.optionBytes[0] = static_cast<std::uint8_t>(screen.PartyValue & 0xFF);
        f.lastShadow = -1;
    }
    const int word = IntArg(command, 1);
    // Operations 0 to 2 need a slot number, read through a variable code from argument 2. A value
    // outside 1 to 6 is reported, and the command ends without any change.
    const int s = word & 0xF;
    int m = 0;
    if (s <= 2) {
        m = ResolveReadVariableCode(in, IntArg(command, 2));
        if (m < 1) {
            ReportError(true, LocalizeTextUtf8(u"キャラ操作エラー：「0」人目以下の値が指定されました"),
                        LocalizeTextUtf8(u"この指定は「1」人目以上でなければなりません"), EventLocationText());
            return true;
        }
        if (m > SlotCount) {
            ReportError(true, LocalizeTextUtf8(u"キャラ操作エラー：「7」人目以上の値が指定されました"),
                        LocalizeTextUtf8(u"この指定は「6」人目以下でなければなりません"), EventLocationText());
            return true;
        }
    }
    switch (s) {
        case 0: SetSlot(m, std::string()); break;
        // Insert: the names from slot m upwards move one slot higher, working from the top down so
        // each is copied before it is overwritten, and the name in slot 6 is lost. For m = 2, slot
        // 6 takes 5, 5 takes 4, 4 takes 3, 3 takes 2, and then slot 2 gets the new name.
        case 1: {
            const std::string name = MemberName(in, command, word);
            for (int j = SlotCount - 1; j >= m; --j) SetSlot(j + 1, SlotName(j));
            SetSlot(m, name);
            break;
        }
        case 2: SetSlot(m, MemberName(in, command, word)); break;
        // Every slot holding the name is cleared, not only the first one.
        case 3: {
            const std::string name = MemberName(in, command, word);
            for (int i = 1; i <= SlotCount; ++i)
                if (SlotName(i) == name) SetSlot(i, std::string());
            break;
        }
        case 4:
            switch ((word >> 4) & 0xF) {
                // Compaction, where w is the next slot to fill. For names "", "A", "", "B", slot 1
                // becomes "A" and slot 2 becomes "B", and each source slot is emptied as it is
                // moved.
                case 0: {
                    int w = 1;
                    for (int r = 1; r <= SlotCount; ++r) {
                        const std::string name = SlotName(r);
                        if (name.empty()) continue;
                        if (r != w) {
                            SetSlot(w, name);
                            SetSlot(r, std::string());
                        }
                        ++w;
                    }
                    break;
                }
                case 1:
                    for (int i = 1; i <= SlotCount; ++i) SetSlot(i, std::string());
                    break;
                case 2: player.GatherFollowers(); break;
                case 3: player.followersMimic = 1; player.lastTrailStep = 0; break;
                case 4: player.followersMimic = 0; player.lastTrailStep = 0; break;
                case 5:
                case 6:
                    // Opacity is set on the player and on each existing follower: 0 for operation
                    // 5 and 255 for operation 6.
                    for (int i = 1; i <= SlotCount; ++i)
                        if (Game_Character* c = Slot(i)) c->opacity = ((word >> 4) & 0xF) == 5 ? 0 : 255;
                    break;
                case 7:
                    // Saves exactly six names, empty for missing followers, replacing any earlier
                    // saved list.
                    screen.PartyNames.resize(SlotCount);
                    for (int i = 1; i <= SlotCount; ++i) screen.PartyNames[static_cast<std::size_t>(i - 1)] = SlotName(i);
                    break;
                case 8:
                    // Restores from the saved list. Slots past its end are cleared, and so are all
                    // slots when nothing was ever saved.
                    for (int i = 1; i <= SlotCount; ++i)
                        SetSlot(i, static_cast<std::size_t>(i) <= screen.PartyNames.size()
                                       ? screen.PartyNames[static_cast<std::size_t>(i - 1)] : std::string());
                    break;
                case 9: screen.PartyFlag = 1; break;
                case 10: screen.PartyFlag = 0; break;
                default: break;
            }
            break;
        default: break;
    }
    return true;
}

}  // namespace Game

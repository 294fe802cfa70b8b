// The message, choice, window-close and debug-text commands (101, 102, 104 - 107) and the picture watch lines.
#include "game/interpreter/MessageCommands.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/EventData.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace Game {

// Holds the picture numbers watched through "PictureWatch:" debug texts. The set is ordered, so
// WritePictureWatchLines can walk a number range with lower_bound.
std::set<int> WatchedPictureNumbers;

namespace {

// Caps both the choice count taken from the argument word and the number of choice texts read.
constexpr int ChoiceSlots = 10;

// Formats one int into a 512-byte buffer; snprintf cuts off a longer result instead of writing
// past the buffer.
std::string Formatted(const char* format, int value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The text with its references and display codes expanded for the running script, every option off.
std::string PlainExpansion(const EventInterpreter& in, const std::string& text) {
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt, std::nullopt,
                             false, text);
}

// On a match, rest gets the text after the prefix and true is returned. On no match, rest is left
// unchanged. A text shorter than the prefix never matches, because compare then compares only the
// shorter text.
bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
    std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0) return false;
    rest = text.substr(p.size());
    return true;
}

// The leading decimal integer of a text: blanks skipped, an optional sign, digits up to the first other
// character; 0 without digits; a number too large for an int stops at the int's limit.
int LeadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // While digits are added, the value is capped at INT_MAX + 1, so the int64 never overflows.
    // This lets "-2147483648" negate to exactly INT_MIN, while a positive overflow such as
    // "99999999999" clamps to INT_MAX.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// " -->[MapEv%d/ｺﾓﾝ%d/%d行]" of the running command.
std::string LocationSuffix() {
    std::string line = " -->[";
    if (CurrentEventLocation.MapEventId != -1) line += Formatted("MapEv%d/", CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1)
        line += Formatted(LocalizeTextUtf8(u"ｺﾓﾝ%d/"), CurrentEventLocation.CommonEventId);
    line += Formatted(LocalizeTextUtf8(u"%d行]"), CurrentEventLocation.Line);
    return line;
}

// Converts the UTF-8 line to the code page of the selected text-encoding locale, then ends the
// entry with CRLF.
void AppendDebugLine(const std::string& utf8) {
    DebugLogText += Utf8ToCodePage(utf8.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
    DebugLogText += "\r\n";
}

// "ON=" adds, "OFF=" or no prefix removes; the number follows.
bool ParseWatch(const EventInterpreter& in, const std::string& keywordRest, int& number) {
    // "ON=7" adds 7, while "OFF=7" and a bare "7" both remove it. The number text is expanded
    // first, so it may hold references.
    std::string rest;
    bool add = StartsWith(keywordRest, "ON=", rest);
    if (!add && !StartsWith(keywordRest, "OFF=", rest)) rest = keywordRest;
    number = LeadingInteger(PlainExpansion(in, rest));
    return add;
}

void PictureWatch(const EventInterpreter& in, const std::string& keywordRest) {
    int n = 0;
    // Inserting a number already watched, or erasing one not watched, leaves the set as it was,
    // but a line is still logged.
    bool add = ParseWatch(in, keywordRest, n);
    std::string line;
    if (add) {
        WatchedPictureNumbers.insert(n);
        line = Formatted(LocalizeTextUtf8(u"# 開始 ﾋﾟｸﾁｬ番号監視 %d"), n);
    } else {
        WatchedPictureNumbers.erase(n);
        line = Formatted(LocalizeTextUtf8(u"# 終了 ﾋﾟｸﾁｬ番号監視 %d"), n);
    }
    // The log line is written only while the debug window is open, but the refresh flag is set
    // either way.
    if (RunState.debugWindowOpen) AppendDebugLine(line);
    DebugWindowRefreshRequested = 1;
}

void ValueWatch(const EventInterpreter& in, const std::string& keywordRest) {
    int n = 0;
    bool add = ParseWatch(in, keywordRest, n);
    int id = n;
    // Relative ids become absolute ones. The common self range keeps n % 100 and adds 100 per
    // common event, so n ending in 05 inside common event 3 gives CommonSelfBase + 305. The map
    // ranges keep n % 10 and add 10 per map event.
    if (n >= CommonSelfRelativeBase && n <= 1699999) {
        id = CommonSelfBase + 100 * in.commonEventId + n % 100;
    } else if (n >= MapSelfRelativeBase && n <= 1199999) {
        // Without a calling map event, the map self variable can't be resolved, so an error is
        // reported and nothing is watched or logged.
        if (in.mapEventId == -1) {
            ReportError(true,
                        Formatted(LocalizeTextUtf8(
                                      u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                                  n),
                        EventLocationText(), "");
            return;
        }
        id = MapSelfBase + 10 * in.mapEventId + n % 10;
    } else if (n >= MapEventInfoRelativeBase && n <= 9199999) {
        id = MapEventInfoBase + 10 * in.mapEventId + n % 10;
    }
    std::string line;
    if (add) {
        // The watch list stores the resolved id, not the number as written.
        RunState.watchList.insert(id);
        line = Formatted(LocalizeTextUtf8(u"# 開始 変数監視=> %d"), id);
    } else {
        RunState.watchList.erase(id);
        line = Formatted(LocalizeTextUtf8(u"# 停止 変数監視=> %d"), id);
    }
    if (RunState.debugWindowOpen) AppendDebugLine(line);
    DebugWindowRefreshRequested = 1;
}

}  // namespace

void WritePictureWatchLines(int first, int last, const std::string& operationText) {
    // Uses the global watched set, and writes nothing unless the debug window is open.
    if (!RunState.debugWindowOpen) return;
    WritePictureWatchLines(WatchedPictureNumbers, first, last, operationText);
}

void WritePictureWatchLines(const std::set<int>& watched, int first, int last, const std::string& operationText) {
    // lower_bound starts at the first watched number at or above first, and the loop stops once
    // past last. Each watched number in [first, last] therefore gets one entry, and first > last
    // writes nothing.
    for (auto it = watched.lower_bound(first); it != watched.end() && *it <= last; ++it) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"# PictureWatch=> %d <%s>"), *it,
                      operationText.c_str());
        std::string line = buffer;
        line += "\r\n    ";
        line += LocationSuffix();
        AppendDebugLine(line);
        DebugWindowRefreshRequested = 1;
    }
}

void ShowMessageText(EventInterpreter& in, const std::string& text) {
    ScreenSystem& screens = LiveScreenSystem();
    // Marks the interpreter as waiting on the window and registers it as the message waiter. The
    // screen system then takes the text from PendingMessageText.
    in.waitWindow = true;
    screens.MessageWaiterKind = 1;
    screens.MessageWaiter = &in;
    screens.PendingMessageText = text;
}

bool OpenChoiceWindow(EventInterpreter& in, const EventCommand& choice) {
    ScreenSystem& screens = LiveScreenSystem();
    // The word packs three 4-bit fields: bits 0-3 hold the count, 4-7 the cancel code and 8-11 the
    // side exits. For example, 0x231 gives count 1, ChoiceCancelIndex 3 - 2 = 1 and side exits 2.
    const int word = IntArg(choice, 1);
    bool allEmpty = true;
    // Only 10 choice slots exist: further texts (and a count above 10) are left out.
    screens.ChoiceCount = std::min(word & 15, ChoiceSlots);
    screens.CloseChoiceRequest = 0;
    // The old texts are cleared so that slots past this choice's texts stay empty.
    for (std::string& text : screens.ChoiceTexts) text.clear();
    screens.PendingChoiceText.clear();
    const std::size_t count = std::min<std::size_t>(choice.stringArgs.size(), ChoiceSlots);
    for (std::size_t k = 0; k < count; ++k) {
        // Each expanded text is also joined, newline-ended, into PendingChoiceText. While that is
        // non-empty, the message and choice commands refuse to run.
        std::string t = PlainExpansion(in, choice.stringArgs[k]);
        if (!t.empty()) allEmpty = false;
        screens.PendingChoiceText += t;
        screens.PendingChoiceText += "\n";
        screens.ChoiceTexts[k] = std::move(t);
    }
    in.waitWindow = true;
    screens.ChoiceCancelIndex = ((word >> 4) & 15) - 2;
    screens.ChoiceSideExits = (word >> 8) & 15;
    // When no text expands to anything, no window is shown. A close is requested, the pending text
    // is dropped, and the branch selector at this indent gets the cancel code directly. The script
    // then goes on without waiting, and the function returns false.
    if (allEmpty) {
        screens.CloseChoiceRequest = 1;
        screens.CloseMessageRequest = 0;
        screens.PendingChoiceText.clear();
        screens.ChoiceWaiter = &in;
        screens.ChoiceBranchIndent = choice.indent;
        in.caseSelector[choice.indent] = screens.ChoiceCancelIndex + 2;
        in.waitWindow = false;
        return false;
    }
    screens.ChoiceBranchIndent = choice.indent;
    screens.ChoiceWaiter = &in;
    return true;
}

bool MessageCommand(EventInterpreter& in) {
    ScreenSystem& screens = LiveScreenSystem();
    // Returns false and changes nothing while an earlier message or choice text is still pending.
    if (!screens.PendingMessageText.empty() || !screens.PendingChoiceText.empty()) return false;
    const std::string text =
        ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, true, GetSystemString(26),
                          GetSystemString(27), true, FirstText(*in.currentCommand));
    // An empty text is shown as a single space so that a window still opens. LastMessageText keeps
    // the real text, even when it is empty.
    ShowMessageText(in, text.empty() ? std::string(" ") : text);
    screens.LastMessageText = text;  // system string 25
    screens.MessageDelayAtCommand = GetSystemVariable(LiveVariableStore(), 10);
    // Copies the text to the clipboard, with its codes stripped, only when both settings are at
    // least 1.
    if (MainText_to_ClipBoard >= 1 && ClipBoard_Use >= 1) SetClipboardText(PlainTextFromCoded(text));
    screens.CloseMessageRequest = 0;
    const EventCommandList* list = in.commandList;
    const std::size_t next = static_cast<std::size_t>(in.line) + 1;
    // The bounds checks keep the lookahead inside the list. A following command whose first int is
    // 102 is consumed here: line advances past it, and the choice opens together with the message.
    // MessageFollowedByChoice is reset if that choice shows no window.
    if (list != nullptr && in.line >= 0 && next < list->size() && IntArg((*list)[next], 0) == 102) {
        in.line += 1;
        screens.MessageFollowedByChoice = 1;
        if (!OpenChoiceWindow(in, (*list)[next])) screens.MessageFollowedByChoice = 0;
    }
    // The window's text keeps where the message came from (for its reports).
    if (ActiveMessageWindow != nullptr) {
        ActiveMessageWindow->mapEvent = CurrentEventLocation.MapEventId;
        ActiveMessageWindow->commonEvent = CurrentEventLocation.CommonEventId;
        ActiveMessageWindow->commandLine = CurrentEventLocation.Line;
    }
    return true;
}

bool ChoiceCommand(EventInterpreter& in) {
    ScreenSystem& screens = LiveScreenSystem();
    if (!screens.PendingMessageText.empty() || !screens.PendingChoiceText.empty()) return false;
    // A stand-alone choice clears the flags that tie a choice to a preceding message. The result
    // of OpenChoiceWindow is ignored, so the command counts as done either way.
    screens.MessageFollowedByChoice = 0;
    screens.CloseMessageAfterChoice = 0;
    OpenChoiceWindow(in, *in.currentCommand);
    return true;
}

bool CloseChoiceWindowCommand(EventInterpreter&) {
    // Only raises the request flag; the screen system acts on it.
    LiveScreenSystem().CloseChoiceRequest = 1;
    return true;
}

bool CloseMessageWindowCommand(EventInterpreter&) {
    LiveScreenSystem().CloseMessageRequest = 1;
    return true;
}

bool DebugTextCommand(EventInterpreter& in) {
    const std::string& text = FirstText(*in.currentCommand);
    std::string rest;
    // After the blocking box closes, "MessageBox:" texts fall through and are logged like plain
    // debug text. The two watch prefixes return early without logging the raw text.
    if (StartsWith(text, "MessageBox:", rest)) {
        // The frame stops until the player closes the box.
        ShowSystemMessageBox(PlainExpansion(in, rest), "Message", SystemMessageOk);
    } else if (StartsWith(text, "PictureWatch:", rest)) {
        PictureWatch(in, rest);
        return true;
    } else if (StartsWith(text, "ValWatch:", rest)) {
        ValueWatch(in, rest);
        return true;
    }
    // Nothing is logged while the debug window is closed.
    if (!RunState.debugWindowOpen) return true;
    const std::string expanded = PlainExpansion(in, text);
    std::string lines;
    for (char c : expanded) {
        // Each LF becomes CRLF for the log, and any CR already present is kept as it is.
        if (c == '\n') lines += '\r';
        lines += c;
    }
    const std::string& locale = TextEncodingLocales[TextEncodingIndexClamped()];
    // Display codes are removed before the text is converted to the locale's code page. The source
    // location is appended after it.
    DebugLogText += Utf8ToCodePage(PlainTextFromCoded(lines).c_str(), locale);
    DebugLogText += Utf8ToCodePage(LocationSuffix().c_str(), locale);
    DebugLogText += "\r\n";
    DebugWindowRefreshRequested = 1;
    return true;
}

bool ClearDebugTextCommand(EventInterpreter&) {
    // Clears the log only while the debug window is open.
    if (RunState.debugWindowOpen) {
        DebugLogText.clear();
        DebugWindowRefreshRequested = 1;
    }
    return true;
}

}  // namespace Game

// The location line of in-game error reports, with the call chain of a called script.
#include "game/interpreter/EventLocation.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {
// Formats one integer into a 256-byte buffer; snprintf truncates longer output.
std::string Format(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The map and common event parts appear only for ids other than -1. The line part always appears
// and closes the bracket that EventLocationText opens.
std::string LocationParts(int mapEventId, int commonEventId, int line) {
    std::string text;
    if (mapEventId != -1) text += Format(LocalizeTextUtf8(u"マップEv %d "), mapEventId);
    if (commonEventId != -1) text += Format(LocalizeTextUtf8(u"コモンEv %d "), commonEventId);
    text += Format(LocalizeTextUtf8(u"行 %d 】"), line);
    return text;
}
}  // namespace

std::string DefaultInterpreterLocation(const EventInterpreter& interpreter, bool upward) {
    std::string text;
    // With upward false, only this interpreter is listed. With upward true, it follows the parent
    // chain, joining the entries with CRLF.
    for (const EventInterpreter* at = &interpreter; at != nullptr; at = upward ? at->parent : nullptr) {
        if (!text.empty()) text += "\r\n";
        text += LocationParts(at->mapEventId, at->commonEventId, at->line);
    }
    return text;
}

std::string EventLocationText() {
    std::string text = LocalizeTextUtf8(u"処理地点:【");
    const EventInterpreter* current = RunState.current;
    // With no running interpreter, it falls back to the last recorded location, whose line
    // DispatchCommand updates before each command.
    if (current == nullptr)
        return text + LocationParts(CurrentEventLocation.MapEventId, CurrentEventLocation.CommonEventId,
                                    CurrentEventLocation.Line);
    text += LocationParts(current->mapEventId, current->commonEventId, current->line);
    if (current->parent != nullptr) {
        auto format = RunServices.FormatInterpreterLocation ? RunServices.FormatInterpreterLocation
                                                            : DefaultInterpreterLocation;
        std::string chain = format(*current->parent, true);
        // Line breaks from the chain formatter are removed, keeping the report to one line.
        for (std::size_t at; (at = chain.find("\r\n")) != std::string::npos;) chain.erase(at, 2);
        text += "       <=[ " + chain + " ]";
    }
    return text;
}

}  // namespace Game

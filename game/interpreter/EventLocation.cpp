// The location line of in-game error reports.
#include "game/interpreter/EventLocation.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {
std::string Format(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
}  // namespace

std::string EventLocationText() {
    // The recorded location of the event that ran last; the call chain of a running interpreter is added by the
    // interpreter once it exists.
    std::string text = LocalizeTextUtf8(u"処理地点:【");
    if (CurrentEventLocation.MapEventId != -1) text += Format(LocalizeTextUtf8(u"マップEv %d "), CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1)
        text += Format(LocalizeTextUtf8(u"コモンEv %d "), CurrentEventLocation.CommonEventId);
    text += Format(LocalizeTextUtf8(u"行 %d 】"), CurrentEventLocation.Line);
    return text;
}

}  // namespace Game

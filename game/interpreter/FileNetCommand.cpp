// The file and internet command (260): prepares a request and hands it to the download worker.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Download.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// The wait flag handed to the worker, with the interpreter that owns the flag's cell.
struct WaitOwner {
    // A single global record, so at most one interpreter owns a download wait at a time; a new
    // waiting request replaces it.
    const EventInterpreter* owner = nullptr;
    DownloadBusyRef flag;
};
WaitOwner CurrentWait;

std::string Expand(EventInterpreter& in, const std::string& text) {
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, true, false, std::nullopt, std::nullopt, false,
                             text);
}

std::string ToGameEncoding(const std::string& text) {
    return Utf8ToCodePage(text.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
}

}  // namespace

// Only the owning interpreter can detach; calls from any other do nothing. The owner's shared flag
// is withdrawn and the record cleared.
void DetachDownloadWait(EventInterpreter& interpreter) {
    if (CurrentWait.owner != &interpreter) return;
    if (CurrentWait.flag) CurrentWait.flag->Withdraw();
    CurrentWait = WaitOwner();
}

bool FileNetCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& texts = command.stringArgs;
    auto text = [&](std::size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    int n = static_cast<int>(command.intArgs.size());
    // Bit 0 of the flags is passed on to StartDownload, and bit 1 asks to wait. Arg 2 is the
    // result variable code. Options come from arg 3 only with four or more int args.
    int flags = IntArg(command, 1);
    int written = IntArg(command, 2);
    int options = n >= 4 ? IntArg(command, 3) : 0;

    std::string url = Expand(in, text(0));
    std::string file = RestoreEscapeMarkers(Expand(in, text(1)));
    bool wait = (flags & 0x2) != 0;
    int result = written;
    // A common-event slot code becomes an absolute code. For common event 12, code 1600005 gives
    // 15000000 + 1200 + 5 = 15001205.
    if (result >= 1600000 && result <= 1699999) result = 15000000 + in.commonEventId * 100 + result % 100;
    // The URL is converted to the game encoding unless option 0x2 is set. Received data is
    // converted unless option 0x100 is set.
    if (!(n >= 4 && (options & 0x2))) url = ToGameEncoding(url);
    bool convertReceived = n < 4 || (options & 0x100) == 0;
    bool post = false;
    std::string body;
    if (n >= 4) {
        if (options & 0x4) {
            std::size_t question = url.find('?');
            // Only the text after the first '?' is percent-encoded, so the address part keeps its
            // separators.
            if (question != std::string::npos) url = url.substr(0, question + 1) + PercentEncode(url.substr(question + 1));
        }
        // Option 0x10 sends the expanded third string as a POST body. It is converted to the game
        // encoding unless 0x20 is set, and percent-encoded when 0x40 is set.
        if ((options & 0x10) && texts.size() >= 3) {
            body = RestoreEscapeMarkers(Expand(in, text(2)));
            post = true;
            if (!(options & 0x20)) body = ToGameEncoding(body);
            if (options & 0x40) body = PercentEncode(body);
        }
    }
    // Code -4 returns after preparing, before the path and busy checks, without starting any
    // download.
    if (written == -4) return true;
    if (!CheckGameFolderPath(file)) return true;
    if (DownloadState.Busy) {
        ReportError(true, LocalizeTextUtf8(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"), text(0), "");
        return true;
    }
    DownloadBusyRef flag;
    // The wait flag points at this interpreter's waitDownload cell, and is recorded so
    // DetachDownloadWait can withdraw it later.
    if (wait) {
        flag = std::make_shared<DownloadBusyFlag>(&in.waitDownload);
        CurrentWait = {&in, flag};
    }
    DownloadShellValues shell{ProxyText, ProxyPortText, LiveScreenState().PlaySeconds};
    StartDownload(url, file, (flags & 1) != 0, result, flag, post, body, convertReceived,
                  DownloadEventContext{in.mapEventId, in.commonEventId, in.mapId}, shell);
    return true;
}

}  // namespace Game

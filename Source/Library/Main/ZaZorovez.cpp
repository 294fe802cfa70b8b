// The socket layer's entry points in their not-started state.
#include "Library/Main/ZaZorovez.h"

#include "Library/Main/DxLog.h"

namespace RaZod {

namespace {
int s_startedFlag = 0;  // nothing in this library starts the socket layer
}  // namespace

int AcceptNetWork() { return s_startedFlag ? 0 : -1; }
int RecvSocket(int) { return -1; }
int SendSocket(int) { return -1; }
int Network_ProcessMessages(int) { return 0; }

int Network_ReportError(Win32::HWND, Win32::UINT, Win32::WPARAM, int, int) {
    // No network handle owns any socket.
    Log_AddTextUtf16(u"通信エラー No.1\n");
    return 0;
}

int Network_Terminate() { return 0; }

}  // namespace RaZod
